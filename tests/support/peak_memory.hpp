// The most memory a piece of work takes: the work runs in a forked child,
// whose peak resident size is reset just before it (clear_refs "5") and read
// just after (VmHWM). Freed memory still counts, as it should.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "child_process.hpp"

namespace nubo::testing_support {

namespace peak_memory_detail {
// A "VmXXX:   1234 kB" line of /proc/self/status, in bytes; 0 when absent.
inline std::uint64_t status_bytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  std::uint64_t kb = 0;
  std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      kb = std::strtoull(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return kb * 1024;
}
}  // namespace peak_memory_detail

// How far the resident size rose above where it stood when `work` began;
// none when the system cannot tell (no clear_refs).
inline std::optional<std::uint64_t> peak_memory_growth(const std::function<void()>& work) {
  using namespace peak_memory_detail;
  auto answer = run_in_child([&]() -> std::string {
    int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0) ::close(fd);
    if (!reset) return "";
    std::uint64_t base = status_bytes("VmRSS");
    try {
      work();
    } catch (...) {
    }
    std::uint64_t peak = status_bytes("VmHWM");
    return std::to_string(peak > base ? peak - base : 0);
  });
  if (!answer || answer->empty()) return std::nullopt;
  return std::stoull(*answer);
}

}  // namespace nubo::testing_support
