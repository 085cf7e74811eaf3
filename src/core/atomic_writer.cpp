#include "core/atomic_writer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

// The longest file name the file systems we write to take (NAME_MAX).
constexpr std::size_t kMaxNameBytes = 255;

std::atomic<unsigned long long> g_temp_counter{0};
std::mutex g_swept_mutex;
std::set<std::string>* g_swept = nullptr;

void log_line(const CommandError& e) { std::cerr << "Nubo Album: " << e.display() << std::endl; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The process id encoded in a temporary's name, or 0 when the name is not one of ours.
unsigned long stale_candidate_pid(const std::string& name) {
  if (name.size() <= 4 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0) return 0;
  std::string middle = name.substr(1, name.size() - 5);
  auto dot = middle.rfind('.');
  if (dot == std::string::npos || dot == 0) return 0;
  std::string tail = middle.substr(dot + 1);
  auto dash = tail.find('-');
  if (dash == std::string::npos) return 0;
  std::string pid = tail.substr(0, dash), n = tail.substr(dash + 1);
  if (!all_digits(pid) || !all_digits(n) || pid.size() > 10) return 0;
  unsigned long long value = std::stoull(pid);
  if (value == 0 || value > 0xFFFFFFFFull) return 0;
  return static_cast<unsigned long>(value);
}

bool owner_is_gone(unsigned long pid) {
  if (pid == 0 || pid == static_cast<unsigned long>(::getpid())) return false;
  // A number too large to name a process: no process runs under it.
  if (pid > static_cast<unsigned long>(INT32_MAX)) return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void sweep_stale(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return;
    log_line(io_command_error("Cannot list " + path_text(folder), ec));
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = utf8_lossy(it->path().filename().native());
    if (!owner_is_gone(stale_candidate_pid(name))) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) {
      log_line(io_command_error("Cannot remove " + path_text(it->path()), errno));
      return;
    }
  }
}

}  // namespace

bool is_stale_temporary_name(const std::string& name) { return owner_is_gone(stale_candidate_pid(name)); }

bool process_has_ended(unsigned long pid) { return owner_is_gone(pid); }

void sweep_stale_temporaries(const fs::path& folder) { sweep_stale(folder); }

int full_sync_fd(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

fs::path create_temp_sibling(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename()) {
    throw CommandError(ErrorCode::PathRejected, "No parent folder: " + path_text(target));
  }
  std::string name = target.filename().string();
  if (!is_valid_utf8(name)) throw CommandError(ErrorCode::PathRejected, "No file name: " + path_text(target));
  bool first = false;
  {
    std::lock_guard lock(g_swept_mutex);
    if (!g_swept) g_swept = new std::set<std::string>();
    first = g_swept->insert(parent.native()).second;
  }
  if (first) sweep_stale(parent);
  unsigned long long n = g_temp_counter.fetch_add(1);
  // The temporary is longer than the name it stands for: a name near the
  // file system's limit is cut (on a character boundary) so that the
  // temporary still fits. The process id and the counter keep it unique, and
  // the sweep reads only those.
  std::string tail = fmt::format(".{}-{}.tmp", ::getpid(), n);
  std::size_t room = kMaxNameBytes - 1 - tail.size();
  if (name.size() > room) name = truncate_utf8_bytes(name, room);
  return parent / ("." + name + tail);
}

void sync_parent_folder(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) return;
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)full_sync_fd(fd);
  ::close(fd);
}

void atomic_write_file(const fs::path& target, std::string_view content) {
  fs::path temp = create_temp_sibling(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw io_command_error("Cannot create " + path_text(temp), errno);
  auto fail_with = [&](CommandError e) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw e;
  };
  // Small contents go through one buffered write; large ones are written directly.
  // Either way the bytes reach the file with as many writes as it takes.
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t w = ::write(fd, content.data() + done, std::min<std::size_t>(content.size() - done, 1u << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_with(io_command_error((content.size() < 8192 ? "Cannot flush " + path_text(temp)
                                                        : "Cannot write " + path_text(target)),
                                 errno));
    }
    done += static_cast<std::size_t>(w);
  }
  if (int err = full_sync_fd(fd)) fail_with(io_command_error("Cannot sync " + path_text(temp), err));
  ::close(fd);
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    fail_with(io_command_error("Cannot replace " + path_text(target), errno));
  }
  sync_parent_folder(target);
}

void rename_no_replace(const fs::path& from, const fs::path& to, std::string_view context) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without RENAME_NOREPLACE: a hard link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return;
    }
    err = errno;
  }
  throw io_command_error(std::string(context), err);
}

fs::path create_numbered_folder(const fs::path& base, const std::string& name) {
  for (int n = 1; n <= 9999; ++n) {
    fs::path candidate = n == 1 ? base / name : base / fmt::format("{} ({})", name, n);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) throw io_command_error("Cannot create " + path_text(candidate), errno);
  }
  return {};
}

}  // namespace nubo
