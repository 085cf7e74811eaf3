// Sanitised SVGs drawn inline in Chromium, as the editor shows them: the
// hostile inputs make no request off the page's origin, open no dialog and
// write nothing to the console (the same inputs drawn raw do, which shows the
// watch works); and two copies of one drawing each use their own gradient.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { hasChromium, launchChromium } from '../support/browser.js';
import { svgModulesScript } from './support/bundle.js';
import { BENIGN, HOSTILE, ORIGIN } from './fixtures.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const APP = 'http://app.test';
let browser;
let script;

before(async () => {
  if (skip) return;
  script = await svgModulesScript();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

/** A page on the app origin without a content security policy (the sanitiser alone is under test), watched. */
async function watchedPage() {
  const page = await browser.newPage({ viewport: { width: 400, height: 400 } });
  const seen = { requests: [], dialogs: [], console: [], errors: [] };
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url === `${APP}/`) return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>svg</title><body></body>' });
    seen.requests.push(url);
    return route.abort();
  });
  page.on('dialog', (d) => {
    seen.dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  page.on('console', (m) => seen.console.push(m.text()));
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  await page.goto(`${APP}/`);
  await page.addScriptTag({ content: script });
  return { page, seen };
}

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));

test('hostile SVGs drawn after sanitising: no request, no dialog, no console output', { skip }, async () => {
  const { page, seen } = await watchedPage();
  try {
    const drawn = await page.evaluate((inputs) => inputs.map(([name, markup], i) => {
      const host = document.createElement('div');
      host.style.cssText = 'width:100px;height:100px';
      host.append(NuboSvg.drawSanitizedSvg(NuboSvg.sanitizeSvg(markup), { idPrefix: `c${i}` }));
      document.body.append(host);
      host.querySelectorAll('*').forEach((el) => ['click', 'mouseover', 'focus'].forEach((t) => el.dispatchEvent(new Event(t))));
      return [name, host.querySelectorAll('rect').length];
    }), HOSTILE);
    await page.mouse.move(50, 50);
    await settle(page);
    for (const [name, rects] of drawn) assert.ok(rects >= 1, `${name} is drawn`);
    assert.deepEqual(seen, { requests: [], dialogs: [], console: [], errors: [] });
  } finally {
    await page.close();
  }
});

test('the same hostile SVGs put in raw do reach out, so the watch sees it', { skip }, async () => {
  const { page, seen } = await watchedPage();
  try {
    await page.evaluate((inputs) => {
      for (const [, markup] of inputs) {
        const host = document.createElement('div');
        host.innerHTML = markup;
        document.body.append(host);
      }
    }, HOSTILE);
    await settle(page);
    assert.ok(seen.requests.some((u) => u.startsWith(ORIGIN)), 'a raw drawing fetches from the outside host');
    assert.ok(seen.dialogs.length > 0, 'a raw drawing runs its onload');
  } finally {
    await page.close();
  }
});

test('two copies of one drawing: each reaches its own gradient even when the first is hidden', { skip }, async () => {
  const markup = BENIGN[0][1];
  const pixel = async (page, prefixes) => {
    await page.evaluate(([m, [a, b]]) => {
      document.body.replaceChildren();
      const r = NuboSvg.sanitizeSvg(m);
      const hidden = document.createElement('div');
      hidden.style.display = 'none';
      hidden.append(NuboSvg.drawSanitizedSvg(r, { idPrefix: a }));
      const shown = document.createElement('div');
      shown.style.cssText = 'position:fixed;left:0;top:0;width:240px;height:160px';
      const svg = NuboSvg.drawSanitizedSvg(r, { idPrefix: b });
      svg.setAttribute('width', '240');
      svg.setAttribute('height', '160');
      shown.append(svg);
      document.body.append(hidden, shown);
    }, [markup, prefixes]);
    await settle(page);
    const png = await page.screenshot({ clip: { x: 30, y: 40, width: 4, height: 4 } });
    return execFileSync('convert', ['png:-', '-format', '%[hex:p{1,1}]', 'info:'], { input: png, encoding: 'utf8' }).trim().slice(0, 6).toLowerCase();
  };
  const { page } = await watchedPage();
  try {
    assert.notEqual(await pixel(page, ['a', 'b']), 'ffffff', 'the visible copy paints its own gradient');
    assert.equal(await pixel(page, ['a', 'a']), 'ffffff', 'with shared ids the hidden copy captures the reference and nothing is painted');
  } finally {
    await page.close();
  }
});

test('against DOMPurify (SVG profile): every element and attribute we keep from the hostile and benign inputs, it keeps too', { skip }, async () => {
  const { createRequire } = await import('node:module');
  const { readFileSync } = await import('node:fs');
  const purify = readFileSync(createRequire(import.meta.url).resolve('dompurify/dist/purify.min.js'), 'utf8');
  const { page } = await watchedPage();
  try {
    await page.addScriptTag({ content: purify });
    // DOMPurify drops every <use> because its href may name another file; ours
    // keeps use and href only as "#name" in the same drawing (the node tests
    // hold external, data: and javascript: references), which loads nothing.
    const extra = await page.evaluate(([inputs, justified]) => {
      const JUSTIFIED = new Set(justified);
      const kept = (root) => {
        const names = new Set();
        for (const el of root.querySelectorAll('*')) {
          names.add(el.localName.toLowerCase());
          for (const a of el.attributes) if (a.name !== 'style' && a.name !== 'xmlns') names.add(`@${a.name === 'xlink:href' ? 'href' : a.name.toLowerCase()}`);
        }
        return names;
      };
      const out = [];
      for (const [name, markup] of inputs) {
        const ours = kept(NuboSvg.drawSanitizedSvg(NuboSvg.sanitizeSvg(markup), { idPrefix: 'p' }));
        const purified = DOMPurify.sanitize(markup, { USE_PROFILES: { svg: true, svgFilters: true }, RETURN_DOM: true });
        // its HTML parser reads "<iframe/>" as an open raw-text element and loses the rest: nothing to compare
        if (markup.includes('id="ok"') && !purified.querySelector('#ok')) continue;
        const theirs = kept(purified);
        const more = [...ours].filter((n) => !theirs.has(n) && !JUSTIFIED.has(n));
        if (more.length > 0) out.push([name, more]);
      }
      return out;
    }, [[...HOSTILE, ...BENIGN], ['use', '@href']]);
    assert.deepEqual(extra, []);
  } finally {
    await page.close();
  }
});

test('a copy: colours replaced, ids and every reference moved to its prefix, styles set', { skip }, async () => {
  const { page } = await watchedPage();
  try {
    const facts = await page.evaluate(() => {
      const r = NuboSvg.sanitizeSvg('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 4 4">'
        + '<linearGradient id="g"/><rect id="a" fill="#C5A059" stroke="url(#g)" style="stroke-width:2;fill-opacity:.5"/>'
        + '<use xlink:href="#a"/><rect clip-path="url(#page)"/></svg>');
      const svg = NuboSvg.drawSanitizedSvg(r, { idPrefix: 'k7', colorOverrides: { '#c5a059': '#123456' } });
      const [, rect, use, other] = svg.children;
      return [svg.getAttribute('viewBox'), svg.children[0].id, rect.id, rect.getAttribute('fill'), rect.getAttribute('stroke'),
        rect.style.strokeWidth, use.getAttribute('href'), other.getAttribute('clip-path')];
    });
    assert.deepEqual(facts, ['0 0 4 4', 'k7-g', 'k7-a', '#123456', 'url(#k7-g)', '2', '#k7-a', 'url(#k7-page)']);
  } finally {
    await page.close();
  }
});
