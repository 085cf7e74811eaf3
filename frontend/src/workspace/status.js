// The facts of the editor's status bar, computed from the open document, the
// workspace and what the photo library reports about its view.
import { createStore } from 'zustand/vanilla';
import { printSurfaceGeometry, SLIDESHOW_FORMATS } from '../document/model.js';
import { derivePosts } from '../document/commands/social.js';
import { textsFor } from '../i18n/language.js';
import { shellTexts } from './texts.js';

/**
 * What the photo library shows: {shown, selected} (numbers, or null while no
 * library view has reported). The library screen keeps it current.
 */
export const libraryViewStore = createStore(() => ({ shown: null, selected: null }));

export function reportLibraryView({ shown = null, selected = null } = {}) {
  const n = (v) => (Number.isInteger(v) && v >= 0 ? v : null);
  libraryViewStore.setState({ shown: n(shown), selected: n(selected) });
}

const mm = (v) => `${Math.round(v * 10) / 10} mm`;
const surfaceOf = (spread) => (spread?.surface === 'social' || spread?.surface === 'slide' ? spread.surface : 'album');

/** The album's page facts, one per line; null (and logged) when the geometry cannot be read. */
export function pageFacts(doc, locale, log = console) {
  const s = shellTexts[locale] ?? shellTexts.vi;
  try {
    const g = printSurfaceGeometry(doc, 'innerSpread');
    return [
      `${s.trim} ${mm(g.trimMm.width)} × ${mm(g.trimMm.height)}`,
      `${s.exportSize} ${g.exportFullPx.width} × ${g.exportFullPx.height} px · ${g.exportDpi} DPI`,
      `${s.bleed} ${mm(g.bleedMm)}`,
      `${s.safeZone} ${mm(g.safeMm)}`,
    ].join('\n');
  } catch {
    log.warn?.('Status bar could not read the page geometry');
    return null;
  }
}

/**
 * The left facts after the save state: [{key, text, tooltip}]. A fact that
 * cannot be computed is left out.
 */
export function statusFacts({ doc, module, locale = 'vi', filePath = null, currentSpreadId = null, libraryView = {}, log = console }) {
  const t = textsFor(locale);
  const s = shellTexts[locale] ?? shellTexts.vi;
  const facts = [];
  if (filePath) facts.push({ key: 'file', text: filePath.split('/').pop(), tooltip: filePath });
  if (!doc) return facts;
  const spreads = Array.isArray(doc.spreads) ? doc.spreads : [];
  if (module === 'library') {
    const total = Array.isArray(doc.assets) ? doc.assets.length : 0;
    const shown = libraryView.shown;
    const text = shown === null || shown === undefined || shown === total ? t.statusPhotos(total) : s.photosShown(shown, total);
    facts.push({ key: 'photos', text });
  } else if (module === 'album') {
    const inner = spreads.filter((sp) => surfaceOf(sp) === 'album' && sp.isCover !== true).length;
    facts.push({ key: 'pages', text: t.statusPages(inner * 2), tooltip: pageFacts(doc, locale, log) });
  } else if (module === 'social') {
    let posts = [];
    try {
      posts = derivePosts(doc);
    } catch {
      return facts;
    }
    const current = posts.find((p) => p.spreads.some((sp) => sp.id === currentSpreadId)) ?? posts[0];
    const size = current?.slideSize;
    const tooltip = size && Number.isFinite(size.width) && Number.isFinite(size.height)
      ? `${Math.round(size.width)} × ${Math.round(size.height)} px` : null;
    facts.push({ key: 'posts', text: s.posts(posts.length), tooltip });
  } else if (module === 'slide') {
    // The scenes of a slideshow are its clips.
    const show = doc.slideshow;
    if (!show || !Array.isArray(show.clips)) return facts;
    const scenes = show.clips.length;
    const frame = show && SLIDESHOW_FORMATS[show.format];
    const tooltip = frame && Number.isFinite(show.fps) ? `${frame.width} × ${frame.height} px · ${show.fps} fps` : null;
    facts.push({ key: 'scenes', text: s.scenes(scenes), tooltip });
  }
  return facts;
}

/** The right-hand facts: zoom and selected layers on the canvas, selected photos in the library. */
export function selectionFacts({ module, locale = 'vi', workspace, libraryView = {} }) {
  const s = shellTexts[locale] ?? shellTexts.vi;
  if (module === 'album' || module === 'social') {
    const zoom = workspace.zoomMode === 'fit' ? workspace.fitZoom : workspace.zoom;
    const facts = [];
    if (typeof zoom === 'number' && Number.isFinite(zoom)) facts.push({ key: 'zoom', text: `${Math.round(zoom * 100)}%` });
    facts.push({ key: 'layers', text: s.layersSelected(workspace.selectedNodeIds.length) });
    return facts;
  }
  if (module === 'library' && Number.isInteger(libraryView.selected)) {
    return [{ key: 'selected', text: s.photosSelected(libraryView.selected) }];
  }
  return [];
}

export { timeLeftText } from '../ui/texts.js';
