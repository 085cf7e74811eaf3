#!/usr/bin/python3
"""The faces of font files as fontTools reads them, with the font library's
rules for names, weight, italic, category, Vietnamese coverage, layout
features and outline format written out again on top of fontTools' tables.

Usage: font_oracle.py FILE...
Prints one JSON object: file path -> list of face records (the keys of the
font index), or -> {"error": text} when fontTools cannot read the file.
"""
import json
import logging
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

VIETNAMESE = [ord(c) for c in "ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝàáâãèéêìíòóôõùúýĂăĐđĨĩŨũƠơƯư"] + list(range(0x1EA0, 0x1EFA))
WHITE_SPACE = "\u0009\u000a\u000b\u000c\u000d\u0020\u0085\u00a0\u1680" + "".join(
    chr(c) for c in range(0x2000, 0x200B)) + "\u2028\u2029\u202f\u205f\u3000"
KEYWORDS = [
    ("script", ["script", "calligraph", "hand", "brush", "signature", "cursive", "wedding"]),
    ("mono", ["mono", "code", "console", "courier"]),
    ("display", ["display", "poster", "decorative", "ornament", "dingbat"]),
    ("sans", ["sans"]),
    ("serif", ["serif", "garamond", "baskerville", "bodoni", "didot", "playfair", "cormorant", "times", "georgia",
               "caslon", "mincho", "song"]),
]
OS2_MIN_LENGTH = {0: 78, 1: 86, 2: 96, 3: 96, 4: 96, 5: 100}


def best_name(font, name_id):
    if "name" not in font:
        return None
    best, best_score = None, 0
    for rec in font["name"].names:
        if rec.nameID != name_id:
            continue
        if rec.platformID == 0:
            score = 3
        elif rec.platformID == 3 and rec.platEncID in (0, 1):
            score = 4 if rec.langID == 0x409 else 2
        elif rec.platformID == 1 and rec.platEncID == 0:
            score = 1
        else:
            continue
        raw = rec.string if isinstance(rec.string, bytes) else rec.string.encode("utf-16-be")
        if score == 1:
            text = "".join(chr(b) for b in raw if 0x20 <= b <= 0x7E)
        else:
            try:
                text = raw.decode("utf-16-be")
            except UnicodeDecodeError:
                continue
        text = text.strip("\0" + WHITE_SPACE)
        if text and score > best_score:
            best, best_score = text, score
    return best


def table_length(font, tag):
    return font.reader.tables[tag].length if tag in font.reader.tables else None


def face_record(font, index):
    if not all(tag in font for tag in ("head", "hhea", "maxp")):
        return None
    family = best_name(font, 16) or best_name(font, 1)
    if family is None:
        return None
    style = best_name(font, 17) or best_name(font, 2) or "Regular"
    full = best_name(font, 4) or f"{family} {style}"
    ps = best_name(font, 6) or ""

    os2 = font["OS/2"] if "OS/2" in font else None
    accepted = os2 is not None and os2.version in OS2_MIN_LENGTH and table_length(font, "OS/2") >= OS2_MIN_LENGTH[os2.version]
    post = font["post"] if "post" in font else None
    angled = post is not None and post.italicAngle != 0
    if accepted:
        weight = os2.usWeightClass
        italic = bool(os2.fsSelection & 1) or angled or (os2.version >= 4 and bool(os2.fsSelection & 0x200))
    else:
        weight, italic = 400, angled

    tags = []
    if "GSUB" in font and font["GSUB"].table.FeatureList is not None:
        for rec in font["GSUB"].table.FeatureList.FeatureRecord:
            tag = rec.FeatureTag.strip(WHITE_SPACE)
            if tag:
                tags.append(tag)
    tags = sorted(set(tags), key=lambda t: t.encode("utf-8"))

    unicode_maps = []
    if "cmap" in font:
        for t in font["cmap"].tables:
            if (t.platformID == 0 or (t.platformID == 3 and t.platEncID in (1, 10))) and t.format in (0, 4, 6, 10, 12, 13):
                unicode_maps.append(t.cmap)
    notdef = font.getGlyphOrder()[0]
    vietnamese = bool(unicode_maps) and all(
        any(m.get(cp) not in (None, notdef) for m in unicode_maps) for cp in VIETNAMESE)

    family_class = (os2.sFamilyClass >> 8) if os2 is not None and table_length(font, "OS/2") >= 31 else 0
    panose = None
    if os2 is not None and table_length(font, "OS/2") >= 42:
        p = os2.panose
        values = [p.bFamilyType, p.bSerifStyle, p.bWeight, p.bProportion, p.bContrast, p.bStrokeVariation,
                  p.bArmStyle, p.bLetterForm, p.bMidline, p.bXHeight]
        if any(values):
            panose = values
    if post is not None and post.isFixedPitch:
        category = "mono"
    elif panose and panose[0] == 2 and panose[3] == 9:
        category = "mono"
    elif family_class in (1, 2, 3, 4, 5, 7):
        category = "serif"
    elif family_class == 8:
        category = "sans"
    elif family_class in (9, 12):
        category = "display"
    elif family_class == 10:
        category = "script"
    elif panose and panose[0] == 3:
        category = "script"
    elif panose and panose[0] in (4, 5):
        category = "display"
    else:
        words = f"{family} {full}".lower()
        category = next((c for c, keys in KEYWORDS if any(k in words for k in keys)), None)
        if category is None:
            if any(t in tags for t in ("init", "fina", "swsh")):
                category = "script"
            elif panose and panose[0] == 2 and 2 <= panose[1] <= 10:
                category = "serif"
            else:
                category = "sans"

    return {
        "family": family, "style": style, "fullName": full, "postScriptName": ps,
        "weight": weight, "italic": italic, "category": category, "supportsVietnamese": vietnamese,
        "featureTags": tags, "format": "opentype" if ("CFF " in font or "CFF2" in font) else "truetype",
        "faceIndex": index,
    }


def faces_of(path):
    with open(path, "rb") as f:
        collection = f.read(4) == b"ttcf"
    fonts = TTCollection(path, lazy=True).fonts if collection else [TTFont(path, lazy=True)]
    faces = []
    for i, font in enumerate(fonts):
        try:
            face = face_record(font, i)
        except Exception:  # a face fontTools cannot read is not offered
            face = None
        if face is not None:
            faces.append(face)
    return faces


def main(paths):
    logging.disable(logging.WARNING)
    out = {}
    for path in paths:
        try:
            out[path] = faces_of(path)
        except Exception as e:
            out[path] = {"error": str(e)}
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1:])
