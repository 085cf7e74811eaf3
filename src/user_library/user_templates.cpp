/*
 * Stores each template as a folder holding template.json and its images, next to one JSON index
 * that lists them. Requests are checked and serialised first; each change to the index then reads,
 * edits and saves it inside a single lock, so concurrent changes are not lost. A plain save writes
 * the document and the entry, and images follow one by one, while an import builds a complete
 * folder aside and renames it in. Reading a template checks the page of its entry, then the size
 * bounds of the text, and only then parses it.
 */
#include "user_library/user_templates.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"
#include "export_writer/export_file_name.hpp"
#include "platform/trash.hpp"
#include "project_library/project_index.hpp"

namespace nubo {

namespace {

// The position of a text is the numeric value of its mode; both conversions rely on that, so the
// order must follow the enum.
constexpr std::string_view kModes[] = {"single", "spread", "album"};

// Tells apart ids made within the same millisecond by threads of this process; it starts again at
// 0 with each run.
std::atomic<std::uint64_t> g_template_counter{0};

[[noreturn]] void no_template(const std::string& id) {
  fail(ErrorCode::NotFound, "No template " + quote_library_text(id));
}

// stat follows links, so a preview that is a link to a regular file counts, while a dangling link
// does not.
bool is_regular_file_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checks the type only, not the range. An entry with an unusable side still reads, so that one
// such template does not make the whole index unreadable.
double read_side(const IndexRecordReader& r, const Json& obj, const char* key) {
  const Json& v = r.required(obj, key);
  if (!v.is_number()) r.bad(fmt::format("`{}` must be a number, found {}", key, json_kind_name(v)));
  return v.get<double>();
}

// Gives the record as the index stores it, with an absent group or preview written as null. The
// list item is built from it too, so a field added here also reaches the callers of the list.
Json entry_json(const UserTemplateEntry& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["group"] = e.group ? Json(*e.group) : Json(nullptr);
  j["pageMode"] = std::string(template_page_mode_text(e.page_mode));
  j["widthMm"] = e.width_mm;
  j["heightMm"] = e.height_mm;
  j["createdMs"] = e.created_ms;
  j["modifiedMs"] = e.modified_ms;
  j["previewFile"] = e.preview_file ? Json(*e.preview_file) : Json(nullptr);
  return j;
}

// The iterator points into the caller's index and allows editing in place. It is invalid once the
// vector grows or the entry is erased.
std::vector<UserTemplateEntry>::iterator find_entry(UserTemplateIndex& index, const std::string& id) {
  return std::find_if(index.templates.begin(), index.templates.end(),
                      [&](const UserTemplateEntry& e) { return e.id == id; });
}

}  // namespace

std::string_view template_page_mode_text(TemplatePageMode mode) { return kModes[static_cast<int>(mode)]; }

std::optional<TemplatePageMode> parse_template_page_mode(std::string_view text) {
  for (int i = 0; i < 3; ++i) {
    if (kModes[i] == text) return static_cast<TemplatePageMode>(i);
  }
  return std::nullopt;
}

std::string unknown_page_mode_text(std::string_view text) {
  return fmt::format("unknown variant `{}`, expected one of `single`, `spread`, `album`", text);
}

// Callers must already hold the index lock if they mean to save what they read; load_index takes
// it for those who only look.
UserTemplateIndex UserTemplateStore::read_index() {
  auto text = index_.read_text();
  // No index text means that nothing has been saved yet: an empty library, not an error.
  if (!text) return UserTemplateIndex{};
  JsonParseError err;
  auto root = parse_json_strict(*text, &err);
  if (!root) throw index_.corrupt(err.message);
  UserTemplateIndex out;
  out.version = index_.check_version(*root);
  try {
    auto it = root->find("templates");
    // An index without "templates" is taken as empty and keeps the version it gave.
    if (it == root->end()) return out;
    if (!it->is_array()) IndexRecordReader{"templates"}.bad("expected an array");
    std::size_t i = 0;
    for (const Json& t : *it) {
      // The label carries the position, so a fault in the third record is reported under
      // "templates[2]".
      IndexRecordReader r{fmt::format("templates[{}]", i++)};
      if (!t.is_object()) r.bad("expected an object");
      UserTemplateEntry e;
      e.id = r.text(t, "id");
      e.name = r.text(t, "name");
      e.group = r.text_or_null(t, "group");
      std::string mode = r.text(t, "pageMode");
      auto m = parse_template_page_mode(mode);
      if (!m) r.bad(unknown_page_mode_text(mode));
      e.page_mode = *m;
      e.width_mm = read_side(r, t, "widthMm");
      e.height_mm = read_side(r, t, "heightMm");
      e.created_ms = r.unsigned_int(t, "createdMs", UINT64_MAX);
      e.modified_ms = r.unsigned_int(t, "modifiedMs", UINT64_MAX);
      e.preview_file = r.text_or_null(t, "previewFile");
      // The id names a folder that delete moves to the Trash, and the preview
      // a file inside it: an edited index must not point outside the library.
      try {
        validate_library_id(e.id);
      } catch (const CommandError&) {
        r.bad(fmt::format("`id` {} breaks the library id rule", json_dump(Json(e.id))));
      }
      // A slash, an empty name, "." or ".." would make the joined path name something other than a
      // file directly in the template's folder.
      if (e.preview_file && (e.preview_file->empty() || e.preview_file->find('/') != std::string::npos ||
                             *e.preview_file == "." || *e.preview_file == "..")) {
        r.bad(fmt::format("`previewFile` {} is not a plain file name", json_dump(Json(*e.preview_file))));
      }
      out.templates.push_back(std::move(e));
    }
  } catch (const std::runtime_error& e) {
    // A single bad record refuses the whole index. Skipping the record instead would drop it for
    // good at the next save.
    throw index_.corrupt(e.what());
  }
  return out;
}

namespace {
// The version is a parameter because serialising shows the one that was read, while saving always
// writes 1.
Json index_json(const UserTemplateIndex& index, std::uint32_t version) {
  Json root = Json::object();
  root["version"] = version;
  root["templates"] = Json::array();
  for (const auto& e : index.templates) root["templates"].push_back(entry_json(e));
  return root;
}
}  // namespace

std::string serialize_user_template_index(const UserTemplateIndex& index) {
  return json_dump_pretty(index_json(index, index.version));
}

// Whatever version was read, the index is written as version 1.
void UserTemplateStore::save_index(const UserTemplateIndex& index) { index_.save(index_json(index, 1)); }

// The lock covers the read alone. The copy returned may be out of date at once, so it must not be
// edited and saved back.
UserTemplateIndex UserTemplateStore::load_index() {
  return index_.locked([&] { return read_index(); });
}

Json make_template_list_item(const UserTemplateStore& store, const UserTemplateEntry& e) {
  // The index record without its file name, then where the preview is.
  Json j = entry_json(e);
  j.erase("previewFile");
  Json preview(nullptr);
  if (e.preview_file) {
    fs::path p = store.template_folder(e.id) / *e.preview_file;
    // The path is given only when the file is there. After a plain save the entry can name a
    // preview whose file has not been written yet, and the item then shows null.
    if (is_regular_file_following_links(p)) preview = utf8_lossy(p.string());
  }
  j["previewPath"] = preview;
  return j;
}

// Rebuilds the value with the keys of every object in byte order, at any depth; arrays keep their
// order, since it has meaning. Equal documents thus serialise to equal bytes.
Json sort_json_keys(const Json& value) {
  if (value.is_object()) {
    // Pointers to the members are sorted, not copies, so that large subtrees are copied only once,
    // into the result.
    std::vector<std::pair<std::string, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // std::string compares as unsigned bytes.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The keys are distinct and sorted: append, never search (wide objects).
    Json out = Json::object();
    for (auto& [k, v] : members) json_append_member(out, k, sort_json_keys(*v));
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& v : value) out.push_back(sort_json_keys(v));
    return out;
  }
  return value;
}

// A group that is absent, empty or made of white space alone becomes no group, so there is one
// form for "none" in the index.
std::optional<std::string> normalize_group(const std::optional<std::string>& group) {
  if (!group) return std::nullopt;
  std::string trimmed = trim_unicode(*group);
  if (trimmed.empty()) return std::nullopt;
  return validate_library_name(trimmed, "Group name");
}

// Leaves the decision to the export name check and only rewords two of its messages so that the
// name appears quoted. The match is on the message text, so a change of wording there makes the
// original message pass through unchanged.
void check_template_file_name(std::string_view name, const ExtensionList& allowed) {
  try {
    validate_export_file_name(name, allowed);
  } catch (const CommandError& e) {
    // The template commands show the name quoted, as their ids are shown.
    std::string quoted = quote_library_text(utf8_lossy(name));
    std::string_view message = e.what();
    if (message.starts_with("Invalid export file name ")) {
      throw CommandError(e.code(), fmt::format("Invalid export file name {}: use a plain name without folders", quoted));
    }
    // Searched from the end, since the file name stands earlier in the message and could itself
    // contain these words.
    auto bracket = message.rfind(" must end in one of [");
    if (message.starts_with("Export file ") && bracket != std::string_view::npos) {
      throw CommandError(e.code(), fmt::format("Export file {}{}", quoted, message.substr(bracket)));
    }
    // Rethrows the original error for messages of any other form.
    throw;
  }
}

void check_template_side(double value, std::string_view field) {
  // Written as a negated whole so that NaN, for which every comparison is false, is refused
  // together with infinities and sides out of range.
  if (!(std::isfinite(value) && value >= kMinTemplateSideMm && value <= kMaxTemplateSideMm)) {
    fail_invalid(fmt::format("{} must be between {} and {} mm", field, kMinTemplateSideMm, 5080));
  }
}

namespace {

// Counts what a template document holds against the template bounds: the
// elements of every "nodes" array (the layers of one page or spread, at any
// depth so that every part of a full-album template counts), their sum and
// every JSON value.
class TemplateBounds {
 public:
  // False once a bound is passed; `failure` then says which.
  bool value() {
    // Call this once for each value, before open() when the value is a container. The count grows
    // before the test, so exactly the maximum is still accepted.
    if (++values_ > kMaxTemplateJsonValues) {
      return over(fmt::format("Template holds more than {} JSON values", kMaxTemplateJsonValues));
    }
    // True only for a direct element of the innermost open "nodes" array. In
    // {"nodes":[{"x":1},{"x":2}]} the array opens at depth 2, both objects are met at depth 2 and
    // count as layers, and the numbers are met at depth 3 and do not: 6 values, 2 layers.
    if (!layer_arrays_.empty() && layer_arrays_.back().depth == depth_) {
      if (++layer_arrays_.back().count > kMaxTemplateLayers) {
        return over(fmt::format("Template holds more than {} layers in one page or spread", kMaxTemplateLayers));
      }
      // The sum keeps growing across arrays. A group that holds two layers in its own "nodes" adds
      // 3 to it, itself included, while each array counts just its own elements.
      if (++layers_ > kMaxTemplateLayersInAll) {
        return over(fmt::format("Template holds more than {} layers in all", kMaxTemplateLayersInAll));
      }
    }
    return true;
  }
  // A container opens; `layer_list` when it is an array held under "nodes".
  void open(bool layer_list) {
    // The depth rises first, so the array is recorded with the depth at which its elements will be
    // met.
    ++depth_;
    if (layer_list) layer_arrays_.push_back({depth_, 0});
  }
  void close() {
    // Compared before the depth falls, since the record holds the depth inside the array. Each
    // open() needs its close(), or later values are credited to the wrong array.
    if (!layer_arrays_.empty() && layer_arrays_.back().depth == depth_) layer_arrays_.pop_back();
    --depth_;
  }

  std::string failure;

 private:
  bool over(std::string why) {
    failure = std::move(why);
    return false;
  }
  struct LayerArray {
    std::uint64_t depth;
    std::uint64_t count;
  };
  std::uint64_t depth_ = 0;
  std::uint64_t values_ = 0;
  std::uint64_t layers_ = 0;
  std::vector<LayerArray> layer_arrays_;  // open "nodes" arrays, innermost last
};

// The bounds over a text, nothing built. Stops at kJsonMaxDepth, as the strict
// reader does, so the walk itself stays small.
class TemplateBoundsSax : public nlohmann::json_sax<Json> {
 public:
  TemplateBounds bounds;

  bool null() override { return bounds.value(); }
  bool boolean(bool) override { return bounds.value(); }
  bool number_integer(number_integer_t) override { return bounds.value(); }
  bool number_unsigned(number_unsigned_t) override { return bounds.value(); }
  bool number_float(number_float_t, const string_t&) override { return bounds.value(); }
  bool string(string_t&) override { return bounds.value(); }
  // JSON text has no binary values, so this stops the parse without naming a bound.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Remembers the latest key until the next one; open() uses it together with the kind of the
    // parent.
    nodes_key_ = k == "nodes";
    return true;
  }
  // Stops without setting a failure, which leaves it to the strict reader to explain the syntax
  // error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(bool array) {
    if (!bounds.value()) return false;
    // Too deep a nesting also stops without a failure text; the strict reader that runs afterwards
    // refuses it with its own message.
    if (++depth_ > kJsonMaxDepth) return false;
    // The parent is looked up before the new container is pushed. In "nodes":[[1,2]] the inner
    // array still sees the "nodes" key, but its parent is an array, so its numbers are not counted
    // as layers.
    bounds.open(array && parent_is_object() && nodes_key_);
    kinds_.push_back(array);
    return true;
  }
  bool close() {
    bounds.close();
    kinds_.pop_back();
    --depth_;
    return true;
  }
  bool parent_is_object() const { return !kinds_.empty() && !kinds_.back(); }

  int depth_ = 0;
  bool nodes_key_ = false;
  std::vector<bool> kinds_;  // true for an array, innermost last
};

// Counts a built value by the same rules as the text walk: a layer list is an array held directly
// under a "nodes" key. Returns at once when a bound is passed and leaves containers open, so the
// counter must not be used again after false.
bool walk_bounds(const Json& value, TemplateBounds& bounds, bool layer_list) {
  if (!bounds.value()) return false;
  if (value.is_object()) {
    bounds.open(false);
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!walk_bounds(it.value(), bounds, it.key() == "nodes" && it.value().is_array())) return false;
    }
    bounds.close();
  } else if (value.is_array()) {
    bounds.open(layer_list);
    for (const Json& v : value) {
      if (!walk_bounds(v, bounds, false)) return false;
    }
    bounds.close();
  }
  return true;
}

}  // namespace

// Refuses an oversized text while nothing of it has been built, so its memory cost stays small.
// Text that is not JSON passes here, because only a passed bound leaves a failure to report.
void check_template_text_bounds(std::string_view text) {
  TemplateBoundsSax sax;
  try {
    // The result is ignored on purpose: false can mean bad syntax or deep nesting as well as a
    // passed bound.
    Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true);
  } catch (const std::exception&) {
    // Not JSON: the strict read says why.
  }
  if (!sax.bounds.failure.empty()) fail(ErrorCode::FileTooLarge, sax.bounds.failure);
}

void check_template_bounds(const Json& document) {
  TemplateBounds bounds;
  if (!walk_bounds(document, bounds, false)) fail(ErrorCode::FileTooLarge, bounds.failure);
}

// The bounds throw, while a syntax error comes back as an empty result with `error` filled in, so
// callers must handle both.
std::optional<Json> read_template_json(std::string_view text, JsonParseError* error) {
  check_template_text_bounds(text);
  return parse_json_strict(text, error);
}

// Makes all the checks that need no access to the store and returns the cleaned request with the
// exact bytes to write. Name and group come back normalised, so callers must store the returned
// request and not the one they passed in.
std::pair<SaveUserTemplateRequest, std::string> check_user_template_save(const SaveUserTemplateRequest& req) {
  SaveUserTemplateRequest checked = req;
  checked.name = validate_library_name(req.name, "Template name");
  checked.group = normalize_group(req.group);
  check_template_side(req.width_mm, "widthMm");
  check_template_side(req.height_mm, "heightMm");
  if (!req.document.is_object()) fail_invalid("template must be a JSON object");
  // A preview has to be a raster image: "svg" is accepted for the other template files but is not
  // in this list.
  if (req.preview_file) check_template_file_name(*req.preview_file, ExtensionList{"png", "jpg", "jpeg", "webp"});
  // Before the sorted copy is made: a runaway document is refused as it is.
  check_template_bounds(req.document);
  std::string bytes;
  try {
    // nlohmann's dump throws on a string that is not valid UTF-8; this is reported as a failure to
    // serialise.
    bytes = sort_json_keys(req.document).dump();
  } catch (const std::exception& e) {
    fail(ErrorCode::Internal, fmt::format("Cannot serialise the template: {}", e.what()));
  }
  if (bytes.size() > kMaxTemplateJsonBytes) fail(ErrorCode::FileTooLarge, "The template JSON is larger than 64 MB");
  // Checks only the form of the id. Whether such a template exists is decided later, under the
  // lock.
  if (req.id) validate_library_id(*req.id);
  return {std::move(checked), std::move(bytes)};
}

// Checking, sorting and serialising happen before the index lock is taken, so a large document
// does not hold up other users of the library.
UserTemplateEntry save_user_template(UserTemplateStore& store, const SaveUserTemplateRequest& req) {
  auto [checked, bytes] = check_user_template_save(req);
  return store_user_template(store, checked, bytes);
}

namespace {

// The index entry of a checked request.
UserTemplateEntry entry_of(const SaveUserTemplateRequest& req, const std::string& id, std::uint64_t created_ms,
                           std::uint64_t modified_ms) {
  // Takes the request as it is, so it must be the one returned by the check; id and times come
  // from the caller, which knows whether the entry is new.
  UserTemplateEntry e;
  e.id = id;
  e.name = req.name;
  e.group = req.group;
  e.page_mode = req.page_mode;
  e.width_mm = req.width_mm;
  e.height_mm = req.height_mm;
  e.created_ms = created_ms;
  e.modified_ms = modified_ms;
  e.preview_file = req.preview_file;
  return e;
}

// For example "tpl-1700000000000-0", then "tpl-1700000000000-1" for a second id in the same
// millisecond. The id is also the name of the template's folder.
std::string new_template_id(std::uint64_t now) { return fmt::format("tpl-{}-{}", now, g_template_counter.fetch_add(1)); }

// Removes a folder and what it holds; failures are ignored (a sweep or a later
// import tries again).
void remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

// Writes everything into a temporary folder first and takes the lock only to rename it and add the
// entry. At no point is there an entry whose files are still being written, and the slow writes do
// not block other changes.
UserTemplateEntry add_user_template_whole(UserTemplateStore& store, const SaveUserTemplateRequest& req,
                                          const std::vector<TemplateFileBytes>& files) {
  const auto prepared = check_user_template_save(req);
  const SaveUserTemplateRequest& checked = prepared.first;
  const std::string& document = prepared.second;
  // All files are checked before the first folder is made, so a refused name or size leaves
  // nothing on disk.
  for (const auto& f : files) {
    if (f.bytes.size() > kMaxTemplateFileBytes) fail(ErrorCode::FileTooLarge, "A template file is limited to 256 MB");
    check_template_file_name(f.name, ExtensionList{"png", "jpg", "jpeg", "webp", "svg"});
  }
  std::error_code ec;
  fs::create_directories(store.root(), ec);
  if (ec) throw cannot_create_error(store.root(), ec.value());
  // ".template.<pid>-<n>.tmp": named as our temporaries are, so that the sweep
  // of a later start knows it for one whose process is gone.
  fs::path staging = create_temp_sibling(store.root() / "template");
  // Unlike create_directories, mkdir fails when the name exists, so the folder is sure to be new
  // and empty.
  if (::mkdir(staging.c_str(), 0777) != 0) throw cannot_create_error(staging, errno);
  // Removes the temporary folder on every exit until the rename has taken it over.
  struct Staging {
    fs::path path;
    bool kept = false;
    ~Staging() {
      if (!kept) remove_tree(path);
    }
  } guard{staging};
  for (const auto& f : files) atomic_write_file(staging / f.name, f.bytes);
  // No image can have this name, because the endings allowed above do not include "json".
  atomic_write_file(staging / "template.json", document);
  return store.index_file().locked([&] {
    UserTemplateIndex index = store.read_index();
    std::uint64_t now = now_epoch_ms();
    std::string id = new_template_id(now);
    fs::path folder = store.template_folder(id);
    // Must not replace: a folder already standing under the new id would belong to something else.
    rename_no_replace(staging, folder, "Cannot create " + path_text(folder));
    // From here the folder has its final name, and the guard must leave the old path alone. A
    // later failure is cleaned up by the catch below.
    guard.kept = true;
    // The rename is made durable before the index is saved, so that a crash cannot leave an entry
    // without its folder.
    sync_parent_folder(folder);
    UserTemplateEntry e = entry_of(checked, id, now, now);
    index.templates.push_back(e);
    try {
      store.save_index(index);
    } catch (...) {
      remove_tree(folder);  // not listed: nothing refers to it
      throw;
    }
    return e;
  });
}

// Works through the library root once, removing stale temporary files and folders there, and then
// does the same inside each template folder. Errors are passed over, since leftovers cost only
// space and a later sweep meets them again.
void sweep_template_temporaries(const UserTemplateStore& store) {
  std::error_code ec;
  fs::directory_iterator it(store.root(), ec);
  if (ec) return;
  std::vector<fs::path> template_folders;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code tec;
    // Does not follow links, so a link carrying a temporary's name is neither removed nor entered.
    auto status = it->symlink_status(tec);
    if (tec) continue;
    if (is_stale_temporary_name(name)) {
      if (status.type() == fs::file_type::directory) remove_tree(it->path());
      else if (status.type() == fs::file_type::regular) fs::remove(it->path(), tec);
    } else if (status.type() == fs::file_type::directory && !name.starts_with(".")) {
      // Only noted for now; these folders are swept after the walk of the root has ended.
      template_folders.push_back(it->path());
    }
  }
  for (const auto& folder : template_folders) sweep_stale_temporaries(folder);
}

UserTemplateEntry store_user_template(UserTemplateStore& store, const SaveUserTemplateRequest& req,
                                      const std::string& document_bytes) {
  // Expects a request and bytes that came from check_user_template_save and does not check them
  // again. With an id it replaces that template, without one it adds a new one.
  return store.index_file().locked([&] {
    UserTemplateIndex index = store.read_index();
    std::uint64_t now = now_epoch_ms();
    std::string id;
    // The end iterator marks a new template throughout this function. Nothing may be added to the
    // vector before the last test against it.
    std::vector<UserTemplateEntry>::iterator existing = index.templates.end();
    if (req.id) {
      existing = find_entry(index, *req.id);
      // A given id must already be listed; a save never creates a template under an id chosen by
      // the caller.
      if (existing == index.templates.end()) no_template(*req.id);
      id = *req.id;
    } else {
      id = new_template_id(now);
    }
    fs::path folder = store.template_folder(id);
    std::error_code ec;
    // Also restores the folder of a listed template whose folder has gone missing.
    fs::create_directories(folder, ec);
    if (ec) throw cannot_create_error(folder, ec.value());
    if (existing != index.templates.end()) {
      // Clear the old preview and images; the caller writes the new ones.
      std::error_code lec;
      for (fs::directory_iterator it(folder, lec), end; !lec && it != end; it.increment(lec)) {
        std::string name = it->path().filename().string();
        // template.json stays until the atomic write below replaces it, so the old document
        // remains if clearing is cut short. Dot files stay as well, since a temporary of a write
        // in progress may be among them.
        if (!is_valid_utf8(name) || name == "template.json" || name.starts_with(".")) continue;
        std::error_code rec;
        fs::remove(it->path(), rec);  // a folder that is not empty stays
      }
    }
    // The document goes first and the index last, so a new template is listed only once its
    // document exists.
    atomic_write_file(folder / "template.json", document_bytes);
    // An update keeps the time of creation and renews only the time of change.
    UserTemplateEntry e = entry_of(req, id, existing != index.templates.end() ? existing->created_ms : now, now);
    if (existing != index.templates.end()) *existing = e;
    else index.templates.push_back(e);
    store.save_index(index);
    return e;
  });
}

// Validates the id before it is used and returns a copy, which later changes to the index do not
// touch.
UserTemplateEntry find_user_template(UserTemplateStore& store, const std::string& id) {
  validate_library_id(id);
  UserTemplateIndex index = store.load_index();
  auto it = find_entry(index, id);
  if (it == index.templates.end()) no_template(id);
  return *it;
}

std::pair<fs::path, std::uint64_t> write_template_file(UserTemplateStore& store, const std::string& template_id,
                                                       const std::string& file_name, std::string_view bytes) {
  if (bytes.size() > kMaxTemplateFileBytes) fail(ErrorCode::FileTooLarge, "A template file is limited to 256 MB");
  check_template_file_name(file_name, ExtensionList{"png", "jpg", "jpeg", "webp", "svg"});
  // Called only for its error: a file is not written for an id that the index does not list.
  find_user_template(store, template_id);
  fs::path target = store.template_folder(template_id) / file_name;
  atomic_write_file(target, bytes);
  return {target, bytes.size()};
}

// Lists the files that belong to a template besides its document. These are what a load reports
// and what an archive export packs, so a rule changed here changes both.
std::vector<std::pair<std::string, fs::path>> list_template_files(const UserTemplateStore& store,
                                                                  const std::string& id) {
  fs::path folder = store.template_folder(id);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw io_command_error("Cannot list " + path_text(folder), ec.value());
  std::vector<std::pair<std::string, fs::path>> out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code tec;
    // The status is that of the entry itself, so links are left out along with folders, even a
    // link to a regular file.
    auto status = it->symlink_status(tec);
    if (tec || status.type() != fs::file_type::regular) continue;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || name.starts_with(".") || name == "template.json") continue;
    out.emplace_back(name, it->path());
  }
  // Directory order is arbitrary; sorting by name gives the same list, and so the same order of
  // archive entries, each time.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

namespace {

// The same range as check_template_side applies on saving, as a yes or no. The two must stay
// alike, or a template could be saved and then not listed.
bool side_usable(double mm) { return std::isfinite(mm) && mm >= kMinTemplateSideMm && mm <= kMaxTemplateSideMm; }

// An entry whose page no save writes (an edited or damaged index: a side of
// 0.09 mm lays out as nothing, yet lists as "0x20 cm") is damaged.
bool entry_page_usable(const UserTemplateEntry& e) { return side_usable(e.width_mm) && side_usable(e.height_mm); }

// `where` names the part that holds the bad size, either the index entry or template.json, so the
// message tells which of the two to look at.
[[noreturn]] void damaged_page(const std::string& id, std::string_view where, double width, double height) {
  fail(ErrorCode::DecodeFailed, fmt::format("Template {} is damaged: its {} gives a page of {} x {} mm; each side must be from {} to {} mm",
                                            quote_library_text(id), where, width, height, kMinTemplateSideMm, 5080));
}

// The page a template document gives itself ("widthMm" and "heightMm" of a
// page or spread template, "pageWidthMm" and "pageHeightMm" of a full album),
// where it gives one as numbers: a side under the smallest page is damage.
void check_document_page(const std::string& id, const Json& doc) {
  if (!doc.is_object()) return;
  // Both pairs are tried without asking for the page mode; a pair that is absent simply passes.
  for (auto [w, h] : {std::pair{"widthMm", "heightMm"}, std::pair{"pageWidthMm", "pageHeightMm"}}) {
    auto wi = doc.find(w);
    auto hi = doc.find(h);
    // A side that is missing or not a number takes the largest allowed value and so passes the
    // test. A document with only "widthMm": 0.09 is still refused, because its given side is under
    // the minimum.
    double width = wi != doc.end() && wi->is_number() ? wi->get<double>() : kMaxTemplateSideMm;
    double height = hi != doc.end() && hi->is_number() ? hi->get<double>() : kMaxTemplateSideMm;
    if (!(width >= kMinTemplateSideMm) || !(height >= kMinTemplateSideMm)) damaged_page(id, "template.json", width, height);
  }
}

}  // namespace

// Answers an object with "item", "template" and "files", each file with its name and path. The
// archive export reads the last two.
Json load_user_template(UserTemplateStore& store, const std::string& id) {
  UserTemplateEntry entry = find_user_template(store, id);
  // Checked before the file is opened. list_user_templates leaves out the same entries, but a
  // caller can still ask for one by id.
  if (!entry_page_usable(entry)) damaged_page(id, "index entry", entry.width_mm, entry.height_mm);
  fs::path doc_path = store.template_folder(id) / "template.json";
  std::ifstream in(doc_path, std::ios::binary);
  if (!in) {
    int err = errno;
    throw io_command_error("Cannot read " + path_text(doc_path), err ? err : EIO);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw io_command_error("Cannot read " + path_text(doc_path), EIO);
  JsonParseError perr;
  // Passing a bound throws from inside this call; only a syntax error reaches the test below.
  auto doc = read_template_json(ss.str(), &perr);
  if (!doc) fail(ErrorCode::DecodeFailed, fmt::format("{} is not valid JSON: {}", path_text(doc_path), perr.message));
  check_document_page(id, *doc);
  Json files = Json::array();
  for (const auto& [name, path] : list_template_files(store, id)) {
    Json f = Json::object();
    f["fileName"] = name;
    f["path"] = utf8_lossy(path.string());
    files.push_back(std::move(f));
  }
  Json out = Json::object();
  out["item"] = make_template_list_item(store, entry);
  out["template"] = std::move(*doc);
  out["files"] = std::move(files);
  return out;
}

// The damaged entries are removed from this copy alone. The index on disk keeps them, and each is
// named on standard error so that its absence can be explained.
std::vector<UserTemplateEntry> list_user_templates(UserTemplateStore& store) {
  UserTemplateIndex index = store.load_index();
  // A damaged entry is not listed (loading it is refused too); the others are.
  std::erase_if(index.templates, [](const UserTemplateEntry& e) {
    if (entry_page_usable(e)) return false;
    std::cerr << fmt::format("Nubo Album: template {} is not listed: its index entry gives a page of {} x {} mm\n",
                             quote_library_text(e.id), e.width_mm, e.height_mm);
    return true;
  });
  // Newest change first; templates changed in the same millisecond keep their order in the index.
  std::stable_sort(index.templates.begin(), index.templates.end(),
                   [](const UserTemplateEntry& a, const UserTemplateEntry& b) { return a.modified_ms > b.modified_ms; });
  // A member of a local object is not moved on return by itself; without the move the whole list
  // would be copied.
  return std::move(index.templates);
}

namespace {

// The common path for edits that touch only the index: find, change, stamp the time, save, all
// under one lock. `change` runs with the lock held and should do no more than set fields; if it
// throws, nothing is saved.
template <class F>
UserTemplateEntry change_entry(UserTemplateStore& store, const std::string& id, F&& change) {
  validate_library_id(id);
  return store.index_file().locked([&] {
    UserTemplateIndex index = store.read_index();
    auto it = find_entry(index, id);
    if (it == index.templates.end()) no_template(id);
    change(*it);
    // A rename or a change of group counts as a change, so it moves the template to the front of
    // the list.
    it->modified_ms = now_epoch_ms();
    UserTemplateEntry result = *it;
    store.save_index(index);
    return result;
  });
}

}  // namespace

UserTemplateEntry rename_user_template(UserTemplateStore& store, const std::string& id, const std::string& name) {
  // Validated before the lock is taken, so a bad name is refused without reading the index.
  std::string trimmed = validate_library_name(name, "Template name");
  return change_entry(store, id, [&](UserTemplateEntry& e) { e.name = trimmed; });
}

UserTemplateEntry set_user_template_group(UserTemplateStore& store, const std::string& id,
                                          const std::optional<std::string>& group) {
  std::optional<std::string> g = normalize_group(group);
  // An empty optional clears the group; it is stored as null in the index.
  return change_entry(store, id, [&](UserTemplateEntry& e) { e.group = g; });
}

// Moves the folder to the Trash and then drops the entry, in one locked step.
void delete_user_template(UserTemplateStore& store, const std::string& id) {
  validate_library_id(id);
  store.index_file().locked([&] {
    UserTemplateIndex index = store.read_index();
    auto it = find_entry(index, id);
    if (it == index.templates.end()) no_template(id);
    fs::path folder = store.template_folder(id);
    struct stat st {};
    // A folder that is already gone is skipped, so its entry can still be deleted. If the move
    // throws, the entry is not erased and the template stays listed.
    if (::stat(folder.c_str(), &st) == 0) move_paths_to_trash(folder);
    // Erasing ends the use of `it`; the folder path was worked out beforehand from the id.
    index.templates.erase(it);
    store.save_index(index);
  });
}

}  // namespace nubo
