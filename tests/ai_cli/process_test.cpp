/*
 * These tests run real shell scripts as child processes and check what the process runner hands
 * back or throws. Each one writes a script into its own temporary folder, wraps it in a run spec
 * and passes that to run_cli_process with a cancel flag. A finished child yields its raw wait
 * status and captured streams, while a time limit, a cancel or a failed start surfaces as a
 * CommandError. Tests that leave background processes also search the process table afterwards.
 * The first test covers the pure function that builds a child's environment.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "ai_cli/process.hpp"
#include "error_of.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::ai_cli;
using namespace nubo::testing;

namespace {

// The script lands at dir/tool each time, so a second call with the same folder overwrites the
// first script; run one spec before building the next. The 60 s default only bounds a run that
// hangs.
CliRunSpec script_spec(const TempDir& dir, const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  CliRunSpec spec;
  spec.executable = write_script(dir / "tool", body);
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  spec.working_folder = dir.path();
  spec.time_limit = limit;
  spec.label = "Stand-in";
  return spec;
}

const std::atomic<bool> kNeverCancelled{false};

}  // namespace

TEST(BuildCliEnvironment, KeepsAllowListedNamesThenPathThenTheExtraPairs) {
  // Names match by exact case: HOME passes but home does not. The inherited PATH and
  // CLAUDE_CODE_SAFE_MODE are dropped, and their final values come from the second and third
  // arguments, appended in that order.
  const EnvPairs inherited = {
      {"HOME", "/home/ana"},           {"PATH", "/evil/bin"},      {"NODE_OPTIONS", "--require x"},
      {"LANG", "vi_VN.UTF-8"},         {"DYLD_LIBRARY_PATH", "/x"}, {"CLAUDE_CODE_SAFE_MODE", "0"},
      {"home", "/lower/case"},         {"https_proxy", "http://127.0.0.1:3128"},
      {"XDG_CONFIG_HOME", "/cfg\xff"},  // values pass as they are
      {"\xff\xfeHOME", "x"},            {"CODEX_HOME", "/codex"},   {"LD_PRELOAD", "/x.so"},
  };
  EXPECT_EQ(build_cli_environment(inherited, "/a:/b", {{"CLAUDE_CODE_SAFE_MODE", "1"}}),
            (EnvPairs{{"HOME", "/home/ana"},
                      {"LANG", "vi_VN.UTF-8"},
                      {"https_proxy", "http://127.0.0.1:3128"},
                      {"XDG_CONFIG_HOME", "/cfg\xff"},
                      {"CODEX_HOME", "/codex"},
                      {"PATH", "/a:/b"},
                      {"CLAUDE_CODE_SAFE_MODE", "1"}}));
  EXPECT_EQ(cli_environment_allow_list().size(), 22u);
}

TEST(RunCliProcess, KeepsThirtyTwoMebibytesOfEachFloodedStream) {
  TempDir dir;
  // Each stream gets 41943040 bytes (40 MiB), more than the cap. Both pipelines write at the same
  // time, so a runner that drained one stream before the other would leave a writer blocked on a
  // full pipe.
  CliRunSpec spec = script_spec(dir,
                                "head -c 41943040 /dev/zero | tr '\\0' o &\n"
                                "head -c 41943040 /dev/zero | tr '\\0' e >&2\nwait\n");
  CliRunOutput out = run_cli_process(spec, kNeverCancelled);
  EXPECT_EQ(out.wait_status, 0);
  EXPECT_EQ(out.stdout_bytes.size(), kCliStreamCap);
  EXPECT_EQ(out.stderr_bytes.size(), kCliStreamCap);
  EXPECT_EQ(out.stdout_bytes.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(out.stderr_bytes.find_first_not_of('e'), std::string::npos);
}

TEST(RunCliProcess, StandardInputIsWrittenWholeOrDroppedWhenUnread) {
  TempDir dir;
  CliRunSpec reader = script_spec(dir, "wc -c\n");
  // 8u << 20 is 8388608 bytes, far more than a pipe holds, so feeding has to go on while the child
  // reads.
  reader.stdin_bytes = std::string(8u << 20, 'x');
  EXPECT_EQ(run_cli_process(reader, kNeverCancelled).stdout_bytes, "8388608\n");

  // A child that never reads its input and exits: the writer gives up, the run ends.
  CliRunSpec deaf = script_spec(dir, "exec 0<&-\necho gone\n");
  // The script closes its input, so writing fails with EPIPE; the SIGPIPE that comes with it must
  // not end the test process.
  deaf.stdin_bytes = std::string(8u << 20, 'x');
  CliRunOutput out = run_cli_process(deaf, kNeverCancelled);
  EXPECT_EQ(out.stdout_bytes, "gone\n");
  EXPECT_EQ(out.wait_status, 0);

  // Without bytes the input is the null device.
  CliRunSpec null_input = script_spec(dir, "readlink /proc/self/fd/0; cat\n");
  EXPECT_EQ(run_cli_process(null_input, kNeverCancelled).stdout_bytes, "/dev/null\n");
}

TEST(RunCliProcess, ExitStatusAndStreamsComeBackAsTheyAre) {
  TempDir dir;
  CliRunSpec spec = script_spec(dir, "pwd\necho \"$PATH|$HOME\"\necho 'bad things' >&2\nexit 2\n");
  spec.environment = {{"PATH", "/first"}, {"HOME", "/h"}, {"PATH", "/usr/bin:/bin"}};  // a later pair wins
  CliRunOutput out = run_cli_process(spec, kNeverCancelled);
  EXPECT_TRUE(WIFEXITED(out.wait_status));
  // The status is in the form waitpid gives, so it needs the macros: on Linux exit code 2 is
  // stored as 512.
  EXPECT_EQ(WEXITSTATUS(out.wait_status), 2);
  EXPECT_EQ(out.stdout_bytes, dir.path().string() + "\n/usr/bin:/bin|/h\n");
  EXPECT_EQ(out.stderr_bytes, "bad things\n");
}

TEST(RunCliProcess, ProcessesLeftBehindAfterANormalExitGoWithTheGroup) {
  TempDir dir;
  const fs::path lingerer = write_script(dir / "lingerer", "while :; do sleep 1; done\n");
  // The background script inherits the output pipe and keeps it open after the shell exits, so
  // waiting for end of file alone would not end this run.
  CliRunSpec spec = script_spec(dir, sh_quote(lingerer.string()) + " &\necho started\n");
  CliRunOutput out = run_cli_process(spec, kNeverCancelled);
  EXPECT_EQ(out.stdout_bytes, "started\n");
  EXPECT_EQ(out.wait_status, 0);
  EXPECT_FALSE(process_remains(lingerer.string()));
}

TEST(RunCliProcess, TimeLimitKillsTheWholeGroupAndNamesAtLeastOneSecond) {
  TempDir dir;
  const fs::path lingerer = write_script(dir / "lingerer", "while :; do sleep 1; done\n");
  // 300 ms is zero whole seconds, yet the message below must say 1 s.
  CliRunSpec spec = script_spec(dir, sh_quote(lingerer.string()) + " &\nwhile :; do sleep 1; done\n",
                                std::chrono::milliseconds(300));
  CommandError e = error_of([&] { run_cli_process(spec, kNeverCancelled); });
  EXPECT_EQ(e.code(), ErrorCode::Unreachable);
  EXPECT_EQ(e.message(), "Stand-in did not finish within 1 s");
  EXPECT_FALSE(process_remains(lingerer.string()));
  EXPECT_FALSE(process_remains((dir / "tool").string()));
}

TEST(RunCliProcess, CancelStopsTheRunBeforeOrWhileItWatches) {
  TempDir dir;
  const fs::path started = dir / "started";
  CliRunSpec spec = script_spec(dir, "echo $$ > " + sh_quote(started.string()) + "\nwhile :; do sleep 1; done\n");
  std::atomic<bool> cancel{true};
  CommandError early = error_of([&] { run_cli_process(spec, cancel); });
  EXPECT_EQ(early.code(), ErrorCode::Cancelled);
  EXPECT_EQ(early.message(), "Stand-in was stopped");

  cancel = false;
  // If the file stays empty for 30 s the flag is never set, and the run ends at its own limit with
  // another error code instead of hanging.
  std::thread canceller([&] {
    if (wait_for_file(started)) cancel.store(true, std::memory_order_release);
  });
  fs::remove(started);
  CommandError late = error_of([&] { run_cli_process(spec, cancel); });
  canceller.join();
  EXPECT_EQ(late.code(), ErrorCode::Cancelled);
  EXPECT_EQ(late.message(), "Stand-in was stopped");
  EXPECT_FALSE(process_remains((dir / "tool").string()));
}

TEST(RunCliProcess, MissingOrUnrunnableExecutables) {
  TempDir dir;
  CliRunSpec spec = script_spec(dir, "echo hi\n");
  fs::remove(spec.executable);
  CommandError gone = error_of([&] { run_cli_process(spec, kNeverCancelled); });
  EXPECT_EQ(gone.code(), ErrorCode::NotFound);
  EXPECT_EQ(gone.message(), "Stand-in is no longer installed: No such file or directory (os error 2)");

  // With no execute bit set, exec fails with EACCES even for root.
  write_script(spec.executable, "echo hi\n", 0644);
  CommandError refused = error_of([&] { run_cli_process(spec, kNeverCancelled); });
  EXPECT_EQ(refused.code(), ErrorCode::ExternalTool);
  EXPECT_EQ(refused.message(), "Cannot start Stand-in: Permission denied (os error 13)");
}
