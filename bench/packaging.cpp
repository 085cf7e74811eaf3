// Packaging a project with 2 GB of originals through the commands (begin,
// one copy per original, the project file), against `cp -r --reflink=auto`
// of the same folder of originals, and against that cp followed by `sync` of
// the copied files. The target: at most 1.2 times cp. Packaging puts every
// copy on stable storage before it answers (a package is often carried away
// on a drive), which plain cp does not: on a volume without clones the
// durable peer is the fair one.
//
//   build/bin/bench_packaging
//   NUBO_BENCH_PACKAGE_MB=512 build/bin/bench_packaging   (a smaller set)
//
// The originals are written once into $TMPDIR/nubo-bench-package and reused;
// each run's copy is deleted before the next, so both sides read from the
// same warm cache and write the same bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "core/path_grants.hpp"

namespace fs = std::filesystem;
using namespace nubo;

namespace {

constexpr std::uint64_t kFileBytes = 16u << 20;

std::uint64_t wanted_bytes() {
  const char* mb = std::getenv("NUBO_BENCH_PACKAGE_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 2048) * (1ull << 20);
}

fs::path work() { return fs::temp_directory_path() / "nubo-bench-package"; }

std::vector<fs::path> originals() {
  static std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    fs::path dir = work() / "originals";
    fs::create_directories(dir);
    std::string block(kFileBytes, '\0');
    unsigned long long x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t total = 0, i = 0; total < wanted_bytes(); total += kFileBytes, ++i) {
      fs::path p = dir / ("IMG_" + std::to_string(1000 + i) + ".jpg");
      if (!fs::exists(p) || fs::file_size(p) != kFileBytes) {
        for (auto& c : block) {
          x ^= x << 13;
          x ^= x >> 7;
          x ^= x << 17;
          c = static_cast<char>(x);
        }
        std::ofstream(p, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
      }
      out.push_back(p);
    }
    // A smaller set than an earlier run's: cp must copy the same files.
    for (const auto& e : fs::directory_iterator(dir)) {
      if (std::find(out.begin(), out.end(), e.path()) == out.end()) fs::remove(e.path());
    }
    return out;
  }();
  return files;
}

struct App {
  std::unique_ptr<CoreApp> app;
  fs::path project;
  App() {
    SetupOptions o;
    o.cache_dir = work() / "app/cache";
    o.data_dir = work() / "app/data";
    o.start_background_threads = false;
    app = build_core_app(o);
    fs::create_directories(work() / "out");
    auto grants = app->context.state<GrantSet>("grants");
    grants->grant_folder((work() / "out").native(), true);
    grants->grant_folder((work() / "originals").native(), false);
    project = work() / "out/Album.nubo";
    if (!fs::exists(project)) {
      call("save_nubo_project",
           Json{{"request", Json{{"archivePath", project.string()}, {"documentJson", R"({"name":"Album","spreads":[]})"}}}});
    }
  }
  Json call(const std::string& name, Json args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    Reply r = app->dispatcher->call_sync(std::move(c));
    if (r.kind != Reply::Kind::Json) throw std::runtime_error(name + ": " + r.body);
    return *parse_json_strict(r.body);
  }
};

void BM_PackageProject(benchmark::State& state) {
  auto files = originals();
  static App app;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work() / "out/Package");
    state.ResumeTiming();
    Json begun = app.call("project_package_begin",
                          Json{{"request", Json{{"baseDir", (work() / "out").string()}, {"folderName", "Package"}}}});
    std::string job = begun["jobId"];
    for (const auto& f : files) {
      app.call("project_package_copy_file", Json{{"request", Json{{"jobId", job}, {"sourcePath", f.string()},
                                                                 {"folder", "originals"}, {"fileName", f.filename().string()}}}});
    }
    app.call("project_package_write_project",
             Json{{"request", Json{{"jobId", job}, {"fileName", "Album.nubo"}, {"documentJson", R"({"name":"Album","spreads":[]})"},
                                   {"sourceArchivePath", app.project.string()}}}});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.size() * kFileBytes * state.iterations()));
  state.counters["files"] = static_cast<double>(files.size());
}

// cp of the originals; `then_sync` also forces each copied file to disk
// (coreutils sync with file arguments fsyncs each), the durable form of the
// peer, as packaging does before it writes the project file.
void copy_with_cp(benchmark::State& state, bool then_sync) {
  auto files = originals();
  fs::create_directories(work() / "out");
  fs::path copy = work() / "out/cp-copy";
  std::string command = "cp -r --reflink=auto '" + (work() / "originals").string() + "' '" + copy.string() + "'";
  if (then_sync) command += " && sync '" + copy.string() + "'/* '" + copy.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.size() * kFileBytes * state.iterations()));
}

void BM_CpReflinkAuto(benchmark::State& state) { copy_with_cp(state, false); }
void BM_CpReflinkAutoThenSync(benchmark::State& state) { copy_with_cp(state, true); }

}  // namespace

// Alternating runs, so that neither side always meets a cache the other warmed.
BENCHMARK(BM_CpReflinkAuto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpReflinkAutoThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PackageProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpReflinkAuto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpReflinkAutoThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PackageProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
