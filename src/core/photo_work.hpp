// What the photo work of this run has cost and whether an import is under
// way, shared by the import jobs and the photo analysis: the analysis runs
// below the import's priority while an import reads photos (the album fills
// first), and the page reckons its time left from the CPU each kind of work
// takes per photo.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace nubo {

struct PhotoWork {
  // CPU time (µs) spent importing photos and analysing them, helpers included.
  std::atomic<std::int64_t> import_cpu_us{0};
  std::atomic<std::int64_t> analysis_cpu_us{0};
  // Import jobs running now, and when the last one ended (steady clock, ms).
  std::atomic<int> imports_running{0};
  std::atomic<std::int64_t> import_ended_ms{-1};

  // An import is reading photos, or one ended a moment ago: the page runs an
  // import as a row of jobs, and the gap between two of them is no pause.
  bool importing(std::chrono::milliseconds gap = std::chrono::milliseconds(2000)) const {
    if (imports_running.load() > 0) return true;
    std::int64_t ended = import_ended_ms.load();
    return ended >= 0 && now_ms() - ended < gap.count();
  }

  // Marks an import job as running for its lifetime.
  struct Running {
    PhotoWork* work;
    explicit Running(PhotoWork* w) : work(w) {
      if (work) work->imports_running.fetch_add(1);
    }
    ~Running() {
      if (!work) return;
      work->import_ended_ms.store(now_ms());
      work->imports_running.fetch_sub(1);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  };

  static std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

// Below this niceness the analysis helpers run while an import reads photos.
inline constexpr int kAnalysisNiceDuringImport = 10;

}  // namespace nubo
