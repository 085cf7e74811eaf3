// Core services: grant checks at library scale, and the atomic writer against
// a plain write + fsync of the same bytes (the price of crash safety).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/atomic_writer.hpp"
#include "core/path_grants.hpp"

namespace fs = std::filesystem;
using namespace nubo;

namespace {

fs::path bench_dir() {
  static fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "nubo-bench-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
  }();
  return dir;
}

// 20,000 grants (files and folders), then 20,000 checks, half of them misses.
void BM_GrantChecks(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  GrantSet grants;
  for (int i = 0; i < n; ++i) {
    fs::path p = fs::path("/home/u/Pictures/event-" + std::to_string(i % 200)) / ("IMG_" + std::to_string(i) + ".jpg");
    grants.grant_path(p, false, i % 3 == 0);
    if (i % 100 == 0) grants.grant_path(fs::path("/home/u/Shoots/" + std::to_string(i)), true, false);
  }
  for (auto _ : state) {
    int passed = 0;
    for (int i = 0; i < n; ++i) {
      fs::path p = (i % 2) ? fs::path("/home/u/Pictures/event-" + std::to_string(i % 200)) /
                                 ("IMG_" + std::to_string(i) + ".jpg")
                           : fs::path("/home/u/Other/IMG_" + std::to_string(i) + ".jpg");
      try {
        grants.ensure_path_granted(p, false);
        ++passed;
      } catch (...) {
      }
    }
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GrantChecks)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AtomicWrite(benchmark::State& state) {
  std::string content(static_cast<std::size_t>(state.range(0)), 'x');
  fs::path target = bench_dir() / "atomic.bin";
  for (auto _ : state) atomic_write_file(target, content);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AtomicWrite)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// The peer: open, write, fsync, close of the same bytes in place (no crash safety).
void BM_PlainWriteFsync(benchmark::State& state) {
  std::string content(static_cast<std::size_t>(state.range(0)), 'x');
  fs::path target = bench_dir() / "plain.bin";
  for (auto _ : state) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::size_t done = 0;
    while (done < content.size()) {
      ssize_t w = ::write(fd, content.data() + done, content.size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainWriteFsync)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
