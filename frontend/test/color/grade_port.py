#!/usr/bin/env python3
"""An independent numpy port of the per-pixel grade, for the node tests.

Reads a JSON request on stdin and writes the answers as JSON on stdout:
  {"kind": "grade", "width", "height", "pixels": [r, g, b, a, ...] (0..255),
   "adjustments": {...}, "lut": null | {"size", "data": [r, g, b, a, ...]},
   "frame": null | {"x", "y", "width", "height", "flipX"}}
      -> {"pixels": [...]} graded with the per-pixel steps (no neighbourhood,
         blur passes or textures), output 0..255 as floats
  {"kind": "tone", "colours": [[r, g, b], ...], "adjustments"} -> {"colours"}
  {"kind": "hsl", "colours": [[r, g, b], ...], "adjustments"} -> {"colours"}
  {"kind": "luminance", "values": [...], "adjustments"} -> {"values"}
  {"kind": "looks", "ids": [...], "step"} -> {"tables": {id: [r, g, b, ...]}}: every
      step-th entry of the 33^3 table (red fastest)
  {"kind": "batch", "requests": [...]} -> the list of answers
Colours are sRGB values in 0..1.
"""
import json
import sys

import numpy as np

BANDS = ['Red', 'Orange', 'Yellow', 'Green', 'Aqua', 'Blue', 'Purple', 'Magenta']
CENTRES = np.array([29, 60, 105, 142, 195, 262, 300, 335], dtype=np.float64)


def sat(x):
    return np.clip(x, 0.0, 1.0)


def smoothstep(a, b, x):
    t = sat((x - a) / (b - a))
    return t * t * (3 - 2 * t)


def luma(c):
    return 0.2126 * c[..., 0] + 0.7152 * c[..., 1] + 0.0722 * c[..., 2]


def val(adj, key):
    v = adj.get(key, 0)
    return float(v) if isinstance(v, (int, float)) and np.isfinite(v) else 0.0


def decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def encode(x):
    x = np.maximum(x, 0)
    return np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)


M1 = np.array([[0.4122214708, 0.5363325363, 0.0514459929],
               [0.2119034982, 0.6806995451, 0.1073969566],
               [0.0883024619, 0.2817188376, 0.6299787005]])
M2 = np.array([[0.2104542553, 0.7936177850, -0.0040720468],
               [1.9779984951, -2.4285922050, 0.4505937099],
               [0.0259040371, 0.7827717662, -0.8086757660]])
M2I = np.linalg.inv(M2)
M1I = np.linalg.inv(M1)


def lin_to_oklab(lin):
    lms = np.cbrt(np.maximum(lin @ M1.T, 0))
    return lms @ M2.T


def oklab_to_lin(lab):
    lms = (lab @ M2I.T) ** 3
    return lms @ M1I.T


def in_gamut(lin):
    return np.all((lin >= -0.0001) & (lin <= 1.0001), axis=-1)


def hsl_mix(c, adj):
    """The mixer on an (n, 3) array of sRGB colours."""
    values = np.array([[np.clip(val(adj, f'hsl{b}{p}') / 100, -1, 1) for p in ('Hue', 'Sat', 'Lum')] for b in BANDS])
    if not np.any(np.abs(values * 100) > 0.005):
        return c.copy()
    lab = lin_to_oklab(decode(c))
    L, A, B = lab[:, 0], lab[:, 1], lab[:, 2]
    chroma = np.hypot(A, B)
    gate = smoothstep(0, 0.04, chroma)
    hue = np.degrees(np.arctan2(B, A)) % 360
    hh = np.where(hue < CENTRES[0], hue + 360, hue)
    ext = np.append(CENTRES, CENTRES[0] + 360)
    i0 = np.clip(np.searchsorted(ext, hh, side='right') - 1, 0, 7)
    t = (hh - ext[i0]) / (ext[i0 + 1] - ext[i0])
    d = (values[i0] * (1 - t)[:, None] + values[(i0 + 1) % 8] * t[:, None]) * gate[:, None]
    keep = (gate <= 0) | np.all(np.abs(d) < 0.0001, axis=1)
    h = np.radians(hue + 25 * d[:, 0])
    C = np.where(d[:, 1] < 0, np.maximum(0, chroma * (1 + d[:, 1])), chroma * (1 + 0.55 * d[:, 1]))
    newL = np.where(d[:, 2] < 0, np.clip(L * (1 + 0.3 * d[:, 2]), 0, 1), np.clip(L + (1 - L) * 0.3 * d[:, 2], 0, 1))

    def lin_of(chroma_):
        return oklab_to_lin(np.stack([newL, chroma_ * np.cos(h), chroma_ * np.sin(h)], axis=1))

    lin = lin_of(C)
    outside = ~in_gamut(lin)
    lo = np.zeros_like(C)
    hi = C.copy()
    for _ in range(12):
        mid = (lo + hi) / 2
        ok = in_gamut(lin_of(mid))
        lo = np.where(ok, mid, lo)
        hi = np.where(ok, hi, mid)
    lin = np.where(outside[:, None], lin_of(lo), lin)
    out = sat(encode(lin))
    return np.where(keep[:, None], c, out)


def tone(c, adj):
    """Exposure, white balance, dehaze, tone, contrast and shoulder on (n, 3)."""
    c = c * 2 ** val(adj, 'exposure')
    t = val(adj, 'temperature') / 100 * 0.14
    n = val(adj, 'tint') / 100 * 0.10
    c = sat(c + np.array([t, -n, -t]))
    dz = val(adj, 'dehaze')
    if abs(dz) > 0.005:
        d = dz / 100 * 0.25
        c = sat((c - 0.35 * d) / max(0.2, 1 - 0.35 * d))
    L = luma(c)[:, None]
    lo, hi = sat(1 - L), sat(L)
    delta = (val(adj, 'shadows') / 100 * 0.28 * lo ** 1.8 + val(adj, 'highlights') / 100 * 0.28 * hi ** 1.8
             + val(adj, 'blacks') / 100 * 0.20 * lo ** 3.2 + val(adj, 'whites') / 100 * 0.20 * hi ** 3.2)
    c = sat(c + delta)
    c = sat((c - 0.5) * (1 + val(adj, 'contrast') / 100 * 0.55) + 0.5)
    if val(adj, 'shoulder') > 0.005:
        k = val(adj, 'shoulder') / 100 * 0.65
        over = np.maximum(0, c - 0.62)
        comp = np.minimum(c, 0.62) + over / (1 + over * 2.2 * k / max(0.05, 1 - 0.62))
        c = sat(c + (comp - c) * k)
    return c


def saturation(c, adj, skin):
    L = luma(c)[:, None]
    spread = (c.max(axis=1) - c.min(axis=1))[:, None]
    boost = val(adj, 'vibrance') / 100 * (1 - spread) * (1 - 0.45 * skin[:, None])
    f = np.maximum(0, 1 + val(adj, 'saturation') / 100 + boost)
    return sat(L + (c - L) * f)


def skin_mask(c):
    r, g, b = c[:, 0], c[:, 1], c[:, 2]
    y = luma(c)
    cb = 0.5 - 0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 0.5 + 0.5 * r - 0.418688 * g - 0.081312 * b
    chroma = sat(1 - np.maximum(np.abs(cb - 0.43) / 0.11, np.abs(cr - 0.58) / 0.12))
    score = smoothstep(0.12, 0.25, y) * (1 - smoothstep(0.88, 0.98, y))
    warm = ((b <= g) & (r >= 0.92 * g)).astype(np.float64)
    return chroma * score * (0.4 + 0.6 * warm)


def trilinear(table, size, c):
    """A linear 3D texture read at c·(N−1)/N + 0.5/N, i.e. grid coordinate c·(N−1)."""
    grid = np.asarray(table, dtype=np.float64).reshape(size, size, size, 4)[..., :3]  # [b][g][r]
    p = sat(c) * (size - 1)
    i0 = np.minimum(np.floor(p).astype(int), size - 2)
    f = p - i0
    out = np.zeros_like(c)
    for dz in (0, 1):
        for dy in (0, 1):
            for dx in (0, 1):
                w = ((f[:, 0] if dx else 1 - f[:, 0]) * (f[:, 1] if dy else 1 - f[:, 1]) * (f[:, 2] if dz else 1 - f[:, 2]))
                out += grid[i0[:, 2] + dz, i0[:, 1] + dy, i0[:, 0] + dx] * w[:, None]
    return out


def frame_xf(frame):
    frame = frame or {}
    W = frame.get('width', 1) or 1
    H = frame.get('height', 1) or 1
    x, y = frame.get('x', 0), frame.get('y', 0)
    flip = bool(frame.get('flipX', False))
    return ((-1 if flip else 1) / W, 0.0, (1 - x) / W if flip else -x / W), (0.0, 1 / H, -y / H)


def grade(req):
    w, h = req['width'], req['height']
    adj = req['adjustments']
    px = np.asarray(req['pixels'], dtype=np.float64).reshape(-1, 4) / 255
    c = px[:, :3].copy()
    alpha = px[:, 3]
    yy, xx = np.mgrid[0:h, 0:w]
    u = ((xx + 0.5) / w).ravel()
    v = ((yy + 0.5) / h).ravel()
    skin = skin_mask(c)
    warmth = val(adj, 'skinToneWarmth')
    if abs(warmth) > 0.005:
        k = warmth / 50 * skin * 0.06
        on = skin > 0.01
        c = np.where(on[:, None], sat(c + k[:, None] * np.array([1.1, 0.35, -0.4])), c)
    c = tone(c, adj)
    c = hsl_mix(c, adj)
    c = saturation(c, adj, skin)
    lut = req.get('lut')
    intensity = val(adj, 'lutIntensity')
    if lut and intensity > 0.005:
        table = trilinear(lut['data'], lut['size'], c)
        protect = val(adj, 'skinProtection') / 100 * skin * 0.65
        f = sat(intensity / 100 * (1 - protect))
        c = c + (table - c) * f[:, None]
    vig = val(adj, 'vignette')
    if abs(vig) > 0.005:
        q = 2.2 * ((u - 0.5) ** 2 + (v - 0.5) ** 2)
        c = sat(c * (1 - vig / 100 * smoothstep(0.15, 0.95, q) * 0.68)[:, None])
    leak = val(adj, 'lightLeak')
    if leak > 0.005:
        S, T = frame_xf(req.get('frame'))
        fx = S[0] * u + S[1] * v + S[2]
        fy = T[0] * u + T[1] * v + T[2]
        th = val(adj, 'lightLeakAngle') * 0.01745329252
        x, y = fx - 0.5, fy - 0.5
        edge = x * np.cos(th) + y * np.sin(th) + 0.5
        cross = -x * np.sin(th) + y * np.cos(th) + 0.5
        wave = 0.5 + 0.5 * np.sin(5.2 * cross + 0.8)
        mask = sat(1 - edge * (1.15 + 0.35 * wave)) ** 1.85
        e = sat(1.8 * edge)[:, None]
        colour = np.array([1, 0.26, 0.08]) * (1 - e) + np.array([1, 0.72, 0.22]) * e
        inside = ((fx >= -0.0001) & (fx <= 1.0001) & (fy >= -0.0001) & (fy <= 1.0001)).astype(np.float64)
        amount = (leak / 100 * mask * 0.78 * inside)[:, None]
        c = sat(1 - (1 - c) * (1 - colour * amount))
    out = np.concatenate([c * 255, alpha[:, None] * 255], axis=1)
    return {'pixels': out.ravel().tolist()}


def reference_tone(colours, adj):
    c = tone(np.asarray(colours, dtype=np.float64).reshape(-1, 3), adj)
    L = luma(c)[:, None]
    spread = (c.max(axis=1) - c.min(axis=1))[:, None]
    f = np.maximum(0, 1 + val(adj, 'saturation') / 100 + val(adj, 'vibrance') / 100 * (1 - spread))
    return sat(L + (c - L) * f)


def E(x):
    return np.where(x < 0.5, 2 * x * x, 1 - (2 - 2 * x) ** 2 / 2)


def looks():
    """The twenty built-in looks as numpy functions of (r, g, b) arrays."""
    def Y(r, g, b):
        return 0.2126 * r + 0.7152 * g + 0.0722 * b

    def D(c, k):
        y = Y(*c)
        return [y + (x - y) * k for x in c]

    def portra800(r, g, b):
        o = [1.05 * r ** 0.9 + 0.012, g ** 0.96 + 0.006, 0.9 * b ** 1.07 + 0.01 * (1 - Y(r, g, b))]
        return [x + (E(x) - x) * 0.25 for x in o]

    def cinestill(r, g, b):
        s = np.maximum(0, 1 - 1.6 * Y(r, g, b))
        h = np.maximum(0, 1.5 * (Y(r, g, b) - 0.45))
        return [r + 0.09 * h - 0.05 * s, g + 0.02 * h + 0.03 * s, b + 0.11 * s - 0.04 * h]

    def teal(r, g, b):
        s = np.maximum(0, 1 - 1.8 * Y(r, g, b))
        h = np.maximum(0, 2 * (Y(r, g, b) - 0.5))
        c = [r - 0.06 * s + 0.07 * h, g + 0.025 * s + 0.025 * h, b + 0.08 * s - 0.06 * h]
        return [x + (E(x) - x) * 0.3 for x in c]

    def pure_ivory(r, g, b):
        i = [0.04 + 0.95 * r, 0.04 + 0.95 * g, 0.045 + 0.94 * b]
        return D([1.01 * i[0], i[1], 0.995 * i[2]], 0.9)

    def peach(r, g, b):
        m = 4 * Y(r, g, b) * (1 - Y(r, g, b))
        return [0.02 + 0.97 * r + 0.045 * m, 0.02 + 0.96 * g + 0.012 * m, 0.025 + 0.95 * b + 0.01 * m]

    def champagne(r, g, b):
        i = D([r, g, b], 0.78)
        return [1.03 * (0.05 + 0.92 * i[0]), 0.045 + 0.91 * i[1], 0.93 * (0.04 + 0.88 * i[2])]

    def fine_bw(r, g, b):
        y = Y(r, g, b)
        o = np.where(y < 0.5, 2 * y * y * 0.92 + 0.03, 1 - 0.46 * (2 - 2 * y) ** 2)
        return [1.01 * o, o, 0.98 * o]

    def hp5(r, g, b):
        i = np.clip(0.3 * r + 0.59 * g + 0.11 * b, 0, 1)
        o = 0.55 * i + 0.45 * E(i)
        return [o, o, o]

    def sepia(r, g, b):
        o = 0.07 + 0.84 * Y(r, g, b)
        return [0.72 * o + 0.28 * r + 0.06, 0.65 * o + 0.28 * g + 0.02, 0.55 * o + 0.25 * b - 0.02]

    def polaroid(r, g, b):
        s = np.maximum(0, 1 - 1.7 * Y(r, g, b))
        h = np.maximum(0, 1.35 * (Y(r, g, b) - 0.35))
        return [0.035 + 0.92 * r + 0.065 * h - 0.02 * s, 0.04 + 0.91 * g + 0.035 * h + 0.015 * s,
                0.055 + 0.86 * b - 0.045 * h + 0.045 * s]

    def gold(r, g, b):
        m = 4 * Y(r, g, b) * (1 - Y(r, g, b))
        return [1.05 * r ** 0.91 + 0.025 * m, 1.01 * g ** 0.95 + 0.012 * m, 0.91 * b ** 1.06 - 0.02 * m]

    def tmax(r, g, b):
        i = np.clip(0.28 * r + 0.6 * g + 0.12 * b, 0, 1)
        a = 0.025 + 0.965 * (0.72 * E(i) + 0.28 * i ** 0.88)
        return [1.008 * a, a, 0.992 * a]

    def superia(r, g, b):
        s = np.maximum(0, 1 - 1.75 * Y(r, g, b))
        return [1.01 * r ** 0.95 + 0.035 * s, 1.03 * g ** 0.91 - 0.01 * s, 0.97 * b ** 0.98 + 0.025 * s]

    return {
        'kodak-portra-400': lambda r, g, b: [1.03 * r ** 0.94 + 0.01, 1.01 * g ** 0.97 + 0.005,
                                             0.96 * b ** 1.03 + 0.015 * (1 - Y(r, g, b))],
        'kodak-portra-800': portra800,
        'fuji-pro-400h': lambda r, g, b: [0.99 * r ** 0.96 + 0.015, 1.03 * g ** 0.93 + 0.015, 1.02 * b ** 0.95 + 0.01],
        'fuji-astia-soft': lambda r, g, b: [1.03 * (0.025 + 0.96 * r), 0.995 * (0.02 + 0.955 * g), 0.03 + 0.95 * b],
        'cinestill-800t': cinestill,
        'cinema-teal-amber': teal,
        'korean-clean-ivory': lambda r, g, b: [0.03 + 0.96 * r + 0.03 * np.sin(np.pi * r),
                                               0.03 + 0.96 * g + 0.025 * np.sin(np.pi * g),
                                               0.035 + 0.95 * b + 0.02 * np.sin(np.pi * b)],
        'korea-pure-ivory': pure_ivory,
        'korea-peach-glow': peach,
        'fineart-champagne': champagne,
        'classic-fine-art-bw': fine_bw,
        'bw-ilford-hp5': hp5,
        'warm-sunset-gold': lambda r, g, b: [1.06 * r ** 0.9 + 0.02, 1.01 * g ** 0.96 + 0.01, 0.9 * b ** 1.08],
        'vintage-sepia-matte': sepia,
        'editorial-crisp': lambda r, g, b: [0.65 * x + 0.35 * E(x) for x in (r, g, b)],
        'polaroid-690': polaroid,
        'kodak-gold-200': gold,
        'kodak-ektachrome-e100': lambda r, g, b: [0.98 * (0.58 * r + 0.42 * E(r)), 1.01 * (0.58 * g + 0.42 * E(g)),
                                                  np.minimum(1, 1.05 * (0.52 * b + 0.48 * E(b)) + 0.01)],
        'kodak-tmax-3200': tmax,
        'fuji-superia-800': superia,
    }


def sample_look(fn, step):
    n = 33
    b, g, r = np.meshgrid(np.arange(n) / 32, np.arange(n) / 32, np.arange(n) / 32, indexing='ij')
    out = [np.clip(np.broadcast_to(x, r.shape), 0, 1) for x in fn(r, g, b)]
    return np.stack(out, axis=-1).reshape(-1, 3)[::step].ravel().tolist()


def answer(req):
    kind = req['kind']
    if kind == 'grade':
        ans = grade(req)
    elif kind == 'tone':
        ans = {'colours': reference_tone(req['colours'], req['adjustments']).tolist()}
    elif kind == 'hsl':
        ans = {'colours': hsl_mix(np.asarray(req['colours'], dtype=np.float64).reshape(-1, 3), req['adjustments']).tolist()}
    elif kind == 'luminance':
        g = sat(encode(np.asarray(req['values'], dtype=np.float64)))
        c = reference_tone(np.stack([g, g, g], axis=1), req['adjustments'])
        lin = decode(c)
        ans = {'values': (0.2126 * lin[:, 0] + 0.7152 * lin[:, 1] + 0.0722 * lin[:, 2]).tolist()}
    elif kind == 'looks':
        table = looks()
        ans = {'tables': {i: sample_look(table[i], req.get('step', 1)) for i in req['ids']}}
    else:
        raise SystemExit(f'unknown kind {kind}')
    return ans


def main():
    req = json.load(sys.stdin)
    if req['kind'] == 'batch':
        json.dump([answer(r) for r in req['requests']], sys.stdout)
    else:
        json.dump(answer(req), sys.stdout)


if __name__ == '__main__':
    main()
