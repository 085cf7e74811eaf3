// Benchmark: loading the built-in template catalog in Chromium (importing the
// module, checking every entry, indexing by page mode and photo count)
// against jq grouping the same JSON by mode and count, on our catalog and on
// one grown to 3,089 entries. Prints both medians and the ratio; target: ours
// at most 1.0× jq.
// Run: node bench/catalog_load.mjs   (from the repository root, after npm ci in frontend/)

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from '../frontend/test/support/browser.js';
import { buildCatalogs, moduleText } from '../resources/generate_vault_catalog.mjs';

const checks = readFileSync(new URL('../frontend/src/templates/catalog/checks.js', import.meta.url), 'utf8').replace(/^export /gm, '');
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function grown(entries, size) {
  const out = [];
  for (let i = 0; out.length < size; i += 1) {
    const e = entries[i % entries.length];
    out.push(i < entries.length ? e : { ...e, id: `${e.id}-x${Math.floor(i / entries.length)}` });
  }
  return out;
}

function jqTime(file) {
  const runs = [];
  for (let i = 0; i < 6; i += 1) {
    const t0 = process.hrtime.bigint();
    execFileSync('jq', ['-c', 'group_by(.pageMode, .photoCount) | map({mode: .[0].pageMode, count: .[0].photoCount, n: length})', file], { maxBuffer: 1 << 28 });
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(runs.slice(1));
}

const { entries } = buildCatalogs();
const dir = mkdtempSync(join(tmpdir(), 'catalog-bench-'));
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>bench</title>');
  await page.addScriptTag({ content: checks });
  for (const [label, list] of [['ours', entries], ['3,089 entries', grown(entries, 3089)]]) {
    const json = JSON.stringify(list);
    const file = join(dir, `${list.length}.json`);
    writeFileSync(file, json);
    const module = moduleText(list);
    const ours = await page.evaluate(async (text) => {
      const runs = [];
      for (let i = 0; i < 6; i += 1) {
        const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
        const t0 = performance.now();
        const mod = await import(url);
        const valid = validateCatalog('template', mod.default, () => {});
        const index = new Map();
        for (const e of valid) {
          const key = `${e.pageMode}|${e.photoCount}`;
          const bucket = index.get(key);
          if (bucket) bucket.push(e); else index.set(key, [e]);
        }
        runs.push(performance.now() - t0);
        URL.revokeObjectURL(url);
      }
      return runs.slice(1).sort((a, b) => a - b)[2];
    }, module);
    const peer = jqTime(file);
    console.log(`${label} (${list.length} entries, ${(json.length / 1024).toFixed(0)} KiB): ours ${ours.toFixed(1)} ms, jq ${peer.toFixed(1)} ms, ratio ${(ours / peer).toFixed(2)}×`);
  }
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
