/*
 * Turns the library index into JSON and back, and runs the shared operations on it. The file is
 * read and written whole: an operation takes the store's lock, calls read_index, changes the
 * returned value and hands it to write_index. Holding the lock across all of these steps keeps one
 * command from overwriting another's change. The parser is strict about an entry's basic fields
 * and lenient about the kind facts. Listing and refreshing also stat the project files themselves,
 * outside the lock.
 */
#include "project_library/project_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json_fields.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

// These three write an unknown value as an explicit null, so the key is present either way.
Json optional_number(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_count(const std::optional<std::uint32_t>& v) { return v ? Json(*v) : Json(nullptr); }

// The kind keys follow the entry's own keys: null where not known.
void add_kind_facts(Json& j, const ProjectIndexEntry& e) {
  j["kind"] = optional_text(e.kind);
  j["innerSpreadCount"] = optional_count(e.inner_spread_count);
  j["postCount"] = optional_count(e.post_count);
  j["sceneCount"] = optional_count(e.scene_count);
  j["frameWidthPx"] = optional_count(e.frame_width_px);
  j["frameHeightPx"] = optional_count(e.frame_height_px);
}

// Read leniently: a value of another shape reads as not known, so an index
// written by an older or newer build never turns corrupt for them.
std::optional<std::uint32_t> lenient_count(const Json& p, const char* key) {
  auto it = p.find(key);
  // Negative numbers, fractions and strings all read as not known.
  if (it == p.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<std::uint64_t>();
  // Checked before the cast, which would wrap: 4294967296 would become 0.
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::string> lenient_kind(const Json& p) {
  auto it = p.find("kind");
  if (it == p.end() || !it->is_string()) return std::nullopt;
  std::string kind = it->get<std::string>();
  // A kind outside these three reads as none, and parse_library_index then skips the counts too.
  if (kind != "album" && kind != "social" && kind != "slideshow") return std::nullopt;
  return kind;
}

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::uint64_t now_epoch_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Used for both the index file and the command answers. parse_library_index reads these same keys,
// so a key changed here has to change there as well.
Json entry_to_json(const ProjectIndexEntry& e) {
  Json j = Json::object();
  j["path"] = e.path;
  j["name"] = e.name;
  j["brideName"] = e.bride_name;
  j["groomName"] = e.groom_name;
  j["pageWidthMm"] = optional_number(e.page_width_mm);
  j["pageHeightMm"] = optional_number(e.page_height_mm);
  j["spreadCount"] = e.spread_count;
  j["modifiedMs"] = e.modified_ms;
  j["fileSizeBytes"] = e.file_size_bytes;
  j["thumbnailPath"] = optional_text(e.thumbnail_path);
  j["folderId"] = optional_text(e.folder_id);
  j["lastOpenedMs"] = e.last_opened_ms;
  return j;
}

// Unlike the index file, an answer carries the kind keys even when the kind is not known. `exists`
// is found at listing time and is not stored.
Json item_to_json(const ProjectLibraryItem& item) {
  Json j = entry_to_json(item.entry);
  j["exists"] = item.exists;
  add_kind_facts(j, item.entry);
  return j;
}

Json folder_to_json(const ProjectFolder& f) {
  Json j = Json::object();
  j["id"] = f.id;
  j["name"] = f.name;
  j["createdMs"] = f.created_ms;
  return j;
}

std::string serialize_library_index(ProjectIndexFile index) {
  Json root = Json::object();
  // Written as 1 whatever index.version holds, so a file read as version 0 becomes version 1 at
  // its next write.
  root["version"] = 1;
  root["projects"] = Json::array();
  for (const auto& e : index.projects) {
    Json j = entry_to_json(e);
    // An entry without a kind is stored without any of the kind keys.
    if (e.kind) add_kind_facts(j, e);
    root["projects"].push_back(std::move(j));
  }
  root["folders"] = Json::array();
  for (const auto& f : index.folders) root["folders"].push_back(folder_to_json(f));
  return json_dump_pretty(root);
}

ProjectIndexFile parse_library_index(std::string_view text, const fs::path& file) {
  // Builds the error and leaves the throw to the caller, so that syntax and field errors both name
  // the file.
  auto corrupt = [&](const std::string& why) -> CommandError {
    return CommandError(ErrorCode::IndexCorrupt, fmt::format("The project library file {} cannot be read ({}). Nothing was changed.",
                                                             path_text(file), why));
  };
  JsonParseError err;
  auto parsed = parse_json_strict(text, &err);
  if (!parsed) throw corrupt(err.message);
  const Json& root = *parsed;
  ProjectIndexFile out;
  try {
    JsonFieldReader top{"the index"};
    if (!root.is_object()) top.bad(fmt::format("expected an object, found {}", json_kind_name(root)));
    std::uint64_t version = top.unsigned_int(root, "version", kU32);
    out.version = static_cast<std::uint32_t>(version);
    // A missing `projects` key gives an empty list; a value of another type makes the whole index
    // corrupt. `folders` below is treated the same way.
    if (auto it = root.find("projects"); it != root.end()) {
      if (!it->is_array()) top.bad("`projects` must be an array");
      std::size_t i = 0;
      for (const Json& p : *it) {
        // The label puts the entry's position into the reader's messages: the first one is
        // `projects[0]`.
        JsonFieldReader r{fmt::format("projects[{}]", i++)};
        if (!p.is_object()) r.bad(fmt::format("expected an object, found {}", json_kind_name(p)));
        ProjectIndexEntry e;
        e.path = r.text(p, "path");
        e.name = r.text(p, "name");
        e.bride_name = r.text(p, "brideName");
        e.groom_name = r.text(p, "groomName");
        e.page_width_mm = r.number_or_null(p, "pageWidthMm");
        e.page_height_mm = r.number_or_null(p, "pageHeightMm");
        // The limit passed is the largest value the cast to 32 bits can hold.
        e.spread_count = static_cast<std::uint32_t>(r.unsigned_int(p, "spreadCount", kU32));
        e.modified_ms = r.unsigned_int(p, "modifiedMs", kU64);
        e.file_size_bytes = r.unsigned_int(p, "fileSizeBytes", kU64);
        e.thumbnail_path = r.text_or_null(p, "thumbnailPath");
        e.folder_id = r.text_or_null(p, "folderId");
        e.last_opened_ms = r.unsigned_int(p, "lastOpenedMs", kU64);
        e.kind = lenient_kind(p);
        // Counts are read only beside a known kind, matching the writer, which stores them only
        // then.
        if (e.kind) {
          e.inner_spread_count = lenient_count(p, "innerSpreadCount");
          e.post_count = lenient_count(p, "postCount");
          e.scene_count = lenient_count(p, "sceneCount");
          e.frame_width_px = lenient_count(p, "frameWidthPx");
          e.frame_height_px = lenient_count(p, "frameHeightPx");
        }
        out.projects.push_back(std::move(e));
      }
    }
    if (auto it = root.find("folders"); it != root.end()) {
      if (!it->is_array()) top.bad("`folders` must be an array");
      std::size_t i = 0;
      for (const Json& f : *it) {
        JsonFieldReader r{fmt::format("folders[{}]", i++)};
        if (!f.is_object()) r.bad(fmt::format("expected an object, found {}", json_kind_name(f)));
        out.folders.push_back(ProjectFolder{r.text(f, "id"), r.text(f, "name"), r.unsigned_int(f, "createdMs", kU64)});
      }
    }
  } catch (const std::runtime_error& e) {
    // A single bad field rejects the whole file. Dropping just the entry would remove it for good
    // at the next write.
    throw corrupt(e.what());
  }
  // Versions 0 and 1 pass, 2 and up are refused. The throw comes before a caller can reach
  // write_index, so the newer file is not overwritten in the old format.
  if (out.version >= 2) {
    throw CommandError(ErrorCode::UnsupportedFormatVersion,
                       fmt::format("The project library was written by a newer Nubo Album (version {}).", out.version));
  }
  return out;
}

void ProjectIndexStore::throw_poisoned() {
  throw CommandError(ErrorCode::Internal, "Project library lock is poisoned");
}

// The pointer form of dynamic_cast gives null instead of throwing, and it also matches classes
// derived from CommandError.
bool ProjectIndexStore::is_command_error(const std::exception& e) {
  return dynamic_cast<const CommandError*>(&e) != nullptr;
}

// Only a file that does not exist reads as an empty library. Every other failure throws, because
// an empty result would be written back over the real index by the next change.
ProjectIndexFile ProjectIndexStore::read_index() const {
  std::ifstream in(index_path_, std::ios::binary);
  if (!in) {
    // Saved before stat, which may overwrite errno.
    int err = errno;
    struct stat st {};
    if (::stat(index_path_.c_str(), &st) != 0 && errno == ENOENT) return ProjectIndexFile{};
    CommandError e = io_command_error("Cannot read the project library", err ? err : EIO);
    // A missing index was already answered above, so NotFound is not passed on from here.
    if (e.code() == ErrorCode::NotFound) e = CommandError(ErrorCode::Io, e.message());
    throw e;
  }
  // An empty file is not treated as a missing one: its empty text goes to the parser.
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw CommandError(ErrorCode::Io, "Cannot read the project library: " + system_error_text(EIO));
  return parse_library_index(ss.str(), index_path_);
}

// Replaces the whole file, so `index` must come from a read_index made under the same hold of the
// lock.
void ProjectIndexStore::write_index(const ProjectIndexFile& index) const {
  atomic_write_file(index_path_, serialize_library_index(index));
}

LibraryListing list_library_projects(ProjectIndexStore& store) {
  // The lock covers only the read; the stat calls below run on a private copy and do not hold up
  // other commands.
  ProjectIndexFile index = store.locked([&] { return store.read_index(); });
  LibraryListing out;
  for (auto& e : index.projects) {
    struct stat st {};
    // Checked before the entry is moved from. A project whose file is gone stays in the list with
    // `exists` false.
    bool exists = ::stat(e.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    out.projects.push_back(ProjectLibraryItem{std::move(e), exists});
  }
  // Sorts by the time stored in the index, not the one just read by stat; entries with equal times
  // keep their index order.
  std::stable_sort(out.projects.begin(), out.projects.end(), [](const auto& a, const auto& b) {
    return a.entry.modified_ms > b.entry.modified_ms;
  });
  out.folders = std::move(index.folders);
  return out;
}

ProjectIndexEntry refresh_index_entry(ProjectIndexStore& store, const fs::path& project, const SummaryFields& summary) {
  struct stat st {};
  // Fails before the index is read, so a project that cannot be examined leaves its entry as it
  // was.
  if (::stat(project.c_str(), &st) != 0) {
    throw io_command_error(fmt::format("Cannot stat {}", path_text(project)), errno);
  }
  ProjectIndexEntry fresh;
  fresh.path = path_text(project);
  fresh.name = summary.name;
  fresh.bride_name = summary.bride_name;
  fresh.groom_name = summary.groom_name;
  fresh.page_width_mm = summary.page_width_mm;
  fresh.page_height_mm = summary.page_height_mm;
  fresh.spread_count = summary.spreads;
  fresh.kind = summary.kind;
  fresh.inner_spread_count = summary.inner_spreads;
  fresh.post_count = summary.posts;
  fresh.scene_count = summary.scenes;
  fresh.frame_width_px = summary.frame_width_px;
  fresh.frame_height_px = summary.frame_height_px;
  fresh.modified_ms = system_time_to_epoch_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  fresh.file_size_bytes = static_cast<std::uint64_t>(st.st_size);
  // Read, change and write share one hold of the lock. The mutex is not recursive, so nothing in
  // here may call `locked` again.
  return store.locked([&] {
    ProjectIndexFile index = store.read_index();
    auto it = std::find_if(index.projects.begin(), index.projects.end(),
                           [&](const ProjectIndexEntry& e) { return e.path == fresh.path; });
    // Set on every refresh, including those that follow a save or a rename.
    fresh.last_opened_ms = now_epoch_ms();
    if (it != index.projects.end()) {
      // The summary knows nothing of the thumbnail and folder, so both are carried over from the
      // old entry before it is replaced.
      fresh.thumbnail_path = it->thumbnail_path;
      fresh.folder_id = it->folder_id;
      *it = fresh;
    } else {
      index.projects.push_back(fresh);
    }
    store.write_index(index);
    return fresh;
  });
}

}  // namespace nubo
