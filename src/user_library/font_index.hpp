// The font index: the face records of font-index.json, the set of font files
// the font library knows (from the file, grown by imports, replaced by scans),
// and the order of font faces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"

namespace nubo {

// One face of a font file, as the font analysis describes it.
struct FontFaceInfo {
  std::string family;
  std::string style;
  std::string full_name;
  std::string post_script_name;
  std::uint16_t weight = 400;
  bool italic = false;
  std::string category;  // "mono", "script", "display", "serif", "sans"
  bool supports_vietnamese = false;
  std::vector<std::string> feature_tags;  // ascending bytes, no duplicates
  std::string format;                     // "opentype" or "truetype"
  std::uint32_t face_index = 0;

  bool operator==(const FontFaceInfo&) const = default;
};

// The eleven keys, in their fixed order.
Json font_face_json(const FontFaceInfo& face);

// One file of the font index.
struct IndexedFontFile {
  std::uint64_t modified_ms = 0;
  std::uint64_t size_bytes = 0;
  std::vector<FontFaceInfo> faces;
};

using FontIndexFiles = std::unordered_map<std::string, IndexedFontFile>;

// The files of font-index.json when the whole file is a valid version-1 index
// (every key of every record present and of its type); otherwise none. Never fails.
std::optional<FontIndexFiles> read_font_index(const std::filesystem::path& index_path);
// The same, parsed from the file's text.
std::optional<FontIndexFiles> parse_font_index(std::string_view text);

// The largest font-index.json the scan reads back; a longer file counts as no index.
inline constexpr std::uint64_t kMaxFontIndexBytes = 512ull << 20;

// Compact text {"version":1,"files":{path:{modifiedMs,sizeBytes,faces}}}, members in the given order,
// at most `max_bytes` long: when the files do not fit, the largest records are left out (their
// positions in `files`, ascending, go to `left_out`), so the text is always one the reader takes.
std::string serialize_font_index(const std::vector<std::pair<std::string, IndexedFontFile>>& files,
                                 std::uint64_t max_bytes = kMaxFontIndexBytes,
                                 std::vector<std::size_t>* left_out = nullptr);

class FontIndexStore {
 public:
  explicit FontIndexStore(std::filesystem::path index_path)
      : index_path_(std::move(index_path)), known_("Font index") {}

  const std::filesystem::path& index_path() const { return index_path_; }

  // Whether the path text is a font of the library; throws internal "Font index is poisoned".
  bool lookup(const std::string& path_text);
  // After a scan: the paths of the new index replace the known ones.
  void replace_known_paths(std::unordered_set<std::string> paths);
  // After an import: the written file is known from now on.
  void add_known_path(const std::string& path_text);

  void poison_for_test() { known_.poison_for_test(); }

 private:
  void load_if_absent(std::optional<std::unordered_set<std::string>>& set) const;

  std::filesystem::path index_path_;
  Guarded<std::optional<std::unordered_set<std::string>>> known_;
};

// The "files" member names of font-index.json when the whole file is a valid
// version-1 index; otherwise none. Never fails.
std::optional<std::unordered_set<std::string>> read_font_index_paths(const std::filesystem::path& index_path);

// Full Unicode lower case (root locale), as font names are compared.
std::string font_name_lower(std::string_view text);

// What the face order looks at, with family and style already lower-cased, so
// that a long list is sorted without lower-casing at every comparison.
struct FontFaceSortKey {
  bool supports_vietnamese = false;
  std::string family;  // lower case
  std::uint64_t weight = 0;
  std::string style;   // lower case
};
FontFaceSortKey font_face_sort_key(const Json& face);
FontFaceSortKey font_face_sort_key(const FontFaceInfo& face);
bool font_face_key_before(const FontFaceSortKey& a, const FontFaceSortKey& b);

// a before b: Vietnamese support first, then family (full lower case, bytes),
// then weight, then style.
bool compare_font_faces(const Json& a, const Json& b);

}  // namespace nubo
