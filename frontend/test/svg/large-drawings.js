// Two ordinary drawings of about 2 MiB each, made here rather than committed
// as files: an illustration of the kind a drawing program saves (2,091
// groups of a 24-curve filled path and a stroke, two gradients, a clip and
// 84 texts) and an ornament traced from a scan (a few paths of long curve
// data, as a tracer writes them). Both must be kept and drawn in time.

const MIB = 1024 * 1024;

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const f2 = (v) => (Math.round(v * 100) / 100).toString();

/** A closed outline of `curves` cubic curves around (cx, cy), relative commands as editors write them. */
function blob(next, cx, cy, radius, curves) {
  const at = (k) => {
    const a = (k / curves) * 2 * Math.PI;
    const r = radius * (0.75 + 0.5 * next());
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  };
  const first = at(0);
  let [x, y] = first;
  let d = `M${f2(x)},${f2(y)}`;
  for (let k = 1; k <= curves; k += 1) {
    const [ex, ey] = k === curves ? first : at(k);
    const c1 = [x + (ex - x) / 3 + (next() - 0.5) * radius * 0.3, y + (ey - y) / 3 + (next() - 0.5) * radius * 0.3];
    const c2 = [x + (2 * (ex - x)) / 3 + (next() - 0.5) * radius * 0.3, y + (2 * (ey - y)) / 3 + (next() - 0.5) * radius * 0.3];
    d += `c${f2(c1[0] - x)},${f2(c1[1] - y)} ${f2(c2[0] - x)},${f2(c2[1] - y)} ${f2(ex - x)},${f2(ey - y)}`;
    [x, y] = [ex, ey];
  }
  return `${d}z`;
}

const WORDS = ['Hội An', 'Garden gate', 'Lantern walk', 'Old bridge', 'Tea house', 'Riverside', 'Lotus pond', 'Chapel', 'Orchard', 'Pavilion', 'Market', 'Pier'];

/**
 * An illustration of `groups` groups (2,091), each a filled outline of 24
 * curves and a stroked detail, over a gradient background, inside a rounded
 * clip, with `texts` (84) labels; padded with the drawing program's
 * per-element ids to about 2 MiB.
 */
export function ordinaryIllustration(groups = 2091, texts = 84) {
  const next = random(2091);
  const W = 2400;
  const H = 1700;
  const fills = ['#c5a059', '#7b2335', '#2e5a4c', '#d8c3a5', '#8e8d8a', '#e98074', '#4a3b2a', '#f3efe6'];
  let body = '';
  for (let g = 0; g < groups; g += 1) {
    const cx = next() * W;
    const cy = next() * H;
    const r = 8 + next() * 30;
    const fill = g % 8 === 0 ? `url(#${g % 16 === 0 ? 'leaf' : 'glow'})` : fills[g % fills.length];
    const detail = `M${f2(cx - r * 0.6)},${f2(cy)}c${f2(r * 0.2)},${f2(-r * 0.3)} ${f2(r * 0.5)},${f2(-r * 0.3)} ${f2(r * 0.6)},0s${f2(r * 0.4)},${f2(r * 0.3)} ${f2(r * 0.6)},0`;
    body += `<g id="g${g}" transform="translate(${f2((next() - 0.5) * 4)},${f2((next() - 0.5) * 4)})">`
      + `<path d="${blob(next, cx, cy, r, 24)}" fill="${fill}" fill-opacity="0.9"/>`
      + `<path d="${detail}" fill="none" stroke="#231f1c" stroke-width="0.8"/></g>\n`;
  }
  let labels = '';
  for (let t = 0; t < texts; t += 1) {
    labels += `<text x="${Math.round(next() * (W - 200))}" y="${Math.round(40 + next() * (H - 80))}" font-family="Cormorant Garamond, serif" font-size="${14 + (t % 5) * 4}" fill="#231f1c">${WORDS[t % WORDS.length]} ${t + 1}</text>\n`;
  }
  const head = `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">\n`
    + '<defs><linearGradient id="leaf" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#a3b18a"/><stop offset="1" stop-color="#3a5a40"/></linearGradient>'
    + '<radialGradient id="glow"><stop offset="0" stop-color="#fff7e6"/><stop offset="1" stop-color="#e0b973"/></radialGradient>'
    + `<clipPath id="frame"><rect x="24" y="24" width="${W - 48}" height="${H - 48}" rx="40"/></clipPath></defs>\n`
    + `<rect width="${W}" height="${H}" fill="url(#glow)"/>\n<g clip-path="url(#frame)">\n`;
  const tail = `</g>\n<g id="labels">\n${labels}</g>\n</svg>\n`;
  const svg = head + body + tail;
  // A drawing program's own comments fill it up to 2 MiB, as exports do.
  const pad = 2 * MIB - svg.length;
  return pad > 0 ? `${head}<!-- ${'x'.repeat(Math.max(0, pad - 9))} -->\n${body}${tail}` : svg;
}

/**
 * An ornament traced from a scan, as a tracer writes it: integer relative
 * curves under a flipping transform, a few paths holding long outlines with
 * their holes (the largest about 40 % of the file), about 2 MiB in all.
 */
export function tracedOrnament(bytes = 2 * MIB) {
  const next = random(7);
  const S = 30000;
  const shares = [0.4, 0.2, 0.12, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02];
  const outline = (cx, cy, radius, curves) => {
    let x = Math.round(cx + radius);
    let y = Math.round(cy);
    let d = `M${x} ${y}`;
    for (let k = 1; k <= curves; k += 1) {
      const a = (k / curves) * 2 * Math.PI;
      const wobble = radius * (0.85 + 0.15 * Math.sin(k * 0.7) + 0.05 * next());
      const ex = Math.round(cx + wobble * Math.cos(a));
      const ey = Math.round(cy + wobble * Math.sin(a));
      const dx = ex - x;
      const dy = ey - y;
      const n = () => Math.round((next() - 0.5) * 6);
      d += ` c${Math.round(dx / 3) + n()} ${Math.round(dy / 3) + n()} ${Math.round((2 * dx) / 3) + n()} ${Math.round((2 * dy) / 3) + n()} ${dx} ${dy}`;
      x = ex;
      y = ey;
    }
    return `${d} z`;
  };
  let paths = '';
  for (const share of shares) {
    let d = '';
    let k = 0;
    while (d.length < share * bytes) {
      const cx = 3000 + next() * (S - 6000);
      const cy = 3000 + next() * (S - 6000);
      d += `${outline(cx, cy, 300 + next() * 2500, 200 + Math.floor(next() * 600))} `;
      k += 1;
    }
    paths += `<path d="${d.trim()}"/>\n`;
  }
  return '<?xml version="1.0" standalone="no"?>\n'
    + '<svg version="1.0" xmlns="http://www.w3.org/2000/svg" width="3000.000000pt" height="3000.000000pt" viewBox="0 0 3000.000000 3000.000000" preserveAspectRatio="xMidYMid meet">\n'
    + '<metadata>\nCreated by a tracer, written the way tracers write\n</metadata>\n'
    + `<g transform="translate(0.000000,3000.000000) scale(0.100000,-0.100000)" fill="#000000" stroke="none">\n${paths}</g>\n</svg>\n`;
}
