/*
 * Runs each slideshow export as a separate encoder process that takes length-prefixed records on
 * standard input and answers in text lines on standard output. A job enters the registry only
 * after the encoder has said READY; then frames go in strictly by index, and finishing sends the
 * audio plan, checks the resulting file and moves it to its destination. The stream lock of a job
 * is held through a whole frame or finish, so these run one after another. Cancelling first sets a
 * flag and kills the encoder, which wakes a call waiting for a reply, and only then takes that
 * lock.
 */
#include "video_export/video_jobs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helper_locator.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "core/record_args.hpp"
#include "print_metadata/print_metadata.hpp"
#include "slideshow_audio/slideshow_audio.hpp"

namespace nubo {

namespace {

constexpr const char* kState = "Video export state";
// Last part of a job id, so two jobs begun in the same millisecond still get different ids and
// folders.
std::atomic<std::uint64_t> video_job_sequence{0};

// Takes the descriptor by reference and sets it to -1, so a second call on the same variable does
// nothing and cannot close a number the system has since handed out again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void remove_folder_quietly(const fs::path& folder) {
  // A job that failed before its folder was created still has an empty path here.
  if (folder.empty()) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Writes every byte; a reader that went away gives EPIPE instead of killing
// the program (SIGPIPE is held back on this thread and the pending one taken).
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  int err = 0;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 without an error is turned into EIO; otherwise this loop could spin
    // forever without progress.
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The blocked SIGPIPE is still pending after EPIPE. It has to be taken before the old mask
  // returns, or it would be delivered at that moment and end the program. The zero timeout makes
  // the call return at once when nothing is pending.
  if (err == EPIPE) {
    struct timespec zero {};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

// The record framing of the encoder: 4-byte big-endian length, then the bytes.
int write_frame_record(int fd, const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF'FFFFull) return EFBIG;
  // The most significant byte goes first: a size of 70000 is 0x00011170 and is sent as 00 01 11
  // 70.
  std::uint8_t head[4] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                          static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  if (int err = write_all(fd, head, 4)) return err;
  // An empty record is the four zero bytes alone. Finishing uses it to mark the end of the frames,
  // which is why a frame itself may not be empty.
  return size == 0 ? 0 : write_all(fd, data, size);
}

// The meaning of code depends on exited: it is the exit code when exited is true, else the number
// of the signal that ended the process.
ExitStatus status_from_wait(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else {
    s.exited = false;
    s.code = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  }
  return s;
}

// SIGKILL to the encoder's process group unless it has been reaped.
void kill_encoder(VideoJob& job) {
  try {
    job.child.with_if_healthy([](EncoderChild& c) {
      // Once status is set the process has been reaped and the system may give its pid to another
      // process, so no signal may be sent any more. The negative pid addresses the process group,
      // which also reaches children of the encoder; the plain pid covers the case that no such
      // group exists.
      if (c.pid > 0 && !c.status) {
        ::kill(-c.pid, SIGKILL);
        ::kill(c.pid, SIGKILL);
      }
    });
  } catch (...) {
  }
}

// What is left of an ended encoder: its status, empty if it could not be obtained, and the kept
// part of its standard error.
struct Waited {
  std::optional<ExitStatus> status;
  std::string diagnostics;
};

// Blocks until the encoder has ended, so callers first kill it or close its input. It can be
// called again for the same job: the stored status is returned without a second waitpid, and the
// collector is joined only once.
Waited wait_for_encoder(VideoJob& job) {
  Waited out;
  try {
    job.child.with_if_healthy([&](EncoderChild& c) {
      if (c.pid > 0 && !c.status) {
        int raw = 0;
        pid_t r;
        while ((r = ::waitpid(c.pid, &raw, 0)) < 0 && errno == EINTR) {
        }
        if (r == c.pid) {
          c.status = status_from_wait(raw);
          unregister_child_group(c.pid);
        }
      }
      out.status = c.status;
    });
  } catch (...) {
  }
  // The collector is joined before the text is read. It stops at the end of the pipe, so after the
  // join the diagnostics hold everything that was kept, including the encoder's last words.
  try {
    job.collector.with_if_healthy([](std::optional<std::thread>& t) {
      if (t && t->joinable()) t->join();
      t.reset();
    });
  } catch (...) {
  }
  try {
    job.stderr_text->with_if_healthy([&](std::string& text) { out.diagnostics = trim_unicode(utf8_lossy(text)); });
  } catch (...) {
  }
  return out;
}

CommandError cancelled_error() { return CommandError(ErrorCode::Cancelled, "The video export was cancelled"); }

// Falls back to false when the flags cannot be read, so the caller then reports the encoder's own
// failure.
bool is_cancelled(VideoJob& job) {
  bool cancelled = false;
  try {
    job.flags.with_if_healthy([&](VideoFlags& f) { cancelled = f.cancelled; });
  } catch (...) {
  }
  return cancelled;
}

// The error for an encoder that failed or stopped answering. `status_text`
// replaces the exit status in the message (an encoder that never answered).
CommandError encoder_failure_error(VideoJob& job, std::string_view context,
                                   std::optional<std::string> status_text = std::nullopt) {
  // The kill comes first because the wait has no time limit: an encoder that hangs would block it
  // forever. If the encoder had already ended by itself, its real exit status is still what the
  // wait returns.
  kill_encoder(job);
  Waited waited = wait_for_encoder(job);
  // A cancel kills the encoder and so looks like a crash from here. The flag, or exit code 75 from
  // the encoder, turns the failure into the Cancelled error.
  if (is_cancelled(job)) return cancelled_error();
  if (waited.status && waited.status->exited && waited.status->code == 75) return cancelled_error();
  std::string status = status_text ? *status_text : waited.status ? waited.status->describe() : "unknown";
  return CommandError(ErrorCode::ExternalTool,
                      fmt::format("Video encoder failed {} ({}): {}", context, status, waited.diagnostics));
}

void emit_progress(const ProgressSink& emit, const VideoJob& job, bool finalizing, std::uint32_t written) {
  // Progress is optional: without a sink nothing is built, and an exception from the sink is
  // swallowed so that it cannot break an export that is otherwise running well.
  if (!emit) return;
  Json payload = Json::object();
  payload["jobId"] = job.job_id;
  payload["phase"] = finalizing ? "finalizing" : "encoding";
  payload["framesWritten"] = written;
  payload["totalFrames"] = job.total_frames;
  try {
    emit(payload);
  } catch (...) {
  }
}

// Teardown after an encoder failure during frames (the stream lock is held).
void abandon_video_job(VideoJobs& jobs, VideoJob& job, VideoStream& stream) {
  // Calls already waiting for the stream lock see this flag when they get it and stop with
  // Cancelled. The caller must hold its own shared pointer to the job, since dropping the
  // registry's one here could otherwise destroy the job while its lock is in use.
  stream.ended = true;
  stream.pipes.reset();
  try {
    take_video_job(jobs, job.job_id);
  } catch (...) {
  }
  kill_encoder(job);
  remove_folder_quietly(job.job_dir);
}

// Removes everything in the video folder (no job is registered).
void purge_video_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  // Uses the increment with an error code, so a folder that becomes unreadable halfway ends the
  // purge quietly. An entry that cannot be removed is skipped and the rest are still tried.
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code rc;
    fs::remove_all(it->path(), rc);  // does not follow symbolic links
  }
}

void check_even_side(std::string_view key, std::uint32_t v) {
  // Both limits are allowed: 16, 1080 and 4096 pass, while 14, 1081 and 4098 are refused.
  if (v < kVideoMinSidePx || v > kVideoMaxSidePx || v % 2 != 0) {
    fail_invalid(fmt::format("{} must be an even number between {} and {}", key, kVideoMinSidePx, kVideoMaxSidePx));
  }
}

void check_audio_numbers(const VideoAudioItem& a) {
  const std::pair<const char*, double> non_negative[] = {{"audio startMs", a.start_ms},
                                                         {"audio trimStartMs", a.trim_start_ms},
                                                         {"audio fadeInMs", a.fade_in_ms},
                                                         {"audio fadeOutMs", a.fade_out_ms}};
  // Infinity and NaN are caught by isfinite, since a NaN would slip through the comparison with 0.
  for (const auto& [name, v] : non_negative) {
    if (!std::isfinite(v) || v < 0) fail_invalid(fmt::format("{} must be a finite number \u2265 0", name));
  }
  // An absent duration is valid and is passed on as null in the plan; a given one must be above
  // zero, so 0 is refused here although it is fine for the other times.
  if (a.duration_ms && (!std::isfinite(*a.duration_ms) || !(*a.duration_ms > 0))) {
    fail_invalid("audio durationMs must be > 0 or null");
  }
  if (!std::isfinite(a.volume) || a.volume < 0 || a.volume > 1) fail_invalid("audio volume must be between 0 and 1");
}

// The collector of the encoder's standard error: keeps the first 64 KiB and
// drains the rest so the encoder never blocks on it.
void collect_diagnostics(int fd, std::shared_ptr<Guarded<std::string>> buffer) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    try {
      buffer->with_if_healthy([&](std::string& text) {
        // With 65000 bytes stored, room is 536, so only the first 536 bytes of a 4096-byte chunk
        // are kept. After that room is 0 and the chunks are read but dropped.
        std::size_t room = kVideoDiagnosticsCap - std::min(kVideoDiagnosticsCap, text.size());
        text.append(chunk, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      });
    } catch (...) {
    }
  }
  ::close(fd);
}

std::string now_ms_text() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::to_string(ms.count());
}

}  // namespace

// ----- request -----

VideoExportRequest read_video_export_request(const Call& call) {
  static const std::vector<std::string_view> keys = {"outputPath", "widthPx", "heightPx", "fps", "totalFrames", "audio"};
  static const std::vector<std::string_view> audio_keys = {"path",   "startMs", "trimStartMs", "durationMs",
                                                           "volume", "fadeInMs", "fadeOutMs"};
  Call view;
  view.name = call.name;
  const Json& given = require_arg(call, "request");
  // The array form is rewritten into the object form by position, so both go through the same
  // checks below. Five values are accepted because audio, the last key, may be left out; the upper
  // limit also keeps keys[i] in range.
  if (given.is_array()) {
    if (given.size() < 5 || given.size() > 6) {
      throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: invalid length {}, expected 6 elements",
                                          call.name, given.size()));
    }
    Json object = Json::object();
    for (std::size_t i = 0; i < given.size(); ++i) object[std::string(keys[i])] = given[i];
    view.args["request"] = std::move(object);
  } else {
    view.args["request"] = given;
  }
  RecordArgs args(view, "request", keys, true);
  VideoExportRequest r;
  r.output_path = args.text("outputPath");
  // Asks for the key first and for the value second, so a missing key and an explicit null are
  // reported as different faults.
  auto u32 = [&](std::string_view key) {
    args.required(key);
    auto v = args.optional_u32(key);
    if (!v) args.reject(fmt::format("invalid type: null, expected u32 for `{}`", key));
    return *v;
  };
  r.width_px = u32("widthPx");
  r.height_px = u32("heightPx");
  r.fps = u32("fps");
  r.total_frames = u32("totalFrames");
  for (const Json* item : args.optional_list("audio")) {
    RecordArgs a = args.nested(*item, "VideoAudioItem", audio_keys);
    VideoAudioItem out;
    out.path = a.text("path");
    auto number = [&](std::string_view key) {
      const Json& v = a.required(key);
      if (!v.is_number()) a.reject(fmt::format("invalid type: {}, expected f64 for `{}`", json_kind_name(v), key));
      return v.get<double>();
    };
    out.start_ms = number("startMs");
    out.trim_start_ms = number("trimStartMs");
    // Unlike the other numbers of a clip, the duration may be missing or null; out.duration_ms
    // then stays empty.
    if (const Json* d = a.optional("durationMs")) {
      if (!d->is_number()) a.reject(fmt::format("invalid type: {}, expected f64 for `durationMs`", json_kind_name(*d)));
      out.duration_ms = d->get<double>();
    }
    out.volume = number("volume");
    out.fade_in_ms = number("fadeInMs");
    out.fade_out_ms = number("fadeOutMs");
    r.audio.push_back(std::move(out));
  }
  return r;
}

std::int64_t video_bit_rate(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  // Computed in double so that the product of three 32-bit values cannot wrap around. 1920 x 1080
  // at 30 fps gives 12,441,600; 16 x 16 at 1 fps gives 51.2 and is raised to 1,000,000; 4096 x
  // 4096 at 60 fps gives about 201 million and is cut to 60,000,000.
  double rate = static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(fps) * 0.2;
  rate = std::min(std::max(rate, 1'000'000.0), 60'000'000.0);
  return static_cast<std::int64_t>(rate);
}

// ----- reply lines -----

ReplyReader::~ReplyReader() { close_fd(fd_); }

std::optional<std::string> ReplyReader::read_line(std::optional<std::chrono::steady_clock::time_point> deadline,
                                                  bool* timed_out) {
  // Collects one line across as many reads as it takes. Bytes after the line feed stay in buf_
  // between pos_ and len_ for the next call, so two replies that arrive in one read are not lost.
  std::string line;
  for (;;) {
    for (; pos_ < len_; ++pos_) {
      char c = buf_[pos_];
      line.push_back(c);
      if (c == '\n') {
        ++pos_;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!is_valid_utf8(line)) return std::nullopt;
        return line;
      }
    }
    // Checked only after the buffer has been used up, because bytes already read can still
    // complete a line.
    if (fd_ < 0) return std::nullopt;
    // Without a deadline the read below blocks until the encoder answers or its end of the pipe
    // closes; killing the encoder is what ends such a wait.
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      struct pollfd p {fd_, POLLIN, 0};
      // The remaining time is worked out anew on each pass, so an interrupted poll or a partial
      // line does not extend the deadline. A deadline already past gives 0, which still picks up
      // data that is waiting.
      int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        if (timed_out) *timed_out = true;
        return std::nullopt;
      }
      if (r < 0) return std::nullopt;
    }
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    if (n == 0) {
      // End of input: a line without its line feed still counts.
      if (line.empty() || !is_valid_utf8(line)) return std::nullopt;
      while (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
}

EncoderPipes::~EncoderPipes() {
  replies.reset();
  close_fd(frames_fd);
}

// ----- jobs and registry -----

VideoJob::VideoJob()
    : stderr_text(std::make_shared<Guarded<std::string>>(kState)),
      child(kState),
      collector(kState),
      stream(kState),
      flags(kState) {}

// The last safety net, for example when beginning a job fails after the encoder was started. Each
// step is shielded on its own, since an exception leaving a destructor would end the program.
VideoJob::~VideoJob() {
  try {
    child.with_if_healthy([](EncoderChild& c) {
      if (c.pid <= 0 || c.status) return;
      int raw = 0;
      // Looks without waiting first: an encoder that has already ended is only reaped, and only
      // one still running (result 0) is killed and then waited for, so no zombie process remains.
      pid_t r = ::waitpid(c.pid, &raw, WNOHANG);
      if (r == c.pid) {
        c.status = status_from_wait(raw);
      } else if (r == 0) {
        ::kill(-c.pid, SIGKILL);
        ::kill(c.pid, SIGKILL);
        while ((r = ::waitpid(c.pid, &raw, 0)) < 0 && errno == EINTR) {
        }
        if (r == c.pid) c.status = status_from_wait(raw);
      }
      if (c.status) unregister_child_group(c.pid);
    });
  } catch (...) {
  }
  try {
    stream.with_if_healthy([](VideoStream& s) { s.pipes.reset(); });
  } catch (...) {
  }
  // Comes after the encoder has been stopped, so it cannot put new files into the folder while it
  // is being removed.
  remove_folder_quietly(job_dir);
  try {
    // A std::thread destroyed while still joinable terminates the program, so a collector that
    // nobody joined has to be detached here.
    collector.with_if_healthy([](std::optional<std::thread>& t) {
      // Its pipe closed with the encoder: it ends by itself.
      if (t && t->joinable()) t->detach();
    });
  } catch (...) {
  }
}

VideoJobs::VideoJobs() : registry(kState), begin_lock(kState) {}

std::shared_ptr<VideoJob> find_video_job(VideoJobs& jobs, const std::string& id) {
  auto job = jobs.registry.with([&](VideoJobMap& m) -> std::shared_ptr<VideoJob> {
    auto it = m.jobs.find(id);
    return it == m.jobs.end() ? nullptr : it->second;
  });
  if (!job) fail(ErrorCode::NotFound, "No video export job " + id);
  return job;
}

// Finds and removes in one step under the registry lock, so of several callers only one gets the
// job and the others get null. An unknown id is no error here, unlike in find_video_job.
std::shared_ptr<VideoJob> take_video_job(VideoJobs& jobs, const std::string& id) {
  return jobs.registry.with([&](VideoJobMap& m) -> std::shared_ptr<VideoJob> {
    auto it = m.jobs.find(id);
    if (it == m.jobs.end()) return nullptr;
    auto job = std::move(it->second);
    m.jobs.erase(it);
    return job;
  });
}

// ----- begin -----

Json video_export_begin(VideoJobs& jobs, const GrantSet& grants, const fs::path& cache_dir,
                        VideoExportRequest request) {
  const ExtensionList& audio_ext = slideshow_audio_extensions();
  fs::path staging = slideshow_audio_folder(cache_dir);
  grants.ensure_path_granted(check_write_destination(request.output_path, "mp4"), true);
  for (auto& item : request.audio) {
    // Paths and grants are settled before any number is checked. The resolved path replaces the
    // one from the request, so the later steps work on the same file that was checked.
    item.path = resolve_slideshow_track(item.path, staging);
    fs::path resolved = resolve_existing_file(item.path, audio_ext);
    check_read_allowed(resolved);
    grants.ensure_path_granted(resolved, false);
  }
  if (cache_dir.empty()) fail(ErrorCode::Internal, "App folders are not initialised");
  fs::path video_folder = cache_dir / "video-export";

  check_even_side("widthPx", request.width_px);
  check_even_side("heightPx", request.height_px);
  if (request.fps < 1 || request.fps > kVideoMaxFps) fail_invalid(fmt::format("fps must be between 1 and {}", kVideoMaxFps));
  if (request.total_frames < 1 || request.total_frames > kVideoMaxFrames) {
    fail_invalid(fmt::format("totalFrames must be between 1 and {}", kVideoMaxFrames));
  }
  if (request.audio.size() > kVideoMaxAudioItems) {
    fail_invalid(fmt::format("At most {} audio items are supported", kVideoMaxAudioItems));
  }
  // From here on only the checked paths are used: output goes into the job, and each item gets the
  // text of its resolved path, which later lands in the plan for the encoder.
  fs::path output = check_write_destination(request.output_path, "mp4");
  for (auto& item : request.audio) {
    fs::path resolved = resolve_existing_file(item.path, audio_ext);
    check_read_allowed(resolved);
    check_audio_numbers(item);
    item.path = path_text(resolved);
  }
  fs::path encoder = locate_helper_executable("nubo-video-encoder", "video encoder");
  // Music the mix cannot read fails the export now, not after every frame
  // was encoded.
  std::set<std::string> probed;
  for (const auto& item : request.audio) {
    // A track used by several clips is checked once; insert reports false for a path that is
    // already in the set.
    if (!probed.insert(item.path).second) continue;
    check_music_size(item.path);
    check_music_decodes(encoder, item.path);
  }

  // Held until the job is registered, including the wait for READY. Otherwise a second begin could
  // find the registry empty and purge the folder of an encoder that is just starting.
  return jobs.begin_lock.with([&](int&) -> Json {
    bool idle = jobs.registry.with([](VideoJobMap& m) { return m.jobs.empty(); });
    if (idle) purge_video_folder(video_folder);

    std::uint64_t n = video_job_sequence.fetch_add(1);
    // Any exception from here on drops the last pointer to the job, and its destructor then stops
    // the encoder, if there is one, and removes the folder.
    auto job = std::make_shared<VideoJob>();
    job->job_id = fmt::format("video-{}-{}", now_ms_text(), n);
    job->output_path = output;
    job->audio = std::move(request.audio);
    job->encoder_path = encoder;
    job->width_px = request.width_px;
    job->height_px = request.height_px;
    job->total_frames = request.total_frames;

    fs::path dir = video_folder / job->job_id;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw io_command_error("Cannot create " + path_text(dir), ec);
    job->job_dir = dir;  // from here on the job record removes the folder when it goes

    // All ends start at -1, so when the second or third pipe fails, the cleanup can go over all
    // six and skip those never opened.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other programs started meanwhile. An inherited copy
    // would hold a pipe open and hide its end of input from the other side.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      // Saved before the closes, which may change errno.
      int err = errno;
      for (int* p : {in_pipe, out_pipe, err_pipe}) {
        close_fd(p[0]);
        close_fd(p[1]);
      }
      fail(ErrorCode::Internal, fmt::format("Video encoder pipes are missing: {}", system_error_text(err)));
    }
    ToolCommand command;
    command.program = encoder.string();
    command.args = {"encode",
                    (dir / "video.mp4").string(),
                    std::to_string(request.width_px),
                    std::to_string(request.height_px),
                    std::to_string(request.fps),
                    std::to_string(video_bit_rate(request.width_px, request.height_px, request.fps))};
    pid_t pid = -1;
    try {
      pid = spawn_child(command, in_pipe[0], out_pipe[1], err_pipe[1], "the video encoder");
    } catch (const CommandError& e) {
      for (int* p : {in_pipe, out_pipe, err_pipe}) {
        close_fd(p[0]);
        close_fd(p[1]);
      }
      throw CommandError(ErrorCode::HelperUnavailable, e.message());
    }
    register_child_group(pid);
    // The pid is stored at once, because kill_encoder and the destructor can only stop a process
    // they know of.
    job->child.with([&](EncoderChild& c) { c.pid = pid; });
    // The parent must drop its copies of the child's ends. If it kept the write ends, reading
    // replies or diagnostics would never reach end of input after the encoder died; if it kept the
    // read end, writing a frame would not fail with EPIPE.
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);

    int err_fd = err_pipe[0];
    auto buffer = job->stderr_text;
    try {
      // Started before the wait for READY, so an encoder that writes much to standard error while
      // starting does not stall on a full pipe. A started thread owns err_fd; only if it could not
      // be started are the descriptors closed here.
      job->collector.with([&](std::optional<std::thread>& t) { t.emplace(collect_diagnostics, err_fd, buffer); });
    } catch (...) {
      close_fd(err_fd);
      close_fd(in_pipe[1]);
      close_fd(out_pipe[0]);
      throw;
    }

    auto pipes = std::make_unique<EncoderPipes>();
    pipes->replies = std::make_unique<ReplyReader>(out_pipe[0]);
    pipes->frames_fd = in_pipe[1];

    bool timed_out = false;
    auto deadline = std::chrono::steady_clock::now() + jobs.start_deadline;
    auto line = pipes->replies->read_line(deadline, &timed_out);
    // Anything but the exact word counts as a failed start: another line, end of input or the
    // deadline. Only the deadline replaces the exit status in the message, since that status would
    // merely show our own kill.
    if (!line || *line != "READY") {
      pipes.reset();
      std::optional<std::string> status;
      if (timed_out) {
        status = fmt::format("no answer within {} s",
                             std::chrono::duration<double>(jobs.start_deadline).count());
      }
      throw encoder_failure_error(*job, "while starting", status);
    }
    // The pipes are in place before the job becomes visible in the registry, as a frame call could
    // find it right after that and would take missing pipes for an ended export.
    job->stream.with([&](VideoStream& s) { s.pipes = std::move(pipes); });
    jobs.registry.with([&](VideoJobMap& m) { m.jobs[job->job_id] = job; });
    Json out = Json::object();
    out["jobId"] = job->job_id;
    return out;
  });
}

// ----- frames -----

Json video_export_write_frame(VideoJobs& jobs, const std::string& job_id, std::uint32_t frame_index,
                              const Bytes& jpeg, const ProgressSink& emit) {
  if (jpeg.empty() || jpeg.size() > kVideoMaxFrameBytes) fail_invalid("A frame must be 1 byte to 64 MB of JPEG");
  auto job = find_video_job(jobs, job_id);
  // The lock covers both the record and its reply, so each answer belongs to the frame just sent.
  // The local shared pointer keeps the job alive even if a cancel removes it from the registry
  // meanwhile.
  return job->stream.with([&](VideoStream& s) -> Json {
    if (s.ended) fail(ErrorCode::Cancelled, "The video export has ended");
    if (s.frames_written == job->total_frames) {
      fail_invalid(fmt::format("All {} frames were already written", job->total_frames));
    }
    // Indexes start at 0 and equal the number of accepted frames: after three frames only index 3
    // is taken. A repeated or skipped frame is refused and the job stays usable.
    if (frame_index != s.frames_written) {
      fail_invalid(fmt::format("Expected frame {}, received frame {}", s.frames_written, frame_index));
    }
    // The size is read from the JPEG headers before anything is sent, so a broken or wrongly sized
    // frame fails without the encoder having seen it.
    JpegLayout layout = read_jpeg_segments(ByteView(jpeg.data(), jpeg.size()));
    JpegFrameInfo info = read_jpeg_frame_info(layout.segments);
    if (info.width != job->width_px || info.height != job->height_px) {
      fail_invalid(fmt::format("Frame is {}\u00D7{} px, the export is {}\u00D7{} px", info.width, info.height,
                               job->width_px, job->height_px));
    }
    if (!s.pipes) fail(ErrorCode::Cancelled, "The video export has ended");
    std::optional<std::string> line;
    // A failed write leaves line empty and so ends in the same failure path as a missing reply.
    if (write_frame_record(s.pipes->frames_fd, jpeg.data(), jpeg.size()) == 0) line = s.pipes->replies->read_line();
    if (line && *line == "OK") {
      ++s.frames_written;
      emit_progress(emit, *job, false, s.frames_written);
      Json out = Json::object();
      out["framesWritten"] = s.frames_written;
      out["totalFrames"] = job->total_frames;
      return out;
    }
    // A BAD reply fails only this call. The encoder is left running and frames_written is
    // unchanged, so the same index is expected next.
    if (line && line->size() >= 4 && line->compare(0, 4, "BAD ") == 0) {
      fail(ErrorCode::DecodeFailed, fmt::format("Frame {} was rejected: {}", frame_index, line->substr(4)));
    }
    // The error is built first: this kills and reaps the encoder and collects its diagnostics, so
    // nothing is writing to the job folder when the next call removes it.
    CommandError error = encoder_failure_error(*job, "while encoding");
    abandon_video_job(jobs, *job, s);
    throw error;
  });
}

// ----- finish -----

namespace {

// The order sent to the encoder after the last frame. The result goes to final.mp4, beside the
// video.mp4 named at the start, and an absent duration becomes null.
std::string finish_plan_json(const VideoJob& job) {
  Json plan = Json::object();
  plan["output"] = path_text(job.job_dir / "final.mp4");
  plan["audio"] = Json::array();
  for (const auto& a : job.audio) {
    Json item = Json::object();
    item["path"] = a.path;
    item["startMs"] = a.start_ms;
    item["trimStartMs"] = a.trim_start_ms;
    item["durationMs"] = a.duration_ms ? Json(*a.duration_ms) : Json(nullptr);
    item["volume"] = a.volume;
    item["fadeInMs"] = a.fade_in_ms;
    item["fadeOutMs"] = a.fade_out_ms;
    plan["audio"].push_back(std::move(item));
  }
  return json_dump(plan);
}

bool regular_file_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Json video_export_finish(VideoJobs& jobs, const std::string& job_id, const ProgressSink& emit) {
  auto job = find_video_job(jobs, job_id);
  return job->stream.with([&](VideoStream& s) -> Json {
    if (s.ended) fail(ErrorCode::Cancelled, "The video export has ended");
    if (s.frames_written != job->total_frames) {
      fail_invalid(fmt::format("Only {} of {} frames were written", s.frames_written, job->total_frames));
    }
    emit_progress(emit, *job, true, s.frames_written);
    // Runs on success as well as on failure, so no job survives a finish that got this far. A call
    // refused by the two checks above leaves the job as it was.
    auto teardown = [&] {
      s.ended = true;
      s.pipes.reset();
      try {
        take_video_job(jobs, job->job_id);
      } catch (...) {
      }
      remove_folder_quietly(job->job_dir);
    };
    try {
      if (!s.pipes) fail(ErrorCode::Cancelled, "The video export has ended");
      std::string plan = finish_plan_json(*job);
      // The empty record ends the frames, and the record after it is the plan; the encoder can
      // tell them apart only by this order.
      int err = write_frame_record(s.pipes->frames_fd, nullptr, 0);
      if (!err) err = write_frame_record(s.pipes->frames_fd, reinterpret_cast<const std::uint8_t*>(plan.data()), plan.size());
      std::optional<std::string> line;
      if (!err) line = s.pipes->replies->read_line();
      if (!line || line->size() < 5 || line->compare(0, 5, "DONE ") != 0) {
        throw encoder_failure_error(*job, "while finishing");
      }
      fs::path reported(line->substr(5));
      // The encoder ends after its result line; closing its input first keeps it from waiting on us.
      close_fd(s.pipes->frames_fd);
      Waited waited = wait_for_encoder(*job);
      if (!waited.status || !waited.status->success()) {
        // A cancel that arrives after the DONE line kills the encoder too, so the flag is checked
        // before the bad exit is blamed on the encoder.
        if (is_cancelled(*job)) throw cancelled_error();
        fail(ErrorCode::ExternalTool, "Video encoder exited unexpectedly: " + waited.diagnostics);
      }
      // The reported path must lie inside the job folder, not be the folder itself, and lead to a
      // regular file, because that file is then moved to the user's destination.
      if (!path_starts_with_exact(reported, job->job_dir) || path_equals_exact(reported, job->job_dir) ||
          !regular_file_following_links(reported)) {
        fail(ErrorCode::ExternalTool, "Video encoder reported an unexpected file " + line->substr(5));
      }
      ProbedVideo probe = probe_video(job->encoder_path, reported);
      if (!probe.video_codec) fail(ErrorCode::ExternalTool, "The exported file has no video track");
      // Delivery happens under the flags lock, which settles the race with a cancel. If the cancel
      // comes first, nothing is delivered; if delivery comes first, the cancel waits, sees
      // delivered and answers false.
      job->flags.with([&](VideoFlags& f) {
        if (f.cancelled) throw cancelled_error();
        deliver_video_file(reported, job->output_path);
        f.delivered = true;
      });
      struct stat st {};
      if (::stat(job->output_path.c_str(), &st) != 0) throw cannot_stat_error(path_text(job->output_path), errno);
      Json out = Json::object();
      out["path"] = path_text(job->output_path);
      out["durationMs"] = probe.duration_ms;
      out["sizeBytes"] = static_cast<std::uint64_t>(st.st_size);
      out["videoCodec"] = *probe.video_codec;
      out["audioCodec"] = probe.audio_codec ? Json(*probe.audio_codec) : Json(nullptr);
      teardown();
      return out;
    } catch (...) {
      teardown();
      throw;
    }
  });
}

// ----- cancel -----

bool video_export_cancel(VideoJobs& jobs, const std::string& job_id) {
  // Taking the job out of the registry first means that a second cancel, or one for a finished
  // job, gets null and answers false.
  auto job = take_video_job(jobs, job_id);
  if (!job) return false;
  bool delivered = job->flags.with([](VideoFlags& f) {
    if (f.delivered) return true;
    f.cancelled = true;
    return false;
  });
  if (delivered) return false;
  // Must come before the stream lock is taken. A frame or finish call may hold that lock while
  // waiting for a reply, and the kill closes the encoder's end of the pipe, which makes that call
  // return and release it.
  kill_encoder(*job);
  job->stream.with([](VideoStream& s) {
    s.ended = true;
    s.pipes.reset();
  });
  // Reaps the encoder before its folder is removed, so it cannot write there any more.
  wait_for_encoder(*job);
  remove_folder_quietly(job->job_dir);
  return true;
}

std::vector<std::string> video_export_cancel_all(VideoJobs& jobs) {
  // The ids are copied out first because each cancel needs the registry lock itself and changes
  // the map. A job that finishes in between is left out of the answer.
  std::vector<std::string> ids = jobs.registry.with([](VideoJobMap& m) {
    std::vector<std::string> out;
    for (const auto& [id, job] : m.jobs) out.push_back(id);
    return out;
  });
  std::vector<std::string> cancelled;
  for (const auto& id : ids) {
    if (video_export_cancel(jobs, id)) cancelled.push_back(id);
  }
  return cancelled;
}

// ----- delivery and probe -----

void deliver_video_file(const fs::path& source, const fs::path& destination) {
  // A rename replaces the destination in one step but works only within one file system. Any
  // failure, such as a job folder on another disk, leads to the copy below.
  if (::rename(source.c_str(), destination.c_str()) == 0) return;
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw io_command_error("Cannot read " + path_text(source), errno);
  fs::path temp;
  int out = -1;
  try {
    // The temporary file sits beside the destination, so the final rename stays within one file
    // system. O_EXCL makes the open fail if the name is already taken.
    temp = create_temp_sibling(destination);
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) throw io_command_error("Cannot create " + path_text(temp), errno);
    std::vector<char> buf(8192);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw io_command_error("Cannot write " + path_text(destination), errno);
      if (n == 0) break;
      if (int err = write_all(out, reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(n))) {
        throw io_command_error("Cannot write " + path_text(destination), err);
      }
    }
    // The data is synced before the rename; otherwise a crash could leave the destination name
    // pointing at an incomplete file.
    if (int err = full_sync_fd(out)) throw io_command_error("Cannot sync " + path_text(temp), err);
    int rc = ::close(out);
    // Cleared before the result is checked, so the handler below does not close the same
    // descriptor twice.
    out = -1;
    if (rc != 0) throw io_command_error("Cannot sync " + path_text(temp), errno);
    if (::rename(temp.c_str(), destination.c_str()) != 0) {
      throw io_command_error("Cannot replace " + path_text(destination), errno);
    }
  } catch (...) {
    if (out >= 0) ::close(out);
    ::close(in);
    if (!temp.empty()) ::unlink(temp.c_str());
    throw;
  }
  ::close(in);
  // Syncs the folder as well, so that the rename itself survives a crash. The source goes last,
  // and a failure to remove it is not reported because the copy is already in place.
  sync_parent_folder(destination);
  ::unlink(source.c_str());
}

ProbedVideo probe_video(const fs::path& encoder, const fs::path& file) {
  ToolCommand command;
  command.program = encoder.string();
  command.args = {"probe", file.string()};
  // The encoder program also serves as the probe, in a separate short run with a limit of 60
  // seconds.
  ToolOutput run = run_tool_with_timeout(command, kVideoProbeSeconds, "Video probe");
  if (!run.status.success()) throw tool_failed_error("Video probe", run.status, run.stderr_bytes);
  auto unreadable = [](const std::string& why) {
    return CommandError(ErrorCode::ExternalTool, "Video probe returned unreadable output: " + why);
  };
  JsonParseError err;
  auto parsed = parse_json_strict(trim_unicode(run.stdout_bytes), &err);
  if (!parsed) throw unreadable(err.message);
  const Json& v = *parsed;
  // Reads a non-negative whole number: 12 is accepted, while -1 and 12.5 are refused. The maximum
  // is checked before the callers cast to 32 bits, so an oversized width is an error and not
  // silently cut.
  auto u64 = [&](const Json& obj, const char* key, std::uint64_t max) -> std::uint64_t {
    if (!obj.is_object() || !obj.contains(key)) throw unreadable(fmt::format("missing field `{}`", key));
    const Json& x = obj.at(key);
    if (!x.is_number_unsigned() && !(x.is_number_integer() && x.get<std::int64_t>() >= 0)) {
      throw unreadable(fmt::format("invalid type: {}, expected an unsigned integer for `{}`", json_kind_name(x), key));
    }
    std::uint64_t n = x.get<std::uint64_t>();
    if (n > max) throw unreadable(fmt::format("invalid value for `{}`", key));
    return n;
  };
  // Looks up the key without checking that obj is an object, so the callers below check that
  // first.
  auto text = [&](const Json& obj, const char* key) -> std::string {
    if (!obj.contains(key) || !obj.at(key).is_string()) throw unreadable(fmt::format("expected a string for `{}`", key));
    return obj.at(key).get<std::string>();
  };
  if (!v.is_object()) throw unreadable("expected an object");
  ProbedVideo out;
  out.duration_ms = u64(v, "durationMs", UINT64_MAX);
  // A missing key and null both mean that there is no such track. The codec then stays empty,
  // which makes finishing fail for video but is accepted for audio.
  if (v.contains("video") && !v.at("video").is_null()) {
    const Json& t = v.at("video");
    if (!t.is_object()) throw unreadable("expected an object for `video`");
    out.video_codec = text(t, "codec");
    out.width = static_cast<std::uint32_t>(u64(t, "width", 0xFFFFFFFFu));
    out.height = static_cast<std::uint32_t>(u64(t, "height", 0xFFFFFFFFu));
  }
  if (v.contains("audio") && !v.at("audio").is_null()) {
    const Json& t = v.at("audio");
    if (!t.is_object()) throw unreadable("expected an object for `audio`");
    out.audio_codec = text(t, "codec");
    // These values are only checked for presence and range and then dropped; a malformed audio
    // entry still fails the probe.
    u64(t, "channels", 0xFFFFFFFFu);
    u64(t, "sampleRate", 0xFFFFFFFFu);
    u64(t, "durationMs", UINT64_MAX);
  }
  return out;
}

}  // namespace nubo
