/*
 * Starts external programs with posix_spawn, drains their stdout and stderr on two threads and
 * polls for their end until a deadline. run_tool_with_timeout drives the sequence: spawn, register
 * the group, read, reap, kill what is left of the group, unregister, join the readers. A child's
 * pid is also its process group id, so one kill reaches the descendants that stayed in the group.
 * The set of live groups is shared by the whole process under a mutex, while the CPU total of
 * reaped children is kept per thread.
 */
#include "core/tool_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/json.hpp"

extern char** environ;

namespace nubo {

namespace {

std::mutex g_groups_mutex;
// Allocated once and never destroyed, so it stays usable while static objects are being torn down.
// Callers hold g_groups_mutex.
std::set<pid_t>& groups() {
  static auto* s = new std::set<pid_t>();
  return *s;
}

std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// The CPU time of the programs this thread ran and waited for.
thread_local std::int64_t t_children_cpu_us = 0;

// Seconds are widened to 64 bits before scaling. User 1 s 200000 µs plus system 0 s 300000 µs
// gives 1500000.
std::int64_t cpu_us_of(const struct rusage& ru) {
  return (static_cast<std::int64_t>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

// Waits for the child `pid` (WNOHANG or blocking) and counts its CPU time for this thread.
pid_t wait_counted(pid_t pid, int* wstatus, int options, std::int64_t* cpu_us) {
  struct rusage ru {};
  pid_t r = ::wait4(pid, wstatus, options, &ru);
  // With WNOHANG, 0 means the child is still running. Only a successful reap adds time, so a child
  // polled many times is counted once.
  if (r == pid) {
    *cpu_us = cpu_us_of(ru);
    t_children_cpu_us += *cpu_us;
  }
  return r;
}

struct Reader {
  std::string data;
  bool overflow = false;
};

// Runs on a reader thread until end of file, which comes only when each copy of the write end is
// closed, those in grandchildren included. A chunk that would pass the cap is dropped whole, so
// after an overflow the data may have gaps and must not be used.
void read_all(int fd, Reader* out, std::size_t cap) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out->data.size() + static_cast<std::size_t>(n) > cap) {
      out->overflow = true;
      // Keep draining so the child is not blocked on a full pipe.
      continue;
    }
    out->data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

std::string ExitStatus::describe() const {
  if (exited) return fmt::format("exit status: {}", code);
  const char* abbrev = sigabbrev_np(code);
  // sigabbrev_np returns null for a number it does not know, hence the plain form below.
  if (abbrev) return fmt::format("signal: {} (SIG{})", code, abbrev);
  return fmt::format("signal: {}", code);
}

void register_child_group(pid_t pgid) {
  std::lock_guard lock(g_groups_mutex);
  groups().insert(pgid);
}

void unregister_child_group(pid_t pgid) {
  std::lock_guard lock(g_groups_mutex);
  groups().erase(pgid);
}

void kill_registered_child_groups() {
  std::lock_guard lock(g_groups_mutex);
  // A negative pid addresses the whole process group. The result is ignored because a group may
  // already be gone.
  for (pid_t g : groups()) ::kill(-g, SIGKILL);
  groups().clear();
}

// In both modes the returned pid is also the child's group id, which callers rely on when they
// kill -pid.
pid_t spawn_child(const ToolCommand& command, int stdin_fd, int stdout_fd, int stderr_fd, std::string_view label) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they were added. Closing from 3 upwards before the dup2 calls
  // would close the very descriptors they copy from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());

  // Ignored signals and the signal mask survive exec, so without this reset the child would
  // inherit whatever the calling thread has set.
  sigset_t def, empty;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Group 0 means a new group named after the child's own pid. It takes effect only with the
  // SETPGROUP flag.
  posix_spawnattr_setpgroup(&attr, 0);
  // A new session also makes the child the leader of a new process group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                      (command.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP));

  std::vector<std::string> argv_store;
  argv_store.push_back(command.program);
  for (const auto& a : command.args) argv_store.push_back(a);
  // Pointers are taken only after argv_store is complete, since a growing vector moves its strings
  // and would leave them dangling. The same holds for env_store below.
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  std::vector<char*> envp;
  char** env = environ;
  // A given map replaces the environment entirely. To add to the current one, start from
  // inherited_environment().
  if (command.env) {
    for (const auto& [k, v] : *command.env) env_store.push_back(k + "=" + v);
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  // A bare name is searched for in this process's PATH, not in the PATH of command.env.
  int rc = command.program.find('/') == std::string::npos
               ? posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.data(), env)
               : posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    throw CommandError(ErrorCode::ExternalTool, fmt::format("Cannot start {}: {}", label, system_error_text(rc)));
  }
  return pid;
}

ToolOutput run_tool_with_timeout(const ToolCommand& command, unsigned timeout_seconds, std::string_view label) {
  // O_CLOEXEC keeps these ends out of programs started at the same time by other threads. A stray
  // copy of a write end would delay end of file. The dup2 copies in the child do not carry the
  // flag.
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw CommandError(ErrorCode::ExternalTool, fmt::format("Cannot start {}: {}", label, system_error_text(errno)));
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw CommandError(ErrorCode::ExternalTool, fmt::format("Cannot start {}: {}", label, system_error_text(e)));
  }
  pid_t pid;
  try {
    pid = spawn_child(command, -1, out_pipe[1], err_pipe[1], label);
  } catch (...) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    throw;
  }
  // Once the child has its copies, the parent's write ends must be closed too, or the readers
  // would never see end of file.
  register_child_group(pid);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // Shared ownership, because the failed-wait path detaches the readers and they may outlive this
  // call.
  auto out = std::make_shared<Reader>();
  auto err = std::make_shared<Reader>();
  std::size_t cap = command.max_output_bytes;
  std::thread out_thread([fd = out_pipe[0], out, cap] { read_all(fd, out.get(), cap); });
  std::thread err_thread([fd = err_pipe[0], err, cap] { read_all(fd, err.get(), cap); });

  // Below normal priority: an unprivileged process may lower its children's
  // priority (never raise it again), and a child that ends first is no error.
  if (command.nice > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), command.nice);

  auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::seconds(timeout_seconds);
  ExitStatus status;
  std::int64_t cpu_us = 0;
  // Polls about every 15 ms, so an exit is noticed with up to that much delay. The child is
  // checked before the clock, so one that has already ended is not treated as late.
  for (;;) {
    int wstatus = 0;
    pid_t r = wait_counted(pid, &wstatus, WNOHANG, &cpu_us);
    if (r == pid) {
      if (WIFEXITED(wstatus)) status = ExitStatus{true, WEXITSTATUS(wstatus)};
      else status = ExitStatus{false, WTERMSIG(wstatus)};
      break;
    }
    if (r < 0 && errno != EINTR) {
      int e = errno;
      ::kill(-pid, SIGKILL);
      unregister_child_group(pid);
      // Without a reaped child there is no assurance that the pipes will close, so a join here
      // could block.
      out_thread.detach();
      err_thread.detach();
      throw CommandError(ErrorCode::ExternalTool, fmt::format("Waiting for {} failed: {}", label, system_error_text(e)));
    }
    if (std::chrono::steady_clock::now() - start >= limit) {
      // The whole group goes, so grandchildren holding the pipes end too and the readers see end of file.
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      int ignored;
      // Reaps the killed child so that no zombie remains, and still counts its CPU time for this
      // thread.
      while (wait_counted(pid, &ignored, 0, &cpu_us) < 0 && errno == EINTR) {
      }
      unregister_child_group(pid);
      out_thread.join();
      err_thread.join();
      throw CommandError(ErrorCode::ExternalTool, fmt::format("{} did not finish within {} s", label, timeout_seconds));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  // The program ended; anything left in its group goes with it.
  ::kill(-pid, SIGKILL);
  unregister_child_group(pid);
  out_thread.join();
  err_thread.join();
  // The joins make the readers' results visible here without a lock. An overflow is an error
  // whatever the exit status; a cap of 67108864 bytes is reported as 64 MB.
  if (out->overflow || err->overflow) {
    throw CommandError(ErrorCode::ExternalTool,
                       fmt::format("{} wrote more than {} MB", label, cap / (1024 * 1024)));
  }
  return ToolOutput{std::move(out->data), std::move(err->data), status, cpu_us};
}

// A running total for the calling thread, so the cost of a piece of work is the difference between
// two calls made on that same thread.
std::int64_t thread_cpu_with_children_us() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 + t_children_cpu_us;
}

CommandError tool_failed_error(std::string_view label, const ExitStatus& status, std::string_view stderr_bytes) {
  // The lossy conversion lets stderr that is not valid UTF-8 go into the message.
  return CommandError(ErrorCode::ExternalTool,
                      fmt::format("{} failed ({}): {}", label, status.describe(), trim(utf8_lossy(stderr_bytes))));
}

std::map<std::string, std::string> inherited_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv = *e;
    auto eq = kv.find('=');
    // Splits at the first '=', so "A=b=c" gives A and "b=c". Entries without '=' are skipped, and
    // emplace keeps the first of duplicate names.
    if (eq != std::string_view::npos) env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return env;
}

// Lines are trimmed before the comparison, so the key must not begin with whitespace. With key
// "width:" the line "  width: 1200" gives 1200. The first matching line decides: if its rest is
// not a valid number, later lines are not tried.
std::optional<std::uint32_t> parse_sips_number(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string t = trim(line);
    if (t.compare(0, key.size(), key) == 0 && t.size() >= key.size()) {
      std::string rest = trim(std::string_view(t).substr(key.size()));
      // Ten digits are enough for 4294967295 and keep stoull from overflowing. 9999999999 passes
      // here and is rejected by the range check.
      if (rest.empty() || rest.size() > 10) return std::nullopt;
      for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
      }
      unsigned long long v = std::stoull(rest);
      if (v == 0 || v > 0xFFFFFFFFull) return std::nullopt;
      return static_cast<std::uint32_t>(v);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

}  // namespace nubo
