# Reference port of the software blur and dilation of alpha planes, written
# from their definitions with numpy: three rounds of a horizontal then a
# vertical box mean (values outside the plane count as 0, each mean rounded
# half up), and a running maximum over centred windows cut at the edges.
# Reads {"cases": [{plane, width, height, op, ...}]} on stdin, prints the
# resulting planes.
import json
import math
import sys

import numpy as np


def box_width(sigma):
    if not (isinstance(sigma, (int, float)) and math.isfinite(sigma) and sigma > 0):
        return 0
    w = max(2, math.floor(sigma * 3 * math.sqrt(2 * math.pi) / 4 + 0.5))
    return w + 1 if w % 2 == 0 else w


def box_mean(plane, w, axis):
    r = (w - 1) // 2
    pad = [(0, 0), (0, 0)]
    pad[axis] = (r, r)
    padded = np.pad(plane.astype(np.int64), pad)
    total = np.zeros_like(plane, dtype=np.int64)
    for k in range(w):
        if axis == 1:
            total += padded[:, k:k + plane.shape[1]]
        else:
            total += padded[k:k + plane.shape[0], :]
    return np.floor(total / w + 0.5).astype(np.int64)


def blur(plane, sx, sy):
    wx, wy = box_width(sx), box_width(sy)
    for _ in range(3):
        if wx:
            plane = box_mean(plane, wx, 1)
        if wy:
            plane = box_mean(plane, wy, 0)
    return plane


def dilate(plane, dx, dy):
    out = plane.copy()
    for axis, d in ((1, dx), (0, dy)):
        r = int(math.floor(d + 0.5)) if d and d > 0 else 0
        if r == 0:
            continue
        src = out.copy()
        n = src.shape[axis]
        for i in range(n):
            lo, hi = max(0, i - r), min(n - 1, i + r)
            if axis == 1:
                out[:, i] = src[:, lo:hi + 1].max(axis=1)
            else:
                out[i, :] = src[lo:hi + 1, :].max(axis=0)
    return out


def main():
    request = json.load(sys.stdin)
    results = []
    for case in request["cases"]:
        plane = np.array(case["plane"], dtype=np.int64).reshape(case["height"], case["width"])
        if case["op"] == "blur":
            out = blur(plane, case["sigmaX"], case["sigmaY"])
        elif case["op"] == "width":
            results.append(box_width(case["sigma"]))
            continue
        else:
            out = dilate(plane, case["dx"], case["dy"])
        results.append(out.reshape(-1).tolist())
    json.dump(results, sys.stdout)


main()
