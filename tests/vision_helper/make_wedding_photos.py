#!/usr/bin/python3
"""Writes photos like a wedding's with faces at known places, for face recall and speed.

Real wedding photos are not available, so the photos are composed from what
Debian ships: real faces from python3-skimage (the 100 faces of its LFW subset,
tinted to skin tones, and the heads of the astronaut and the camera man) pasted
with a feathered edge and a head of hair behind them onto textured backgrounds
(foliage-like noise, woven fabric, tiled real textures of grass, gravel and
brick, crops of real photos, and plasma as the cheap case). The photos cycle
through the kinds of a wedding day:

    portrait   one face of a quarter to half the short edge
    couple     two faces side by side, 8-22 % of the short edge
    group      two or three rows of 6-14 small faces, 40-90 px on a 2000 px proxy
    guests     3-5 faces scattered, 50-200 px
    detail     no face (dress, flowers, leaves): only extra boxes can happen

    make_wedding_photos.py OUT_DIR [--count N] [--seed S] [--edge PX] [--originals]
      --edge       long edge of the photos (default 2000, the proxy size)
      --originals  photos of 12-24 MP (4240-6000 px wide, every fourth upright),
                   composed at 2000 px and enlarged, as a camera's originals;
                   named IMG_NNNN.jpg and made only when missing
      --first K    the index of the first photo (default 0)
      --index F    the name of the index file (default faces.json)

Writes OUT_DIR/photo-NNN.jpg (or IMG_NNNN.jpg) and OUT_DIR/faces.json:
{file: [[x, y, w, h], ...]}, each face's box in fractions of the photo
(origin top left), merged into an existing index. Originals already made and
listed in an index of the folder (faces*.json) are kept as they are.
"""
import argparse
import glob
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageFilter

SAMPLES = '/usr/lib/python3/dist-packages/skimage/data'
KINDS = ['group', 'couple', 'portrait', 'guests', 'group', 'detail', 'couple', 'guests']
BACKGROUNDS = ['foliage', 'fabric', 'texture', 'photo', 'foliage', 'plasma', 'fabric', 'foliage', 'texture']
# Head crops of the sample photos: (crop x, y, w, h), the face inside the crop (x, y, w, h).
HEADS = {
    'astronaut.png': ((150, 30, 155, 175), (30, 35, 95, 105)),
    'camera.png': ((150, 75, 150, 160), (30, 25, 90, 100)),
}
SKIN = [(224, 172, 140), (198, 140, 105), (236, 192, 160), (160, 110, 80), (120, 80, 60), (210, 160, 130)]
CLOTHES = [(25, 25, 30), (240, 238, 232), (60, 70, 110), (130, 30, 40), (200, 190, 160), (45, 60, 45)]
HAIR = [(30, 22, 18), (60, 40, 25), (20, 20, 22), (110, 80, 50), (150, 120, 80), (90, 90, 90)]


def sample(name):
    return Image.open(os.path.join(SAMPLES, name))


class Faces:
    def __init__(self):
        lfw = np.load(os.path.join(SAMPLES, 'lfw_subset.npy'))
        self.lfw = [(lfw[i] * 255).astype(np.uint8) for i in range(100)]  # the first 100 are faces
        self.heads = {name: sample(name).convert('RGB') for name in HEADS}


def noise(rng, width, height, cell):
    """Smooth value noise: random values on a grid of `cell` px, enlarged bicubically."""
    gw, gh = max(2, width // cell + 2), max(2, height // cell + 2)
    grid = Image.fromarray((rng.random((gh, gw)) * 255).astype(np.uint8))
    big = grid.resize((gw * cell, gh * cell), Image.BICUBIC)
    return np.asarray(big, dtype=np.float32)[:height, :width] / 255


def octaves(rng, width, height, cells, weights):
    total = sum(weights)
    return sum(w * noise(rng, width, height, c) for c, w in zip(cells, weights)) / total


def palette(values, colours):
    """Maps values in 0..1 onto a ramp of colours."""
    stops = np.linspace(0, 1, len(colours))
    out = np.empty(values.shape + (3,), np.float32)
    for ch in range(3):
        out[..., ch] = np.interp(values, stops, [c[ch] for c in colours])
    return out


def foliage(rng, w, h):
    # Leaves: sharp-edged blobs of a few sizes over dark gaps, with sunlit specks.
    leaves = octaves(rng, w, h, [6, 14, 40, 160], [1.0, 1.2, 0.8, 0.6])
    leaves = np.clip((leaves - 0.5) * 3.2 + 0.5, 0, 1)
    greens = [(12, 28, 10), (35, 70, 25), (70, 115, 40), (120, 160, 60), (200, 215, 120)]
    if rng.random() < 0.3:
        greens = [(20, 20, 15), (60, 50, 30), (110, 100, 50), (170, 150, 80), (230, 220, 170)]  # autumn, dry grass
    img = palette(leaves, greens)
    specks = noise(rng, w, h, 5) > 0.93
    img[specks] = img[specks] * 0.4 + 150
    return img


def fabric(rng, w, h):
    # A weave of fine threads with folds: the bride's dress, a tablecloth, a curtain.
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    period = rng.uniform(3.0, 7.0)
    weave = 0.5 + 0.25 * np.sin(x * 2 * np.pi / period) * np.sin(y * 2 * np.pi / (period * 1.1))
    folds = octaves(rng, w, h, [60, 250], [1, 1])
    folds = 0.5 + 0.5 * np.sin(folds * 14)
    grain = noise(rng, w, h, 2)
    shade = 0.55 + 0.3 * folds + 0.1 * weave + 0.08 * grain
    base = np.array([(245, 240, 230), (230, 215, 200), (200, 40, 60), (60, 60, 120), (240, 235, 240)][rng.integers(5)],
                    np.float32)
    return shade[..., None] * base


def tiled(rng, w, h):
    # A real texture of the sample photos (grass, gravel, brick), tiled with mirroring and tinted.
    tex = np.asarray(sample(['grass.png', 'gravel.png', 'brick.png'][rng.integers(3)]).convert('L'), np.float32) / 255
    scale = rng.uniform(0.8, 1.6)
    tex = np.asarray(Image.fromarray((tex * 255).astype(np.uint8)).resize(
        (int(512 * scale), int(512 * scale)), Image.BICUBIC), np.float32) / 255
    row = np.concatenate([tex, tex[:, ::-1]], axis=1)
    block = np.concatenate([row, row[::-1]], axis=0)
    reps = (h // block.shape[0] + 1, w // block.shape[1] + 1)
    tex = np.tile(block, reps)[:h, :w]
    tint = np.array([(150, 170, 110), (200, 190, 170), (190, 120, 90), (170, 170, 170)][rng.integers(4)], np.float32)
    return tex[..., None] * tint * 1.3


def photo_crop(rng, w, h):
    # A crop of a real photo enlarged to the frame: a venue's things, a car, a cat.
    name = ['coffee.png', 'chelsea.png', 'motorcycle_left.png', 'rocket.jpg'][rng.integers(4)]
    im = sample(name).convert('RGB')
    cw, ch = im.size
    aspect = w / h
    if cw / ch > aspect:
        crop_w, crop_h = int(ch * aspect), ch
    else:
        crop_w, crop_h = cw, int(cw / aspect)
    x0 = rng.integers(0, cw - crop_w + 1)
    y0 = rng.integers(0, ch - crop_h + 1)
    im = im.crop((x0, y0, x0 + crop_w, y0 + crop_h)).resize((w, h), Image.BICUBIC)
    img = np.asarray(im, np.float32)
    # The enlargement is soft: a camera's grain on top.
    return img + (noise(rng, w, h, 1) - 0.5)[..., None] * 24


def plasma(rng, w, h, seed):
    out = subprocess.run(['convert', '-size', f'{max(2, w // 4)}x{max(2, h // 4)}', '-seed', str(seed), 'plasma:',
                          '-resize', f'{w}x{h}!', '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return np.frombuffer(out, np.uint8).reshape(h, w, 3).astype(np.float32)


def background(kind, rng, w, h, seed):
    if kind == 'foliage':
        return foliage(rng, w, h)
    if kind == 'fabric':
        return fabric(rng, w, h)
    if kind == 'texture':
        return tiled(rng, w, h)
    if kind == 'photo':
        return photo_crop(rng, w, h)
    return plasma(rng, w, h, seed)


def feather_mask(w, h, soft):
    """An alpha mask of w x h: 1 inside, falling to 0 over `soft` px at each edge."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    dx = np.minimum(x + 0.5, w - x - 0.5)
    dy = np.minimum(y + 0.5, h - y - 0.5)
    return np.clip(np.minimum(dx, dy) / max(1.0, soft), 0, 1)


def ellipse_mask(w, h, cx, cy, rx, ry, soft):
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    d = np.hypot((x - cx) / rx, (y - cy) / ry)
    return np.clip((1 - d) * min(rx, ry) / max(soft, 1) + 0.5, 0, 1)


def blend(img, patch, alpha, x, y):
    """Pastes `patch` (h, w, 3) with `alpha` (h, w) at x, y, clipped to the image."""
    H, W = img.shape[:2]
    ph, pw = alpha.shape
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + pw, W), min(y + ph, H)
    if x0 >= x1 or y0 >= y1:
        return
    a = alpha[y0 - y:y1 - y, x0 - x:x1 - x, None]
    img[y0:y1, x0:x1] = img[y0:y1, x0:x1] * (1 - a) + patch[y0 - y:y1 - y, x0 - x:x1 - x] * a


class People:
    """The people of one photo: placed first (their face boxes), drawn together at the end, every
    body before every head, so that no one's shoulders cover another's face."""

    def __init__(self, img, faces, rng):
        self.img, self.faces, self.rng, self.placed = img, faces, rng, []

    def lfw(self, x, y, size):
        """A face of the LFW subset, size x size px at (x, y), with hair and shoulders. Returns the face box."""
        self.placed.append(('lfw', x, y, size, int(self.rng.integers(1 << 62))))
        return (x, y, size, size)

    def head(self, x, y, face_w):
        """The astronaut's or the camera man's head with its face face_w px wide at (x, y). Returns the face box."""
        name = sorted(HEADS)[self.rng.integers(len(HEADS))]
        _, (_, _, fw, fh) = HEADS[name]
        scale = face_w / fw
        self.placed.append((name, x, y, face_w, int(self.rng.integers(1 << 62))))
        return (x, y, round(fw * scale), round(fh * scale))

    def draw(self):
        for kind, x, y, size, seed in self.placed:
            if kind == 'lfw':
                self.body(np.random.default_rng(seed + 1), x, y, size)
        for kind, x, y, size, seed in self.placed:
            rng = np.random.default_rng(seed)
            if kind == 'lfw':
                self.lfw_head(rng, x, y, size)
            else:
                self.sample_head(rng, kind, x, y, size)

    def body(self, rng, x, y, size):
        # Shoulders under the head: a suit, a dress, an ao dai.
        sw, sh = int(size * 2.6), int(size * 1.6)
        clothes = np.broadcast_to(np.array(CLOTHES[rng.integers(len(CLOTHES))], np.float32), (sh, sw, 3))
        clothes = clothes * (0.85 + 0.3 * noise(rng, sw, sh, max(2, size // 4)))[..., None]
        blend(self.img, clothes, ellipse_mask(sw, sh, sw / 2, sh, sw / 2, sh * 0.75, size * 0.05),
              x - (sw - size) // 2, y + int(size * 0.55))

    def lfw_head(self, rng, x, y, size):
        grey = self.faces.lfw[rng.integers(len(self.faces.lfw))]
        if rng.random() < 0.5:
            grey = grey[:, ::-1]
        face = np.asarray(Image.fromarray(grey).resize((size, size), Image.BICUBIC), np.float32) / 255
        skin = np.array(SKIN[rng.integers(len(SKIN))], np.float32)
        face_rgb = face[..., None] * skin * 1.45
        # Hair around and above the face, then the face with a soft edge.
        hw, hh = int(size * 1.5), int(size * 1.45)
        hx, hy = x - (hw - size) // 2, y - int(size * 0.38)
        hair = np.broadcast_to(np.array(HAIR[rng.integers(len(HAIR))], np.float32), (hh, hw, 3))
        hair = hair * (0.8 + 0.4 * noise(rng, hw, hh, max(2, size // 10)))[..., None]
        blend(self.img, hair, ellipse_mask(hw, hh, hw / 2, hh / 2, hw / 2, hh / 2, size * 0.06), hx, hy)
        blend(self.img, face_rgb, feather_mask(size, size, size * 0.08), x, y)

    def sample_head(self, rng, name, x, y, face_w):
        (cx, cy, cw, ch), (fx, fy, fw, fh) = HEADS[name]
        scale = face_w / fw
        head = self.faces.heads[name].crop((cx, cy, cx + cw, cy + ch))
        if rng.random() < 0.5:
            head = head.transpose(Image.FLIP_LEFT_RIGHT)
            fx = cw - fx - fw
        pw, ph = max(1, round(cw * scale)), max(1, round(ch * scale))
        patch = np.asarray(head.resize((pw, ph), Image.BICUBIC), np.float32)
        px, py = x - round(fx * scale), y - round(fy * scale)
        blend(self.img, patch, ellipse_mask(pw, ph, pw / 2, ph / 2, pw * 0.52, ph * 0.52, max(2, pw * 0.05)), px, py)


def free(box, placed, pad):
    x, y, w, h = box
    return all(x + w + pad <= p[0] or p[0] + p[2] + pad <= x or y + h + pad <= p[1] or p[1] + p[3] + pad <= y
               for p in placed)


def compose(index, w, h, seed, faces):
    """One photo at w x h: its pixels (float RGB) and its face boxes in px."""
    rng = np.random.default_rng(seed * 1000 + index)
    kind = KINDS[index % len(KINDS)]
    img = background(BACKGROUNDS[index % len(BACKGROUNDS)], rng, w, h, seed * 1000 + index)
    people = People(img, faces, rng)
    short = min(w, h)
    unit = short / 1333  # sizes below are for a 2000 x 1333 proxy
    boxes = []
    if kind == 'portrait':
        fw = int(short * rng.uniform(0.25, 0.5))
        x = int(rng.uniform(0.1, 0.9) * (w - fw))
        y = int(rng.uniform(0.15, 0.6) * (h - fw * 1.2))
        boxes.append(people.head(x, y, fw))
    elif kind == 'couple':
        fw = int(short * rng.uniform(0.08, 0.22))
        gap = int(fw * rng.uniform(0.5, 1.4))
        x = int(rng.uniform(0.05, 0.95) * (w - 2 * fw - gap))
        y = int(rng.uniform(0.15, 0.7) * (h - fw * 1.3))
        first = people.head if rng.random() < 0.5 else people.lfw
        boxes.append(first(x, y, fw))
        x2, y2 = x + fw + gap, y + int(fw * rng.uniform(-0.15, 0.2))
        fw2 = int(fw * rng.uniform(0.85, 1.05))
        boxes.append(people.lfw(x2, y2, fw2) if rng.random() < 0.6 else
                     people.head(x2, y2, fw2))
    elif kind == 'group':
        rows = 2 + index % 2
        per_row = int(rng.integers(3, 6))
        size = int(rng.uniform(44, 90) * unit)
        row_y = int(rng.uniform(0.1, 0.5) * (h - rows * size * 1.8))
        for r in range(rows):
            span = per_row * size * 1.9
            x = int(rng.uniform(0.02, 0.98) * max(1, w - span))
            for _ in range(per_row):
                s = max(int(40 * unit), int(size * rng.uniform(0.92, 1.08)))
                fx = x + int(rng.uniform(-0.1, 0.1) * size)
                fy = row_y + int(rng.uniform(-0.15, 0.15) * size)
                if 0 <= fx and fx + s <= w and 0 <= fy and fy + s <= h and free((fx, fy, s, s), boxes, int(size * 0.5)):
                    boxes.append(people.lfw(fx, fy, s))
                x += int(size * rng.uniform(1.7, 2.1))
            row_y += int(size * rng.uniform(1.7, 2.0))
    elif kind == 'guests':
        wanted = int(rng.integers(3, 6))
        for _ in range(wanted * 40):
            if len(boxes) == wanted:
                break
            s = int(rng.uniform(50, 200) * unit)
            x, y = int(rng.integers(0, w - s)), int(rng.integers(int(s * 0.4), h - int(s * 1.2)))
            if not free((x, y, s, s), boxes, int(s * 0.8)):
                continue
            boxes.append(people.lfw(x, y, s) if rng.random() < 0.7 or s < 70 else
                         people.head(x, y, s))
    people.draw()
    return img, boxes, kind


def original_size(index):
    # 12 MP (4240 x 2827) to 24 MP (6000 x 4000), every fourth photo upright.
    w = 4240 + (index * 37) % 1761
    h = w * 2 // 3
    return (h, w) if index % 4 == 3 else (w, h)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('--count', type=int, default=24)
    parser.add_argument('--first', type=int, default=0)
    parser.add_argument('--seed', type=int, default=70)
    parser.add_argument('--edge', type=int, default=2000)
    parser.add_argument('--originals', action='store_true')
    parser.add_argument('--index', default='faces.json')
    args = parser.parse_args()
    missing = [n for n in ['lfw_subset.npy', *HEADS, 'grass.png', 'coffee.png'] if not os.path.exists(os.path.join(SAMPLES, n))]
    if missing:
        print(f'python3-skimage sample data is missing: {", ".join(missing)}', file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    faces = Faces()
    index_path = os.path.join(args.out, args.index)
    known = {}
    if os.path.exists(index_path):
        with open(index_path) as f:
            known = json.load(f)
    # Originals listed in any index of the folder are made already (another run's part).
    listed = set(known)
    for other in glob.glob(os.path.join(args.out, 'faces*.json')):
        with open(other) as f:
            listed.update(json.load(f))
    found = {}
    for index in range(args.first, args.first + args.count):
        if args.originals:
            name = f'IMG_{index:04d}.jpg'
            full_w, full_h = original_size(index)
            scale = 2000 / max(full_w, full_h)
            w, h = round(full_w * scale), round(full_h * scale)
        else:
            name = f'photo-{index:03d}.jpg'
            long_edge, short_edge = args.edge, round(args.edge * 2 / 3)
            w, h = (short_edge, long_edge) if index % 3 == 2 else (long_edge, short_edge)
            full_w, full_h = w, h
        path = os.path.join(args.out, name)
        if args.originals and os.path.exists(path) and name in listed:
            continue
        img, boxes, _ = compose(index, w, h, args.seed, faces)
        found[name] = [[round(v, 5) for v in (x / w, y / h, bw / w, bh / h)] for x, y, bw, bh in boxes]
        im = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
        if (full_w, full_h) != (w, h):
            im = im.resize((full_w, full_h), Image.BICUBIC)
        im.save(path + '.tmp', 'JPEG', quality=90)
        os.replace(path + '.tmp', path)
    known.update(found)
    with open(index_path + '.tmp', 'w') as f:
        f.write('{\n' + ',\n'.join(f' {json.dumps(k)}: {json.dumps(known[k])}' for k in sorted(known)) + '\n}\n')
    os.replace(index_path + '.tmp', index_path)
    return 0


if __name__ == '__main__':
    sys.exit(main())
