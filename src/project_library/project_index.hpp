// The project library index, project-index.json: the file format, the store
// that serialises access to it, and the operations every library command uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "project_package/project_archive.hpp"

namespace nubo {

namespace fs = std::filesystem;

struct ProjectIndexEntry {
  std::string path;
  std::string name;
  std::string bride_name;
  std::string groom_name;
  std::optional<double> page_width_mm;
  std::optional<double> page_height_mm;
  std::uint32_t spread_count = 0;
  std::uint64_t modified_ms = 0;
  std::uint64_t file_size_bytes = 0;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> folder_id;
  std::uint64_t last_opened_ms = 0;
  // The kind of project and its counts (see SummaryFields); entries written
  // before these were kept have none until the project is saved or opened.
  std::optional<std::string> kind;
  std::optional<std::uint32_t> inner_spread_count;
  std::optional<std::uint32_t> post_count;
  std::optional<std::uint32_t> scene_count;
  std::optional<std::uint32_t> frame_width_px;
  std::optional<std::uint32_t> frame_height_px;
};

struct ProjectFolder {
  std::string id;
  std::string name;
  std::uint64_t created_ms = 0;
};

struct ProjectIndexFile {
  std::uint32_t version = 1;
  std::vector<ProjectIndexEntry> projects;
  std::vector<ProjectFolder> folders;
};

// An entry as the library commands answer it: the entry and whether its file exists.
struct ProjectLibraryItem {
  ProjectIndexEntry entry;
  bool exists = false;
};

Json entry_to_json(const ProjectIndexEntry& e);
Json item_to_json(const ProjectLibraryItem& item);
Json folder_to_json(const ProjectFolder& f);

// The index text as the writer produces it (pretty, two-space indent).
std::string serialize_library_index(ProjectIndexFile index);
// Throws index_corrupt with `file_for_messages` named, or unsupported_format_version.
ProjectIndexFile parse_library_index(std::string_view text, const fs::path& file_for_messages);

class ProjectIndexStore {
 public:
  explicit ProjectIndexStore(const fs::path& data_dir)
      : index_path_(data_dir / "project-index.json"), thumbnail_dir_(data_dir / "project-thumbnails") {}

  const fs::path& index_path() const { return index_path_; }
  const fs::path& thumbnail_dir() const { return thumbnail_dir_; }

  // Runs f while holding the library lock. An exception other than a
  // CommandError poisons the lock; later calls fail with
  // internal "Project library lock is poisoned".
  template <class F>
  decltype(auto) locked(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw_poisoned();
    try {
      return f();
    } catch (const std::exception& e) {
      if (!is_command_error(e)) poisoned_ = true;
      throw;
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The operations below expect the lock to be held (inside `locked`).
  ProjectIndexFile read_index() const;
  void write_index(const ProjectIndexFile& index) const;

  void poison_for_test() { poisoned_ = true; }

 private:
  [[noreturn]] static void throw_poisoned();
  static bool is_command_error(const std::exception& e);

  fs::path index_path_;
  fs::path thumbnail_dir_;
  std::mutex mutex_;
  bool poisoned_ = false;
};

struct LibraryListing {
  std::vector<ProjectLibraryItem> projects;  // newest modifiedMs first
  std::vector<ProjectFolder> folders;
};

LibraryListing list_library_projects(ProjectIndexStore& store);

// Brings the entry of one project file up to date (appended when new).
ProjectIndexEntry refresh_index_entry(ProjectIndexStore& store, const fs::path& project, const SummaryFields& summary);

// Milliseconds since 1970 now (0 before 1970).
std::uint64_t now_epoch_ms();

}  // namespace nubo
