/*
 * Builds the path of a helper program from a folder and a name, and returns it only when a regular
 * file stands there. The folder is the test override when one is set, otherwise the one holding
 * the running executable, read from /proc/self/exe on each such call.
 */
#include "core/helper_locator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {
std::mutex g_mutex;
std::filesystem::path g_override;
}  // namespace

void set_helper_folder_for_test(const std::filesystem::path& folder) {
  std::lock_guard lock(g_mutex);
  g_override = folder;
}

std::filesystem::path locate_helper_executable(std::string_view program, std::string_view label) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(g_mutex);
    folder = g_override;
  }
  if (folder.empty()) {
    // The executable as the process was started; the link itself is not resolved further.
    char buf[4096];
    // One byte is kept back because readlink does not write a terminator.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) {
      throw CommandError(ErrorCode::Internal,
                         fmt::format("Cannot locate the app executable: {}", system_error_text(errno)));
    }
    buf[n] = '\0';
    std::filesystem::path exe(buf);
    if (!exe.has_parent_path()) throw CommandError(ErrorCode::Internal, "App executable has no folder");
    folder = exe.parent_path();
  }
  std::filesystem::path candidate = folder / std::string(program);
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes, while a folder does not.
  if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  throw CommandError(ErrorCode::HelperUnavailable,
                     fmt::format("The {} is not installed at {}", label, path_text(candidate)));
}

}  // namespace nubo
