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
#include "proc_status.hpp"

namespace nubo::testing_support {

// How far the resident size rose above where it stood when `work` began;
// none when the system cannot tell (no clear_refs).
inline std::optional<std::uint64_t> peak_memory_growth(const std::function<void()>& work) {
  using proc_status::status_bytes;
  auto answer = run_in_child([&]() -> std::string {
    if (!proc_status::reset_peak()) return "";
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
