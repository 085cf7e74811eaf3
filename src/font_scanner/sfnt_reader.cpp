/*
 * Opens one face from a font file's bytes and answers questions about its tables, above all
 * whether a code point has a glyph. Face::open accepts a face only after checking its directory
 * and three core tables; Face::table then hands out slices that read_os2, read_post and
 * UnicodeCmap decode. All of it rests on the small big-endian readers and sub_span, which report a
 * bad range instead of reading it. The slices point into the caller's buffer, so those bytes must
 * outlive each Face and UnicodeCmap.
 */
#include "font_scanner/sfnt_reader.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace nubo::sfnt {

namespace {

constexpr std::uint32_t kTrueType = 0x00010000;
constexpr std::uint32_t kCff = make_tag("OTTO");
constexpr std::uint32_t kAppleTrueType = make_tag("true");

bool valid_head(std::optional<ByteSpan> t) {
  std::uint16_t units = 0;
  return t && t->size() >= 54 && read_u16(*t, 18, units) && units >= 16 && units <= 16384;
}

bool valid_hhea(std::optional<ByteSpan> t) { return t && t->size() >= 36; }

bool valid_maxp(std::optional<ByteSpan> t) {
  std::uint32_t version = 0;
  std::uint16_t glyphs = 0;
  if (!t || !read_u32(*t, 0, version) || !read_u16(*t, 4, glyphs)) return false;
  return (version == 0x00005000 || version == 0x00010000) && glyphs >= 1;
}

// Glyph of a code point in one cmap subtable (0: none).
std::uint32_t subtable_glyph(ByteSpan st, char32_t cp) {
  std::uint16_t format = 0;
  if (!read_u16(st, 0, format)) return 0;
  switch (format) {
    case 0: {
      std::uint8_t g = 0;
      // The glyph bytes follow a 6-byte header, one per code, so a code point of 256 or more has
      // no entry.
      return cp < 256 && read_u8(st, 6 + cp, g) ? g : 0;
    }
    case 4: {
      if (cp > 0xFFFF) return 0;
      std::uint16_t seg_x2 = 0;
      if (!read_u16(st, 6, seg_x2)) return 0;
      std::size_t segs = seg_x2 / 2;
      // Four parallel arrays of 16-bit values, with 2 bytes of padding after the end codes. With 2
      // segments they start at 14, 20, 24 and 28.
      const std::size_t ends = 14, starts = 16 + 2 * segs, deltas = 16 + 4 * segs, ranges = 16 + 6 * segs;
      // One check covers all four arrays (2 segments: 18 bytes from 14, up to 32), which is why
      // the reads in the search below ignore their results.
      if (!sub_span(st, ends, 8 * segs + 2)) return 0;
      // The first segment whose end code is at or above the code point.
      std::size_t lo = 0, hi = segs;
      // The search relies on end codes in ascending order; lo stops at segs when the code point
      // lies above every segment.
      while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        std::uint16_t end = 0;
        read_u16(st, ends + 2 * mid, end);
        if (end < cp) lo = mid + 1;
        else hi = mid;
      }
      if (lo == segs) return 0;
      std::uint16_t start = 0, delta = 0, range = 0;
      read_u16(st, starts + 2 * lo, start);
      read_u16(st, deltas + 2 * lo, delta);
      read_u16(st, ranges + 2 * lo, range);
      // The code point falls in the gap before this segment.
      if (cp < start) return 0;
      // The delta is added modulo 65536, so it can act as a negative number: 0x41 with delta
      // 0xFFC4 gives 0x10005, masked to glyph 5.
      if (range == 0) return (cp + delta) & 0xFFFF;
      std::uint16_t g = 0;
      // The range offset counts from the position of its own entry, not from the start of the
      // subtable. A stored 0 means no glyph and must be returned before the delta would turn it
      // into another number.
      if (!read_u16(st, ranges + 2 * lo + range + 2 * std::size_t(cp - start), g) || g == 0) return 0;
      return (g + delta) & 0xFFFF;
    }
    case 6: {
      std::uint16_t first = 0, count = 0, g = 0;
      if (!read_u16(st, 6, first) || !read_u16(st, 8, count) || cp < first || cp - first >= count) return 0;
      return read_u16(st, 10 + 2 * std::size_t(cp - first), g) ? g : 0;
    }
    case 10: {
      std::uint32_t first = 0, count = 0;
      std::uint16_t g = 0;
      if (!read_u32(st, 12, first) || !read_u32(st, 16, count) || cp < first || cp - first >= count) return 0;
      return read_u16(st, 20 + 2 * std::size_t(cp - first), g) ? g : 0;
    }
    case 12:
    case 13: {
      std::uint32_t groups = 0;
      if (!read_u32(st, 12, groups)) return 0;
      // Only the groups that lie within the data take part.
      std::size_t usable = std::min<std::size_t>(groups, (st.size() - 16) / 12);
      std::size_t lo = 0, hi = usable;
      while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        std::uint32_t end = 0;
        read_u32(st, 16 + 12 * mid + 4, end);
        if (end < cp) lo = mid + 1;
        else hi = mid;
      }
      if (lo == usable) return 0;
      std::uint32_t start = 0, glyph = 0;
      read_u32(st, 16 + 12 * lo, start);
      read_u32(st, 16 + 12 * lo + 8, glyph);
      if (cp < start) return 0;
      // Format 13 gives the whole group one glyph, format 12 counts upwards: a group starting at
      // 0x1F600 with glyph 500 maps 0x1F602 to 502.
      return format == 13 ? glyph : glyph + (cp - start);
    }
    default:
      return 0;
  }
}

}  // namespace

bool read_u8(ByteSpan d, std::size_t off, std::uint8_t& v) {
  if (off >= d.size()) return false;
  v = d[off];
  return true;
}

bool read_u16(ByteSpan d, std::size_t off, std::uint16_t& v) {
  // Testing the offset first keeps the unsigned subtraction from wrapping.
  if (off > d.size() || d.size() - off < 2) return false;
  v = static_cast<std::uint16_t>((d[off] << 8) | d[off + 1]);
  return true;
}

bool read_u32(ByteSpan d, std::size_t off, std::uint32_t& v) {
  if (off > d.size() || d.size() - off < 4) return false;
  v = (std::uint32_t(d[off]) << 24) | (std::uint32_t(d[off + 1]) << 16) | (std::uint32_t(d[off + 2]) << 8) |
      std::uint32_t(d[off + 3]);
  return true;
}

std::optional<ByteSpan> sub_span(ByteSpan d, std::size_t off, std::size_t len) {
  // Compares by subtraction because off + len could overflow for values taken from the file.
  if (off > d.size() || len > d.size() - off) return std::nullopt;
  return d.subspan(off, len);
}

std::optional<Face> Face::open(ByteSpan data, std::uint32_t index) {
  std::uint32_t version = 0;
  if (!read_u32(data, 0, version)) return std::nullopt;
  std::uint32_t offset = 0;
  // In a collection the 32-bit face offsets begin at byte 12, so index 2 is read at 20. The
  // version is then read again at that offset, and a nested collection fails the version test
  // below.
  if (version == kCollectionTag) {
    std::uint32_t faces = 0;
    if (!read_u32(data, 8, faces) || index >= faces) return std::nullopt;
    if (!read_u32(data, 12 + 4 * std::size_t(index), offset)) return std::nullopt;
    if (!read_u32(data, offset, version)) return std::nullopt;
  } else if (index != 0) {
    return std::nullopt;
  }
  if (version != kTrueType && version != kCff && version != kAppleTrueType) return std::nullopt;
  std::uint16_t count = 0;
  if (!read_u16(data, std::size_t(offset) + 4, count)) return std::nullopt;
  // The records, 16 bytes each, follow a 12-byte header. Having the whole directory in range here
  // lets table() read records without checking.
  auto directory = sub_span(data, std::size_t(offset) + 12, 16 * std::size_t(count));
  if (!directory) return std::nullopt;
  Face face(data, *directory, count);
  if (!valid_head(face.table(make_tag("head"))) || !valid_hhea(face.table(make_tag("hhea"))) ||
      !valid_maxp(face.table(make_tag("maxp")))) {
    return std::nullopt;
  }
  return face;
}

std::optional<ByteSpan> Face::table(std::uint32_t tag) const {
  for (std::size_t i = 0; i < count_; ++i) {
    std::uint32_t t = 0, offset = 0, length = 0;
    read_u32(directory_, 16 * i, t);
    // The first record with the tag decides: if its range is bad the answer is none, even when a
    // later record repeats the tag.
    if (t != tag) continue;
    read_u32(directory_, 16 * i + 8, offset);
    read_u32(directory_, 16 * i + 12, length);
    // Offsets count from the start of the file, also for a face inside a collection, hence data_
    // and not the face's own position.
    return sub_span(data_, offset, length);
  }
  return std::nullopt;
}

std::optional<std::string> decode_utf16be(ByteSpan bytes) {
  if (bytes.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = char32_t(bytes[i] << 8 | bytes[i + 1]);
    // A low surrogate seen here has no high one before it, since a valid pair consumes both units
    // below.
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t low = char32_t(bytes[i + 2] << 8 | bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, u);
  }
  return out;
}

std::optional<Os2> read_os2(ByteSpan table) {
  static constexpr std::size_t kMinLength[] = {78, 86, 96, 96, 96, 100};
  Os2 o{};
  // The version is tested before it indexes kMinLength. Even the shortest length, 78, covers the
  // fields read below.
  if (!read_u16(table, 0, o.version) || o.version > 5 || table.size() < kMinLength[o.version]) return std::nullopt;
  read_u16(table, 4, o.weight_class);
  read_u16(table, 62, o.fs_selection);
  return o;
}

std::optional<Post> read_post(ByteSpan table) {
  if (table.size() < 32) return std::nullopt;
  std::uint32_t angle = 0;
  Post p{};
  read_u32(table, 4, angle);
  read_u32(table, 12, p.is_fixed_pitch);
  // The cast restores the sign: 0xFFF40000 becomes -12.0 in 16.16 fixed point.
  p.italic_angle = static_cast<std::int32_t>(angle);
  return p;
}

UnicodeCmap::UnicodeCmap(ByteSpan cmap) : cmap_(cmap) {
  std::uint16_t count = 0;
  if (!read_u16(cmap, 2, count)) return;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t platform = 0, encoding = 0;
    std::uint32_t offset = 0;
    if (!read_u16(cmap, 4 + 8 * i, platform) || !read_u16(cmap, 6 + 8 * i, encoding) ||
        !read_u32(cmap, 8 + 8 * i, offset)) {
      // A cut-off record list ends the walk, and the subtables found so far stay in use.
      break;
    }
    bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    // Keeping only offsets inside the table is what makes the unchecked subspan in has_glyph
    // valid.
    if (unicode && offset < cmap.size()) offsets_.push_back(offset);
  }
  // std::unique removes adjacent duplicates only, so the sort has to come first.
  std::sort(offsets_.begin(), offsets_.end());
  offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
}

bool UnicodeCmap::has_glyph(char32_t cp) const {
  // The slice runs to the end of the cmap, not to the subtable's own stated length. A glyph of 0
  // in one subtable lets the next one be tried.
  return std::any_of(offsets_.begin(), offsets_.end(),
                     [&](std::uint32_t offset) { return subtable_glyph(cmap_.subspan(offset), cp) != 0; });
}

}  // namespace nubo::sfnt
