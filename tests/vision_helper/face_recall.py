#!/usr/bin/env python3
"""Face recall of `nubo-vision-helper analyze` on a fixture of make_face_fixture.py.

    face_recall.py FIXTURE_DIR HELPER [--json]

A known face counts as found when a FACE box's centre lies inside the known
box and the known box's centre inside the FACE box. Prints
"recall F/T (P%), E extra boxes, C s of CPU a photo" (the helper's user and
system time, so a busy machine does not blur it), or one JSON object with --json.
"""
import json
import os
import resource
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
    # The environment the main program gives the helper (malloc asking for huge pages).
    env = dict(os.environ)
    if 'glibc.malloc.hugetlb=' not in env.get('GLIBC_TUNABLES', ''):
        env['GLIBC_TUNABLES'] = ':'.join(filter(None, [env.get('GLIBC_TUNABLES'), 'glibc.malloc.hugetlb=1']))
    found = total = extra = runs = 0
    cpu = 0.0
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_before = usage.ru_utime + usage.ru_stime
    missed = []
    for name, boxes in sorted(known.items()):
        run = subprocess.Popen([helper, 'analyze', os.path.join(folder, name)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env)
        stdout, stderr = run.communicate()
        # The child is reaped by communicate(); its CPU time is what the children's total grew by.
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu += usage.ru_utime + usage.ru_stime - cpu_before
        cpu_before = usage.ru_utime + usage.ru_stime
        runs += 1
        if run.returncode != 0:
            print(f'{name}: helper failed ({run.returncode}): {stderr.strip()}', file=sys.stderr)
            return 1
        seen = faces_of(stdout)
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
    cpu_each = cpu / runs if runs else 0.0
    if '--json' in sys.argv:
        print(json.dumps({'found': found, 'total': total, 'recall': recall, 'extra': extra, 'cpu': cpu_each,
                          'missed': missed}))
    else:
        print(f'recall {found}/{total} ({recall * 100:.1f}%), {extra} extra boxes, {cpu_each:.2f} s of CPU a photo')
    return 0


if __name__ == '__main__':
    sys.exit(main())
