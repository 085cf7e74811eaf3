// When the window's web process ends on its own: the memory limit for this
// machine, the start page that says why, the guard that leaves a page that
// keeps ending stopped, and the window's own notice in both languages.
#include <gtest/gtest.h>

#include "desktop/page_loss.hpp"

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
    for (PageLossReason reason : {PageLossReason::Crashed, PageLossReason::ExceededMemory}) {
      PageStoppedTexts t = page_stopped_texts(reason, english);
      EXPECT_FALSE(t.title.empty());
      EXPECT_EQ(t.message.back(), '.');
      EXPECT_FALSE(t.start_again.empty());
      EXPECT_FALSE(t.quit.empty());
    }
  }
  EXPECT_NE(page_stopped_texts(PageLossReason::Crashed, true).message, page_stopped_texts(PageLossReason::ExceededMemory, true).message);
  EXPECT_NE(page_stopped_texts(PageLossReason::Crashed, true).message.find("autosaved"), std::string::npos);
  EXPECT_NE(page_stopped_texts(PageLossReason::ExceededMemory, false).message.find("bộ nhớ"), std::string::npos);
  EXPECT_EQ(page_stopped_texts(PageLossReason::Crashed, false).quit, "Thoát");
}
