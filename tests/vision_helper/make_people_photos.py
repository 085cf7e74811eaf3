#!/usr/bin/python3
"""Writes 2,000 px proxies of real people on textured backgrounds, with their faces' boxes.

A check set apart from make_wedding_photos.py, whose faces (the LFW subset,
the astronaut and the camera man of python3-skimage) the face passes were
tuned on: the faces here come from other real photos that Debian ships,

    grace_hopper.jpg    python-matplotlib-data  a frontal colour portrait, glasses and cap
    messi5.jpg          opencv-doc              a face turned down and aside, motion and crowd
    basketball1.png     opencv-doc              a small grey face, low resolution

cut out with their hair and a feathered edge and pasted at many sizes (from 3 %
of the short edge in groups to close-ups of two thirds of it), flipped,
lit brighter or darker and tinted, onto foliage, fabric, real textures and an
animal's fur (the baboon of opencv-doc and the cat of python3-skimage, whose eyes
draw stray boxes). The photos cycle through

    closeup   one face of 40-66 % of the short edge
    portrait  one face of 16-35 %
    couple    two faces of 7-20 %
    group     6-12 faces of 3-6 % (40-80 px on a 2,000 x 1,333 proxy) in two rows
    guests    3-6 faces of 3-15 % scattered
    animal    no face, a close crop of an animal's face: only extra boxes can happen

    make_people_photos.py OUT_DIR [--count N] [--seed S]

Writes OUT_DIR/people-NNN.jpg (2000 x 1333, every third one upright) and
OUT_DIR/faces.json in the form of make_wedding_photos.py: {file: [[x, y, w, h], ...]}
in fractions of the photo, origin top left. Exits 2 when a source photo is missing.
"""
import argparse
import json
import os
import sys

import numpy as np
from PIL import Image, ImageEnhance

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_wedding_photos as wedding  # noqa: E402  (backgrounds and blending)

OPENCV_DATA = '/usr/share/doc/opencv-doc/examples/data'
MATPLOTLIB_DATA = '/usr/share/matplotlib/mpl-data/sample_data'
# Each source: its file, the head's crop (x, y, w, h) and the face inside the crop (x, y, w, h),
# checked by eye on the source photo (eyebrows to chin, ear to ear less the hair).
HEADS = {
    'hopper': (os.path.join(MATPLOTLIB_DATA, 'grace_hopper.jpg'), (120, 20, 290, 360), (50, 130, 185, 185)),
    'messi': (os.path.join(OPENCV_DATA, 'messi5.jpg'), (190, 52, 84, 96), (28, 36, 42, 45)),
    'basketball': (os.path.join(OPENCV_DATA, 'basketball1.png'), (46, 72, 76, 80), (20, 24, 36, 40)),
}
ANIMALS = [os.path.join(OPENCV_DATA, 'baboon.jpg'), os.path.join(wedding.SAMPLES, 'chelsea.png')]
KINDS = ['group', 'closeup', 'couple', 'guests', 'portrait', 'group', 'animal', 'guests', 'couple', 'closeup']
BACKGROUNDS = ['foliage', 'fur', 'fabric', 'texture', 'foliage', 'plasma', 'fur', 'fabric']
SKIN_TINTS = [(1.0, 0.82, 0.7), (0.95, 0.75, 0.6), (1.0, 0.88, 0.78), (0.8, 0.6, 0.45)]


def fur(rng, w, h):
    """An animal's coat (and eyes) filling the frame: a crop of the baboon or the cat, enlarged, with grain."""
    im = Image.open(ANIMALS[rng.integers(len(ANIMALS))]).convert('RGB')
    cw, ch = im.size
    scale = rng.uniform(0.5, 0.9)
    crop_w = int(cw * scale)
    crop_h = min(ch, int(crop_w * h / w))
    x0, y0 = rng.integers(0, cw - crop_w + 1), rng.integers(0, ch - crop_h + 1)
    img = np.asarray(im.crop((x0, y0, x0 + crop_w, y0 + crop_h)).resize((w, h), Image.BICUBIC), np.float32)
    return img + (wedding.noise(rng, w, h, 1) - 0.5)[..., None] * 20


def background(kind, rng, w, h, seed):
    return fur(rng, w, h) if kind == 'fur' else wedding.background(kind, rng, w, h, seed)


class Heads:
    def __init__(self):
        self.images = {}
        for name, (path, crop, _) in HEADS.items():
            x, y, w, h = crop
            self.images[name] = Image.open(path).convert('RGB').crop((x, y, x + w, y + h))

    def paste(self, img, rng, name, x, y, face_w):
        """The head `name` with its face face_w px wide at (x, y) of img. Returns the face box."""
        _, (_, _, cw, ch), (fx, fy, fw, fh) = HEADS[name]
        head = self.images[name]
        if rng.random() < 0.5:
            head = head.transpose(Image.FLIP_LEFT_RIGHT)
            fx = cw - fx - fw
        head = ImageEnhance.Brightness(head).enhance(rng.uniform(0.7, 1.25))
        head = ImageEnhance.Contrast(head).enhance(rng.uniform(0.8, 1.2))
        scale = face_w / fw
        pw, ph = max(1, round(cw * scale)), max(1, round(ch * scale))
        patch = np.asarray(head.resize((pw, ph), Image.BICUBIC if scale > 1 else Image.LANCZOS), np.float32)
        if name == 'basketball' or rng.random() < 0.3:
            patch = patch.mean(axis=2, keepdims=True) * np.array(SKIN_TINTS[rng.integers(len(SKIN_TINTS))], np.float32)
        px, py = x - round(fx * scale), y - round(fy * scale)
        mask = wedding.ellipse_mask(pw, ph, pw / 2, ph / 2, pw * 0.52, ph * 0.52, max(2, pw * 0.05))
        wedding.blend(img, patch, mask, px, py)
        return (x, y, round(fw * scale), round(fh * scale))


def pick(rng, size):
    """A source fit for a face of `size` px: the low-resolution ones only where they are not enlarged much."""
    names = ['hopper']
    if size <= 140:
        names.append('messi')
    if size <= 110:
        names.append('basketball')
    return names[rng.integers(len(names))]


def compose(index, w, h, seed, heads):
    rng = np.random.default_rng(seed * 1000 + index)
    kind = KINDS[index % len(KINDS)]
    bg = 'fur' if kind == 'animal' else BACKGROUNDS[index % len(BACKGROUNDS)]
    img = background(bg, rng, w, h, seed * 1000 + index)
    short = min(w, h)
    wanted = []  # (x, y, size) of each face, placed so that no head covers another face
    if kind == 'closeup':
        s = int(short * rng.uniform(0.4, 0.66))
        wanted.append((int(rng.uniform(0.1, 0.9) * (w - s)), int(rng.uniform(0.25, 0.75) * (h - s)), s))
    elif kind == 'portrait':
        s = int(short * rng.uniform(0.16, 0.35))
        wanted.append((int(rng.uniform(0.05, 0.95) * (w - s)), int(rng.uniform(0.2, 0.7) * (h - s)), s))
    elif kind == 'couple':
        s = int(short * rng.uniform(0.07, 0.2))
        gap = int(s * rng.uniform(0.7, 1.4))
        x, y = int(rng.uniform(0.05, 0.95) * (w - 2 * s - gap)), int(rng.uniform(0.2, 0.7) * (h - s * 1.3))
        wanted += [(x, y, s), (x + s + gap, y + int(s * rng.uniform(-0.15, 0.15)), int(s * rng.uniform(0.85, 1.05)))]
    elif kind == 'group':
        total = int(rng.integers(6, 13))
        s0 = short * rng.uniform(0.03, 0.06)
        per_row = (total + 1) // 2
        step = s0 * rng.uniform(1.9, 2.3)
        x0 = rng.uniform(0.03, 0.97) * max(1, w - per_row * step)
        y = rng.uniform(0.15, 0.6) * (h - 3 * s0)
        for i in range(total):
            r, c = divmod(i, per_row)
            s = max(int(short * 0.03) + 1, int(s0 * rng.uniform(0.92, 1.08)))
            wanted.append((int(x0 + c * step + r * step / 2), int(y + r * s0 * 1.9 + rng.uniform(-0.1, 0.1) * s0), s))
    elif kind == 'guests':
        count = int(rng.integers(3, 7))
        for _ in range(count * 40):
            if len(wanted) == count:
                break
            s = int(short * rng.uniform(0.03, 0.15))
            x, y = int(rng.integers(0, w - s)), int(rng.integers(int(s * 0.5), h - int(s * 1.2)))
            if wedding.free((x, y, s, s), [(a, b, c, c) for a, b, c in wanted], int(s * 0.9)):
                wanted.append((x, y, s))
    boxes = []
    for x, y, s in wanted:
        if 0 <= x and x + s <= w and 0 <= y and y + s <= h:
            boxes.append(heads.paste(img, rng, pick(rng, s), x, y, s))
    return img, boxes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('--count', type=int, default=100)
    parser.add_argument('--seed', type=int, default=31)
    args = parser.parse_args()
    needed = [path for path, _, _ in HEADS.values()] + ANIMALS
    missing = [p for p in needed if not os.path.exists(p)]
    if missing:
        print(f'source photos are missing (opencv-doc, python-matplotlib-data): {", ".join(missing)}', file=sys.stderr)
        return 2
    os.makedirs(args.out, exist_ok=True)
    heads = Heads()
    known = {}
    for index in range(args.count):
        w, h = (1333, 2000) if index % 3 == 2 else (2000, 1333)
        name = f'people-{index:03d}.jpg'
        img, boxes = compose(index, w, h, args.seed, heads)
        known[name] = [[round(v, 5) for v in (x / w, y / h, bw / w, bh / h)] for x, y, bw, bh in boxes]
        path = os.path.join(args.out, name)
        Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).save(path + '.tmp', 'JPEG', quality=90)
        os.replace(path + '.tmp', path)
    with open(os.path.join(args.out, 'faces.json'), 'w') as f:
        f.write('{\n' + ',\n'.join(f' {json.dumps(k)}: {json.dumps(known[k])}' for k in sorted(known)) + '\n}\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
