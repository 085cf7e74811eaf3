#include "desktop/page_loss.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <unordered_map>

namespace nubo {

namespace {
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr unsigned kLeastLimitMiB = 2560;
constexpr unsigned kMostLimitMiB = 4096;
}  // namespace

WebMemoryLimits web_memory_limits(std::uint64_t ram_bytes, std::optional<unsigned> test_limit_mib) {
  WebMemoryLimits limits;
  if (test_limit_mib && *test_limit_mib > 0) {
    limits.limit_mib = *test_limit_mib;
  } else {
    std::uint64_t third = ram_bytes / kMiB / 3;
    limits.limit_mib = static_cast<unsigned>(std::clamp<std::uint64_t>(third, kLeastLimitMiB, kMostLimitMiB));
  }
  // The engine frees caches above two thirds of the limit and more above five
  // sixths, both above what a real album needs (1.7 GB at most measured, a
  // graded album drawn in software), so it does not keep freeing while one is
  // edited; the process ends at the limit.
  limits.conservative = 0.66;
  limits.strict = 0.83;
  limits.kill = 1.0;
  // The engine measures every two seconds (its default is 30 s), on the
  // page's main thread; the shell's own watch (WebMemoryWatchdog) ends a
  // page that grows faster within a short step of the limit.
  limits.poll_seconds = 2.0;
  return limits;
}

WebMemoryWatch::Step WebMemoryWatch::observe(Clock::time_point now, std::uint64_t resident) {
  Step step;
  if (resident >= limit_) {
    step.end = true;
    return step;
  }
  // Growing: measured again before half the time it would take at this pace
  // to reach the limit, so that it is caught within a short step of it.
  if (last_ && now > last_->first && resident > last_->second) {
    double seconds = std::chrono::duration<double>(now - last_->first).count();
    double per_second = static_cast<double>(resident - last_->second) / seconds;
    double until_limit_ms = static_cast<double>(limit_ - resident) / per_second * 1000.0;
    auto half = std::chrono::milliseconds(std::llround(std::min(until_limit_ms / 2, 1e6)));
    step.next = std::clamp(half, kLeastInterval, kCalmInterval);
  }
  last_ = {now, resident};
  return step;
}

namespace {

// The engine's web process names itself "WebKitWebProcess"; the kernel keeps 15 characters.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

struct ProcStat {
  int parent = 0;
  std::string name;
};

// "<pid> (<name>) <state> <parent> ...": the name may hold blanks and parentheses.
std::optional<ProcStat> read_stat(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  ProcStat stat;
  if (!(rest >> state >> stat.parent)) return std::nullopt;
  stat.name = text.substr(open + 1, close - open - 1);
  return stat;
}

bool is_number(const std::string& s) {
  return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<int> web_processes_under(const std::filesystem::path& proc, int ancestor) {
  std::unordered_map<int, ProcStat> all;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_number(name)) continue;
    if (auto stat = read_stat(it->path() / "stat")) all.emplace(std::stoi(name), std::move(*stat));
  }
  std::vector<int> found;
  for (const auto& [pid, stat] : all) {
    if (stat.name.rfind(kWebProcessName, 0) != 0) continue;
    // A sandbox puts a launcher or two between the program and the page's process.
    int parent = stat.parent;
    for (int depth = 0; depth < 8 && parent > 1 && parent != ancestor; ++depth) {
      auto up = all.find(parent);
      parent = up == all.end() ? 0 : up->second.parent;
    }
    if (parent == ancestor && pid != ancestor) found.push_back(pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<std::uint64_t> resident_bytes(const std::filesystem::path& proc, int pid) {
  // The memory the process holds of its own: anonymous pages and shared
  // memory (the page's pictures and the buffers it shares with the window),
  // without the files it maps (its libraries and fonts, which the kernel can
  // drop and read again). A kernel without that split tells VmRSS alone.
  std::ifstream in(proc / std::to_string(pid) / "status");
  std::optional<std::uint64_t> rss, anon, shmem;
  std::string line;
  while (in && std::getline(in, line)) {
    std::optional<std::uint64_t>* field = line.rfind("VmRSS:", 0) == 0      ? &rss
                                          : line.rfind("RssAnon:", 0) == 0  ? &anon
                                          : line.rfind("RssShmem:", 0) == 0 ? &shmem
                                                                            : nullptr;
    if (!field) continue;
    std::istringstream value(line.substr(line.find(':') + 1));
    std::uint64_t kib = 0;
    std::string unit;
    if (value >> kib >> unit && unit == "kB") *field = kib * 1024;
  }
  if (anon && shmem) return *anon + *shmem;
  return rss;
}

WebMemoryWatchdog::WebMemoryWatchdog(std::uint64_t limit_bytes, int ancestor, Ended ended, std::filesystem::path proc)
    : limit_(limit_bytes), ancestor_(ancestor), ended_(std::move(ended)), proc_(std::move(proc)) {
  thread_ = std::thread([this] { run(); });
}

WebMemoryWatchdog::~WebMemoryWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WebMemoryWatchdog::run() {
  using Clock = WebMemoryWatch::Clock;
  std::map<int, WebMemoryWatch> watches;
  auto next_search = Clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    auto now = Clock::now();
    if (now >= next_search) {
      std::vector<int> pids = web_processes_under(proc_, ancestor_);
      std::set<int> current(pids.begin(), pids.end());
      std::erase_if(watches, [&](const auto& entry) { return !current.count(entry.first); });
      for (int pid : pids) {
        if (watches.count(pid)) continue;
        watches.emplace(pid, WebMemoryWatch(limit_));
        std::ofstream(proc_ / std::to_string(pid) / "oom_score_adj") << kWebOomScoreAdj;
      }
      next_search = now + kSearchInterval;
    }
    auto wake_at = next_search;
    for (auto it = watches.begin(); it != watches.end();) {
      std::optional<std::uint64_t> resident = resident_bytes(proc_, it->first);
      if (!resident) {
        it = watches.erase(it);
        continue;
      }
      WebMemoryWatch::Step step = it->second.observe(Clock::now(), *resident);
      if (step.end) {
        ::kill(it->first, SIGKILL);
        if (ended_) ended_(it->first, *resident);
        it = watches.erase(it);
        continue;
      }
      wake_at = std::min(wake_at, now + step.next);
      ++it;
    }
    lock.lock();
    wake_.wait_until(lock, wake_at, [this] { return stopping_; });
  }
}

PageAnswerWatch::Step PageAnswerWatch::look(Clock::time_point now, bool painting) {
  Step step;
  if (!painting) {
    painting_since_.reset();
    return step;
  }
  if (!painting_since_) painting_since_ = now;
  if (asked_) {
    // Silence counts from the question, or from when the painting began
    // when the question is older (a page busy with other work before).
    Clock::time_point since = std::max(*asked_, *painting_since_);
    step.end = now - since >= kSilence;
    return step;
  }
  if (!last_asked_ || now - *last_asked_ >= kAskEvery) {
    step.ask = true;
    asked_ = now;
    last_asked_ = now;
  }
  return step;
}

const char* page_loss_word(PageLossReason reason) {
  switch (reason) {
    case PageLossReason::ExceededMemory:
      return "memory";
    case PageLossReason::Unresponsive:
      return "unresponsive";
    case PageLossReason::Crashed:
      break;
  }
  return "crashed";
}

PageLossReason page_loss_reason(const std::string& word) {
  if (word == "memory") return PageLossReason::ExceededMemory;
  if (word == "unresponsive") return PageLossReason::Unresponsive;
  return PageLossReason::Crashed;
}

std::string page_after_loss(const std::string& start, PageLossReason reason) {
  return start + "?ended=" + page_loss_word(reason);
}

bool PageLossGuard::restart_after_loss(Clock::time_point now) {
  if (last_start_ && now - *last_start_ < window_) return false;
  last_start_ = now;
  return true;
}

PageStoppedTexts page_stopped_texts(PageLossReason reason, bool english) {
  if (english) {
    const char* why = reason == PageLossReason::ExceededMemory
                          ? "The window needed more memory than Nubo Album lets it use, twice in a short time,"
                      : reason == PageLossReason::Unresponsive
                          ? "The window stopped answering while it drew a decoration, twice in a short time,"
                          : "The window's display process stopped twice in a short time,";
    return {
        "The Nubo Album window stopped again",
        std::string(why) +
            " so it was not started again by itself. The album that was open is kept as it was last autosaved. "
            "Start the window again to go on: it opens on the library.",
        "Start the window again",
        "Quit",
    };
  }
  const char* why = reason == PageLossReason::ExceededMemory
                        ? "Cửa sổ cần nhiều bộ nhớ hơn mức Nubo Album cho phép, hai lần trong thời gian ngắn,"
                    : reason == PageLossReason::Unresponsive
                        ? "Cửa sổ ngừng phản hồi khi đang vẽ một hình trang trí, hai lần trong thời gian ngắn,"
                        : "Tiến trình hiển thị của cửa sổ đã dừng hai lần trong thời gian ngắn,";
  return {
      "Cửa sổ Nubo Album lại dừng",
      std::string(why) +
          " nên cửa sổ không tự khởi động lại. Album đang mở vẫn được giữ như lần tự lưu gần nhất. "
          "Hãy khởi động lại cửa sổ để tiếp tục: cửa sổ sẽ mở ở thư viện.",
      "Khởi động lại cửa sổ",
      "Thoát",
  };
}

}  // namespace nubo
