# Writes a CFF OpenType font whose letters and digits map to glyphs without
# outlines: a face that loads but never inks. Bytes on stdout.
import io
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString

chars = [chr(c) for c in range(0x41, 0x5B)] + [chr(c) for c in range(0x61, 0x7B)] + [chr(c) for c in range(0x30, 0x3A)]
names = [".notdef"] + ["g%04X" % ord(c) for c in chars]
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({ord(c): "g%04X" % ord(c) for c in chars})
blank = {name: T2CharString(program=[600, "endchar"]) for name in names}
fb.setupCFF("BlankTestFace-Regular", {"FullName": "Blank Test Face"}, blank, {})
fb.setupHorizontalMetrics({name: (600, 0) for name in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Blank Test Face", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
fb.setupPost()
out = io.BytesIO()
fb.save(out)
sys.stdout.buffer.write(out.getvalue())
