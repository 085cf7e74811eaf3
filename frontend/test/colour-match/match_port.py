#!/usr/bin/python3
"""Reference port of the colour-match transfer for the tests, written from
the formulas with numpy and scikit-image's CIELAB (D65, the 7.787 linear
segment). Reads JSON from stdin and prints JSON.

  {"kind": "tables", "looks": [look, ...]}
      -> {"tables": [[r, g, b] * 17**3, ...]}   (red index fastest)
  {"kind": "lab", "pixels": [[r, g, b] 0..255, ...]}
      -> {"lab": [[L, a, b], ...]}
  {"kind": "tinted-pair", "dir": folder, "width": w, "height": h, "shift": db}
      -> writes reference.png and tinted.png (the same picture with b* + db)
         and answers {"reference": [r, g, b, …], "tinted": [r, g, b, …]} bytes
  {"kind": "mean-lab", "images": [[r, g, b, a, …] bytes, ...]}
      -> {"means": [[L, a, b], ...]}
"""
import json
import os
import struct
import sys
import zlib

import numpy as np
from skimage import color

N = 17

# The standard sRGB matrices (the ones the backend measures with). scikit-image
# ships them rounded to six places, which leaves white 0.0025 away from a* = 0;
# its Lab formulas (D65 white, the 7.787 segment) are used as they are.
colorconv = sys.modules[color.rgb2lab.__module__]
colorconv.xyz_from_rgb[:] = [[0.4124564, 0.3575761, 0.1804375],
                             [0.2126729, 0.7151522, 0.0721750],
                             [0.0193339, 0.1191920, 0.9503041]]
colorconv.rgb_from_xyz[:] = [[3.2404542, -1.5371385, -0.4985314],
                             [-0.9692660, 1.8760108, 0.0415560],
                             [0.0556434, -0.2040259, 1.0572252]]


def smoothstep(a, b, x):
    t = np.clip((x - a) / (b - a), 0, 1)
    return t * t * (3 - 2 * t)


def protection(x):
    return smoothstep(3, 24, x) * (1 - smoothstep(93, 100, x))


def curve_at(points, L):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = np.full(L.shape, ys[-1], dtype=np.float64)
    done = L <= xs[0]
    out[done] = ys[0]
    for i in range(1, len(points)):
        x0, y0, x1, y1 = xs[i - 1], ys[i - 1], xs[i], ys[i]
        if not x1 > x0:
            continue
        hit = ~done & (L <= x1)
        out[hit] = y0 + (L[hit] - x0) * (y1 - y0) / (x1 - x0)
        done = done | hit
    return out


def decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def oklab_l(rgb):
    lin = decode(rgb)
    l = np.cbrt(np.maximum(0, lin @ np.array([0.4122214708, 0.5363325363, 0.0514459929])))
    m = np.cbrt(np.maximum(0, lin @ np.array([0.2119034982, 0.6806995451, 0.1073969566])))
    s = np.cbrt(np.maximum(0, lin @ np.array([0.0883024619, 0.2817188376, 0.6299787005])))
    return 0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s


def tint(h, s):
    theta = np.radians(h)
    v = np.array([np.cos(theta), np.cos(theta - 2.0943951), np.cos(theta + 2.0943951)])
    return (v - v.mean()) * (s / 100 * 0.22)


def transfer(look, rgb):
    lab = color.rgb2lab(np.clip(rgb, 0, 1).reshape(-1, 1, 3)).reshape(-1, 3)
    L, a, b = lab[:, 0], lab[:, 1], lab[:, 2]
    if look.get('lightness'):
        lt = look['lightness']
        L2 = np.clip(curve_at(lt['points'], L) + lt['aWeight'] * a + lt['bWeight'] * b, 0, 100)
    else:
        L2 = L
    w = np.minimum(protection(L), protection(L2))

    def row(q):
        return q[0] * L + q[1] * a + q[2] * b + q[3]

    a2 = np.clip(a + w * (row(look['aRow']) - a), -110, 110)
    b2 = np.clip(b + w * (row(look['bRow']) - b), -110, 110)
    m = lab_to_srgb(np.stack([L2, a2, b2], -1))
    if look['shadowSat'] <= 0 and look['highlightSat'] <= 0:
        return m
    K = oklab_l(m)
    ws = np.clip(1 - 1.6 * K, 0, 1) ** 1.4 * w
    wh = np.clip(1.6 * (K - 0.4), 0, 1) ** 1.4
    out = m + ws[:, None] * tint(look['shadowHue'], look['shadowSat']) + wh[:, None] * tint(look['highlightHue'], look['highlightSat'])
    return np.clip(out, 0, 1)


def lab_to_srgb(lab):
    # Written out: scikit-image's lab2rgb sets a negative z to 0 first, which
    # neither the backend's inverse nor the transfer's does.
    fy = (lab[:, 0] + 16) / 116
    f = np.stack([fy + lab[:, 1] / 500, fy, fy - lab[:, 2] / 200], -1)
    t = np.where(f ** 3 > 0.008856, f ** 3, (f - 16 / 116) / 7.787)
    xyz = t * np.array([0.95047, 1.0, 1.08883])
    lin = np.clip(xyz @ colorconv.rgb_from_xyz.T, 0, 1)
    return np.clip(np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * lin ** (1 / 2.4) - 0.055), 0, 1)


def grid():
    i = np.arange(N ** 3)
    return np.stack([i % N, (i // N) % N, i // (N * N)], -1) / (N - 1)


def write_png(path, rgb):
    h, w, _ = rgb.shape
    raw = b''.join(b'\x00' + rgb[y].astype(np.uint8).tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def photo_like(w, h):
    """A soft picture with skin, sky, foliage and neutral areas, deterministic."""
    y, x = np.mgrid[0:h, 0:w] / np.array([h, w])[:, None, None]
    lab = np.zeros((h, w, 3))
    lab[..., 0] = 25 + 55 * y + 12 * np.sin(7 * x)
    lab[..., 1] = 18 * np.sin(5 * x + 2 * y) + 6
    lab[..., 2] = 24 * np.cos(4 * y + 3 * x) + 4
    return lab


def tinted_pair(req):
    lab = photo_like(req['width'], req['height'])
    ref = np.clip(color.lab2rgb(lab), 0, 1)
    shifted = lab.copy()
    shifted[..., 2] += req['shift']
    tinted = np.clip(color.lab2rgb(shifted), 0, 1)
    ref8 = np.round(ref * 255).astype(np.uint8)
    tinted8 = np.round(tinted * 255).astype(np.uint8)
    write_png(os.path.join(req['dir'], 'reference.png'), ref8)
    write_png(os.path.join(req['dir'], 'tinted.png'), tinted8)
    return {'reference': ref8.reshape(-1).tolist(), 'tinted': tinted8.reshape(-1).tolist()}


def mean_lab(images):
    out = []
    for data in images:
        px = np.array(data, dtype=np.float64).reshape(-1, 4)[:, :3] / 255
        out.append(color.rgb2lab(px.reshape(-1, 1, 3)).reshape(-1, 3).mean(axis=0).tolist())
    return out


def main():
    req = json.load(sys.stdin)
    if req['kind'] == 'tables':
        g = grid()
        json.dump({'tables': [transfer(look, g).tolist() for look in req['looks']]}, sys.stdout)
    elif req['kind'] == 'lab':
        px = np.array(req['pixels'], dtype=np.float64) / 255
        json.dump({'lab': color.rgb2lab(px.reshape(-1, 1, 3)).reshape(-1, 3).tolist()}, sys.stdout)
    elif req['kind'] == 'tinted-pair':
        json.dump(tinted_pair(req), sys.stdout)
    elif req['kind'] == 'mean-lab':
        json.dump({'means': mean_lab(req['images'])}, sys.stdout)
    else:
        raise SystemExit('unknown kind')


if __name__ == '__main__':
    main()
