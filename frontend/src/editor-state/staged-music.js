// The program's own copies of the user's music, shared by the slideshow
// (player and video export) and the packaging.
import { DIRECT_KEYS, readDirect, writeDirect } from '../prefs/keys.js';

// The program's own copies of the user's music, by the path the user picked.
// The user's permission to read a picked file lasts one run of the program,
// while the copy staged from it stays in the program's cache (renewed by
// every staging); after a restart the music plays and exports from that
// copy. Only answers of successful stagings are kept here, so a document can
// reach no file through it that the user did not pick as music.
export const STAGED_MUSIC_KEY = DIRECT_KEYS.slideshowStagedMusic.key;
/** The most copies remembered; the oldest are forgotten first. */
export const STAGED_MUSIC_MAX = 500;

const quiet = { warn() {} };
const isAbsolute = (p) => typeof p === 'string' && p.startsWith('/') && p.length <= 4096 && !p.includes('\0');

/** The remembered copies {picked path → staged path}, oldest first; damaged entries are left out. */
export function readStagedMusic(storage = globalThis.localStorage) {
  let record = null;
  try {
    record = JSON.parse(readDirect(STAGED_MUSIC_KEY, quiet, storage) ?? 'null');
  } catch {
    record = null;
  }
  const out = new Map();
  if (!record || typeof record !== 'object' || Array.isArray(record)) return out;
  for (const [path, staged] of Object.entries(record)) if (isAbsolute(path) && isAbsolute(staged)) out.set(path, staged);
  return out;
}

function writeStagedMusic(map, storage) {
  const entries = [...map].slice(-STAGED_MUSIC_MAX);
  writeDirect(STAGED_MUSIC_KEY, JSON.stringify(Object.fromEntries(entries)), console, storage);
}

/** Remembers (or, with null, forgets) the staged copy of a picked music file. */
export function rememberStagedMusic(path, staged, storage = globalThis.localStorage) {
  if (!isAbsolute(path) || (staged !== null && !isAbsolute(staged))) return;
  const map = readStagedMusic(storage);
  if (staged === null ? !map.has(path) : map.get(path) === staged) return;
  map.delete(path);
  if (staged !== null) map.set(path, staged);
  writeStagedMusic(map, storage);
}

/** The staged copy remembered for a picked music file, or null. */
export const stagedMusicCopy = (path, storage = globalThis.localStorage) => readStagedMusic(storage).get(path) ?? null;
