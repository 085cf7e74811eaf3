// Music of the slideshow: the built-in wedding songs (served by the app under
// /music/), staging a music file for playback and reading it into a blob: URL
// (the web view's audio element does not play the app's own scheme).

import { call, fileUrl, isDesktopApp } from '../invoke-core/bridge.js';
import { NativeError, desktopOnly, unexpectedResult } from '../invoke-core/native-error.js';
import { rememberStagedMusic, stagedMusicCopy } from '../editor-state/staged-music.js';

export const BUILT_IN_SONGS = Object.freeze([
  { id: 'morning-vows', file: 'morning-vows.mp3', title: 'Lời Hẹn Ban Mai', durationMs: 66142 },
  { id: 'velvet-waltz', file: 'velvet-waltz.mp3', title: 'Điệu Waltz Nhung Mềm', durationMs: 68127 },
  { id: 'garden-promise', file: 'garden-promise.mp3', title: 'Khu Vườn Ước Hẹn', durationMs: 65123 },
  { id: 'golden-hour', file: 'golden-hour.mp3', title: 'Nắng Chiều Hoàng Hôn', durationMs: 70139 },
  { id: 'silk-and-ivory', file: 'silk-and-ivory.mp3', title: 'Lụa Trắng Tinh Khôi', durationMs: 64131 },
  { id: 'starlight-serenade', file: 'starlight-serenade.mp3', title: 'Khúc Dạ Cầm Ánh Sao', durationMs: 72124 },
  { id: 'first-dance-breeze', file: 'first-dance-breeze.mp3', title: 'Điệu Nhảy Đầu Tiên', durationMs: 67135 },
  { id: 'warm-embrace', file: 'warm-embrace.mp3', title: 'Vòng Tay Ấm Áp', durationMs: 69120 },
  { id: 'eternal-bloom', file: 'eternal-bloom.mp3', title: 'Mùa Hoa Trăm Năm', durationMs: 66142 },
  { id: 'sunset-aisle', file: 'sunset-aisle.mp3', title: 'Lễ Đường Cuối Thu', durationMs: 74136 },
]);

/** Reads the list of built-in songs (the JSON of bundled-music.json). */
export function parseBundledMusic(list) {
  if (!Array.isArray(list)) throw new Error('bundled-music.json is not a list');
  return list.map((e, i) => {
    const ok = e && typeof e === 'object' && typeof e.id === 'string' && e.id !== '' && typeof e.file === 'string' && /^[a-z0-9-]+\.mp3$/.test(e.file)
      && typeof e.title === 'string' && e.title.trim() !== '' && Number.isFinite(e.durationMs) && e.durationMs > 0;
    if (!ok) throw new Error(`bundled-music.json entry ${i + 1} is malformed`);
    return { id: e.id, file: e.file, title: e.title, durationMs: e.durationMs };
  });
}

/** The app's resource path of a built-in song. */
export const songResourcePath = (song) => `music/${song.file}`;

/**
 * A built-in song as the app serves it on the page's origin ("/music/<file>"):
 * {path (the installed file, from the "Nubo-Path" answer header), blob}.
 */
export async function fetchSong(song, fetchImpl = (...a) => globalThis.fetch(...a)) {
  if (!isDesktopApp()) throw desktopOnly('music');
  const response = await fetchImpl(`/${songResourcePath(song)}`);
  if (!response.ok) throw new NativeError('music', 'not_found', `Cannot load ${song.file}`);
  const header = response.headers.get('Nubo-Path');
  let path = null;
  try {
    path = header ? decodeURIComponent(header) : null;
  } catch {
    path = null;
  }
  if (!path || !path.startsWith('/')) throw new NativeError('music', 'not_found', `The installed file of ${song.file} is not known`);
  return { path, blob: await response.blob() };
}

/** `slideshow_stage_audio`: the staged absolute path of a music file. */
export async function stageAudio(path, invoke = call) {
  const answer = await invoke('slideshow_stage_audio', { path });
  const staged = typeof answer === 'string' ? answer : answer?.path;
  if (typeof staged !== 'string' || !staged.startsWith('/')) throw unexpectedResult('slideshow_stage_audio', answer);
  return staged;
}

/** Codes of a staging that cannot read the user's file (gone, or no longer granted). */
const OUT_OF_REACH = new Set(['path_rejected', 'not_found']);

/**
 * The staged path of a music item's file: staged afresh while the user's file
 * can be read (and remembered), else the program's copy from an earlier
 * staging. Without a copy the staging's own error is thrown.
 */
export async function stageMusic(path, { invoke = call, storage = globalThis.localStorage } = {}) {
  try {
    const staged = await stageAudio(path, invoke);
    if (staged !== path) rememberStagedMusic(path, staged, storage);
    return staged;
  } catch (error) {
    const copy = OUT_OF_REACH.has(error?.code) ? stagedMusicCopy(path, storage) : null;
    if (!copy || copy === path) throw error;
    try {
      // Staging the copy renews it in the cache and proves it is still there.
      return await stageAudio(copy, invoke);
    } catch (copyError) {
      if (copyError?.code === 'not_found') rememberStagedMusic(path, null, storage);
      throw error;
    }
  }
}

/** Stages a music file and reads it into a blob: URL the audio element plays. */
export async function playableMusicUrl(path, { invoke = call, fetchImpl = (...a) => globalThis.fetch(...a), storage = globalThis.localStorage } = {}) {
  const staged = await stageMusic(path, { invoke, storage });
  const response = await fetchImpl(fileUrl(staged));
  if (!response.ok) throw new NativeError('slideshow_stage_audio', 'not_found', `Cannot load ${staged.split('/').pop()}`);
  const blob = await response.blob();
  return URL.createObjectURL(blob);
}

/** The music item name of a picked file: its name without the extension. */
export const musicNameOf = (path) => String(path).split('/').pop().replace(/\.[^.]*$/, '');

/** The range of a music item's "Play length" in seconds, and the length it takes when it stops playing to the file's end. */
export const PLAY_LENGTH_S = Object.freeze({ min: 0.1, max: 1200, step: 0.1, default: 60 });

/** Whether a music item plays to the end of its file (its `durationMs` is null). */
export const playsToFileEnd = (item) => item?.durationMs === null || item?.durationMs === undefined;

/** The seconds the "Play length" slider shows: the item's own, or the default while it plays to the file's end. */
export const playLengthSeconds = (item) => (playsToFileEnd(item) ? PLAY_LENGTH_S.default : item.durationMs / 1000);

/** The stored `durationMs` of a play length in seconds: within 0.1–1200 s, whole milliseconds; null plays to the file's end. */
export function playLengthMs(seconds) {
  if (seconds === null || seconds === undefined) return null;
  const s = Number.isFinite(seconds) ? seconds : PLAY_LENGTH_S.default;
  return Math.round(Math.min(PLAY_LENGTH_S.max, Math.max(PLAY_LENGTH_S.min, s)) * 1000);
}

/**
 * Music files the user picked, each staged before it joins the show, so that
 * a file the player and the export cannot read (damaged, or not music at all)
 * is refused now, by name: {added: [{path, name}], refused: [{path, name, error}]}.
 */
export async function stageNewMusic(paths, stage = stageMusic) {
  const added = [];
  const refused = [];
  for (const path of paths) {
    const name = musicNameOf(path);
    try {
      await stage(path);
      added.push({ path, name });
    } catch (error) {
      refused.push({ path, name, error });
    }
  }
  return { added, refused };
}
