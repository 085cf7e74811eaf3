/*
 * Cleans up after packaging runs whose process died, using one small record file per job. The
 * record's name carries the process id and its content the package folder, so a later sweep can
 * tell which runs are over and where to look. A sweep collects the ended records, clears stale
 * temporaries from each folder named, then deletes the record. It runs directly when a job begins,
 * or on a detached thread through start_package_sweep.
 */
#include "project_package/package_sweep.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/task_runtime.hpp"
#include "project_package/package_jobs.hpp"

namespace nubo {

namespace {

// A record holds one absolute path; anything longer is not one of ours.
constexpr std::size_t kRecordMaxBytes = 4096;

void log_line(const std::string& text) { std::cerr << "Nubo Album: " << text << std::endl; }

// The process id that starts a record's name ("<pid>-<job id>"); 0 when the
// name is not a record's.
unsigned long record_pid(std::string_view name) {
  std::size_t dash = name.find('-');
  // Ten digits are enough for 4294967295, the largest id accepted. "4321-package-5000-0" gives
  // 4321, while "-x" and "abc-1" give 0.
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return 0;
  unsigned long long pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + static_cast<unsigned long long>(c - '0');
  }
  // Ten digits can still exceed 32 bits, as 9999999999 does.
  return pid > 0xFFFFFFFFull ? 0 : static_cast<unsigned long>(pid);
}

// The package folder a record names; none when it cannot be read or does not
// hold an absolute path.
std::optional<fs::path> read_record(const fs::path& record) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so only a file lying in the records folder
  // itself is read.
  int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // One chunk past the limit is enough to reject the record; exactly 4096 bytes is still
    // accepted.
    if (text.size() > kRecordMaxBytes) break;
  }
  ::close(fd);
  // A zero byte is refused because system calls would end the path there and act on a different
  // folder.
  if (text.empty() || text.size() > kRecordMaxBytes || text.front() != '/' || text.find('\0') != std::string::npos)
    return std::nullopt;
  return fs::path(text);
}

bool is_real_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The temporaries a run left: beside the project file in the package folder
// and beside the copies in the sub-folders.
void sweep_package_folder(const fs::path& dir) {
  if (!is_real_folder(dir)) return;
  sweep_stale_temporaries(dir);
  for (PackageFolder kind : {PackageFolder::Originals, PackageFolder::Music, PackageFolder::Fonts}) {
    // The disk may hold either spelling of a sub-folder's name, so both are tried.
    for (std::string_view name : {package_folder_name(kind), package_folder_name_nfd(kind)}) {
      fs::path folder = dir / std::string(name);
      if (is_real_folder(folder)) sweep_stale_temporaries(folder);
    }
  }
}

}  // namespace

fs::path package_records_folder(const fs::path& cache_dir) { return cache_dir / "package-jobs"; }

fs::path write_package_record(const fs::path& records, const std::string& job_id, const fs::path& package_dir) {
  if (records.empty()) return {};
  // The job id has dashes of its own, so record_pid splits at the first one.
  fs::path record = records / fmt::format("{}-{}", ::getpid(), job_id);
  try {
    // The folder normally exists from an earlier job, so EEXIST counts as success.
    if (::mkdir(records.c_str(), 0700) != 0 && errno != EEXIST)
      throw io_command_error("Cannot create " + path_text(records), errno);
    atomic_write_file(record, package_dir.native());
  } catch (const CommandError& e) {
    log_line("cannot keep the record of package job " + job_id + ": " + e.display());
    return {};
  }
  return record;
}

void remove_package_record(const fs::path& record) {
  if (record.empty()) return;
  // Another sweep may have removed the record first, which is fine.
  if (::unlink(record.c_str()) != 0 && errno != ENOENT)
    log_line(io_command_error("Cannot remove " + path_text(record), errno).display());
}

void sweep_dead_package_runs(const fs::path& records) {
  if (records.empty()) return;
  // A record whose own write was cut short.
  sweep_stale_temporaries(records);
  DIR* dir = ::opendir(records.c_str());
  if (!dir) {
    if (errno != ENOENT) log_line(io_command_error("Cannot list " + path_text(records), errno).display());
    return;
  }
  // Names are gathered before anything is deleted, because readdir leaves open what it returns for
  // entries removed during the walk.
  std::vector<fs::path> ended;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (process_has_ended(record_pid(name))) ended.push_back(records / std::string(name));
  }
  ::closedir(dir);
  for (const auto& record : ended) {
    struct stat st {};
    // Folders and links are skipped here, so they are neither read nor deleted.
    if (::lstat(record.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (auto package_dir = read_record(record)) sweep_package_folder(*package_dir);
    // Removed last, so a sweep that is interrupted finds the record again next time. An unreadable
    // record goes too, without any folder being swept.
    remove_package_record(record);
  }
}

void start_package_sweep(const fs::path& records) {
  DIR* dir = ::opendir(records.c_str());
  if (!dir) return;
  bool any = false;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    // Every folder lists "." and "..", so only another name shows that there is work for a thread.
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  if (!any) return;
  try {
    // The path is captured by value because the detached thread can outlive the caller's
    // reference.
    std::thread([records] {
      set_current_thread_name("nubo-pkg-sweep");
      sweep_dead_package_runs(records);
    }).detach();
  } catch (const std::system_error& e) {
    log_line(std::string("cannot start the package clean-up: ") + e.what());
  }
}

}  // namespace nubo
