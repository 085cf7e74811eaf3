// Template from images: the prompt and hosted input built from 1–3 reference
// designs, the checks an answer passes, and the template review it becomes.
// Pure: loads in node.

import { AiError } from '../../../invoke-core/ai/errors.js';
import { createElementNode, createPhotoNode, createTextNode, spreadSurfaceKind } from '../../../document/model.js';
import { toBlackAndWhite } from '../../../document/commands/frames.js';
import { createDefaultAdjustments } from '../../../color/adjustments.js';
import { answerObject, clampNumber, cleanString, isPlainObject, normaliseColour, pickEnum, wholeNumberIn } from '../common/json.js';
import { TEMPLATE_LAYERS_MAX, TemplateFormatError } from '../../../templates/document.js';

export const SAMPLE_SEND_LIMIT = 1280;
export const MAX_REFERENCES = 3;
export const MAX_DESCRIPTION = 1000;
export const MAX_HOSTED_BRIEF = 4000;
export const MAX_ORNAMENTS = 3;
export const REFERENCE_PARTS = Object.freeze(['layout', 'text', 'ornaments', 'colours']);
export const FRAME_SHAPES = Object.freeze(['rect', 'rounded', 'ellipse', 'circle', 'arch', 'pill']);
export const TEXT_ROLES = Object.freeze(['title', 'names', 'date', 'body', 'caption']);
export const FONT_CATEGORIES = Object.freeze(['serif', 'script', 'sans', 'display']);
export const ORNAMENT_STYLES = Object.freeze(['floral-line', 'calligraphy', 'wax-seal', 'minimal-arch']);
export const ORNAMENT_TINTS = Object.freeze({ gold: '#b8912f', ink: '#1c1917', white: '#ffffff', blush: '#c98b8b', sage: '#7d8f69' });
export const CATEGORY_FONTS = Object.freeze({ serif: 'Playfair Display', script: 'Great Vibes', sans: 'Montserrat', display: 'Cormorant Garamond' });
export const ROLE_NAMES = Object.freeze({ title: 'Title', names: 'Couple names', date: 'Wedding date', body: 'Body text', caption: 'Caption' });
/** The layer names of a planned template in the window's language. */
const LAYER_NAMES = Object.freeze({
  en: { roles: ROLE_NAMES, frame: (n) => `Frame ${n}`, echo: (n) => `Blurred background from frame ${n}`, background: 'Background' },
  vi: {
    roles: { title: 'Tiêu đề', names: 'Tên cô dâu chú rể', date: 'Ngày cưới', body: 'Nội dung', caption: 'Chú thích' },
    frame: (n) => `Khung ${n}`,
    echo: (n) => `Nền mờ từ khung ${n}`,
    background: 'Nền',
  },
});
export const DEFAULT_TEXT_COLOUR = '#1c1917';
export const DEFAULT_BACKGROUND_COLOUR = '#ffffff';

const PART_WORDS = {
  layout: 'the layout (photo frames and their positions)',
  text: 'the text blocks and lettering',
  ornaments: 'the ornaments',
  colours: 'the colours',
};
const round3 = (v) => Math.round(v * 1000) / 1000;

/** The parts taken from a reference: every part or none means all. */
export function effectiveParts(parts) {
  const chosen = REFERENCE_PARTS.filter((p) => parts?.includes(p));
  return chosen.length === 0 || chosen.length === REFERENCE_PARTS.length ? null : chosen;
}

/** "a, b and c" */
const joinParts = (list) => (list.length <= 1 ? list.join('') : `${list.slice(0, -1).join(', ')} and ${list.at(-1)}`);

/** The use line of reference image n. */
export function imageUseLine(n, parts) {
  const chosen = effectiveParts(parts);
  if (!chosen) return `Image ${n}: use everything (layout, text, ornaments, colours).`;
  return `Image ${n}: use only ${joinParts(chosen.map((p) => PART_WORDS[p]))}; ignore everything else in it.`;
}

/** The page kind of a spread: "spread" for an inner two-page spread, else "single". */
export const pageModeOf = (spread) => (spread && spreadSurfaceKind(spread) === 'innerSpread' ? 'spread' : 'single');

/** {names, date} of the album, each "" when unknown. */
export function albumCouple(document) {
  const names = [cleanString(document?.brideName), cleanString(document?.groomName)].filter(Boolean).join(' & ');
  return { names, date: cleanString(document?.weddingDate) };
}

/** The line "Use the album's names and date: {couple}" shows this, or "" when the album has neither. */
export const coupleLabel = (couple) => [couple.names, couple.date].filter(Boolean).join(' · ');

const SCHEMA = '{"summary": "…", "background": {"color": "#rrggbb", "splitColor": "#rrggbb or null"}, '
  + '"photoSlots": [{"xRatio": 0, "yRatio": 0, "widthRatio": 0.5, "heightRatio": 0.5, "frameShape": "rect|rounded|ellipse|circle|arch|pill", '
  + '"rotation": 0, "group": null, "blackAndWhite": false, "textBehindSubject": false}], "echoBackgroundSlot": null, '
  + '"textBlocks": [{"role": "title|names|date|body|caption", "text": "…", "xRatio": 0, "yRatio": 0, "widthRatio": 0.3, "sizeRatio": 0.04, '
  + '"fontCategory": "serif|script|sans|display", "fontFamily": "…", "color": "#rrggbb", "align": "left|center|right", "allCaps": false, '
  + '"italic": false, "fromImage": 1}], "ornaments": [{"xRatio": 0, "yRatio": 0, "widthRatio": 0.2, "heightRatio": 0.1, "label": "…", '
  + '"description": "…", "style": "floral-line|calligraphy|wax-seal|minimal-arch", "tint": "gold|ink|white|blush|sage"}]}';

/**
 * The template prompt. `references` [{parts}], `pageMode`, `aspect` (width /
 * height), `couple` ({names, date} or null when not sent), `description`,
 * `locale` ("vi" | "en").
 */
export function templatePrompt({ references, pageMode, aspect, couple, description, locale }) {
  const n = references.length;
  const text = cleanString(description);
  const language = locale === 'en' ? 'English' : 'Vietnamese';
  const lines = [
    'You are an art director for wedding photo albums.',
    n === 1
      ? 'You receive one reference image of an album design (Image 1). Turn it into ONE template.'
      : `You receive ${n} reference images of album designs, numbered in the order given (Image 1 first). Combine them into ONE template.`,
    ...references.map((r, i) => imageUseLine(i + 1, r.parts)),
    pageMode === 'spread'
      ? `The template is a two-page spread (a left and a right page, the fold at xRatio 0.5); width / height = ${aspect.toFixed(3)}.`
      : `The template is a single page; width / height = ${aspect.toFixed(3)}.`,
    'All coordinates are fractions 0..1 of the whole template, measured from the top left.',
    'Photo slots are the frames that hold photos. Text blocks are the texts (title, couple names, date, body text, captions). Ornaments are drawn decorations such as flourishes, botanical lines, seals or arches: neither photos nor text.',
    'Recognise four photo techniques: one photo split over several frames (give those slots the same "group" number; a group has at least two slots with equal rotation); a blurred, enlarged copy of a frame\'s photo used as the background (set "echoBackgroundSlot" to that slot\'s number, 1 for the first, and do not list it as a slot); black and white photos ("blackAndWhite": true); lettering that passes behind the person in a photo ("textBehindSubject": true on that slot).',
    `List at most ${MAX_ORNAMENTS} ornaments, the most visible ones. Describe each in short English for an illustrator (subject, shape, orientation).`,
    'Only describe what is in the images; do not add elements that are not there.',
    couple?.names
      ? `The couple is "${couple.names}". Use these names in the "names" text block instead of the names shown in the images.`
      : 'The couple names are not known: keep the wording shown in the images, do not invent names.',
    couple?.date
      ? `The wedding date is "${couple.date}". Use it in the "date" text block.`
      : 'The wedding date is not known: keep the wording shown in the images.',
    ...(text
      ? ['The photographer describes the template wanted between <<< and >>>. Where the description differs from the images, follow the description.', `<<<${text}>>>`]
      : ['The photographer gave no description: follow the images.']),
    `Write the summary and the ornament labels in ${language}. The summary is one to three plain sentences on the background, the frames, the texts and the ornaments${text ? ', and on how the description was applied' : ''}.`,
    'sizeRatio is the font size as a fraction of the template height; fromImage is the number of the image the text block was taken from.',
    'Return ONLY a JSON object:',
    SCHEMA,
  ];
  return lines.join('\n');
}

/** The input of the hosted "layout_from_ref" action. */
export function templateHostedInput({ references, pageMode, aspect, couple, coupleRecord, description, images, locale }) {
  const text = cleanString(description);
  const uses = references.map((r, i) => imageUseLine(i + 1, r.parts));
  const brief = [text, ...uses].filter(Boolean).join('\n').slice(0, MAX_HOSTED_BRIEF);
  const input = {};
  if (brief) input.brief = brief;
  if (couple && coupleRecord) input.couple = coupleRecord;
  input.spread = { pageMode, aspect: round3(aspect) };
  input.images = images.map(({ mimeType, base64 }) => ({ mimeType, base64 }));
  input.language = locale === 'en' ? 'en' : 'vi';
  input.aspect = clampNumber(aspect, 0.1, 10, 1);
  return input;
}

const number = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

/** A box {x, y, w, h} checked like a photo slot, or null. */
function slotBox(raw) {
  const [x0, y0, w0, h0] = [raw.xRatio, raw.yRatio, raw.widthRatio, raw.heightRatio].map(number);
  if (![x0, y0, w0, h0].every(Number.isFinite)) return null;
  const x = clampNumber(x0, 0, 0.98, 0);
  const y = clampNumber(y0, 0, 0.98, 0);
  const w = clampNumber(w0, 0.01, 1 - x, 0.01);
  const h = clampNumber(h0, 0.01, 1 - y, 0.01);
  if (w < 0.04 || h < 0.04) return null;
  return { x, y, w, h };
}

/**
 * The answer checked: {summary, background {color, splitColor}, slots,
 * echoSlot (index into slots or null), textBlocks, ornaments}. `imageCount`
 * is the number of reference images sent.
 */
export function readTemplateAnswer(answer, { imageCount }) {
  const o = answerObject(answer);
  const list = (v) => (Array.isArray(v) ? v.filter(isPlainObject) : []);
  // The layers it can become, counted before any is read: a template holds
  // no more than a page can use.
  const length = (v) => (Array.isArray(v) ? v.length : 0);
  const layers = length(o.photoSlots) + length(o.textBlocks) + Math.min(MAX_ORNAMENTS, length(o.ornaments))
    + (o.echoBackgroundSlot === undefined || o.echoBackgroundSlot === null ? 0 : 1);
  if (layers > TEMPLATE_LAYERS_MAX) {
    const refused = new TemplateFormatError('tooLarge', `The answer holds ${layers} layers; a page or spread holds at most ${TEMPLATE_LAYERS_MAX}`);
    refused.bound = 'layers';
    throw new AiError('invalid-response', refused.message, { cause: refused });
  }

  const slotIndex = new Map(); // answer position → kept index
  const slots = [];
  list(o.photoSlots).forEach((raw, at) => {
    const box = slotBox(raw);
    if (!box) return;
    const group = Number.isInteger(number(raw.group)) && number(raw.group) > 0 ? number(raw.group) : null;
    slotIndex.set(at, slots.length);
    slots.push({
      ...box,
      frameShape: pickEnum(raw.frameShape, FRAME_SHAPES, 'rect'),
      rotation: clampNumber(raw.rotation, -45, 45, 0),
      group,
      blackAndWhite: raw.blackAndWhite === true,
      textBehindSubject: raw.textBehindSubject === true,
    });
  });
  // Groups of one slot, or whose slots are turned differently, are dissolved.
  const members = new Map();
  for (const s of slots) if (s.group !== null) members.set(s.group, [...(members.get(s.group) ?? []), s]);
  for (const group of members.values()) {
    const spread = Math.max(...group.map((s) => s.rotation)) - Math.min(...group.map((s) => s.rotation));
    if (group.length < 2 || spread > 0.01) for (const s of group) s.group = null;
  }

  const textBlocks = [];
  for (const raw of list(o.textBlocks)) {
    const text = typeof raw.text === 'string' ? raw.text.trim() : '';
    const [x0, y0] = [number(raw.xRatio), number(raw.yRatio)];
    if (!text || !Number.isFinite(x0) || !Number.isFinite(y0)) continue;
    const x = clampNumber(x0, 0, 0.98, 0);
    const y = clampNumber(y0, 0, 0.98, 0);
    const category = cleanString(raw.fontCategory).toLowerCase() === 'sans-serif' ? 'sans' : raw.fontCategory;
    const fromImage = wholeNumberIn(number(raw.fromImage), 1, Math.min(3, imageCount));
    textBlocks.push({
      role: pickEnum(raw.role, TEXT_ROLES, 'body'),
      text,
      x,
      y,
      w: clampNumber(raw.widthRatio, 0.04, 1 - x, Math.min(0.3, 1 - x)),
      sizeRatio: clampNumber(raw.sizeRatio, 0.01, 0.25, 0.04),
      fontCategory: pickEnum(category, FONT_CATEGORIES, 'serif'),
      fontFamily: cleanString(raw.fontFamily),
      color: normaliseColour(raw.color, DEFAULT_TEXT_COLOUR),
      align: pickEnum(raw.align, ['left', 'center', 'right'], 'left'),
      allCaps: raw.allCaps === true,
      italic: raw.italic === true,
      fromImage,
    });
  }

  const ornaments = [];
  for (const raw of list(o.ornaments)) {
    if (ornaments.length === MAX_ORNAMENTS) break;
    const box = slotBox(raw);
    const description = cleanString(raw.description);
    if (!box || !description) continue;
    ornaments.push({
      ...box,
      description,
      label: cleanString(raw.label) || description,
      style: pickEnum(raw.style, ORNAMENT_STYLES, 'floral-line'),
      tint: pickEnum(raw.tint, Object.keys(ORNAMENT_TINTS), 'gold'),
    });
  }

  if (!slots.length && !textBlocks.length && !ornaments.length) {
    throw new AiError('invalid-response', 'The answer contains no photo slot, text block or ornament with usable geometry');
  }

  const bg = isPlainObject(o.background) ? o.background : {};
  const color = normaliseColour(bg.color, null) ?? normaliseColour(o.backgroundColor, DEFAULT_BACKGROUND_COLOUR);
  let splitColor = normaliseColour(bg.splitColor, null);
  if (!splitColor && o.isSplitBackground === true) splitColor = normaliseColour(o.splitColorB, null);
  const echoAt = wholeNumberIn(number(o.echoBackgroundSlot), 1, Number.MAX_SAFE_INTEGER);
  const echoSlot = echoAt !== null && slotIndex.has(echoAt - 1) ? slotIndex.get(echoAt - 1) : null;

  return { summary: cleanString(o.summary), background: { color, splitColor }, slots, echoSlot, textBlocks, ornaments };
}

/** Lower case without spaces, "_" and "-", and without a trailing "regular", "std", "pro" or "mt". */
export function fontKey(name) {
  let key = String(name ?? '').toLowerCase().replace(/[\s_-]+/g, '');
  let previous;
  do {
    previous = key;
    key = key.replace(/(regular|std|pro|mt)$/, '');
  } while (key !== previous && key !== '');
  return key;
}

/** The installed family matching a requested name, or null. */
export function matchInstalledFamily(requested, families) {
  const key = fontKey(requested);
  if (!key) return null;
  return families.find((f) => fontKey(f) === key) ?? null;
}

/** The names of the text layers: the role's name, numbered when the role occurs more than once. */
function textNames(blocks, roles = ROLE_NAMES) {
  const counts = new Map();
  for (const b of blocks) counts.set(b.role, (counts.get(b.role) ?? 0) + 1);
  const seen = new Map();
  return blocks.map((b) => {
    const n = (seen.get(b.role) ?? 0) + 1;
    seen.set(b.role, n);
    return counts.get(b.role) > 1 ? `${roles[b.role]} ${n}` : roles[b.role];
  });
}

const item = (key, group, name, node, extra = {}) => ({
  key, group, keep: true, label: { kind: 'layer', name }, node, edited: false, fontSubstitute: null, ornament: null, lettering: null, layer: null, ...extra,
});

/** An empty box of the ornament's size: kept without a drawing it prints nothing. */
const placeholderSvg = (w, h) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${Math.max(1, Math.round(w))} ${Math.max(1, Math.round(h))}"></svg>`;
const placeholderUrl = (w, h) => `data:image/svg+xml;base64,${btoa(placeholderSvg(w, h))}`;

/**
 * The checked answer as a template review of a surface of W × H units.
 * `families` are the installed font families; `source` the review's source.
 */
export function reviewFromAnswer(plan, { width: W, height: H, pageMode, families = [], imageCount = 1, locale = 'en' }) {
  const names = LAYER_NAMES[locale === 'vi' ? 'vi' : 'en'];
  const items = [];
  const background = { type: 'color', value: plan.background.color, isSplit: Boolean(plan.background.splitColor), noise: 0 };
  if (plan.background.splitColor) background.splitColorB = plan.background.splitColor;

  const frames = plan.slots.map((s, i) => {
    const fields = {
      name: names.frame(i + 1), assetId: '', frameShape: s.frameShape,
      transform: { x: s.x * W, y: s.y * H, width: s.w * W, height: s.h * H, rotation: s.rotation },
    };
    if (s.group !== null) fields.photoGroupId = `ai-group-${s.group}`;
    if (s.blackAndWhite) fields.adjustments = toBlackAndWhite(createDefaultAdjustments());
    if (s.textBehindSubject) fields.depthSubjectOverlay = true;
    return createPhotoNode(fields);
  });
  if (plan.echoSlot !== null) {
    const source = frames[plan.echoSlot];
    const echo = createPhotoNode({
      name: names.echo(plan.echoSlot + 1), assetId: '', isBackground: true, echoOf: source.id,
      transform: { x: 0, y: 0, width: W, height: H, rotation: 0 }, contentScale: 1.12, lockMode: 'position',
      adjustments: { ...createDefaultAdjustments(), blur: 70, exposure: -0.8, saturation: -15 },
    });
    items.push(item(echo.id, 'background', echo.name, echo));
  }
  frames.forEach((node) => items.push(item(node.id, 'photo', node.name, node)));

  plan.ornaments.forEach((o) => {
    const transform = { x: o.x * W, y: o.y * H, width: o.w * W, height: o.h * H, rotation: 0 };
    const node = createElementNode({ name: o.label, category: o.style, assetUrl: placeholderUrl(transform.width, transform.height), transform });
    items.push(item(node.id, 'ornament', o.label, node, {
      ornament: { status: 'planned', description: o.description, style: o.style, tint: ORNAMENT_TINTS[o.tint] },
    }));
  });

  const textLayerNames = textNames(plan.textBlocks, names.roles);
  plan.textBlocks.forEach((b, i) => {
    const S = Math.max(1, b.sizeRatio * H);
    const lines = b.text.split('\n').length;
    const found = matchInstalledFamily(b.fontFamily, families);
    const family = found ?? CATEGORY_FONTS[b.fontCategory];
    const node = createTextNode({
      name: textLayerNames[i], text: b.text, fontFamily: family, fontSize: S,
      transform: { x: b.x * W, y: b.y * H, width: b.w * W, height: S * 1.2 * lines + 0.3 * S, rotation: 0 },
      color: b.color, align: b.align, allCaps: b.allCaps, italic: b.italic,
      fontWeight: b.fontCategory === 'script' ? 400 : 500, lineHeight: 1.2, letterSpacing: b.allCaps ? round3(0.06 * S) : 0,
    });
    const substitute = found === null ? { requested: b.fontFamily || family, family } : null;
    const fromImage = b.fromImage !== null && b.fromImage <= imageCount ? b.fromImage : null;
    items.push(item(node.id, 'text', textLayerNames[i], node, {
      fontSubstitute: substitute,
      lettering: {
        mode: 'typed', status: 'planned', fromImage, fontCategory: b.fontCategory, role: b.role,
        suggested: substitute !== null && b.sizeRatio >= 0.04, smallWarning: b.sizeRatio < 0.04, sizeRatio: b.sizeRatio,
      },
    }));
  });

  items.push(item('background', 'background', names.background, null));
  return {
    source: { kind: 'spread' },
    pageMode,
    widthMm: W / 3,
    heightMm: H / 3,
    background,
    items,
    files: [],
    summary: plan.summary,
  };
}

export const TEMPLATE_NAME = 'Template from images';

/** The kept layers of a review as a layout to apply (the background only when its item is kept or it has none). */
export function layoutOfReview(review, width, height) {
  const kept = review.items.filter((i) => i.keep && i.node);
  const layout = {
    pageMode: review.pageMode, width, height, nodes: kept.map((i) => structuredClone(i.node)),
    provenance: { kind: 'userTemplate', templateName: TEMPLATE_NAME },
  };
  const backgroundItem = review.items.find((i) => i.group === 'background' && !i.node);
  if (review.background && (!backgroundItem || backgroundItem.keep)) layout.background = structuredClone(review.background);
  return layout;
}
