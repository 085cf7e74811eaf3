#!/usr/bin/env python3
"""Writes photos with faces at known places, for measuring face recall.

Real wedding photos are not available, so the heads of two sample photos of
python3-skimage (the astronaut, facing the camera, and the camera man, half
turned) are pasted onto textured backgrounds with ImageMagick, at several
sizes, mirrored or not, some close to the edges. The photos are proxy-sized
JPEGs (2000 px on the long edge), landscape and portrait.

    make_face_fixture.py OUT_DIR [--count N] [--seed S]

Writes OUT_DIR/face-NN.jpg and OUT_DIR/faces.json: {file: [[x, y, w, h], ...]}
with each face's box in fractions of the photo (origin top left).
"""
import argparse
import json
import os
import random
import subprocess
import sys

SAMPLES = '/usr/lib/python3/dist-packages/skimage/data'
# name: (crop of the sample photo w, h, x, y; the face inside the crop x, y, w, h)
HEADS = {
    'astronaut': ((155, 175, 150, 30), (30, 35, 95, 105), 'astronaut.png'),
    'camera': ((150, 160, 150, 75), (30, 25, 90, 100), 'camera.png'),
}
# Face widths as shares of the photo's short edge: from group-photo faces to close portraits.
FACE_SHARES = [0.035, 0.045, 0.055, 0.065, 0.08, 0.1, 0.13, 0.17, 0.22]


def convert_tool():
    for tool in ('/usr/bin/convert', 'convert'):
        if os.path.sep not in tool or os.path.exists(tool):
            return tool
    return 'convert'


def overlaps(a, b, pad):
    return not (a[0] + a[2] + pad <= b[0] or b[0] + b[2] + pad <= a[0] or a[1] + a[3] + pad <= b[1] or b[1] + b[3] + pad <= a[1])


def plan_photo(rng, index):
    landscape = index % 3 != 2
    width, height = (2000, 1333) if landscape else (1333, 2000)
    short = min(width, height)
    heads = []
    placed = []
    wanted = 1 + index % 4
    for _ in range(wanted * 30):
        if len(heads) == wanted:
            break
        name = rng.choice(sorted(HEADS))
        (cw, ch, _, _), (fx, fy, fw, fh), _ = HEADS[name]
        face_w = round(rng.choice(FACE_SHARES) * short)
        scale = face_w / fw
        hw, hh = round(cw * scale), round(ch * scale)
        # Near an edge one time in three, anywhere else otherwise; the head stays whole in the photo.
        if rng.random() < 0.33:
            edge = rng.choice('lrtb')
            x = 2 if edge == 'l' else width - hw - 2 if edge == 'r' else rng.randint(0, width - hw)
            y = 2 if edge == 't' else height - hh - 2 if edge == 'b' else rng.randint(0, height - hh)
        else:
            x, y = rng.randint(0, width - hw), rng.randint(0, height - hh)
        box = (x, y, hw, hh)
        if any(overlaps(box, p, round(0.02 * short)) for p in placed):
            continue
        placed.append(box)
        mirrored = rng.random() < 0.5
        face_x = x + (hw - round((fx + fw) * scale) if mirrored else round(fx * scale))
        heads.append({
            'name': name, 'x': x, 'y': y, 'w': hw, 'h': hh, 'mirrored': mirrored,
            'face': [face_x / width, (y + fy * scale) / height, fw * scale / width, fh * scale / height],
        })
    return width, height, heads


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('--count', type=int, default=24)
    parser.add_argument('--seed', type=int, default=59)
    args = parser.parse_args()
    for _, _, sample in HEADS.values():
        if not os.path.exists(os.path.join(SAMPLES, sample)):
            print(f'python3-skimage sample photo {sample} is missing', file=sys.stderr)
            return 2
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    faces = {}
    for index in range(args.count):
        width, height, heads = plan_photo(rng, index)
        name = f'face-{index:02d}.jpg'
        # A soft texture (plasma made small and enlarged) or a gradient behind the heads.
        if index % 2 == 0:
            background = ['-size', f'{width // 4}x{height // 4}', '-seed', str(args.seed * 100 + index), 'plasma:',
                          '-resize', f'{width}x{height}!']
        else:
            background = ['-size', f'{width}x{height}', f'gradient:#{rng.randrange(1 << 24):06x}-#{rng.randrange(1 << 24):06x}']
        cmd = [convert_tool(), *background, '-colorspace', 'sRGB', '-type', 'TrueColor']
        for h in heads:
            (cw, ch, cx, cy), _, sample = HEADS[h['name']]
            cmd += ['(', os.path.join(SAMPLES, sample), '-colorspace', 'sRGB', '-type', 'TrueColor',
                    '-crop', f'{cw}x{ch}+{cx}+{cy}', '+repage', '-resize', f'{h["w"]}x{h["h"]}!']
            if h['mirrored']:
                cmd.append('-flop')
            cmd += [')', '-geometry', f'+{h["x"]}+{h["y"]}', '-composite']
        cmd += ['-quality', '90', os.path.join(args.out, name)]
        subprocess.run(cmd, check=True)
        faces[name] = [[round(v, 5) for v in h['face']] for h in heads]
    with open(os.path.join(args.out, 'faces.json'), 'w') as f:
        json.dump(faces, f, indent=1, sort_keys=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
