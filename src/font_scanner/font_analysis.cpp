#include "font_scanner/font_analysis.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>

#include <unicode/uchar.h>

#include "core/helpers.hpp"
#include "core/utf8.hpp"
#include "font_scanner/sfnt_reader.hpp"

namespace nubo {

namespace {

using sfnt::ByteSpan;
using sfnt::make_tag;

// NULs and white space (Unicode White_Space) around a name go, in any mix:
// a name made of spaces and NULs only is no name.
std::string trim_nul_and_space(std::string_view s) {
  auto trimmed = [](char32_t c) { return c == 0 || u_isUWhiteSpace(static_cast<UChar32>(c)); };
  std::size_t start = 0, end = s.size(), len = 0;
  while (start < end && trimmed(code_point_at(s, start, &len))) start += len;
  while (end > start) {
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    if (!trimmed(code_point_at(s, k, &len))) break;
    end = k;
  }
  return std::string(s.substr(start, end - start));
}

// The best string of the name table for one name id: Windows US English (4),
// Unicode platform (3), other Windows Unicode (2), Macintosh Roman printable
// ASCII (1); on equal scores the earlier record wins.
std::optional<std::string> pick_font_name(std::optional<ByteSpan> name_table, std::uint16_t name_id) {
  if (!name_table) return std::nullopt;
  std::optional<std::string> best;
  int best_score = 0;
  sfnt::for_each_name_record(*name_table, [&](const sfnt::NameRecord& r) {
    if (r.name_id != name_id) return;
    int score = 0;
    std::optional<std::string> text;
    if (r.platform_id == 0) {
      score = 3;
    } else if (r.platform_id == 3 && (r.encoding_id == 0 || r.encoding_id == 1)) {
      score = r.language_id == 0x0409 ? 4 : 2;
    } else if (r.platform_id == 1 && r.encoding_id == 0) {
      score = 1;
    } else {
      return;
    }
    if (score <= best_score) return;
    ByteSpan string = r.string.first(std::min(r.string.size(), kMaxNameRecordBytes));
    if (score == 1) {
      std::string ascii;
      for (std::uint8_t b : string) {
        if (b >= 0x20 && b <= 0x7E) ascii.push_back(static_cast<char>(b));
      }
      text = std::move(ascii);
    } else {
      // A cut that would split a surrogate pair goes before the pair.
      std::uint16_t last = 0;
      if (string.size() < r.string.size() && sfnt::read_u16(string, string.size() - 2, last) && last >= 0xD800 &&
          last <= 0xDBFF) {
        string = string.first(string.size() - 2);
      }
      text = sfnt::decode_utf16be(string);
      if (!text) return;
    }
    std::string trimmed = trim_nul_and_space(*text);
    if (trimmed.empty()) return;
    best = std::move(trimmed);
    best_score = score;
  });
  return best;
}

// The names of a face, before the defaults that depend on each other.
struct FaceNames {
  std::optional<std::string> family, style, full_name, post_script_name;
};

FaceNames face_names(std::optional<ByteSpan> table) {
  FaceNames n;
  n.family = pick_font_name(table, 16);
  if (!n.family) n.family = pick_font_name(table, 1);
  if (!n.family) return n;  // an unusable face: the other names do not matter
  n.style = pick_font_name(table, 17);
  if (!n.style) n.style = pick_font_name(table, 2);
  n.full_name = pick_font_name(table, 4);
  n.post_script_name = pick_font_name(table, 6);
  return n;
}

struct KeywordList {
  const char* category;
  std::vector<std::string_view> words;
};

const std::array<KeywordList, 5>& keyword_lists() {
  static const std::array<KeywordList, 5> lists = {{
      {"script", {"script", "calligraph", "hand", "brush", "signature", "cursive", "wedding"}},
      {"mono", {"mono", "code", "console", "courier"}},
      {"display", {"display", "poster", "decorative", "ornament", "dingbat"}},
      {"sans", {"sans"}},
      {"serif",
       {"serif", "garamond", "baskerville", "bodoni", "didot", "playfair", "cormorant", "times", "georgia", "caslon",
        "mincho", "song"}},
  }};
  return lists;
}

struct Panose {
  std::uint8_t family_type, serif_style, proportion;
};

std::string category_of(const FontFaceInfo& f, bool script_features, const std::optional<sfnt::Post>& post,
                        std::optional<ByteSpan> os2_bytes) {
  std::uint8_t family_class = 0;
  std::optional<Panose> panose;
  if (os2_bytes) {
    if (os2_bytes->size() >= 31) family_class = (*os2_bytes)[30];
    if (os2_bytes->size() >= 42) {
      auto p = os2_bytes->subspan(32, 10);
      if (std::any_of(p.begin(), p.end(), [](std::uint8_t b) { return b != 0; })) panose = Panose{p[0], p[1], p[3]};
    }
  }
  if (post && post->is_fixed_pitch != 0) return "mono";
  if (panose && panose->family_type == 2 && panose->proportion == 9) return "mono";
  switch (family_class) {
    case 1: case 2: case 3: case 4: case 5: case 7: return "serif";
    case 8: return "sans";
    case 9: case 12: return "display";
    case 10: return "script";
    default: break;
  }
  if (panose) {
    if (panose->family_type == 3) return "script";
    if (panose->family_type == 4 || panose->family_type == 5) return "display";
  }
  std::string names = font_name_lower(f.family + " " + f.full_name);
  for (const auto& list : keyword_lists()) {
    for (auto word : list.words) {
      if (names.find(word) != std::string::npos) return list.category;
    }
  }
  if (script_features) return "script";
  if (panose && panose->family_type == 2 && panose->serif_style >= 2 && panose->serif_style <= 10) return "serif";
  return "sans";
}

struct FeatureTags {
  std::vector<std::string> tags;  // ascending, no duplicates, at most kMaxFeatureTags
  bool script = false;            // init, fina or swsh among all of them, listed or not
};

FeatureTags gsub_feature_tags(std::optional<ByteSpan> gsub) {
  FeatureTags out;
  if (!gsub) return out;
  // Each tag as one number: its trimmed bytes, high first and padded with
  // zeros, then its length. The numbers sort as the texts do (bytes, and a
  // prefix first), so the tags are sorted and cut without building a text
  // for every record.
  std::vector<std::uint64_t> keys;
  sfnt::for_each_gsub_feature_tag(*gsub, [&](ByteSpan tag) {
    std::size_t start = 0, end = tag.size();
    while (start < end && u_isUWhiteSpace(tag[start])) ++start;
    while (end > start && u_isUWhiteSpace(tag[end - 1])) --end;
    if (start == end) return;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 4; ++i) key = key << 8 | (start + i < end ? tag[start + i] : 0);
    keys.push_back(key << 8 | (end - start));
  });
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto text_of = [](std::uint64_t key) {
    std::string text;  // one character per byte
    for (std::uint64_t i = 0; i < (key & 0xFF); ++i) append_utf8(text, char32_t(key >> (32 - 8 * i) & 0xFF));
    return text;
  };
  for (std::uint64_t key : keys) {
    if (key == (sfnt::make_tag("init") * 256ull | 4) || key == (sfnt::make_tag("fina") * 256ull | 4) ||
        key == (sfnt::make_tag("swsh") * 256ull | 4)) {
      out.script = true;
    }
  }
  if (keys.size() > kMaxFeatureTags) keys.resize(kMaxFeatureTags);
  out.tags.reserve(keys.size());
  for (std::uint64_t key : keys) out.tags.push_back(text_of(key));
  return out;
}

// What the faces of one file read from a table they share is worked out once:
// a collection's faces often point at the same tables, and a hostile one
// points a thousand faces at one huge table. Keyed by the table's place and
// length in the file.
struct SharedTables {
  using Key = std::pair<const std::uint8_t*, std::size_t>;
  std::map<Key, FaceNames> names;
  std::map<Key, FeatureTags> features;
  std::map<Key, bool> vietnamese;

  template <class T, class F>
  static const T& once(std::map<Key, T>& memo, ByteSpan table, F&& make) {
    Key key{table.data(), table.size()};
    auto it = memo.find(key);
    if (it == memo.end()) it = memo.emplace(key, make(table)).first;
    return it->second;
  }
};

bool covers_vietnamese(ByteSpan cmap) {
  sfnt::UnicodeCmap unicode(cmap);
  const auto& set = vietnamese_test_set();
  return std::all_of(set.begin(), set.end(), [&](char32_t cp) { return unicode.has_glyph(cp); });
}

std::optional<FontFaceInfo> analyze_face(std::span<const std::uint8_t> data, std::uint32_t index,
                                         SharedTables& shared) {
  auto face = sfnt::Face::open(data, index);
  if (!face) return std::nullopt;
  FontFaceInfo f;
  const FaceNames none;
  auto name_table = face->table(make_tag("name"));
  const FaceNames& names =
      name_table ? SharedTables::once(shared.names, *name_table, [](ByteSpan t) { return face_names(t); }) : none;
  if (!names.family) return std::nullopt;
  f.family = *names.family;
  f.style = names.style.value_or("Regular");
  f.full_name = names.full_name ? *names.full_name : f.family + " " + f.style;
  f.post_script_name = names.post_script_name.value_or("");

  auto os2_bytes = face->table(make_tag("OS/2"));
  const FeatureTags no_features;
  auto gsub = face->table(make_tag("GSUB"));
  const FeatureTags& features =
      gsub ? SharedTables::once(shared.features, *gsub, [](ByteSpan t) { return gsub_feature_tags(t); })
           : no_features;
  f.feature_tags = features.tags;
  f.format = face->table(make_tag("CFF ")) || face->table(make_tag("CFF2")) ? "opentype" : "truetype";

  if (auto cmap = face->table(make_tag("cmap"))) {
    f.supports_vietnamese = SharedTables::once(shared.vietnamese, *cmap, covers_vietnamese);
  }

  std::optional<sfnt::Post> post;
  if (auto t = face->table(make_tag("post"))) post = sfnt::read_post(*t);
  bool angled = post && post->italic_angle != 0;
  std::optional<sfnt::Os2> os2;
  if (os2_bytes) os2 = sfnt::read_os2(*os2_bytes);
  if (os2) {
    f.weight = os2->weight_class;
    f.italic = (os2->fs_selection & 1) || angled || (os2->version >= 4 && (os2->fs_selection & (1 << 9)));
  } else {
    f.weight = 400;
    f.italic = angled;
  }
  f.category = category_of(f, features.script, post, os2_bytes);
  f.face_index = index;
  return f;
}

}  // namespace

const std::vector<char32_t>& vietnamese_test_set() {
  static const std::vector<char32_t> set = [] {
    std::string_view letters = "ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝàáâãèéêìíòóôõùúýĂăĐđĨĩŨũƠơƯư";
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < letters.size();) {
      std::size_t len = 0;
      out.push_back(code_point_at(letters, i, &len));
      i += len;
    }
    for (char32_t c = 0x1EA0; c <= 0x1EF9; ++c) out.push_back(c);
    return out;
  }();
  return set;
}

std::optional<FontFaceInfo> analyze_font_face(std::span<const std::uint8_t> data, std::uint32_t index) {
  SharedTables shared;
  return analyze_face(data, index, shared);
}

FontAnalysis analyze_font_bytes(std::span<const std::uint8_t> data) {
  FontAnalysis out;
  std::uint32_t count = 1;
  std::uint32_t magic = 0;
  if (sfnt::read_u32(data, 0, magic) && magic == sfnt::kCollectionTag) {
    std::uint32_t declared = 0;
    if (!sfnt::read_u32(data, 8, declared)) {
      out.error = kTruncatedCollection;
      return out;
    }
    if (declared == 0 || declared > kMaxCollectionFaces || 12 + 4 * std::uint64_t(declared) > data.size()) {
      out.error = kInvalidFaceCount;
      return out;
    }
    std::uint64_t by_length = std::max<std::uint64_t>(1, data.size() / 12);
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>({declared, by_length, kMaxCollectionFaces}));
  }
  SharedTables shared;
  // Collection entries that point at the same face share the first one's
  // record (or are unusable with it): the face is read once.
  constexpr std::size_t kUnusable = SIZE_MAX;
  std::unordered_map<std::uint32_t, std::size_t> face_at_offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t offset = 0;  // a single font's one face starts the file
    if (magic == sfnt::kCollectionTag) sfnt::read_u32(data, 12 + 4 * std::size_t(i), offset);
    auto [seen, first] = face_at_offset.try_emplace(offset, kUnusable);
    if (!first) {
      if (seen->second != kUnusable) {
        FontFaceInfo copy = out.faces[seen->second];
        copy.face_index = i;
        out.faces.push_back(std::move(copy));
      }
      continue;
    }
    if (auto face = analyze_face(data, i, shared)) {
      seen->second = out.faces.size();
      out.faces.push_back(std::move(*face));
    }
  }
  if (out.faces.empty()) out.error = kNotAFont;
  return out;
}

}  // namespace nubo
