// The slideshow player: the time of the preview, moved by the page's
// animation frames, and the music items played from audio elements kept in
// step with that time. The clock, the frame loop, the staging of music and the
// audio elements are passed in, so that tests drive them.

import { fpsOf, slideshowTimeline, snapToFrame } from './timeline.js';

export const DRIFT_LIMIT_S = 0.2;

const num = (v, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** Where and how loud an item plays: {start, end} on the show's time line, or null when never. */
export function musicWindow(item, totalMs, fileMs = null) {
  const start = num(item.startMs);
  const trim = num(item.trimStartMs);
  const limits = [totalMs - start];
  if (item.durationMs !== null && item.durationMs !== undefined) limits.push(num(item.durationMs));
  if (Number.isFinite(fileMs) && fileMs !== null) limits.push(fileMs - trim);
  const end = start + Math.min(...limits);
  return end > start ? { start, end } : null;
}

/** The volume of an item at t inside its window (fades scaled down when longer than the play time). */
export function musicVolumeAt(item, window, t) {
  const span = window.end - window.start;
  let fadeIn = Math.max(0, num(item.fadeInMs));
  let fadeOut = Math.max(0, num(item.fadeOutMs));
  if (fadeIn + fadeOut > span && fadeIn + fadeOut > 0) {
    const k = span / (fadeIn + fadeOut);
    fadeIn *= k;
    fadeOut *= k;
  }
  const rise = fadeIn > 0 ? Math.min(1, (t - window.start) / fadeIn) : 1;
  const fall = fadeOut > 0 ? Math.min(1, (window.end - t) / fadeOut) : 1;
  return Math.min(1, Math.max(0, num(item.volume, 1) * rise * fall));
}

const defaultClock = () => globalThis.performance?.now?.() ?? Date.now();
const defaultFrames = {
  request: (fn) => globalThis.requestAnimationFrame(fn),
  cancel: (id) => globalThis.cancelAnimationFrame(id),
};

/**
 * `stageAudio(path)` answers a playable URL (the music fetched into a blob:
 * URL); `createAudio(url)` answers an audio element; `revokeUrl` frees it.
 */
export class SlideshowPlayer {
  constructor({ now = defaultClock, frames = defaultFrames, stageAudio, createAudio = (url) => new Audio(url), revokeUrl = (url) => globalThis.URL?.revokeObjectURL?.(url), log = console } = {}) {
    this.now = now;
    this.frames = frames;
    this.stageAudio = stageAudio;
    this.createAudio = createAudio;
    this.revokeUrl = revokeUrl;
    this.log = log;
    this.listeners = new Set();
    this.show = null;
    this.fps = 30;
    this.snapshot = { playing: false, timeMs: 0, durationMs: 0, audioErrors: {}, audioReady: [] };
    this.audio = new Map(); // music id → {path, element, url, fileMs, error, playing, disposed}
    this.anchor = null;
    this.frameId = null;
    this.disposed = false;
  }

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = () => this.snapshot;

  emit(patch) {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const l of [...this.listeners]) l();
  }

  setTimeline(show) {
    this.show = show;
    this.fps = fpsOf(show);
    const durationMs = slideshowTimeline(show).totalMs;
    const items = Array.isArray(show?.music) ? show.music : [];
    const keep = new Set(items.map((m) => `${m.id}\u0000${m.path}`));
    for (const [id, entry] of this.audio) {
      if (!keep.has(`${id}\u0000${entry.path}`)) this.dropAudio(id, entry);
    }
    for (const item of items) if (!this.audio.has(item.id)) this.loadAudio(item);
    const timeMs = Math.min(this.snapshot.timeMs, durationMs);
    const playing = this.snapshot.playing && durationMs > 0;
    if (!playing) this.stopLoop();
    if (playing) this.anchor = { wall: this.now(), time: timeMs };
    this.emit({ durationMs, timeMs, playing, ...this.audioState() });
    this.syncAudio(true);
  }

  errorsOf() {
    const out = {};
    for (const [id, entry] of this.audio) if (entry.error) out[id] = entry.error;
    return out;
  }

  /** What the snapshot says of the music: its failures and the items ready to play. */
  audioState() {
    return { audioErrors: this.errorsOf(), audioReady: this.readyOf() };
  }

  /** The ids of the music items whose element is made and has not failed. */
  readyOf() {
    return [...this.audio].filter(([, entry]) => entry.element && !entry.error).map(([id]) => id);
  }

  loadAudio(item) {
    const entry = { path: item.path, element: null, url: null, fileMs: null, error: null, playing: false, disposed: false };
    this.audio.set(item.id, entry);
    Promise.resolve()
      .then(() => this.stageAudio(item.path))
      .then((url) => {
        if (entry.disposed || this.disposed) {
          this.revokeUrl(url);
          return;
        }
        entry.url = url;
        const element = this.createAudio(url);
        entry.element = element;
        element.preload = 'auto';
        element.addEventListener?.('loadedmetadata', () => {
          if (Number.isFinite(element.duration)) entry.fileMs = element.duration * 1000;
          this.syncAudio(true);
        });
        element.addEventListener?.('error', () => {
          entry.error = { code: 'load', detail: `Cannot load ${item.name ?? item.path}` };
          this.emit(this.audioState());
        });
        this.syncAudio(true);
        // Staging and reading take a while; whoever shows the music hears that it is ready.
        this.emit(this.audioState());
      }, (error) => {
        if (entry.disposed || this.disposed) return;
        entry.error = { code: typeof error?.code === 'string' ? error.code : 'load', detail: String(error?.message ?? error) };
        this.emit(this.audioState());
      });
  }

  dropAudio(id, entry) {
    entry.disposed = true;
    try {
      entry.element?.pause();
    } catch { /* already gone */ }
    if (entry.url) this.revokeUrl(entry.url);
    this.audio.delete(id);
  }

  /** Plays, pauses and re-aligns each music item to the player's time. */
  syncAudio(force = false) {
    if (!this.show) return;
    const t = this.snapshot.timeMs;
    const total = this.snapshot.durationMs;
    for (const item of this.show.music ?? []) {
      const entry = this.audio.get(item.id);
      const el = entry?.element;
      if (!el || entry.error) continue;
      const win = musicWindow(item, total, entry.fileMs);
      const inside = this.snapshot.playing && win !== null && t >= win.start && t < win.end;
      if (!inside) {
        if (entry.playing || !el.paused) el.pause();
        entry.playing = false;
        continue;
      }
      const position = (t - win.start + num(item.trimStartMs)) / 1000;
      el.volume = musicVolumeAt(item, win, t);
      if (force || !entry.playing || Math.abs(el.currentTime - position) > DRIFT_LIMIT_S) el.currentTime = position;
      if (!entry.playing) {
        entry.playing = true;
        const started = el.play();
        started?.catch?.((error) => {
          if (entry.disposed || error?.name === 'AbortError') return;
          entry.playing = false;
          entry.error = { code: 'playback', detail: String(error?.message ?? error) };
          this.emit(this.audioState());
        });
      }
    }
  }

  /** Each music item's element as it stands: {id, playing, position (s), volume}. */
  audioStatus() {
    return [...this.audio].map(([id, entry]) => ({
      id, playing: Boolean(entry.element && !entry.element.paused), position: entry.element ? entry.element.currentTime : null, volume: entry.element ? entry.element.volume : null,
    }));
  }

  stopLoop() {
    if (this.frameId !== null) this.frames.cancel(this.frameId);
    this.frameId = null;
    this.anchor = null;
  }

  loop = () => {
    this.frameId = null;
    if (!this.snapshot.playing || !this.anchor) return;
    const t = this.anchor.time + (this.now() - this.anchor.wall);
    if (t >= this.snapshot.durationMs) {
      this.stopLoop();
      this.emit({ playing: false, timeMs: this.snapshot.durationMs });
      this.syncAudio();
      return;
    }
    this.emit({ timeMs: t });
    this.syncAudio();
    this.frameId = this.frames.request(this.loop);
  };

  play() {
    if (this.snapshot.playing || this.snapshot.durationMs <= 0 || this.disposed) return;
    const from = this.snapshot.timeMs >= this.snapshot.durationMs - 1 ? 0 : this.snapshot.timeMs;
    this.anchor = { wall: this.now(), time: from };
    this.emit({ playing: true, timeMs: from });
    this.syncAudio(true);
    this.frameId = this.frames.request(this.loop);
  }

  snap(t) {
    return snapToFrame(t, this.fps, this.snapshot.durationMs);
  }

  pause() {
    if (!this.snapshot.playing) return;
    this.stopLoop();
    this.emit({ playing: false, timeMs: this.snap(this.snapshot.timeMs) });
    this.syncAudio();
  }

  toggle() {
    if (this.snapshot.playing) this.pause();
    else this.play();
  }

  seek(ms) {
    const t = this.snap(Math.max(0, Math.min(num(ms), this.snapshot.durationMs)));
    if (this.snapshot.playing) this.anchor = { wall: this.now(), time: t };
    this.emit({ timeMs: t });
    this.syncAudio(true);
  }

  /**
   * To the very end, paused: the stage shows the last frame, and play starts
   * again from 0 (a seek would stop on the last frame's time, one frame short
   * of the end, and play from there for one frame).
   */
  seekEnd() {
    this.stopLoop();
    this.emit({ playing: false, timeMs: this.snapshot.durationMs });
    this.syncAudio(true);
  }

  step(n) {
    this.pause();
    this.seek(this.snapshot.timeMs + (n * 1000) / this.fps + 0.001);
  }

  dispose() {
    this.disposed = true;
    this.stopLoop();
    for (const [id, entry] of this.audio) this.dropAudio(id, entry);
    this.listeners.clear();
  }
}
