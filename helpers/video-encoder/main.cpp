// nubo-video-encoder: `encode` turns length-prefixed frame images on standard input
// into an H.264 MP4 with mixed music; `probe` summarises a media file as one JSON
// line. Failures end the process with one line on standard error and a status of
// 64, 65, 70 or 75.
#include <csignal>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "audio_mix.hpp"
#include "encode_queue.hpp"
#include "frame_decoder.hpp"
#include "media_input.hpp"
#include "plan.hpp"
#include "probe.hpp"
#include "protocol.hpp"
#include "video_writer.hpp"

using namespace nubo::videoenc;

namespace {

// Decoded frames waiting for the encoding thread (about 8 MB each at 1080p).
constexpr std::size_t kFramesInFlight = 3;

// A single write may take only part of the bytes, for example when a pipe is nearly full, so the
// loop goes on from `done` until nothing is left. False means the descriptor failed and that part
// of the text may already be out.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// Leaves through _exit, so no destructor or atexit handler runs. Whatever must be undone first,
// such as an unfinished video, has to be cancelled by the caller; the lambdas in run_encode do
// that.
[[noreturn]] void fail(int status, const std::string& message) {
  write_all(2, message + "\n");
  ::_exit(status);
}

// One protocol line in one unbuffered write.
bool reply(const std::string& line) { return write_all(1, line + "\n"); }

// Runs one export in fixed phases: arguments, encoder, READY, frame records up to a zero length,
// the plan record, finish and mix, DONE. How a failure is handled depends on the phase: plain fail
// before the encoder exists, cancel_and_fail while only the encoder has to be undone,
// stop_and_fail while the queue's thread may still be using the encoder.
[[noreturn]] void run_encode(const std::vector<std::string>& args) {
  auto parsed = parse_encode_args(args);
  if (!parsed) fail(kExitUsage, kUsageEncode);
  const EncodeArgs a = *parsed;
  // With SIGPIPE ignored, a reader that has gone away makes write fail with EPIPE. reply then
  // answers false and the run can still cancel the video; the default action would kill the
  // process on the spot.
  std::signal(SIGPIPE, SIG_IGN);
  silence_library_logs();
  const std::string video_path = absolute_path(a.video_path);

  std::unique_ptr<FrameEncoder> encoder;
  try {
    encoder = std::make_unique<FrameEncoder>(video_path, a.width, a.height, a.fps, a.bitrate);
  } catch (const EncoderError& e) {
    fail(kExitSoftware, e.description());
  } catch (const std::bad_alloc&) {
    fail(kExitSoftware, "Cannot allocate a video frame");
  }
  auto cancel_and_fail = [&](int status, const std::string& message) {
    encoder->cancel();
    fail(status, message);
  };

  std::unique_ptr<FrameDecoder> decoder;
  std::unique_ptr<EncodeQueue> queue;
  try {
    decoder = std::make_unique<FrameDecoder>(static_cast<int>(a.width), static_cast<int>(a.height));
    queue = std::make_unique<EncodeQueue>(*encoder, decoder->frame_bytes(), decoder->stride(), kFramesInFlight);
  } catch (const std::bad_alloc&) {
    cancel_and_fail(kExitSoftware, "Cannot allocate a video frame");
  } catch (const std::system_error& e) {
    cancel_and_fail(kExitSoftware, std::string("Cannot start the encoding thread: ") + e.what());
  }
  // The encoding thread stops before the writer goes.
  auto stop_and_fail = [&](int status, const std::string& message) {
    // Cancelling first would pull the encoder away from under a thread that may be in the middle
    // of a frame.
    queue.reset();
    cancel_and_fail(status, message);
  };
  if (!reply("READY")) stop_and_fail(kExitSoftware, "Cannot write to standard output");

  // "OK" answers a frame once it is decoded and queued: the sender's next frame
  // travels while this one is encoded. A frame that fails to encode ends the
  // run at the next frame or at the finish record.
  RecordReader reader(stdin_source());
  for (;;) {
    auto length = reader.read_length();
    if (!length) stop_and_fail(kExitInputEnded, "input ended before the last frame; export cancelled");
    // A zero length is the end mark of the frames, not an empty image; the plan record follows it.
    if (*length == 0) break;
    // Checked before read_exact, which allocates the whole announced length before the first byte
    // arrives.
    if (*length > kMaxFrameRecordBytes) {
      stop_and_fail(kExitSoftware, "frame record too large: " + std::to_string(*length) +
                                       " bytes, at most " + std::to_string(kMaxFrameRecordBytes));
    }
    std::optional<std::string> bytes;
    try {
      bytes = reader.read_exact(*length);
    } catch (const std::bad_alloc&) {
      stop_and_fail(kExitSoftware, "Cannot allocate a video frame");
    }
    if (!bytes) stop_and_fail(kExitInputEnded, "input ended inside a frame; export cancelled");
    std::uint8_t* pixels = queue->acquire();
    // No buffer means that the encoding side has failed; drain supplies the reason, with a general
    // text as fallback.
    if (!pixels) stop_and_fail(kExitSoftware, queue->drain().value_or("Cannot append a frame"));
    auto bad = decoder->decode(*bytes, pixels);
    std::string line;
    if (bad) {
      // An image that cannot be decoded does not end the run: its buffer returns to the queue
      // without being encoded, the sender gets BAD with the reason, and the loop waits for the
      // next record.
      queue->give_back(pixels);
      line = "BAD " + *bad;
    } else {
      queue->submit(pixels);
      line = "OK";
    }
    if (!reply(line)) stop_and_fail(kExitSoftware, "Cannot write to standard output");
  }
  // Frames already answered with OK may still be waiting here, so this is the last point where
  // their failure can surface.
  if (auto failed = queue->drain()) stop_and_fail(kExitSoftware, *failed);
  // From here on only this thread uses the encoder, which is why the later failures go through
  // cancel_and_fail.
  queue.reset();

  const char* plan_ended = "input ended before the finish plan; export cancelled";
  auto plan_length = reader.read_length();
  if (!plan_length) cancel_and_fail(kExitInputEnded, plan_ended);
  if (*plan_length > kMaxPlanRecordBytes) {
    cancel_and_fail(kExitUsage, "invalid finish plan: the plan record has " + std::to_string(*plan_length) +
                                    " bytes, at most " + std::to_string(kMaxPlanRecordBytes));
  }
  // A plan length of 0 gives an empty string, which decode_finish_plan rejects as invalid JSON, so
  // it ends with the usage status and not as ended input.
  auto plan_bytes = reader.read_exact(*plan_length);
  if (!plan_bytes) cancel_and_fail(kExitInputEnded, plan_ended);
  FinishPlan plan;
  try {
    plan = decode_finish_plan(*plan_bytes);
  } catch (const PlanError& e) {
    cancel_and_fail(kExitUsage, std::string("invalid finish plan: ") + e.what());
  }

  // The video itself is the result unless mux answers another path; then the video was only an
  // intermediate file, is removed, and DONE names the mixed file.
  std::string done_path = video_path;
  try {
    std::int64_t frames = encoder->finish();
    if (auto output = mux(video_path, frames, a.fps, plan)) {
      ::unlink(video_path.c_str());
      done_path = *output;
    }
  } catch (const EncoderError& e) {
    encoder->cancel();
    fail(kExitSoftware, e.description());
  } catch (const std::bad_alloc&) {
    // bad_alloc also derives from std::exception, so its handler has to stand before the general
    // one to keep its own message.
    encoder->cancel();
    fail(kExitSoftware, "Cannot finish the mix: out of memory");
  } catch (const std::exception& e) {
    encoder->cancel();
    fail(kExitSoftware, std::string("Cannot finish the mix: ") + e.what());
  }
  if (!reply("DONE " + done_path)) fail(kExitSoftware, "Cannot write to standard output");
  ::_exit(kExitOk);
}

// The two failures differ in status: 65 when the file cannot be opened as media, 70 when it was
// opened but its summary could not be written as JSON.
[[noreturn]] void run_probe(const std::string& path) {
  silence_library_logs();
  ProbeOutcome outcome = probe_media(path);
  if (!outcome.readable) fail(kExitCannotRead, "cannot read " + path);
  if (outcome.json.empty()) fail(kExitSoftware, "cannot encode probe result");
  if (!reply(outcome.json)) fail(kExitSoftware, "Cannot write to standard output");
  ::_exit(kExitOk);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Checked first because args[1] is read right below. The mode functions never return, so the
  // last line is reached only by an unknown mode.
  if (args.size() < 2) fail(kExitUsage, kUsageAny);
  if (args[1] == "encode") run_encode(args);
  if (args[1] == "probe") {
    if (args.size() != 3) fail(kExitUsage, kUsageProbe);
    run_probe(args[2]);
  }
  fail(kExitUsage, "unknown mode " + args[1]);
}
