/*
 * Reads and writes the JSON index of font files, answers which paths it knows, and orders font
 * faces for listing. Parsing goes event by event into the records, and one wrong value makes the
 * whole index read as absent. Writing builds each file's text separately and drops the largest
 * ones when the result would exceed a byte limit. FontIndexStore keeps only the set of paths,
 * loaded from the index on first need. Writer and reader share their key names by agreement alone,
 * so a change to one side must be matched on the other.
 */
#include "user_library/font_index.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>


namespace nubo {

namespace {

// Reads font-index.json straight into its records (no JSON tree: an index of
// thousands of files stays one linear pass). Strict as every JSON reader of
// the program: one value, duplicate keys refused at every level, at most
// kJsonMaxDepth levels. Every key of a record is required and typed; keys not
// named by the format are skipped.
class IndexReader : public nlohmann::json_sax<Json> {
 public:
  // To be called once, after a successful parse, because it moves the records out. The version is
  // judged here and not while parsing, since its key may come after "files".
  std::optional<FontIndexFiles> take() {
    if (failed_ || version_ != 1) return std::nullopt;
    return std::move(files_);
  }

  bool null() override { return scalar(Value::Null); }
  bool boolean(bool v) override {
    flag_ = v;
    return scalar(Value::Bool);
  }
  // A negative number becomes Other, which no named field accepts; it passes only inside skipped
  // parts.
  bool number_integer(number_integer_t v) override { return scalar(v < 0 ? Value::Other : Value::Unsigned, v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Value::Unsigned, v); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other); }
  bool string(string_t& v) override {
    // Points at the parser's own string, which is good only during this call; scalar() moves the
    // text out before returning.
    text_ = &v;
    return scalar(Value::Text);
  }
  bool binary(binary_t&) override { return fail(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

  bool start_object(std::size_t) override {
    if (stack_.empty()) return push(Frame::Root);
    Level& top = stack_.back();
    switch (top.frame) {
      case Frame::Root:
        if (top.field == kFiles) return push(Frame::Files);
        break;
      case Frame::Files: {
        // The key() call just before left the file's path in path_. A path that is already present
        // is the duplicate key of this level, so it is refused here and not in key().
        auto [it, inserted] = files_.try_emplace(std::move(path_));
        if (!inserted) return fail();
        record_ = &it->second;
        return push(Frame::Record);
      }
      case Frame::Faces:
        // face_ stays good until the next face is appended, and by then the current face has
        // ended. record_ is likewise replaced at the next file.
        face_ = &record_->faces.emplace_back();
        return push(Frame::Face);
      case Frame::Tags:
        // Must fail explicitly: a tag list has no keys, so its field stays kOther and the last
        // line would take the object for a skippable value.
        return fail();
      case Frame::Skip:
        return push(Frame::Skip);
      default:
        break;
    }
    // An object under an unknown key is skipped; one under a named key, such as "version" or
    // "family", is an error.
    return top.field == kOther ? push(Frame::Skip) : fail();
  }
  bool start_array(std::size_t) override {
    if (stack_.empty()) return fail();
    Level& top = stack_.back();
    switch (top.frame) {
      case Frame::Skip:
        return push(Frame::Skip, true);
      case Frame::Record:
        if (top.field == kFaces) return push(Frame::Faces, true);
        break;
      case Frame::Face:
        if (top.field == kFeatureTags) return push(Frame::Tags, true);
        break;
      case Frame::Root:
        break;
      default:
        // As in start_object, these levels keep field at kOther and would otherwise be skipped
        // silently.
        return fail();  // a file or a face that is not an object, a tag that is not a text
    }
    return top.field == kOther ? push(Frame::Skip, true) : fail();
  }
  bool key(string_t& k) override {
    Level& top = stack_.back();
    if (top.frame == Frame::Files) {
      path_ = std::move(k);
      return true;
    }
    const auto& names = top.frame == Frame::Root ? kRootKeys : top.frame == Frame::Record ? kRecordKeys : kFaceKeys;
    // Reset for each key, so an unknown key does not inherit the field of the one before it.
    top.field = kOther;
    if (top.frame != Frame::Skip) {
      for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        if (k == names[i]) top.field = i;
      }
    }
    if (top.field != kOther) {
      // Named keys are tracked as bits: "modifiedMs" sets 1, "sizeBytes" 2 and "faces" 4. A bit
      // that is already set means a repeated key.
      if (top.seen & (1u << top.field)) return fail();
      top.seen |= 1u << top.field;
      return true;
    }
    // Unknown keys have no bit, so their names are kept and compared. This also covers the keys
    // within skipped objects.
    for (const auto& other : top.other_keys) {
      if (other == k) return fail();
    }
    top.other_keys.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

 private:
  enum class Frame : std::uint8_t { Root, Files, Record, Faces, Face, Tags, Skip };
  enum class Value : std::uint8_t { Null, Bool, Unsigned, Text, Other };
  static constexpr int kOther = -1;
  // Field numbers: positions in the key lists below.
  static constexpr int kVersion = 0, kFiles = 1;
  // These numbers serve as bit positions too, so a key list must stay below 32 entries to fit
  // `seen`.
  static constexpr int kModified = 0, kSize = 1, kFaces = 2;
  static constexpr int kFamily = 0, kStyle = 1, kFullName = 2, kPostScript = 3, kWeight = 4, kItalic = 5,
                       kCategory = 6, kVietnamese = 7, kFeatureTags = 8, kFormat = 9, kFaceIndex = 10;
  static inline const std::vector<std::string_view> kRootKeys{"version", "files"};
  static inline const std::vector<std::string_view> kRecordKeys{"modifiedMs", "sizeBytes", "faces"};
  static inline const std::vector<std::string_view> kFaceKeys{
      "family", "style", "fullName", "postScriptName", "weight", "italic", "category", "supportsVietnamese",
      "featureTags", "format", "faceIndex"};

  struct Level {
    Frame frame;
    // Tells array elements, which have no key, from the value of an unknown key; both have field
    // at kOther.
    bool array = false;
    int field = kOther;
    std::uint32_t seen = 0;
    std::vector<std::string> other_keys;
  };

  // Returning false stops the parser; the flag makes take() refuse as well.
  bool fail() {
    failed_ = true;
    return false;
  }
  bool push(Frame frame, bool array = false) {
    // Skipped levels count too, so deep nesting under an unknown key cannot grow the stack beyond
    // the limit.
    if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return fail();
    stack_.push_back(Level{frame, array});
    return true;
  }
  bool end() {
    const Level& top = stack_.back();
    std::size_t required = top.frame == Frame::Root     ? kRootKeys.size()
                           : top.frame == Frame::Record ? kRecordKeys.size()
                           : top.frame == Frame::Face   ? kFaceKeys.size()
                                                        : 0;
    // Demands that every named key was seen. A record has three keys, so `seen` must be 7; a face
    // has eleven and needs 2047. Levels without named keys require 0 and always match.
    if (top.seen != (1u << required) - 1) return fail();
    stack_.pop_back();
    return true;
  }

  // Stores one plain value in the field that the current level points at. A wrong type, or a
  // number out of range, fails the whole index.
  bool scalar(Value type, std::uint64_t number = 0) {
    if (stack_.empty()) return fail();  // the index is an object
    Level& top = stack_.back();
    if (top.frame == Frame::Files) return fail();  // a file that is not an object
    // The array test matters for tags and faces: their elements have no field, yet they must still
    // be checked below.
    if (top.frame == Frame::Skip || (!top.array && top.field == kOther)) return true;
    auto text = [&](std::string& into) {
      if (type != Value::Text) return fail();
      into = std::move(*text_);
      return true;
    };
    auto unsigned_up_to = [&](std::uint64_t max, auto& into) {
      // The range is tested before the cast, so a weight of 65536 is refused instead of being cut
      // to fit.
      if (type != Value::Unsigned || number > max) return fail();
      into = static_cast<std::remove_reference_t<decltype(into)>>(number);
      return true;
    };
    auto flag = [&](bool& into) {
      if (type != Value::Bool) return fail();
      into = flag_;
      return true;
    };
    switch (top.frame) {
      case Frame::Root:
        // Any 32-bit version is accepted here; take() then insists on 1.
        return top.field == kVersion ? unsigned_up_to(0xFFFFFFFFull, version_) : fail();
      case Frame::Record:
        if (top.field == kModified) return unsigned_up_to(UINT64_MAX, record_->modified_ms);
        if (top.field == kSize) return unsigned_up_to(UINT64_MAX, record_->size_bytes);
        return fail();
      case Frame::Tags:
        return text(face_->feature_tags.emplace_back());
      case Frame::Face:
        switch (top.field) {
          case kFamily: return text(face_->family);
          case kStyle: return text(face_->style);
          case kFullName: return text(face_->full_name);
          case kPostScript: return text(face_->post_script_name);
          case kCategory: return text(face_->category);
          case kFormat: return text(face_->format);
          case kWeight: return unsigned_up_to(65535, face_->weight);
          case kFaceIndex: return unsigned_up_to(0xFFFFFFFFull, face_->face_index);
          case kItalic: return flag(face_->italic);
          case kVietnamese: return flag(face_->supports_vietnamese);
          default: return fail();
        }
      default:
        return fail();  // a file or a face that is not an object
    }
  }

  std::vector<Level> stack_;
  FontIndexFiles files_;
  std::string path_;
  IndexedFontFile* record_ = nullptr;
  FontFaceInfo* face_ = nullptr;
  std::uint64_t version_ = 0;
  bool flag_ = false;
  std::string* text_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// Writes exactly the keys listed in kFaceKeys. The reader requires all of them, so leaving one out
// or renaming it here would make the next read refuse the whole index.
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
  IndexReader reader;
  try {
    // The last argument asks for the whole text to be one value, so anything but white space after
    // the closing brace is refused.
    if (!Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return reader.take();
}

std::optional<FontIndexFiles> read_font_index(const std::filesystem::path& index_path) {
  std::ifstream in(index_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return parse_font_index(ss.str());
}

// Paths must differ: a repeated one would be written twice, and parse_font_index would then refuse
// the text. Positions in `left_out` refer to `files` and are appended in ascending order.
std::string serialize_font_index(const std::vector<std::pair<std::string, IndexedFontFile>>& files,
                                 std::uint64_t max_bytes, std::vector<std::size_t>* left_out) {
  // Each file's member is written on its own, so no tree of the whole index is
  // built and a member that does not fit is never part of the text.
  std::vector<std::string> members;
  members.reserve(files.size());
  for (const auto& [path, file] : files) {
    Json faces = Json::array();
    for (const auto& f : file.faces) faces.push_back(font_face_json(f));
    Json record = Json::object();
    record["modifiedMs"] = file.modified_ms;
    record["sizeBytes"] = file.size_bytes;
    record["faces"] = std::move(faces);
    members.push_back(json_dump(Json(path)) + ":" + json_dump(record));
  }
  const std::string head = R"({"version":1,"files":{)", tail = "}}";
  // `total` is the exact length of the result. Head and tail take 24 bytes, so members of 100, 300
  // and 200 bytes with two commas give 626.
  std::uint64_t total = head.size() + tail.size();
  for (const auto& m : members) total += m.size();
  if (!members.empty()) total += members.size() - 1;  // the commas

  std::vector<bool> kept(members.size(), true);
  if (total > max_bytes) {
    std::vector<std::size_t> largest(members.size());
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = i;
    // The largest go first, so that few files are lost. Among equal sizes the earlier one is
    // dropped first, as the sort is stable.
    std::stable_sort(largest.begin(), largest.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
    std::size_t remaining = members.size();
    for (std::size_t i : largest) {
      if (total <= max_bytes) break;
      kept[i] = false;
      // A dropped member takes one comma with it, except the last one left, which has none. With a
      // limit of 400, the 626 bytes above lose 300 + 1 and the loop stops at 325.
      total -= members[i].size() + (--remaining > 0 ? 1 : 0);
    }
  }

  std::string text;
  text.reserve(total);
  text += head;
  bool first = true;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!kept[i]) {
      if (left_out) left_out->push_back(i);
      continue;
    }
    if (!first) text += ',';
    first = false;
    text += members[i];
    // Frees each member as soon as it is copied, so the pieces and the full text are not both held
    // to the end.
    std::string().swap(members[i]);
  }
  text += tail;
  return text;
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
  // An empty optional means not loaded yet, while an empty set means loaded without paths. An
  // unreadable index gives the empty set, so the file is not tried again on every lookup.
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
  // Nothing is loaded first, because the old set is replaced as a whole.
  known_.with([&](std::optional<std::unordered_set<std::string>>& set) { set = std::move(paths); });
}

void FontIndexStore::add_known_path(const std::string& path_text) {
  known_.with([&](std::optional<std::unordered_set<std::string>>& set) {
    // Loading comes first: a set holding only the new path would count as loaded, and the paths in
    // the index would stay unknown. Only memory changes here, not the index file.
    load_if_absent(set);
    set->insert(path_text);
  });
}

std::string font_name_lower(std::string_view text) {
  std::string out;
  // The root locale keeps the result the same on every system; under Turkish rules "I" would
  // become a dotless i. Letters beyond ASCII are lowered too, such as "Đ" to "đ".
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

FontFaceSortKey font_face_sort_key(const Json& face) {
  FontFaceSortKey k;
  // A missing key takes its default and sorts as no Vietnamese support, weight 0 or an empty name.
  k.supports_vietnamese = face.value("supportsVietnamese", false);
  k.family = font_name_lower(face.value("family", std::string()));
  k.weight = face.value("weight", std::uint64_t{0});
  k.style = font_name_lower(face.value("style", std::string()));
  return k;
}

FontFaceSortKey font_face_sort_key(const FontFaceInfo& face) {
  return {face.supports_vietnamese, font_name_lower(face.family), face.weight, font_name_lower(face.style)};
}

// Faces with Vietnamese support come first, then family, weight and style decide in that order:
// within one family, 400 "italic" precedes 700 "bold". Equal keys answer false both ways, as a
// sort requires.
bool font_face_key_before(const FontFaceSortKey& a, const FontFaceSortKey& b) {
  if (a.supports_vietnamese != b.supports_vietnamese) return a.supports_vietnamese;
  if (a.family != b.family) return a.family < b.family;  // std::string compares bytes; a prefix sorts first
  if (a.weight != b.weight) return a.weight < b.weight;
  return a.style < b.style;
}

// Lowers four names on each call. For long lists, build the keys once and compare them with
// font_face_key_before.
bool compare_font_faces(const Json& a, const Json& b) {
  return font_face_key_before(font_face_sort_key(a), font_face_sort_key(b));
}

}  // namespace nubo
