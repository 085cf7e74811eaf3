# Prints every layer of a PSD or PSB as psd-tools reads it, as JSON: the path
# of child indices (bottom first), name, kind, box, opacity, blend mode,
# visibility, clipping and the mask's box; for type layers the text, its
# transform and each style run's length, font name and size.
import json
import sys

from psd_tools import PSDImage


def walk(group, prefix, out):
    for index, layer in enumerate(group):
        path = f"{prefix}/{index}" if prefix else str(index)
        item = {
            'id': path,
            'name': layer.name,
            'kind': layer.kind,
            'bbox': list(layer.bbox),
            'opacity': layer.opacity,
            'blend': str(layer.blend_mode).split('.')[-1],
            'visible': bool(layer.visible),
            'clipping': bool(layer.clipping_layer),
        }
        if layer.has_effects():
            item['effects'] = sorted(type(e).__name__ for e in layer.effects if e.enabled)
        if layer.mask is not None:
            item['mask'] = list(layer.mask.bbox)
        if layer.kind == 'type':
            item['text'] = layer.text
            fonts = layer.resource_dict['FontSet']
            style = layer.engine_dict['StyleRun']
            item['runs'] = [
                {
                    'length': int(length),
                    'font': str(fonts[run['StyleSheet']['StyleSheetData']['Font']]['Name']).strip("'"),
                    'size': float(run['StyleSheet']['StyleSheetData']['FontSize']),
                }
                for length, run in zip(style['RunLengthArray'], style['RunArray'])
            ]
            item['transform'] = [float(v) for v in layer.transform]
        out.append(item)
        if layer.is_group():
            walk(layer, path, out)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(0)
    psd = PSDImage.open(sys.argv[1])
    layers = []
    walk(psd, '', layers)
    print(json.dumps({'width': psd.width, 'height': psd.height, 'layers': layers}))
