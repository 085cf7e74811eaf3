// Where the AI command-line tools are looked for: the user's login-shell PATH
// (asked once per process), the usual package-manager folders, the user's own
// bin folders and the application's PATH; and the PATH their processes get.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo::ai_cli {

namespace fs = std::filesystem;

enum class AiCliKind { Codex, Claude };

// "codex" / "claude"
std::string_view kind_id(AiCliKind kind);
// "Codex" / "Claude Code"
std::string_view kind_label(AiCliKind kind);
// The executable's file name: "codex" / "claude".
std::string_view kind_executable(AiCliKind kind);
std::optional<AiCliKind> parse_kind(std::string_view id);

struct CliSearchLocations {
  std::vector<fs::path> dirs;  // absolute, no two equal component by component
};

struct LocatedCli {
  fs::path executable;      // the folder joined with the name, not resolved (a link stays a link)
  std::string search_path;  // the dirs joined with ":" ("/usr/bin:/bin" when one holds a ":")
};

// What the search list is built from.
struct SearchInputs {
  std::optional<std::string> login_path;  // the login shell's PATH
  std::optional<fs::path> home;
  std::optional<std::string> app_path;  // the application's own PATH
};

// The fixed folders, in order, after the login shell's PATH.
const std::vector<std::string>& fixed_tool_folders();

CliSearchLocations build_search_locations(const SearchInputs& inputs);
// The same from the environment now and the process's login-shell PATH.
CliSearchLocations cli_search_locations();

// The first folder holding an acceptable executable: a regular file (links
// followed) with an execute bit, not group- or other-writable, owned by root
// or by the effective user.
std::optional<LocatedCli> locate_cli(const CliSearchLocations& locations, AiCliKind kind);

// HOME when set, non-empty and absolute; otherwise the user database's home.
std::optional<fs::path> user_home_folder();

// The login shell to ask: SHELL when it is absolute; otherwise the user
// database's shell when absolute; otherwise "/bin/sh".
std::string login_shell_program();

// The text between the PATH markers of the probe's output, trimmed; none when
// a marker is missing or nothing lies between them.
std::optional<std::string> parse_login_shell_output(std::string_view stdout_bytes);

// Runs `<shell> -lc <printf of the markers and $PATH>` with a 4-second limit.
// Any failure (cannot start, time limit, waiting) gives none, silently.
std::optional<std::string> run_login_shell_probe(const std::string& shell);

// The login-shell PATH asked at most once: the first caller runs the probe,
// concurrent callers wait for it, later ones read the kept answer.
class LoginShellPath {
 public:
  const std::optional<std::string>& get();

 private:
  std::once_flag once_;
  std::optional<std::string> value_;
};

// The process's one LoginShellPath.
LoginShellPath& process_login_shell_path();

}  // namespace nubo::ai_cli
