// The native half of the slideshow export against ffmpeg making the same
// slideshow from the same stills with its own filters.
//   build/bin/bench_video_export          (8 s; NUBO_BENCH_STILLS=<n> stills of 2 s, 0.5 s cross-fades)
// Ours: the 1080p frames the page would draw (rendered beforehand, untimed, by
// ffmpeg's zoompan and xfade into JPEG files) handed one by one to
// video_export_write_frame, then video_export_finish with a built-in song
// (fades in and out), through the program's own dispatcher and encoder.
// ffmpeg: zoompan, xfade and afade from the stills, the same x264 preset
// (veryfast), bit rate (12441600) and key-frame interval, AAC 192 kbit/s.
// Target: our rate at least half of ffmpeg's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_grants.hpp"

namespace fs = std::filesystem;
using namespace nubo;

namespace {

constexpr int kFps = 30;

// Never destroyed: the clean-up at exit still needs it.
fs::path work_dir() {
  static const fs::path* dir = [] {
    auto* d = new fs::path(fs::temp_directory_path() / ("nubo-bench-video-export-" + std::to_string(::getpid())));
    fs::create_directories(*d);
    return d;
  }();
  return *dir;
}

int stills() {
  const char* v = std::getenv("NUBO_BENCH_STILLS");
  return v ? std::max(2, std::atoi(v)) : 5;
}
int frame_count() { return (stills() * 2000 - (stills() - 1) * 500) * kFps / 1000; }

fs::path song() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share/nubo-album/music/morning-vows.mp3"; }

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// The inputs and the slideshow's filter graph (each still 2 s with a slow
// zoom, 0.5 s cross-fades).
std::string slideshow_graph() {
  std::string inputs, graph;
  for (int i = 0; i < stills(); ++i) {
    inputs += " -loop 1 -framerate 30 -t 2 -i " + (work_dir() / ("still" + std::to_string(i) + ".jpg")).string();
    graph += "[" + std::to_string(i) + ":v]zoompan=z='1+0.002*on':d=1:s=1920x1080:fps=30,format=yuv420p[v" +
             std::to_string(i) + "];";
  }
  std::string last = "v0";
  for (int i = 1; i < stills(); ++i) {
    std::string out = "x" + std::to_string(i);
    graph += "[" + last + "][v" + std::to_string(i) + "]xfade=transition=fade:duration=0.5:offset=" +
             std::to_string(1.5 * i) + "[" + out + "];";
    last = out;
  }
  return inputs + " -filter_complex \"" + graph + "[" + last + "]null[vout]";
}

void prepare() {
  static bool done = false;
  if (done) return;
  for (int i = 0; i < stills(); ++i) {
    shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=2400x1600 -vf hue=h=" + std::to_string(i * 60) +
          " -frames:v 1 -q:v 2 " + (work_dir() / ("still" + std::to_string(i) + ".jpg")).string());
  }
  // The frames the page would draw.
  fs::create_directories(work_dir() / "frames");
  shell("ffmpeg -nostdin -v error -y" + slideshow_graph() + "\" -map [vout] -frames:v " + std::to_string(frame_count()) +
        " -q:v 3 " + (work_dir() / "frames/f%05d.jpg").string());
  done = true;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_NuboVideoExport1080p(benchmark::State& state) {
  prepare();
  std::vector<std::string> frames;
  for (int i = 1; i <= frame_count(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.jpg", i);
    frames.push_back(read_all(work_dir() / "frames" / name));
  }
  SetupOptions o;
  o.cache_dir = work_dir() / "cache";
  o.data_dir = work_dir() / "data";
  o.start_background_threads = false;
  auto app = build_core_app(o);
  app->context.state<GrantSet>("grants")->grant_folder(work_dir().string(), true);
  double seconds = frame_count() / static_cast<double>(kFps);
  Json song_item = {{"path", song().string()}, {"startMs", 0},          {"trimStartMs", 0},
                    {"durationMs", nullptr},   {"volume", 1},           {"fadeInMs", 1000},
                    {"fadeOutMs", 1000}};
  for (auto _ : state) {
    Call begin;
    begin.name = "video_export_begin";
    begin.args = {{"request",
                   {{"outputPath", (work_dir() / "ours.mp4").string()}, {"widthPx", 1920}, {"heightPx", 1080},
                    {"fps", kFps}, {"totalFrames", frame_count()}, {"audio", Json::array({song_item})}}}};
    Reply r = app->dispatcher->call_sync(begin);
    if (r.kind != Reply::Kind::Json) {
      state.SkipWithError(r.body.c_str());
      return;
    }
    std::string id = Json::parse(r.body)["jobId"];
    for (int i = 0; i < frame_count(); ++i) {
      Call frame;
      frame.name = "video_export_write_frame";
      frame.raw = true;
      frame.body.assign(frames[i].begin(), frames[i].end());
      frame.headers["nubo-export"] = percent_encode_component(json_dump(Json{{"jobId", id}, {"frameIndex", i}}));
      if (app->dispatcher->call_sync(std::move(frame)).kind != Reply::Kind::Json) {
        state.SkipWithError("a frame failed");
        return;
      }
    }
    Call finish;
    finish.name = "video_export_finish";
    finish.args = {{"jobId", id}};
    if (app->dispatcher->call_sync(finish).kind != Reply::Kind::Json) state.SkipWithError("finish failed");
  }
  state.counters["fps"] = benchmark::Counter(frame_count() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["video_s"] = seconds;
}

void BM_FfmpegSlideshow1080p(benchmark::State& state) {
  prepare();
  double seconds = frame_count() / static_cast<double>(kFps);
  std::string cmd = "ffmpeg -nostdin -v error -y" + slideshow_graph() + ";[" + std::to_string(stills()) +
                    ":a]afade=t=in:d=1,afade=t=out:st=" + std::to_string(seconds - 1) + ":d=1,atrim=0:" +
                    std::to_string(seconds) + "[aout]\" -i " + song().string() +
                    " -map [vout] -map [aout] -frames:v " + std::to_string(frame_count()) +
                    " -c:v libx264 -preset veryfast -b:v 12441600 -g 60 -pix_fmt yuv420p"
                    " -c:a aac -b:a 192k -ar 48000 -ac 2 " + (work_dir() / "ffmpeg.mp4").string();
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["fps"] = benchmark::Counter(frame_count() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["video_s"] = seconds;
}

BENCHMARK(BM_NuboVideoExport1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegSlideshow1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
  }
} cleanup;

}  // namespace
