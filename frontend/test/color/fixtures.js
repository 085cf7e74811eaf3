// Small pixel fixtures for the grade tests: grey and colour ramps, skin
// tones, saturated primaries and a deterministic scatter of colours.

/** mulberry32: a small seeded generator, so fixtures are the same on every run. */
export function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const SKIN = [
  [224, 172, 150], [198, 134, 103], [241, 194, 167], [141, 85, 54], [255, 219, 196], [173, 114, 84], [234, 192, 134],
];

/** RGB triples 0..255: a grey ramp, ramps of each primary, skin tones, primaries and secondaries, scattered colours. */
export function colourSet(count = 96) {
  const out = [];
  for (let i = 0; i <= 255; i += 15) out.push([i, i, i]);
  for (let i = 0; i <= 255; i += 51) out.push([i, 0, 0], [0, i, 0], [0, 0, i], [255, i, 0], [0, 255, i], [i, 0, 255]);
  out.push(...SKIN);
  out.push([255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 0], [0, 255, 255], [255, 0, 255], [255, 255, 255], [0, 0, 0]);
  const rnd = seeded(7);
  while (out.length < count) out.push([0, 0, 0].map(() => Math.floor(rnd() * 256)));
  return out;
}

/** An opaque RGBA image (width × height) filled from a colour list, row by row, repeating. */
export function imageOf(colours, width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i += 1) {
    const c = colours[i % colours.length];
    data.set([c[0], c[1], c[2], 255], i * 4);
  }
  return { width, height, data };
}

/** The largest channel difference of two RGBA arrays, in 0..255 units (alpha ignored). */
export function maxDiff(a, b) {
  let worst = 0;
  for (let i = 0; i < a.length; i += 1) {
    if (i % 4 === 3) continue;
    worst = Math.max(worst, Math.abs(a[i] - b[i]));
  }
  return worst;
}

/** The mean absolute channel difference of two RGBA arrays, in 0..255 units (alpha ignored). */
export function meanDiff(a, b) {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < a.length; i += 1) {
    if (i % 4 === 3) continue;
    sum += Math.abs(a[i] - b[i]);
    n += 1;
  }
  return sum / n;
}
