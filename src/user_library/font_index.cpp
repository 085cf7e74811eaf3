#include "user_library/font_index.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>

#include "core/json_fields.hpp"

namespace nubo {

namespace {

// Every field of one face record, as the scanner writes it.
void check_face(const JsonFieldReader& r, const Json& face) {
  r.expect_object(face);
  for (const char* key : {"family", "style", "fullName", "postScriptName", "category", "format"}) r.text(face, key);
  r.unsigned_int(face, "weight", 65535);
  for (const char* key : {"italic", "supportsVietnamese"}) {
    if (!r.required(face, key).is_boolean()) r.bad(std::string("`") + key + "` must be a boolean");
  }
  const Json& tags = r.required(face, "featureTags");
  if (!tags.is_array()) r.bad("`featureTags` must be an array");
  for (const Json& t : tags) {
    if (!t.is_string()) r.bad("`featureTags` must hold texts");
  }
  r.unsigned_int(face, "faceIndex", 0xFFFFFFFFull);
}

std::string full_lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::unordered_set<std::string>> read_font_index_paths(const std::filesystem::path& index_path) {
  std::ifstream in(index_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  auto root = parse_json_strict(ss.str());
  if (!root || !root->is_object()) return std::nullopt;
  try {
    JsonFieldReader top{"font index"};
    if (top.unsigned_int(*root, "version", 0xFFFFFFFFull) != 1) return std::nullopt;
    const Json& files = top.required(*root, "files");
    top.expect_object(files);
    std::unordered_set<std::string> paths;
    for (const auto& [path, record] : files.items()) {
      JsonFieldReader r{path};
      r.expect_object(record);
      r.unsigned_int(record, "modifiedMs", UINT64_MAX);
      r.unsigned_int(record, "sizeBytes", UINT64_MAX);
      const Json& faces = r.required(record, "faces");
      if (!faces.is_array()) r.bad("`faces` must be an array");
      for (const Json& face : faces) check_face(r, face);
      paths.insert(path);
    }
    return paths;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

void FontIndexStore::load_if_absent(std::optional<std::unordered_set<std::string>>& set) const {
  if (set) return;
  auto paths = read_font_index_paths(index_path_);
  set = paths ? std::move(*paths) : std::unordered_set<std::string>{};
}

bool FontIndexStore::lookup(const std::string& path_text) {
  return known_.with([&](std::optional<std::unordered_set<std::string>>& set) {
    load_if_absent(set);
    return set->count(path_text) > 0;
  });
}

void FontIndexStore::replace_known_paths(std::unordered_set<std::string> paths) {
  known_.with([&](std::optional<std::unordered_set<std::string>>& set) { set = std::move(paths); });
}

void FontIndexStore::add_known_path(const std::string& path_text) {
  known_.with([&](std::optional<std::unordered_set<std::string>>& set) {
    load_if_absent(set);
    set->insert(path_text);
  });
}

bool compare_font_faces(const Json& a, const Json& b) {
  bool va = a.value("supportsVietnamese", false), vb = b.value("supportsVietnamese", false);
  if (va != vb) return va;
  std::string fa = full_lower(a.value("family", std::string())), fb = full_lower(b.value("family", std::string()));
  if (fa != fb) return fa < fb;  // std::string compares bytes; a prefix sorts first
  auto wa = a.value("weight", 0u), wb = b.value("weight", 0u);
  if (wa != wb) return wa < wb;
  return full_lower(a.value("style", std::string())) < full_lower(b.value("style", std::string()));
}

}  // namespace nubo
