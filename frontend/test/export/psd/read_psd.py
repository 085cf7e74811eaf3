# Reads a PSD or PSB with psd-tools and prints what a test checks, as JSON:
# version, size, resolution, every layer (name, bounds, blend mode, opacity,
# clipping, kind, and for type layers the text, font names and sizes) and,
# when asked, the composite's mean colour, or ("relaid X,Y") how far the
# stored composite is from psd-tools laying the layers over each other and
# the stored composite's colour at pixel X,Y.
import json
import sys

from psd_tools import PSDImage
from psd_tools.constants import Resource


def layer_info(layer):
    out = {
        'name': layer.name,
        'bounds': list(layer.bbox),
        'blend': str(layer.blend_mode).split('.')[-1],
        'opacity': layer.opacity,
        'clipping': bool(layer.clipping_layer),
        'kind': layer.kind,
    }
    if layer.kind == 'type':
        out['text'] = layer.text
        fonts = layer.resource_dict['FontSet']
        runs = layer.engine_dict['StyleRun']['RunArray']
        names = []
        sizes = []
        tracking = []
        for run in runs:
            data = run['StyleSheet']['StyleSheetData']
            names.append(str(fonts[data['Font']]['Name']).strip("'"))
            sizes.append(float(data['FontSize']))
            tracking.append(float(data.get('Tracking', 0)))
        out['fonts'] = names
        out['sizes'] = sizes
        out['tracking'] = tracking
        out['transform'] = [float(v) for v in layer.transform]
    return out


def main():
    path = sys.argv[1]
    with open(path, 'rb') as f:
        head = f.read(6)
    psd = PSDImage.open(path)
    res = psd.image_resources.get_data(Resource.RESOLUTION_INFO)
    out = {
        'signature': head[:4].decode('ascii'),
        'version': head[5],
        'width': psd.width,
        'height': psd.height,
        'dpi': res.horizontal / 65536 if res is not None else None,
        'layers': [layer_info(l) for l in psd],
    }
    if len(sys.argv) > 2 and sys.argv[2] == 'composite':
        image = psd.composite(force=False).convert('RGB')
        px = list(image.getdata())
        out['compositeMean'] = [sum(p[i] for p in px) / len(px) for i in range(3)]
    if len(sys.argv) > 3 and sys.argv[2] == 'relaid':
        import numpy
        stored = numpy.asarray(psd.composite(force=False).convert('RGB'), dtype=numpy.int16)
        relaid = numpy.asarray(psd.composite(force=True).convert('RGB'), dtype=numpy.int16)
        x, y = (int(v) for v in sys.argv[3].split(','))
        out['relaidMaxDiff'] = int(numpy.abs(stored - relaid).max())
        out['storedAt'] = [int(v) for v in stored[y, x]]
    print(json.dumps(out))


main()
