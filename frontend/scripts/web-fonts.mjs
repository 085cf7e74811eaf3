// Writes the shipped web fonts' style sheet (src/fonts/web-fonts.css) and
// their feature tags (src/fonts/web-font-features.js) from the @fontsource
// packages: the latin, latin-ext and vietnamese subsets as woff2, for the
// weights and styles listed below. Run it after upgrading those packages;
// a test checks that the committed files are what it writes.
//   node scripts/web-fonts.mjs          write the files
//   node scripts/web-fonts.mjs --check  exit 1 when they differ

import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { brotliDecompressSync } from 'node:zlib';
import { readFontFeatures } from '../src/fonts/font-files.js';

const root = fileURLToPath(new URL('..', import.meta.url));
export const WEB_FAMILIES = [
  ['cormorant-garamond', ['400', '400-italic', '500', '600', '700']],
  ['great-vibes', ['400']],
  ['ibm-plex-mono', ['400', '500']],
  ['montserrat', ['300', '400', '400-italic', '500', '600', '700']],
  ['playfair-display', ['400', '400-italic', '600', '700']],
  ['space-grotesk', ['400', '500', '700']],
];
const SUBSETS = ['latin', 'latin-ext', 'vietnamese'];

export async function generate() {
  const css = ['/* The web fonts shipped with the front end (written by scripts/web-fonts.mjs). */'];
  const features = {};
  for (const [pkg, variants] of WEB_FAMILIES) {
    for (const variant of variants) {
      const text = readFileSync(`${root}node_modules/@fontsource/${pkg}/${variant}.css`, 'utf8');
      for (const block of text.split(/(?=\/\* )/)) {
        const name = /^\/\* ([a-z0-9-]+) \*\//.exec(block)?.[1];
        const subset = SUBSETS.find((s) => name?.startsWith(`${pkg}-${s}-`) && /^\d{3}-(normal|italic)$/.test(name.slice(pkg.length + s.length + 2)));
        if (!subset) continue;
        const face = block.slice(block.indexOf('@font-face'));
        const woff2 = /url\(\.\/files\/([^)]+\.woff2)\) format\('woff2'\)/.exec(face)[1];
        const src = `src: url(../../node_modules/@fontsource/${pkg}/files/${woff2}) format('woff2');`;
        css.push(face.replace(/src: [^;]+;/, src).trim());
        const bytes = new Uint8Array(readFileSync(`${root}node_modules/@fontsource/${pkg}/files/${woff2}`));
        features[woff2.replace(/\.woff2$/, '')] = await readFontFeatures(bytes, { brotliDecompress: (b) => new Uint8Array(brotliDecompressSync(b)) });
      }
    }
  }
  const js = [
    '// Feature tags of the shipped web font files, by file name without the',
    '// extension (written by scripts/web-fonts.mjs from the files themselves).',
    `export const WEB_FONT_FEATURES = Object.freeze(${JSON.stringify(features, null, 2)});`,
    '',
  ].join('\n');
  return { css: `${css.join('\n\n')}\n`, js };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { css, js } = await generate();
  const targets = [[`${root}src/fonts/web-fonts.css`, css], [`${root}src/fonts/web-font-features.js`, js]];
  if (process.argv.includes('--check')) {
    const stale = targets.filter(([path, text]) => {
      try {
        return readFileSync(path, 'utf8') !== text;
      } catch {
        return true;
      }
    });
    for (const [path] of stale) console.error(`${path} is out of date: run node scripts/web-fonts.mjs`);
    process.exit(stale.length > 0 ? 1 : 0);
  }
  for (const [path, text] of targets) writeFileSync(path, text);
}
