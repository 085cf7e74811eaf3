#include "font_scanner/font_analysis.hpp"

#include <algorithm>
#include <array>
#include <string_view>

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
    if (score == 1) {
      std::string ascii;
      for (std::uint8_t b : r.string) {
        if (b >= 0x20 && b <= 0x7E) ascii.push_back(static_cast<char>(b));
      }
      text = std::move(ascii);
    } else {
      text = sfnt::decode_utf16be(r.string);
      if (!text) return;
    }
    std::string trimmed = trim_nul_and_space(*text);
    if (trimmed.empty()) return;
    best = std::move(trimmed);
    best_score = score;
  });
  return best;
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

std::string category_of(const FontFaceInfo& f, const std::optional<sfnt::Post>& post,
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
  for (const auto& tag : f.feature_tags) {
    if (tag == "init" || tag == "fina" || tag == "swsh") return "script";
  }
  if (panose && panose->family_type == 2 && panose->serif_style >= 2 && panose->serif_style <= 10) return "serif";
  return "sans";
}

std::vector<std::string> gsub_feature_tags(std::optional<ByteSpan> gsub) {
  std::vector<std::string> tags;
  if (!gsub) return tags;
  sfnt::for_each_gsub_feature_tag(*gsub, [&](ByteSpan tag) {
    std::string text;
    for (std::uint8_t b : tag) append_utf8(text, b);  // one character per byte
    text = trim_unicode(text);
    if (!text.empty()) tags.push_back(std::move(text));
  });
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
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
  auto face = sfnt::Face::open(data, index);
  if (!face) return std::nullopt;
  FontFaceInfo f;
  auto names = face->table(make_tag("name"));
  auto family = pick_font_name(names, 16);
  if (!family) family = pick_font_name(names, 1);
  if (!family) return std::nullopt;
  f.family = std::move(*family);
  auto style = pick_font_name(names, 17);
  if (!style) style = pick_font_name(names, 2);
  f.style = style ? std::move(*style) : "Regular";
  auto full = pick_font_name(names, 4);
  f.full_name = full ? std::move(*full) : f.family + " " + f.style;
  f.post_script_name = pick_font_name(names, 6).value_or("");

  auto os2_bytes = face->table(make_tag("OS/2"));
  f.feature_tags = gsub_feature_tags(face->table(make_tag("GSUB")));
  f.format = face->table(make_tag("CFF ")) || face->table(make_tag("CFF2")) ? "opentype" : "truetype";

  if (auto cmap = face->table(make_tag("cmap"))) {
    const auto& set = vietnamese_test_set();
    f.supports_vietnamese =
        std::all_of(set.begin(), set.end(), [&](char32_t cp) { return sfnt::cmap_has_glyph(*cmap, cp); });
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
  f.category = category_of(f, post, os2_bytes);
  f.face_index = index;
  return f;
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
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto face = analyze_font_face(data, i)) out.faces.push_back(std::move(*face));
  }
  if (out.faces.empty()) out.error = kNotAFont;
  return out;
}

}  // namespace nubo
