// Small documents for the renderer tests, a fixed-advance measurer and
// helpers that render a scene to markup and to pixels with rsvg-convert.

import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { renderToStaticMarkup } from 'react-dom/server';
import { createDocument, createPhotoNode, createShapeNode, createTextNode, createElementNode } from '../../../src/document/model.js';
import { renderSpreadSvg } from '../../../src/render/scene.js';

/** Every character advances half the font size (letter spacing added per character). */
export const fakeMeasurer = (advance = 0.5) => ({
  width: (text, style) => [...text].length * (style.fontSize * advance + (style.letterSpacing ?? 0)),
  metrics: (style) => ({ ascent: 0.8 * style.fontSize, descent: 0.2 * style.fontSize }),
});

export function album({ pageWidthMm = 200, pageHeightMm = 200, bleedMm = 3, dpi = 300 } = {}) {
  return createDocument({ name: 'Test', dpi, bleedMm, safeZoneMm: 10, pageWidthMm, pageHeightMm });
}

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

export const shape = (shapeName, box, extra = {}) => ({ ...createShapeNode({ name: shapeName, transform: T(...box), shape: shapeName }), ...extra });
export const photo = (box, extra = {}) => ({ ...createPhotoNode({ name: 'photo', transform: T(...box), assetId: extra.assetId ?? '' }), ...extra });
export const text = (value, box, extra = {}) => ({ ...createTextNode({ name: 'text', transform: T(...box), text: value, fontFamily: extra.fontFamily ?? 'DejaVu Sans', fontSize: extra.fontSize ?? 20 }), ...extra });
export const element = (fields, box, extra = {}) => ({ ...createElementNode({ name: 'element', transform: T(...box), ...fields }), ...extra });

/** The document with the first inner spread holding `nodes` (zIndex from their order). */
export function withNodes(doc, nodes, spreadExtra = {}) {
  const spreads = doc.spreads.map((s, i) => (i === 1 ? { ...s, ...spreadExtra, nodes: nodes.map((n, k) => ({ ...n, zIndex: n.zIndex ?? k + 1 })) } : s));
  return { doc: { ...doc, spreads }, spread: spreads[1] };
}

export function markup({ doc, spread, ...rest }) {
  return renderToStaticMarkup(renderSpreadSvg({
    doc, spread, area: 'trim', layers: { background: 'full' },
    ...rest,
    options: { idPrefix: 'x', measurer: fakeMeasurer(), purpose: 'export', ...(rest.options ?? {}) },
  }));
}

export const hasTool = (tool) => spawnSync('which', [tool]).status === 0;

/** Renders SVG text with rsvg-convert at width×height; answers the PNG path inside a fresh folder. */
export function rsvgPng(svg, width, height) {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-render-'));
  const input = join(dir, 'in.svg');
  const output = join(dir, 'out.png');
  writeFileSync(input, svg);
  execFileSync('rsvg-convert', ['-w', String(width), '-h', String(height), '-o', output, input]);
  return { png: output, bytes: readFileSync(output), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** ImageMagick's mean of an image's alpha channel (the filled fraction of a shape). */
export function alphaMean(png) {
  return Number(execFileSync('convert', [png, '-alpha', 'extract', '-format', '%[fx:mean]', 'info:']).toString());
}
