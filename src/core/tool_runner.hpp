// Short-lived external programs: start, collect both streams, wait with a
// time limit, kill the whole process group at the deadline.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/error.hpp"

namespace nubo {

struct ToolCommand {
  std::string program;                 // path of the program (or a name looked up in PATH)
  std::vector<std::string> args;       // arguments after the program name
  std::optional<std::map<std::string, std::string>> env;  // none: inherit the environment
  std::optional<std::filesystem::path> cwd;
  std::size_t max_output_bytes = 64u << 20;  // per stream
  bool new_session = false;  // spawn_child: a session of its own instead of a process group
  int nice = 0;              // run_tool_with_timeout: above 0, the child runs that much below normal priority
};

struct ExitStatus {
  bool exited = true;  // false: ended by a signal
  int code = 0;        // exit code or signal number
  bool success() const { return exited && code == 0; }
  // "exit status: 1" or "signal: 9 (SIGKILL)"
  std::string describe() const;
};

struct ToolOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  ExitStatus status;
  std::int64_t cpu_us = 0;  // the CPU time the program took (user and system)
};

// This process's environment as a map, for a ToolCommand that adds to it.
std::map<std::string, std::string> inherited_environment();

// Runs the command; throws CommandError(ExternalTool) when it cannot start,
// when waiting fails, when it outlives `timeout_seconds`, or when a stream
// exceeds its cap. A program that exits with a failure status is a success here.
ToolOutput run_tool_with_timeout(const ToolCommand& command, unsigned timeout_seconds, std::string_view label);

// The CPU time (user and system, µs) of the calling thread together with the
// programs that run_tool_with_timeout ran and waited for on it: the cost of a
// piece of work done on one thread, helpers included.
std::int64_t thread_cpu_with_children_us();

// "<label> failed (<status>): <trimmed stderr>"
CommandError tool_failed_error(std::string_view label, const ExitStatus& status, std::string_view stderr_bytes);

// The number after `key` on the first line that begins with it; > 0 and 32-bit.
std::optional<std::uint32_t> parse_sips_number(std::string_view text, std::string_view key);

// Process groups of children that must not outlive the program.
void register_child_group(pid_t pgid);
void unregister_child_group(pid_t pgid);
void kill_registered_child_groups();

// posix_spawn of a child in its own process group with stdin/stdout/stderr
// from the given descriptors (-1: /dev/null), no other inherited descriptors,
// SIGPIPE at its default. Answers the pid or throws
// "Cannot start <label>: <system text>".
pid_t spawn_child(const ToolCommand& command, int stdin_fd, int stdout_fd, int stderr_fd, std::string_view label);

}  // namespace nubo
