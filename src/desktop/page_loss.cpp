#include "desktop/page_loss.hpp"

#include <algorithm>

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
  // Measured every two seconds: a drawing that grows by 50 MB a second is
  // ended near the limit, not a gigabyte past it (the engine's default is 30 s).
  limits.poll_seconds = 2.0;
  return limits;
}

const char* page_loss_word(PageLossReason reason) {
  return reason == PageLossReason::ExceededMemory ? "memory" : "crashed";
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
  bool memory = reason == PageLossReason::ExceededMemory;
  if (english) {
    return {
        "The Nubo Album window stopped again",
        std::string(memory ? "The window needed more memory than Nubo Album lets it use, twice in a short time,"
                           : "The window's display process stopped twice in a short time,") +
            " so it was not started again by itself. The album that was open is kept as it was last autosaved. "
            "Start the window again to go on: it opens on the library.",
        "Start the window again",
        "Quit",
    };
  }
  return {
      "Cửa sổ Nubo Album lại dừng",
      std::string(memory ? "Cửa sổ cần nhiều bộ nhớ hơn mức Nubo Album cho phép, hai lần trong thời gian ngắn,"
                         : "Tiến trình hiển thị của cửa sổ đã dừng hai lần trong thời gian ngắn,") +
          " nên cửa sổ không tự khởi động lại. Album đang mở vẫn được giữ như lần tự lưu gần nhất. "
          "Hãy khởi động lại cửa sổ để tiếp tục: cửa sổ sẽ mở ở thư viện.",
      "Khởi động lại cửa sổ",
      "Thoát",
  };
}

}  // namespace nubo
