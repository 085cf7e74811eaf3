// The album mockup's geometry, names and export flow, without a canvas.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument } from '../../src/document/model.js';
import {
  MOCKUP_HEIGHT, MOCKUP_SCENES, MOCKUP_WIDTH, albumSize, captionLayout, coupleText, createProjector, growTriangle,
  meshTriangles, mockupExportNames, mockupPages, projectedCorners, sceneById, spreadHasFold, spreadLabel, triangleAffine,
} from '../../src/mockup/geometry.js';
import { exportMockup } from '../../src/mockup/export.js';
import { mockupTexts } from '../../src/mockup/texts.js';
import { planWords } from '../../src/export/texts.js';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';

const W = MOCKUP_WIDTH;
const H = MOCKUP_HEIGHT;
const close = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

// The pose as one matrix R = Rx · Ry · Rz applied to (x, y, 0), written out
// independently of the projector's step-by-step rotations.
function reference(scene, size, u, v) {
  const r = (d) => (d * Math.PI) / 180;
  const [a, b, c] = [r(scene.rotateX), r(scene.rotateY), r(scene.rotateZ)];
  const Rx = [[1, 0, 0], [0, Math.cos(a), -Math.sin(a)], [0, Math.sin(a), Math.cos(a)]];
  const Ry = [[Math.cos(b), 0, Math.sin(b)], [0, 1, 0], [-Math.sin(b), 0, Math.cos(b)]];
  const Rz = [[Math.cos(c), -Math.sin(c), 0], [Math.sin(c), Math.cos(c), 0], [0, 0, 1]];
  const mul = (A, B) => A.map((row) => B[0].map((_, j) => row.reduce((s, x, k) => s + x * B[k][j], 0)));
  const R = mul(mul(Rx, Ry), Rz);
  const p = [(u - 0.5) * size.width, (v - 0.5) * size.height, 0];
  const [x, y, z] = R.map((row) => row[0] * p[0] + row[1] * p[1] + row[2] * p[2]);
  const q = 1 - z / ((scene.perspective * size.width) / 680);
  return { x: W / 2 + x / q, y: 0.48 * H + y / q };
}

describe('mockup projection', () => {
  it('every scene puts the page corners and inner points where its pose and perspective say', () => {
    for (const scene of MOCKUP_SCENES) {
      for (const fold of [true, false]) {
        const size = albumSize(W, H, fold ? 3 : 1.5, fold);
        const project = createProjector(scene, W, H, size);
        for (const [u, v] of [[0, 0], [1, 0], [1, 1], [0, 1], [0.5, 0.5], [0.25, 0.8]]) {
          const got = project(u, v);
          const want = reference(scene, size, u, v);
          close(got.x, want.x, 1e-6, `${scene.id} ${fold} x(${u},${v})`);
          close(got.y, want.y, 1e-6, `${scene.id} ${fold} y(${u},${v})`);
        }
      }
    }
  });

  it('straight on the page is the album rectangle about (W/2, 0.48 H); tilted poses foreshorten the far edge', () => {
    const size = albumSize(W, H, 1.5, false);
    const [tl, tr, br, bl] = projectedCorners(createProjector(sceneById('minimal-studio'), W, H, size));
    assert.deepEqual([tl, tr, br, bl].map((p) => [p.x, p.y]), [
      [1200 - 504, 720 - 336], [1200 + 504, 720 - 336], [1200 + 504, 720 + 336], [1200 - 504, 720 + 336],
    ]);
    const spread = albumSize(W, H, 3, true);
    const side = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
    // Tipped back about X: the bottom edge is nearer, so wider than the top.
    const [t3, r3, b3, l3] = projectedCorners(createProjector(sceneById('perspective-3d'), W, H, spread));
    assert.ok(side(b3, l3) > side(t3, r3) * 1.05, 'bottom edge wider');
    // Turned about Y by +16°: the right edge goes back and is shorter than the left.
    const [t4, r4, b4, l4] = projectedCorners(createProjector(sceneById('standing-hardcover'), W, H, spread));
    assert.ok(side(r4, b4) < side(l4, t4) * 0.95, 'right edge shorter');
  });

  it('album size: 0.74 W for a spread, 0.42 W for a single page, never taller than 0.66 H', () => {
    const cases = [
      // [aspect, fold, width, height]
      [3, true, 0.74 * W, (0.74 * W) / 3],
      [1.5, false, 0.42 * W, (0.42 * W) / 1.5],
      [250 / 350, false, 0.66 * H * (250 / 350), 0.66 * H],
      [1, true, 0.66 * H, 0.66 * H],
      [0.25, false, 0.66 * H * 0.25, 0.66 * H],
    ];
    for (const [aspect, fold, width, height] of cases) {
      const got = albumSize(W, H, aspect, fold);
      close(got.width, width, 1e-9, `width ${aspect}`);
      close(got.height, height, 1e-9, `height ${aspect}`);
      assert.ok(got.height <= 0.66 * H + 1e-9);
    }
  });
});

describe('mockup mesh', () => {
  it('288 triangles whose affine maps take each source corner onto its projected corner and tile the whole page', () => {
    const scene = sceneById('perspective-3d');
    const size = albumSize(W, H, 3, true);
    const project = createProjector(scene, W, H, size);
    const triangles = meshTriangles(project, 2000, 667);
    assert.equal(triangles.length, 288);
    let area = 0;
    for (const { src, dst } of triangles) {
      const [a, b, c, d, e, f] = triangleAffine(src, dst);
      src.forEach((p, i) => {
        close(a * p.x + c * p.y + e, dst[i].x, 1e-6, 'x');
        close(b * p.x + d * p.y + f, dst[i].y, 1e-6, 'y');
      });
      area += Math.abs((src[1].x - src[0].x) * (src[2].y - src[0].y) - (src[2].x - src[0].x) * (src[1].y - src[0].y)) / 2;
    }
    close(area, 2000 * 667, 1e-3, 'source area covered once');
    const corners = projectedCorners(project);
    const at = (x, y) => triangles.flatMap((t) => t.src.map((p, i) => [p, t.dst[i]])).find(([p]) => p.x === x && p.y === y)[1];
    assert.deepEqual([at(0, 0), at(2000, 0), at(2000, 667), at(0, 667)], corners);
    assert.equal(triangleAffine([{ x: 0, y: 0 }, { x: 1, y: 1 }, { x: 2, y: 2 }], corners.slice(0, 3)), null, 'a flat source triangle has no map');
  });

  it('clip triangles grow 0.6 px away from the centroid and still hold the triangle', () => {
    const tri = [{ x: 10, y: 10 }, { x: 110, y: 12 }, { x: 40, y: 90 }];
    const cx = 160 / 3;
    const cy = 112 / 3;
    const grown = growTriangle(tri);
    grown.forEach((p, i) => {
      close(Math.hypot(p.x - tri[i].x, p.y - tri[i].y), 0.6, 1e-9, `moved ${i}`);
      assert.ok(Math.hypot(p.x - cx, p.y - cy) > Math.hypot(tri[i].x - cx, tri[i].y - cy), `outwards ${i}`);
    });
  });
});

describe('mockup caption and pages', () => {
  it('caption font, colour and baseline scale with the canvas; the couple falls back to the album name', () => {
    assert.deepEqual(captionLayout(sceneById('minimal-studio'), 2400, 1500),
      { font: '500 20px "Space Grotesk", sans-serif', color: 'rgba(24, 24, 28, 0.65)', x: 144, y: 1464 });
    assert.deepEqual(captionLayout(sceneById('flatlay-wood'), 600, 375),
      { font: '500 10px "Space Grotesk", sans-serif', color: 'rgba(244, 244, 246, 0.65)', x: 36, y: 366 });
    assert.equal(coupleText({ groomName: ' Minh ', brideName: 'Lan', name: 'X' }), 'Minh & Lan');
    assert.equal(coupleText({ groomName: '', brideName: 'Lan', name: 'X' }), 'Lan');
    assert.equal(coupleText({ groomName: '', brideName: ' ', name: 'Album Lan' }), 'Album Lan');
  });

  it('pages are the album spreads with the export labels; only inner spreads fold', () => {
    const doc = createDocument({ dpi: 300, pageWidthMm: 300, pageHeightMm: 200, innerSpreadCount: 2 });
    const pages = mockupPages(doc);
    assert.deepEqual(pages.map((s) => spreadLabel(doc, s, planWords('en'))), ['Front cover', 'Pages 1–2', 'Pages 3–4', 'Back cover']);
    assert.deepEqual(pages.map(spreadHasFold), [false, true, true, false]);
  });

  it('both languages give every text; none names a macOS word', () => {
    const keys = (o) => Object.keys(o).sort();
    assert.deepEqual(keys(mockupTexts.vi), keys(mockupTexts.en));
    assert.deepEqual(keys(mockupTexts.vi.scenes), MOCKUP_SCENES.map((s) => s.id).sort());
    for (const table of [mockupTexts.vi, mockupTexts.en]) assert.doesNotMatch(JSON.stringify(table), MAC_WORDS);
  });
});

describe('mockup export names', () => {
  it('folder and file are made safe as a whole: no separator from the album name', () => {
    const cases = [
      // [album, page, scene, folder, file]
      ['Lan & Minh', 'Pages 1–2', 'Wooden table', 'Lan & Minh - mockup', 'Lan & Minh - Pages 1-2 - Wooden table.png'],
      ['A/B', 'Front cover', 'Standing', 'A-B - mockup', 'A-B - Front cover - Standing.png'],
      ['..\\x:y', 'Pages 3–4', '3D angle', '-x-y - mockup', '-x-y - Pages 3-4 - 3D angle.png'],
      ['', 'Front cover', 'Standing', 'mockup', 'mockup.png'],
      ['  / ', 'Front cover', 'Standing', '- - mockup', '- - Front cover - Standing.png'],
      ['Cưới Lan & Minh', 'Trang 1–2', 'Bàn gỗ', 'Cưới Lan & Minh - mockup', 'Cưới Lan & Minh - Trang 1-2 - Bàn gỗ.png'],
    ];
    for (const [album, page, scene, folder, file] of cases) {
      const got = mockupExportNames(album, page, scene);
      assert.deepEqual(got, { folderName: folder, fileName: file }, album);
      assert.doesNotMatch(got.fileName, /[/\\:]/);
      assert.doesNotMatch(got.folderName, /[/\\:]/);
    }
    const long = mockupExportNames('Đ'.repeat(150), 'Pages 1–2', 'Standing');
    assert.ok(Buffer.byteLength(long.fileName) <= 200 && long.fileName.endsWith('.png'), long.fileName);
    assert.ok(Buffer.byteLength(long.folderName) <= 200);
  });
});

describe('mockup export flow', () => {
  function fakes({ folder = '/home/u/Exports', write = null, finish = null, cancel = null, encode = null } = {}) {
    const calls = [];
    const deps = {
      chooseFolder: async (title) => { calls.push(['choose', title]); return folder; },
      renderPage: async (doc, spread, width) => { calls.push(['render', spread.id, width]); return { page: true, width: 2000 }; },
      drawMockup: (w, h, image, options) => { calls.push(['draw', w, h, options.scene]); return { canvas: true, width: w }; },
      encodePng: async () => { if (encode) throw encode; return new Uint8Array([137, 80]); },
      release: (c) => calls.push(['release', c.page ? 'page' : 'canvas']),
      sink: {
        begin: async (base, name) => { calls.push(['begin', base, name]); return { jobId: 'job1', dir: `${base}/${name}` }; },
        writeImage: async (job, name, format, dpi, body) => {
          calls.push(['write', job, name, format, dpi, body.length]);
          if (write) throw write;
          return { path: `/out/${name}`, fileName: name };
        },
        finish: async (job) => { calls.push(['finish', job]); if (finish) throw finish; return { dir: '/out', files: ['x'] }; },
        cancel: async (job) => { calls.push(['cancel', job]); if (cancel) throw cancel; return true; },
      },
    };
    return { calls, deps };
  }
  const ctx = { document: { name: 'A/B' }, spread: { id: 's1' }, options: { scene: 'standing-hardcover' }, pageLabel: 'Front cover', sceneName: 'Standing', chooseTitle: 'Choose', log: { warn() {} } };

  it('writes one 72 dpi PNG into a job named after the album and finishes it', async () => {
    const { calls, deps } = fakes();
    const result = await exportMockup(ctx, deps);
    assert.deepEqual(result, { status: 'done', dir: '/out', path: '/out/A-B - Front cover - Standing.png' });
    assert.deepEqual(calls, [
      ['choose', 'Choose'], ['render', 's1', 2000], ['draw', 2400, 1500, 'standing-hardcover'], ['release', 'canvas'], ['release', 'page'],
      ['begin', '/home/u/Exports', 'A-B - mockup'], ['write', 'job1', 'A-B - Front cover - Standing.png', 'png', 72, 2], ['finish', 'job1'],
    ]);
  });

  it('a cancelled folder choice renders and writes nothing', async () => {
    const { calls, deps } = fakes({ folder: null });
    assert.deepEqual(await exportMockup(ctx, deps), { status: 'cancelled' });
    assert.deepEqual(calls, [['choose', 'Choose']]);
  });

  it('failures: the job is cancelled (a failing cancel only logged); an encoding failure opens no job', async () => {
    const boom = Object.assign(new Error('disk full'), { code: 'io_error' });
    const cases = [
      // [fakes, error matcher, the calls after drawing]
      [{ write: boom }, /disk full/, ['begin', 'write', 'cancel']],
      [{ finish: boom }, /disk full/, ['begin', 'write', 'finish', 'cancel']],
      [{ write: boom, cancel: new Error('gone') }, /disk full/, ['begin', 'write', 'cancel']],
      [{ encode: new Error('no memory') }, (e) => e.code === 'encode' && /no memory/.test(e.message), []],
    ];
    for (const [options, matcher, tail] of cases) {
      const { calls, deps } = fakes(options);
      const warned = [];
      await assert.rejects(exportMockup({ ...ctx, log: { warn: (m) => warned.push(m) } }, deps), matcher);
      const after = calls.map((c) => c[0]).filter((n) => !['choose', 'render', 'draw', 'release'].includes(n));
      assert.deepEqual(after, tail, JSON.stringify(options));
      assert.equal(warned.length, options.cancel ? 1 : 0);
    }
  });
});
