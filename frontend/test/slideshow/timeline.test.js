import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  slideshowTimeline, frameCount, snapToFrame, frameTimeMs, slideFrameAt, transitionAt, textStateAt, motionAt, clipColorFilter, formatTime,
} from '../../src/slideshow/timeline.js';

const clip = (id, durationMs, type = 'dissolve', ms = 800, extra = {}) => ({
  id, source: { kind: 'photo', assetId: `a-${id}` }, durationMs, style: 'fill', motion: 'static',
  color: { look: 'none', brightness: 0, contrast: 0, saturation: 0, warmth: 0 }, transition: { type, durationMs: ms }, texts: [], ...extra,
});
const show = (clips, extra = {}) => ({ id: 's', name: '', format: 'landscape', fps: 30, clips, music: [], logo: { enabled: false }, ...extra });
const near = (a, b, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${a} ≉ ${b}`);

test('timeline: starts, overlaps and total of dissolves, limits and cuts', () => {
  const three = slideshowTimeline(show([clip('a', 3500), clip('b', 3500), clip('c', 3500)]));
  assert.deepEqual(three.spans.map((s) => [s.startMs, s.endMs, s.inMs, s.outMs]), [[0, 3500, 0, 800], [2700, 6200, 800, 800], [5400, 8900, 800, 0]]);
  assert.equal(three.totalMs, 8900);
  // A 1000 ms clip next to a 3500 ms one limits an 800 ms dissolve to 500 ms.
  const short = slideshowTimeline(show([clip('a', 3500), clip('b', 1000)]));
  assert.equal(short.spans[0].outMs, 500);
  assert.equal(short.spans[1].startMs, 3000);
  const cut = slideshowTimeline(show([clip('a', 3500, 'cut', 800), clip('b', 3500)]));
  assert.equal(cut.spans[0].outMs, 0);
  assert.equal(cut.totalMs, 7000);
  assert.deepEqual(slideshowTimeline(show([])), { spans: [], totalMs: 0 });
});

test('frames: count, times and snapping', () => {
  assert.equal(frameCount(8900, 30), 267);
  near(frameTimeMs(266, 30), 8866.666667, 1e-5);
  assert.equal(Math.round(frameTimeMs(266, 30) * 100) / 100, 8866.67);
  for (const [total, fps, n] of [[0, 30, 0], [8900, 0, 0], [-1, 30, 0], [10, 30, 1], [1000, 60, 60]]) assert.equal(frameCount(total, fps), n);
  near(snapToFrame(8900, 30, 8900), frameTimeMs(266, 30)); // past the end: the last frame
  near(snapToFrame(100, 30, 8900), 100); // exactly frame 3
  near(snapToFrame(99.9, 30, 8900), frameTimeMs(2, 30));
  assert.equal(snapToFrame(-50, 30, 8900), 0);
  assert.equal(snapToFrame(500, 30, 0), 0);
  assert.equal(formatTime(8866.67), '0:08.8');
  assert.equal(formatTime(61_250), '1:01.2');
});

test('transitions: fade through black at half way, slide at the end, cut', () => {
  const s = show([clip('a', 3500, 'fadeBlack', 1000), clip('b', 3500)]);
  const tl = slideshowTimeline(s);
  const mid = slideFrameAt(s, tl.spans[1].startMs + 500, tl);
  // Only black shows: the fill on top at full alpha, the outgoing clip gone.
  assert.deepEqual(mid.layers.at(-1), { kind: 'fill', alpha: 1 });
  assert.ok(!mid.layers.some((l) => l.clipId === 'a'));
  const early = slideFrameAt(s, tl.spans[1].startMs + 250, tl);
  assert.deepEqual(early.layers.map((l) => l.kind === 'fill' ? `fill ${l.alpha}` : l.clipId), ['a', 'fill 0.5']);
  const slide = transitionAt('slideLeft', 1);
  assert.deepEqual([slide.to.translateX, slide.to.alpha, slide.from.translateX], [0, 1, -1]);
  assert.deepEqual([transitionAt('cut', 0.99).to.alpha, transitionAt('cut', 1).from.alpha], [0, 0]);
  assert.equal(transitionAt('dissolve', 0.5).to.alpha, 0.5);
  // One span: one layer in place; outside the show: nothing.
  const one = slideFrameAt(s, 100, tl);
  assert.equal(one.layers.length, 1);
  assert.deepEqual([one.layers[0].alpha, one.layers[0].translateX, one.layers[0].scale], [1, 0, 1]);
  assert.equal(slideFrameAt(s, tl.totalMs, tl).layers.length, 0);
});

test('texts: a 3000 ms typewriter with 600 ms animation', () => {
  const text = { id: 't', text: 'Lan & Minh', animation: 'typewriter', animationMs: 600, startMs: 0, durationMs: 3000, visible: true };
  near(textStateAt(text, 3500, 600).reveal, 0.5);
  assert.equal(textStateAt(text, 3500, 1200).reveal, 1);
  assert.equal(textStateAt(text, 3500, 2400).alpha, 1);
  near(textStateAt(text, 3500, 2700).alpha, 0.5);
  assert.equal(textStateAt(text, 3500, 3000).alpha, 0);
  assert.equal(textStateAt(text, 3500, 3001), null);
  assert.equal(textStateAt({ ...text, text: '  ' }, 3500, 100), null);
  assert.equal(textStateAt({ ...text, visible: false }, 3500, 100), null);
  // Null length: until the clip's end.
  assert.equal(textStateAt({ ...text, durationMs: null, startMs: 1000 }, 3500, 3400).reveal, 1);
  const rise = textStateAt({ ...text, animation: 'rise' }, 3500, 0);
  near(rise.dy, 0.04);
  near(textStateAt({ ...text, animation: 'scale' }, 3500, 0).scale, 0.86);
});

test('motion: pans keep the focus in view; zooms centre it', () => {
  // A face at the right edge: pan left travels only within the range that keeps it visible.
  const focus = { x0: 0.85, y0: 0.4, x1: 0.98, y1: 0.6 };
  const scale = 1.096;
  for (const p of [0, 0.25, 0.5, 0.75, 1]) {
    const m = motionAt('panLeft', p, focus);
    const visibleW = 1 / m.scale;
    const left = (1 - visibleW) / 2 * (1 + m.panX);
    assert.ok(left <= focus.x0 + 1e-9 && left + visibleW >= focus.x1 - 1e-9, `p=${p}: view ${left}..${left + visibleW}`);
  }
  assert.ok(motionAt('panLeft', 0, focus).panX >= motionAt('panLeft', 1, focus).panX);
  near(motionAt('panLeft', 0.5).panX, 0);
  assert.deepEqual(motionAt('panRight', 0), { scale, panX: -1, panY: 0 });
  const zoom = motionAt('zoomIn', 1, { x0: 0.7, y0: 0.45, x1: 0.9, y1: 0.55 });
  near(zoom.scale, 1.12);
  assert.equal(zoom.panX, 1); // centring clamps at the edge
  near(zoom.panY, 0);
  assert.deepEqual(motionAt('static', 0.4), { scale: 1, panX: 0, panY: 0 });
});

test('colour filter of a clip: look then sliders, rounded', () => {
  assert.equal(clipColorFilter({ look: 'none', brightness: 0, contrast: 0, saturation: 0, warmth: 0 }), 'contrast(1) saturate(1)');
  assert.equal(clipColorFilter({ look: 'warm', brightness: 10, contrast: -20, saturation: -150, warmth: 40 }), 'sepia(0.16) saturate(1.08) brightness(1.05) contrast(0.9) saturate(0) sepia(0.1)');
  assert.equal(clipColorFilter({ look: 'mono', warmth: -20 }), 'grayscale(1) contrast(1.06) contrast(1) saturate(1) hue-rotate(-2.5deg)');
});

test('logo alpha only inside the show and with content', () => {
  const logo = { enabled: true, kind: 'text', text: 'Studio', opacity: 0.85 };
  const s = show([clip('a', 1000)], { logo });
  const tl = slideshowTimeline(s);
  assert.equal(slideFrameAt(s, 0, tl).logoAlpha, 0.85);
  assert.equal(slideFrameAt(s, 1000, tl).logoAlpha, 0);
  assert.equal(slideFrameAt(show([clip('a', 1000)], { logo: { ...logo, text: ' ' } }), 0).logoAlpha, 0);
  assert.equal(slideFrameAt(show([clip('a', 1000)], { logo: { ...logo, kind: 'image', imagePath: null } }), 0).logoAlpha, 0);
});

test('slideshow names: the next free number, copies, natural order ignoring case and accents', async () => {
  const { nextSlideshowName, copyName, sortedSlideshows, cleanShowName } = await import('../../src/slideshow/catalog.js');
  const doc = { slideshow: { id: 's1', name: 'Slideshow 1', clips: [], music: [] }, otherSlideshows: [
    { id: 's3', name: 'slideshow 3', clips: [], music: [] }, { id: 's2', name: 'Tiệc copy', clips: [], music: [] }, { id: 's4', name: 'Tiệc COPY 2', clips: [], music: [] },
    { id: 's0', name: 'Slideshow 10', clips: [], music: [] }, { id: 's5', name: 'Ăn hỏi', clips: [], music: [] },
  ] };
  assert.equal(nextSlideshowName(doc), 'Slideshow 2');
  assert.equal(copyName(doc, 'Tiệc'), 'Tiệc copy 3');
  assert.equal(copyName(doc, 'Lễ'), 'Lễ copy');
  assert.deepEqual(sortedSlideshows(doc, 'en').map((s) => s.name), ['Ăn hỏi', 'Slideshow 1', 'slideshow 3', 'Slideshow 10', 'Tiệc copy', 'Tiệc COPY 2']);
  assert.equal(cleanShowName(`  ${'x'.repeat(90)} `).length, 80);
});
