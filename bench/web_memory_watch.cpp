// The shell's watch over the web processes' memory: what it costs the
// program (one look for web processes through /proc, one measurement of a
// process), and how far past the limit a page that grows about 500 MiB a
// second gets before it is killed. The target: within 300 MB of the limit
// (the counter "past_limit_MiB", the mean over the runs).
//
//   build/bin/bench_web_memory_watch
//
// The page is a child that names itself as the engine's web process and
// fills 10 MiB every 20 ms; on a machine short of processor time it grows
// slower, and the counter "grew_MiB_per_s" says how fast it did.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/fake_web_process.hpp"
#include "desktop/page_loss.hpp"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

void BM_LookForWebProcesses(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nubo::web_processes_under("/proc", static_cast<int>(getpid())));
}
BENCHMARK(BM_LookForWebProcesses)->Unit(benchmark::kMillisecond);

void BM_MeasureOneProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nubo::resident_bytes("/proc", static_cast<int>(getpid())));
}
BENCHMARK(BM_MeasureOneProcess)->Unit(benchmark::kMicrosecond);

void BM_RunawayPageEnded(benchmark::State& state) {
  const std::uint64_t limit = static_cast<std::uint64_t>(state.range(0)) * kMiB;
  double past = 0;
  double rate = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t page = nubo::fake_web_process::start(10);
    nubo::fake_web_process::wait_for_name(page);
    std::atomic<std::uint64_t> ended_at{0};
    {
      nubo::WebMemoryWatchdog watchdog(limit, static_cast<int>(getpid()), [&](int, std::uint64_t resident) { ended_at = resident; });
      waitpid(page, nullptr, 0);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    past += (static_cast<double>(ended_at.load()) - static_cast<double>(limit)) / kMiB;
    rate += static_cast<double>(ended_at.load()) / kMiB / seconds;
  }
  state.counters["past_limit_MiB"] = benchmark::Counter(past, benchmark::Counter::kAvgIterations);
  state.counters["grew_MiB_per_s"] = benchmark::Counter(rate, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RunawayPageEnded)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
