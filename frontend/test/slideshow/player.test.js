import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SlideshowPlayer, musicWindow, musicVolumeAt } from '../../src/slideshow/player.js';

const clip = (id, durationMs) => ({ id, durationMs, transition: { type: 'cut', durationMs: 0 }, texts: [] });
const item = (id, extra = {}) => ({ id, path: `/music/${id}.mp3`, name: id, startMs: 0, trimStartMs: 0, durationMs: null, volume: 1, fadeInMs: 0, fadeOutMs: 0, ...extra });

/** A player on a hand-moved clock, hand-run frames and fake audio elements. */
function rig({ stageFails = null } = {}) {
  let wall = 1000;
  let queued = null;
  const audios = [];
  const revoked = [];
  const player = new SlideshowPlayer({
    now: () => wall,
    frames: { request: (fn) => { queued = fn; return 1; }, cancel: () => { queued = null; } },
    stageAudio: async (path) => {
      if (stageFails) throw Object.assign(new Error(stageFails.message), { code: stageFails.code });
      return `blob:${path}`;
    },
    createAudio: (url) => {
      const el = {
        url, paused: true, currentTime: 0, volume: 1, duration: NaN, seeks: 0, listeners: {},
        addEventListener(name, fn) { this.listeners[name] = fn; },
        play() { this.paused = false; return Promise.resolve(); },
        pause() { this.paused = true; },
      };
      let position = 0;
      Object.defineProperty(el, 'currentTime', { get: () => position, set: (v) => { position = v; el.seeks += 1; } });
      audios.push(el);
      return el;
    },
    revokeUrl: (url) => revoked.push(url),
    log: { warn() {}, error() {} },
  });
  const tick = (ms) => {
    wall += ms;
    const fn = queued;
    queued = null;
    fn?.();
  };
  const settle = () => new Promise((r) => setImmediate(r));
  return { player, tick, audios, revoked, settle };
}

test('player: plays on the clock, stops at the end, restarts from 0, steps and snaps', () => {
  const { player, tick } = rig();
  player.setTimeline({ fps: 30, clips: [clip('a', 1000)], music: [] });
  assert.equal(player.getSnapshot().durationMs, 1000);
  player.play();
  tick(250);
  assert.equal(player.getSnapshot().timeMs, 250);
  player.pause();
  assert.equal(player.getSnapshot().timeMs, 233.33333333333334); // snapped to frame 7
  player.play();
  tick(2000);
  assert.deepEqual([player.getSnapshot().playing, player.getSnapshot().timeMs], [false, 1000]);
  player.play(); // at the end: from 0
  assert.equal(player.getSnapshot().timeMs, 0);
  tick(100);
  assert.equal(player.getSnapshot().timeMs, 100);
  // Stepping forward from the last frame stays on it.
  player.seek(1000);
  const last = player.getSnapshot().timeMs;
  assert.equal(Math.round(last * 100) / 100, 966.67);
  player.step(1);
  assert.equal(player.getSnapshot().timeMs, last);
  assert.equal(player.getSnapshot().playing, false);
  player.step(-1);
  assert.equal(Math.round(player.getSnapshot().timeMs * 100) / 100, 933.33);
  // End, while playing or not, stops at the very end; the next play (Space) starts from 0.
  for (const playingFirst of [false, true]) {
    player.seek(300);
    if (playingFirst) player.play();
    player.seekEnd();
    assert.deepEqual([player.getSnapshot().playing, player.getSnapshot().timeMs], [false, 1000]);
    player.toggle();
    assert.deepEqual([player.getSnapshot().playing, player.getSnapshot().timeMs], [true, 0]);
    tick(100);
    assert.equal(player.getSnapshot().timeMs, 100);
    player.pause();
  }
  // An empty show never plays.
  player.setTimeline({ fps: 30, clips: [], music: [] });
  player.play();
  assert.deepEqual([player.getSnapshot().playing, player.getSnapshot().timeMs], [false, 0]);
});

test('music window and fades', () => {
  assert.deepEqual(musicWindow(item('m', { startMs: 1000 }), 8900), { start: 1000, end: 8900 });
  assert.deepEqual(musicWindow(item('m', { startMs: 1000, durationMs: 2000 }), 8900), { start: 1000, end: 3000 });
  assert.deepEqual(musicWindow(item('m', { trimStartMs: 5000 }), 8900, 7000), { start: 0, end: 2000 });
  assert.equal(musicWindow(item('m', { startMs: 9000 }), 8900), null);
  const faded = item('m', { volume: 0.8, fadeInMs: 1000, fadeOutMs: 2000 });
  const win = { start: 0, end: 8900 };
  assert.equal(musicVolumeAt(faded, win, 500), 0.4);
  assert.equal(musicVolumeAt(faded, win, 4000), 0.8);
  assert.equal(Math.round(musicVolumeAt(faded, win, 7900) * 1000) / 1000, 0.4);
  // Fades longer than the play time shrink in proportion: 1000 + 2000 into 1500 → 500 + 1000.
  const short = { start: 0, end: 1500 };
  assert.equal(musicVolumeAt(faded, short, 250), 0.4);
  assert.equal(musicVolumeAt(faded, short, 1000), 0.4);
});

test('player music: position on start and seek, re-aligned on drift, paused outside, fades', async () => {
  const { player, tick, audios, settle } = rig();
  const show = { fps: 30, clips: [clip('a', 8000)], music: [item('song', { startMs: 1000, trimStartMs: 2000, fadeInMs: 1000, volume: 0.5 }), item('late', { startMs: 9000 })] };
  const heard = [];
  player.subscribe(() => heard.push(player.getSnapshot().audioReady));
  player.setTimeline(show);
  assert.deepEqual(player.getSnapshot().audioReady, []);
  await settle();
  // Each element made is told to the listeners (the screen shows the music as it becomes ready).
  assert.deepEqual(heard.at(-1), ['song', 'late']);
  const [song, late] = audios;
  assert.equal(song.url, 'blob:/music/song.mp3');
  player.play();
  assert.equal(song.paused, true); // before its start
  tick(1500); // t = 1500: half into the fade-in, file at 2.5 s
  assert.equal(song.paused, false);
  assert.equal(song.currentTime, 2.5);
  assert.equal(song.volume, 0.25);
  // The fake element does not advance by itself: 0.1 s behind is left alone, 0.25 s behind is re-aligned.
  const seeks = song.seeks;
  tick(100);
  assert.deepEqual([song.seeks, song.currentTime], [seeks, 2.5]);
  tick(150);
  assert.deepEqual([song.seeks, song.currentTime], [seeks + 1, 2.75]);
  // Seeking sets the position.
  player.seek(4000);
  assert.equal(song.currentTime, 5);
  assert.equal(song.volume, 0.5);
  // A music item starting after the end never plays.
  tick(10_000);
  assert.equal(late.paused, true);
  assert.equal(song.paused, true);
  assert.equal(player.getSnapshot().playing, false);
  player.dispose();
});

test('player music: staging failures and refused playback are kept per item', async () => {
  const { player, settle } = rig({ stageFails: { code: 'file_too_large', message: 'Audio file is larger than 500 MB' } });
  player.setTimeline({ fps: 30, clips: [clip('a', 2000)], music: [item('big')] });
  await settle();
  assert.deepEqual(player.getSnapshot().audioErrors.big, { code: 'file_too_large', detail: 'Audio file is larger than 500 MB' });
  const other = rig();
  other.player.setTimeline({ fps: 30, clips: [clip('a', 2000)], music: [item('song')] });
  await other.settle();
  other.audios[0].play = () => Promise.reject(Object.assign(new Error('no decoder'), { name: 'NotSupportedError' }));
  other.player.play();
  await other.settle();
  assert.equal(other.player.getSnapshot().audioErrors.song.code, 'playback');
  // Dropping the item from the show releases its blob URL.
  other.player.setTimeline({ fps: 30, clips: [clip('a', 2000)], music: [] });
  assert.deepEqual(other.revoked, ['blob:/music/song.mp3']);
});
