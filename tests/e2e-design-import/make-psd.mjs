// The Photoshop file a photographer brings in the design import lane: a
// background, two photo layers "Ảnh 1" and "Ảnh 2", a flower, a title set in
// Montserrat, a font the app carries (a Photoshop type layer with its text and
// font, its pixels drawn by ImageMagick from the app's own font file) and a
// "#guide" layer, 100 dpi, 250 × 350 mm.
// Written with ag-psd's writer; psd-tools reads it back as the check.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));
const require = createRequire(join(frontend, 'package.json'));
const { writePsdUint8Array } = require('ag-psd');

export const FONT_FILE = join(frontend, 'node_modules/@fontsource/montserrat/files/montserrat-latin-400-normal.woff');
export const FONT_NAME = 'Montserrat-Regular';
export const TITLE = 'Lan & Minh';
const W = 984;
const H = 1378;

function image(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const [r, g, b, a] = paint(x, y);
      const i = (y * width + x) * 4;
      data[i] = r; data[i + 1] = g; data[i + 2] = b; data[i + 3] = a;
    }
  }
  return { width, height, data };
}

/** The title's pixels in the font, by ImageMagick: {imageData, width, height}. */
function titlePixels() {
  const args = ['-background', 'none', '-fill', '#5a3a2a', '-font', FONT_FILE, '-pointsize', '96', `label:${TITLE}`, '-trim', '+repage'];
  const [width, height] = execFileSync('convert', [...args, '-format', '%w %h', 'info:'], { encoding: 'utf8' }).split(' ').map(Number);
  const raw = execFileSync('convert', [...args, '-depth', '8', 'rgba:-'], { maxBuffer: 64 << 20 });
  return { width, height, data: new Uint8ClampedArray(raw.buffer, raw.byteOffset, raw.length) };
}

function layer(name, left, top, imageData, extra = {}) {
  return { name, left, top, right: left + imageData.width, bottom: top + imageData.height, imageData, ...extra };
}

/** Writes the file and answers the layer names bottom first. */
export function makeDesignPsd(path) {
  const cream = image(W, H, () => [244, 236, 224, 255]);
  const frame = (w, h) => image(w, h, () => [150, 150, 150, 255]);
  const flower = image(160, 160, (x, y) => ((x - 80) ** 2 + (y - 80) ** 2 < 78 ** 2 ? [196, 120, 140, 255] : [0, 0, 0, 0]));
  const guide = image(W, H, (x, y) => (x === 60 || y === 60 || x === W - 60 || y === H - 60 ? [0, 200, 255, 255] : [0, 0, 0, 0]));
  const title = titlePixels();
  const tx = Math.round((W - title.width) / 2);
  const ty = 1180;
  const layers = [
    layer('Background', 0, 0, cream),
    layer('Ảnh 1', 80, 100, frame(824, 560)),
    layer('Ảnh 2', 80, 700, frame(400, 420)),
    layer('Hoa', 640, 820, flower),
    layer('Tiêu đề', tx, ty, title, {
      text: {
        text: TITLE,
        transform: [1, 0, 0, 1, tx, ty + title.height * 0.8],
        style: { font: { name: FONT_NAME }, fontSize: 96, fillColor: { r: 90, g: 58, b: 42 } },
        paragraphStyle: { justification: 'center' },
      },
    }),
    layer('#guide', 0, 0, guide),
  ];
  // The flattened image: every layer but the guide over the cream.
  const composite = image(W, H, () => [244, 236, 224, 255]);
  for (const l of layers.slice(1, 5)) {
    for (let y = 0; y < l.imageData.height; y += 1) {
      for (let x = 0; x < l.imageData.width; x += 1) {
        const s = (y * l.imageData.width + x) * 4;
        const a = l.imageData.data[s + 3] / 255;
        if (a === 0) continue;
        const d = ((l.top + y) * W + l.left + x) * 4;
        for (let c = 0; c < 3; c += 1) composite.data[d + c] = Math.round(l.imageData.data[s + c] * a + composite.data[d + c] * (1 - a));
      }
    }
  }
  const psd = {
    width: W, height: H, imageData: composite, children: layers,
    imageResources: { resolutionInfo: { horizontalResolution: 100, horizontalResolutionUnit: 'PPI', widthUnit: 'Inches', verticalResolution: 100, verticalResolutionUnit: 'PPI', heightUnit: 'Inches' } },
  };
  writeFileSync(path, writePsdUint8Array(psd, { generateThumbnail: false, invalidateTextLayers: false }));
  return layers.map((l) => l.name);
}

if (process.argv[1] === fileURLToPath(import.meta.url) && process.argv[2]) makeDesignPsd(process.argv[2]);
