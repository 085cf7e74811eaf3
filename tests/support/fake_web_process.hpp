// A child process that names itself as the engine's web process, for the
// tests and benchmarks of the shell's watch over the web processes' memory.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

namespace nubo::fake_web_process {

// The name the kernel keeps (15 characters of "WebKitWebProcess").
inline constexpr const char* kShownName = "WebKitWebProces";

// Starts a child that grows by `step_mib` every 20 ms (`step_mib` 0: stays
// small) until it is killed or reaches 2 GiB, then waits there. It dies with
// this process.
inline pid_t start(unsigned step_mib) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_NAME, "WebKitWebProcess");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  constexpr std::size_t kMost = std::size_t(2) << 30;
  void* area = mmap(nullptr, kMost, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) _exit(3);
  const std::size_t step = std::size_t(step_mib) << 20;
  std::size_t used = 0;
  for (;;) {
    if (step > 0 && used + step <= kMost) {
      std::memset(static_cast<char*>(area) + used, 7, step);
      used += step;
    }
    usleep(20000);
  }
}

inline std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Waits (at most a second) until the child carries the web process's name.
inline bool wait_for_name(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (comm_of(pid) == kShownName) return true;
    usleep(2000);
  }
  return false;
}

}  // namespace nubo::fake_web_process
