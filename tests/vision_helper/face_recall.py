#!/usr/bin/env python3
"""Face recall of `nubo-vision-helper analyze` on a fixture of make_face_fixture.py
or make_wedding_photos.py.

    face_recall.py FIXTURE_DIR HELPER [--json]
    face_recall.py FIXTURE_DIR --outputs FILE [--json]

A known face counts as found when a FACE box's centre lies inside the known
box and the known box's centre inside the FACE box. Prints
"recall F/T (P%), E extra boxes, C s of CPU a photo, peak M MB" (the helper's
user and system time, so a busy machine does not blur it, and the largest
resident size of one run), or one JSON object with --json.
The helper runs with the environment the main program gives it.

With --outputs the FACE lines come from FILE instead of helper runs: each
photo's lines follow a line "PHOTO <file name>" (how a benchmark's peer
reports its boxes); the CPU time is then 0.
"""
import json
import os
import subprocess
import sys
import tempfile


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


def given_outputs(path):
    """{file name: output text} from a file of PHOTO lines each followed by its FACE lines."""
    given, current = {}, None
    with open(path) as f:
        for line in f:
            if line.startswith('PHOTO '):
                current = os.path.basename(line[6:].rstrip('\n'))
                given.setdefault(current, '')
            elif current is not None:
                given[current] += line
    return given


def main():
    args = [a for a in sys.argv[1:] if a != '--json']
    if len(args) < 2 or (args[1] == '--outputs' and len(args) < 3):
        print(__doc__, file=sys.stderr)
        return 64
    folder, helper = args[0], args[1]
    given = given_outputs(args[2]) if helper == '--outputs' else None
    with open(os.path.join(folder, 'faces.json')) as f:
        known = json.load(f)
    # The environment the main program gives the helper (malloc asking for huge pages).
    env = dict(os.environ)
    if 'glibc.malloc.hugetlb=' not in env.get('GLIBC_TUNABLES', ''):
        env['GLIBC_TUNABLES'] = ':'.join(filter(None, [env.get('GLIBC_TUNABLES'), 'glibc.malloc.hugetlb=1']))
    found = total = extra = runs = 0
    cpu = peak_kb = 0.0
    missed = []
    for name, boxes in sorted(known.items()):
        if given is not None:
            if name not in given:
                print(f'{name}: no output given', file=sys.stderr)
                return 1
            output = given[name]
        else:
            # Standard error goes to a file, so that reading standard output to its end cannot wait on it.
            with tempfile.TemporaryFile() as errors:
                run = subprocess.Popen([helper, 'analyze', os.path.join(folder, name)], stdout=subprocess.PIPE,
                                       stderr=errors, env=env)
                output = run.stdout.read().decode()
                run.stdout.close()
                # Reaped here, so that this run's own CPU time and peak resident size are read.
                _, status, usage = os.wait4(run.pid, 0)
                run.returncode = os.waitstatus_to_exitcode(status)
                errors.seek(0)
                stderr = errors.read().decode(errors='replace')
            cpu += usage.ru_utime + usage.ru_stime
            peak_kb = max(peak_kb, usage.ru_maxrss)
            if run.returncode != 0:
                print(f'{name}: helper failed ({run.returncode}): {stderr.strip()}', file=sys.stderr)
                return 1
        runs += 1
        seen = faces_of(output)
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
    peak_mb = peak_kb / 1024  # ru_maxrss is in kB on Linux; 0 when no helper ran
    if '--json' in sys.argv:
        print(json.dumps({'found': found, 'total': total, 'recall': recall, 'extra': extra, 'cpu': cpu_each,
                          'peak_mb': peak_mb, 'missed': missed}))
    else:
        print(f'recall {found}/{total} ({recall * 100:.1f}%), {extra} extra boxes, {cpu_each:.2f} s of CPU a photo, '
              f'peak {peak_mb:.0f} MB')
    return 0


if __name__ == '__main__':
    sys.exit(main())
