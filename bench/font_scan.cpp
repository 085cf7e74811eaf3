// The font library's scan against fontconfig on the same folders:
//   cold: `nubo-cmd scan_system_and_custom_fonts` with no font index (every
//         file read and analysed on the compute pool) vs `fc-scan` of the
//         system font folders (FreeType over every face, one thread);
//   warm: the same command with the index of the previous run (no font file
//         opened) vs `fc-list` over fontconfig's caches.
// Both sides are whole processes started the same way, output to /dev/null,
// on a warm page cache; each run is repeated (NUBO_BENCH_REPEAT, default 5) and
// the best kept.
//
// The target machine has 4 cores: run as
//   taskset -c 0-3 build/bin/bench_font_scan
// (the scan sizes its pool to the CPUs it may use). "cpu_s" is user + system
// time of the process, steadier than wall time on a busy machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace fs = std::filesystem;

namespace {

// HOME of the measured runs: a temporary folder, removed when the benchmark ends.
fs::path bench_home() {
  struct Folder {
    fs::path path;
    Folder() {
      std::string templ = (fs::temp_directory_path() / "nubo-bench-fonts-XXXXXX").string();
      path = ::mkdtemp(templ.data());
    }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static Folder dir;
  return dir.path;
}

fs::path nubo_cmd() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "nubo-cmd";
}

std::vector<std::string> font_folders() {
  std::vector<std::string> out;
  for (const char* f : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
    if (fs::is_directory(f)) out.push_back(f);
  }
  return out;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  bool ok = false;
};

// Starts the program with its output to /dev/null (HOME and the XDG folders in the bench folder) and waits.
Run run(const std::vector<std::string>& argv) {
  const std::string home = bench_home().string();  // made here, not in the child
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu_seconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The best of `repeat` runs; `before` runs ahead of each (outside the timing).
// NUBO_BENCH_REPEAT runs (default 5) per measurement; on a busy machine more runs find the floor.
int repeats() {
  const char* v = std::getenv("NUBO_BENCH_REPEAT");
  return v ? std::max(1, std::atoi(v)) : 5;
}

template <class Before>
void measure(benchmark::State& state, const std::vector<std::string>& argv, Before before, int repeat = repeats()) {
  for (auto _ : state) {
    Run best;
    best.seconds = 1e9;
    bool ok = true;
    for (int i = 0; i < repeat; ++i) {
      before();
      Run r = run(argv);
      ok = ok && r.ok;
      if (r.seconds < best.seconds) best = r;
    }
    state.SetIterationTime(best.seconds);
    state.counters["cpu_s"] = best.cpu_seconds;
    if (!ok) state.SkipWithError("the run failed");
  }
}

const std::vector<std::string> kScan = {"", "scan_system_and_custom_fonts", "{\"extraDirs\":null}"};

std::vector<std::string> nubo_scan() {
  auto argv = kScan;
  argv[0] = nubo_cmd().string();
  return argv;
}

void remove_index() { fs::remove(bench_home() / "cache" / "com.nubo.album" / "font-index.json"); }

void BM_NuboColdScan(benchmark::State& state) {
  run(nubo_scan());  // page cache and folders warm
  measure(state, nubo_scan(), remove_index);
}

void BM_PeerFcScan(benchmark::State& state) {
  std::vector<std::string> argv{"fc-scan"};
  for (const auto& f : font_folders()) argv.push_back(f);
  run(argv);
  measure(state, argv, [] {});
}

void BM_NuboWarmScan(benchmark::State& state) {
  run(nubo_scan());  // writes the index
  measure(state, nubo_scan(), [] {});
}

// For scale: nubo-cmd answering a command that does nothing (setup of every
// module, the program's shared libraries).
void BM_NuboProcessStart(benchmark::State& state) {
  measure(state, {nubo_cmd().string(), "get_app_paths", "{}"}, [] {});
}

// The warm scan inside a running program (the command alone, no process start).
void BM_NuboWarmScanInProcess(benchmark::State& state) {
  std::string home = bench_home().string();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  nubo::SetupOptions o;
  o.cache_dir = bench_home() / "cache" / "com.nubo.album";
  o.data_dir = bench_home() / "data" / "com.nubo.album";
  o.start_background_threads = false;
  auto app = nubo::build_core_app(o);
  auto call = [&] {
    nubo::Call c;
    c.name = "scan_system_and_custom_fonts";
    return app->dispatcher->call_sync(std::move(c));
  };
  if (call().kind != nubo::Reply::Kind::Json) state.SkipWithError("the scan failed");
  for (auto _ : state) benchmark::DoNotOptimize(call());
}

void BM_PeerFcList(benchmark::State& state) {
  run({"fc-list"});  // fontconfig's caches in place
  measure(state, {"fc-list"}, [] {});
}

}  // namespace

BENCHMARK(BM_NuboColdScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerFcScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NuboWarmScan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NuboProcessStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NuboWarmScanInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerFcList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
