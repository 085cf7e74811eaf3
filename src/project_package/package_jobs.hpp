// Delivery packages of a project: a folder with the project file and the
// sub-folders "Ảnh gốc" (photo originals), "Nhạc" (music) and "Phông chữ"
// (fonts), built as a job one copy at a time and written last; and the
// reading side that finds those sub-folders beside an opened project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/path_grants.hpp"
#include "project_package/project_save.hpp"
#include "user_library/font_index.hpp"

namespace nubo {

namespace fs = std::filesystem;

enum class PackageFolder { Originals, Music, Fonts };

// "originals", "music", "fonts"; none for any other text.
std::optional<PackageFolder> package_folder_from_text(std::string_view text);
// The sub-folder's name as created (NFC) and its decomposed form (NFD).
std::string_view package_folder_name(PackageFolder kind);
std::string_view package_folder_name_nfd(PackageFolder kind);
const ExtensionList& package_folder_extensions(PackageFolder kind);

struct PackageJobState {
  fs::path dir;                                       // the package folder, canonical
  std::vector<fs::path> folders;                      // sub-folders made, in order
  std::vector<fs::path> files;                        // files made, in order
  std::set<std::pair<PackageFolder, std::string>> copied;  // (kind, lower-cased name)
  bool ended = false;
  fs::path record;                                    // the run's record (package_sweep.hpp), or empty
};

struct PackageJob {
  explicit PackageJob(fs::path dir) : state("Package job registry") { state.with([&](PackageJobState& s) { s.dir = std::move(dir); }); }
  Guarded<PackageJobState> state;
};

// The registry of running packaging jobs, keyed by their exact id.
class PackageJobs {
 public:
  // `records`: where running jobs keep their records (package_sweep.hpp);
  // empty keeps none.
  explicit PackageJobs(fs::path records = {}) : records_(std::move(records)), jobs_("Package job registry") {}
  const fs::path& records_folder() const { return records_; }
  // Throws NotFound "No package job <id>" or Internal "Package job registry is poisoned".
  std::shared_ptr<PackageJob> lookup(const std::string& id);
  std::shared_ptr<PackageJob> remove(const std::string& id);
  void insert(const std::string& id, std::shared_ptr<PackageJob> job);
  void poison_for_test() { jobs_.poison_for_test(); }

 private:
  fs::path records_;
  Guarded<std::map<std::string, std::shared_ptr<PackageJob>>> jobs_;
};

// A plain file name: at most 255 bytes, not blank, no leading ".", none of
// "/", ":", "\" and control characters. Throws PathRejected
// "Invalid package file name <name>: use a plain name without folders".
void validate_package_file_name(std::string_view name);

struct PackageBegun {
  std::string job_id;
  fs::path dir;
};
// Also removes what runs of processes that have ended left behind
// (sweep_dead_package_runs) before the new job starts.
PackageBegun begin_package_job(PackageJobs& jobs, GrantSet& grants, std::string_view base_dir,
                               std::string_view folder_name);

struct PackageCopyRequest {
  std::string job_id;
  std::string source_path;
  PackageFolder folder = PackageFolder::Originals;
  std::string file_name;
};
// {status "copied", path, sizeBytes, modifiedMs} or {status "missing"}.
Json copy_into_package(PackageJobs& jobs, GrantSet& grants, FontIndexStore* fonts, const PackageCopyRequest& request);

bool cancel_package_job(PackageJobs& jobs, const std::string& id);

// {originalsDir, originalFiles, musicFiles, fontFiles} of the folder beside
// the project file; grants the sub-folders found for reading.
Json inspect_package_beside(GrantSet& grants, std::string_view project_path);

struct PackageWriteRequest {
  std::string job_id;
  std::string file_name;
  std::string document_json;
  std::string source_archive_path;
  std::vector<std::string> keep_embedded;
};
// {dir, projectPath}
Json write_packaged_project(PackageJobs& jobs, GrantSet& grants, const PackageWriteRequest& request);

// The folder of the running program that a package never copies from: the
// install folder (marked with ".nubo-bundle"), or in a build tree the
// resource folder beside the program. None when neither is found.
std::optional<fs::path> own_program_folder();

// Copies `source` to `destination`, which must not exist: a temporary
// sibling, the system's file copy (a clone where possible, with mode, times
// and extended attributes), then a rename that never replaces a file.
void copy_file_no_overwrite(const fs::path& source, const fs::path& destination);

}  // namespace nubo
