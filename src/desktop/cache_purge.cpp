/*
 * Deletes entries of two cache folders once they pass an age limit, on a detached thread started
 * by start_cache_purge_thread. Export sources are judged and removed as whole subfolders,
 * slideshow audio file by file with the help of stamp files. Both passes list the names first and
 * then delete, collecting failures into one report line so that a stubborn entry does not stop the
 * rest. A folder that does not exist is not an error.
 */
#include "desktop/cache_purge.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "core/task_runtime.hpp"

namespace nubo {

namespace {

// The limit itself is still fresh: with 86400, an age of 86400 s is kept and 86401 s is stale. A
// time in the future is never stale, so a clock set back deletes nothing.
bool is_stale(std::time_t now, std::time_t reference, std::int64_t limit) {
  if (reference > now) return false;
  return static_cast<std::int64_t>(now - reference) > limit;
}

// Describes a symbolic link itself, not its target. `out` is written only on success.
std::optional<std::time_t> lstat_mtime(const fs::path& p, struct stat* out = nullptr) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  if (out) *out = st;
  return st.st_mtime;
}

void report_error(const std::function<void(const std::string&)>& report, const CommandError& e) {
  report("Nubo Album: " + e.display() + "\n");
}

// Lists the entry names of a folder; nullopt with errno set on failure.
std::optional<std::vector<std::string>> list_names(const fs::path& folder, int* err) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    *err = errno;
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

// The newest modification time of the regular files below `folder` (links not followed).
std::optional<std::time_t> newest_regular_file_time(const fs::path& folder) {
  std::optional<std::time_t> newest;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) return std::nullopt;
  while (it != end) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (!newest || st.st_mtime > *newest) newest = st.st_mtime;
    }
    it.increment(ec);
    if (ec) {
      ec.clear();
      break;
    }
  }
  return newest;
}

void purge_export_sources(const fs::path& folder, std::time_t now, const std::function<void(const std::string&)>& report) {
  int err = 0;
  auto names = list_names(folder, &err);
  if (!names) {
    if (err != ENOENT) report_error(report, io_command_error("Cannot list " + path_text(folder), err));
    return;
  }
  std::vector<std::string> failures;
  for (const auto& name : *names) {
    fs::path entry = folder / name;
    struct stat st {};
    // Only real subfolders are candidates; loose files and symbolic links stay.
    if (!lstat_mtime(entry, &st) || !S_ISDIR(st.st_mode)) continue;
    // Rewriting a file in place does not change its folder's time, so the newest file inside
    // decides. A folder dated three days ago with a file written an hour ago is kept.
    std::optional<std::time_t> reference = newest_regular_file_time(entry);
    if (!reference) reference = st.st_mtime;
    if (!is_stale(now, *reference, kExportSourcesMaxAgeSeconds)) continue;
    std::error_code ec;
    fs::remove_all(entry, ec);
    // An entry that still exists after a removal without error is reported as a failure too.
    if (!ec && ::access(entry.c_str(), F_OK) == 0) ec = std::make_error_code(std::errc::directory_not_empty);
    if (ec) failures.push_back(path_text(entry) + ": " + system_error_text(ec.value()));
  }
  if (!failures.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < failures.size(); ++i) joined += (i ? "; " : "") + failures[i];
    report_error(report, CommandError(ErrorCode::Io, "Cannot remove stale export sources: " + joined));
  }
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The order of the checks matters: temporary files, then stamps, then other dot files, and what
// remains is treated as audio. Stamps begin with a dot themselves, so they must be handled before
// dot files are skipped.
void purge_slideshow_audio(const fs::path& folder, std::time_t now, const std::function<void(const std::string&)>& report) {
  int err = 0;
  auto names = list_names(folder, &err);
  if (!names) {
    if (err != ENOENT) report_error(report, io_command_error("Cannot list " + path_text(folder), err));
    return;
  }
  std::size_t removed = 0;
  std::vector<std::string> failures;
  for (const auto& raw_name : *names) {
    std::string name = path_text(fs::path(raw_name));
    fs::path entry = folder / raw_name;
    struct stat st {};
    // Also skips a stamp that was removed together with its audio file earlier in this loop.
    if (!lstat_mtime(entry, &st) || !S_ISREG(st.st_mode)) continue;
    if (name.size() > 3 && ends_with(name, ".tmp")) {
      if (is_stale(now, st.st_mtime, kSlideshowAudioMaxAgeSeconds)) remove_file_counted(removed, failures, entry);
      continue;
    }
    if (name.size() >= 6 && ends_with(name, ".stamp")) {
      if (name[0] == '.' && name.size() > std::string_view(".stamp").size()) {
        // Undoes stamp_file_path: ".song.mp3.stamp" has 15 characters, so 15 - 1 - 6 = 8 are taken
        // from index 1, giving "song.mp3".
        std::string target = name.substr(1, name.size() - 1 - 6);
        struct stat tst {};
        // While its audio file exists, the stamp stays, because its time decides the age of that
        // file. Only an orphaned stamp is judged by its own time.
        if (!target.empty() && ::stat((folder / target).c_str(), &tst) == 0) continue;
      }
      if (is_stale(now, st.st_mtime, kSlideshowAudioMaxAgeSeconds)) remove_file_counted(removed, failures, entry);
      continue;
    }
    if (name[0] == '.') continue;
    std::time_t reference = st.st_mtime;
    fs::path stamp = stamp_file_path(entry);
    struct stat sst {};
    // An existing stamp replaces the file's own time, even when the stamp is the older of the two.
    if (::stat(stamp.c_str(), &sst) == 0) reference = sst.st_mtime;
    if (is_stale(now, reference, kSlideshowAudioMaxAgeSeconds)) {
      remove_file_counted(removed, failures, entry);
      // Most simply, a missing stamp needs no check here, since remove_file_counted ignores "not
      // found".
      remove_file_counted(removed, failures, stamp);
    }
  }
  if (!failures.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < failures.size(); ++i) joined += (i ? "; " : "") + failures[i];
    report_error(report, CommandError(ErrorCode::Io, "Cannot remove stale slideshow audio: " + joined));
  }
}

}  // namespace

// "audio/song.mp3" gives "audio/.song.mp3.stamp". purge_slideshow_audio takes this form apart
// again, so the two must change together.
fs::path stamp_file_path(const fs::path& file) {
  std::string name;
  if (file.has_filename() && file.filename() != "." && file.filename() != "..") name = path_text(file.filename());
  return file.parent_path() / ("." + name + ".stamp");
}

void remove_file_counted(std::size_t& removed, std::vector<std::string>& failures, const fs::path& path) {
  if (::unlink(path.c_str()) == 0) {
    ++removed;
    return;
  }
  // Saved at once, before another call can overwrite errno.
  int err = errno;
  if (err == ENOENT) return;
  failures.push_back(path_text(path) + ": " + system_error_text(err));
}

void purge_stale_caches(const fs::path& export_sources, const fs::path& slideshow_audio, std::time_t now,
                        const std::function<void(const std::string&)>& report) {
  purge_export_sources(export_sources, now, report);
  purge_slideshow_audio(slideshow_audio, now, report);
}

// The paths are copied into the thread, which is detached and may outlive `dirs`. Failing to start
// it is only reported, so start-up goes on without the purge.
void start_cache_purge_thread(const AppDirs& dirs) {
  fs::path exports = dirs.cache_dir / "export-sources";
  fs::path audio = dirs.cache_dir / "slideshow-audio";
  try {
    std::thread([exports, audio] {
      set_current_thread_name("nubo-cache-purge");
      purge_stale_caches(exports, audio, std::time(nullptr), [](const std::string& line) { std::cerr << line << std::flush; });
    }).detach();
  } catch (const std::system_error& e) {
    std::cerr << "Nubo Album: cannot start the cache purge: " << e.what() << "\n";
  }
}

}  // namespace nubo
