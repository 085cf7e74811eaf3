// Slideshow video export: one nubo-video-encoder process per job, driven over
// its pipes. The front end begins a job, hands over the rendered frames one by
// one as JPEG images, and finishes (the encoder mixes the music in, the file
// is checked and delivered) or cancels it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/guarded.hpp"
#include "core/tool_runner.hpp"

namespace nubo {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kVideoMinSidePx = 16;
inline constexpr std::uint32_t kVideoMaxSidePx = 4096;
inline constexpr std::uint32_t kVideoMaxFps = 60;
inline constexpr std::uint32_t kVideoMaxFrames = 216'000;
inline constexpr std::size_t kVideoMaxAudioItems = 64;
inline constexpr std::size_t kVideoMaxFrameBytes = 67'108'864;
inline constexpr std::size_t kVideoDiagnosticsCap = 65'536;
inline constexpr unsigned kVideoProbeSeconds = 60;

// One music clip on the video's time line (milliseconds).
struct VideoAudioItem {
  std::string path;
  double start_ms = 0;
  double trim_start_ms = 0;
  std::optional<double> duration_ms;
  double volume = 1;
  double fade_in_ms = 0;
  double fade_out_ms = 0;
};

struct VideoExportRequest {
  std::string output_path;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  std::uint32_t fps = 0;
  std::uint32_t total_frames = 0;
  std::vector<VideoAudioItem> audio;
};

// Reads the "request" argument (an object with exactly the six keys, or an
// array of the six values); a fault rejects the call.
VideoExportRequest read_video_export_request(const Call& call);

// The bit rate for a frame size and rate: w·h·fps·0.2 within 1 to 60 Mbit/s.
std::int64_t video_bit_rate(std::uint32_t width, std::uint32_t height, std::uint32_t fps);

// Buffered line reader over the encoder's standard output.
class ReplyReader {
 public:
  explicit ReplyReader(int fd) : fd_(fd) {}
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;
  // One line without its trailing CR/LF; none at end of input, on a read
  // error, for bytes that are not UTF-8, or (with a deadline) when no line
  // came in time, which sets *timed_out.
  std::optional<std::string> read_line(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                                       bool* timed_out = nullptr);

 private:
  int fd_;
  char buf_[8192];
  std::size_t pos_ = 0, len_ = 0;
};

struct EncoderPipes {
  std::unique_ptr<ReplyReader> replies;
  int frames_fd = -1;  // the encoder's standard input
  ~EncoderPipes();
};

struct VideoStream {
  std::unique_ptr<EncoderPipes> pipes;
  std::uint32_t frames_written = 0;
  bool ended = false;
};

struct VideoFlags {
  bool cancelled = false;
  bool delivered = false;
};

struct EncoderChild {
  pid_t pid = -1;
  std::optional<ExitStatus> status;
};

class VideoJob {
 public:
  VideoJob();
  ~VideoJob();  // stops an encoder still running and removes the job folder
  VideoJob(const VideoJob&) = delete;
  VideoJob& operator=(const VideoJob&) = delete;

  std::string job_id;
  fs::path output_path;
  fs::path job_dir;
  std::vector<VideoAudioItem> audio;
  fs::path encoder_path;
  std::uint32_t width_px = 0, height_px = 0, total_frames = 0;

  std::shared_ptr<Guarded<std::string>> stderr_text;
  Guarded<EncoderChild> child;
  Guarded<std::optional<std::thread>> collector;
  Guarded<VideoStream> stream;
  Guarded<VideoFlags> flags;
};

struct VideoJobMap {
  std::map<std::string, std::shared_ptr<VideoJob>> jobs;
};

// The registry of running video exports (the program's managed state).
class VideoJobs {
 public:
  VideoJobs();

  Guarded<VideoJobMap> registry;
  Guarded<int> begin_lock;
  // How long a starting encoder may take to say READY.
  std::chrono::milliseconds start_deadline{std::chrono::seconds(30)};
};

// NotFound "No video export job <id>".
std::shared_ptr<VideoJob> find_video_job(VideoJobs& jobs, const std::string& id);
std::shared_ptr<VideoJob> take_video_job(VideoJobs& jobs, const std::string& id);

// The commands' bodies. `emit` sends "video-export:progress".
using ProgressSink = std::function<void(const Json& payload)>;
class GrantSet;
Json video_export_begin(VideoJobs& jobs, const GrantSet& grants, const fs::path& cache_dir,
                        VideoExportRequest request);
Json video_export_write_frame(VideoJobs& jobs, const std::string& job_id, std::uint32_t frame_index,
                              const Bytes& jpeg, const ProgressSink& emit);
Json video_export_finish(VideoJobs& jobs, const std::string& job_id, const ProgressSink& emit);
bool video_export_cancel(VideoJobs& jobs, const std::string& job_id);
// Cancels every running job (the page that fed them is gone); answers their ids.
std::vector<std::string> video_export_cancel_all(VideoJobs& jobs);

// Moves a finished file into place: a rename, else a synced copy through a
// temporary sibling. Throws CommandError; the destination stays as it was on failure.
void deliver_video_file(const fs::path& source, const fs::path& destination);

// The encoder's probe of a file: {durationMs, video{codec,width,height}|null, audio{...}|null}.
struct ProbedVideo {
  std::uint64_t duration_ms = 0;
  std::optional<std::string> video_codec;
  std::uint32_t width = 0, height = 0;
  std::optional<std::string> audio_codec;
};
ProbedVideo probe_video(const fs::path& encoder, const fs::path& file);

}  // namespace nubo
