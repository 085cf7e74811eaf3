#!/usr/bin/python3
"""Writes the small font files of the font scanner tests into a folder.

Usage: make_fonts.py OUT_DIR

Each font is built with fontTools' FontBuilder; the name and GSUB tables are
written byte by byte so that their records stay in the order given (fontTools
sorts name records when it compiles them), and a few tables are cut or
renamed afterwards to make the broken cases.
"""
import logging
import struct
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.ttCollection import TTCollection

VIETNAMESE = [ord(c) for c in "ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝàáâãèéêìíòóôõùúýĂăĐđĨĩŨũƠơƯư"] + list(range(0x1EA0, 0x1EFA))
LATIN = list(range(0x20, 0x7F))
WIN, MAC, UNI = (3, 1, 0x409), (1, 0, 0), (0, 3, 0)


def utf16(text):
    return text.encode("utf-16-be")


def raw_table(tag, data):
    t = DefaultTable(tag)
    t.data = data
    return t


def name_table(records):
    """records: (platform, encoding, language, name id, bytes or text), in table order.
    A record given as (..., None, (offset, length)) points wherever it says."""
    storage, packed = b"", b""
    for p, e, l, n, value in records:
        if isinstance(value, tuple):
            offset, length = value
        else:
            data = value if isinstance(value, bytes) else (value.encode("latin-1") if p == 1 else utf16(value))
            offset, length = len(storage), len(data)
            storage += data
        packed += struct.pack(">6H", p, e, l, n, length, offset)
    return struct.pack(">3H", 0, len(records), 6 + 12 * len(records)) + packed + storage


def win_names(family, style="Regular", full=None, ps=None, typo=None):
    records = [(*WIN, 1, family), (*WIN, 2, style)]
    if full is not False:
        records.append((*WIN, 4, full or f"{family} {style}"))
    if ps is not False:
        records.append((*WIN, 6, ps or family.replace(" ", "") + "-" + style.replace(" ", "")))
    if typo:
        records += [(*WIN, 16, typo[0]), (*WIN, 17, typo[1])]
    return records


def gsub_table(tags, outside_from=None):
    """A GSUB table with no scripts or lookups whose FeatureList holds the tags
    in this order; records from `outside_from` on point past the table."""
    count = len(tags)
    features = struct.pack(">H", count)
    for i, tag in enumerate(tags):
        offset = 2 + 6 * count + 4 * i
        if outside_from is not None and i >= outside_from:
            offset = 0xFF00
        features += tag.encode("latin-1") + struct.pack(">H", offset)
    features += struct.pack(">HH", 0, 0) * count
    scripts, lookups = struct.pack(">H", 0), struct.pack(">H", 0)
    return struct.pack(">HHHHH", 1, 0, 10, 10 + len(scripts), 10 + len(scripts) + len(features)) + scripts + features + lookups


def box(pen):
    pen.moveTo((50, 0))
    pen.lineTo((450, 0))
    pen.lineTo((450, 700))
    pen.lineTo((50, 700))
    pen.closePath()


def build(names, cmap=LATIN, os2=None, post=None, gsub=None, cff=False, drop=()):
    """A one-glyph font (plus .notdef) whose code points all map to that glyph."""
    fb = FontBuilder(1000, isTTF=not cff)
    fb.setupGlyphOrder([".notdef", "g"])
    fb.setupCharacterMap({cp: "g" for cp in cmap})
    if cff:
        pen = T2CharStringPen(500, None)
        box(pen)
        cs = pen.getCharString()
        fb.setupCFF("Fixture", {"FullName": "Fixture"}, {".notdef": cs, "g": cs}, {})
    else:
        pen = TTGlyphPen(None)
        box(pen)
        glyph = pen.glyph()
        fb.setupGlyf({".notdef": glyph, "g": glyph})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "g": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Placeholder", "styleName": "Regular"})
    os2_values = dict(version=4, usWeightClass=400, fsSelection=0x40, sFamilyClass=0,
                      panose=None, achVendID="NUBO")
    if os2 is not None:
        os2_values.update(os2)
    panose = os2_values.pop("panose")
    fb.setupOS2(**os2_values)
    from fontTools.ttLib.tables.O_S_2f_2 import Panose
    p = Panose()
    for i, field in enumerate(["bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast",
                               "bStrokeVariation", "bArmStyle", "bLetterForm", "bMidline", "bXHeight"]):
        setattr(p, field, (panose or [0] * 10)[i])
    fb.font["OS/2"].panose = p
    fb.setupPost(**(post or {}))
    fb.font["name"] = raw_table("name", name_table(names))
    if gsub is not None:
        fb.font["GSUB"] = raw_table("GSUB", gsub)
    for tag in drop:
        del fb.font[tag]
    return fb.font


def save(font, path):
    font.save(str(path))


def cut_table(path, tag, length):
    """Shortens the recorded length of one table (the bytes stay)."""
    data = bytearray(Path(path).read_bytes())
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        rec = 12 + 16 * i
        if data[rec:rec + 4] == tag.encode("latin-1"):
            data[rec + 12:rec + 16] = struct.pack(">I", length)
    Path(path).write_bytes(bytes(data))


def main(out):
    logging.disable(logging.WARNING)  # the deliberately odd fonts draw fontTools warnings
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    fonts = {
        # plain faces for the walk and the commands
        "basic.ttf": build(win_names("Fixture Sans")),
        "basic-bold.ttf": build(win_names("Fixture Sans", "Bold"), os2=dict(usWeightClass=700)),
        "viet-full.ttf": build(win_names("Fixture Viet"), cmap=LATIN + VIETNAMESE),
        "viet-no-dstroke.ttf": build(win_names("Fixture Almost"), cmap=LATIN + [c for c in VIETNAMESE if c != 0x110]),
        "hidden-family.ttf": build(win_names(".Hidden UI")),
        # names
        "mac-cafe.ttf": build([(*MAC, 1, b"Caf\x8e"), (*MAC, 2, b"Regular")]),
        "en-us-wins.ttf": build([(*UNI, 1, "Unicode Name"), (3, 1, 0x40C, 1, "Nom Windows"),
                                 (*WIN, 1, "English Name"), (*WIN, 1, "Second English"),
                                 (*MAC, 1, b"Mac Name")]),
        "invalid-utf16.ttf": build([(*WIN, 1, b"\xd8\x00\x00A"), (*UNI, 1, "Unicode Fallback"),
                                    (3, 1, 0x40C, 1, "Windows French")]),
        "blank-family.ttf": build([(*WIN, 1, " \0 \0"), (*WIN, 2, "Regular")]),
        "no-style.ttf": build([(*WIN, 1, "\0 Lonely \0")]),
        "typographic.ttf": build(win_names("Typo Family Semibold", typo=("Typo Family", "Semibold Condensed"),
                                           full="Typo Family Semibold Condensed", ps="TypoFamily-SemiboldCond")),
        "stop-at-platform.ttf": build([(*WIN, 1, "Stops"), (*WIN, 2, "Bold"), (9, 0, 0, 4, "Odd"),
                                       (*WIN, 4, "Never Seen")]),
        "stop-at-bad-string.ttf": build([(*WIN, 1, "Stops Too"), (*WIN, 4, (4000, 10)), (*WIN, 4, "Never Seen")]),
        # weight and italic
        "no-os2-slanted.ttf": build(win_names("No Table", "Slanted"), post=dict(italicAngle=-12), drop=["OS/2"]),
        "no-os2-upright.ttf": build(win_names("No Table"), drop=["OS/2"]),
        "weight-0.ttf": build(win_names("Weight Zero"), os2=dict(usWeightClass=0)),
        "weight-950.ttf": build(win_names("Weight Heavy"), os2=dict(usWeightClass=950)),
        "oblique-v3.ttf": build(win_names("Oblique Three"), os2=dict(version=3, fsSelection=0x200)),
        "oblique-v4.ttf": build(win_names("Oblique Four"), os2=dict(version=4, fsSelection=0x200)),
        "italic-bit.ttf": build(win_names("Italic Bit"), os2=dict(fsSelection=0x01)),
        "short-os2.ttf": build(win_names("Short Table"), os2=dict(version=5, usWeightClass=700, fsSelection=0x01)),
        # outlines
        "cff.otf": build(win_names("Fixture Cff"), cff=True),
        "truetype-named.otf": build(win_names("Fixture Glyf")),
        # categories
        "great-vibes.ttf": build(win_names("Great Vibes")),
        "great-vibes-swash.ttf": build(win_names("Great Vibes Swash"), gsub=gsub_table(["liga", "swsh"])),
        "great-vibes-init.ttf": build(win_names("Great Vibes Init"), gsub=gsub_table(["init"])),
        "courier-prime.ttf": build(win_names("Courier Prime")),
        "noto-sans-display.ttf": build(win_names("Noto Sans Display")),
        "open-sans.ttf": build(win_names("Open Sans")),
        "monotype-corsiva.ttf": build(win_names("Monotype Corsiva")),
        "sans-serif.ttf": build(win_names("Humane Sans Serif")),
        "class8-script.ttf": build(win_names("Fancy Script"), os2=dict(sFamilyClass=8 << 8)),
        "class1.ttf": build(win_names("Plain One"), os2=dict(sFamilyClass=1 << 8 | 5)),
        "class9.ttf": build(win_names("Plain Nine"), os2=dict(sFamilyClass=9 << 8)),
        "class10.ttf": build(win_names("Plain Ten"), os2=dict(sFamilyClass=10 << 8)),
        "class12.ttf": build(win_names("Plain Twelve"), os2=dict(sFamilyClass=12 << 8)),
        "class6-serif-name.ttf": build(win_names("Plain Garamond"), os2=dict(sFamilyClass=6 << 8)),
        "fixed-pitch.ttf": build(win_names("Plain Fixed"), post=dict(isFixedPitch=1), os2=dict(sFamilyClass=8 << 8)),
        "panose-mono.ttf": build(win_names("Plain Grid"), os2=dict(panose=[2, 0, 0, 9, 0, 0, 0, 0, 0, 0])),
        "panose-script.ttf": build(win_names("Plain Pen"), os2=dict(panose=[3, 0, 0, 0, 0, 0, 0, 0, 0, 0])),
        "panose-decorative.ttf": build(win_names("Plain Deco"), os2=dict(panose=[4, 0, 0, 0, 0, 0, 0, 0, 0, 0])),
        "panose-serif.ttf": build(win_names("Plain Face"), os2=dict(panose=[2, 5, 0, 3, 0, 0, 0, 0, 0, 0])),
        "panose-serif-mono-name.ttf": build(win_names("Plain Code"), os2=dict(panose=[2, 5, 0, 3, 0, 0, 0, 0, 0, 0])),
        # layout features
        "gsub-order.ttf": build(win_names("Feature Order"), gsub=gsub_table(["liga", "ss01", "liga", "kern"])),
        "gsub-stop.ttf": build(win_names("Feature Stop"), gsub=gsub_table(["liga", "smcp", "onum"], outside_from=1)),
        "gsub-spaces.ttf": build(win_names("Feature Spaces"), gsub=gsub_table(["ss1 ", "    ", "c2sc"])),
        "gsub-version2.ttf": build(win_names("Feature Version"),
                                   gsub=b"\x00\x02" + gsub_table(["liga"])[2:]),
    }
    for name, font in fonts.items():
        save(font, out / name)
    # An OS/2 table of version 5 recorded as 96 bytes (version 5 needs 100) is not used.
    cut_table(out / "short-os2.ttf", "OS/2", 96)

    # A collection of three faces whose second face has no head table.
    parts = [build(win_names(f"Member {c}")) for c in "ABC"]
    coll = TTCollection()
    coll.fonts = parts
    coll.save(str(out / "three.ttc"))
    data = bytearray((out / "three.ttc").read_bytes())
    second = struct.unpack(">I", data[16:20])[0]
    count = struct.unpack(">H", data[second + 4:second + 6])[0]
    for i in range(count):
        rec = second + 12 + 16 * i
        if data[rec:rec + 4] == b"head":
            data[rec:rec + 4] = b"hexd"
    (out / "three.ttc").write_bytes(bytes(data))


if __name__ == "__main__":
    main(sys.argv[1])
