#!/usr/bin/env python3
"""Face recall of `nubo-vision-helper analyze` on a fixture of make_face_fixture.py.

    face_recall.py FIXTURE_DIR HELPER [--json]

A known face counts as found when a FACE box's centre lies inside the known
box and the known box's centre inside the FACE box. Prints
"recall F/T (P%), E extra boxes", or one JSON object with --json.
"""
import json
import os
import subprocess
import sys


def faces_of(output):
    boxes = []
    for line in output.splitlines():
        if line.startswith('FACE '):
            x, y, w, h = (float(v) for v in line.split()[1:5])
            boxes.append((x, y, w, h))
    return boxes


def inside(point, box):
    return box[0] <= point[0] <= box[0] + box[2] and box[1] <= point[1] <= box[1] + box[3]


def centre(box):
    return (box[0] + box[2] / 2, box[1] + box[3] / 2)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 64
    folder, helper = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, 'faces.json')) as f:
        known = json.load(f)
    found = total = extra = 0
    missed = []
    for name, boxes in sorted(known.items()):
        run = subprocess.run([helper, 'analyze', os.path.join(folder, name)], capture_output=True, text=True)
        if run.returncode != 0:
            print(f'{name}: helper failed ({run.returncode}): {run.stderr.strip()}', file=sys.stderr)
            return 1
        seen = faces_of(run.stdout)
        used = set()
        for box in boxes:
            total += 1
            hit = next((i for i, s in enumerate(seen) if i not in used and inside(centre(s), box) and inside(centre(box), s)), None)
            if hit is None:
                missed.append(f'{name} {box}')
            else:
                used.add(hit)
                found += 1
        extra += len(seen) - len(used)
    recall = found / total if total else 0.0
    if '--json' in sys.argv:
        print(json.dumps({'found': found, 'total': total, 'recall': recall, 'extra': extra, 'missed': missed}))
    else:
        print(f'recall {found}/{total} ({recall * 100:.1f}%), {extra} extra boxes')
    return 0


if __name__ == '__main__':
    sys.exit(main())
