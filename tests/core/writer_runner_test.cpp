#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/tool_runner.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

std::vector<std::string> dot_entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n[0] == '.') out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

ToolCommand sh(const std::string& script) { return ToolCommand{"/bin/sh", {"-c", script}}; }

}  // namespace

TEST(AtomicWriter, WritesReplacesAndNamesTemporaries) {
  TempDir dir;
  fs::path target = dir / "a.json";
  atomic_write_file(target, "");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  std::string big(3 * 8192 + 17, 'x');
  atomic_write_file(target, big);
  EXPECT_EQ(read_file(target), big);
  // A read-only target is still replaced: the rename swaps the directory entry.
  ::chmod(target.c_str(), 0444);
  atomic_write_file(target, "new");
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(dot_entries(dir.path()).empty());

  fs::path t1 = create_temp_sibling(target), t2 = create_temp_sibling(target);
  std::string prefix = ".a.json." + std::to_string(::getpid()) + "-";
  ASSERT_EQ(t1.filename().string().rfind(prefix, 0), 0u);
  unsigned long n1 = std::stoul(t1.filename().string().substr(prefix.size()));
  EXPECT_EQ(t2.filename().string(), prefix + std::to_string(n1 + 1) + ".tmp");
  EXPECT_EQ(t1.parent_path(), dir.path());
}

TEST(AtomicWriter, MissingFolderFailsAtCreateAndLeavesNothing) {
  TempDir dir;
  try {
    atomic_write_file(dir / "none" / "a.json", "x");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::NotFound);
    std::string expect = "Cannot create " + (dir / "none").string() + "/.a.json." + std::to_string(::getpid()) + "-";
    EXPECT_EQ(e.message().rfind(expect, 0), 0u) << e.message();
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AtomicWriter, FirstWriteSweepsOnlyStaleTemporariesOfDeadProcesses) {
  TempDir dir;
  fs::create_directory(dir / "d");
  fs::path d = dir / "d";
  // A process id that cannot exist: above the kernel's pid limit.
  const std::string dead = "4194305";
  for (std::string name : std::vector<std::string>{".a.json." + dead + "-3.tmp", ".a.json.1-0.tmp", ".tmp", "..tmp", ".a.json.x-1.tmp",
                           ".a.json.12-.tmp", ".a.json." + dead + "-.tmp", ".json." + dead + "x-1.tmp"}) {
    write_file(d / name, "old");
  }
  fs::create_directory(d / (".b.json." + dead + "-3.tmp"));
  atomic_write_file(d / "a.json", "1");
  auto left = dot_entries(d);
  std::vector<std::string> expect = {"..tmp", ".a.json.1-0.tmp", ".a.json." + dead + "-.tmp", ".a.json.12-.tmp",
                                     ".a.json.x-1.tmp", ".b.json." + dead + "-3.tmp", ".json." + dead + "x-1.tmp",
                                     ".tmp"};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(left, expect);
  // Once per run and folder: a new orphan is not swept by the next write.
  write_file(d / (".a.json." + dead + "-9.tmp"), "old");
  atomic_write_file(d / "a.json", "2");
  EXPECT_TRUE(fs::exists(d / (".a.json." + dead + "-9.tmp")));
}

TEST(AtomicWriter, KilledWritersLeaveTheOldOrTheNewFileWhole) {
  TempDir dir;
  fs::path target = dir / "index.json";
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  write_file(target, a);
  std::mt19937 rng(42);
  for (int round = 0; round < 120; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        try {
          atomic_write_file(target, (i % 2) ? a : b);
        } catch (...) {
          _exit(3);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 8000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string now = read_file(target);
    ASSERT_TRUE(now == a || now == b) << "torn file after round " << round << ", size " << now.size();
  }
  // The dead writers' temporaries go with this process's first write into the folder.
  atomic_write_file(target, "final");
  EXPECT_EQ(read_file(target), "final");
  EXPECT_TRUE(dot_entries(dir.path()).empty());
}

TEST(ToolRunner, CollectsLargeOutputOnBothStreams) {
  auto out = run_tool_with_timeout(sh("head -c 50000000 /dev/zero | tr '\\0' a | tee /dev/stderr; echo done >&2"),
                                   60, "writer");
  EXPECT_TRUE(out.status.success());
  ASSERT_EQ(out.stdout_bytes.size(), 50'000'000u);
  ASSERT_EQ(out.stderr_bytes.size(), 50'000'005u);
  EXPECT_EQ(out.stdout_bytes.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(out.stderr_bytes.substr(50'000'000), "done\n");
}

TEST(ToolRunner, KillsTheWholeGroupAtTheDeadline) {
  // A sleep length of this process's own, so that test runs side by side never
  // see each other's sleepers.
  const std::string marker = "sleep 30." + std::to_string(::getpid());
  auto start = std::chrono::steady_clock::now();
  try {
    run_tool_with_timeout(sh(marker + " & " + marker), 2, "sleeper");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
    EXPECT_EQ(e.message(), "sleeper did not finish within 2 s");
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(secs, 2.0);
  EXPECT_LT(secs, 20.0);  // generous: a loaded machine polls late, but never waits for the 30 s sleep
  // The killed members may take a moment to leave the process table.
  std::string left = "?";
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = run_tool_with_timeout(ToolCommand{"pgrep", {"-f", marker}}, 5, "pgrep").stdout_bytes;
  }
  EXPECT_EQ(left, "") << "a process of the group survived";
  // A limit of 0 kills whatever has not ended by the first poll.
  EXPECT_THROW(run_tool_with_timeout(ToolCommand{"sleep", {"1"}}, 0, "zero"), CommandError);
}

TEST(ToolRunner, FailuresAndStatuses) {
  try {
    run_tool_with_timeout(ToolCommand{"/nonexistent/tool", {}}, 5, "sips");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
    EXPECT_EQ(e.message(), "Cannot start sips: No such file or directory (os error 2)");
  }
  auto out = run_tool_with_timeout(sh("echo 'bad input' >&2; exit 3"), 5, "tool");
  EXPECT_FALSE(out.status.success());
  EXPECT_EQ(tool_failed_error("tool", out.status, out.stderr_bytes).message(),
            "tool failed (exit status: 3): bad input");
  auto killed = run_tool_with_timeout(sh("kill -9 $$"), 5, "tool");
  EXPECT_EQ(killed.status.describe(), "signal: 9 (SIGKILL)");
  // Output over the cap is refused rather than held in memory.
  ToolCommand chatty = sh("head -c 3000000 /dev/zero");
  chatty.max_output_bytes = 1 << 20;
  try {
    run_tool_with_timeout(chatty, 10, "chatty");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "chatty wrote more than 1 MB");
  }
}

TEST(ToolRunner, ChildrenInheritNoDescriptorsAndDefaultSigpipe) {
  // A descriptor without O_CLOEXEC, far from the ones the shell's own glob opens.
  int opened = ::open("/dev/null", O_RDONLY);
  int leaked = ::fcntl(opened, F_DUPFD, 100);
  ::close(opened);
  ASSERT_GE(leaked, 100);
  auto old = ::signal(SIGPIPE, SIG_IGN);
  auto out = run_tool_with_timeout(
      sh("for f in /proc/$$/fd/*; do printf '%s ' ${f##*/}; done; grep SigIgn /proc/$$/status"), 5, "probe");
  ::signal(SIGPIPE, old);
  ::close(leaked);
  EXPECT_EQ(out.stdout_bytes.substr(0, 6), "0 1 2 ") << out.stdout_bytes;
  EXPECT_EQ(out.stdout_bytes.find(" " + std::to_string(leaked) + " "), std::string::npos);
  auto pos = out.stdout_bytes.find("SigIgn:");
  ASSERT_NE(pos, std::string::npos);
  unsigned long long mask = std::stoull(out.stdout_bytes.substr(pos + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ToolRunner, RunsBelowNormalPriorityWhenAskedAndCountsTheChildsCpuForTheThreadThatWaited) {
  // The child looks at its own niceness until the runner has lowered it (the
  // runner sets it right after the start), and so do the programs it starts.
  const std::string look = "for i in $(seq 1 300); do n=$(nice); [ \"$n\" != 0 ] && break; sleep 0.01; done; echo $n";
  ToolCommand lowered = sh(look);
  lowered.nice = 10;
  EXPECT_EQ(run_tool_with_timeout(lowered, 20, "probe").stdout_bytes, "10\n");
  EXPECT_EQ(run_tool_with_timeout(sh("nice"), 5, "probe").stdout_bytes, "0\n");

  // A child that spins: its CPU time is answered and counted for this thread
  // (after the thread's own), not for a thread that ran nothing.
  const ToolCommand spin = sh("i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done");
  std::int64_t before = thread_cpu_with_children_us();
  auto out = run_tool_with_timeout(spin, 60, "spin");
  std::int64_t after = thread_cpu_with_children_us();
  EXPECT_GT(out.cpu_us, 20'000) << "the loop takes tens of milliseconds of CPU";
  EXPECT_GE(after - before, out.cpu_us);
  std::int64_t elsewhere = -1;
  std::thread other([&] {
    std::int64_t start = thread_cpu_with_children_us();
    elsewhere = start;
  });
  other.join();
  std::int64_t mine = thread_cpu_with_children_us();
  EXPECT_GE(mine, out.cpu_us);
  EXPECT_LT(elsewhere, out.cpu_us) << "a new thread starts without the children this one waited for";
}

TEST(ToolRunner, ParseSipsNumber) {
  const std::string listing = "/x/a.jpg\n  pixelWidth: 4032\r\n  pixelHeight: 3024\n  note: pixelWidth: 9\n";
  EXPECT_EQ(parse_sips_number(listing, "pixelWidth:"), 4032u);
  EXPECT_EQ(parse_sips_number(listing, "pixelHeight:"), 3024u);
  for (std::string bad : std::vector<std::string>{"pixelWidth: 0", "pixelWidth: -5", "pixelWidth: 12px", "pixelWidth:", "pixelWidth: 4294967296",
                          "x pixelWidth: 5"}) {
    EXPECT_EQ(parse_sips_number(bad, "pixelWidth:"), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_sips_number("pixelWidth: 4294967295", "pixelWidth:"), 4294967295u);
  EXPECT_EQ(parse_sips_number("pixelWidth: x\npixelWidth: 5", "pixelWidth:"), std::nullopt);
}
