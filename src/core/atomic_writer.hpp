// Whole-file replacement: temporary sibling, fsync, rename, folder fsync.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nubo {

namespace fs = std::filesystem;

// Writes `content` to `target` so that a crash leaves either the old or the
// new file whole. Throws CommandError.
void atomic_write_file(const fs::path& target, std::string_view content);

// ".{name}.{pid}-{n}.tmp" beside the target (not created), the name cut on a
// character boundary when the whole would pass 255 bytes. The first call for
// a folder removes temporaries that dead processes left there.
fs::path create_temp_sibling(const fs::path& target);

// Whether a folder entry is a temporary of ours (".{name}.{pid}-{n}.tmp")
// whose process no longer runs.
bool is_stale_temporary_name(const std::string& name);
// Whether no process runs under `pid` any more; false for this process and
// for one that runs under another user. The rule the sweeps go by.
bool process_has_ended(unsigned long pid);
// Removes the stale temporary files of a folder now (the sweep that the first
// temporary made in a folder runs).
void sweep_stale_temporaries(const fs::path& folder);

// fsync of the target's folder; failures are ignored.
void sync_parent_folder(const fs::path& target);

// fsync of an open descriptor, retried while interrupted. Answers errno or 0.
int full_sync_fd(int fd);

// Renames `from` to `to` only when `to` does not exist (never replaces a file
// silently). Throws AlreadyExists / Io through io_command_error.
void rename_no_replace(const fs::path& from, const fs::path& to, std::string_view context);

// Creates the folder <base>/<name> (mode 0777 before the umask), or when that
// name exists "<name> (2)", "<name> (3)" ... up to "<name> (9999)". Answers the
// folder made, or an empty path when every name is taken. Other failures throw
// "Cannot create <folder>: ..." through io_command_error.
fs::path create_numbered_folder(const fs::path& base, const std::string& name);

}  // namespace nubo
