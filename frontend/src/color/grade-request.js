// A grade as it crosses to the grading worker and is run there: the plan is
// made on the page (where the look tables are registered) and sent without
// its functions and pictures; the worker reads the pictures it is sent at
// the sizes the plan asks for and runs the software grade, the same steps
// and numbers as the page's own software and GPU grades. Pure: loads in
// node, where `read` is given pixel records.

import { gradeImageData } from './grade-software.js';
import { FILM_TEXTURE_EDGE, VALUE_KEYS, fitLongEdge, imageSize } from './grade-plan.js';

const TEXTURE_KINDS = ['leak', 'dust'];

/** The plan without what cannot be sent: its `get` (remade from `values`) and the film textures' pictures (sent apart). */
export function planForTransfer(plan) {
  const { get, ...rest } = plan; // eslint-disable-line no-unused-vars
  const out = { ...rest };
  for (const kind of TEXTURE_KINDS) out[kind] = plan[kind] ? { ...plan[kind], image: null } : null;
  return out;
}

/** A sent plan made whole again, its film textures' pictures given as `images` {leak, dust}. */
export function planFromTransfer(plan, images = {}) {
  const values = plan.values;
  const out = { ...plan, get: (key) => values[VALUE_KEYS.indexOf(key)] };
  for (const kind of TEXTURE_KINDS) out[kind] = plan[kind] ? { ...plan[kind], image: images[kind] ?? null } : null;
  return out;
}

/**
 * Runs a sent grade: {source, adjustments, width, height, frameAspect,
 * plan (as planForTransfer made it), mask ({kind "matte", image} or an
 * ellipse record or null), textures {leak, dust: {key, image}, frame}}.
 * `read(image, w, h)` answers the RGBA pixels {width, height, data} of a
 * sent picture at w × h (its own size when not given). Answers the graded
 * pixels {width, height, data}.
 */
export function runGradeRequest(request, read) {
  const { source, adjustments, width, height, frameAspect } = request;
  const [sw, sh] = imageSize(source);
  const textures = {};
  for (const kind of TEXTURE_KINDS) {
    const given = request.textures?.[kind];
    if (!request.plan[kind] || !given?.image) continue;
    const [w, h] = imageSize(given.image);
    textures[kind] = { key: given.key, image: read(given.image, ...fitLongEdge(w, h, FILM_TEXTURE_EDGE)) };
  }
  const plan = planFromTransfer(request.plan, { leak: textures.leak?.image, dust: textures.dust?.image });
  // The source pixels are this grade's own copy: a per-pixel grade writes over them.
  const options = { width, height, frameAspect, plan, textures: { frame: request.textures?.frame, ...textures }, inPlace: true };
  if (plan.detailCopy) options.detail = read(source, ...plan.detailCopy);
  if (plan.soft) options.softSource = read(source, ...plan.soft.size);
  const mask = request.mask ?? null;
  options.mask = mask?.kind === 'matte' ? { kind: 'matte', image: plan.subjectProtectionActive && mask.image ? read(mask.image) : null } : mask;
  return gradeImageData(read(source, sw, sh), adjustments, options);
}
