// The look registry: turns a photo's `lutId` into table data for the grading
// pipeline. Built-in looks are sampled from their formulas; `.cube` tables
// (loaded by the user, restored from a project, or read for a film or analog
// look) are registered under their id; colour-match ids are built by the
// colour-match module through the provider it installs. Every registration
// raises the registry version, which graded-bitmap keys and GPU table slots
// carry, so a table re-registered under the same id is never taken from a
// cache.

import { parseCubeLut } from './cube.js';
import { isBuiltInLookId, sampleBuiltInLook } from './built-in-looks.js';
import { CubeLutParseError, UnknownLutError } from './errors.js';
import { matchLutProvider } from './match-transfer.js';

/** Film looks: id and name (the same in both languages); tables at luts/film/{id}.cube. */
export const filmLooks = Object.freeze([
  ['film-neutral-160', 'Portrait Neutral 160'], ['film-pastel-200', 'Daylight Pastel 200'],
  ['film-vivid-50', 'Slide Vivid 50'], ['film-silver-400', 'Silver Classic 400'],
  ['instant-warm-690', 'Instant Warm 690'], ['instant-cool-669', 'Instant Cool 669'],
  ['pastel-pro-400', 'Pastel Pro 400'], ['emerald-daylight-400', 'Emerald Daylight 400'],
  ['studio-soft-800', 'Studio Soft 800'], ['ambient-emerald-800', 'Ambient Emerald 800'],
  ['golden-portrait-160', 'Golden Portrait 160'], ['classic-portrait-400', 'Classic Portrait 400'],
  ['radiant-portrait-800', 'Radiant Portrait 800'], ['warm-reversal-200', 'Warm Reversal 200'],
  ['amber-sun-200', 'Amber Sun 200'], ['crisp-slide-100', 'Crisp Slide 100'],
  ['tungsten-cinema-800', 'Tungsten Cinema 800'], ['grain-mono-3200', 'Grain Mono 3200'],
].map(([id, name]) => Object.freeze({ id, name: Object.freeze({ en: name, vi: name }) })));

/** Black-and-white and analog looks; tables at luts/analog/{id}.cube. */
export const analogLooks = Object.freeze([
  ['bw-black-white', 'High-contrast B&W', 'Đen trắng tương phản cao'],
  ['bw-black-white-3', 'Warm-tone B&W', 'Đen trắng ánh ấm'],
  ['bw-black-white-fade', 'Soft-matte B&W', 'Đen trắng mờ sương'],
  ['bw-red', 'Red monotone', 'Đơn sắc đỏ'],
  ['bw-green', 'Green monotone', 'Đơn sắc xanh lá'],
  ['bw-blue', 'Blue monotone', 'Đơn sắc xanh dương'],
  ['bw-magenta', 'Magenta monotone', 'Đơn sắc hồng tím'],
  ['analog-selective-red', 'B&W, red kept', 'Đen trắng giữ đỏ'],
  ['analog-amber-clean', 'Amber clean', 'Nắng hổ phách trong trẻo'],
  ['analog-cinematic-02', 'Cinematic', 'Điện ảnh'],
  ['analog-cinematic-gold', 'Cinematic golden', 'Điện ảnh nắng vàng'],
  ['analog-art-blue', 'Art blue', 'Xanh nghệ thuật'],
  ['analog-rich-50', 'Rich colour 50', 'Màu đậm 50'],
  ['analog-warm-01', 'Warm vintage sun', 'Nắng ấm cổ điển'],
  ['analog-vintage-01', 'Golden nostalgia', 'Hoài cổ ánh vàng'],
  ['analog-moody-01', 'Moody cinema', 'Trầm mặc điện ảnh'],
  ['analog-chrome-01', 'Slide chrome', 'Phim dương bản Chrome'],
  ['analog-noir-01', 'Analog noir', 'Bóng tối Noir'],
  ['analog-bronze-01', 'Vintage bronze', 'Đồng nâu cổ điển'],
].map(([id, en, vi]) => Object.freeze({ id, name: Object.freeze({ en, vi }) })));

export const filmLookIds = Object.freeze(filmLooks.map((l) => l.id));
export const analogLookIds = Object.freeze(analogLooks.map((l) => l.id));
export const VAULT_PREFIX = 'cube:vault/';

/** The folder ("film" or "analog") of a vault look id ("cube:vault/<id>"), or null. */
export function vaultFolderOf(lookId) {
  if (typeof lookId !== 'string' || !lookId.startsWith(VAULT_PREFIX)) return null;
  const id = lookId.slice(VAULT_PREFIX.length);
  if (filmLookIds.includes(id)) return 'film';
  if (analogLookIds.includes(id)) return 'analog';
  return null;
}

const tables = new Map();
const builtInTables = new Map();
const registryListeners = new Set();
const listListeners = new Set();
let version = 0;
/** Loaded `.cube` looks, newest first. */
let loadedCube = [];
/** Texts of vault looks that arrived with a project, by look id. */
const vaultTexts = new Map();
/** The colour-match provider: {isValid(id), build(id)} for ids beginning "match:". */
let matchProvider = matchLutProvider;
/** Reads of film and analog tables, by look id: the pending or finished promise of its text. */
const vaultReads = new Map();

const isMatchId = (id) => typeof id === 'string' && (id.startsWith('match:1:') || id.startsWith('match:2:'));

function notify(set, value) {
  for (const fn of [...set]) {
    try {
      fn(value);
    } catch (error) {
      console.error('A look registry listener failed', error);
    }
  }
}

/** The registry version: raised by one at every registration. */
export const lookRegistryVersion = () => version;

/** Calls `fn(version)` after every registration; answers the unsubscribe function. */
export function subscribeLookRegistry(fn) {
  registryListeners.add(fn);
  return () => registryListeners.delete(fn);
}

/** Calls `fn()` whenever the loaded look lists change; answers the unsubscribe function. */
export function subscribeLookLists(fn) {
  listListeners.add(fn);
  return () => listListeners.delete(fn);
}

/**
 * Replaces the builder of colour-match tables ({isValid(id), build(id)});
 * null removes it. Answers the provider it replaced. The colour-match
 * transfer is installed from the start.
 */
export function setMatchLutProvider(provider) {
  const previous = matchProvider;
  matchProvider = provider;
  return previous;
}

/**
 * Parses and stores a `.cube` text under `id` (replacing any earlier table),
 * raises the version and notifies. Built-in ids and the empty id are
 * reserved; on any failure the registry is left as it was.
 */
export function registerCubeLut(id, text) {
  if (typeof id !== 'string' || id.trim() === '' || isBuiltInLookId(id)) {
    throw new CubeLutParseError(`LUT id ${id} is reserved or empty`);
  }
  const table = parseCubeLut(text);
  tables.set(id, table);
  version += 1;
  notify(registryListeners, version);
  return table;
}

/** The table of a look id; throws `UnknownLutError` when none resolves. */
export function lutData(id) {
  if (isMatchId(id)) {
    const table = matchProvider?.isValid(id) ? matchProvider.build(id) : null;
    if (!table) throw new UnknownLutError(id);
    return table;
  }
  const registered = tables.get(id);
  if (registered) return registered;
  if (isBuiltInLookId(id)) {
    let table = builtInTables.get(id);
    if (!table) {
      table = sampleBuiltInLook(id);
      builtInTables.set(id, table);
    }
    return table;
  }
  throw new UnknownLutError(id);
}

/** True for a built-in id, a registered table, or a colour-match id that parses. */
export function isKnownLut(id) {
  if (typeof id !== 'string' || id === '') return false;
  if (isMatchId(id)) return Boolean(matchProvider?.isValid(id));
  return tables.has(id) || isBuiltInLookId(id);
}

const baseName = (fileName, ext) => String(fileName ?? '').replace(new RegExp(`\\${ext}$`, 'i'), '').trim();

/**
 * Registers a `.cube` look and answers its look record. A film or analog id
 * keeps the text as that look's table (no read needed later) and answers a
 * vault look; any other id goes to the front of the loaded list.
 */
export function addCubeLook(id, fileName, text) {
  registerCubeLut(id, text);
  const patch = { lutId: id, lutIntensity: 100 };
  if (vaultFolderOf(id)) {
    vaultTexts.set(id, text);
    notify(listListeners);
    return { id, kind: 'vault', patch, fileName: `${id.slice(VAULT_PREFIX.length)}.cube`, cubeText: text };
  }
  const look = { id, kind: 'cube', patch, fileName, cubeText: text };
  loadedCube = [look, ...loadedCube.filter((l) => l.id !== id)];
  notify(listListeners);
  return look;
}

/** A `.cube` file the user picked: id "cube:" + its name without ".cube" (any case), or "cube:lut". */
export function loadCubeLook(fileName, text) {
  const name = baseName(fileName, '.cube');
  return addCubeLook(`cube:${name === '' ? 'lut' : name}`, fileName, text);
}

/** The loaded `.cube` looks, newest first. */
export const loadedCubeLooks = () => loadedCube;

/** The text a vault look received with a project, or null. */
export const vaultLookText = (id) => vaultTexts.get(id) ?? null;

/** Registers a project's LUT resource {id, name, cubeText} (the persistence hook). */
export function registerLutResource(resource) {
  return addCubeLook(resource.id, resource.name ?? resource.id, resource.cubeText);
}

/** The URL a film or analog look's table is read from, on the front end's own origin. */
export function vaultLookUrl(lookId) {
  const folder = vaultFolderOf(lookId);
  return folder ? `/luts/${folder}/${lookId.slice(VAULT_PREFIX.length)}.cube` : null;
}

/**
 * The text of a film or analog look: the one a project brought, else read
 * once from the application's resources. Concurrent and later requests share
 * the read; a failed read is forgotten so that the next request tries again.
 * The text read is registered under the look id.
 */
export function readVaultLook(lookId) {
  const folder = vaultFolderOf(lookId);
  if (!folder) {
    const bare = typeof lookId === 'string' && lookId.startsWith(VAULT_PREFIX) ? lookId.slice(VAULT_PREFIX.length) : lookId;
    return Promise.reject(new Error(`Unknown bundled LUT ${bare}`));
  }
  const known = vaultTexts.get(lookId);
  if (known !== undefined && tables.has(lookId)) return Promise.resolve(known);
  const pending = vaultReads.get(lookId);
  if (pending) return pending;
  const url = vaultLookUrl(lookId);
  const read = (async () => {
    const response = await globalThis.fetch(url);
    if (!response.ok) throw new Error(`Could not load ${url} (HTTP ${response.status})`);
    const text = await response.text();
    registerCubeLut(lookId, text);
    vaultTexts.set(lookId, text);
    return text;
  })();
  vaultReads.set(lookId, read);
  read.catch(() => {
    if (vaultReads.get(lookId) === read) vaultReads.delete(lookId);
  });
  return read;
}

/** A look with its table text: film and analog looks are read first; other kinds come back as they are. */
export async function resolveLook(look) {
  if (look?.kind !== 'vault') return look;
  if (typeof look.cubeText === 'string' && look.cubeText !== '' && tables.has(look.id)) return look;
  const cubeText = await readVaultLook(look.id);
  return { ...look, cubeText };
}
