// The per-job folders of prepared export sources in the cache folder
// "export-sources", and the streaming file hash that names cached files.
#pragma once

#include <filesystem>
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
// Throws CommandError.
void remove_export_sources_of_job(const fs::path& sources_folder, std::string_view job_id);

// The same for the application's own folder; never fails. A bad id, or a
// context without application folders, does nothing; a failure prints one line
// on standard error.
void remove_export_sources_logged(const AppContext& context, std::string_view job_id);

// SHA-256 of a file's bytes, read in 1 MiB blocks, as 64 lower-case hex digits.
std::string sha256_file(const fs::path& path);

}  // namespace nubo
