// The mockup drawn in Chromium and read back pixel by pixel: the page warped
// by the mesh shows no seams, a very tall page stops at 0.66 of the height,
// and the shadow and paper controls change what they should.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, launchChromium } from '../support/browser.js';
import { mockupModulesScript } from './support/bundle.js';

const skip = hasChromium() ? false : 'chromium is not installed';
let browser;
let page;

before(async () => {
  if (skip) return;
  browser = await launchChromium();
  page = await browser.newPage();
  await page.setContent('<!doctype html><title>mockup</title>');
  await page.addScriptTag({ content: await mockupModulesScript() });
});

after(async () => {
  await browser?.close();
});

/**
 * Draws a plain page of `size` in `colour` with `options` on 2400 × 1500 and
 * answers what `probe` (a page function source of (data, W, H, M)) finds.
 */
function drawn(size, colour, options, probe) {
  return page.evaluate(({ size, colour, options, probe }) => {
    const M = window.NuboMockup;
    const image = document.createElement('canvas');
    [image.width, image.height] = size;
    const ictx = image.getContext('2d');
    ictx.fillStyle = `rgb(${colour.join(',')})`;
    ictx.fillRect(0, 0, size[0], size[1]);
    const canvas = M.mockupCanvas(2400, 1500, image, options);
    const data = canvas.getContext('2d').getImageData(0, 0, 2400, 1500).data;
    return (0, eval)(`(${probe})`)(data, 2400, 1500, M, options, size);
  }, { size, colour, options, probe: probe.toString() });
}

test('the warped page has no seams: every pixel inside its projected outline is the page', { skip }, async () => {
  for (const scene of ['perspective-3d', 'standing-hardcover', 'flatlay-wood']) {
    const result = await drawn([1800, 1200], [200, 40, 40], { scene, paper: 'fine-art-cotton', fold: false, shadow: 100 }, (data, W, H, M, options, size) => {
      const sc = M.sceneById(options.scene);
      const corners = M.projectedCorners(M.createProjector(sc, W, H, M.albumSize(W, H, size[0] / size[1], false)));
      // Inside the outline by at least 2 px: on the inner side of every edge.
      const inside = (x, y) => corners.every((a, i) => {
        const b = corners[(i + 1) % 4];
        const cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        return cross / Math.hypot(b.x - a.x, b.y - a.y) > 2;
      });
      let checked = 0;
      const off = [];
      for (let y = 0; y < H; y += 1) {
        for (let x = 0; x < W; x += 1) {
          if (!inside(x + 0.5, y + 0.5)) continue;
          checked += 1;
          const i = 4 * (y * W + x);
          if (!(data[i] > 170 && data[i + 1] < 75 && data[i + 2] < 75)) off.push([x, y, data[i], data[i + 1], data[i + 2]]);
        }
      }
      return { checked, off: off.length, first: off.slice(0, 5) };
    });
    assert.ok(result.checked > 200000, `${scene}: ${result.checked} pixels checked`);
    assert.equal(result.off, 0, `${scene}: ${JSON.stringify(result.first)}`);
  }
});

test('a very tall page is held to 0.66 of the height; a single page is not creased', { skip }, async () => {
  const box = await drawn([500, 2000], [30, 160, 60], { scene: 'minimal-studio', fold: false }, (data, W, H) => {
    let top = H;
    let bottom = -1;
    let left = W;
    let right = -1;
    for (let y = 0; y < H; y += 1) {
      for (let x = 0; x < W; x += 1) {
        const i = 4 * (y * W + x);
        if (data[i + 1] > 130 && data[i] < 90 && data[i + 2] < 110) {
          top = Math.min(top, y); bottom = Math.max(bottom, y); left = Math.min(left, x); right = Math.max(right, x);
        }
      }
    }
    const row = 4 * (720 * W);
    return { top, bottom, left, right, middle: [...data.slice(row + 4 * 1200, row + 4 * 1200 + 3)], beside: [...data.slice(row + 4 * 1180, row + 4 * 1180 + 3)] };
  });
  assert.ok(Math.abs(box.bottom - box.top + 1 - 990) <= 2, JSON.stringify(box));
  assert.ok(Math.abs(box.right - box.left + 1 - 247.5) <= 2, JSON.stringify(box));
  box.middle.forEach((v, i) => assert.ok(Math.abs(v - box.beside[i]) <= 3, `no crease: ${box.middle} vs ${box.beside}`));
});

test('the shadow slider darkens under the album; the pearl paper shines more than cotton', { skip }, async () => {
  const sample = (options) => drawn([2000, 667], [128, 128, 128], { scene: 'minimal-studio', fold: true, ...options }, (data, W, H, M, opts, size) => {
    const sc = M.sceneById(opts.scene);
    const album = M.albumSize(W, H, size[0] / size[1], true);
    const [tl, , , bl] = M.projectedCorners(M.createProjector(sc, W, H, album));
    const at = (x, y) => { const i = 4 * (Math.round(y) * W + Math.round(x)); return data[i] + data[i + 1] + data[i + 2]; };
    // Below the block's lower edge, and just inside the page's top-left corner.
    return { under: at(W / 2 - 300, bl.y + 22 * (album.width / 1800) + 40), sheen: at(tl.x + 6, tl.y + 6) };
  });
  const [light, dark] = [await sample({ shadow: 20 }), await sample({ shadow: 100 })];
  assert.ok(light.under - dark.under > 30, `shadow 20 → ${light.under}, 100 → ${dark.under}`);
  const [cotton, pearl] = [await sample({ paper: 'fine-art-cotton' }), await sample({ paper: 'metallic-pearl' })];
  assert.ok(pearl.sheen - cotton.sheen > 3 * 0.1 * 127 * 0.8, `cotton ${cotton.sheen}, pearl ${pearl.sheen}`);
});
