// .xmp presets: the settings read and their grade values checked against
// what exiftool reads from the same files (-XMP-crs:all), the groups that
// are reported, and hostile texts: nothing applied, and no slow patterns.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseXmpPreset, xmpDetail, XmpPresetError, XMP_MAPPED_SETTINGS, XMP_TEXT_LIMIT, decodeXmlEntities } from '../../src/looks/xmp-preset.js';
import { looksTextsFor } from '../../src/looks/texts.js';
import { XMP_CASES, xmpPreset } from './xmp-fixtures.js';

const hasExiftool = (() => {
  try {
    execFileSync('exiftool', ['-ver'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

/** The groups each case reports (Nubo's own reading; exiftool has no such notion). */
const SKIPPED = {
  'exposure-over.xmp': [],
  'vignette.xmp': ['vignetteShape'],
  'identity-curve.xmp': [],
  'real-curve.xmp': ['toneCurve'],
  'grayscale.xmp': ['blackWhiteMix'],
  'legacy.xmp': [],
  'legacy-only.xmp': ['legacyProcess'],
  'look-profile.xmp': [],
  'usable-profile.xmp': [],
  'camera-profile.xmp': [],
  'groups.xmp': ['whiteBalanceKelvin', 'texture', 'hsl', 'colorGrading', 'calibration', 'detail', 'grainShape', 'lens', 'crop', 'localAdjustments', 'other'],
  'elements.xmp': [],
};
const USABLE = new Set(['', 'Adobe Standard', 'Adobe Color', 'Embedded']);

/** What a preset should give, worked out from exiftool's reading of the file. */
function expectedFrom(record) {
  const patch = {};
  const clamped = [];
  for (const [name, [key, min, max, scale]] of Object.entries(XMP_MAPPED_SETTINGS)) {
    if (!(name in record)) continue;
    const v = Number(record[name]) * scale;
    if (!Number.isFinite(v)) continue;
    const c = Math.min(max, Math.max(min, v));
    if (c !== v) clamped.push(name);
    patch[key] = c === 0 ? 0 : c;
  }
  if (record.ConvertToGrayscale === true) Object.assign(patch, { saturation: -100, vibrance: 0 });
  const profiles = [record.Look?.Name, record.CameraProfile].filter((p) => typeof p === 'string');
  return { patch, clamped: clamped.sort(), name: record.Name ?? null, unusableProfile: profiles.find((p) => !USABLE.has(p)) ?? null };
}

describe('.xmp presets', () => {
  let dir;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'nubo-xmp-'));
    for (const [file, text] of XMP_CASES) writeFileSync(join(dir, file), text);
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  it('read the settings exiftool reads, mapped into Nubo’s ranges, with the name and the profile', { skip: hasExiftool ? false : 'exiftool is missing' }, () => {
    const out = JSON.parse(execFileSync('exiftool', ['-j', '-n', '-struct', '-XMP-crs:all', ...XMP_CASES.map(([f]) => join(dir, f))], { encoding: 'utf8' }));
    assert.equal(out.length, XMP_CASES.length);
    for (const [file, text, what] of XMP_CASES) {
      const record = out.find((r) => r.SourceFile.endsWith(`/${file}`));
      const want = expectedFrom(record);
      const got = parseXmpPreset(text);
      assert.deepEqual(got.patch, want.patch, `${what}: patch`);
      assert.deepEqual([...got.clamped].sort(), want.clamped, `${what}: clamped`);
      assert.equal(got.name, want.name, `${what}: name`);
      assert.equal(got.unusableProfile, want.unusableProfile, `${what}: profile`);
      assert.deepEqual(got.skipped, SKIPPED[file], `${what}: groups`);
    }
  });

  it('the worked cases: +3.5 limited to 2, −30 becomes 30, greyscale, the name with its entities', () => {
    const byFile = Object.fromEntries(XMP_CASES.map(([f, text]) => [f, parseXmpPreset(text)]));
    assert.deepEqual(byFile['exposure-over.xmp'], { patch: { exposure: 2 }, skipped: [], clamped: ['Exposure2012'], unusableProfile: null, name: null });
    assert.deepEqual(byFile['vignette.xmp'].patch, { vignette: 30 });
    assert.deepEqual(byFile['grayscale.xmp'].patch, { contrast: 30, saturation: -100, vibrance: 0 });
    assert.equal(byFile['elements.xmp'].name, 'Café & Co <warm>');
    assert.deepEqual(byFile['elements.xmp'].patch, { clarity: 9, temperature: 14, highlights: -41, blacks: -100 });
    assert.equal(byFile['look-profile.xmp'].unusableProfile, 'Adobe Vivid');
  });

  it('the detail text names the profile, the groups and the limited settings', () => {
    const t = looksTextsFor('en');
    const result = parseXmpPreset(XMP_CASES.find(([f]) => f === 'camera-profile.xmp')[1]);
    assert.equal(xmpDetail(result, t), 'The embedded profile “Camera Portrait” cannot be used in Nubo. Limited to Nubo\'s range: GrainAmount.');
    const groups = parseXmpPreset(xmpPreset({ attributes: { Texture: '10', LensProfileEnable: '1' } }));
    assert.equal(xmpDetail(groups, t), 'Not applied: Texture, lens corrections.');
  });

  it('refuses a text without Camera Raw settings and one over 5 MB; nothing is applied', () => {
    for (const text of ['', '<x:xmpmeta><rdf:RDF/></x:xmpmeta>', 'crs:', 'crs:1', null]) {
      assert.throws(() => parseXmpPreset(text), (e) => e instanceof XmpPresetError && e.message === 'The file holds no Lightroom / Camera Raw settings');
    }
    assert.throws(() => parseXmpPreset(`crs:Exposure2012="1" ${' '.repeat(XMP_TEXT_LIMIT)}`), (e) => e instanceof XmpPresetError && e.code === 'too_large');
  });

  it('reads hostile texts in one pass: unclosed tags and quotes, thousands of open elements, stray entities', () => {
    const n = 100_000;
    const cases = [
      ['open tags that never close', '<crs:a '.repeat(n)],
      ['paired names that never close', `${'<crs:A>x'.repeat(n)}crs:Exposure2012="1"`],
      ['distinct names that never close', Array.from({ length: 50_000 }, (_, i) => `<crs:N${i}>`).join('')],
      ['attributes with unclosed quotes', 'crs:Exposure2012="1'.repeat(n)],
      ['closing tags without openings', '</crs:Name>'.repeat(n)],
    ];
    for (const [what, text] of cases) {
      assert.ok(text.length < XMP_TEXT_LIMIT, what);
      const result = parseXmpPreset(text);
      assert.ok(result && typeof result.patch === 'object', what);
    }
    assert.deepEqual(parseXmpPreset(cases[1][1]).patch, { exposure: 1 });
    assert.equal(decodeXmlEntities('&#x110000; &#0; &#55296; &bogus; &amp;lt;'), '&#x110000; \u0000 &#55296; &bogus; &lt;');
  });
});
