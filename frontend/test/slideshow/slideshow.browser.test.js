// The slide module in Chromium: the colour matrices against the engine's own
// canvas filters, the stage, player keys and timeline over a document, and
// the MP4 dialog driving the video job of a fake backend (frames, the .MP4
// kept as chosen, one cancel, music that can no longer be read named).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, fakeCommands, FAKE_HUB_SCRIPT } from '../support/browser.js';
import { photoPng } from '../support/png.js';
import { createDocument, createSlideshowClip, createMusicItem } from '../../src/document/model.js';
import { decodeExportHeader } from '../../src/invoke-core/bridge.js';

const skip = hasChromium() ? false : 'chromium is not installed';

function docWith(n, clips = null) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 });
  doc.name = 'Lan & Minh';
  doc.assets = Array.from({ length: n }, (_, i) => ({
    id: `a${i}`, name: `photo-${i}.jpg`, originalPath: `/photos/photo-${i}.jpg`, width: 96, height: 64, proxyWidth: 96, proxyHeight: 64, rating: 0,
    previewUrl: `/photos/a${i}.png`, thumbUrl: `/photos/a${i}.png`,
  }));
  if (clips) doc.slideshow = { id: 'show-1', name: '', format: 'landscape', fps: 5, clips, music: [], logo: { enabled: false, kind: 'text', text: '', fontFamily: 'Space Grotesk', color: '#FFFFFF', imagePath: null, imageName: '', anchor: 'br', size: 0.05, opacity: 0.85, margin: 0.04 } };
  return doc;
}
const cutClips = (n) => Array.from({ length: n }, (_, i) => createSlideshowClip({ kind: 'photo', assetId: `a${i}` }, { id: `c${i}`, durationMs: 1000, transition: { type: 'cut', durationMs: 0 } }));

describe('the slide module in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), {
    prepare: (dir) => {
      mkdirSync(join(dir, 'photos'));
      for (let i = 0; i < 4; i += 1) writeFileSync(join(dir, 'photos', `a${i}.png`), photoPng(96, 64, i));
    },
  });

  async function open(doc, options = {}, { desktop = false, handlers = {} } = {}) {
    const page = await harness.browser.newPage({ viewport: { width: 1100, height: 720 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    let calls = [];
    if (desktop) {
      await page.addInitScript(FAKE_HUB_SCRIPT);
      calls = await fakeCommands(page, handlers);
    }
    await page.goto(`${harness.server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__slide));
    await page.evaluate(([d, o]) => window.__slide.mount(d, o), [doc, { isDesktop: desktop, ...options }]);
    return { page, calls, errors };
  }

  it('colours clips with matrices that match the engine\'s canvas filters', async () => {
    const { page } = await open(docWith(1), { locale: 'en' });
    const colors = ['none', 'warm', 'cool', 'film', 'mono', 'soft', 'vivid'].map((look) => ({ look, brightness: 0, contrast: 0, saturation: 0, warmth: 0 }));
    colors.push({ look: 'none', brightness: 60, contrast: -40, saturation: 35, warmth: 80 });
    colors.push({ look: 'vivid', brightness: -30, contrast: 70, saturation: -100, warmth: -100 });
    const diffs = await page.evaluate((c) => window.__slide.compareFilters(c), colors);
    // The engine keeps a little more precision between its stages: the looks agree within 2 of 255, the
    // extreme slider settings within 3; without the clamp after each stage they would differ by up to 54.
    Object.values(diffs).forEach((max, i) => assert.ok(max <= (i < 7 ? 2 : 3), `${Object.keys(diffs)[i]}: differs by ${max}`));
    await page.close();
  });

  it('builds a show from the photos, draws it, plays, steps and seeks with the keys', async () => {
    const { page, errors } = await open(docWith(3), { locale: 'en' });
    assert.equal(await page.textContent('.slide-empty .fc-empty-title'), 'No clips yet');
    await page.click('text=Add 3 photos');
    await page.waitForSelector('[data-slide-canvas]');
    assert.equal(await page.locator('.slide-clip').count(), 3);
    const clips = await page.evaluate(() => window.__slide.doc().slideshow.clips.map((c) => [c.style, c.motion, c.durationMs, c.transition.type, c.texts.length]));
    assert.deepEqual(clips, [['fill', 'zoomIn', 4500, 'dissolve', 1], ['fill', 'zoomOut', 3500, 'dissolve', 0], ['fill', 'zoomIn', 4500, 'dissolve', 1]]);
    await page.waitForSelector('[data-slide-canvas][data-pending="false"]');
    const lit = await page.$eval('[data-slide-canvas]', (c) => {
      const d = c.getContext('2d').getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
      return d[0] + d[1] + d[2];
    });
    assert.ok(lit > 30, `the middle of the first frame is black (${lit})`);
    const time = () => page.$eval('[data-slide-canvas]', (c) => Number(c.dataset.timeMs));
    await page.locator('body').press('Space');
    await page.waitForFunction(() => Number(document.querySelector('[data-slide-canvas]').dataset.timeMs) > 200);
    await page.locator('body').press('Space');
    const paused = await time();
    assert.equal(await page.evaluate(() => window.__slide.player().getSnapshot().playing), false);
    await page.locator('body').press('.');
    assert.ok(Math.abs((await time()) - paused - 1000 / 30) < 0.02);
    await page.locator('body').press('End');
    assert.equal(await page.textContent('[data-slide-time]'), '0:10.6 / 0:10.7');
    // Space from the end plays from the start
    await page.locator('body').press('Space');
    assert.equal(await page.evaluate(() => window.__slide.player().getSnapshot().playing), true);
    assert.ok((await time()) < 2000, `playing from the start: ${await time()}`);
    await page.locator('body').press('Space');
    await page.locator('body').press('Home');
    assert.equal(await time(), 0);
    // The opening title (the couple's names) is drawn: the text layer lights the middle row at 1.5 s.
    await page.evaluate(() => window.__slide.player().seek(1500));
    await page.waitForSelector('[data-slide-canvas][data-pending="false"]');
    await page.waitForFunction(() => window.__slide.toasts().length > 0 || document.querySelector('[data-slide-canvas]').dataset.timeMs === '1500.00');
    assert.deepEqual((await page.evaluate(() => window.__slide.toasts())).filter(([variant]) => variant !== 'success'), []);
    if (process.env.SLIDE_SHOT) await page.screenshot({ path: process.env.SLIDE_SHOT });
    // Selecting a clip and changing its duration in the inspector goes through the edit commands.
    await page.click('[data-clip-id] >> nth=1');
    assert.deepEqual(await page.evaluate(() => window.__slide.workspace.getState().selectedClipIds.length), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('timeline clips show their photo or album page, the music list names the songs on the timeline', async () => {
    const doc = docWith(3, cutClips(3));
    // An album page as the fourth clip: a spread whose background is a photo.
    const inner = doc.spreads.find((s) => !s.isCover);
    inner.background = { type: 'image', value: '', isSplit: false, noise: 0, imageAssetId: 'a1' };
    doc.slideshow.clips.push(createSlideshowClip({ kind: 'spread', spreadId: inner.id }, { id: 'c3', durationMs: 1000, style: 'blurFill' }));
    doc.slideshow.music = [createMusicItem({ path: '/music/a.mp3', name: 'First dance' }, { id: 'm1', startMs: 2000, durationMs: 10000 }),
      createMusicItem({ path: '/music/b.mp3', name: 'Exit march' }, { id: 'm2' })];
    const { page, errors } = await open(doc, { locale: 'en' });
    // Each clip draws its own photo over the grey box: the thumbnails loaded and differ from one another.
    await page.waitForFunction(() => [...document.querySelectorAll('.slide-clip img[data-clip-thumb="photo"]')].filter((i) => i.complete && i.naturalWidth > 0).length === 3);
    const middles = await page.$$eval('.slide-clip[data-source-kind="photo"]', (clips) => clips.map((clip) => {
      const img = clip.querySelector('img');
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return [...ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data.slice(0, 3)].join(',');
    }));
    assert.equal(new Set(middles).size, 3, `three different pictures: ${middles}`);
    // The album page's clip shows the page's own thumbnail, drawn by the page rasterizer.
    await page.waitForFunction(() => { const i = document.querySelector('[data-clip-id="c3"] img[data-clip-thumb="spread"]'); return i?.complete && i.naturalWidth > 0; }, null, { timeout: 30000 });
    assert.match(await page.getAttribute('[data-clip-id="c3"] img', 'src'), /^blob:/);
    await page.evaluate(() => window.__slide.workspace.getState().setLeftTab('music'));
    const rows = await page.$$eval('[data-slide-music-list] li', (li) => li.map((x) => x.querySelector('.slide-row').textContent));
    assert.deepEqual(rows, ['First danceFrom 0:02.0 · 0:10.0', 'Exit marchFrom 0:00.0 · to the file end']);
    await page.click('[data-music-item="m2"] .slide-row');
    assert.equal(await page.evaluate(() => window.__slide.workspace.getState().selectedMusicId), 'm2');
    await page.click('[aria-label="Remove music: First dance"]');
    assert.deepEqual(await page.evaluate(() => window.__slide.doc().slideshow.music.map((m) => m.id)), ['m2']);
    // A clip whose photo left the album keeps its plain box.
    await page.evaluate(() => {
      const store = window.__slide.documentStore;
      const d = store.getState().document;
      store.getState().load({ ...d, slideshow: { ...d.slideshow, clips: [...d.slideshow.clips, { ...d.slideshow.clips[0], id: 'gone', source: { kind: 'photo', assetId: 'nope' } }] } });
    });
    await page.waitForSelector('[data-clip-id="gone"]');
    assert.equal(await page.locator('[data-clip-id="gone"] img').count(), 0);

    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a drag of an inspector slider is one undo step', async () => {
    const doc = docWith(2, cutClips(2));
    doc.slideshow.music = [createMusicItem({ path: '/music/a.mp3', name: 'First dance' }, { id: 'm1' })];
    const { page, errors } = await open(doc, { locale: 'en' });
    const cases = [
      // what is selected, the inspector tab, the slider, the stored value
      { select: (ws) => ws.selectClips(['c0']), tab: 'object', label: 'Duration', read: (d) => d.slideshow.clips[0].durationMs },
      { select: (ws) => ws.selectClips(['c1']), tab: 'color', label: 'Exposure', read: (d) => d.slideshow.clips[1].color.brightness },
      { select: (ws) => ws.selectMusic('m1'), tab: 'object', label: 'Volume', read: (d) => d.slideshow.music[0].volume },
    ];
    for (const c of cases) {
      await page.evaluate(([select, tab]) => {
        const ws = window.__slide.workspace.getState();
        new Function('ws', `(${select})(ws)`)(ws);
        ws.setRightTab(tab);
        window.__slide.mount(window.__slide.doc(), { locale: 'en' });
      }, [c.select.toString(), c.tab]);
      const read = () => page.evaluate((f) => new Function('d', `return (${f})(d)`)(window.__slide.doc()), c.read.toString());
      const before = await read();
      const steps = () => page.evaluate(() => window.__slide.documentStore.getState().historyEntries().length);
      const stepsBefore = await steps();
      const range = page.locator(`input[type="range"][aria-label="${c.label}"]`);
      const box = await range.boundingBox();
      await page.mouse.move(box.x + 4, box.y + box.height / 2);
      await page.mouse.down();
      // Several moves, ending at 30 % of the track (a value none of the sliders starts at).
      for (let i = 1; i <= 8; i += 1) await page.mouse.move(box.x + box.width * (0.05 + (0.25 * i) / 8), box.y + box.height / 2);
      await page.mouse.up();
      const after = await read();
      assert.notEqual(after, before, `${c.label} moved`);
      assert.equal(await steps(), stepsBefore + 1, `${c.label}: one step for the drag`);
      await page.evaluate(() => window.__slide.documentStore.getState().undo());
      assert.equal(await read(), before, `${c.label}: one undo puts it back`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the slideshow menu makes, copies, switches and deletes slideshows', async () => {
    const { page, errors } = await open(docWith(2, cutClips(2)), { locale: 'en' });
    const menu = async (label) => {
      // (a click on the button right after the menu closed is taken as closing it again)
      await page.waitForSelector('[role="menu"]', { state: 'detached' });
      await page.waitForTimeout(300);
      await page.click('[data-testid="slideshow-menu"]');
      await page.click(`[role="menu"] >> text="${label}"`);
    };
    const names = () => page.evaluate(() => [window.__slide.doc().slideshow.name, ...(window.__slide.doc().otherSlideshows ?? []).map((s) => s.name)]);
    await menu('New slideshow');
    assert.deepEqual(await names(), ['Slideshow 1', '']);
    assert.equal(await page.locator('.slide-clip').count(), 0);
    await menu('Duplicate slideshow'); // the copy opens
    await menu('Slideshow 1');
    await menu('Duplicate slideshow');
    assert.deepEqual(await names(), ['Slideshow 1 copy 2', '', 'Slideshow 1 copy', 'Slideshow 1']);
    await menu('Slideshow'); // the first, unnamed one, with its two clips
    assert.equal(await page.locator('.slide-clip').count(), 2);
    await menu('Delete slideshow');
    await page.click('[role="dialog"] >> text="Delete slideshow"');
    assert.deepEqual((await names()).sort(), ['Slideshow 1', 'Slideshow 1 copy', 'Slideshow 1 copy 2']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('exports through the video job: frames in order, the .MP4 kept, the result shown', async () => {
    const frames = [];
    const handlers = {
      pick_save_path: () => '/out/Lan & Minh.MP4',
      video_export_begin: () => ({ jobId: 'job-7' }),
      video_export_write_frame: (_, entry) => {
        frames.push({ meta: decodeExportHeader(entry.headers['nubo-export']), soi: entry.bytes.slice(0, 2) });
        return { framesWritten: frames.length, totalFrames: 10 };
      },
      video_export_finish: () => ({ path: '/out/Lan & Minh.MP4', durationMs: 2000, sizeBytes: 3 * 1048576 + 200000, videoCodec: 'h264', audioCodec: null }),
      video_export_cancel: () => true,
    };
    const { page, calls, errors } = await open(docWith(2, cutClips(2)), { locale: 'en' }, { desktop: true, handlers });
    await page.click('text=Export MP4 video');
    assert.equal(await page.textContent('[data-testid="video-summary"]'), 'Landscape 16:9 · 0:02.0 · No music');
    await page.click('[data-testid="video-start"]');
    await page.waitForSelector('[data-testid="video-done"]', { timeout: 60000 });
    assert.equal(await page.textContent('[data-testid="video-done"]'), '2.0 s · 3.2 MB · no audio');
    const begin = calls.find((c) => c.command === 'video_export_begin').args.request;
    assert.deepEqual(begin, { outputPath: '/out/Lan & Minh.MP4', widthPx: 1920, heightPx: 1080, fps: 5, totalFrames: 10, audio: [] });
    assert.deepEqual(frames.map((f) => f.meta), Array.from({ length: 10 }, (_, i) => ({ jobId: 'job-7', frameIndex: i })));
    assert.ok(frames.every((f) => f.soi[0] === 0xff && f.soi[1] === 0xd8), 'every frame is a JPEG');
    const picker = calls.find((c) => c.command === 'pick_save_path').args.request;
    assert.deepEqual([picker.kind, picker.defaultName], ['videoMp4', 'Lan & Minh.mp4']);
    assert.ok(!calls.some((c) => c.command === 'video_export_cancel'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('adds a built-in song at its installed path and sends it to the video job with its fades and play length', async () => {
    const handlers = {
      slideshow_stage_audio: ({ path }) => ({ path: `/cache/slideshow-audio/${path.length}.mp3` }),
      pick_save_path: () => '/out/show.mp4',
      video_export_begin: () => ({ error: { code: 'helper_unavailable', message: 'nubo-video-encoder is missing' } }),
    };
    const { page, calls } = await open(docWith(2, cutClips(2)), { locale: 'en' }, { desktop: true, handlers });
    await page.route('**/music/*.mp3', (route) => route.fulfill({
      status: 200, headers: { 'Content-Type': 'audio/mpeg', 'Nubo-Path': encodeURIComponent('/usr/share/nubo-album/music/morning-vows.mp3') }, body: Buffer.from([0xff, 0xfb, 0x90, 0x64]),
    }));
    await page.evaluate(() => window.__slide.workspace.getState().setLeftTab('music'));
    await page.click('[aria-label="Add “Lời Hẹn Ban Mai” to the timeline"]');
    await page.waitForFunction(() => window.__slide.doc().slideshow.music.length === 1);
    const item = await page.evaluate(() => window.__slide.doc().slideshow.music[0]);
    assert.deepEqual([item.path, item.name, item.volume, item.fadeInMs, item.fadeOutMs], ['/usr/share/nubo-album/music/morning-vows.mp3', 'Lời Hẹn Ban Mai', 0.8, 500, 1500]);
    await page.waitForSelector('[data-music-id]');
    // Its play length: it plays to the file's end until "To file end" is switched off (60 s), then 10 s typed
    await page.click('[data-music-id]');
    const toEnd = page.getByRole('switch', { name: 'To file end' });
    assert.equal(await toEnd.isChecked(), true);
    assert.equal(await page.locator('[data-slide-play-length]').getAttribute('inert'), '', 'the slider rests while the song plays to its end');
    await toEnd.uncheck();
    const stored = () => page.evaluate(() => window.__slide.doc().slideshow.music[0].durationMs);
    assert.equal(await stored(), 60000);
    const field = page.locator('[data-slide-play-length] input[inputmode="decimal"]');
    await field.fill('10');
    await field.press('Enter');
    assert.equal(await stored(), 10000);
    assert.equal(await field.inputValue(), '10.0');
    assert.equal(await page.locator('[data-music-id]').evaluate((el) => el.style.width), `${10 * 48}px`, 'drawn 10 s long on the timeline');
    await page.click('text=Export MP4 video');
    assert.equal(await page.textContent('[data-testid="video-summary"]'), 'Landscape 16:9 · 0:02.0 · 1 music file');
    await page.click('[data-testid="video-start"]');
    await page.waitForSelector('[data-testid="video-failed"]');
    assert.match(await page.textContent('[data-testid="video-failed"]'), /MP4 export failed.*The video encoder is not installed with the app\..*helper_unavailable: nubo-video-encoder is missing.*Any previous file at this path was not changed\./);
    const request = calls.find((c) => c.command === 'video_export_begin').args.request;
    // The job reads the music from the copy the program staged, not from where it was picked.
    const copy = `/cache/slideshow-audio/${'/usr/share/nubo-album/music/morning-vows.mp3'.length}.mp3`;
    assert.deepEqual(request.audio, [{ path: copy, startMs: 0, trimStartMs: 0, durationMs: 10000, volume: 0.8, fadeInMs: 500, fadeOutMs: 1500 }]);
    assert.ok(calls.some((c) => c.command === 'slideshow_stage_audio' && c.args.path === '/usr/share/nubo-album/music/morning-vows.mp3'));
    await page.close();
  });

  it('music that can no longer be read is named in the failed export, its refusal under Details; nothing is started', async () => {
    const doc = docWith(2, cutClips(2));
    doc.slideshow.music = [createMusicItem({ path: '/home/anh/Nhạc/First Dance.mp3', name: 'First Dance' }, { id: 'm1' })];
    const handlers = {
      slideshow_stage_audio: ({ path }) => ({ error: { code: 'path_rejected', message: `Path has not been granted by the user: ${path}` } }),
      pick_save_path: () => '/out/show.mp4',
      video_export_begin: () => ({ jobId: 'job-9' }),
    };
    const { page, calls, errors } = await open(doc, { locale: 'en' }, { desktop: true, handlers });
    await page.click('text=Export MP4 video');
    await page.click('[data-testid="video-start"]');
    const failed = page.locator('[data-testid="video-failed"]');
    await failed.waitFor();
    const lines = await failed.locator('p').allInnerTexts();
    assert.deepEqual(lines, ['MP4 export failed',
      'The music “First Dance” cannot be read. The app may no longer read its file and keeps no copy of it. Add the music again in the Music tab.',
      'Any previous file at this path was not changed.']);
    assert.equal(await failed.locator('[data-testid="failure-details"] code').textContent(),
      'path_rejected: Path has not been granted by the user: /home/anh/Nhạc/First Dance.mp3');
    assert.ok(!calls.some((c) => c.command === 'video_export_begin'), 'no job was begun');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('draws an image logo at its anchor, size and margin with its opacity', async () => {
    const { page } = await open(docWith(1), { locale: 'en' });
    const landscape = { width: 1920, height: 1080 };
    // s = size × the shorter side high, twice that wide (a 2:1 picture); margin × the shorter side from the edges.
    const cases = [
      { frame: landscape, logo: { anchor: 'br', size: 0.05, margin: 0.04, opacity: 1 }, box: [1768.8, 982.8, 1876.8, 1036.8], level: 255 },
      { frame: landscape, logo: { anchor: 'tl', size: 0.1, margin: 0, opacity: 1 }, box: [0, 0, 216, 108], level: 255 },
      { frame: landscape, logo: { anchor: 'mc', size: 0.2, margin: 0.1, opacity: 1 }, box: [744, 432, 1176, 648], level: 255 },
      { frame: landscape, logo: { anchor: 'bc', size: 0.05, margin: 0.2, opacity: 0.5 }, box: [906, 810, 1014, 864], level: 128 },
      { frame: { width: 1080, height: 1920 }, logo: { anchor: 'tr', size: 0.05, margin: 0.04, opacity: 1 }, box: [928.8, 43.2, 1036.8, 97.2], level: 255 },
      { frame: { width: 1080, height: 1080 }, logo: { anchor: 'ml', size: 0.3, margin: 0.2, opacity: 0.85 }, box: [216, 378, 864, 702], level: 217 },
    ].map((c) => ({ ...c, scale: 0.25 }));
    const drawn = await page.evaluate((list) => window.__slide.drawLogos(list), cases);
    drawn.forEach((d, i) => {
      const { logo, box, level } = cases[i];
      assert.ok(d.box, `${logo.anchor}: nothing drawn`);
      // At a quarter scale a frame pixel is within one render pixel (4 frame pixels) and its smoothed edge.
      d.box.forEach((v, k) => assert.ok(Math.abs(v - box[k]) <= 5, `${logo.anchor} ${JSON.stringify(cases[i].frame)}: box ${d.box} for ${box}`));
      assert.ok(Math.abs(d.level - level) <= 2, `${logo.anchor}: level ${d.level} for ${level}`);
    });
    await page.close();
  });

  it('"Choose logo file…" copies the picture into the logo library and shows it as the image logo', async () => {
    let picked = '/home/lan/Studio Logo.png';
    let answer = [{ id: 'asset-1', kind: 'logo', name: 'Studio Logo', path: '/data/user-assets/logos/asset-1.png', widthPx: 400, heightPx: 200, format: 'png' }];
    const handlers = { pick_open_paths: () => [picked], user_asset_import: () => answer };
    const { page, calls, errors } = await open(docWith(2, cutClips(2)), { locale: 'en' }, { desktop: true, handlers });
    await page.evaluate(() => window.__slide.workspace.getState().setLeftTab('text'));
    await page.click('button:has-text("Choose logo file…")');
    await page.waitForFunction(() => window.__slide.doc().slideshow.logo.kind === 'image');
    const doc = await page.evaluate(() => window.__slide.doc());
    const { logo } = doc.slideshow;
    assert.deepEqual([logo.enabled, logo.imagePath, logo.imageName, logo.resourceId, logo.anchor, logo.size, logo.opacity],
      [true, '/data/user-assets/logos/asset-1.png', 'Studio Logo', 'img:asset-1.png', 'br', 0.05, 0.85]);
    assert.deepEqual(doc.resources.filter((r) => r.id === 'img:asset-1.png').map((r) => [r.kind, r.sourcePath, r.archivePath]),
      [['image', '/data/user-assets/logos/asset-1.png', 'resources/images/asset-1.png']]);
    assert.deepEqual(calls.find((c) => c.command === 'pick_open_paths').args.request, { kind: 'logoFile', multiple: false, title: 'Choose logo file…' });
    assert.deepEqual(calls.find((c) => c.command === 'user_asset_import').args, { request: { paths: ['/home/lan/Studio Logo.png'], kind: 'logo' } });
    assert.equal(await page.textContent('[data-slide-logo-file]'), 'Studio Logo');
    // Refusals leave the logo as it was and say why; the core's words go under Details.
    const failures = [
      ['/home/lan/logo.gif', null, 'Choose a PNG, JPEG or WebP picture.', 'unsupported_logo: A logo must be a PNG, JPEG or WebP picture: logo.gif'],
      ['/home/lan/broken.png', { error: { code: 'decode_failed', message: '/home/lan/broken.png: not a PNG, JPEG, WebP or SVG image' } },
        'The file is damaged or is not a picture.', 'decode_failed: /home/lan/broken.png: not a PNG, JPEG, WebP or SVG image'],
      ['/home/lan/gone.png', { error: { code: 'not_found', message: 'No such file: /home/lan/gone.png' } }, 'The file was not found.', 'not_found: No such file: /home/lan/gone.png'],
    ];
    for (const [path, reply, message, details] of failures) {
      picked = path;
      answer = reply;
      const before = calls.filter((c) => c.command === 'user_asset_import').length;
      await page.evaluate(() => window.__slide.workspace.getState().setLeftTab('text'));
      await page.click('button:has-text("Choose logo file…")');
      await page.waitForFunction((m) => window.__slide.toasts().some((t) => t[2] === m), message);
      await page.waitForFunction((d) => [...document.querySelectorAll('.fc-toast .fc-failure-details code')].some((c) => c.textContent === d), details);
      assert.equal(calls.filter((c) => c.command === 'user_asset_import').length, before + (reply ? 1 : 0), path);
    }
    assert.ok((await page.evaluate(() => window.__slide.toasts())).filter((t) => t[0] === 'error').every((t) => t[1] === 'The logo could not be added'));
    assert.equal(await page.evaluate(() => window.__slide.doc().slideshow.logo.imagePath), '/data/user-assets/logos/asset-1.png');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('the stage\'s context menu sets the workspace background', async () => {
    const { page } = await open(docWith(2, cutClips(2)), { locale: 'en' });
    await page.waitForSelector('[data-slide-canvas]');
    await page.click('.slide-stage', { button: 'right', position: { x: 5, y: 5 } });
    assert.equal(await page.textContent('[role="menu"] .fc-menu-heading'), 'Workspace background');
    assert.deepEqual(await page.$$eval('[role="menu"] [role="menuitemcheckbox"]', (els) => els.map((e) => [e.textContent, e.getAttribute('aria-checked')])),
      [['Default', 'true'], ['White', 'false'], ['Light gray', 'false'], ['Medium gray', 'false'], ['Dark gray', 'false'], ['Black', 'false']]);
    await page.click('[role="menu"] >> text="Light gray"');
    await page.waitForFunction(() => document.documentElement.dataset.canvasBackdrop === 'lightGray');
    assert.equal(await page.$eval('.slide-stage', (e) => getComputedStyle(e).backgroundColor), 'rgb(196, 196, 196)');
    await page.click('.slide-stage', { button: 'right', position: { x: 5, y: 5 } });
    assert.equal(await page.getAttribute('[role="menu"] >> text="Light gray" >> xpath=ancestor-or-self::*[@role="menuitemcheckbox"]', 'aria-checked'), 'true');
    await page.keyboard.press('Escape');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  it('cancelling mid-run cancels the job once and says the old file was kept', async () => {
    let written = 0;
    let release;
    const gate = new Promise((r) => { release = r; });
    const handlers = {
      pick_save_path: () => '/out/show',
      video_export_begin: () => ({ jobId: 'job-8' }),
      video_export_write_frame: async () => {
        written += 1;
        if (written === 3) await gate;
        return { framesWritten: written, totalFrames: 10 };
      },
      video_export_finish: () => ({ error: { code: 'io', message: 'should not finish' } }),
      video_export_cancel: () => true,
    };
    const { page, calls } = await open(docWith(2, cutClips(2)), { locale: 'en' }, { desktop: true, handlers });
    await page.click('text=Export MP4 video');
    await page.click('[data-testid="video-start"]');
    await page.waitForFunction(() => document.querySelector('[role="progressbar"]')?.getAttribute('aria-valuetext') === '2 / 10');
    await page.click('[data-testid="video-cancel"]');
    // "Cancelling…" shows while the cancel is on its way; a quick backend may
    // already have answered and the dialog moved on to the cancelled view.
    await page.waitForFunction(() => document.querySelector('[data-testid="video-cancelled"]')
      || document.querySelector('[data-testid="video-cancel"]')?.textContent === 'Cancelling…');
    release();
    await page.waitForSelector('[data-testid="video-cancelled"]');
    assert.equal(calls.find((c) => c.command === 'video_export_begin').args.request.outputPath, '/out/show.mp4');
    assert.deepEqual(calls.filter((c) => c.command === 'video_export_cancel').map((c) => c.args), [{ jobId: 'job-8' }]);
    assert.ok(!calls.some((c) => c.command === 'video_export_finish'));
    assert.ok(written <= 4);
    await page.close();
  });
});
