#!/usr/bin/python3
"""Writes font files whose tables hold counts that a font may declare but no
real font needs, for the font scanner's bounds.

Usage: make_hostile_fonts.py OUT_DIR

- huge-gsub.ttf: a plain font whose GSUB FeatureList has 65,535 records, each
  with its own tag, in shuffled order; swsh is one of them. The tags, in
  record order, go to huge-gsub.tags.json.
- shared-face.ttc: 1024 collection entries that all point at one face, that
  of huge-gsub.ttf (about 400 KB in all).
- copied-faces.ttc: 1024 faces with their own table directories that share
  the tables of huge-gsub.ttf, as fontTools writes a collection of copies.
- many-names.ttf: a name table of 10,900 family records, each pointing at the
  same 64 KB of UTF-16 spaces (no name), before the one real family record.
- many-cmaps.ttf: a cmap of 65,535 Unicode encoding records; all but the last
  point at one subtable that maps nothing, the last at the real one, which
  covers the Vietnamese letters.
- many-names-cmaps.ttc: 1024 copies of a face with both of the last two tables.
- long-names.ttf: a family of 511 letters and an emoji (a surrogate pair at
  UTF-16 characters 512 and 513) and a full name of 600 letters.
- dejavu.ttc: an honest collection for comparison, Debian's DejaVu Sans, Sans
  Bold and Serif with the tables fontTools shares, and a fourth entry that
  points at the first face.
"""
import json
import logging
import random
import struct
import sys
from pathlib import Path

from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_fonts import LATIN, VIETNAMESE, WIN, build, raw_table, win_names  # noqa: E402

FEATURES = 65535
FACES = 1024
ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789"


def many_tags():
    """65,535 distinct four-letter tags, shuffled (the same on every run)."""
    tags = []
    for i in range(FEATURES):
        tag = ""
        for _ in range(4):
            tag = ALPHABET[i % len(ALPHABET)] + tag
            i //= len(ALPHABET)
        tags.append(tag)
    random.Random(43).shuffle(tags)
    tags[40000] = "swsh"  # after every listed tag in byte order
    return tags


def huge_gsub(tags):
    """A GSUB table whose feature records all point at the FeatureList itself,
    read as a feature table (a feature offset reaches only 64 KB, and the
    records alone are 393 KB): its lookup count is the first tag's first two
    bytes, whose lookup indexes lie within the records."""
    records = b"".join(tag.encode("ascii") + struct.pack(">H", 0) for tag in tags)
    features = struct.pack(">H", len(tags)) + records
    scripts, lookups = struct.pack(">H", 0), struct.pack(">H", 0)
    return (struct.pack(">HHHHH", 1, 0, 10, 10 + len(scripts) + len(lookups), 10 + len(scripts)) + scripts +
            lookups + features)


def many_names():
    """Family records over 64 KB of spaces (trimmed to nothing), then the real
    one. The strings lie after the records, so the storage offset points into
    the records and the string offsets reach past them."""
    repeats = 10900
    family, style = "Many Names".encode("utf-16-be"), "Regular".encode("utf-16-be")
    blank = " ".encode("utf-16-be") * 32767
    storage = 65535
    strings = 6 + 12 * (repeats + 2)
    at = strings - storage
    records = [(*WIN, 1, len(blank), at + len(family) + len(style))] * repeats
    records += [(*WIN, 1, len(family), at), (*WIN, 2, len(style), at + len(family))]
    packed = b"".join(struct.pack(">6H", p, e, l, n, length, offset) for p, e, l, n, length, offset in records)
    return struct.pack(">3H", 0, len(records), storage) + packed + family + style + blank


def format4(cmap):
    """A format 4 subtable of single-code-point segments."""
    codes = sorted(cmap)
    segments = [(c, c, cmap[c]) for c in codes] + [(0xFFFF, 0xFFFF, 0)]
    n = len(segments)
    ends = b"".join(struct.pack(">H", e) for _, e, _ in segments)
    starts = b"".join(struct.pack(">H", s) for s, _, _ in segments)
    deltas = b"".join(struct.pack(">H", (g - s) & 0xFFFF if g else 1) for s, _, g in segments)
    ranges = struct.pack(">H", 0) * n
    body = struct.pack(">HHHH", 2 * n, 0, 0, 0) + ends + struct.pack(">H", 0) + starts + deltas + ranges
    return struct.pack(">HHH", 4, 6 + len(body), 0) + body


def many_cmaps():
    count = 65535
    empty = struct.pack(">HHHHH", 6, 10, 0, 0, 0)  # format 6, no code points
    real = format4({cp: 1 for cp in LATIN + VIETNAMESE})
    header = 4 + 8 * count
    records = struct.pack(">HHI", 0, 3, header) * (count - 1) + struct.pack(">HHI", 0, 3, header + len(empty))
    return struct.pack(">HH", 0, count) + records + empty + real


def collection(path, faces):
    coll = TTCollection()
    coll.fonts = faces
    coll.save(str(path))


def shared_face_collection(face_path, out_path):
    """Every entry of the collection header points at the same face."""
    face = bytearray(Path(face_path).read_bytes())
    start = 12 + 4 * FACES
    count = struct.unpack(">H", face[4:6])[0]
    for i in range(count):
        rec = 12 + 16 * i
        offset = struct.unpack(">I", face[rec + 8:rec + 12])[0]
        face[rec + 8:rec + 12] = struct.pack(">I", offset + start)
    header = b"ttcf" + struct.pack(">HHI", 1, 0, FACES) + struct.pack(">I", start) * FACES
    Path(out_path).write_bytes(header + bytes(face))


def main(out):
    logging.disable(logging.WARNING)
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)

    tags = many_tags()
    build(win_names("Huge Gsub"), gsub=huge_gsub(tags)).save(str(out / "huge-gsub.ttf"))
    (out / "huge-gsub.tags.json").write_text(json.dumps(tags))
    shared_face_collection(out / "huge-gsub.ttf", out / "shared-face.ttc")
    collection(out / "copied-faces.ttc", [TTFont(str(out / "huge-gsub.ttf")) for _ in range(FACES)])

    names = build(win_names("Placeholder"))
    names["name"] = raw_table("name", many_names())
    names.save(str(out / "many-names.ttf"))

    cmaps = build(win_names("Many Cmaps"))
    cmaps["cmap"] = raw_table("cmap", many_cmaps())
    cmaps.save(str(out / "many-cmaps.ttf"))

    both = build(win_names("Placeholder"))
    both["name"] = raw_table("name", many_names())
    both["cmap"] = raw_table("cmap", many_cmaps())
    both.save(str(out / "many-names-cmaps.ttf"))
    collection(out / "many-names-cmaps.ttc", [TTFont(str(out / "many-names-cmaps.ttf")) for _ in range(FACES)])
    (out / "many-names-cmaps.ttf").unlink()

    build([(*WIN, 1, "a" * 511 + "\U0001F600" + "tail"), (*WIN, 2, "Regular"), (*WIN, 4, "b" * 600)]).save(
        str(out / "long-names.ttf"))

    dejavu = Path("/usr/share/fonts/truetype/dejavu")
    collection(out / "dejavu.ttc", [TTFont(str(dejavu / name)) for name in
                                    ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSans.ttf")])
    data = bytearray((out / "dejavu.ttc").read_bytes())
    data[24:28] = data[12:16]
    (out / "dejavu.ttc").write_bytes(bytes(data))


if __name__ == "__main__":
    main(sys.argv[1])
