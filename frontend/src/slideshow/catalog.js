// The slide module's templates and presets, and the actions that apply them
// through the slideshow edit commands.

import { createSlideshowClip, createSlideshowText, createMusicItem } from '../document/model.js';
import { slideTextsFor } from './texts.js';
import {
  addClips, addMusic, addOverlayText, editClips, openSlideshowOf,
} from '../document/commands/slideshow.js';

const tpl = (id, label, style, motion, durationMs, type, ms, look) => ({ id, label, style, motion, durationMs, transition: { type, durationMs: ms }, look });
export const CLIP_TEMPLATES = Object.freeze([
  tpl('classic', 'Classic', 'fill', 'zoomIn', 3500, 'dissolve', 800, 'none'),
  tpl('gallery', 'Gallery', 'blurFill', 'zoomIn', 4000, 'dissolve', 900, 'none'),
  tpl('cinema', 'Cinema', 'letterbox', 'panRight', 4500, 'fadeBlack', 1000, 'film'),
  tpl('fineArt', 'Fine art', 'card', 'zoomOut', 4000, 'dissolve', 1200, 'soft'),
  tpl('story', 'Story', 'fill', 'panLeft', 3000, 'slideLeft', 600, 'warm'),
  tpl('burst', 'Burst', 'fill', 'zoomIn', 2200, 'zoom', 450, 'vivid'),
  tpl('quickCut', 'Quick cut', 'fill', 'static', 1800, 'cut', 0, 'none'),
]);

const step = (style, motion, durationMs, type, ms) => ({ style, motion, durationMs, transition: { type, durationMs: ms } });
export const SHOW_TEMPLATES = Object.freeze([
  { id: 'classic', label: 'Classic', blurb: 'Alternating slow zooms, dissolves, opening title', look: 'none', intro: 'scaleTitle', outro: 'endCard', pattern: [step('fill', 'zoomIn', 3500, 'dissolve', 900), step('fill', 'zoomOut', 3500, 'dissolve', 900)] },
  { id: 'cinema', label: 'Cinema', blurb: 'Cinema bars, horizontal pans, fades through black', look: 'film', intro: 'fadeNames', outro: 'endCard', pattern: [step('letterbox', 'panRight', 4500, 'fadeBlack', 1000), step('letterbox', 'zoomIn', 4500, 'dissolve', 1200), step('letterbox', 'panLeft', 4500, 'fadeBlack', 1000)] },
  { id: 'fineArt', label: 'Fine art', blurb: 'Photos on paper, slow pace, script title', look: 'soft', intro: 'scriptReveal', outro: 'endCard', pattern: [step('card', 'zoomIn', 4200, 'dissolve', 1200), step('blurFill', 'zoomOut', 4200, 'dissolve', 1200)] },
  { id: 'reel', label: 'Quick reel', blurb: 'Two-second beats, slides and zooms, suits portrait', look: 'vivid', intro: 'lowerThird', outro: 'fadeNames', pattern: [step('fill', 'zoomIn', 2000, 'slideLeft', 400), step('fill', 'panUp', 2000, 'zoom', 400), step('fill', 'static', 1600, 'cut', 0)] },
  { id: 'gallery', label: 'Gallery', blurb: 'Blurred backdrop, warm, soft joins', look: 'warm', intro: 'fadeNames', outro: 'endCard', pattern: [step('blurFill', 'zoomIn', 3800, 'dissolve', 900), step('fill', 'panRight', 3500, 'dissolve', 900)] },
]);

export const TEXT_PRESETS = Object.freeze([
  { id: 'title', label: 'Title', sample: 'couple', fields: { fontFamily: 'Playfair Display', fontWeight: 500, italic: false, size: 0.085, y: 0.5, animation: 'fade' } },
  { id: 'script', label: 'Script', sample: 'couple', fields: { fontFamily: 'Great Vibes', fontWeight: 400, italic: false, size: 0.11, y: 0.5, animation: 'fade', color: '#F6F0E6' } },
  { id: 'subtitle', label: 'Subtitle', sample: 'title', fields: { fontFamily: 'Cormorant Garamond', fontWeight: 500, italic: true, size: 0.05, y: 0.64, animation: 'fade' } },
  { id: 'caption', label: 'Caption', sample: 'caption', fields: { fontFamily: 'Montserrat', fontWeight: 400, italic: false, size: 0.03, y: 0.88, letterSpacing: 0.06, animation: 'fade' } },
  { id: 'date', label: 'Wedding date', sample: 'date', fields: { fontFamily: 'IBM Plex Mono', fontWeight: 500, italic: false, size: 0.028, y: 0.9, letterSpacing: 0.2, animation: 'fade', color: '#E9D8B4' } },
]);

export const ANIMATION_PRESETS = Object.freeze([
  { id: 'fadeNames', label: 'Fade in names', sample: 'couple', fields: { animation: 'fade', size: 0.05, y: 0.84, animationMs: 900 } },
  { id: 'riseCaption', label: 'Rising caption', sample: 'caption', fields: { animation: 'rise', align: 'left', x: 0.42, y: 0.86, width: 0.72, size: 0.036, fontWeight: 400, fontFamily: 'Cormorant Garamond', italic: true } },
  { id: 'typeDate', label: 'Typed date', sample: 'date', fields: { animation: 'typewriter', fontFamily: 'IBM Plex Mono', size: 0.03, y: 0.88, letterSpacing: 0.16, animationMs: 900 } },
  { id: 'scaleTitle', label: 'Scaling title', sample: 'couple', fields: { animation: 'scale', y: 0.5, size: 0.075, fontWeight: 400, letterSpacing: 0.04, animationMs: 1000 } },
  { id: 'scriptReveal', label: 'Script reveal', sample: 'couple', fields: { animation: 'typewriter', fontFamily: 'Great Vibes', y: 0.5, size: 0.11, color: '#F6F0E6', animationMs: 1200 } },
  { id: 'lowerThird', label: 'Lower third', sample: 'coupleAndDate', fields: { animation: 'rise', align: 'left', x: 0.36, y: 0.84, width: 0.6, fontFamily: 'Space Grotesk', size: 0.034, fontWeight: 600 } },
  { id: 'endCard', label: 'End card', sample: 'placeAndDate', fields: { animation: 'fade', fontFamily: 'IBM Plex Mono', y: 0.5, size: 0.03, letterSpacing: 0.14, color: '#C9A86A' } },
]);

const SAMPLE_WORDS = {
  vi: { couple: 'Chú rể & Cô dâu', date: 'Ngày cưới', place: 'Địa điểm', caption: 'Một khoảnh khắc lặng, giữ mãi', title: 'Ngày cưới của chúng tôi' },
  en: { couple: 'Groom & Bride', date: 'Wedding date', place: 'Venue', caption: 'A quiet moment, held forever', title: 'Our wedding day' },
};

/** The sample text of a preset filled from the project. */
export function sampleText(kind, document, locale = 'vi') {
  const w = SAMPLE_WORDS[locale] ?? SAMPLE_WORDS.vi;
  const names = [document?.groomName, document?.brideName].map((n) => String(n ?? '').trim()).filter(Boolean);
  const couple = names.length === 2 ? names.join(' & ') : names[0] ?? w.couple;
  const date = String(document?.weddingDate ?? '').trim() || w.date;
  const place = String(document?.location ?? document?.venue ?? '').trim() || w.place;
  return { couple, date, place, caption: w.caption, title: w.title, coupleAndDate: `${couple}\n${date}`, placeAndDate: `${place}\n${date}` }[kind] ?? w.title;
}

/** A text item of a text or animation preset. */
export function presetText(preset, document, locale) {
  return createSlideshowText(sampleText(preset.sample, document, locale), { color: '#FFFFFF', ...preset.fields });
}

export const usablePhotos = (document) => (document?.assets ?? []).filter((a) => a.rejected !== true);

/** Clips of photos (defaults) and spreads (blurred backdrop, slow zoom in). */
export function clipsOf({ photos = [], spreads = [] }) {
  return [
    ...photos.map((assetId) => createSlideshowClip({ kind: 'photo', assetId })),
    ...spreads.map((spreadId) => createSlideshowClip({ kind: 'spread', spreadId }, { style: 'blurFill', motion: 'zoomIn' })),
  ];
}

/** The insertion index after the last selected clip (else the end). */
export function insertIndex(show, selectedIds) {
  const positions = selectedIds.map((id) => show.clips.findIndex((c) => c.id === id)).filter((i) => i >= 0);
  return positions.length ? Math.max(...positions) + 1 : show.clips.length;
}

/**
 * A clip template over the chosen clips, one step: its style, motion,
 * duration, a copy of its transition and its look replace the clips' own;
 * their other colour values stay.
 */
export function clipTemplateCommand(document, ids, template) {
  return editClips(document, Object.fromEntries(ids.map((id) => [id, (c) => ({
    ...c, style: template.style, motion: template.motion, durationMs: template.durationMs, transition: { ...template.transition },
    color: { ...c.color, look: template.look },
  })])), 'historyApplyTemplate');
}

export function lookOnClips(document, ids, look) {
  return editClips(document, Object.fromEntries(ids.map((id) => [id, (c) => ({ ...c, color: { ...c.color, look } })])), 'color');
}

/**
 * A show template over the clips (or one new clip per usable photo): the
 * pattern in turn, the look, the intro on the first clip and the outro on
 * the last (each at least 4500 ms long). Answers the edits in order, each
 * a command builder for `store.execute`.
 */
export function showTemplateEdits(document, template, locale) {
  const show = openSlideshowOf(document);
  const steps = [];
  let count = show.clips.length;
  if (count === 0) {
    const photos = usablePhotos(document).map((a) => a.id);
    count = photos.length;
    if (photos.length === 0) throw Object.assign(new Error(slideTextsFor(locale).showTemplateNeedsPhotos), { userMessage: true, shown: true });
    steps.push((d) => addClips(d, clipsOf({ photos }), 0));
  }
  steps.push((d) => {
    const clips = openSlideshowOf(d).clips;
    return editClips(d, Object.fromEntries(clips.map((c, i) => {
      const p = template.pattern[i % template.pattern.length];
      const intro = i === 0 ? 4500 : 0;
      const outro = i === clips.length - 1 && clips.length >= 2 ? 4500 : 0;
      return [c.id, (clip) => ({
        ...clip, style: p.style, motion: p.motion, durationMs: Math.max(p.durationMs, intro, outro), transition: { ...p.transition }, color: { ...clip.color, look: template.look },
      })];
    })), 'historyApplyTemplate');
  });
  const intro = ANIMATION_PRESETS.find((a) => a.id === template.intro);
  const outro = ANIMATION_PRESETS.find((a) => a.id === template.outro);
  steps.push((d) => addOverlayText(d, openSlideshowOf(d).clips[0].id, presetText(intro, d, locale)));
  if (count >= 2) steps.push((d) => addOverlayText(d, openSlideshowOf(d).clips.at(-1).id, presetText(outro, d, locale)));
  return steps;
}

export const musicItemsOf = (picked) => picked.map(({ path, name }) => createMusicItem({ path, name }));
export { addMusic, addClips, addOverlayText };

// ---------------------------------------------------------------------------
// The list of slideshows

const NAME_MAX = 80;
/** A slideshow name as stored: trimmed, at most 80 characters. */
export const cleanShowName = (name) => [...String(name ?? '').trim()].slice(0, NAME_MAX).join('').trim();

export const allSlideshows = (document) => [openSlideshowOf(document), ...(Array.isArray(document?.otherSlideshows) ? document.otherSlideshows : [])];

const taken = (document) => new Set(allSlideshows(document).map((s) => String(s.name ?? '').trim().toLocaleLowerCase()));

/** "<word> <n>" with the first free n. */
export function nextSlideshowName(document, word = 'Slideshow') {
  const names = taken(document);
  for (let n = 1; ; n += 1) if (!names.has(`${word} ${n}`.toLocaleLowerCase())) return `${word} ${n}`;
}

/** "<name> copy", then "<name> copy 2", 3, … until free (ignoring case). */
export function copyName(document, name, word = 'copy') {
  const names = taken(document);
  const base = cleanShowName(`${name} ${word}`);
  if (!names.has(base.toLocaleLowerCase())) return base;
  for (let n = 2; ; n += 1) {
    const next = cleanShowName(`${base} ${n}`);
    if (!names.has(next.toLocaleLowerCase())) return next;
  }
}

/** The slideshows by name (natural order, ignoring case and accents), then id. */
export function sortedSlideshows(document, locale = 'vi') {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  return allSlideshows(document).slice().sort((a, b) => collator.compare(a.name ?? '', b.name ?? '') || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}
