// When the window's web process ends on its own: the memory limit for this
// machine, the shell's own watch that ends a page at that limit, the start
// page that says why, the guard that leaves a page that keeps ending
// stopped, and the window's own notice in both languages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "desktop/page_loss.hpp"
#include "fake_web_process.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using namespace std::chrono_literals;

TEST(PageLoss, MemoryLimitIsAThirdOfTheMachineBetweenTwoAndAHalfAndFourGiB) {
  constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
  struct Case {
    std::uint64_t ram;
    unsigned limit;
  };
  for (const auto& c : std::vector<Case>{{4 * kGiB, 2560}, {8 * kGiB, 2730}, {16 * kGiB, 4096}, {64 * kGiB, 4096}, {0, 2560}}) {
    WebMemoryLimits limits = web_memory_limits(c.ram);
    EXPECT_EQ(limits.limit_mib, c.limit) << c.ram;
    // The engine accepts only 0 < conservative < strict < kill.
    EXPECT_GT(limits.conservative, 0);
    EXPECT_LT(limits.conservative, limits.strict);
    EXPECT_LT(limits.strict, limits.kill);
    EXPECT_GT(limits.poll_seconds, 0);
    EXPECT_LE(limits.poll_seconds, 2);
  }
  EXPECT_EQ(web_memory_limits(16 * kGiB, 300).limit_mib, 300u);
  EXPECT_EQ(web_memory_limits(16 * kGiB, 0).limit_mib, 4096u) << "a limit of 0 from the tests is no limit";
}

TEST(PageLoss, TheStartPageCarriesTheReason) {
  EXPECT_EQ(page_after_loss("nubo://localhost/index.html", PageLossReason::Crashed), "nubo://localhost/index.html?ended=crashed");
  EXPECT_EQ(page_after_loss("nubo://localhost/index.html", PageLossReason::ExceededMemory), "nubo://localhost/index.html?ended=memory");
  EXPECT_EQ(page_after_loss("nubo://localhost/index.html", PageLossReason::Unresponsive), "nubo://localhost/index.html?ended=unresponsive");
  for (PageLossReason reason : {PageLossReason::Crashed, PageLossReason::ExceededMemory, PageLossReason::Unresponsive}) {
    EXPECT_EQ(page_loss_reason(page_loss_word(reason)), reason) << page_loss_word(reason);
  }
  EXPECT_EQ(page_loss_reason("killed"), PageLossReason::Crashed);
}

// Each row: what the journal says (painting or not) and whether the page
// answers, second by second (looked at every 250 ms), and when the page is
// ended (seconds from the first look; -1: never within the row).
TEST(PageLoss, TheAnswerWatchEndsAPageSilentForTenSecondsWhilePaintingAndNoOtherOne) {
  using namespace std::chrono;
  struct Phase {
    int seconds;
    bool painting;
    bool answers;
  };
  struct Case {
    const char* what;
    std::vector<Phase> phases;
    double ended_at;
  };
  const std::vector<Case> cases{
      {"paints and answers", {{30, true, true}}, -1},
      {"silent while painting", {{30, true, false}}, 10},
      {"silent, but painting nothing", {{30, false, false}}, -1},
      {"silent 9 s painting, then answers", {{9, true, false}, {20, true, true}}, -1},
      // Busy with other work first (no answer, nothing painting): the silence counts from the painting.
      {"busy, then silent while painting", {{20, false, false}, {30, true, false}}, 30},
      {"silent painting 6 s, done, painting again silent", {{6, true, false}, {5, false, false}, {30, true, false}}, 21},
  };
  for (const Case& c : cases) {
    PageAnswerWatch watch;
    auto t0 = PageAnswerWatch::Clock::time_point{} + 1000s;
    double ended = -1;
    int asked = 0;
    milliseconds at{0};
    for (const Phase& phase : c.phases) {
      for (milliseconds until = at + seconds(phase.seconds); at < until && ended < 0; at += 250ms) {
        // A page that answers has answered whatever was asked a moment ago.
        if (phase.answers) watch.answered();
        PageAnswerWatch::Step step = watch.look(t0 + at, phase.painting);
        if (step.ask) ++asked;
        if (step.end) ended = duration<double>(at).count();
      }
    }
    EXPECT_EQ(ended, c.ended_at) << c.what;
    if (c.what == std::string("paints and answers")) {
      EXPECT_GE(asked, 29) << "asked about once a second";
      EXPECT_LE(asked, 31);
    }
  }
  // A new page forgets the question the old one never answered.
  PageAnswerWatch watch;
  auto t0 = PageAnswerWatch::Clock::time_point{} + 1000s;
  EXPECT_TRUE(watch.look(t0, true).ask);
  EXPECT_FALSE(watch.look(t0 + 9s, true).end);
  watch.reset();
  EXPECT_TRUE(watch.look(t0 + 10s, true).ask);
  EXPECT_FALSE(watch.look(t0 + 15s, true).end);
  EXPECT_TRUE(watch.look(t0 + 20s, true).end);
}

TEST(PageLoss, APageThatEndsAgainSoonAfterItWasStartedAgainIsLeftStopped) {
  PageLossGuard guard(60s);
  auto t0 = PageLossGuard::Clock::time_point{} + 1000s;
  EXPECT_TRUE(guard.restart_after_loss(t0)) << "the first loss starts the page again";
  EXPECT_FALSE(guard.restart_after_loss(t0 + 20s)) << "ended again within a minute: left stopped";
  guard.started_by_user(t0 + 30s);
  EXPECT_FALSE(guard.restart_after_loss(t0 + 50s)) << "started by the user and ended at once: stopped again";
  EXPECT_TRUE(guard.restart_after_loss(t0 + 200s)) << "a loss long after is started again";
  EXPECT_TRUE(guard.restart_after_loss(t0 + 400s));
}

TEST(PageLoss, TheStoppedNoticeSaysWhyInBothLanguages) {
  for (bool english : {true, false}) {
    for (PageLossReason reason : {PageLossReason::Crashed, PageLossReason::ExceededMemory, PageLossReason::Unresponsive}) {
      PageStoppedTexts t = page_stopped_texts(reason, english);
      EXPECT_FALSE(t.title.empty());
      EXPECT_EQ(t.message.back(), '.');
      EXPECT_FALSE(t.start_again.empty());
      EXPECT_FALSE(t.quit.empty());
    }
  }
  EXPECT_NE(page_stopped_texts(PageLossReason::Crashed, true).message, page_stopped_texts(PageLossReason::ExceededMemory, true).message);
  EXPECT_NE(page_stopped_texts(PageLossReason::Unresponsive, true).message.find("stopped answering"), std::string::npos);
  EXPECT_NE(page_stopped_texts(PageLossReason::Unresponsive, false).message.find("ngừng phản hồi"), std::string::npos);
  EXPECT_NE(page_stopped_texts(PageLossReason::Crashed, true).message.find("autosaved"), std::string::npos);
  EXPECT_NE(page_stopped_texts(PageLossReason::ExceededMemory, false).message.find("bộ nhớ"), std::string::npos);
  EXPECT_EQ(page_stopped_texts(PageLossReason::Crashed, false).quit, "Thoát");
}

// Each row is a process measured over time: {ms, MiB} samples against a 1,000 MiB limit,
// and what the last sample decides.
TEST(PageLoss, TheWatchEndsAProcessAtTheLimitAndMeasuresSoonerTheFasterItGrowsTowardsIt) {
  using namespace std::chrono;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Sample {
    int ms;
    std::uint64_t mib;
  };
  struct Case {
    const char* what;
    std::vector<Sample> samples;
    bool end;
    milliseconds next;
  };
  const std::vector<Case> cases{
      {"first measurement, well below", {{0, 300}}, false, WebMemoryWatch::kCalmInterval},
      {"first measurement, already past", {{0, 1200}}, true, {}},
      {"exactly at the limit", {{0, 900}, {200, 1000}}, true, {}},
      {"steady", {{0, 600}, {200, 600}}, false, WebMemoryWatch::kCalmInterval},
      {"shrinking", {{0, 800}, {200, 700}}, false, WebMemoryWatch::kCalmInterval},
      {"growing slowly, far below", {{0, 300}, {200, 310}}, false, WebMemoryWatch::kCalmInterval},
      // 500 MiB/s with 200 MiB left: 400 ms to the limit, measured again after 200.
      {"500 MiB/s, 200 left", {{0, 700}, {200, 800}}, false, 200ms},
      // 500 MiB/s with 100 MiB left: 200 ms to the limit, measured again after 100.
      {"500 MiB/s, 100 left", {{0, 800}, {200, 900}}, false, 100ms},
      // 5 GiB/s: measured as often as the watch measures at all.
      {"5 GiB/s, 100 left", {{0, 400}, {100, 900}}, false, WebMemoryWatch::kLeastInterval},
      {"a burst, then steady", {{0, 400}, {100, 900}, {300, 900}}, false, WebMemoryWatch::kCalmInterval},
      {"passes between two measurements", {{0, 800}, {100, 900}, {200, 1001}}, true, {}},
  };
  for (const Case& c : cases) {
    WebMemoryWatch watch(1000 * kMiB);
    auto t0 = WebMemoryWatch::Clock::time_point{} + 10s;
    WebMemoryWatch::Step step;
    for (const Sample& s : c.samples) step = watch.observe(t0 + milliseconds(s.ms), s.mib * kMiB);
    EXPECT_EQ(step.end, c.end) << c.what;
    if (!c.end) {
      EXPECT_EQ(step.next, c.next) << c.what;
    }
  }
}

// A /proc of a few processes: the program (100) with its network process, a
// sandbox launcher holding its page, and a page of another program.
TEST(PageLoss, TheWebProcessesOfTheProgramAreFoundInProcAndTheMemoryTheyHoldRead) {
  nubo::testing::TempDir proc;
  auto add = [&](int pid, const std::string& name, int parent, const std::string& rss) {
    nubo::testing::write_file(proc / (std::to_string(pid) + "/stat"),
                              std::to_string(pid) + " (" + name + ") S " + std::to_string(parent) + " 1 1 0 -1\n");
    nubo::testing::write_file(proc / (std::to_string(pid) + "/status"), "Name:\t" + name + "\nVmPeak:\t 9999 kB\n" + rss + "Threads:\t4\n");
  };
  add(1, "init", 0, "");
  add(100, "nubo-album", 1, "VmRSS:\t  204800 kB\n");
  add(101, "WebKitNetworkPr", 100, "VmRSS:\t   40960 kB\n");
  add(102, "bwrap", 100, "");
  add(103, "WebKitWebProces", 102, "VmRSS:\t 1736000 kB\nRssAnon:\t 1436000 kB\nRssFile:\t  200000 kB\nRssShmem:\t  100000 kB\n");
  add(104, "WebKitWebProces", 100, "VmRSS:\t  102400 kB\n");
  add(200, "other-browser", 1, "");
  add(201, "WebKitWebProces", 200, "VmRSS:\t  512000 kB\n");
  // A name with blanks and parentheses that reads like a child of the program.
  add(300, "x) S 100 (y", 1, "");
  add(301, "WebKitWebProces", 300, "");
  nubo::testing::write_file(proc / "self/stat", "100 (nubo-album) S 1\n");
  nubo::testing::write_file(proc / "meminfo", "MemTotal: 1 kB\n");

  EXPECT_EQ(web_processes_under(proc.path(), 100), (std::vector<int>{103, 104}));
  EXPECT_EQ(web_processes_under(proc.path(), 200), (std::vector<int>{201}));
  EXPECT_TRUE(web_processes_under(proc.path(), 4242).empty());
  EXPECT_TRUE(web_processes_under(proc / "missing", 100).empty());

  EXPECT_EQ(resident_bytes(proc.path(), 103), 1536000ull * 1024) << "its own and shared memory, without the files it maps";
  EXPECT_EQ(resident_bytes(proc.path(), 104), 102400ull * 1024) << "a kernel that tells VmRSS alone";
  EXPECT_EQ(resident_bytes(proc.path(), 102), std::nullopt) << "a process without resident memory (a zombie)";
  EXPECT_EQ(resident_bytes(proc.path(), 999), std::nullopt) << "a process that is gone";
  // The real one: what this test holds grows with the memory it touches.
  auto before = resident_bytes("/proc", getpid());
  ASSERT_TRUE(before);
  std::vector<char> touched(64 << 20, 1);
  auto after = resident_bytes("/proc", getpid());
  ASSERT_TRUE(after);
  EXPECT_GE(*after, *before + (48u << 20)) << static_cast<int>(touched[12345]);
}

// Real processes: one that grows 500 MiB/s is killed close past a 192 MiB
// limit and told; one that stays small is left running. Both are offered
// first to the kernel's out-of-memory killer.
TEST(PageLoss, TheWatchdogKillsAWebProcessThatRunsPastTheLimitSoonAfterItAndLeavesASmallOne) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kLimit = 192 * kMiB;
  pid_t small = nubo::fake_web_process::start(0);
  pid_t runaway = nubo::fake_web_process::start(10);
  ASSERT_GT(small, 0);
  ASSERT_GT(runaway, 0);
  nubo::fake_web_process::wait_for_name(small);
  nubo::fake_web_process::wait_for_name(runaway);

  std::atomic<int> ended_pid{0};
  std::atomic<std::uint64_t> ended_at{0};
  {
    WebMemoryWatchdog watchdog(kLimit, getpid(), [&](int pid, std::uint64_t resident) {
      ended_at = resident;
      ended_pid = pid;
    });
    int status = 0;
    ASSERT_EQ(waitpid(runaway, &status, 0), runaway);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ended_pid.load(), runaway);
    EXPECT_GE(ended_at.load(), kLimit);
    // At 500 MiB/s, measured every 20 ms near the limit: a few steps past it at most.
    EXPECT_LT(ended_at.load(), kLimit + 128 * kMiB) << ended_at / kMiB << " MiB";
    std::ifstream score("/proc/" + std::to_string(small) + "/oom_score_adj");
    int adj = 0;
    score >> adj;
    EXPECT_EQ(adj, WebMemoryWatchdog::kWebOomScoreAdj);
    EXPECT_EQ(waitpid(small, &status, WNOHANG), 0) << "the small one runs on";
  }
  kill(small, SIGKILL);
  waitpid(small, nullptr, 0);
}
