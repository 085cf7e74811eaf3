// Packaging runs that ended with their process (killed, crashed, the power
// gone) leave hidden temporaries of the copy that was under way in a folder
// the user chose. Each running job therefore keeps a small record in the
// cache folder naming its package folder; the next job and the next start
// remove the temporaries that runs of processes no longer running left in
// the package folders those records name.
#pragma once

#include <filesystem>
#include <string>

namespace nubo {

namespace fs = std::filesystem;

// "package-jobs" in the application's cache folder.
fs::path package_records_folder(const fs::path& cache_dir);

// Writes the record of a job of this process ("<pid>-<job id>", holding the
// package folder's path) and answers its path. A record that cannot be
// written is logged and answered as an empty path: packaging goes on, only
// the clean-up after a kill is lost.
fs::path write_package_record(const fs::path& records, const std::string& job_id, const fs::path& package_dir);

// Removes a record written by write_package_record; an empty path is nothing.
void remove_package_record(const fs::path& record);

// For each record of a process that no longer runs: removes our stale
// temporaries (".{name}.{pid}-{n}.tmp" of a process that is gone, regular
// files only) from its package folder and its sub-folders, then the record.
// Folders that are symbolic links are not entered; records of live processes
// (this one included) are left alone. Failures are logged, never thrown.
void sweep_dead_package_runs(const fs::path& records);

// The same, on a thread of its own when there is any record at all (a
// package folder on a drive that does not answer never holds up the start).
void start_package_sweep(const fs::path& records);

}  // namespace nubo
