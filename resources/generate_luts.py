#!/usr/bin/env python3
"""Writes the film and analog looks as .cube files: luts/film/<id>.cube and
luts/analog/<id>.cube under the folder given. Each look is a small formula
(white balance, contrast, saturation, lifted blacks, tinted shadows and
highlights, monochrome) sampled on a 17-point grid; the output is the same on
every run."""
import os
import sys

SIZE = 17

# id: parameters (defaults below). warm/tint shift red-blue and green-magenta,
# contrast and sat scale around mid grey and the luminance, fade lifts blacks,
# shadow/highlight tint the ends, mono turns the picture into one colour.
DEFAULTS = dict(warm=0.0, tint=0.0, contrast=1.0, sat=1.0, fade=0.0, gamma=1.0,
                shadow=(0, 0, 0), highlight=(0, 0, 0), mono=None, keep_red=False)

FILM = {
    'film-neutral-160': dict(contrast=0.95, sat=0.92, fade=0.02),
    'film-pastel-200': dict(warm=0.02, contrast=0.85, sat=0.8, fade=0.06, gamma=0.95),
    'film-vivid-50': dict(contrast=1.18, sat=1.3),
    'film-silver-400': dict(mono=(1.0, 1.0, 1.0), contrast=1.1, fade=0.03),
    'instant-warm-690': dict(warm=0.06, contrast=0.9, sat=0.85, fade=0.08, highlight=(0.03, 0.02, -0.02)),
    'instant-cool-669': dict(warm=-0.05, tint=-0.02, contrast=0.9, sat=0.8, fade=0.07),
    'pastel-pro-400': dict(warm=0.015, contrast=0.88, sat=0.78, fade=0.05, gamma=0.93),
    'emerald-daylight-400': dict(tint=0.03, sat=0.95, shadow=(-0.02, 0.03, 0.01)),
    'studio-soft-800': dict(contrast=0.82, sat=0.9, fade=0.04, gamma=0.96),
    'ambient-emerald-800': dict(tint=0.04, contrast=0.92, sat=0.88, shadow=(-0.03, 0.04, 0.02), fade=0.03),
    'golden-portrait-160': dict(warm=0.05, sat=0.95, highlight=(0.03, 0.02, -0.03)),
    'classic-portrait-400': dict(warm=0.025, contrast=1.03, sat=0.94),
    'radiant-portrait-800': dict(warm=0.03, contrast=1.06, sat=1.08, gamma=0.96),
    'warm-reversal-200': dict(warm=0.045, contrast=1.12, sat=1.12),
    'amber-sun-200': dict(warm=0.07, sat=1.02, highlight=(0.04, 0.02, -0.04)),
    'crisp-slide-100': dict(contrast=1.2, sat=1.18, warm=-0.01),
    'tungsten-cinema-800': dict(warm=-0.07, contrast=1.08, sat=0.9, shadow=(-0.02, 0.0, 0.04)),
    'grain-mono-3200': dict(mono=(1.0, 1.0, 1.0), contrast=1.25, fade=0.05),
}

ANALOG = {
    'bw-black-white': dict(mono=(1.0, 1.0, 1.0), contrast=1.35),
    'bw-black-white-3': dict(mono=(1.06, 1.0, 0.88), contrast=1.1),
    'bw-black-white-fade': dict(mono=(1.0, 1.0, 1.0), contrast=0.85, fade=0.1),
    'bw-red': dict(mono=(1.15, 0.55, 0.5)),
    'bw-green': dict(mono=(0.55, 1.1, 0.6)),
    'bw-blue': dict(mono=(0.5, 0.7, 1.2)),
    'bw-magenta': dict(mono=(1.1, 0.5, 1.05)),
    'analog-selective-red': dict(keep_red=True, contrast=1.08),
    'analog-amber-clean': dict(warm=0.05, contrast=1.04, sat=1.05),
    'analog-cinematic-02': dict(contrast=1.1, sat=0.9, shadow=(-0.03, 0.01, 0.05), highlight=(0.04, 0.02, -0.03)),
    'analog-cinematic-gold': dict(warm=0.05, contrast=1.1, sat=0.95, highlight=(0.05, 0.03, -0.04)),
    'analog-art-blue': dict(warm=-0.06, sat=0.85, shadow=(-0.02, 0.0, 0.05)),
    'analog-rich-50': dict(contrast=1.12, sat=1.35),
    'analog-warm-01': dict(warm=0.06, contrast=0.95, fade=0.04),
    'analog-vintage-01': dict(warm=0.05, contrast=0.9, sat=0.8, fade=0.08, highlight=(0.03, 0.02, -0.03)),
    'analog-moody-01': dict(contrast=1.08, sat=0.75, gamma=1.08, shadow=(-0.01, 0.01, 0.03)),
    'analog-chrome-01': dict(contrast=1.22, sat=1.15, warm=-0.015),
    'analog-noir-01': dict(mono=(1.0, 1.0, 1.0), contrast=1.45, gamma=1.1),
    'analog-bronze-01': dict(mono=(1.12, 0.95, 0.72), contrast=1.05, fade=0.03),
}


def clamp(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def look(p, r, g, b):
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    if p['mono'] is not None:
        mr, mg, mb = p['mono']
        r, g, b = y * mr, y * mg, y * mb
    elif p['keep_red']:
        # Reds stay; every other hue goes to grey, with a soft edge.
        redness = clamp((r - max(g, b)) * 3.0)
        r, g, b = (y + (r - y) * redness, y + (g - y) * redness, y + (b - y) * redness)
    else:
        r, g, b = (y + (r - y) * p['sat'], y + (g - y) * p['sat'], y + (b - y) * p['sat'])
    r, g, b = r + p['warm'], g + p['tint'], b - p['warm']
    out = []
    for c in (r, g, b):
        c = clamp(c) ** p['gamma']
        c = 0.5 + (c - 0.5) * p['contrast']
        out.append(c)
    y = clamp(0.2126 * out[0] + 0.7152 * out[1] + 0.0722 * out[2])
    lo, hi = (1.0 - y) ** 2, y ** 2
    return [clamp(p['fade'] + (1.0 - p['fade']) * clamp(c) + lo * s + hi * h)
            for c, s, h in zip(out, p['shadow'], p['highlight'])]


def write_cube(path, name, params):
    p = dict(DEFAULTS, **params)
    lines = [f'TITLE "{name}"', f'LUT_3D_SIZE {SIZE}', 'DOMAIN_MIN 0.0 0.0 0.0', 'DOMAIN_MAX 1.0 1.0 1.0']
    step = 1.0 / (SIZE - 1)
    for bi in range(SIZE):
        for gi in range(SIZE):
            for ri in range(SIZE):  # red varies fastest
                r, g, b = look(p, ri * step, gi * step, bi * step)
                lines.append(f'{r:.6f} {g:.6f} {b:.6f}')
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: generate_luts.py <resource folder>')
    root = sys.argv[1]
    for folder, looks in (('film', FILM), ('analog', ANALOG)):
        os.makedirs(os.path.join(root, 'luts', folder), exist_ok=True)
        for look_id, params in looks.items():
            write_cube(os.path.join(root, 'luts', folder, look_id + '.cube'), look_id, params)


if __name__ == '__main__':
    main()
