/*
 * Finds the executable of an AI tool and the PATH to run it with. cli_search_locations gathers
 * folders from the login shell, a fixed list, the home folder and the application's PATH, and
 * build_search_locations reduces them to an ordered list without repeats. locate_cli walks that
 * list and takes the first acceptable file. The login shell is slow to ask, so its answer is kept
 * for the life of the process, while the environment is read anew on each call.
 */
#include "ai_cli/locate.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/tool_runner.hpp"

namespace nubo::ai_cli {

namespace {

// Shell startup files may print text of their own; the markers separate the PATH from it.
// run_login_shell_probe spells both out again in its command, so a change must be made in both
// places.
constexpr std::string_view kStartMarker = "__NUBO_PATH_START__";
constexpr std::string_view kEndMarker = "__NUBO_PATH_END__";

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The user database entry's home folder and shell.
struct PasswdEntry {
  std::string home, shell;
};

std::optional<PasswdEntry> passwd_entry() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 when there is no fixed limit, hence the fallback size. The strings
  // getpwuid_r finds lie in this buffer, so they are copied out before it goes.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return PasswdEntry{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

// Components without empty and "." pieces: "/usr/./bin/" and "/usr//bin" are "/usr/bin".
std::string comparison_key(const std::string& path) {
  std::string key;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string_view piece(path.data() + i, slash - i);
    // ".." stays as it is, because dropping it together with the piece before it could name
    // another folder when that piece is a link.
    if (!piece.empty() && piece != ".") {
      key += '/';
      key += piece;
    }
    i = slash + 1;
  }
  return key.empty() ? "/" : key;
}

// Empty pieces are kept, so "/a::/b" gives three; build_search_locations drops them.
void split_path_into(const std::string& text, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t colon = text.find(':', i);
    if (colon == std::string::npos) colon = text.size();
    out.emplace_back(text.substr(i, colon - i));
    i = colon + 1;
  }
}

bool acceptable_executable(const fs::path& candidate) {
  struct stat st {};
  // stat follows links, so type, mode and owner are those of the target. Any one of the three
  // execute bits is enough, even if it does not apply to this user.
  if (::stat(candidate.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

}  // namespace

std::string_view kind_id(AiCliKind kind) { return kind == AiCliKind::Codex ? "codex" : "claude"; }
std::string_view kind_label(AiCliKind kind) { return kind == AiCliKind::Codex ? "Codex" : "Claude Code"; }
std::string_view kind_executable(AiCliKind kind) { return kind_id(kind); }

std::optional<AiCliKind> parse_kind(std::string_view id) {
  if (id == "codex") return AiCliKind::Codex;
  if (id == "claude") return AiCliKind::Claude;
  return std::nullopt;
}

const std::vector<std::string>& fixed_tool_folders() {
  // The macOS package-manager folders, then Linuxbrew's and snap's.
  static const std::vector<std::string> folders = {
      "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin",
      "/home/linuxbrew/.linuxbrew/bin", "/snap/bin",
  };
  return folders;
}

// The order of the candidates is the order of preference, since locate_cli stops at the first
// match. With the login PATH "/opt/x/bin/:bin" and the application PATH "/opt/x/bin", the first
// folder is kept as spelled, "bin" is dropped as relative, and the last is dropped as a repeat.
CliSearchLocations build_search_locations(const SearchInputs& inputs) {
  std::vector<std::string> candidates;
  if (inputs.login_path) split_path_into(*inputs.login_path, candidates);
  for (const auto& f : fixed_tool_folders()) candidates.push_back(f);
  if (inputs.home) {
    for (const char* sub : {".npm-global/bin", ".local/bin", ".bun/bin"}) {
      candidates.push_back((*inputs.home / sub).string());
    }
  }
  if (inputs.app_path) split_path_into(*inputs.app_path, candidates);

  CliSearchLocations out;
  std::vector<std::string> keys;
  for (const auto& c : candidates) {
    if (c.empty() || c[0] != '/') continue;
    std::string key = comparison_key(c);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    out.dirs.emplace_back(c);
  }
  return out;
}

std::optional<fs::path> user_home_folder() {
  if (auto home = env_text("HOME")) return fs::path(*home);
  auto entry = passwd_entry();
  if (entry && !entry->home.empty()) return fs::path(entry->home);
  return std::nullopt;
}

CliSearchLocations cli_search_locations() {
  SearchInputs in;
  // The first call in the process runs the login shell here and can block for up to its 4-second
  // limit.
  in.login_path = process_login_shell_path().get();
  in.home = user_home_folder();
  if (const char* path = std::getenv("PATH")) in.app_path = std::string(path);
  return build_search_locations(in);
}

std::optional<LocatedCli> locate_cli(const CliSearchLocations& locations, AiCliKind kind) {
  for (const auto& dir : locations.dirs) {
    fs::path candidate = dir / std::string(kind_executable(kind));
    if (!acceptable_executable(candidate)) continue;
    LocatedCli found{candidate, ""};
    // The tool gets the whole list and not just its own folder, so that it can find other programs
    // it starts.
    bool has_colon = false;
    for (const auto& d : locations.dirs) {
      if (d.native().find(':') != std::string::npos) has_colon = true;
      if (!found.search_path.empty()) found.search_path += ':';
      found.search_path += d.native();
    }
    // PATH has no way to quote a colon, so such a folder would be read as two. The home folder is
    // the one source that can bring one in, as the PATH texts were split at colons.
    if (has_colon) found.search_path = "/usr/bin:/bin";
    return found;
  }
  return std::nullopt;
}

std::string login_shell_program() {
  if (auto shell = env_text("SHELL"); shell && (*shell)[0] == '/') return *shell;
  auto entry = passwd_entry();
  if (entry && !entry->shell.empty() && entry->shell[0] == '/') return entry->shell;
  return "/bin/sh";
}

std::optional<std::string> parse_login_shell_output(std::string_view stdout_bytes) {
  std::string text = utf8_lossy(stdout_bytes);
  std::size_t start = text.find(kStartMarker);
  if (start == std::string::npos) return std::nullopt;
  start += kStartMarker.size();
  // The end marker is searched for after the start marker, so an earlier stray one does not match.
  std::size_t end = text.find(kEndMarker, start);
  if (end == std::string::npos) return std::nullopt;
  std::string path = trim_unicode(std::string_view(text).substr(start, end - start));
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> run_login_shell_probe(const std::string& shell) {
  // The -l option makes the shell read its login startup files, where PATH is often extended. The
  // double quotes let the shell expand $PATH and keep folders with spaces in one piece.
  ToolCommand command{shell, {"-lc", "printf '%s%s%s' '__NUBO_PATH_START__' \"$PATH\" '__NUBO_PATH_END__'"}};
  try {
    return parse_login_shell_output(run_tool_with_timeout(command, 4, "the login shell").stdout_bytes);
  } catch (...) {
    return std::nullopt;
  }
}

const std::optional<std::string>& LoginShellPath::get() {
  // A probe that gives nothing is kept as well and not tried again. The value is written once,
  // inside call_once, so callers may read the returned reference without a lock.
  std::call_once(once_, [this] { value_ = run_login_shell_probe(login_shell_program()); });
  return value_;
}

LoginShellPath& process_login_shell_path() {
  // Never deleted, so no destructor runs at exit while another thread may still be using it.
  static auto* instance = new LoginShellPath();
  return *instance;
}

}  // namespace nubo::ai_cli
