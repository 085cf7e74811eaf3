// The `.cube` reader and the look registry: the file format's cases and
// errors, the caps, registration and its version, and a look-only grade
// against ffmpeg's lut3d filter on the same pixels.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { parseCubeLut, cubeDomainTransform, CUBE_TEXT_LIMIT } from '../../src/color/cube.js';
import { CubeLutParseError, UnknownLutError } from '../../src/color/errors.js';
import {
  registerCubeLut, lutData, isKnownLut, lookRegistryVersion, subscribeLookRegistry, loadCubeLook, addCubeLook,
  loadedCubeLooks, vaultLookText, setMatchLutProvider, subscribeLookLists,
} from '../../src/color/lut-registry.js';
import { gradeImageData } from '../../src/color/grade-software.js';
import { colourSet, imageOf, maxDiff } from './fixtures.js';
import { hasFfmpeg, ffmpegLut3d } from '../support/ffmpeg.js';

/** A `.cube` text of size n sampling f over the domain [lo, hi] per channel. */
function cubeText(n, f, { lo = 0, hi = 1, header = [] } = {}) {
  const lines = [...header, `LUT_3D_SIZE ${n}`];
  if (lo !== 0 || hi !== 1) lines.push(`DOMAIN_MIN ${lo} ${lo} ${lo}`, `DOMAIN_MAX ${hi} ${hi} ${hi}`);
  for (let b = 0; b < n; b += 1) {
    for (let g = 0; g < n; g += 1) {
      for (let r = 0; r < n; r += 1) {
        const x = (v) => lo + ((hi - lo) * v) / (n - 1);
        lines.push(f(x(r), x(g), x(b)).map((v) => v.toFixed(6)).join(' '));
      }
    }
  }
  return `${lines.join('\n')}\n`;
}
const identity = (r, g, b) => [r, g, b];
const rows = (n) => Array.from({ length: n }, (_, i) => `${i % 2} ${(i >> 1) % 2} ${(i >> 2) % 2}`).join('\n');
const fails = (text, message) => assert.throws(() => parseCubeLut(text), (e) => e instanceof CubeLutParseError && e.message === message, message);

describe('.cube reader', () => {
  it('reads size 2 with eight lines, comments, a title, CRLF and a lower-case keyword', () => {
    const t = parseCubeLut(`# made by hand\r\nTITLE "two"\r\nlut_3d_size 2\r\n\r\n${rows(8).replace(/\n/g, '\r\n')}\r\n`);
    assert.equal(t.size, 2);
    assert.equal(t.data.length, 32);
    // Red fastest: the second entry is red 1, green 0, blue 0; alpha is 1.
    assert.deepEqual([...t.data.slice(4, 8)], [1, 0, 0, 1]);
    assert.deepEqual([...t.data.slice(28, 32)], [1, 1, 1, 1]);
    assert.deepEqual([t.domainMin, t.domainMax], [[0, 0, 0], [1, 1, 1]]);
  });

  it('refuses what the format does not allow, with its texts', () => {
    const cases = [
      ['LUT_3D_SIZE 1\n0 0 0', 'Invalid LUT_3D_SIZE LUT_3D_SIZE 1'],
      ['  LUT_3D_SIZE 257  \n', 'Invalid LUT_3D_SIZE LUT_3D_SIZE 257'],
      ['LUT_3D_SIZE 130\n', 'Invalid LUT_3D_SIZE LUT_3D_SIZE 130'],
      ['LUT_3D_SIZE x\n', 'Invalid LUT_3D_SIZE LUT_3D_SIZE x'],
      ['LUT_1D_SIZE 16\n', '1D LUTs are not supported'],
      [rows(8), 'Missing LUT_3D_SIZE'],
      [`LUT_3D_SIZE 2\n${rows(7)}`, 'Expected 8 entries for size 2, found 7'],
      [`LUT_3D_SIZE 2\n${rows(9)}`, 'Expected 8 entries for size 2, found 9'],
      ['LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n', 'Invalid DOMAIN_MIN'],
      ['LUT_3D_SIZE 2\ndomain_max 1 1 inf\n', 'Invalid DOMAIN_MAX'],
      ['LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0\n', 'Invalid LUT_3D_INPUT_RANGE'],
      ['LUT_3D_SIZE 2\nLUT_IN_VIDEO_RANGE\n', 'Unexpected line: LUT_IN_VIDEO_RANGE'],
      ['LUT_3D_SIZE 2\n0 0 NaN\n', 'Unexpected line: 0 0 NaN'],
      ['LUT_3D_SIZE 2\n0x1 0 0\n', 'Unexpected line: 0x1 0 0'],
      ['LUT_3D_SIZE 2\n0.5 0.5\n', 'Unexpected line: 0.5 0.5'],
    ];
    for (const [text, message] of cases) fails(text, message);
  });

  it('clamps data to 0..1, keeps extra tokens out, and reads the domain for the input side', () => {
    const t = parseCubeLut(`LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE -0.5 2\n-1 2 0.5 extra\n${rows(7)}`);
    assert.deepEqual([...t.data.slice(0, 4)], [0, 1, 0.5, 1]);
    assert.deepEqual([t.domainMin, t.domainMax], [[-0.5, -0.5, -0.5], [2, 2, 2]]);
  });

  it('refuses a file that would give a wrong table, naming the line at fault', () => {
    const cases = [
      // A second size line used to start a fresh table of zeros under the entries already read.
      [`LUT_3D_SIZE 2\n${rows(8)}\nLUT_3D_SIZE 2`, 'Second LUT_3D_SIZE line: LUT_3D_SIZE 2 (the size was set by LUT_3D_SIZE 2)'],
      [`${rows(4)}\nlut_3d_size 2\n${rows(4)}\nLUT_3D_SIZE  3 `, 'Second LUT_3D_SIZE line: LUT_3D_SIZE  3 (the size was set by lut_3d_size 2)'],
      // Sizes that are not written as whole numbers.
      [`LUT_3D_SIZE 2.9\n${rows(8)}`, 'Invalid LUT_3D_SIZE LUT_3D_SIZE 2.9'],
      [`LUT_3D_SIZE 3e1\n${rows(27)}`, 'Invalid LUT_3D_SIZE LUT_3D_SIZE 3e1'],
      [`LUT_3D_SIZE 0x2\n${rows(8)}`, 'Invalid LUT_3D_SIZE LUT_3D_SIZE 0x2'],
      [`LUT_3D_SIZE +2\n${rows(8)}`, 'Invalid LUT_3D_SIZE LUT_3D_SIZE +2'],
      ['LUT_3D_SIZE\n', 'Invalid LUT_3D_SIZE LUT_3D_SIZE'],
      // Domains that give no lookup: empty, inverted, or too narrow for 32-bit floats.
      [`LUT_3D_SIZE 2\nDOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 0.5 0.5 0.5\n${rows(8)}`,
        'Invalid domain on the red channel (the maximum must be above the minimum): DOMAIN_MIN 0.5 0.5 0.5, DOMAIN_MAX 0.5 0.5 0.5'],
      [`LUT_3D_SIZE 2\nDOMAIN_MAX 1 0 1\n${rows(8)}`,
        'Invalid domain on the green channel (the maximum must be above the minimum): DOMAIN_MIN 0 0 0 (default), DOMAIN_MAX 1 0 1'],
      [`LUT_3D_SIZE 2\n${rows(8)}\nDOMAIN_MIN 0 0 2`,
        'Invalid domain on the blue channel (the maximum must be above the minimum): DOMAIN_MIN 0 0 2, DOMAIN_MAX 1 1 1 (default)'],
      [`LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 1 0\n${rows(8)}`,
        'Invalid domain on the red channel (the maximum must be above the minimum): LUT_3D_INPUT_RANGE 1 0'],
      [`LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1e-40 1 1\n${rows(8)}`,
        'Invalid domain on the red channel (the range is too narrow): DOMAIN_MIN 0 0 0, DOMAIN_MAX 1e-40 1 1'],
      [`LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 1e-300\nDOMAIN_MAX 1 1 2e-300\n${rows(8)}`,
        'Invalid domain on the blue channel (the range is too narrow): DOMAIN_MIN 0 0 1e-300, DOMAIN_MAX 1 1 2e-300'],
    ];
    for (const [text, message] of cases) fails(text, message);
  });

  it('reads honest domains as before and hands the shaders finite numbers', () => {
    const plain = parseCubeLut(`LUT_3D_SIZE 2\n${rows(8)}`);
    const spelled = parseCubeLut(`TITLE "spelled"\n# the defaults, written out\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 2\n${rows(8)}`);
    assert.deepEqual(spelled, plain);
    const wide = parseCubeLut(`LUT_3D_SIZE 2\nDOMAIN_MIN -0.25 0 0.1\nDOMAIN_MAX 4 1e6 0.1000001\n${rows(8)}`);
    assert.deepEqual([wide.domainMin, wide.domainMax], [[-0.25, 0, 0.1], [4, 1e6, 0.1000001]]);
    const { scale, offset } = cubeDomainTransform(wide);
    assert.ok([...scale, ...offset].every((v) => Number.isFinite(Math.fround(v))));
    const graded = gradeImageData(imageOf([[255, 128, 0]], 1, 1), { lutId: registerFresh(wide, `DOMAIN_MIN -0.25 0 0.1\nDOMAIN_MAX 4 1e6 0.1000001\n${rows(8)}`), lutIntensity: 100 });
    assert.ok([...graded.data].every(Number.isFinite));
  });

  it('reads the largest size and refuses a text over 64 MB before reading it', () => {
    const t = parseCubeLut(`LUT_3D_SIZE 129\n${'0.25 0.5 1\n'.repeat(129 ** 3)}`);
    assert.equal(t.size, 129);
    assert.equal(t.data.length, 129 ** 3 * 4);
    assert.deepEqual([...t.data.slice(-4)], [0.25, 0.5, 1, 1]);
    assert.throws(() => parseCubeLut('#'.repeat(CUBE_TEXT_LIMIT + 1)), /larger than 64 MB/);
  });
});

let fresh = 0;
/** Registers a text under a new id and answers the id. */
function registerFresh(_table, text) {
  fresh += 1;
  const id = `cube:fresh-${fresh}`;
  registerCubeLut(id, text.startsWith('LUT') ? text : `LUT_3D_SIZE 2\n${text}`);
  return id;
}

describe('look registry', () => {
  it('registers under an id, raises the version and tells subscribers; a failure changes nothing', () => {
    const seen = [];
    const off = subscribeLookRegistry((v) => seen.push(v));
    const before = lookRegistryVersion();
    registerCubeLut('cube:Warm', `LUT_3D_SIZE 2\n${rows(8)}`);
    assert.equal(lookRegistryVersion(), before + 1);
    assert.ok(isKnownLut('cube:Warm'));
    assert.equal(lutData('cube:Warm').size, 2);
    // The same id again replaces the table and raises the version once more.
    registerCubeLut('cube:Warm', cubeText(3, identity));
    assert.equal(lutData('cube:Warm').size, 3);
    assert.deepEqual(seen, [before + 1, before + 2]);
    for (const [id, text] of [['kodak-portra-400', cubeText(2, identity)], ['', cubeText(2, identity)], ['cube:Bad', 'LUT_3D_SIZE 2\n0 0 0']]) {
      assert.throws(() => registerCubeLut(id, text), CubeLutParseError);
    }
    assert.throws(() => registerCubeLut('kodak-portra-400', ''), { message: 'LUT id kodak-portra-400 is reserved or empty' });
    assert.equal(lookRegistryVersion(), before + 2);
    assert.equal(isKnownLut('cube:Bad'), false);
    off();
    registerCubeLut('cube:Warm', cubeText(2, identity));
    assert.equal(seen.length, 2);
  });

  it('resolves built-in, registered and colour-match ids, and names the unknown one', () => {
    assert.equal(lutData('fuji-superia-800').size, 33);
    assert.equal(lutData('fuji-superia-800'), lutData('fuji-superia-800'));
    assert.ok(isKnownLut('korea-peach-glow'));
    for (const id of ['cube:nothing', 'match:1:abc', 'nope', '']) assert.equal(isKnownLut(id), false, id);
    assert.throws(() => lutData('cube:nothing'), (e) => e instanceof UnknownLutError && e.name === 'UnknownLutError'
      && e.lutId === 'cube:nothing' && e.message === 'Unknown LUT cube:nothing');
    assert.throws(() => lutData('match:1:abc'), UnknownLutError);
    const table = parseCubeLut(cubeText(2, identity));
    const previous = setMatchLutProvider({ isValid: (id) => id === 'match:2:ok', build: () => table });
    try {
      assert.ok(isKnownLut('match:2:ok'));
      assert.equal(isKnownLut('match:2:bad'), false);
      assert.equal(lutData('match:2:ok'), table);
      assert.throws(() => lutData('match:2:bad'), UnknownLutError);
    } finally {
      setMatchLutProvider(previous);
    }
  });

  it('loads .cube looks by file name, newest first and each once; film and analog ids become vault looks', () => {
    let changes = 0;
    const off = subscribeLookLists(() => { changes += 1; });
    const warm = loadCubeLook('Warm.CUBE', cubeText(2, identity));
    assert.equal(warm.id, 'cube:Warm');
    assert.deepEqual(warm.patch, { lutId: 'cube:Warm', lutIntensity: 100 });
    assert.equal(loadCubeLook('.cube', cubeText(2, identity)).id, 'cube:lut');
    assert.equal(loadCubeLook('  Soft tones .Cube', cubeText(2, identity)).id, 'cube:Soft tones');
    loadCubeLook('Warm.cube', cubeText(2, identity));
    assert.deepEqual(loadedCubeLooks().map((l) => l.id).slice(0, 3), ['cube:Warm', 'cube:Soft tones', 'cube:lut']);
    assert.equal(loadedCubeLooks().filter((l) => l.id === 'cube:Warm').length, 1);
    const text = cubeText(2, (r, g, b) => [g, b, r]);
    const vault = addCubeLook('cube:vault/film-vivid-50', 'film-vivid-50.cube', text);
    assert.equal(vault.kind, 'vault');
    assert.equal(vaultLookText('cube:vault/film-vivid-50'), text);
    assert.ok(isKnownLut('cube:vault/film-vivid-50'));
    assert.ok(!loadedCubeLooks().some((l) => l.id === vault.id));
    assert.equal(changes, 5);
    off();
  });
});

describe('look-only grade against ffmpeg lut3d', () => {
  const colours = colourSet(32 * 12);
  const image = imageOf(colours, 32, 12);
  const LOOKS = [
    ['a 17-point warm curve', cubeText(17, (r, g, b) => [Math.min(1, r ** 0.8 * 1.05), g ** 0.95, b ** 1.2 * 0.92])],
    ['a 9-point channel swap with a twist', cubeText(9, (r, g, b) => [0.2 + 0.7 * g, (r + b) / 2, 1 - 0.8 * r])],
    ['a table over the domain 0..2', cubeText(17, (r, g, b) => [Math.min(1, r / 2) ** 0.7, Math.min(1, g / 2), Math.min(1, b / 2) ** 1.3], { hi: 2 })],
  ];

  it('matches within 2/255, also with DOMAIN_MAX 2', { skip: hasFfmpeg ? false : 'ffmpeg is missing' }, () => {
    for (const [name, text] of LOOKS) {
      const id = `cube:ffmpeg ${name}`;
      registerCubeLut(id, text);
      const ours = gradeImageData(image, { lutId: id, lutIntensity: 100 }).data;
      const rgba = ffmpegLut3d(text, image);
      assert.ok(maxDiff(ours, rgba) <= 2, `${name}: off by ${maxDiff(ours, rgba)}`);
    }
    // The domain really is on the input side: white looks up the middle of the 0..2 table.
    const graded = gradeImageData(imageOf([[255, 255, 255]], 1, 1), { lutId: 'cube:ffmpeg a table over the domain 0..2', lutIntensity: 100 }).data;
    assert.ok(Math.abs(graded[1] - 0.5 * 255) <= 2, `${graded}`);
  });
});
