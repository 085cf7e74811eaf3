// Saving a project that embeds about 1 GB of JPEG photos, against `zip -6`
// of the same files; and a re-save that carries every entry over, against
// `cp` (and `cp` + `sync`) of the project file.
//
//   build/bin/bench_project_save [--benchmark_filter=...]
//   NUBO_BENCH_SAVE_MB=256 build/bin/bench_project_save   (a smaller set)
//
// The photos are generated once into $TMPDIR/nubo-bench-photos and reused.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "project_package/project_archive.hpp"

namespace fs = std::filesystem;
using namespace nubo;

namespace {

// Takes the size in MiB: unset gives 1024, or 1,073,741,824 bytes. Text that does not start with a
// number counts as 0 and leaves the photo set empty.
std::uint64_t wanted_bytes() {
  const char* mb = std::getenv("NUBO_BENCH_SAVE_MB");
  return (mb ? std::strtoull(mb, nullptr, 10) : 1024) * 1024 * 1024;
}

fs::path work_folder() { return fs::temp_directory_path() / "nubo-bench-photos"; }

// A photo-like picture: smooth gradients with sensor-like noise, so the JPEG
// has the entropy of a real camera file.
std::string make_jpeg(int width, int height, unsigned seed) {
  // The cast makes the product a size_t before the height is multiplied in. One 4000 x 3000
  // picture needs 36,000,000 bytes.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-18, 18);
  // The seed varies the wave lengths as well as the noise: seed 8 gives fx = 0.0027 and fy =
  // 0.0045.
  double fx = 0.002 + (seed % 7) * 0.0007, fy = 0.003 + (seed % 5) * 0.0005;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      double base = 128 + 90 * std::sin(x * fx + seed) * std::cos(y * fy);
      for (int c = 0; c < 3; ++c) {
        // The wave spans 38 to 218, the channel adds up to 40 and the noise 18 either way, so
        // values run from about 20 to 276. Without the clamp the bright end would wrap round to
        // dark.
        int v = static_cast<int>(base + c * 20) + noise(rng);
        p[c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
      }
    }
  }
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With `out` null, TurboJPEG allocates the buffer itself, which is why tjFree must release it.
  // Pitch 0 means rows packed without padding.
  tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 92, TJFLAG_FASTDCT);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  return bytes;
}

struct PhotoSet {
  std::vector<ResolvedEmbeddedFile> files;
  std::uint64_t bytes = 0;
};

// Built on the first call and shared by the benchmarks that need the photos. They call it ahead of
// their timed loops, so generating pictures is not measured.
const PhotoSet& photos() {
  static PhotoSet set = [] {
    PhotoSet s;
    fs::path dir = work_folder() / "photos";
    fs::create_directories(dir);
    std::uint64_t want = wanted_bytes();
    // Adds whole photos until the target is reached, so the total can pass it by part of one
    // photo. A smaller target uses the first files of the same series.
    for (unsigned i = 0; s.bytes < want; ++i) {
      fs::path p = dir / ("IMG_" + std::to_string(1000 + i) + ".jpg");
      // A file is reused on its name alone. After a change to make_jpeg, delete the folder, or the
      // old pictures stay in use.
      if (!fs::exists(p)) {
        std::string jpeg = make_jpeg(4000, 3000, i);
        // The temporary stream closes at the end of this statement, so file_size below sees the
        // complete file.
        std::ofstream(p, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
      }
      s.bytes += fs::file_size(p);
      s.files.push_back({"resources/images/" + p.filename().string(), p});
    }
    return s;
  }();
  return set;
}

// User plus system time of this process, all threads included. Child processes such as zip and cp
// are not counted.
double cpu_seconds() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Linux reports ru_maxrss in KiB. It is a high-water mark that never falls during the life of the
// process.
double peak_rss_mb() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// Throws on a non-zero exit, so a failed tool is never reported as a fast run. Callers quote their
// paths for the shell.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

fs::path project_path() { return work_folder() / "bench.nubo"; }

void BM_SaveProjectEmbeddingPhotos(benchmark::State& state) {
  const PhotoSet& set = photos();
  // Taken after the photos are ready, so memory used to generate them is already in the baseline.
  // The growth stays 0 if the save does not pass an earlier peak.
  double before = peak_rss_mb();
  double cpu_before = cpu_seconds();
  auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    write_project_archive(project_path(), build_archive_manifest(2, 1, set.files.size()), "{}", set.files, {});
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  // How many cores the save got on average (a loaded machine starves the workers).
  state.counters["cores_used"] = (cpu_seconds() - cpu_before) / wall;
  state.SetBytesProcessed(static_cast<std::int64_t>(set.bytes * state.iterations()));
  state.counters["photos"] = static_cast<double>(set.files.size());
  state.counters["input_MB"] = static_cast<double>(set.bytes) / 1e6;
  state.counters["peak_rss_MB_growth"] = peak_rss_mb() - before;
}

void BM_Zip6SameFiles(benchmark::State& state) {
  const PhotoSet& set = photos();
  fs::path out = work_folder() / "zip6.zip";
  for (auto _ : state) {
    // zip updates an archive that already exists, so the old one must go for a run to start from
    // nothing.
    fs::remove(out);
    run("cd '" + work_folder().string() + "' && zip -q -6 -X -r '" + out.string() + "' photos");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(set.bytes * state.iterations()));
}

void BM_ResaveCarryingEverything(benchmark::State& state) {
  const PhotoSet& set = photos();
  // Lets this benchmark run alone under a filter; the first save happens outside the timed loop.
  if (!fs::exists(project_path())) {
    write_project_archive(project_path(), build_archive_manifest(2, 1, set.files.size()), "{}", set.files, {});
  }
  std::vector<std::string> names;
  for (const auto& f : set.files) names.push_back(f.name);
  std::uint64_t size = fs::file_size(project_path());
  for (auto _ : state) {
    // No files are passed in: every entry comes from the carry plan, whose source is the same path
    // as the output.
    write_project_archive(project_path(), build_archive_manifest(2, 2, names.size()), "{}", {},
                          CarryPlan{project_path(), names});
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
}

void BM_CpProjectFile(benchmark::State& state) {
  // The project file must already exist, because file_size throws otherwise. One of the two save
  // benchmarks creates it.
  std::uint64_t size = fs::file_size(project_path());
  for (auto _ : state) run("cp '" + project_path().string() + "' '" + (work_folder() / "copy.nubo").string() + "'");
  state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
}

void BM_CpAndSyncProjectFile(benchmark::State& state) {
  std::uint64_t size = fs::file_size(project_path());
  fs::path copy = work_folder() / "copy.nubo";
  // cp may return while the data is still in the page cache; sync adds the time to get the copy to
  // disk.
  for (auto _ : state) run("cp '" + project_path().string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'");
  state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
}

}  // namespace

// Wall time, because the work happens in worker threads or child processes that the main thread's
// CPU time would miss. The saves are registered ahead of the copies, which need their file.
BENCHMARK(BM_SaveProjectEmbeddingPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Zip6SameFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ResaveCarryingEverything)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpProjectFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpAndSyncProjectFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
