// nubo-video-encoder against the ffmpeg command line on the same 1080p JPEG frames
// (same x264 preset, bit rate and key-frame interval), and the encoder's peak
// memory for a 10-minute and a 60-minute music timeline.
//   build/bin/bench_video_encoder            (900 frames; NUBO_BENCH_FRAMES to change)
// Targets: at least 90 % of ffmpeg's frames per second; the same peak memory for
// both timelines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// frames() and the ffmpeg commands spell the size and rate out as text, so a change here must be
// made there too.
const int kWidth = 1920, kHeight = 1080, kFps = 30;
// Works out at 0.2 bits per pixel: 1920 x 1080 x 30 x 0.2 = 12,441,600 bits per second.
const long long kBitrate = 12441600;

// The process id in the name keeps runs apart, so the frames and clips are generated anew by each
// process.
fs::path work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("nubo-bench-videoenc-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

fs::path encoder_path() { return fs::read_symlink("/proc/self/exe").parent_path() / "nubo-video-encoder"; }

// atoi gives 0 for text that is not a number; the lower bound of 1 keeps at least one frame.
int frame_count() {
  const char* v = std::getenv("NUBO_BENCH_FRAMES");
  return v ? std::max(1, std::atoi(v)) : 900;
}

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// The frames, once: one MJPEG stream for ffmpeg, split into JPEG records for us.
const std::vector<std::string>& frames() {
  static const std::vector<std::string> all = [] {
    fs::path mjpeg = work_dir() / "frames.mjpeg";
    shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
          std::to_string(frame_count()) + " -q:v 3 -f image2pipe -c:v mjpeg " + mjpeg.string());
    std::ifstream in(mjpeg, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string data = ss.str();
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      // An end-of-image marker directly followed by a start-of-image marker is a frame boundary.
      // JPEG scan data escapes its FF bytes, so the four bytes do not turn up inside a scan. A
      // match at 5000 ends the record after byte 5001 and starts the next at 5002.
      std::size_t end = data.find("\xff\xd9\xff\xd8", start);
      if (end == std::string::npos) {
        // The last frame has no successor to match, so it takes the rest of the stream.
        out.push_back(data.substr(start));
        break;
      }
      out.push_back(data.substr(start, end + 2 - start));
      start = end + 2;
    }
    return out;
  }();
  return all;
}

// Big-endian, highest byte first: 300 becomes 00 00 01 2C.
std::string be32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// A pipe may accept only part of a large frame, so the loop resumes where the last write stopped.
// An error ends it with false.
bool write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t r = ::write(fd, s.data() + done, s.size() - done);
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// Reads one byte at a time so that nothing past the newline is taken from the pipe. End of file
// returns what has arrived, often an empty string, which matches none of the expected replies.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The defaults describe a failure, so an early return counts as a failed run.
struct RunResult {
  bool ok = false;
  long max_rss_kb = 0;
};

// Runs one encode over the pipes, frame by frame as the main program does.
RunResult run_encoder(const std::vector<std::string>& args, const std::vector<std::string>& frame_list,
                      std::size_t repeat_to, const std::string& plan) {
  // `in` feeds the child's standard input and `out` carries its standard output; index 0 is the
  // read end, 1 the write end.
  int in[2], out[2];
  if (::pipe(in) || ::pipe(out)) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::close(in[1]);
    ::close(out[0]);
    std::vector<char*> argv;
    std::string exe = encoder_path().string();
    argv.push_back(exe.data());
    // execv wants writable, null-terminated pointers. `copy` owns the strings behind them and must
    // live until the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  RunResult res;
  // No frame is sent until the encoder has announced itself; if the exec failed, the pipe closes
  // and this comparison is false.
  bool ok = read_line(out[0]) == "READY";
  for (std::size_t i = 0; ok && i < repeat_to; ++i) {
    const std::string& f = frame_list[i % frame_list.size()];
    // One frame, one reply: waiting for OK keeps at most one frame in flight, so the two sides
    // cannot block each other on full pipes.
    ok = write_all(in[1], be32(static_cast<std::uint32_t>(f.size())) + f) && read_line(out[0]) == "OK";
  }
  // A length of 0 in place of a frame ends the video; the plan follows with its own length. A
  // 40-byte plan is announced by 00 00 00 00 00 00 00 28.
  if (ok) ok = write_all(in[1], be32(0) + be32(static_cast<std::uint32_t>(plan.size())) + plan);
  ::close(in[1]);
  // The input pipe is closed by now, so the encoder sees end of file. After a failure there is no
  // wait for a reply, but the child is still reaped below.
  std::string done = ok ? read_line(out[0]) : "";
  ::close(out[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  // Success needs both the DONE line and a clean exit, so a crash after the reply still counts as
  // a failure.
  res.ok = ok && done.rfind("DONE ", 0) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // In KiB, and from wait4 on this pid; RUSAGE_CHILDREN would mix in the peaks of earlier ffmpeg
  // runs.
  res.max_rss_kb = ru.ru_maxrss;
  return res;
}

void BM_NuboVideoEncoder1080p(benchmark::State& state) {
  const auto& f = frames();
  const std::string video = (work_dir() / "nubo.mp4").string();
  // The plan names a second output, apart from the video path in the arguments, and an empty audio
  // list.
  const std::string plan = R"({"output":")" + (work_dir() / "nubo-final.mp4").string() + R"(","audio":[]})";
  for (auto _ : state) {
    auto r = run_encoder({"encode", video, std::to_string(kWidth), std::to_string(kHeight), std::to_string(kFps),
                          std::to_string(kBitrate)},
                         f, f.size(), plan);
    if (!r.ok) state.SkipWithError("the encoder failed");
  }
  // kIsRate divides by the elapsed time: 900 frames in 10 seconds show as 90.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(f.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FfmpegCli1080p(benchmark::State& state) {
  const auto& f = frames();
  // Reads the same stream frames() was cut from. A key frame every 60 frames is one every 2
  // seconds.
  const std::string cmd = "ffmpeg -nostdin -v error -y -f image2pipe -c:v mjpeg -framerate 30 -i " +
                          (work_dir() / "frames.mjpeg").string() +
                          " -c:v libx264 -preset veryfast -b:v " + std::to_string(kBitrate) +
                          " -g 60 -pix_fmt yuv420p " + (work_dir() / "ffmpeg.mp4").string();
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(f.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// A music timeline of `minutes` at 1 frame per second: one-minute clips end to end.
void BM_AudioTimelineMemory(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const fs::path clip = work_dir() / "minute.flac";
  // The still is made together with the clip, so the clip's presence stands for both; the second
  // timeline reuses them.
  if (!fs::exists(clip)) {
    shell("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=color=pink:sample_rate=44100:duration=60 -ac 2 " +
          clip.string());
    shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 " +
          (work_dir() / "still.jpg").string());
  }
  std::ifstream in(work_dir() / "still.jpg", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> still{ss.str()};
  std::string plan = R"({"output":")" + (work_dir() / "timeline.mp4").string() + R"(","audio":[)";
  for (int m = 0; m < minutes; ++m) {
    if (m) plan += ",";
    // Each entry plays the same file one minute later: m = 3 starts at 180,000 ms. The timeline
    // grows while the source on disk stays one minute long.
    plan += R"({"path":")" + clip.string() + R"(","startMs":)" + std::to_string(m * 60000) +
            R"(,"trimStartMs":0,"volume":0.8,"fadeInMs":500,"fadeOutMs":500})";
  }
  plan += "]}";
  long rss = 0;
  for (auto _ : state) {
    // At 1 frame per second, 60 frames a minute match the audio: 600 frames for 10 minutes, 3,600
    // for 60, all the same still.
    auto r = run_encoder({"encode", (work_dir() / "timeline-video.mp4").string(), "320", "240", "1", "200000"}, still,
                         static_cast<std::size_t>(minutes) * 60, plan);
    if (!r.ok) state.SkipWithError("the encoder failed");
    rss = r.max_rss_kb;
  }
  state.counters["max_rss_kb"] = static_cast<double>(rss);
}

// Wall time, because the encoding happens in child processes whose CPU time the main thread does
// not show.
BENCHMARK(BM_NuboVideoEncoder1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegCli1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AudioTimelineMemory)->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
