// When the window's web process ends on its own (a crash, the memory limit
// the shell sets for it, or a page that stops answering while it paints):
// the limit chosen for this machine, the shell's own watches that end a page
// at that limit or when it gives no answer, whether the page
// is started again, the address it starts at (which tells the page why, so
// it can say so and does not open the album that was open), and the
// sentence the window shows when it does not start the page again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nubo {

enum class PageLossReason { Crashed, ExceededMemory, Unresponsive };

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

// The engine measures a page's memory on the page's own main thread, every
// poll interval: a page busy drawing is measured late, and passes the limit
// by gigabytes first. The shell therefore watches each web process from
// outside as well: it reads the process's resident memory and ends it at
// the limit. One watch per process; it decides from each measurement
// whether the process is ended and when it is measured next, sooner the
// faster the process grows towards the limit.
class WebMemoryWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kCalmInterval{200};
  static constexpr std::chrono::milliseconds kLeastInterval{20};

  struct Step {
    bool end = false;
    std::chrono::milliseconds next{kCalmInterval};
  };

  explicit WebMemoryWatch(std::uint64_t limit_bytes) : limit_(limit_bytes) {}
  // One measurement: `resident` bytes at `now`.
  Step observe(Clock::time_point now, std::uint64_t resident);

 private:
  std::uint64_t limit_;
  std::optional<std::pair<Clock::time_point, std::uint64_t>> last_;
};

// What /proc tells of the web processes (`proc` is /proc but for tests).
// The web processes that descend from `ancestor`: those whose command name
// begins with the engine's web process name.
std::vector<int> web_processes_under(const std::filesystem::path& proc, int ancestor);
// The memory a process holds in bytes (resident anonymous and shared memory,
// without mapped files), or nothing when it is gone.
std::optional<std::uint64_t> resident_bytes(const std::filesystem::path& proc, int pid);

// The watch over every web process of this program, on a thread of its own
// (the window's main loop may be busy when a page runs away). A process past
// the limit is killed; `ended` is then told its pid and the resident bytes
// last measured, on the watch's thread. Each web process found is also
// offered first to the kernel's out-of-memory killer, so that on a machine
// short of memory the page goes before the window or another program.
class WebMemoryWatchdog {
 public:
  using Ended = std::function<void(int pid, std::uint64_t resident)>;
  WebMemoryWatchdog(std::uint64_t limit_bytes, int ancestor, Ended ended, std::filesystem::path proc = "/proc");
  ~WebMemoryWatchdog();
  WebMemoryWatchdog(const WebMemoryWatchdog&) = delete;
  WebMemoryWatchdog& operator=(const WebMemoryWatchdog&) = delete;

  // How often new web processes are looked for (a page starts small: one
  // found a second late is still far from any limit).
  static constexpr std::chrono::milliseconds kSearchInterval{1000};
  // The out-of-memory score given to the web processes (0 is a plain process's, 1000 the first taken).
  static constexpr int kWebOomScoreAdj = 800;

 private:
  void run();

  std::uint64_t limit_;
  int ancestor_;
  Ended ended_;
  std::filesystem::path proc_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// While the page paints drawings it has not painted before (its drawing
// journal says so), the shell asks it for a trivial answer every second; a
// page that gives none for kSilence is ended as a page over its memory is.
// A drawing that keeps the page's thread busy (a layout or a paint that
// never ends) holds back every answer, and the engine's own "responsive"
// flag is only measured when input comes, so the shell asks itself. The
// decisions, apart from the asking:
class PageAnswerWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSilence{10};
  static constexpr std::chrono::milliseconds kAskEvery{1000};

  struct Step {
    bool ask = false;  // ask the page now
    bool end = false;  // the page gave no answer for kSilence while it painted: end it
  };

  // One look at `now`; `painting`: whether the journal holds drawings painting.
  Step look(Clock::time_point now, bool painting);
  // The page answered the last question (or the engine dropped it with its page).
  void answered() { asked_.reset(); }
  // A new page: nothing is pending any more.
  void reset() { *this = PageAnswerWatch(); }

 private:
  std::optional<Clock::time_point> asked_;       // the question not answered yet, asked then
  std::optional<Clock::time_point> last_asked_;  // the last question asked
  std::optional<Clock::time_point> painting_since_;
};

// The page's word for a reason in the start page's address ("crashed", "memory", "unresponsive").
const char* page_loss_word(PageLossReason reason);

// The reason of a word, for the drawing journal ("crashed" for any other).
PageLossReason page_loss_reason(const std::string& word);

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
