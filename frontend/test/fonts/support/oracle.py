"""fontTools as the oracle of the front end's font readers, and the writer of
their fixtures. Each command prints JSON.

  features PATH [INDEX]        GSUB and GPOS FeatureList tags of a face
  cmap PATH N                  the first N code points of the best cmap whose glyph is not .notdef
  ttc OUT PATH...              a TrueType collection of the given fonts
  woff IN OUT                  the font as WOFF (zlib)
  alternates IN OUT FAMILY     the font renamed FAMILY, its GSUB replaced by salt and ss01, saved as WOFF
  check OUT TTC INDEX          OUT loads with checkChecksums=2 and its tables equal face INDEX of TTC
                               (head compared without its checkSumAdjustment)
  names PATH                   family, subfamily, PostScript name, weight, italic, GSUB tags, Vietnamese coverage
"""
import json
import sys

from fontTools.ttLib import TTFont, TTCollection

VIET = [ord(c) for c in "ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝàáâãèéêìíòóôõùúýĂăĐđĨĩŨũƠơƯư"] + list(range(0x1EA0, 0x1EFA))


def layout_tags(font):
    tags = set()
    for table in ("GSUB", "GPOS"):
        if table in font and font[table].table.FeatureList is not None:
            tags.update(r.FeatureTag for r in font[table].table.FeatureList.FeatureRecord)
    return sorted(tags)


def main(argv):
    cmd = argv[0]
    if cmd == "features":
        font = TTFont(argv[1], fontNumber=int(argv[2]) if len(argv) > 2 else -1)
        print(json.dumps(layout_tags(font)))
    elif cmd == "cmap":
        font = TTFont(argv[1])
        cmap = font.getBestCmap()
        order = font.getGlyphOrder()
        codes = [c for c, g in cmap.items() if g != order[0]]
        print(json.dumps(sorted(codes)[: int(argv[2])]))
    elif cmd == "ttc":
        collection = TTCollection()
        collection.fonts = [TTFont(p) for p in argv[2:]]
        collection.save(argv[1])
        print(json.dumps(len(collection.fonts)))
    elif cmd == "woff":
        font = TTFont(argv[1])
        font.flavor = "woff"
        font.save(argv[2])
        print(json.dumps(True))
    elif cmd == "alternates":
        from fontTools.feaLib.builder import addOpenTypeFeaturesFromString

        font = TTFont(argv[1])
        family = argv[3]
        for record in font["name"].names:
            if record.nameID in (1, 4, 16):
                record.string = family
            elif record.nameID == 6:
                record.string = family.replace(" ", "") + "-Regular"
        addOpenTypeFeaturesFromString(font, "feature salt { sub a by b; } salt; feature ss01 { sub a by c; } ss01;", tables=["GSUB"])
        font.flavor = "woff"
        font.save(argv[2])
        print(json.dumps(layout_tags(TTFont(argv[2]))))
    elif cmd == "check":
        out = TTFont(argv[1], checkChecksums=2)
        source = TTFont(argv[2], fontNumber=int(argv[3]))
        def raw(font, tag):
            data = font.reader[tag]
            # the whole-file checksum adjustment differs by nature
            return data[:8] + bytes(4) + data[12:] if tag == "head" else data

        same = sorted(out.reader.keys()) == sorted(source.reader.keys()) and all(
            raw(out, t) == raw(source, t) for t in out.reader.keys()
        )
        from fontTools.ttLib.sfnt import calcChecksum

        with open(argv[1], "rb") as f:
            whole = calcChecksum(f.read())
        print(json.dumps({"tables": len(out.reader.keys()), "same": same, "fileChecksum": whole == 0xB1B0AFBA}))
    elif cmd == "names":
        font = TTFont(argv[1])
        name = font["name"]
        cmap = font.getBestCmap()
        print(json.dumps({
            "family": name.getDebugName(16) or name.getDebugName(1),
            "style": name.getDebugName(17) or name.getDebugName(2),
            "postScriptName": name.getDebugName(6),
            "weight": font["OS/2"].usWeightClass,
            "italic": bool(font["OS/2"].fsSelection & 1) or font["post"].italicAngle != 0,
            "cff": "CFF " in font,
            "features": layout_tags(font),
            "vietnamese": all(c in cmap for c in VIET),
        }))
    else:
        raise SystemExit(f"unknown command {cmd}")


if __name__ == "__main__":
    main(sys.argv[1:])
