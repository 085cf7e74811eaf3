// When the window's web process ends on its own (a crash, or the memory limit
// the shell sets for it): the limit chosen for this machine, whether the page
// is started again, the address it starts at (which tells the page why, so
// it can say so and does not open the album that was open), and the
// sentence the window shows when it does not start the page again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nubo {

enum class PageLossReason { Crashed, ExceededMemory };

// The memory pressure settings of the web processes: a limit in MiB, the
// fractions of it where the engine starts to free memory (conservative,
// strict) and where the process is ended (kill), and how often it measures.
struct WebMemoryLimits {
  unsigned limit_mib = 0;
  double conservative = 0;
  double strict = 0;
  double kill = 0;
  double poll_seconds = 0;
};

// A third of the machine's memory, at least 2.5 GiB and at most 4 GiB: a real
// album stays well below it, and a runaway drawing ends there instead of
// taking the machine. `test_limit_mib` (the end-to-end tests) replaces it.
WebMemoryLimits web_memory_limits(std::uint64_t ram_bytes, std::optional<unsigned> test_limit_mib = std::nullopt);

// The page's word for a reason in the start page's address ("crashed", "memory").
const char* page_loss_word(PageLossReason reason);

// The start page after a loss: "<start>?ended=<word>".
std::string page_after_loss(const std::string& start, PageLossReason reason);

// Decides whether the page is started again. A page that ends again soon
// after it was started again (within `window`) is left stopped, so a fault
// that comes back at once does not restart it in a loop; the user starts it
// again from the window's notice.
class PageLossGuard {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PageLossGuard(Clock::duration window = std::chrono::seconds(60)) : window_(window) {}

  // Records a loss at `now`; answers whether the page is started again.
  bool restart_after_loss(Clock::time_point now);
  // The user started the page again from the notice.
  void started_by_user(Clock::time_point now) { last_start_ = now; }

 private:
  Clock::duration window_;
  std::optional<Clock::time_point> last_start_;  // when the page was last started again
};

// The window's own notice when the page is left stopped, in the menu's
// language: what happened, that autosaved albums are kept, the two buttons.
struct PageStoppedTexts {
  std::string title;
  std::string message;
  std::string start_again;
  std::string quit;
};
PageStoppedTexts page_stopped_texts(PageLossReason reason, bool english);

}  // namespace nubo
