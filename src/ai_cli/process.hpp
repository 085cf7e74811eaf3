// Running one AI command-line tool: a controlled environment, its own process
// group, both output streams drained on threads with a cap, and a 20 ms watch
// for its exit, the job's cancel flag and the time limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nubo::ai_cli {

namespace fs = std::filesystem;

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kCliStreamCap = 33'554'432;  // bytes kept per stream
inline constexpr std::size_t kCliReadChunk = 65'536;
inline constexpr auto kCliPollInterval = std::chrono::milliseconds(20);
inline constexpr auto kCliCollectorGrace = std::chrono::seconds(2);

struct CliRunSpec {
  fs::path executable;
  std::vector<std::string> arguments;  // passed as they are, no shell
  EnvPairs environment;                // the child's whole environment
  std::optional<std::string> stdin_bytes;  // none: the null device
  fs::path working_folder;
  std::chrono::milliseconds time_limit{0};
  std::string label;  // "Codex" or "Claude Code"
};

struct CliRunOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int wait_status = 0;  // raw, as waitpid gives it; 0 is a normal exit with code 0
};

// The names that pass from the application's environment to a tool.
const std::vector<std::string>& cli_environment_allow_list();

// The application's environment as (name, value) pairs in their order.
EnvPairs read_process_environment();

// The allow-listed pairs of `inherited` (names that are UTF-8, not among the
// extra pairs), then PATH = `path`, then the extra pairs.
EnvPairs build_cli_environment(const EnvPairs& inherited, const std::string& path, const EnvPairs& extra);

// Starts the tool and watches it until it exits, the cancel flag turns true
// or the time limit passes. Throws CommandError:
//   not_found      "<label> is no longer installed: <reason>"
//   external_tool  "Cannot start <label>: <reason>"
//   cancelled      "<label> was stopped"
//   external_tool  "Waiting for <label> failed: <reason>"
//   unreachable    "<label> did not finish within <n> s"
// A non-zero exit is an ordinary output. Whatever the outcome, the tool's
// process group is killed before this returns.
CliRunOutput run_cli_process(const CliRunSpec& spec, const std::atomic<bool>& cancel);

}  // namespace nubo::ai_cli
