#include "user_library/font_index.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>

#include "core/json_fields.hpp"

namespace nubo {

namespace {

bool required_bool(const JsonFieldReader& r, const Json& obj, const char* key) {
  const Json& v = r.required(obj, key);
  if (!v.is_boolean()) r.bad(std::string("`") + key + "` must be a boolean");
  return v.get<bool>();
}

// Every field of one face record, as the scanner writes it.
FontFaceInfo read_face(const JsonFieldReader& r, const Json& face) {
  r.expect_object(face);
  FontFaceInfo f;
  f.family = r.text(face, "family");
  f.style = r.text(face, "style");
  f.full_name = r.text(face, "fullName");
  f.post_script_name = r.text(face, "postScriptName");
  f.category = r.text(face, "category");
  f.format = r.text(face, "format");
  f.weight = static_cast<std::uint16_t>(r.unsigned_int(face, "weight", 65535));
  f.italic = required_bool(r, face, "italic");
  f.supports_vietnamese = required_bool(r, face, "supportsVietnamese");
  const Json& tags = r.required(face, "featureTags");
  if (!tags.is_array()) r.bad("`featureTags` must be an array");
  for (const Json& t : tags) {
    if (!t.is_string()) r.bad("`featureTags` must hold texts");
    f.feature_tags.push_back(t.get<std::string>());
  }
  f.face_index = static_cast<std::uint32_t>(r.unsigned_int(face, "faceIndex", 0xFFFFFFFFull));
  return f;
}

}  // namespace

Json font_face_json(const FontFaceInfo& f) {
  Json j = Json::object();
  j["family"] = f.family;
  j["style"] = f.style;
  j["fullName"] = f.full_name;
  j["postScriptName"] = f.post_script_name;
  j["weight"] = f.weight;
  j["italic"] = f.italic;
  j["category"] = f.category;
  j["supportsVietnamese"] = f.supports_vietnamese;
  j["featureTags"] = f.feature_tags;
  j["format"] = f.format;
  j["faceIndex"] = f.face_index;
  return j;
}

std::optional<FontIndexFiles> parse_font_index(std::string_view text) {
  auto root = parse_json_strict(text);
  if (!root || !root->is_object()) return std::nullopt;
  try {
    JsonFieldReader top{"font index"};
    if (top.unsigned_int(*root, "version", 0xFFFFFFFFull) != 1) return std::nullopt;
    const Json& files = top.required(*root, "files");
    top.expect_object(files);
    FontIndexFiles out;
    out.reserve(files.size());
    for (const auto& [path, record] : files.items()) {
      JsonFieldReader r{path};
      r.expect_object(record);
      IndexedFontFile file;
      file.modified_ms = r.unsigned_int(record, "modifiedMs", UINT64_MAX);
      file.size_bytes = r.unsigned_int(record, "sizeBytes", UINT64_MAX);
      const Json& faces = r.required(record, "faces");
      if (!faces.is_array()) r.bad("`faces` must be an array");
      for (const Json& face : faces) file.faces.push_back(read_face(r, face));
      out.emplace(path, std::move(file));
    }
    return out;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

std::optional<FontIndexFiles> read_font_index(const std::filesystem::path& index_path) {
  std::ifstream in(index_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return parse_font_index(ss.str());
}

std::string serialize_font_index(const std::vector<std::pair<std::string, IndexedFontFile>>& files) {
  Json members = Json::object();
  for (const auto& [path, file] : files) {
    Json faces = Json::array();
    for (const auto& f : file.faces) faces.push_back(font_face_json(f));
    Json record = Json::object();
    record["modifiedMs"] = file.modified_ms;
    record["sizeBytes"] = file.size_bytes;
    record["faces"] = std::move(faces);
    members[path] = std::move(record);
  }
  Json root = Json::object();
  root["version"] = 1;
  root["files"] = std::move(members);
  return json_dump(root);
}

std::optional<std::unordered_set<std::string>> read_font_index_paths(const std::filesystem::path& index_path) {
  auto files = read_font_index(index_path);
  if (!files) return std::nullopt;
  std::unordered_set<std::string> paths;
  paths.reserve(files->size());
  for (const auto& [path, file] : *files) paths.insert(path);
  return paths;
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

std::string font_name_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

FontFaceSortKey font_face_sort_key(const Json& face) {
  FontFaceSortKey k;
  k.supports_vietnamese = face.value("supportsVietnamese", false);
  k.family = font_name_lower(face.value("family", std::string()));
  k.weight = face.value("weight", std::uint64_t{0});
  k.style = font_name_lower(face.value("style", std::string()));
  return k;
}

bool font_face_key_before(const FontFaceSortKey& a, const FontFaceSortKey& b) {
  if (a.supports_vietnamese != b.supports_vietnamese) return a.supports_vietnamese;
  if (a.family != b.family) return a.family < b.family;  // std::string compares bytes; a prefix sorts first
  if (a.weight != b.weight) return a.weight < b.weight;
  return a.style < b.style;
}

bool compare_font_faces(const Json& a, const Json& b) {
  return font_face_key_before(font_face_sort_key(a), font_face_sort_key(b));
}

}  // namespace nubo
