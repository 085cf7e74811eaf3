// Region sizes by window class, their limits and their persistence.

export const LIMITS = { browser: [200, 420], inspector: [280, 520], strip: [88, 220] };
export const CANVAS_MIN_WIDTH = 624;
export const CANVAS_MIN_HEIGHT = 320;
export const COLLAPSED_WIDTH = 45;
export const VERTICAL_CHROME = 70;
export const REGIONS_KEY = 'nubo.workspace.regions';
export const COLLAPSED_KEY = 'nubo.workspace.collapsed';

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function windowClass(width) {
  if (width >= 1800) return 'large';
  if (width >= 1400) return 'standard';
  return 'compact';
}

export function defaultRegions(width, height) {
  const cls = windowClass(width);
  if (cls === 'large') return { cls, browser: 304, inspector: 424, strip: clamp(Math.round(height * 0.18), 152, 176) };
  if (cls === 'standard') return { cls, browser: 264, inspector: 388, strip: clamp(Math.round(height * 0.165), 128, 148) };
  return { cls, browser: 232, inspector: 344, strip: clamp(Math.round(height * 0.16), 104, 120) };
}

/** Stored sizes: numbers kept, anything else means the default. */
export function parseRegions(text) {
  const out = {};
  if (typeof text !== 'string' || text === '') return out;
  const value = JSON.parse(text);
  if (!value || typeof value !== 'object') return out;
  for (const key of ['browser', 'inspector', 'strip']) {
    if (typeof value[key] === 'number' && Number.isFinite(value[key])) out[key] = value[key];
  }
  return out;
}

export function parseCollapsed(text) {
  if (typeof text !== 'string' || text === '') return { leftCollapsed: false, rightCollapsed: false };
  const value = JSON.parse(text);
  return { leftCollapsed: value?.leftCollapsed === true, rightCollapsed: value?.rightCollapsed === true };
}

/**
 * The layout of the regions for a window. `panels` as in the workspace store
 * (left = Browser, right = Inspector; swapping sides changes no width).
 */
export function computeLayout({ width, height, stored = {}, panels }) {
  const defaults = defaultRegions(width, height);
  const size = (key) => {
    const [lo, hi] = LIMITS[key];
    return clamp(Math.round(typeof stored[key] === 'number' ? stored[key] : defaults[key]), lo, hi);
  };
  let browser = size('browser');
  let inspector = size('inspector');
  const occupied = (which) => {
    const shown = which === 'browser' ? panels.left : panels.right;
    const collapsed = which === 'browser' ? panels.leftCollapsed : panels.rightCollapsed;
    if (!shown) return 0;
    if (collapsed) return COLLAPSED_WIDTH;
    return which === 'browser' ? browser : inspector;
  };
  const expanded = (which) => (which === 'browser' ? panels.left && !panels.leftCollapsed : panels.right && !panels.rightCollapsed);
  let deficit = CANVAS_MIN_WIDTH - (width - occupied('browser') - occupied('inspector'));
  while (deficit > 0) {
    const candidates = ['browser', 'inspector'].filter((w) => expanded(w) && (w === 'browser' ? browser : inspector) > LIMITS[w][0]);
    if (!candidates.length) break;
    const growth = (w) => (w === 'browser' ? browser - defaults.browser : inspector - defaults.inspector);
    candidates.sort((a, b) => growth(b) - growth(a) || (a === 'browser' ? -1 : 1));
    const first = candidates[0];
    const other = candidates[1];
    const current = first === 'browser' ? browser : inspector;
    // Give way down to the other panel's growth (so both end equally far above default), or to the minimum.
    let floor = LIMITS[first][0];
    if (other) floor = Math.max(floor, (first === 'browser' ? defaults.browser : defaults.inspector) + growth(other));
    if (floor >= current) floor = LIMITS[first][0];
    const take = Math.min(deficit, current - floor);
    if (first === 'browser') browser -= take;
    else inspector -= take;
    deficit -= take;
  }
  const stripMax = clamp(height - VERTICAL_CHROME - CANVAS_MIN_HEIGHT, LIMITS.strip[0], LIMITS.strip[1]);
  const strip = clamp(Math.round(typeof stored.strip === 'number' ? stored.strip : defaults.strip), LIMITS.strip[0], stripMax);
  const maxBrowser = clamp(width - CANVAS_MIN_WIDTH - occupied('inspector'), LIMITS.browser[0], LIMITS.browser[1]);
  const maxInspector = clamp(width - CANVAS_MIN_WIDTH - occupied('browser'), LIMITS.inspector[0], LIMITS.inspector[1]);
  return {
    cls: defaults.cls,
    browser,
    inspector,
    strip,
    stripMax,
    maxBrowser,
    maxInspector,
    canvasWidth: width - occupied('browser') - occupied('inspector'),
  };
}
