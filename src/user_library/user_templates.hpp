// The user template library: page, spread and album templates saved for
// reuse, each in a folder of "user-templates" with its "template.json" and
// image files, listed in one index file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/path_safety.hpp"
#include "user_library/library_store.hpp"

namespace nubo {

enum class TemplatePageMode { Single = 0, Spread = 1, Album = 2 };

std::string_view template_page_mode_text(TemplatePageMode mode);
std::optional<TemplatePageMode> parse_template_page_mode(std::string_view text);
// "unknown variant `x`, expected one of `single`, `spread`, `album`"
std::string unknown_page_mode_text(std::string_view text);

struct UserTemplateEntry {
  std::string id;
  std::string name;
  std::optional<std::string> group;
  TemplatePageMode page_mode = TemplatePageMode::Single;
  double width_mm = 0;
  double height_mm = 0;
  std::uint64_t created_ms = 0;
  std::uint64_t modified_ms = 0;
  std::optional<std::string> preview_file;
};

struct UserTemplateIndex {
  std::uint32_t version = 1;
  std::vector<UserTemplateEntry> templates;
};

class UserTemplateStore {
 public:
  explicit UserTemplateStore(const fs::path& data_dir)
      : root_(data_dir / "user-templates"), index_(root_ / "index.json", "template library") {}

  const fs::path& root() const { return root_; }
  LibraryIndexFile& index_file() { return index_; }
  fs::path template_folder(const std::string& id) const { return root_ / id; }

  // Under the lock.
  UserTemplateIndex read_index();
  void save_index(const UserTemplateIndex& index);
  // Lock, read, unlock.
  UserTemplateIndex load_index();

 private:
  fs::path root_;
  LibraryIndexFile index_;
};

// The pretty text of an index as it is written (version as given).
std::string serialize_user_template_index(const UserTemplateIndex& index);

// The record the commands answer for one template (keys in order, "previewPath"
// set only when the preview exists as a regular file).
Json make_template_list_item(const UserTemplateStore& store, const UserTemplateEntry& entry);

// The value with every object's members in ascending byte order of their keys.
Json sort_json_keys(const Json& value);

struct SaveUserTemplateRequest {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> group;
  TemplatePageMode page_mode = TemplatePageMode::Single;
  double width_mm = 0;
  double height_mm = 0;
  Json document;
  std::optional<std::string> preview_file;
};

inline constexpr std::uint64_t kMaxTemplateJsonBytes = 67'108'864;     // 64 MiB
inline constexpr std::uint64_t kMaxTemplateFileBytes = 268'435'456;    // 256 MiB
inline constexpr double kMaxTemplateSideMm = 5080;
// The smallest page a template can be made for: a side below it lays out as
// nothing at all (5e-324 mm is a positive number).
inline constexpr double kMinTemplateSideMm = 0.1;
// What a template may hold, from what a page can use: the layers of one page
// or spread (an imported design brings at most half as many, and their
// drawings are held to the spread's drawing total), the layers of all parts
// of a full-album template together, and the JSON values of the whole
// document. Reading stops as soon as one is passed, so a runaway document
// costs no more than its text.
inline constexpr std::uint64_t kMaxTemplateLayers = 2'000;
inline constexpr std::uint64_t kMaxTemplateLayersInAll = 20'000;
inline constexpr std::uint64_t kMaxTemplateJsonValues = 2'000'000;

// Every check of a save, nothing stored: the request as it is stored (name
// and group normalised) and the document's compact bytes.
std::pair<SaveUserTemplateRequest, std::string> check_user_template_save(const SaveUserTemplateRequest& request);
// Every check, then the store; answers the stored entry.
UserTemplateEntry save_user_template(UserTemplateStore& store, const SaveUserTemplateRequest& request);

// One file of a template that is added whole.
struct TemplateFileBytes {
  std::string name;  // a checked template file name
  std::string bytes;
};
// Adds a new template with its files so that it is listed only once it is
// whole: every check of a save first; then "template.json" and the files go
// into a staging folder beside the templates (a temporary of this process),
// which becomes the template's folder; the index entry comes last. A failure
// or a killed process leaves no listed template; the staging folder of a
// process that is gone is swept at the next start.
UserTemplateEntry add_user_template_whole(UserTemplateStore& store, const SaveUserTemplateRequest& request,
                                          const std::vector<TemplateFileBytes>& files);
// The start-up sweep of the template library: staging folders and temporary
// files that processes now gone left in the library folder and in the
// template folders.
void sweep_template_temporaries(const UserTemplateStore& store);
// Creates (no id) or replaces (id) a template from checked parts and the compact document bytes.
UserTemplateEntry store_user_template(UserTemplateStore& store, const SaveUserTemplateRequest& request,
                                      const std::string& document_bytes);
// A copy of the entry, after the id rule; NotFound "No template <id>".
UserTemplateEntry find_user_template(UserTemplateStore& store, const std::string& id);
// Writes one image or preview file of a template; answers the path and size.
std::pair<fs::path, std::uint64_t> write_template_file(UserTemplateStore& store, const std::string& template_id,
                                                       const std::string& file_name, std::string_view bytes);
// (name, full path) of a template folder's files, sorted by name.
std::vector<std::pair<std::string, fs::path>> list_template_files(const UserTemplateStore& store, const std::string& id);
// {"item", "template", "files"}
Json load_user_template(UserTemplateStore& store, const std::string& id);
std::vector<UserTemplateEntry> list_user_templates(UserTemplateStore& store);
UserTemplateEntry rename_user_template(UserTemplateStore& store, const std::string& id, const std::string& name);
UserTemplateEntry set_user_template_group(UserTemplateStore& store, const std::string& id,
                                          const std::optional<std::string>& group);
void delete_user_template(UserTemplateStore& store, const std::string& id);

// Trimmed group or none when absent or blank; a non-blank group passes the name rule.
std::optional<std::string> normalize_group(const std::optional<std::string>& group);
// The plain-file-name rule of template files, the name shown quoted in the messages.
void check_template_file_name(std::string_view name, const ExtensionList& allowed);
// "{field} must be between 0.1 and 5080 mm" unless 0.1 <= v <= 5080.
void check_template_side(double value, std::string_view field);
// FileTooLarge when a template document holds more layers or values than
// the bounds above: the text is walked (nothing is built) and the walk stops
// at the first bound passed. Text that is not JSON passes; its strict read
// reports it.
void check_template_text_bounds(std::string_view text);
// The same bounds for a document already read.
void check_template_bounds(const Json& document);
// A stored or archived template document read strictly, after its bounds.
std::optional<Json> read_template_json(std::string_view text, JsonParseError* error);

}  // namespace nubo
