// The per-job folders of prepared export sources in the cache folder
// "export-sources", and the streaming file hash that names cached files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace nubo {

class AppContext;
struct AppDirs;

namespace fs = std::filesystem;

// The cache folder joined with "export-sources".
fs::path export_sources_folder(const AppDirs& dirs);
fs::path export_sources_folder(const fs::path& cache_dir);

// InvalidArgument "jobId must match ^[A-Za-z0-9_-]{1,64}$, got <id>" for a bad id.
void check_export_source_job_id(std::string_view job_id);

// Removes <folder>/<job id> with everything in it; a missing folder is success.
// The job's sources are cleared for good: a preparation still running for it
// writes nothing (see `SourceWriteGuard`). Throws CommandError.
void remove_export_sources_of_job(const fs::path& sources_folder, std::string_view job_id);

// Held while a preparation writes into a job's folder, so that a clear of the
// job waits for the write to end and a write after the clear is refused:
// Cancelled "The export that asked for <id>'s sources has ended". `check()`
// alone refuses the same way without holding anything.
class SourceWriteGuard {
 public:
  explicit SourceWriteGuard(std::string_view job_id);
  ~SourceWriteGuard();
  SourceWriteGuard(const SourceWriteGuard&) = delete;
  SourceWriteGuard& operator=(const SourceWriteGuard&) = delete;
  static void check(std::string_view job_id);

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// The same for the application's own folder; never fails. A bad id, or a
// context without application folders, does nothing; a failure prints one line
// on standard error.
void remove_export_sources_logged(const AppContext& context, std::string_view job_id);

// SHA-256 of a file's bytes, read in 1 MiB blocks, as 64 lower-case hex digits.
std::string sha256_file(const fs::path& path);

}  // namespace nubo
