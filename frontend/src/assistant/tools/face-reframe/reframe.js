// The "Face-aware framing" tool without its screen: which frames it moves,
// which photos still need a face analysis, and the new content offsets of
// the automatic fit that keeps faces in view (scale and flip kept, the fold
// respected), as one spread edit.

import { automaticFit, foldFor, groupWindow, innerFrame, photoContentLocked } from '../../../document/commands/frames.js';
import { isEcho } from '../../../document/commands/common.js';
import { isPositionLocked, storedFaceList } from '../../../document/model.js';

const holdsPhoto = (n) => n?.type === 'photo' && typeof n.assetId === 'string' && n.assetId !== '';
const hasProxy = (asset) => typeof asset?.proxyPath === 'string' && asset.proxyPath !== '';
const isBox = (v) => v !== null && typeof v === 'object' && Number.isFinite(v.width) && Number.isFinite(v.height);

/**
 * The frames to reframe: photo frames holding a photo, not blurred-background
 * copies, not position-locked; content-locked ones are left out and counted
 * (a photo group once). Answers {targets, locked}.
 */
export function reframeTargets(spread) {
  const nodes = spread?.nodes ?? [];
  const targets = [];
  const lockedGroups = new Set();
  let locked = 0;
  for (const node of nodes) {
    if (!holdsPhoto(node) || isEcho(node) || isPositionLocked(node)) continue;
    if (photoContentLocked(node, nodes)) {
      if (typeof node.photoGroupId === 'string' && node.photoGroupId !== '') {
        if (!lockedGroups.has(node.photoGroupId)) locked += 1;
        lockedGroups.add(node.photoGroupId);
      } else locked += 1;
      continue;
    }
    targets.push(node);
  }
  return { targets, locked };
}

/** The photos of the targets that have no stored analysis yet, each once. */
export function photosToAnalyse(document, targets) {
  const ids = [...new Set(targets.map((t) => t.assetId))];
  return ids.map((id) => document.assets.find((a) => a.id === id)).filter((a) => a && !a.saliency);
}

/** What the photo record keeps of a face and saliency answer. */
export function saliencyRecord(answer) {
  const out = { saliencyCenter: answer.saliencyCenter, hasTinyFace: answer.hasTinyFace === true, isOffCenter: answer.isOffCenter === true };
  if (answer.faceUnion) out.faceUnion = answer.faceUnion;
  if (answer.subjectBox) out.subjectBox = answer.subjectBox;
  const faces = answer.faceUnion ? storedFaceList(answer.faces) : undefined;
  if (faces && faces.length > 0) out.faces = faces;
  if (typeof answer.sceneVector === 'string') out.sceneVector = answer.sceneVector;
  return out;
}

/**
 * Analyses the photos without a stored analysis through `detect(proxyPath)`:
 * {analyses: Map(assetId → saliency), failed: Set(assetId)}. A photo without
 * a proxy or whose analysis fails counts as failed. `signal` stops between photos.
 */
export async function analysePhotos(photos, detect, { signal } = {}) {
  const analyses = new Map();
  const failed = new Set();
  for (const photo of photos) {
    if (signal?.aborted) throw signal.reason ?? new DOMException('Cancelled', 'AbortError');
    if (!hasProxy(photo)) {
      failed.add(photo.id);
      continue;
    }
    try {
      analyses.set(photo.id, saliencyRecord(await detect(photo.proxyPath)));
    } catch (error) {
      if (error?.name === 'AbortError' || signal?.aborted) throw error;
      failed.add(photo.id);
    }
  }
  if (signal?.aborted) throw signal.reason ?? new DOMException('Cancelled', 'AbortError');
  return { analyses, failed };
}

/**
 * The reframe plan: new content fields per frame (grouped frames share theirs,
 * fitted over the group's window), the frames skipped for a failed analysis
 * and the count reframed. A frame whose photo shows no face and no subject is
 * left as it is. Answers {fields: Map(nodeId → {contentScale, contentOffsetX,
 * contentOffsetY}), reframed, skipped}.
 */
export function reframePlan(document, spread, targets, analyses = new Map(), failed = new Set()) {
  const fields = new Map();
  const doneGroups = new Set();
  let reframed = 0;
  let skipped = 0;
  for (const node of targets) {
    const group = typeof node.photoGroupId === 'string' && node.photoGroupId !== '' ? node.photoGroupId : null;
    if (group && doneGroups.has(group)) continue;
    if (group) doneGroups.add(group);
    if (failed.has(node.assetId)) {
      skipped += 1;
      continue;
    }
    const stored = document.assets.find((a) => a.id === node.assetId);
    if (!stored) continue;
    const asset = analyses.has(stored.id) ? { ...stored, saliency: analyses.get(stored.id) } : stored;
    const saliency = asset.saliency ?? {};
    if (!isBox(saliency.faceUnion) && !isBox(saliency.subjectBox)) continue;
    const members = group ? spread.nodes.filter((n) => n.photoGroupId === group) : [];
    const frame = members.length >= 2 ? groupWindow(members) : innerFrame(node);
    const fit = automaticFit({
      asset, width: frame.width, height: frame.height, flipX: node.flipX === true,
      scale: Number.isFinite(node.contentScale) ? node.contentScale : 1,
      foldX: foldFor(document, spread, frame), rotation: frame.rotation, members: members.length >= 2 ? members : null,
    });
    const content = { contentScale: node.contentScale ?? 1, contentOffsetX: fit.contentOffsetX, contentOffsetY: fit.contentOffsetY };
    for (const member of members.length >= 2 ? members : [node]) fields.set(member.id, content);
    reframed += 1;
  }
  return { fields, reframed, skipped };
}

/** The spread updater that writes a plan's content fields. */
export const reframeUpdate = (fields) => (spread) => ({
  ...spread,
  nodes: spread.nodes.map((n) => (fields.has(n.id) ? { ...n, ...fields.get(n.id) } : n)),
});

/** The photo patches of new analyses: [{id, saliency}]. */
export const analysisPatches = (analyses) => [...analyses].map(([id, saliency]) => ({ id, saliency }));
