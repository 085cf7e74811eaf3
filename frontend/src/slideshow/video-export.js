// The MP4 export of the open slideshow: every frame drawn by the slideshow
// renderer, encoded as JPEG and handed to the backend's video job one after
// another; the backend mixes the music and delivers the file.

import { call, exportHeader, invokeRawCommand, isDesktopApp, subscribeNative } from '../invoke-core/bridge.js';
import { desktopOnly, unexpectedResult } from '../invoke-core/native-error.js';
import { pickSavePath } from '../invoke-core/frame.js';
import { frameCount, fpsOf, frameSizeOf, frameTimeMs, slideshowTimeline } from './timeline.js';

export class VideoExportCancelled extends Error {
  constructor() {
    super('Video export was cancelled');
    this.name = 'VideoExportCancelled';
  }
}

export class EmptySlideshowError extends Error {
  constructor() {
    super('The slideshow has no clips');
    this.name = 'EmptySlideshowError';
  }
}

export const PROGRESS_EVENT = 'video-export:progress';

const isCount = (v) => Number.isInteger(v) && v >= 0;
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/**
 * A music item of the show that the export cannot read: its file is gone or
 * no longer granted and the program keeps no copy of it. `cause` is the
 * staging's error.
 */
export class MusicUnreadableError extends Error {
  constructor(musicName, path, cause) {
    super(`The music ${musicName} cannot be read (${path}): ${cause?.message ?? cause}`);
    this.name = 'MusicUnreadableError';
    this.code = 'music_unreadable';
    this.musicName = musicName;
    this.path = path;
    this.cause = cause;
  }
}

/** The music heard within the show, each {music (the item), audio (what the backend mixes)}. */
function heardMusic(show, totalMs) {
  const out = [];
  for (const m of show?.music ?? []) {
    const start = Math.round(m.startMs ?? 0);
    const duration = m.durationMs === null || m.durationMs === undefined ? null : Math.round(m.durationMs);
    if (!((m.volume ?? 0) > 0) || (duration !== null && !(duration > 0)) || !(start < Math.round(totalMs))) continue;
    out.push({
      music: m,
      audio: {
        path: m.path, startMs: start, trimStartMs: Math.round(m.trimStartMs ?? 0), durationMs: duration,
        volume: Math.min(1, Math.max(0, m.volume)), fadeInMs: Math.round(m.fadeInMs ?? 0), fadeOutMs: Math.round(m.fadeOutMs ?? 0),
      },
    });
  }
  return out;
}

/** The audio items the backend mixes: music that is heard within the show, times in whole ms. */
export const videoAudioItems = (show, totalMs) => heardMusic(show, totalMs).map((h) => h.audio);

/**
 * The audio items with each path replaced by the file the export reads:
 * `stageMusic(path)` answers it (the program's staged copy), each path once.
 * A file that cannot be read is a MusicUnreadableError naming the music.
 */
export async function readableAudioItems(show, totalMs, stageMusic) {
  const heard = heardMusic(show, totalMs);
  if (!stageMusic) return heard.map((h) => h.audio);
  const staged = new Map();
  const out = [];
  for (const { music, audio } of heard) {
    if (!staged.has(audio.path)) staged.set(audio.path, Promise.resolve().then(() => stageMusic(audio.path)));
    try {
      out.push({ ...audio, path: await staged.get(audio.path) });
    } catch (error) {
      const name = String(music.name ?? '').trim() || audio.path.split('/').pop();
      throw new MusicUnreadableError(name, audio.path, error);
    }
  }
  return out;
}

/** Codes of a refused begin that name a music file it was to mix. */
const MUSIC_REFUSALS = new Set(['decode_failed', 'invalid_argument', 'file_too_large']);

/**
 * The music a refused begin names: the backend checks that every file it is
 * to mix is neither empty nor too large and can be decoded, and names the
 * file it read (the staged copy) at the end of its message or before the
 * reason. The item is told by its own name, not by the copy's hashed file name.
 */
function musicNamedBy(error, heard, audio) {
  if (!MUSIC_REFUSALS.has(error?.code) || typeof error.message !== 'string') return null;
  const at = audio.findIndex((a) => error.message.includes(`${a.path}:`) || error.message.endsWith(`: ${a.path}`));
  if (at < 0 || !heard[at]) return null;
  const { music, audio: own } = heard[at];
  return new MusicUnreadableError(String(music.name ?? '').trim() || own.path.split('/').pop(), own.path, error);
}

/** The file name the picker proposes. */
export function defaultVideoName(document, show) {
  let name = String(document?.name ?? '').trim() || 'Slideshow';
  const count = (document?.slideshow ? 1 : 0) + (Array.isArray(document?.otherSlideshows) ? document.otherSlideshows.length : 0);
  if (count > 1 && String(show?.name ?? '').trim()) name = `${name} - ${show.name.trim()}`;
  name = name.replace(/[/\\:]/g, '-').trim();
  return `${name || 'Slideshow'}.mp4`;
}

/** The chosen path with ".mp4" appended unless it already ends so (any case). */
export const withMp4Extension = (path) => (/\.mp4$/i.test(path) ? path : `${path}.mp4`);

/** Asks where to save the video; the path, or null when the picker was cancelled. */
export async function chooseVideoPath(document, show, title = 'Export MP4 video') {
  if (!isDesktopApp()) throw desktopOnly('dialog_save');
  const path = await pickSavePath({ kind: 'videoMp4', defaultName: defaultVideoName(document, show), title });
  return path ? withMp4Extension(path) : null;
}

/** The backend's video job through the bridge. */
export function nativeVideoPort({ invoke = call, invokeRaw = invokeRawCommand, subscribe = subscribeNative } = {}) {
  return {
    async begin(request) {
      const answer = await invoke('video_export_begin', { request });
      if (!isObject(answer) || typeof answer.jobId !== 'string' || answer.jobId === '') throw unexpectedResult('video_export_begin', answer);
      return answer;
    },
    async writeFrame(meta, bytes) {
      const answer = await invokeRaw('video_export_write_frame', bytes, exportHeader(meta));
      if (!isObject(answer) || !isCount(answer.framesWritten) || !isCount(answer.totalFrames)) throw unexpectedResult('video_export_write_frame', answer);
      return answer;
    },
    async finish(jobId) {
      const a = await invoke('video_export_finish', { jobId });
      if (!isObject(a) || typeof a.path !== 'string' || !(typeof a.durationMs === 'number') || !(typeof a.sizeBytes === 'number')
        || typeof a.videoCodec !== 'string' || !(a.audioCodec === null || typeof a.audioCodec === 'string')) {
        throw unexpectedResult('video_export_finish', a);
      }
      return a;
    },
    async cancel(jobId) {
      const answer = await invoke('video_export_cancel', { jobId });
      if (typeof answer !== 'boolean') throw unexpectedResult('video_export_cancel', answer);
      return answer;
    },
    onProgress(listener) {
      return subscribe(PROGRESS_EVENT, listener);
    },
  };
}

const isProgress = (p) => isObject(p) && typeof p.jobId === 'string' && (p.phase === 'encoding' || p.phase === 'finalizing') && isCount(p.framesWritten) && isCount(p.totalFrames);

/**
 * Runs one export: {timeline (the slideshow), outputPath, port, encoder,
 * signal, onProgress, log, stageMusic} → the finish result. `stageMusic`
 * (path → the file to read) gives the music the backend mixes; without it
 * the items' own paths are sent.
 */
export async function runVideoExport({ timeline: show, outputPath, port, encoder, signal, onProgress = () => {}, log = console, stageMusic = null }) {
  const { totalMs } = slideshowTimeline(show);
  const fps = fpsOf(show);
  const frames = frameCount(totalMs, fps);
  if (frames === 0) throw new EmptySlideshowError();
  if (signal?.aborted) throw new VideoExportCancelled();
  const { width, height } = frameSizeOf(show);
  let jobId = null;
  let cancelled = null;
  // The last frame's write; each write waits for the one before.
  let tail = Promise.resolve();
  let failed = false;
  const cancelJob = (failureText) => {
    if (!jobId) return Promise.resolve();
    if (!cancelled) {
      cancelled = Promise.resolve().then(() => port.cancel(jobId)).catch((error) => log.error?.(failureText, error));
    }
    return cancelled;
  };
  const onAbort = () => cancelJob('Video export cancel failed');
  signal?.addEventListener?.('abort', onAbort, { once: true });
  onProgress({ phase: 'preparing', framesWritten: 0, totalFrames: frames });
  const unsubscribe = port.onProgress((payload) => {
    if (signal?.aborted) return;
    if (!isProgress(payload)) {
      log.warn?.('Ignoring a malformed video-export:progress event', payload);
      return;
    }
    if (payload.jobId !== jobId) return;
    onProgress({ phase: payload.phase, framesWritten: payload.framesWritten, totalFrames: payload.totalFrames });
  });
  try {
    const audio = await readableAudioItems(show, totalMs, stageMusic);
    if (signal?.aborted) throw new VideoExportCancelled();
    const started = await port.begin({ outputPath, widthPx: width, heightPx: height, fps, totalFrames: frames, audio })
      .catch((error) => { throw musicNamedBy(error, heardMusic(show, totalMs), audio) ?? error; });
    jobId = started.jobId;
    if (signal?.aborted) {
      await cancelJob('Video export cancel failed');
      throw new VideoExportCancelled();
    }
    await encoder.start(jobId);
    // The frames are written one at a time and in order, each once the
    // previous one was answered, while the next frames are drawn (and encoded
    // by the encoder's workers where it has them). At most `framesInFlight`
    // frames are drawn and not yet answered, so their bytes stay few.
    const depth = Math.max(1, Math.floor(encoder.framesInFlight ?? 2));
    const pending = [];
    const stopped = () => failed || signal?.aborted;
    const send = (frameIndex, bytes) => {
      const written = tail.then(async () => {
        const body = await bytes;
        if (stopped()) return;
        const answer = await port.writeFrame({ jobId, frameIndex }, body);
        onProgress({ phase: 'encoding', framesWritten: answer.framesWritten, totalFrames: frames });
      });
      written.catch(() => { failed = true; }); // thrown where the frame is awaited
      tail = written;
      return written;
    };
    for (let i = 0; i < frames && !stopped(); i += 1) {
      if (pending.length >= depth) await pending.shift();
      if (stopped()) break;
      const timeMs = frameTimeMs(i, fps);
      const drawn = encoder.draw ? await encoder.draw(i, timeMs) : { bytes: await encoder.encode(i, timeMs) };
      const bytes = Promise.resolve(drawn.bytes);
      bytes.catch(() => {}); // answered by the frame's write
      if (stopped()) break;
      pending.push(send(i, bytes));
    }
    await tail;
    if (signal?.aborted) {
      await cancelJob('Video export cancel failed');
      throw new VideoExportCancelled();
    }
    onProgress({ phase: 'finalizing', framesWritten: frames, totalFrames: frames });
    return await port.finish(jobId);
  } catch (error) {
    // The frames still on their way are answered (or dropped) before the job goes.
    failed = true;
    await tail.catch(() => {});
    if (error instanceof VideoExportCancelled || signal?.aborted || error?.code === 'cancelled') {
      await cancelJob('Video export cancel failed');
      throw error instanceof VideoExportCancelled ? error : new VideoExportCancelled();
    }
    await cancelJob('Video export cleanup failed');
    throw error;
  } finally {
    signal?.removeEventListener?.('abort', onAbort);
    try {
      unsubscribe?.();
    } catch { /* already gone */ }
    try {
      await encoder.dispose();
    } catch (error) {
      log.error?.('Video frame encoder cleanup failed', error);
    }
  }
}
