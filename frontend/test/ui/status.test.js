// The status bar's facts from a document, the background task registry and
// where submenus open.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { statusFacts, selectionFacts, timeLeftText } from '../../src/workspace/status.js';
import { createTaskRegistry, taskProgress, taskTimeLeftMs, whileWorking } from '../../src/editor-state/tasks.js';
import { placeSubmenu } from '../../src/ui/placement.js';
import { createDocument, createSpread, createSlideshow, createSlideshowClip } from '../../src/document/model.js';

const silent = { warn() {} };

function album(innerSpreadCount) {
  return createDocument({ innerSpreadCount, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, safeZoneMm: 10 });
}

function withPosts(doc) {
  // A connected carousel of three slides on one artboard, and a single post.
  const carousel = createSpread(doc, 'social', { pixelSize: { width: 3240, height: 1350 } });
  carousel.social = { postId: 'post-a', presetId: 'custom', carousel: true, connected: true, slides: 3 };
  doc.spreads.push(carousel, createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1080 } }));
  return { doc, carousel };
}

function withClips(doc, n) {
  doc.slideshow = createSlideshow({ format: 'portrait' });
  doc.slideshow.fps = 25;
  for (let i = 0; i < n; i += 1) doc.slideshow.clips.push(createSlideshowClip({ kind: 'photo', assetId: `p${i}` }));
  return doc;
}

function withPhotos(doc, n) {
  for (let i = 0; i < n; i += 1) doc.assets.push({ id: `p${i}`, originalPath: `/a/${i}.jpg`, width: 3000, height: 2000, rating: 0 });
  return doc;
}

const fact = (facts, key) => facts.find((f) => f.key === key);

describe('status bar facts', () => {
  test('counts per workspace come from the document, one in the singular in English', () => {
    const twoPosts = withPosts(album(1)).doc;
    const cases = [
      // module, locale, document, key, text
      ['album', 'en', album(6), 'pages', '12 pages'],
      ['album', 'vi', album(6), 'pages', '12 trang'],
      ['album', 'en', album(0), 'pages', '0 pages'],
      ['social', 'en', twoPosts, 'posts', '2 posts'],
      ['social', 'vi', twoPosts, 'posts', '2 bài đăng'],
      ['social', 'en', withPosts(createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 })).doc, 'posts', '2 posts'],
      ['slide', 'en', withClips(album(1), 1), 'scenes', '1 scene'],
      ['slide', 'en', withClips(album(1), 4), 'scenes', '4 scenes'],
      ['slide', 'vi', withClips(album(1), 4), 'scenes', '4 cảnh'],
      ['library', 'en', withPhotos(album(1), 1), 'photos', '1 photo'],
      ['library', 'en', withPhotos(album(1), 250), 'photos', '250 photos'],
      ['library', 'vi', withPhotos(album(1), 250), 'photos', '250 ảnh'],
    ];
    for (const [module, locale, doc, key, text] of cases) {
      assert.equal(fact(statusFacts({ doc, module, locale, log: silent }), key)?.text, text, `${module} ${locale} ${text}`);
    }
    // A single inner spread is two pages: the count never reads "1 pages".
    assert.equal(fact(statusFacts({ doc: album(1), module: 'album', locale: 'en' }), 'pages').text, '2 pages');
  });

  test('tooltips: page geometry in album, the slide size of the current post, the video frame and rate', () => {
    const doc = album(2);
    assert.equal(fact(statusFacts({ doc, module: 'album', locale: 'en' }), 'pages').tooltip,
      'Trim 600 mm × 300 mm\nExport 7157 × 3614 px · 300 DPI\nBleed 3 mm\nSafe zone 10 mm');
    const { doc: social, carousel } = withPosts(album(1));
    const second = social.spreads[social.spreads.length - 1];
    assert.equal(fact(statusFacts({ doc: social, module: 'social', locale: 'en', currentSpreadId: carousel.id }), 'posts').tooltip, '1080 × 1350 px');
    assert.equal(fact(statusFacts({ doc: social, module: 'social', locale: 'en', currentSpreadId: second.id }), 'posts').tooltip, '1080 × 1080 px');
    assert.equal(fact(statusFacts({ doc: withClips(album(1), 2), module: 'slide', locale: 'en' }), 'scenes').tooltip, '1080 × 1920 px · 25 fps');
  });

  test('the file name with its full path; facts that cannot be computed are left out', () => {
    const logged = [];
    const log = { warn: (m) => logged.push(m) };
    const broken = album(1);
    broken.dpi = 0;
    const facts = statusFacts({ doc: broken, module: 'album', locale: 'en', filePath: '/home/a/Cưới Minh & Thu.nubo', log });
    assert.deepEqual(fact(facts, 'file'), { key: 'file', text: 'Cưới Minh & Thu.nubo', tooltip: '/home/a/Cưới Minh & Thu.nubo' });
    assert.equal(fact(facts, 'pages').tooltip, null, 'the count stays, its geometry tooltip goes');
    assert.deepEqual(logged, ['Status bar could not read the page geometry']);
    // No slideshow: no scene count at all rather than "0 scenes".
    assert.equal(fact(statusFacts({ doc: album(1), module: 'slide', locale: 'en' }), 'scenes'), undefined);
    assert.deepEqual(statusFacts({ doc: null, module: 'album', locale: 'en' }), []);
  });

  test('library: shown of total once the view filters; selected photos only once the library reported them', () => {
    const doc = withPhotos(album(1), 40);
    const photos = (view) => fact(statusFacts({ doc, module: 'library', locale: 'en', libraryView: view }), 'photos').text;
    assert.equal(photos({ shown: 12, selected: null }), '12 / 40 photos');
    assert.equal(photos({ shown: 40, selected: null }), '40 photos');
    assert.equal(fact(statusFacts({ doc, module: 'library', locale: 'vi', libraryView: { shown: 12 } }), 'photos').text, '12 / 40 ảnh');
    const ws = { zoomMode: 'fit', fitZoom: null, zoom: 1, selectedNodeIds: [] };
    assert.deepEqual(selectionFacts({ module: 'library', locale: 'en', workspace: ws, libraryView: { selected: null } }), []);
    assert.deepEqual(selectionFacts({ module: 'library', locale: 'en', workspace: ws, libraryView: { selected: 1 } }).map((f) => f.text), ['1 photo selected']);
  });

  test('zoom in whole per cent (fit zoom while fitting, none before the canvas reports it) and selected layers', () => {
    const texts = (workspace, module = 'album', locale = 'en') => selectionFacts({ module, locale, workspace }).map((f) => f.text);
    assert.deepEqual(texts({ zoomMode: 'fit', fitZoom: 0.4567, zoom: 2, selectedNodeIds: ['a'] }), ['46%', '1 layer selected']);
    assert.deepEqual(texts({ zoomMode: 'manual', fitZoom: 0.4567, zoom: 2, selectedNodeIds: ['a', 'b'] }, 'social'), ['200%', '2 layers selected']);
    assert.deepEqual(texts({ zoomMode: 'fit', fitZoom: null, zoom: 1, selectedNodeIds: [] }, 'album', 'vi'), ['Đã chọn 0 lớp']);
    assert.deepEqual(texts({ zoomMode: 'fit', fitZoom: 1, zoom: 1, selectedNodeIds: [] }, 'slide'), []);
  });
});

describe('background tasks', () => {
  test('begin, report and end; a task begun again under its id replaces the old one; reports after the end are ignored', () => {
    const tasks = createTaskRegistry();
    const stops = [];
    const end = tasks.begin({ id: 'photo-analysis', label: 'Analysing photos', done: 0, total: 40, onStop: () => stops.push(1) });
    tasks.begin({ id: 'export', label: 'Exporting' });
    assert.equal(tasks.report('photo-analysis', { done: 10 }), true);
    const [analysis, exporting] = tasks.getState().tasks;
    assert.equal(taskProgress(analysis), 0.25);
    assert.equal(taskProgress(exporting), null, 'no size: indeterminate');
    analysis.onStop();
    assert.deepEqual(stops, [1]);
    tasks.begin({ id: 'photo-analysis', label: 'Analysing photos', done: 0, total: 5 });
    assert.deepEqual(tasks.getState().tasks.map((t) => [t.id, t.total]), [['export', null], ['photo-analysis', 5]]);
    end();
    assert.deepEqual(tasks.getState().tasks.map((t) => t.id), ['export']);
    assert.equal(tasks.report('photo-analysis', { done: 3 }), false);
    assert.equal(taskProgress({ done: 12, total: 10 }), 1, 'never above all');
    assert.deepEqual(tasks.getState().tasks.map((t) => t.id), ['export']);
    assert.throws(() => tasks.begin({ label: 'no id' }), /needs an id/);
  });
});

describe('an action that takes a moment', () => {
  test('shows as working after half a second until it ends, fails or not; a quick one never shows', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const tasks = createTaskRegistry();
    const shown = () => tasks.getState().tasks.map((k) => k.label);
    const cases = [['slow, done', 900, null], ['slow, failed', 900, new Error('no')], ['quick', 200, null]];
    for (const [label, ms, failure] of cases) {
      let finish;
      const running = whileWorking(tasks, { id: 'apply', label }, () => new Promise((resolve, reject) => { finish = () => (failure ? reject(failure) : resolve(label)); }));
      t.mock.timers.tick(499);
      assert.deepEqual(shown(), [], `${label}: not yet`);
      if (ms < 500) finish();
      else {
        t.mock.timers.tick(1);
        assert.deepEqual(shown(), [label], `${label}: working`);
        finish();
      }
      if (failure) await assert.rejects(running, failure);
      else assert.equal(await running, label);
      t.mock.timers.tick(1000);
      assert.deepEqual(shown(), [], `${label}: gone once it ended`);
    }
  });
});

describe('submenu placement', () => {
  const view = { width: 1200, height: 720 };
  const size = { width: 220, height: 160 };
  test('right of the item, left when the right does not fit, moved up to stay inside the window', () => {
    assert.deepEqual(placeSubmenu({ anchor: { left: 100, top: 200, width: 240, height: 30 }, size, view }), { side: 'right', left: 340, top: 200 });
    const edge = placeSubmenu({ anchor: { left: 900, top: 200, width: 240, height: 30 }, size, view });
    assert.deepEqual(edge, { side: 'left', left: 680, top: 200 });
    assert.equal(placeSubmenu({ anchor: { left: 100, top: 650, width: 240, height: 30 }, size, view }).top, 720 - 8 - 160);
  });
});

describe('time left of a background task', () => {
  test('measured from the steps done since the task began, once 2 s and 2 steps are known; said in both languages', () => {
    let clock = 1000;
    const tasks = createTaskRegistry({ now: () => clock });
    tasks.begin({ id: 'photo-analysis', label: 'x', done: 100, total: 1000 });
    const task = () => tasks.getState().tasks[0];
    assert.equal(taskTimeLeftMs(task()), null, 'nothing measured yet');
    clock += 1500;
    tasks.report('photo-analysis', { done: 130 });
    assert.equal(taskTimeLeftMs(task()), null, 'under 2 s');
    clock += 8500;
    tasks.report('photo-analysis', { done: 200 });
    // 100 photos in 10 s: the 800 left take 80 s.
    assert.equal(taskTimeLeftMs(task()), 80000);
    assert.equal(timeLeftText(taskTimeLeftMs(task()), 'vi'), 'còn khoảng 1 phút');
    assert.equal(timeLeftText(taskTimeLeftMs(task()), 'en'), 'about 1 min left');
    // The total grew (photos of the next import job joined): the rest is what is left of it.
    tasks.report('photo-analysis', { total: 1200 });
    assert.equal(taskTimeLeftMs(task()), 100000);
    const cases = [[null, null], [1, 'about 5 s left'], [12001, 'about 15 s left'], [59000, 'about 1 min left'], [150000, 'about 3 min left']];
    for (const [ms, text] of cases) assert.equal(timeLeftText(ms, 'en'), text, String(ms));
    assert.equal(timeLeftText(12001, 'vi'), 'còn khoảng 15 giây');
    tasks.begin({ id: 'photo-import', label: 'y', done: null, total: null });
    assert.equal(taskTimeLeftMs(tasks.getState().tasks[1]), null, 'no size, no time left');
  });
});
