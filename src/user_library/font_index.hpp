// The set of font files the font library knows (from font-index.json, grown by
// imports, replaced by scans), and the order of font faces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/guarded.hpp"
#include "core/json.hpp"

namespace nubo {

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

// a before b: Vietnamese support first, then family (full lower case, bytes),
// then weight, then style.
bool compare_font_faces(const Json& a, const Json& b);

}  // namespace nubo
