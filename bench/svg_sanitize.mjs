// Benchmark: sanitising 8 MiB of SVG markup (the largest accepted) with our
// sanitiser against DOMPurify's SVG profile, both in the same Chromium page,
// each from markup text to sanitised markup text. Prints both medians and the
// ratio; target: ours at most 2× DOMPurify.
// Run: node bench/svg_sanitize.mjs   (from the repository root, after npm ci in frontend/)

import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { launchChromium } from '../frontend/test/support/browser.js';
import { svgModulesScript } from '../frontend/test/svg/support/bundle.js';

const require = createRequire(new URL('../frontend/package.json', import.meta.url));
const purify = readFileSync(require.resolve('dompurify/dist/purify.min.js'), 'utf8');
const LIMIT = 8 * 1024 * 1024;

// A decoration as tools write it: gradients, a style sheet, styled groups of
// paths and text, with a few hostile parts sprinkled in; repeated to 8 MiB.
function markup() {
  const head = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 1000 1000">'
    + '<style>.leaf{fill:#2e8b57;stroke:#1a4d33;stroke-width:1.5} .petal{fill:url(#g);opacity:.9} #x{stroke:gold}</style>'
    + '<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#c5a059"/><stop offset="1" stop-color="ivory"/></linearGradient></defs>';
  const tail = '</svg>';
  const parts = [];
  let length = head.length + tail.length;
  for (let i = 0; ; i += 1) {
    const x = i % 1000;
    const y = (i * 7) % 1000;
    const unit = `<g transform="translate(${x} ${y}) rotate(${i % 360})" class="leaf"><path d="M0 0C${x % 50} 10 20 ${y % 40} 30 30S60 10 70 0Z" class="petal"/>`
      + `<circle cx="5" cy="5" r="${1 + (i % 9)}" fill="rgb(${i % 256}, 120, 80)" style="stroke:#4a3b2a;stroke-width:0.5"/>`
      + (i % 50 === 0 ? '<image href="https://example.invalid/x.png"/><rect onclick="alert(1)" width="2" height="2"/>' : '')
      + (i % 20 === 0 ? `<text x="2" y="9" font-family="Montserrat" font-size="6">No. ${i}</text>` : '')
      + '</g>';
    if (length + unit.length > LIMIT) break;
    parts.push(unit);
    length += unit.length;
  }
  return head + parts.join('') + tail;
}

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>bench</title>');
  await page.addScriptTag({ content: await svgModulesScript() });
  await page.addScriptTag({ content: purify });
  const input = markup();
  const result = await page.evaluate((text) => {
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    const time = (fn) => {
      fn();
      const runs = [];
      for (let i = 0; i < 5; i += 1) {
        const t0 = performance.now();
        fn();
        runs.push(performance.now() - t0);
      }
      return median(runs);
    };
    let oursOut = '';
    let peerOut = '';
    const ours = time(() => {
      oursOut = NuboSvg.serializeSanitizedSvg(NuboSvg.sanitizeSvg(text));
    });
    const peer = time(() => {
      peerOut = DOMPurify.sanitize(text, { USE_PROFILES: { svg: true, svgFilters: true } });
    });
    return { ours, peer, oursLength: oursOut.length, peerLength: peerOut.length };
  }, input);
  const ratio = result.ours / result.peer;
  console.log(`input: ${input.length} characters`);
  console.log(`ours (sanitizeSvg + serializeSanitizedSvg): ${result.ours.toFixed(1)} ms -> ${result.oursLength} characters`);
  console.log(`peer (DOMPurify SVG profile):               ${result.peer.toFixed(1)} ms -> ${result.peerLength} characters`);
  console.log(`ratio ours/peer: ${ratio.toFixed(2)} (target <= 2) ${ratio <= 2 ? 'OK' : 'OVER TARGET'}`);
} finally {
  await browser.close();
}
