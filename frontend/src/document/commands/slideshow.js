// Slideshows in the document: the open slideshow (or the one made from legacy
// segments), its validation, the clip, text, music and logo commands, and the
// list of slideshows.

import { newDocumentId } from '../ids.js';
import {
  SLIDESHOW_FORMATS, SLIDESHOW_LIMITS, createSlideshow, createSlideshowClip, createSlideshowText, isPlainObject,
} from '../model.js';
import { clamp, fail, fieldsCommand, isFiniteNumber, isNonEmptyText } from './common.js';

// ---------------------------------------------------------------------------
// Legacy segments

const LEGACY_MOTIONS = Object.freeze({ kenBurnsIn: 'zoomIn', kenBurnsOut: 'zoomOut', panLeft: 'panLeft', panRight: 'panRight', static: 'static' });
const LEGACY_TRANSITIONS = Object.freeze({ fade: 'dissolve', dissolve: 'dissolve', panZoom: 'zoom', wipeLeft: 'slideLeft', dipToBlack: 'fadeBlack' });

/** The slideshow "slideshow-main" made from the legacy `slideshowSegments`. */
export function slideshowFromSegments(document) {
  const show = { ...createSlideshow({ name: '' }), id: 'slideshow-main' };
  const photos = new Set((document.assets ?? []).map((a) => a.id));
  const segments = Array.isArray(document.slideshowSegments) ? document.slideshowSegments : [];
  segments.forEach((segment, i) => {
    if (!isPlainObject(segment)) return;
    const ids = (Array.isArray(segment.assetIds) ? segment.assetIds : []).filter((id) => photos.has(id));
    const seconds = isFiniteNumber(segment.durationSec) ? segment.durationSec : 3.5;
    const durationMs = clamp(Math.round((seconds * 1000) / Math.max(1, ids.length)), 500, 60000);
    const motion = Object.hasOwn(LEGACY_MOTIONS, segment.motionPreset) ? LEGACY_MOTIONS[segment.motionPreset] : 'zoomIn';
    const type = Object.hasOwn(LEGACY_TRANSITIONS, segment.transition) ? LEGACY_TRANSITIONS[segment.transition] : 'dissolve';
    ids.forEach((assetId, p) => {
      const clip = createSlideshowClip({ kind: 'photo', assetId }, {
        id: `clip-${i}-${segment.id}-${p}`, durationMs, motion, transition: { type, durationMs: 800 },
      });
      if (p === 0 && isNonEmptyText(segment.caption)) clip.texts = [createSlideshowText(segment.caption, { id: `stext-${i}-${segment.id}` })];
      show.clips.push(clip);
    });
  });
  return show;
}

/** The open slideshow: the stored one, else the one made from legacy segments. */
export function openSlideshowOf(document) {
  return isPlainObject(document.slideshow) ? document.slideshow : slideshowFromSegments(document);
}

// ---------------------------------------------------------------------------
// Validation

const isAbsolute = (p) => typeof p === 'string' && p.startsWith('/') && !p.includes('\0');

function range(value, [min, max], name, { nullable = false } = {}) {
  if (nullable && value === null) return;
  if (value === undefined) return;
  if (!isFiniteNumber(value) || value < min || value > max) fail('invalidNodes', `${name} must be a number from ${min} to ${max}`);
}

function validateText(text) {
  if (!isPlainObject(text) || !isNonEmptyText(text.id)) fail('invalidNodes', 'Overlay text needs an id');
  if (typeof text.text !== 'string') fail('invalidNodes', `Overlay text ${text.id} must be text`);
  if (text.fontFamily !== undefined && (typeof text.fontFamily !== 'string' || text.fontFamily.trim() === '')) fail('invalidNodes', `Overlay text ${text.id} needs a font`);
  const L = SLIDESHOW_LIMITS;
  range(text.size, L.textSize, 'Text size');
  range(text.x, L.textPosition, 'Text x');
  range(text.y, L.textPosition, 'Text y');
  range(text.width, L.textWidth, 'Text width');
  range(text.fontWeight, L.textFontWeight, 'Font weight');
  range(text.lineHeight, L.textLineHeight, 'Line height');
  range(text.letterSpacing, L.textLetterSpacing, 'Letter spacing');
  range(text.startMs, L.textStartMs, 'Text start');
  range(text.durationMs, L.textDurationMs, 'Text duration', { nullable: true });
  range(text.animationMs, L.textAnimationMs, 'Text animation length');
}

function validateClip(clip, document) {
  if (!isPlainObject(clip) || !isNonEmptyText(clip.id)) fail('invalidNodes', 'A clip needs an id');
  const source = clip.source;
  if (source?.kind === 'photo') {
    if (document && !document.assets.some((a) => a.id === source.assetId)) fail('assetNotFound', `Photo ${source.assetId} does not exist`);
  } else if (source?.kind === 'spread') {
    if (document && !document.spreads.some((s) => s.id === source.spreadId)) fail('spreadNotFound', `Spread ${source.spreadId} does not exist`);
  } else fail('invalidNodes', `Clip ${clip.id} has an unknown source`);
  const L = SLIDESHOW_LIMITS;
  range(clip.durationMs, L.clipDurationMs, 'Clip duration');
  range(clip.transition?.durationMs, L.transitionDurationMs, 'Transition duration');
  range(clip.color?.brightness, L.clipColor, 'Clip brightness');
  range(clip.color?.contrast, L.clipColor, 'Clip contrast');
  range(clip.color?.saturation, L.clipColor, 'Clip saturation');
  range(clip.color?.warmth, L.clipColor, 'Clip warmth');
  const ids = new Set();
  for (const text of clip.texts ?? []) {
    validateText(text);
    if (ids.has(text.id)) fail('invalidNodes', `Duplicate overlay text id ${text.id}`);
    ids.add(text.id);
  }
}

function validateMusic(item) {
  if (!isPlainObject(item) || !isNonEmptyText(item.id)) fail('invalidNodes', 'A music item needs an id');
  if (!isAbsolute(item.path)) fail('invalidNodes', `Music path must be absolute: ${item.path}`);
  const L = SLIDESHOW_LIMITS;
  range(item.startMs, L.musicOffsetMs, 'Music start');
  range(item.trimStartMs, L.musicOffsetMs, 'Music trim');
  range(item.durationMs, L.musicDurationMs, 'Music length', { nullable: true });
  range(item.volume, L.musicVolume, 'Music volume');
  range(item.fadeInMs, L.musicFadeMs, 'Music fade-in');
  range(item.fadeOutMs, L.musicFadeMs, 'Music fade-out');
}

function validateLogo(logo) {
  if (!isPlainObject(logo)) fail('invalidNodes', 'A slideshow needs a logo record');
  const L = SLIDESHOW_LIMITS;
  range(logo.size, L.logoSize, 'Logo size');
  range(logo.opacity, L.logoOpacity, 'Logo opacity');
  range(logo.margin, L.logoMargin, 'Logo margin');
  if (logo.imagePath !== undefined && logo.imagePath !== null && !isAbsolute(logo.imagePath)) fail('invalidNodes', 'Logo path must be absolute');
}

/** Checks a slideshow; with a document, clip sources must exist in it. */
export function validateSlideshow(show, document = null) {
  if (!isPlainObject(show) || !isNonEmptyText(show.id)) fail('invalidNodes', 'A slideshow needs an id');
  if (typeof show.name !== 'string' || show.name.length > SLIDESHOW_LIMITS.nameMaxLength) fail('invalidNodes', 'A slideshow name is text of at most 80 characters');
  if (!Object.hasOwn(SLIDESHOW_FORMATS, show.format)) fail('invalidNodes', `Unknown slideshow format ${show.format}`);
  if (!isFiniteNumber(show.fps) || show.fps < 1 || show.fps > 60) fail('invalidNodes', 'Frame rate must be a number from 1 to 60');
  const clipIds = new Set();
  for (const clip of show.clips ?? []) {
    if (clipIds.has(clip?.id)) fail('invalidNodes', `Duplicate clip id ${clip.id}`);
    validateClip(clip, document);
    clipIds.add(clip.id);
  }
  if ((show.music ?? []).length > SLIDESHOW_LIMITS.maxMusicItems) fail('invalidNodes', 'At most 64 music items');
  const musicIds = new Set();
  for (const item of show.music ?? []) {
    if (musicIds.has(item?.id)) fail('invalidNodes', `Duplicate music id ${item.id}`);
    validateMusic(item);
    musicIds.add(item.id);
  }
  validateLogo(show.logo);
}

// ---------------------------------------------------------------------------
// Commands on the open slideshow

/** The command that replaces the open slideshow by `build(open)`, validated. */
function slideshowCommand(document, label, build) {
  const open = openSlideshowOf(document);
  const next = build(open);
  if (next?.id !== open.id) fail('invalidNodes', 'Replacing the open slideshow cannot change its id');
  validateSlideshow(next, document);
  return fieldsCommand(label, document, { slideshow: next });
}

const withResult = (command, extra) => ({ command, ...extra });

export function setSlideshowFormat(document, format) {
  if (!Object.hasOwn(SLIDESHOW_FORMATS, format)) fail('invalidNodes', `Unknown slideshow format ${format}`);
  return slideshowCommand(document, 'historySlideshowEdit', (show) => ({ ...show, format }));
}

const insertAt = (list, index, items) => {
  const at = clamp(isFiniteNumber(index) ? Math.round(index) : list.length, 0, list.length);
  return [...list.slice(0, at), ...items, ...list.slice(at)];
};

function requireClips(clips) {
  if (!Array.isArray(clips) || clips.length === 0) fail('invalidNodes', 'No clips given');
}

export function addClips(document, clips, index) {
  requireClips(clips);
  return slideshowCommand(document, 'historySlideshowClips', (show) => ({ ...show, clips: insertAt(show.clips, index, clips) }));
}

function copyClip(clip) {
  const copy = structuredClone(clip);
  copy.id = newDocumentId('clip');
  copy.texts = (copy.texts ?? []).map((t) => ({ ...t, id: newDocumentId('stext') }));
  return copy;
}

/** Adds copies of clips with new clip and text ids; returns the new ids. */
export function addClipCopies(document, clips, index) {
  requireClips(clips);
  const copies = clips.map(copyClip);
  return withResult(addClips(document, copies, index), { clipIds: copies.map((c) => c.id) });
}

function requireClipIds(show, ids) {
  if (!Array.isArray(ids) || ids.length === 0) fail('invalidNodes', 'No clips given');
  for (const id of ids) if (!show.clips.some((c) => c.id === id)) fail('nodeNotFound', `Clip ${id} does not exist`);
}

/** Copies clips right after the last chosen one; returns the new ids. */
export function duplicateClips(document, ids) {
  let newIds = [];
  const command = slideshowCommand(document, 'historySlideshowClips', (show) => {
    requireClipIds(show, ids);
    const chosen = show.clips.filter((c) => ids.includes(c.id));
    const copies = chosen.map(copyClip);
    newIds = copies.map((c) => c.id);
    const last = Math.max(...chosen.map((c) => show.clips.indexOf(c)));
    return { ...show, clips: insertAt(show.clips, last + 1, copies) };
  });
  return withResult(command, { clipIds: newIds });
}

export function removeClips(document, ids) {
  return slideshowCommand(document, 'historySlideshowClips', (show) => {
    requireClipIds(show, ids);
    return { ...show, clips: show.clips.filter((c) => !ids.includes(c.id)) };
  });
}

/** Moves the chosen clips, in their order, before the first unchosen clip at or after the index. */
export function moveClips(document, ids, index) {
  return slideshowCommand(document, 'historySlideshowClips', (show) => {
    requireClipIds(show, ids);
    const at = clamp(isFiniteNumber(index) ? Math.round(index) : show.clips.length, 0, show.clips.length);
    const chosen = new Set(ids);
    const anchor = show.clips.slice(at).find((c) => !chosen.has(c.id));
    const moving = show.clips.filter((c) => chosen.has(c.id));
    const rest = show.clips.filter((c) => !chosen.has(c.id));
    const pos = anchor ? rest.indexOf(anchor) : rest.length;
    return { ...show, clips: [...rest.slice(0, pos), ...moving, ...rest.slice(pos)] };
  });
}

/** Edits clips with updaters (id → function); "color" edits are colour edits of the same command. */
export function editClips(document, updaters, label = 'historySlideshowClips') {
  const entries = updaters instanceof Map ? [...updaters] : Object.entries(updaters ?? {});
  return slideshowCommand(document, label === 'color' ? 'historySlideshowClips' : label, (show) => {
    requireClipIds(show, entries.map(([id]) => id));
    const next = new Map();
    for (const [id, update] of entries) {
      const updated = update(next.get(id) ?? show.clips.find((c) => c.id === id));
      if (updated?.id !== id) fail('invalidNodes', `Updater changed the id of clip ${id}`);
      next.set(id, updated);
    }
    return { ...show, clips: show.clips.map((c) => next.get(c.id) ?? c) };
  });
}

export function setClipDuration(document, ids, ms) {
  const durationMs = Math.round(ms);
  return editClips(document, Object.fromEntries(ids.map((id) => [id, (c) => ({ ...c, durationMs })])));
}

export function setClipTransition(document, id, type, ms) {
  const durationMs = type === 'cut' ? 0 : Math.round(ms);
  return editClips(document, { [id]: (c) => ({ ...c, transition: { type, durationMs } }) });
}

/** Applies a clip template: its fields except texts replace the clips'; its texts are added with new ids. */
export function applyClipTemplate(document, ids, template) {
  const { texts = [], id: _ignored, source: _source, ...fields } = template ?? {};
  return slideshowCommand(document, 'historyApplyTemplate', (show) => {
    requireClipIds(show, ids);
    return {
      ...show,
      clips: show.clips.map((c) => (ids.includes(c.id)
        ? { ...c, ...structuredClone(fields), texts: [...(c.texts ?? []), ...texts.map((t) => ({ ...structuredClone(t), id: newDocumentId('stext') }))] }
        : c)),
    };
  });
}

function editClipTexts(document, clipId, edit) {
  return slideshowCommand(document, 'historySlideshowText', (show) => {
    const clip = show.clips.find((c) => c.id === clipId);
    if (!clip) fail('nodeNotFound', `Clip ${clipId} does not exist`);
    const texts = edit(clip.texts ?? [], clip);
    return { ...show, clips: show.clips.map((c) => (c === clip ? { ...c, texts } : c)) };
  });
}

function requireTextOn(texts, textId, clipId) {
  const i = texts.findIndex((t) => t.id === textId);
  if (i < 0) fail('nodeNotFound', `Overlay text ${textId} is not on clip ${clipId}`);
  return i;
}

export function addOverlayText(document, clipId, text) {
  const added = text?.id ? text : createSlideshowText(text?.text ?? '', text ?? {});
  return withResult(editClipTexts(document, clipId, (texts) => [...texts, added]), { textId: added.id });
}

export function editOverlayText(document, clipId, textId, update) {
  return editClipTexts(document, clipId, (texts) => {
    const i = requireTextOn(texts, textId, clipId);
    const updated = update(texts[i]);
    if (updated?.id !== textId) fail('invalidNodes', `Updater changed the id of overlay text ${textId}`);
    return texts.map((t, j) => (j === i ? updated : t));
  });
}

export function removeOverlayTexts(document, clipId, ids) {
  return editClipTexts(document, clipId, (texts) => {
    for (const id of ids) requireTextOn(texts, id, clipId);
    return texts.filter((t) => !ids.includes(t.id));
  });
}

export function moveOverlayText(document, clipId, textId, direction) {
  return editClipTexts(document, clipId, (texts) => {
    const i = requireTextOn(texts, textId, clipId);
    const to = { front: texts.length - 1, back: 0, forward: Math.min(texts.length - 1, i + 1), backward: Math.max(0, i - 1) }[direction];
    if (to === undefined) fail('invalidNodes', `Unknown text order ${direction}`);
    const out = texts.slice();
    const [moved] = out.splice(i, 1);
    out.splice(to, 0, moved);
    return out;
  });
}

export function addMusic(document, items) {
  if (!Array.isArray(items) || items.length === 0) fail('invalidNodes', 'No music given');
  return slideshowCommand(document, 'historySlideshowMusic', (show) => ({ ...show, music: [...show.music, ...items] }));
}

function requireMusic(show, id) {
  const item = show.music.find((m) => m.id === id);
  if (!item) fail('nodeNotFound', `Music ${id} does not exist`);
  return item;
}

export function editMusic(document, id, update) {
  return slideshowCommand(document, 'historySlideshowMusic', (show) => {
    const item = requireMusic(show, id);
    const updated = update(item);
    if (updated?.id !== id) fail('invalidNodes', `Updater changed the id of music ${id}`);
    return { ...show, music: show.music.map((m) => (m === item ? updated : m)) };
  });
}

export function removeMusic(document, ids) {
  if (!Array.isArray(ids) || ids.length === 0) fail('invalidNodes', 'No music given');
  return slideshowCommand(document, 'historySlideshowMusic', (show) => {
    for (const id of ids) requireMusic(show, id);
    return { ...show, music: show.music.filter((m) => !ids.includes(m.id)) };
  });
}

export function updateLogo(document, update) {
  return slideshowCommand(document, 'historySlideshowEdit', (show) => ({ ...show, logo: update(show.logo) }));
}

// ---------------------------------------------------------------------------
// The list of slideshows

function requireName(name) {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (trimmed === '') fail('invalidNodes', 'A slideshow needs a name');
  if ([...trimmed].length > SLIDESHOW_LIMITS.nameMaxLength || trimmed.length > SLIDESHOW_LIMITS.nameMaxLength) {
    fail('invalidNodes', 'A slideshow name has at most 80 characters');
  }
  return trimmed;
}

function listCommand(document, open, others) {
  const all = [open, ...others];
  const ids = new Set();
  for (const show of all) {
    if (ids.has(show.id)) fail('invalidNodes', `Duplicate slideshow id ${show.id}`);
    ids.add(show.id);
    validateSlideshow(show, document);
  }
  return fieldsCommand('historySlideshowEdit', document, { slideshow: open, otherSlideshows: others.length > 0 ? others : undefined });
}

const othersOf = (document) => (Array.isArray(document.otherSlideshows) ? document.otherSlideshows : []);

export function newSlideshow(document, name) {
  const trimmed = requireName(name);
  const open = openSlideshowOf(document);
  const fresh = createSlideshow({ name: trimmed, format: open.format });
  return withResult(listCommand(document, fresh, [...othersOf(document), open]), { slideshowId: fresh.id });
}

function findSlideshow(document, id) {
  const show = [openSlideshowOf(document), ...othersOf(document)].find((s) => s.id === id);
  if (!show) fail('nodeNotFound', `Slideshow ${id} does not exist`);
  return show;
}

export function duplicateSlideshow(document, id, name) {
  const trimmed = requireName(name);
  const source = findSlideshow(document, id);
  const copy = structuredClone(source);
  copy.id = newDocumentId('slideshow');
  copy.name = trimmed;
  copy.clips = copy.clips.map((c) => ({ ...c, id: newDocumentId('clip'), texts: (c.texts ?? []).map((t) => ({ ...t, id: newDocumentId('stext') })) }));
  copy.music = copy.music.map((m) => ({ ...m, id: newDocumentId('music') }));
  const open = openSlideshowOf(document);
  return withResult(listCommand(document, copy, [...othersOf(document), open]), { slideshowId: copy.id });
}

export function openSlideshow(document, id) {
  const open = openSlideshowOf(document);
  if (open.id === id) fail('invalidNodes', `Slideshow ${id} is already open`);
  const target = findSlideshow(document, id);
  return listCommand(document, target, [...othersOf(document).filter((s) => s.id !== id), open]);
}

export function renameSlideshow(document, id, name) {
  const trimmed = requireName(name);
  findSlideshow(document, id);
  const open = openSlideshowOf(document);
  const rename = (s) => (s.id === id ? { ...s, name: trimmed } : s);
  return listCommand(document, rename(open), othersOf(document).map(rename));
}

/** Deletes a slideshow; deleting the open one opens the replacement, else the first other one. */
export function deleteSlideshow(document, id, replacementId) {
  findSlideshow(document, id);
  const open = openSlideshowOf(document);
  const others = othersOf(document);
  if (others.length === 0) fail('invalidNodes', 'The last slideshow cannot be deleted');
  if (open.id !== id) return listCommand(document, open, others.filter((s) => s.id !== id));
  const next = others.find((s) => s.id === replacementId) ?? others[0];
  return listCommand(document, next, others.filter((s) => s !== next));
}
