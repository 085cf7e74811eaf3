/*
 * Turns a project file into checked contents, serves single embedded entries, and grants read
 * access to the media files that an album document names. Both readers open the archive anew for
 * each call and rely on the archive module for its directory, size and ratio tests. The grant path
 * is separate and needs only the document text: a streaming JSON collector gathers candidate
 * paths, which are then filtered by extension, deduplicated and capped before they reach the grant
 * set.
 */
#include "project_package/project_load.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"

namespace nubo {

const ExtensionList& reference_photo_extensions() {
  static const ExtensionList list = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif",
                                     "arw", "cr2",  "cr3", "nef", "dng",  "raf",  "orf", "rw2"};
  return list;
}

const ExtensionList& reference_audio_extensions() {
  static const ExtensionList list = {"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac"};
  return list;
}

// The manifest is read before the document, so a project whose format or version is refused fails
// before its document is decompressed.
ProjectContents read_project_contents(const fs::path& path) {
  OpenedProjectArchive archive = open_project_archive(path);
  ProjectContents c;
  c.manifest = read_project_archive(archive);
  std::string text = read_archive_entry_text(archive, kDocumentEntry, kMaxDocumentBytes);
  if (!is_valid_utf8(text)) throw CommandError(ErrorCode::CorruptArchive, "document.json is not UTF-8 text");
  try {
    c.summary = read_document_summary(text);
  } catch (const CommandError& e) {
    // The summary reader reports bad JSON as an invalid argument; here the text came out of the
    // archive, so the error is recoded as corruption of the file.
    throw CommandError(ErrorCode::CorruptArchive, "document.json: " + e.message());
  }
  // Moved only now, because the summary above still had to read the text.
  c.document = std::move(text);
  c.embedded = archive.embedded();
  for (const auto& e : c.embedded) c.embedded_names.push_back(e.name);
  return c;
}

std::vector<std::uint8_t> read_embedded_entry(const fs::path& path, std::string_view entry_name) {
  // Runs before the archive is opened, so an unsafe or reserved name is refused whatever the path
  // holds.
  check_archive_entry_name(entry_name);
  OpenedProjectArchive archive = open_checked_project_archive(path);
  bool listed = false;
  for (const auto& e : archive.embedded()) listed = listed || e.name == entry_name;
  if (!listed) {
    throw CommandError(ErrorCode::NotFound,
                       fmt::format("{} has no embedded entry {}", path_text(path), utf8_lossy(entry_name)));
  }
  return read_archive_entry(archive, entry_name, kMaxEmbeddedReadBytes, ErrorCode::FileTooLarge);
}

// ----- references named by the document -----

namespace {

// Walks the document and keeps the strings at the reference members. Values
// of other types, or under parents of other types, are skipped. When a member
// repeats, the last one counts (as for any JSON object).
class ReferenceCollector : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::string> assets;
  std::optional<std::string> audio, music_path, music_file, logo_path;

  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t) override { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& s) override { return value(&s); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override {
    // An asset adds at most one path, and only when its object closes: with "originalPath" given
    // as "a.jpg" and then "b.jpg", just "b.jpg" is kept.
    if (stack_.back().role == Role::Asset) {
      if (pending_asset_) assets.push_back(*pending_asset_);
      pending_asset_.reset();
    }
    stack_.pop_back();
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool key(string_t& k) override {
    // The key stays in the parent's frame while its value is read, so a container opened next can
    // still find its role from it.
    stack_.back().key = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Role { None, Root, Assets, Asset, Slideshow, Music, Logo };
  struct Frame {
    bool object;
    Role role;
    std::string key;  // the member being read (objects)
  };

  // The role of a container opened at the current place.
  Role child_role(bool object) const {
    // A document that is an array at the top gets no role, and everything below None is None too,
    // so an "assets" member deeper in the tree is not mistaken for the real one.
    if (stack_.empty()) return object ? Role::Root : Role::None;
    const Frame& f = stack_.back();
    if (f.role == Role::Root) {
      if (f.key == "assets" && !object) return Role::Assets;
      if (f.key == "slideshow" && object) return Role::Slideshow;
    }
    if (f.role == Role::Assets && object) return Role::Asset;
    if (f.role == Role::Slideshow) {
      if (f.key == "music" && object) return Role::Music;
      if (f.key == "logo" && object) return Role::Logo;
    }
    return Role::None;
  }
  // The slot the current member fills, or null.
  std::optional<std::string>* slot() {
    if (stack_.empty() || !stack_.back().object) return nullptr;
    const Frame& f = stack_.back();
    if (f.role == Role::Asset && f.key == "originalPath") return &pending_asset_;
    if (f.role == Role::Slideshow && f.key == "audioPath") return &audio;
    if (f.role == Role::Music && f.key == "path") return &music_path;
    if (f.role == Role::Music && f.key == "filePath") return &music_file;
    if (f.role == Role::Logo && f.key == "path") return &logo_path;
    return nullptr;
  }
  bool open(bool object) {
    // Both the role and the slot depend on the parent frame, so they are looked up before the new
    // frame is pushed.
    Role role = child_role(object);
    if (auto* s = slot()) s->reset();  // a container is not a path
    stack_.push_back(Frame{object, role, ""});
    return true;
  }
  bool value(const std::string* s) {
    // A null pointer stands for a non-string value and clears the slot, so "path": "a.mp3"
    // followed by "path": null leaves no path.
    if (auto* target = slot()) {
      if (s) {
        *target = *s;
      } else {
        target->reset();
      }
    }
    return true;
  }

  std::vector<Frame> stack_;
  // One slot is enough because assets cannot nest: a container inside an asset has role None.
  std::optional<std::string> pending_asset_;
};

}  // namespace

std::vector<std::string> document_reference_paths(std::string_view document) {
  ReferenceCollector sax;
  bool ok = false;
  try {
    ok = Json::sax_parse(document.begin(), document.end(), &sax, Json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  std::vector<std::string> out;
  // A parse that stops partway, or finds text after the document, yields no paths at all, not
  // those collected so far.
  if (!ok) return out;
  out = sax.assets;
  for (const auto* s : {&sax.audio, &sax.music_path, &sax.music_file, &sax.logo_path}) {
    if (*s) out.push_back(**s);
  }
  return out;
}

std::size_t grant_document_references(GrantSet& grants, std::string_view document) {
  std::unordered_set<std::string> granted;
  std::size_t left_out = 0;
  for (auto& p : document_reference_paths(document)) {
    fs::path path(p);
    if (!has_allowed_extension(path, reference_photo_extensions()) &&
        !has_allowed_extension(path, reference_audio_extensions())) {
      continue;
    }
    // Tested before the limit, so repeating a granted path is never counted as left out. Paths are
    // compared as exact strings; with 50003 distinct ones of accepted extensions, the first 50000
    // are granted and 3 are reported.
    if (granted.count(p)) continue;
    if (granted.size() >= kMaxGrantedReferences) {
      ++left_out;
      continue;
    }
    grants.grant_referenced_file(p);
    granted.insert(std::move(p));
  }
  return left_out;
}

}  // namespace nubo
