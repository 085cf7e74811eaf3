// Importing camera-size JPEGs: our create_photo_proxies (hash, one decode,
// proxy 2000 px q85, thumbnail 320 px q80 from the proxy, record) against the
// peer pipeline `sha256sum` + `vipsthumbnail` (proxy, then thumbnail from the
// proxy) with the same parallelism (3) on the same folder, and a re-import
// (all cache hits) against `sha256sum` alone.
//
// NUBO_BENCH_PHOTOS (default 500) photos of 6000 x 4000 are generated once in
// NUBO_BENCH_DIR (default a folder under /tmp), kept for later runs. Each run
// happens in a child process, so "peak_rss_mb" is that run's own peak memory
// (for the peer: the largest single process of the pipeline).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/app.hpp"
#include "core/path_grants.hpp"

namespace fs = std::filesystem;

namespace {

int photo_count() {
  const char* v = std::getenv("NUBO_BENCH_PHOTOS");
  return v ? std::max(1, std::atoi(v)) : 500;
}

fs::path bench_dir() {
  const char* v = std::getenv("NUBO_BENCH_DIR");
  return v ? fs::path(v) : fs::temp_directory_path() / "nubo-bench-photo-import";
}

// A camera-like 24 MP JPEG (4:2:0, quality 92) with smooth shapes and sensor-like noise.
std::string camera_jpeg() {
  const int w = 6000, h = 4000;
  std::vector<unsigned char> row(w * 3);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int r = 128 + static_cast<int>(90 * std::sin(x * 0.0021 + y * 0.0007));
      int g = 110 + static_cast<int>(70 * std::cos(y * 0.0031 - x * 0.0004));
      int b = 100 + ((x / 150 + y / 150) % 2) * 60;
      auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x] = clamp(r + noise(rng));
      row[3 * x + 1] = clamp(g + noise(rng));
      row[3 * x + 2] = clamp(b + noise(rng));
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

// The photos: one camera frame, each copy made distinct by a comment segment
// (so every file has its own content hash and needs the full work).
std::vector<std::string> ensure_photos() {
  fs::path dir = bench_dir() / "photos";
  fs::create_directories(dir);
  std::vector<std::string> paths;
  std::string base;
  for (int i = 0; i < photo_count(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    fs::path p = dir / name;
    paths.push_back(p.string());
    if (fs::exists(p)) continue;
    if (base.empty()) base = camera_jpeg();
    std::string comment = "frame " + std::to_string(i);
    std::string seg = "\xFF\xFE";
    seg.push_back(static_cast<char>((comment.size() + 2) >> 8));
    seg.push_back(static_cast<char>((comment.size() + 2) & 255));
    seg += comment;
    std::ofstream out(p, std::ios::binary);
    out << base.substr(0, 2) << seg << base.substr(2);
  }
  return paths;
}

struct RunResult {
  double seconds = 0;
  double peak_rss_mb = 0;
  double cpu_seconds = 0;
  bool ok = false;
};

template <class F>
RunResult in_child(F&& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int rc = body();
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_rss_mb = ru.ru_maxrss / 1024.0;
  r.cpu_seconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

int import_all(const std::vector<std::string>& paths, const fs::path& cache, bool force) {
  nubo::SetupOptions o;
  o.cache_dir = cache;
  o.data_dir = bench_dir() / "data";
  o.start_background_threads = false;
  auto app = nubo::build_core_app(o);
  app->context.state<nubo::GrantSet>("grants")->grant_folder((bench_dir() / "photos").string(), false);
  nubo::Call c;
  c.name = "create_photo_proxies";
  c.args = {{"request", {{"jobId", "bench"}, {"paths", paths}, {"force", force}}}};
  nubo::Reply r = app->dispatcher->call_sync(std::move(c));
  if (r.kind != nubo::Reply::Kind::Json) return 2;
  return r.body.find("\"status\":\"failed\"") == std::string::npos ? 0 : 3;
}

void report(benchmark::State& state, const RunResult& r, std::size_t photos) {
  state.SetIterationTime(r.seconds);
  state.counters["photos_per_s"] = photos / r.seconds;
  state.counters["peak_rss_mb"] = r.peak_rss_mb;
  // CPU time per photo (user + system, all threads and child processes): stable on a loaded machine.
  state.counters["cpu_ms_per_photo"] = r.cpu_seconds * 1000 / photos;
  if (!r.ok) state.SkipWithError("the run failed");
}

void BM_NuboImport(benchmark::State& state) {
  auto paths = ensure_photos();
  for (auto _ : state) {
    fs::path cache = bench_dir() / "cache-nubo";
    fs::remove_all(cache);
    report(state, in_child([&] { return import_all(paths, cache, true); }), paths.size());
  }
}

void BM_PeerShaVipsthumbnail(benchmark::State& state) {
  auto paths = ensure_photos();
  for (auto _ : state) {
    fs::path out = bench_dir() / "peer-out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::string script = "cd '" + bench_dir().string() + "' && ls photos/*.jpg | VIPS_CONCURRENCY=1 xargs -P3 -n1 sh -c '"
                         "sha256sum \"$0\" >/dev/null && vipsthumbnail \"$0\" --size 2000x2000 -o " + out.string() + "/%s.jpg[Q=85,strip] && "
                         "vipsthumbnail " + out.string() + "/$(basename \"$0\") --size 320x320 -o " + out.string() + "/%s_t.jpg[Q=80,strip]'";
    report(state, in_child([&] { execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr)); return 127; }), paths.size());
  }
}

void BM_NuboReimportCached(benchmark::State& state) {
  auto paths = ensure_photos();
  fs::path cache = bench_dir() / "cache-nubo";
  if (!fs::exists(cache / "proxy-meta")) in_child([&] { return import_all(paths, cache, false); });
  for (auto _ : state) report(state, in_child([&] { return import_all(paths, cache, false); }), paths.size());
}

void BM_PeerSha256sum(benchmark::State& state) {
  auto paths = ensure_photos();
  for (auto _ : state) {
    std::string script = "cd '" + bench_dir().string() + "' && ls photos/*.jpg | xargs -P3 -n1 sha256sum >/dev/null";
    report(state, in_child([&] { execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr)); return 127; }), paths.size());
  }
}

}  // namespace

BENCHMARK(BM_NuboImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PeerShaVipsthumbnail)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NuboReimportCached)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PeerSha256sum)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
