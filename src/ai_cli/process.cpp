#include "ai_cli/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/tool_runner.hpp"

extern char** environ;

namespace nubo::ai_cli {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

CommandError cannot_start(std::string_view label, std::string_view reason) {
  return CommandError(ErrorCode::ExternalTool, fmt::format("Cannot start {}: {}", label, reason));
}

// Reads a stream to its end, keeping the first kCliStreamCap bytes and
// dropping the rest, so the child never blocks on a full pipe. The bytes go
// to the future when the stream ends; nobody needs to be listening by then.
std::future<std::string> start_collector(int fd) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  try {
    std::thread([fd, promise] {
      std::string data;
      auto buffer = std::make_unique<char[]>(kCliReadChunk);
      for (;;) {
        ssize_t n = ::read(fd, buffer.get(), kCliReadChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t room = kCliStreamCap - data.size();
        data.append(buffer.get(), std::min(room, static_cast<std::size_t>(n)));
      }
      ::close(fd);
      promise->set_value(std::move(data));
    }).detach();
  } catch (...) {
    ::close(fd);
    throw;
  }
  return future;
}

// Writes all bytes to the child's standard input, then closes it. A child
// that closes its input early ends the writing quietly: SIGPIPE is blocked on
// this thread and the one it raised is taken back.
void start_stdin_writer(int fd, std::shared_ptr<const std::string> bytes) {
  try {
    std::thread([fd, bytes] {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
      std::size_t done = 0;
      while (done < bytes->size()) {
        ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
      struct timespec zero {};
      while (::sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
      }
    }).detach();
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void kill_process_group(pid_t pid) { ::kill(-pid, SIGKILL); }

// Kills the group and the child and reaps the child.
void stop_child(pid_t pid) {
  kill_process_group(pid);
  ::kill(pid, SIGKILL);
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
  unregister_child_group(pid);
}

std::string take_within(std::future<std::string>& future) {
  if (future.wait_for(kCliCollectorGrace) != std::future_status::ready) return {};
  return future.get();
}

}  // namespace

const std::vector<std::string>& cli_environment_allow_list() {
  static const std::vector<std::string> names = {
      "HOME",          "USER",        "LOGNAME",     "SHELL",           "LANG",        "LC_ALL",
      "LC_CTYPE",      "TERM",        "TMPDIR",      "HTTP_PROXY",      "http_proxy",  "HTTPS_PROXY",
      "https_proxy",   "NO_PROXY",    "no_proxy",    "SSL_CERT_FILE",   "SSL_CERT_DIR", "XDG_CONFIG_HOME",
      "XDG_CACHE_HOME", "XDG_DATA_HOME", "CODEX_HOME", "CLAUDE_CONFIG_DIR",
  };
  return names;
}

EnvPairs read_process_environment() {
  EnvPairs out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

EnvPairs build_cli_environment(const EnvPairs& inherited, const std::string& path, const EnvPairs& extra) {
  const auto& allowed = cli_environment_allow_list();
  EnvPairs out;
  for (const auto& pair : inherited) {
    // A plain reference, not a structured binding: clang before 16 cannot
    // capture a binding in a lambda, and the fuzz build uses clang.
    const std::string& name = pair.first;
    if (!is_valid_utf8(name)) continue;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) continue;
    bool overridden = std::any_of(extra.begin(), extra.end(), [&](const auto& p) { return p.first == name; });
    if (!overridden) out.push_back(pair);
  }
  out.emplace_back("PATH", path);
  for (const auto& pair : extra) out.push_back(pair);
  return out;
}

CliRunOutput run_cli_process(const CliRunSpec& spec, const std::atomic<bool>& cancel) {
  ToolCommand command;
  command.program = spec.executable.string();
  command.args = spec.arguments;
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : spec.environment) env[name] = value;  // a later pair wins
  command.env = std::move(env);
  command.cwd = spec.working_folder;

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((spec.stdin_bytes && ::pipe2(in_pipe, O_CLOEXEC) != 0) || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close_all();
    throw cannot_start(spec.label, system_error_text(e));
  }

  pid_t pid = -1;
  try {
    pid = spawn_child(command, in_pipe[0], out_pipe[1], err_pipe[1], spec.label);
  } catch (const CommandError&) {
    close_all();
    struct stat st {};
    if (::stat(spec.executable.c_str(), &st) != 0 && errno == ENOENT) {
      throw CommandError(ErrorCode::NotFound,
                         fmt::format("{} is no longer installed: {}", spec.label, system_error_text(ENOENT)));
    }
    throw;
  }
  register_child_group(pid);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);

  std::future<std::string> out_future, err_future;
  try {
    if (spec.stdin_bytes) {
      int fd = std::exchange(in_pipe[1], -1);
      start_stdin_writer(fd, std::make_shared<const std::string>(*spec.stdin_bytes));
    }
    out_future = start_collector(std::exchange(out_pipe[0], -1));
    err_future = start_collector(std::exchange(err_pipe[0], -1));
  } catch (const std::exception& e) {
    close_all();
    stop_child(pid);
    throw cannot_start(spec.label, e.what());
  }

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (cancel.load(std::memory_order_acquire)) {
      stop_child(pid);
      throw CommandError(ErrorCode::Cancelled, fmt::format("{} was stopped", spec.label));
    }
    // WNOWAIT leaves the exited child unreaped, so its pid (the group's id)
    // cannot be reused before the group is killed below.
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      int e = errno;
      stop_child(pid);
      throw CommandError(ErrorCode::ExternalTool,
                         fmt::format("Waiting for {} failed: {}", spec.label, system_error_text(e)));
    }
    if (info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() - start >= spec.time_limit) {
      stop_child(pid);
      auto seconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(spec.time_limit).count());
      throw CommandError(ErrorCode::Unreachable, fmt::format("{} did not finish within {} s", spec.label, seconds));
    }
    std::this_thread::sleep_for(kCliPollInterval);
  }

  // What the tool started and left behind (perhaps still holding the pipes) goes too.
  kill_process_group(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  unregister_child_group(pid);

  CliRunOutput output;
  output.stdout_bytes = take_within(out_future);
  output.stderr_bytes = take_within(err_future);
  output.wait_status = status;
  return output;
}

}  // namespace nubo::ai_cli
