// The timeline's gestures in Chromium over the slide module's own page: the
// album-page list keys, photos and pages dragged onto the timeline, the song
// dragged along its lane, a clip's length dragged at its end, copy and paste
// of clips, and a transition chosen at a join; each change one undo step.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { photoPng } from '../support/png.js';
import { createDocument, createSlideshowClip, createMusicItem } from '../../src/document/model.js';

const skip = hasChromium() ? false : 'chromium is not installed';

/** Three photos, two inner spreads; clips c0..c2 of 2 s joined by 500 ms dissolves. */
function showDoc({ music = false } = {}) {
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 });
  doc.assets = Array.from({ length: 3 }, (_, i) => ({
    id: `a${i}`, name: `photo-${i}.jpg`, originalPath: `/photos/photo-${i}.jpg`, width: 96, height: 64, proxyWidth: 96, proxyHeight: 64, rating: 0,
    previewUrl: `/photos/a${i}.png`, thumbUrl: `/photos/a${i}.png`,
  }));
  const clips = doc.assets.map((a, i) => createSlideshowClip({ kind: 'photo', assetId: a.id }, { id: `c${i}`, durationMs: 2000, transition: { type: 'dissolve', durationMs: 500 } }));
  doc.slideshow = {
    id: 'show-1', name: '', format: 'landscape', fps: 5, clips,
    music: music ? [createMusicItem({ path: '/music/song.mp3', name: 'Song' }, { id: 'm1' })] : [],
    logo: { enabled: false, kind: 'text', text: '', fontFamily: 'Space Grotesk', color: '#FFFFFF', imagePath: null, imageName: '', anchor: 'br', size: 0.05, opacity: 0.85, margin: 0.04 },
  };
  return doc;
}

describe('timeline gestures in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), {
    prepare: (dir) => {
      mkdirSync(join(dir, 'photos'));
      for (let i = 0; i < 3; i += 1) writeFileSync(join(dir, 'photos', `a${i}.png`), photoPng(96, 64, i));
    },
  });

  async function open(doc) {
    const page = await harness.browser.newPage({ viewport: { width: 1300, height: 760 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(`${harness.server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__slide));
    await page.evaluate((d) => {
      window.__slide.workspace.setState({ selectedClipIds: [], anchorClipId: null, selectedMusicId: null, clipboard: [], browserSelection: { photos: [], spreads: [] }, pxPerSecond: 48 });
      window.__slide.mount(d, { locale: 'en' });
    }, doc);
    await page.waitForSelector('[data-clip-id]');
    return { page, errors };
  }
  const clipIds = (page) => page.evaluate(() => window.__slide.doc().slideshow.clips.map((c) => c.id));
  const sources = (page) => page.evaluate(() => window.__slide.doc().slideshow.clips.map((c) => c.source.assetId ?? c.source.spreadId));
  const undo = (page) => page.evaluate(() => window.__slide.documentStore.getState().undo());

  it('album pages: arrows, Shift, Ctrl+A, Escape and Enter; dragged photos and pages land at the drop position', async () => {
    const { page, errors } = await open(showDoc());
    const spreads = await page.evaluate(() => window.__slide.doc().spreads.map((s) => s.id));
    const chosen = () => page.evaluate(() => window.__slide.workspace.getState().browserSelection.spreads);
    assert.deepEqual(await page.$$eval('[aria-label="Album pages"] [role="option"]', (els) => els.map((e) => e.textContent)), ['Front cover', 'Pages 1–2', 'Pages 3–4', 'Back cover']);
    await page.click('[aria-label="Album pages"] >> text="Front cover"');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await chosen(), [spreads[1]]);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Pages 1–2', 'the focus moves with the selection');
    await page.keyboard.press('Shift+ArrowDown');
    assert.deepEqual(await chosen(), [spreads[1], spreads[2]]);
    await page.keyboard.press('Control+a');
    assert.deepEqual(await chosen(), spreads);
    await page.keyboard.press('Escape');
    assert.deepEqual(await chosen(), []);
    await page.keyboard.press('End');
    assert.deepEqual(await chosen(), [spreads[3]]);
    // Home and End stay in the list: the player did not move.
    assert.equal(await page.evaluate(() => window.__slide.player().getSnapshot().timeMs), 0);
    // Enter adds the chosen pages after the selected clip (none: at the end) as blurred-backdrop zooms, selected.
    await page.keyboard.press('Shift+ArrowUp');
    await page.keyboard.press('Enter');
    const added = await page.evaluate(() => window.__slide.doc().slideshow.clips.slice(3).map((c) => [c.source.spreadId, c.style, c.motion]));
    assert.deepEqual(added, [[spreads[3], 'blurFill', 'zoomIn'], [spreads[2], 'blurFill', 'zoomIn']]);
    assert.equal(await page.locator('.slide-clip.is-selected').count(), 2);
    await undo(page);
    assert.deepEqual(await clipIds(page), ['c0', 'c1', 'c2']);

    // A photo dropped at 2.4 s: c1 (1.5–3.5 s, middle 2.5 s) is the first clip whose middle lies after it.
    const card = page.locator('.slide-card[data-asset-id="a2"]');
    const lane = await page.$eval('.slide-lane', (el) => { const b = el.getBoundingClientRect(); return b.top + b.height / 2; });
    await card.dragTo(page.locator('.slide-timeline'), { targetPosition: { x: (2400 * 48) / 1000, y: lane - (await page.$eval('.slide-timeline', (el) => el.getBoundingClientRect().top)) } });
    assert.deepEqual(await sources(page), ['a0', 'a2', 'a1', 'a2']);
    assert.equal(await page.locator('.slide-drop-marker').count(), 0, 'the drop marker goes with the drop');
    // A selected page takes the whole browser selection along (the photo the first drag chose and two pages), past the end.
    await page.click('[aria-label="Album pages"] >> text="Pages 1–2"');
    await page.click('[aria-label="Album pages"] >> text="Pages 3–4"', { modifiers: ['Control'] });
    await page.locator('[aria-label="Album pages"] >> text="Pages 3–4"').dragTo(page.locator('.slide-timeline'), { targetPosition: { x: 480, y: 40 } });
    assert.deepEqual(await sources(page), ['a0', 'a2', 'a1', 'a2', 'a2', spreads[1], spreads[2]]);
    await undo(page);
    await undo(page);
    assert.deepEqual(await clipIds(page), ['c0', 'c1', 'c2']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the song moves by dragging along its lane, never before 0, in one undo step', async () => {
    const { page, errors } = await open(showDoc({ music: true }));
    const start = () => page.evaluate(() => window.__slide.doc().slideshow.music[0].startMs);
    const box = await page.locator('[data-music-id="m1"]').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 10, y);
    await page.mouse.down();
    for (let i = 1; i <= 6; i += 1) await page.mouse.move(box.x + 10 + i * 16, y);
    // While dragging the item follows the pointer; the document changes on release only.
    assert.equal(await page.$eval('[data-music-id="m1"]', (el) => el.style.left), '96px');
    assert.equal(await start(), 0);
    await page.mouse.up();
    assert.equal(await start(), 2000);
    assert.equal(await page.evaluate(() => window.__slide.workspace.getState().selectedMusicId), 'm1');
    // Dragged far to the left it stops at 0.
    const moved = await page.locator('[data-music-id="m1"]').boundingBox();
    await page.mouse.move(moved.x + 10, y);
    await page.mouse.down();
    await page.mouse.move(moved.x - 300, y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await start(), 0);
    await undo(page);
    assert.equal(await start(), 2000);
    // A click without travel only selects.
    await page.click('[data-music-id="m1"]');
    assert.equal(await start(), 2000);
    await undo(page);
    assert.equal(await start(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the end of a clip drags its length, shown while dragging, never below 500 ms, in one undo step', async () => {
    const { page, errors } = await open(showDoc());
    const lengths = () => page.evaluate(() => window.__slide.doc().slideshow.clips.map((c) => c.durationMs));
    const label = () => page.textContent('[data-clip-id="c0"] .slide-clip-label');
    const handle = await page.locator('[data-clip-id="c0"] .slide-clip-handle').boundingBox();
    const y = handle.y + handle.height / 2;
    const x = handle.x + handle.width / 2;
    const secondLeft = () => page.$eval('[data-clip-id="c1"]', (el) => el.style.left);
    const before = await secondLeft();
    // 48 px a second: 48 px to the right makes the first clip 3 s; the clips after it move along while dragging.
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let i = 1; i <= 4; i += 1) await page.mouse.move(x + i * 12, y);
    assert.equal(await label(), '1 · 3.0 s');
    assert.notEqual(await secondLeft(), before);
    assert.deepEqual(await lengths(), [2000, 2000, 2000], 'the document changes on release only');
    await page.mouse.up();
    assert.deepEqual(await lengths(), [3000, 2000, 2000]);
    assert.equal(await page.evaluate(() => window.__slide.workspace.getState().selectedClipIds.length), 0, 'the press on the end does not select the clip');
    // Far to the left it stops at 500 ms.
    const moved = await page.locator('[data-clip-id="c0"] .slide-clip-handle').boundingBox();
    await page.mouse.move(moved.x + moved.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(moved.x - 400, y, { steps: 4 });
    assert.equal(await label(), '1 · 0.5 s');
    await page.mouse.up();
    assert.deepEqual(await lengths(), [500, 2000, 2000]);
    await undo(page);
    assert.deepEqual(await lengths(), [3000, 2000, 2000]);
    await undo(page);
    assert.deepEqual(await lengths(), [2000, 2000, 2000]);
    assert.equal(await secondLeft(), before);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('copies and pastes clips after the selection; a join chooses its transition', async () => {
    const { page, errors } = await open(showDoc());
    await page.click('[data-clip-id="c0"]');
    await page.click('[data-clip-id="c1"]', { modifiers: ['Control'], position: { x: 40, y: 12 } });
    await page.keyboard.press('Control+v');
    assert.deepEqual(await page.evaluate(() => window.__slide.toasts().at(-1)), ['warning', 'No clips have been copied yet', null]);
    await page.keyboard.press('Control+c');
    await page.click('[data-clip-id="c2"]', { position: { x: 60, y: 12 } });
    await page.keyboard.press('Control+v');
    const ids = await clipIds(page);
    assert.equal(ids.length, 5);
    assert.deepEqual(ids.slice(0, 3), ['c0', 'c1', 'c2']);
    assert.deepEqual(await sources(page), ['a0', 'a1', 'a2', 'a0', 'a1']);
    assert.deepEqual(await page.evaluate(() => window.__slide.workspace.getState().selectedClipIds), ids.slice(3));
    assert.deepEqual(await page.evaluate(() => window.__slide.toasts().at(-1)), ['success', 'Pasted 2 clips', null]);
    await undo(page);
    assert.deepEqual(await clipIds(page), ['c0', 'c1', 'c2']);

    // The join of c0 and c1 says what it is; choosing there sets the type, keeping the length (a cut takes 0, then 800 ms).
    const join = page.locator('[data-join-clip-id="c0"]');
    assert.equal(await join.getAttribute('title'), 'Transition: Dissolve 0.5 s');
    const choose = async (label) => {
      // (the menu button takes a click right after its menu closed as closing it again)
      await page.waitForTimeout(300);
      await join.click();
      await page.click(`[role="menu"] >> text="${label}"`);
      await page.waitForSelector('[role="menu"]', { state: 'detached' });
    };
    const transition = () => page.evaluate(() => window.__slide.doc().slideshow.clips[0].transition);
    await choose('Fade through black');
    assert.deepEqual(await transition(), { type: 'fadeBlack', durationMs: 500 });
    await choose('Cut');
    assert.deepEqual(await transition(), { type: 'cut', durationMs: 0 });
    assert.equal(await join.getAttribute('title'), 'Transition: Cut 0.0 s');
    await choose('Zoom');
    assert.deepEqual(await transition(), { type: 'zoom', durationMs: 800 });
    await undo(page);
    assert.deepEqual(await transition(), { type: 'cut', durationMs: 0 });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
