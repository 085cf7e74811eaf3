// Benchmark, in one Chromium page (the page's own thread, as in the app):
// 1. sanitising the largest drawing the sanitiser accepts (a decoration as
//    tools write it, repeated until one more repeat would pass the drawing
//    budget) with our sanitiser against DOMPurify's SVG profile, each from
//    markup text to sanitised markup text. Prints both medians and the ratio;
//    target: ours at most 2× DOMPurify.
// 2. the same decoration repeated to 8 MiB, which the drawing budget refuses:
//    how long our refusal takes (it stops reading once the cost is clear),
//    beside DOMPurify's time over the whole of it.
// 3. our sanitiser on hostile shapes at 10 KB, 100 KB, 1 MB and 8 MiB: one
//    long run in attribute values, many style rules over many elements, deep
//    nesting, nested `use`. Prints the time per size and the ratio of the time
//    per byte from the smallest to the largest; target: at most 2× (linear).
// 4. the two ordinary drawings of 2 MiB the budget must keep (an illustration
//    of 2,091 groups, a traced ornament): our time, budget weighed, against
//    DOMPurify's.
// Run: node bench/svg_sanitize.mjs   (from the repository root, after npm ci in frontend/)

import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { launchChromium } from '../frontend/test/support/browser.js';
import { svgModulesScript } from '../frontend/test/svg/support/bundle.js';
import { SvgSanitizeError, sanitizeSvg } from '../frontend/src/svg/sanitize.js';
import { ordinaryIllustration, tracedOrnament } from '../frontend/test/svg/large-drawings.js';

const require = createRequire(new URL('../frontend/package.json', import.meta.url));
const purify = readFileSync(require.resolve('dompurify/dist/purify.min.js'), 'utf8');
const LIMIT = 8 * 1024 * 1024;

// A decoration as tools write it: gradients, a style sheet, styled groups of
// paths and text, with a few hostile parts sprinkled in; `units` repeats of
// it, or as many as fit in `limit` characters.
function markup({ units = Infinity, limit = LIMIT } = {}) {
  const head = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 1000 1000">'
    + '<style>.leaf{fill:#2e8b57;stroke:#1a4d33;stroke-width:1.5} .petal{fill:url(#g);opacity:.9} #x{stroke:gold}</style>'
    + '<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#c5a059"/><stop offset="1" stop-color="ivory"/></linearGradient></defs>';
  const tail = '</svg>';
  const parts = [];
  let length = head.length + tail.length;
  for (let i = 0; i < units; i += 1) {
    const x = i % 1000;
    const y = (i * 7) % 1000;
    const unit = `<g transform="translate(${x} ${y}) rotate(${i % 360})" class="leaf"><path d="M0 0C${x % 50} 10 20 ${y % 40} 30 30S60 10 70 0Z" class="petal"/>`
      + `<circle cx="5" cy="5" r="${1 + (i % 9)}" fill="rgb(${i % 256}, 120, 80)" style="stroke:#4a3b2a;stroke-width:0.5"/>`
      + (i % 50 === 0 ? '<image href="https://example.invalid/x.png"/><rect onclick="alert(1)" width="2" height="2"/>' : '')
      + (i % 20 === 0 ? `<text x="2" y="9" font-family="Montserrat" font-size="6">No. ${i}</text>` : '')
      + '</g>';
    if (length + unit.length > limit) break;
    parts.push(unit);
    length += unit.length;
  }
  return head + parts.join('') + tail;
}

const accepted = (text) => {
  try {
    sanitizeSvg(text);
    return true;
  } catch (error) {
    if (error instanceof SvgSanitizeError && error.code === 'tooComplex') return false;
    throw error;
  }
};

/** The most repeats of the decoration the drawing budget accepts (the cost only grows with them). */
function largestAccepted() {
  let low = 1;
  let high = 2;
  while (accepted(markup({ units: high })) && markup({ units: high }).length < LIMIT) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    const mid = Math.floor((low + high) / 2);
    if (accepted(markup({ units: mid }))) low = mid;
    else high = mid;
  }
  return { units: low, text: markup({ units: low }) };
}

const NS = 'xmlns="http://www.w3.org/2000/svg"';
const SIZES = [['10 KB', 10 * 1024], ['100 KB', 100 * 1024], ['1 MB', 1024 * 1024], ['8 MiB', LIMIT - 64]];

/** Markup of about `bytes` characters: the head, `unit` repeated, the tail. */
function filled(bytes, head, unit, tail) {
  const count = Math.max(1, Math.floor((bytes - head.length - tail.length) / unit.length));
  return head + unit.repeat(count) + tail;
}

// Hostile shapes, each a function of the size in characters.
const SHAPES = {
  // One value as long as the file: a letter run in fill, style and d.
  'long runs': (bytes) => {
    const third = Math.floor((bytes - 120) / 3);
    return `<svg ${NS}><rect fill="${'a'.repeat(third)}" style="stroke:${'b'.repeat(third)}"/><path d="${'c'.repeat(third)}"/></svg>`;
  },
  // Half the file tag rules, half elements they all match.
  'many rules': (bytes) => {
    const half = Math.floor(bytes / 2);
    return filled(half, `<svg ${NS}><style>`, 'path{fill:red}', '</style>') + filled(bytes - half, '', '<path d="M0 0h1"/>', '</svg>');
  },
  // Blocks nested 250 deep, one after another.
  'deep nesting': (bytes) => filled(bytes, `<svg ${NS}>`, `${'<g>'.repeat(250)}<rect/>${'</g>'.repeat(250)}`, '</svg>'),
  // Families of groups of ten uses of the group before, four levels each;
  // past the bound on copies the drawing is refused (the time is still the read).
  'nested use': (bytes) => {
    let family = 0;
    const unit = () => {
      family += 1;
      let body = `<g id="f${family}l0"><rect width="1" height="1"/></g>`;
      for (let k = 1; k <= 4; k += 1) body += `<g id="f${family}l${k}">${`<use href="#f${family}l${k - 1}"/>`.repeat(10)}</g>`;
      return body;
    };
    const parts = [];
    let length = NS.length + 20;
    while (length < bytes - 800) {
      const u = unit();
      parts.push(u);
      length += u.length;
    }
    return `<svg ${NS}><defs>${parts.join('')}</defs></svg>`;
  },
};

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>bench</title>');
  await page.addScriptTag({ content: await svgModulesScript() });
  await page.addScriptTag({ content: purify });
  // One timing for every measurement below: a warm-up run, then the median of five.
  await page.addScriptTag({ content: `window.benchTime = (fn) => {
    fn();
    const runs = [];
    for (let i = 0; i < 5; i += 1) {
      const t0 = performance.now();
      fn();
      runs.push(performance.now() - t0);
    }
    return runs.sort((a, b) => a - b)[Math.floor(runs.length / 2)];
  };` });
  const largest = largestAccepted();
  const input = largest.text;
  const result = await page.evaluate((text) => {
    let oursOut = '';
    let peerOut = '';
    const ours = benchTime(() => {
      oursOut = NuboSvg.serializeSanitizedSvg(NuboSvg.sanitizeSvg(text));
    });
    const peer = benchTime(() => {
      peerOut = DOMPurify.sanitize(text, { USE_PROFILES: { svg: true, svgFilters: true } });
    });
    return { ours, peer, oursLength: oursOut.length, peerLength: peerOut.length };
  }, input);
  const ratio = result.ours / result.peer;
  console.log(`largest accepted drawing: ${largest.units} repeats of the decoration, ${input.length} characters (one more repeat passes the drawing budget)`);
  console.log(`ours (sanitizeSvg + serializeSanitizedSvg): ${result.ours.toFixed(1)} ms -> ${result.oursLength} characters`);
  console.log(`peer (DOMPurify SVG profile):               ${result.peer.toFixed(1)} ms -> ${result.peerLength} characters`);
  console.log(`ratio ours/peer: ${ratio.toFixed(2)} (target <= 2) ${ratio <= 2 ? 'OK' : 'OVER TARGET'}`);

  const full = markup();
  const refusal = await page.evaluate((text) => {
    const runs = [];
    let outcome = 'accepted';
    for (let i = 0; i < 6; i += 1) {
      const t0 = performance.now();
      try {
        NuboSvg.sanitizeSvg(text);
      } catch (error) {
        outcome = `refused: ${error.message} (${error.detail})`;
      }
      if (i > 0) runs.push(performance.now() - t0);
    }
    const t0 = performance.now();
    DOMPurify.sanitize(text, { USE_PROFILES: { svg: true, svgFilters: true } });
    const peer = performance.now() - t0;
    runs.sort((a, b) => a - b);
    return { ms: runs[Math.floor(runs.length / 2)], outcome, peer };
  }, full);
  console.log(`\nthe decoration repeated to ${full.length} characters:`);
  console.log(`  ours: ${refusal.ms.toFixed(1)} ms, ${refusal.outcome}`);
  console.log(`  peer (DOMPurify, whole input, one run): ${refusal.peer.toFixed(1)} ms`);

  console.log('\nhostile shapes, ours (sanitizeSvg), median of 5 after one warm-up run:');
  for (const [shape, make] of Object.entries(SHAPES)) {
    const rows = [];
    for (const [label, bytes] of SIZES) {
      const text = make(bytes);
      const row = await page.evaluate((markup) => {
        const runs = [];
        let outcome = 'accepted';
        for (let i = 0; i < 6; i += 1) {
          const t0 = performance.now();
          try {
            NuboSvg.sanitizeSvg(markup);
          } catch (error) {
            outcome = `refused: ${error.message}`;
          }
          if (i > 0) runs.push(performance.now() - t0);
        }
        runs.sort((a, b) => a - b);
        return { ms: runs[Math.floor(runs.length / 2)], outcome };
      }, text);
      rows.push({ label, length: text.length, ...row });
    }
    const perByte = rows.map((r) => r.ms / r.length);
    const growth = perByte[perByte.length - 1] / perByte[0];
    console.log(`  ${shape}:`);
    for (const r of rows) console.log(`    ${r.label.padEnd(7)} ${String(r.length).padStart(8)} chars  ${r.ms.toFixed(2).padStart(9)} ms  ${(r.ms / r.length * 1e6).toFixed(0).padStart(6)} ns/char  ${r.outcome}`);
    console.log(`    per-char time, ${rows[0].label} -> ${rows[rows.length - 1].label}: ${growth.toFixed(2)}x (target <= 2) ${growth <= 2 ? 'OK' : 'OVER TARGET'}`);
  }

  console.log('\nordinary drawings of 2 MiB, median of 5 after one warm-up run:');
  for (const [name, text] of [['an illustration of 2,091 groups', ordinaryIllustration()], ['a traced ornament', tracedOrnament()]]) {
    const row = await page.evaluate((markup) => {
      let outcome = 'kept';
      const ours = benchTime(() => {
        try {
          NuboSvg.serializeSanitizedSvg(NuboSvg.sanitizeSvg(markup));
        } catch (error) {
          outcome = `refused: ${error.message} (${error.detail})`;
        }
      });
      const peer = benchTime(() => DOMPurify.sanitize(markup, { USE_PROFILES: { svg: true, svgFilters: true } }));
      return { ours, peer, outcome };
    }, text);
    console.log(`  ${name} (${text.length} characters): ours ${row.ours.toFixed(1)} ms (${row.outcome}), DOMPurify ${row.peer.toFixed(1)} ms`);
  }
} finally {
  await browser.close();
}
