// A bounds-checked reader of TrueType and OpenType tables over the bytes of a
// font file. Every read checks its range; nothing is copied or allocated.
//
// A face opens when its header and table directory are complete and it has
// valid head (at least 54 bytes, unitsPerEm 16 to 16384), hhea (at least 36
// bytes) and maxp (version 0.5 or 1.0, at least one glyph) tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nubo::sfnt {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint32_t make_tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

inline constexpr std::uint32_t kCollectionTag = make_tag("ttcf");

// Big-endian reads that answer false when the range leaves the data.
bool read_u8(ByteSpan d, std::size_t off, std::uint8_t& v);
bool read_u16(ByteSpan d, std::size_t off, std::uint16_t& v);
bool read_u32(ByteSpan d, std::size_t off, std::uint32_t& v);
// The bytes [off, off + len) when they lie within the data.
std::optional<ByteSpan> sub_span(ByteSpan d, std::size_t off, std::size_t len);

class Face {
 public:
  // The face at `index`: of a "ttcf" collection, or index 0 of a single font
  // (sfnt versions 0x00010000, "OTTO" and "true"). None when refused.
  static std::optional<Face> open(ByteSpan data, std::uint32_t index);

  // The first table record with this tag, when its range lies within the data.
  std::optional<ByteSpan> table(std::uint32_t tag) const;

 private:
  Face(ByteSpan data, ByteSpan directory, std::uint16_t count) : data_(data), directory_(directory), count_(count) {}
  ByteSpan data_;
  ByteSpan directory_;
  std::uint16_t count_;
};

// The name table's records in table order; the walk ends at the first record
// whose platform id is above 4 or whose string lies outside the string storage.
struct NameRecord {
  std::uint16_t platform_id;
  std::uint16_t encoding_id;
  std::uint16_t language_id;
  std::uint16_t name_id;
  ByteSpan string;
};
template <class F>
void for_each_name_record(ByteSpan name, F&& visit);

// UTF-16BE to UTF-8; none for an odd length or an unpaired surrogate.
std::optional<std::string> decode_utf16be(ByteSpan bytes);

// The OS/2 table when its version is 0 to 5 and it is long enough for that version.
struct Os2 {
  std::uint16_t version;
  std::uint16_t weight_class;
  std::uint16_t fs_selection;
};
std::optional<Os2> read_os2(ByteSpan table);

// The post table header (at least 32 bytes).
struct Post {
  std::int32_t italic_angle;  // 16.16 fixed
  std::uint32_t is_fixed_pitch;
};
std::optional<Post> read_post(ByteSpan table);

// The Unicode subtables of a cmap (platform 0, or Windows encodings 1 and 10;
// formats 0, 4, 6, 10, 12, 13), found once. Each subtable is kept once however
// many encoding records point at it: a cmap may hold 65,535 records, and each
// code point looked up would otherwise visit them all.
class UnicodeCmap {
 public:
  explicit UnicodeCmap(ByteSpan cmap);
  // Whether a subtable maps the code point to a glyph other than 0.
  bool has_glyph(char32_t code_point) const;

 private:
  ByteSpan cmap_;
  std::vector<std::uint32_t> offsets_;  // ascending, each once
};

// The GSUB FeatureList's tags in record order; the walk ends at the first
// record whose feature table lies outside the table. False when the table is
// refused (no version 1 header, or no feature list inside it).
template <class F>
bool for_each_gsub_feature_tag(ByteSpan gsub, F&& visit);

// ----- templates -----

template <class F>
void for_each_name_record(ByteSpan name, F&& visit) {
  std::uint16_t count = 0, storage_offset = 0;
  if (!read_u16(name, 2, count) || !read_u16(name, 4, storage_offset)) return;
  if (storage_offset > name.size()) return;
  ByteSpan storage = name.subspan(storage_offset);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 12 * i;
    NameRecord r{};
    std::uint16_t length = 0, offset = 0;
    if (!read_u16(name, at, r.platform_id) || !read_u16(name, at + 2, r.encoding_id) ||
        !read_u16(name, at + 4, r.language_id) || !read_u16(name, at + 6, r.name_id) ||
        !read_u16(name, at + 8, length) || !read_u16(name, at + 10, offset)) {
      return;
    }
    if (r.platform_id > 4) return;
    auto s = sub_span(storage, offset, length);
    if (!s) return;
    r.string = *s;
    visit(r);
  }
}

template <class F>
bool for_each_gsub_feature_tag(ByteSpan gsub, F&& visit) {
  std::uint16_t major = 0, feature_list = 0, count = 0;
  if (!read_u16(gsub, 0, major) || major != 1 || !read_u16(gsub, 6, feature_list)) return false;
  if (gsub.size() < 10 || feature_list == 0 || !read_u16(gsub, feature_list, count)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t rec = std::size_t(feature_list) + 2 + 6 * i;
    std::uint16_t feature_offset = 0, lookups = 0;
    auto tag = sub_span(gsub, rec, 4);
    if (!tag || !read_u16(gsub, rec + 4, feature_offset)) break;
    std::size_t feature = std::size_t(feature_list) + feature_offset;
    if (!read_u16(gsub, feature + 2, lookups) || !sub_span(gsub, feature, 4 + 2 * std::size_t(lookups))) break;
    visit(*tag);
  }
  return true;
}

}  // namespace nubo::sfnt
