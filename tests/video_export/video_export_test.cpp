// The video export commands end to end through the dispatcher: with a stub
// encoder for the failure paths and races, and with the real encoder for a
// short export that ffprobe checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "app_fixture.hpp"
#include "core/helper_locator.hpp"
#include "core/helpers.hpp"
#include "image_fixtures.hpp"
#include "slideshow_audio/slideshow_audio.hpp"
#include "video_export/video_jobs.hpp"

namespace nubo {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so comparing the result with "kept" also
// fails when the file has vanished.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A JPEG of the given size made by ffmpeg, once per test program.
std::string jpeg(const fs::path&, int w, int h) {
  // The folder is static and the file name holds the size, so ffmpeg runs once for each size and
  // later tests read the same file.
  static fixtures::TempDir made;
  fs::path out = made.path() / ("frame-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
  if (!fs::exists(out)) {
    int status = 0;
    fixtures::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                      " -frames:v 1 " + fixtures::shell_quote(out.string()),
                  &status);
    // A failed ffmpeg run is recorded here but does not stop the test, because a function that
    // returns a value cannot use ASSERT.
    EXPECT_EQ(status, 0);
  }
  return read_all(out);
}

// An application with its own work folder, set up so that exports run against the encoder found in
// helper_dir. The methods wrap the export commands, so a test reads as begin, frame, finish or
// cancel.
struct VideoApp {
  TestApp t{false};
  fixtures::TempDir work;  // the user's folder: output and music
  // Guards events: the cancel test sends a frame from a second thread, so the sink does not always
  // run on the thread of the test.
  std::mutex events_mutex;
  std::vector<Json> events;

  // The default is the folder of the stub encoder; the tests of the real encoder pass NUBO_BIN_DIR
  // instead.
  explicit VideoApp(const char* helper_dir = NUBO_STUB_BIN_DIR) {
    set_helper_folder_for_test(helper_dir);
    // Points at a folder that does not exist, so no test depends on the built-in songs by
    // accident. A test that needs them must set the folder again after constructing VideoApp.
    set_builtin_music_folder_for_test(fs::path("/nonexistent-music"));
    // Without this grant the output and music paths in work would be refused, as the "not granted"
    // cases below show for another folder.
    t.grants().grant_folder(work.path().string(), true);
    t.app->context.set_event_sink([this](const std::string& name, const std::string& payload) {
      std::lock_guard lock(events_mutex);
      // A payload that is not valid JSON is stored as null. The number of events then stays right
      // and the comparison of its content fails.
      if (name == "video-export:progress") events.push_back(parse_json_strict(payload).value_or(Json()));
    });
  }
  VideoJobs& jobs() { return *t.app->context.state<VideoJobs>("videoJobs"); }
  fs::path video_folder() const { return t.app->dirs.cache_dir / "video-export"; }
  // A folder that was never made and one that has been emptied both count as clean. If is_empty
  // fails it returns false, so an unreadable folder fails the test.
  bool video_folder_empty() const {
    std::error_code ec;
    return !fs::exists(video_folder()) || fs::is_empty(video_folder(), ec);
  }
  fs::path output() const { return work.path() / "Show.mp4"; }

  // A valid request whose defaults match the 32x32 video that the stub's probe answer describes.
  // Tests change single fields of it.
  Json request(std::uint32_t frames, Json audio = Json::array(), std::uint32_t w = 32, std::uint32_t h = 32,
               std::uint32_t fps = 30) {
    return Json{{"outputPath", output().string()}, {"widthPx", w}, {"heightPx", h},
                {"fps", fps},                      {"totalFrames", frames}, {"audio", std::move(audio)}};
  }
  // Starts an export without music and returns its job id, or an empty string when the reply has
  // none.
  std::string begin(std::uint32_t frames) {
    Json r = t.ok("video_export_begin", Json{{"request", request(frames)}});
    return r.value("jobId", "");
  }
  // The JPEG bytes are the raw body of the call, while job id and index travel beside them as
  // percent-encoded JSON in the nubo-export header. The reply is returned as it is, since callers
  // expect success in some places and an error in others.
  Reply frame(const std::string& id, std::uint32_t index, const std::string& bytes) {
    Json meta = Json{{"jobId", id}, {"frameIndex", index}};
    return t.raw("video_export_write_frame", "nubo-export", percent_encode_component(json_dump(meta)), bytes);
  }
};

// A reply that is no error is recorded as a failure but does not end the test. A body that cannot
// be parsed becomes null, so the caller's comparison of code or message fails instead of crashing.
Json error_of(const Reply& r) {
  EXPECT_EQ(r.kind, Reply::Kind::Error) << r.body;
  return parse_json_strict(r.body).value_or(Json());
}

TEST(VideoExportBegin, RefusalsLeaveNoJobAndNoFolder) {
  VideoApp v;
  fs::path song = v.work / "song.wav";
  // A few bytes are enough, because the stub's probe goes by the extension and does not look into
  // the file.
  fixtures::write_file(song, "RIFF....WAVE");
  fixtures::TempDir elsewhere;  // never granted
  fixtures::write_file(elsewhere / "song.wav", "RIFF....WAVE");
  fs::path ogg = v.work / "song.ogg";
  fixtures::write_file(ogg, "OggS");
  // The space and the letters outside ASCII must come back unchanged in the error message.
  fs::path empty = v.work / "Nhạc trống.mp3";
  fixtures::write_file(empty, "");
  // A valid audio item; each case spoils one field of it or uses it with a bad path.
  auto item = [&](const fs::path& p) {
    return Json{{"path", p.string()}, {"startMs", 0},    {"trimStartMs", 0}, {"durationMs", nullptr},
                {"volume", 1},        {"fadeInMs", 0},   {"fadeOutMs", 0}};
  };
  // change spoils a request that is otherwise valid. An empty code or message means that this part
  // of the error is not checked.
  struct Case {
    std::string name;
    std::function<void(Json&)> change;
    std::string code, message;
  };
  // The numbers sit just outside the limits, such as 15 and 4097 for a width from 16 to 4096, with
  // 1919 as an odd width within them. The .mov case also sets fps to 0 and still expects
  // path_rejected, which fixes the order: the output path is judged before the frame rate.
  std::vector<Case> cases = {
      {"width 15", [](Json& r) { r["widthPx"] = 15; }, "invalid_argument", "widthPx must be an even number between 16 and 4096"},
      {"width 4097", [](Json& r) { r["widthPx"] = 4097; }, "invalid_argument", "widthPx must be an even number between 16 and 4096"},
      {"width 1919", [](Json& r) { r["widthPx"] = 1919; }, "invalid_argument", "widthPx must be an even number between 16 and 4096"},
      {"height 0", [](Json& r) { r["heightPx"] = 0; }, "invalid_argument", "heightPx must be an even number between 16 and 4096"},
      {"fps 0", [](Json& r) { r["fps"] = 0; }, "invalid_argument", "fps must be between 1 and 60"},
      {"fps 61", [](Json& r) { r["fps"] = 61; }, "invalid_argument", "fps must be between 1 and 60"},
      {"frames 0", [](Json& r) { r["totalFrames"] = 0; }, "invalid_argument", "totalFrames must be between 1 and 216000"},
      {"frames 216001", [](Json& r) { r["totalFrames"] = 216001; }, "invalid_argument", "totalFrames must be between 1 and 216000"},
      {"65 audio items", [&](Json& r) { for (int i = 0; i < 65; ++i) r["audio"].push_back(item(song)); },
       "invalid_argument", "At most 64 audio items are supported"},
      {"negative trim", [&](Json& r) { Json a = item(song); a["trimStartMs"] = -1; r["audio"].push_back(a); },
       "invalid_argument", "audio trimStartMs must be a finite number \u2265 0"},
      {"duration 0", [&](Json& r) { Json a = item(song); a["durationMs"] = 0; r["audio"].push_back(a); },
       "invalid_argument", "audio durationMs must be > 0 or null"},
      {"volume 1.0001", [&](Json& r) { Json a = item(song); a["volume"] = 1.0001; r["audio"].push_back(a); },
       "invalid_argument", "audio volume must be between 0 and 1"},
      {".ogg music", [&](Json& r) { r["audio"].push_back(item(ogg)); }, "path_rejected", ""},
      // told as empty, before the encoder is asked whether it can decode it
      {"empty music", [&](Json& r) { r["audio"].push_back(item(empty)); }, "invalid_argument",
       "Audio file is empty: " + empty.string()},
      {".mov output", [&](Json& r) { r["outputPath"] = (v.work / "Show.mov").string(); r["fps"] = 0; }, "path_rejected", ""},
      {"output not granted", [&](Json& r) { r["outputPath"] = (elsewhere / "Show.mp4").string(); }, "path_rejected",
       "Path has not been granted by the user: " + (elsewhere / "Show.mp4").string()},
      {"music not granted", [&](Json& r) { r["audio"].push_back(item(elsewhere / "song.wav")); }, "path_rejected",
       "Path has not been granted by the user: " + (elsewhere / "song.wav").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh request, but all share one VideoApp, so a job or folder left
    // by one case would show in the next.
    Json request = v.request(10);
    c.change(request);
    Json e = v.t.error_json("video_export_begin", Json{{"request", request}});
    if (!c.code.empty()) { EXPECT_EQ(e["code"], c.code) << e; }
    if (!c.message.empty()) { EXPECT_EQ(e["message"], c.message); }
    EXPECT_TRUE(v.video_folder_empty());
  }
  EXPECT_FALSE(fs::exists(v.output()));
  // Accepted edges: 16 and 4096, fps 60, 216000 frames, 64 items, startMs -0.0, FLAC in capitals, no durationMs.
  fs::path flac = v.work / "SONG.FLAC";
  fixtures::write_file(flac, "fLaC");
  Json request = v.request(216000, Json::array(), 16, 4096, 60);
  // Item 0 is the FLAC file and the other 63 are the same song, which also shows that one path may
  // appear more than once.
  for (int i = 0; i < 64; ++i) request["audio"].push_back(item(i ? song : flac));
  // Negative zero equals 0 in a comparison, so a check for numbers below 0 must let it through.
  request["audio"][0]["startMs"] = -0.0;
  // A missing durationMs must be accepted just like the null that item() writes.
  request["audio"][1].erase("durationMs");
  Json started = v.t.ok("video_export_begin", Json{{"request", request}});
  ASSERT_TRUE(started.contains("jobId"));
  // true means that a running job was stopped, so the begin above had really started one.
  EXPECT_TRUE(v.t.ok("video_export_cancel", Json{{"jobId", started["jobId"]}}).get<bool>());
  EXPECT_TRUE(v.video_folder_empty());
}

TEST(VideoExportFrames, OrderSizesBadRepliesAndTheFramesMissingAtFinish) {
  VideoApp v;
  fixtures::write_file(v.output(), "the user's earlier video");
  std::string frame = jpeg(v.work.path(), 32, 32);
  // The width differs from the export's 32 while the height fits, so one wrong side must be enough
  // for a refusal.
  std::string wrong = jpeg(v.work.path(), 48, 32);
  ::setenv("NUBO_STUB_BAD", "1", 1);
  ::setenv("NUBO_STUB_AT", "7", 1);
  // The stub reads its environment when its process starts, so the variables must be set before
  // this call.
  std::string id = v.begin(300);
  ASSERT_FALSE(id.empty());
  // The id also names folders in the cache, as the export-sources path below shows, and here it is
  // held to letters, digits and hyphens.
  EXPECT_TRUE(std::regex_match(id, std::regex("video-[0-9]+-[0-9]+")));

  // The size test comes before the job is looked up.
  EXPECT_EQ(error_of(v.frame("no-such-job", 0, ""))["message"], "A frame must be 1 byte to 64 MB of JPEG");
  EXPECT_EQ(error_of(v.frame("no-such-job", 0, frame))["message"], "No video export job no-such-job");
  // A refused frame leaves the job as it was: after this one and the two below, frame 0 is still
  // the one expected.
  EXPECT_EQ(error_of(v.frame(id, 1, frame))["message"], "Expected frame 0, received frame 1");
  Json sized = error_of(v.frame(id, 0, wrong));
  EXPECT_EQ(sized["message"], "Frame is 48\u00D732 px, the export is 32\u00D732 px");
  EXPECT_EQ(sized["code"], "invalid_argument");
  EXPECT_EQ(error_of(v.frame(id, 0, "not a jpeg"))["code"], "decode_failed");

  // Stops one frame short of the 300, so that the first finish has something to refuse.
  for (std::uint32_t i = 0; i < 299; ++i) {
    Reply r = v.frame(id, i, frame);
    // The stub counts the records it receives, and its BAD answer to record 7 arrives at index 7.
    // So none of the frames refused above was passed on to the encoder.
    if (i == 7) {
      Json e = error_of(r);
      EXPECT_EQ(e["code"], "decode_failed");
      // The stub's line is "BAD frame is not a decodable image"; the word BAD is dropped and the
      // rest follows the frame number.
      EXPECT_EQ(e["message"], "Frame 7 was rejected: frame is not a decodable image");
      // The stub answers BAD only once. The retry is its record 8, so from here on its count is
      // one ahead of the frame index.
      r = v.frame(id, i, frame);  // the same index again
    }
    ASSERT_EQ(r.kind, Reply::Kind::Json) << i << ": " << r.body;
    // The stub ends every second OK with a carriage return, so this also shows that such an answer
    // is accepted. framesWritten is a count and therefore one more than the index.
    EXPECT_EQ(parse_json_strict(r.body).value(), (Json{{"framesWritten", i + 1}, {"totalFrames", 300}}));
  }
  // The export sources of the job go with any finish, even one refused for missing frames.
  fs::path sources = v.t.app->dirs.cache_dir / "export-sources" / id;
  // Made by hand so that its removal by finish can be seen.
  fs::create_directories(sources);
  // A finish that comes too early is refused but does not end the job: the missing frame is
  // accepted below and the second finish succeeds.
  Json missing = v.t.error_json("video_export_finish", Json{{"jobId", id}});
  EXPECT_EQ(missing["message"], "Only 299 of 300 frames were written");
  EXPECT_EQ(missing["code"], "invalid_argument");
  EXPECT_FALSE(fs::exists(sources));
  // Until a finish succeeds, the file already at the output path stays untouched.
  EXPECT_EQ(read_all(v.output()), "the user's earlier video");

  ASSERT_EQ(v.frame(id, 299, frame).kind, Reply::Kind::Json);
  EXPECT_EQ(error_of(v.frame(id, 300, frame))["message"], "All 300 frames were already written");
  Json done = v.t.ok("video_export_finish", Json{{"jobId", id}});
  // Length and codecs come from the stub's fixed probe answer, which is why 300 frames at 30 fps
  // give 1000 ms here and not 10000. Only path and size depend on the delivered file.
  EXPECT_EQ(done, (Json{{"path", v.output().string()},
                        {"durationMs", 1000},
                        {"sizeBytes", fs::file_size(v.output())},
                        {"videoCodec", "h264"},
                        {"audioCodec", nullptr}}));
  EXPECT_EQ(read_all(v.output()).rfind("stub video", 0), 0u);  // replaced
  EXPECT_TRUE(v.video_folder_empty());
  {
    std::lock_guard lock(v.events_mutex);
    // 300 encoding events, one for each accepted frame, and one finalizing event. Neither the
    // rejected frame 7 nor the refused finish adds one.
    ASSERT_EQ(v.events.size(), 301u);
    EXPECT_EQ(v.events.front(), (Json{{"jobId", id}, {"phase", "encoding"}, {"framesWritten", 1}, {"totalFrames", 300}}));
    EXPECT_EQ(v.events.back(), (Json{{"jobId", id}, {"phase", "finalizing"}, {"framesWritten", 300}, {"totalFrames", 300}}));
  }
  // After delivery the job is gone: cancel stops nothing and the file stays.
  EXPECT_FALSE(v.t.ok("video_export_cancel", Json{{"jobId", id}}).get<bool>());
  EXPECT_TRUE(fs::exists(v.output()));
  // The id is not remembered after delivery, so a second finish gets the same answer as an unknown
  // job.
  EXPECT_EQ(v.t.error_json("video_export_finish", Json{{"jobId", id}})["message"], "No video export job " + id);
}

// How each broken encoder is reported; none leaves a job, a folder or a file.
TEST(VideoExportEncoder, FailuresAreReportedAndCleanedUp) {
  // at is the record at which the stub acts, counted from 0, or -1 where the mode does not depend
  // on a record.
  struct Case {
    const char* mode;
    const char* at;
    std::string expected;  // message of the first failing call
  };
  // The first encoder fails during begin, the second at its third frame, and the last two only at
  // finish. Exit status 75 is reported as a cancellation, not as a fault of the encoder. In
  // "outside" mode the stub still writes the right file, so the export is refused for the reported
  // path alone.
  const Case cases[] = {
      {"not-ready", "-1", "Video encoder failed while starting (exit status: 70): stub encoder starting\nstub: cannot open the writer"},
      {"exit75", "2", "The video export was cancelled"},
      {"outside", "-1", "Video encoder reported an unexpected file /etc/hostname"},
      {"no-video", "-1", "The exported file has no video track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    VideoApp v;
    fixtures::write_file(v.output(), "kept");
    ::setenv("NUBO_STUB_MODE", c.mode, 1);
    ::setenv("NUBO_STUB_AT", c.at, 1);
    std::string frame = jpeg(v.work.path(), 32, 32);
    // Uses call and not begin(), because "not-ready" must fail here while the other modes must get
    // through.
    Reply begun = v.t.call("video_export_begin", Json{{"request", v.request(3)}});
    std::string message;
    if (begun.kind != Reply::Kind::Json) {
      message = error_of(begun)["message"];
    } else {
      std::string id = parse_json_strict(begun.body).value()["jobId"];
      // Stops at the first refused frame, so message holds the first failure and is not
      // overwritten by the errors that follow from it.
      for (std::uint32_t i = 0; i < 3 && message.empty(); ++i) {
        Reply r = v.frame(id, i, frame);
        if (r.kind != Reply::Kind::Json) message = error_of(r)["message"];
      }
      if (message.empty()) message = v.t.error_json("video_export_finish", Json{{"jobId", id}})["message"];
      // Any of these failures ends the job for good; the page cannot go on with the same id.
      EXPECT_EQ(error_of(v.frame(id, 0, frame))["message"], "No video export job " + id);
    }
    EXPECT_EQ(message, c.expected);
    EXPECT_TRUE(v.video_folder_empty());
    // The earlier file survives because delivery to the output path comes only after all checks.
    EXPECT_EQ(read_all(v.output()), "kept");
    ::unsetenv("NUBO_STUB_MODE");
  }
}

// Signal 0 is not delivered; kill only tests whether the process exists. An ended child that
// nobody has waited for still counts as existing, so false also shows that it was reaped.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Waits up to 5 seconds, 500 steps of 10 ms, for the file to appear. The result is 0 if it never
// does, which callers must rule out before they use it.
pid_t read_pid(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(VideoExportEncoder, KilledFromOutsideDuringFrames) {
  VideoApp v;
  ::setenv("NUBO_STUB_PID", (v.work / "pid").c_str(), 1);
  std::string frame = jpeg(v.work.path(), 32, 32);
  std::string id = v.begin(5);
  // Frame 0 has been answered, so the encoder is idle between two frames when it is killed.
  ASSERT_EQ(v.frame(id, 0, frame).kind, Reply::Kind::Json);
  pid_t pid = read_pid(v.work / "pid");
  // A pid of 0 must not reach kill, where it stands for the whole process group of the test
  // program.
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  // The loss of the encoder is noticed only by the next frame call, which reports it.
  Json e = error_of(v.frame(id, 1, frame));
  EXPECT_EQ(e["code"], "external_tool");
  // Unlike exit status 75, an end by a signal is reported as a failure, together with what the
  // encoder had written to stderr.
  EXPECT_EQ(e["message"], "Video encoder failed while encoding (signal: 9 (SIGKILL)): stub encoder starting");
  // The call that reports the failure has also removed the job, so sending the same frame again
  // finds nothing.
  EXPECT_EQ(error_of(v.frame(id, 1, frame))["message"], "No video export job " + id);
  EXPECT_TRUE(v.video_folder_empty());
}

TEST(VideoExportEncoder, AHungEncoderMeetsTheStartDeadline) {
  VideoApp v;
  // Must be set before begin. 300 ms is also the time that the message below shows as 0.3 s.
  v.jobs().start_deadline = std::chrono::milliseconds(300);
  ::setenv("NUBO_STUB_MODE", "hang", 1);
  ::setenv("NUBO_STUB_PID", (v.work / "pid").c_str(), 1);
  auto started = std::chrono::steady_clock::now();
  Json e = v.t.error_json("video_export_begin", Json{{"request", v.request(3)}});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(e["code"], "external_tool");
  EXPECT_EQ(e["message"], "Video encoder failed while starting (no answer within 0.3 s): stub encoder starting");
  // A generous limit for slow machines that still lies well below the default of 30 seconds, so it
  // fails if the shortened deadline is ignored.
  EXPECT_LT(took, std::chrono::seconds(10));
  // The stub writes its pid before it hangs, so the file is there although begin failed.
  pid_t pid = read_pid(v.work / "pid");
  ASSERT_GT(pid, 0);
  // begin must return only after the encoder has been stopped and reaped; there is no waiting
  // here.
  EXPECT_FALSE(process_alive(pid));
  EXPECT_TRUE(v.video_folder_empty());
  // The begin lock is free again: the next begin works.
  ::setenv("NUBO_STUB_MODE", "ok", 1);
  std::string id = v.begin(1);
  EXPECT_FALSE(id.empty());
  // The shortened deadline belongs to the one VideoJobs object of this test; a new one starts with
  // the default.
  EXPECT_EQ(VideoJobs().start_deadline, std::chrono::seconds(30));
}

TEST(VideoExportCancel, DuringAFrameStopsTheEncoderAndKeepsTheOutput) {
  VideoApp v;
  fixtures::write_file(v.output(), "kept");
  ::setenv("NUBO_STUB_MODE", "stall", 1);
  ::setenv("NUBO_STUB_AT", "1", 1);
  ::setenv("NUBO_STUB_MARK", (v.work / "stalled").c_str(), 1);
  ::setenv("NUBO_STUB_PID", (v.work / "pid").c_str(), 1);
  std::string frame = jpeg(v.work.path(), 32, 32);
  std::string id = v.begin(3);
  // Record 0 is answered as usual; the stub stalls at record 1.
  ASSERT_EQ(v.frame(id, 0, frame).kind, Reply::Kind::Json);
  // This call blocks until the encoder answers, so it runs on its own thread and leaves this one
  // free to cancel. The lambda refers to local variables, which stay alive until get() below.
  auto pending = std::async(std::launch::async, [&] { return v.frame(id, 1, frame); });
  // The mark file appears once the stub has read the whole frame and will not answer. Cancelling
  // earlier could hit the moment before the frame was sent, which is a different case.
  for (int i = 0; i < 500 && !fs::exists(v.work / "stalled"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(v.work / "stalled"));
  EXPECT_TRUE(v.t.ok("video_export_cancel", Json{{"jobId", id}}).get<bool>());
  // The waiting call must come back by itself with the cancellation, not with a report that the
  // encoder died.
  Json e = error_of(pending.get());
  EXPECT_EQ(e["code"], "cancelled");
  EXPECT_EQ(e["message"], "The video export was cancelled");
  // Cancelling twice, or cancelling an id that never existed, is no error; the answer is just
  // false.
  EXPECT_FALSE(v.t.ok("video_export_cancel", Json{{"jobId", id}}).get<bool>());
  EXPECT_FALSE(v.t.ok("video_export_cancel", Json{{"jobId", "video-0-0"}}).get<bool>());
  // The stub never leaves its stall by itself, so it can only have been stopped from outside.
  EXPECT_FALSE(process_alive(read_pid(v.work / "pid")));
  EXPECT_TRUE(v.video_folder_empty());
  EXPECT_EQ(read_all(v.output()), "kept");
}

// The page that fed a job is gone (its web process ended and a fresh page was
// loaded): nothing will send the rest of the frames, so the encoder is stopped
// and the job folder removed at once rather than when the program quits.
TEST(VideoExportCancel, ALostPageStopsEveryJobItStarted) {
  VideoApp v;
  fixtures::write_file(v.output(), "kept");
  ::setenv("NUBO_STUB_MODE", "ok", 1);
  ::setenv("NUBO_STUB_PID", (v.work / "pid").c_str(), 1);
  std::string id = v.begin(3);
  ASSERT_EQ(v.frame(id, 0, jpeg(v.work.path(), 32, 32)).kind, Reply::Kind::Json);
  // Taken while the job runs, so the checks below concern this encoder and not one started later.
  pid_t encoder = read_pid(v.work / "pid");
  ASSERT_TRUE(process_alive(encoder));
  // Shows that there is a job folder to remove; without it the later check would prove nothing.
  EXPECT_FALSE(v.video_folder_empty());
  // The clean-up is finished when this call returns, as the checks that follow do not wait.
  v.t.app->context.page_lost();
  EXPECT_FALSE(process_alive(encoder));
  EXPECT_TRUE(v.video_folder_empty());
  // false because the job was already removed with the page, not by this call.
  EXPECT_FALSE(v.t.ok("video_export_cancel", Json{{"jobId", id}}).get<bool>());
  EXPECT_EQ(read_all(v.output()), "kept");
  // A later export starts as usual.
  EXPECT_FALSE(v.begin(1).empty());
}

TEST(VideoExportDelivery, CopiesThroughATemporaryWhenRenameFails) {
  fixtures::TempDir a;
  // A rename onto a folder fails: the copy path must then report and leave nothing.
  fixtures::write_file(a / "video.mp4", "data");
  fs::create_directories(a / "dest.mp4");
  // Neither the rename nor the copy can put a file where a folder stands, so the call must throw.
  EXPECT_THROW(deliver_video_file(a / "video.mp4", a / "dest.mp4"), CommandError);
  EXPECT_TRUE(fs::is_directory(a / "dest.mp4"));
  // A copy in progress would lie beside the destination under a name with .tmp, so the whole
  // folder is searched for one.
  for (const auto& entry : fs::directory_iterator(a.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // A failed delivery must not lose the video: the source is still there for another attempt.
  EXPECT_EQ(read_all(a / "video.mp4"), "data");
  // /dev/shm is another volume than the temporary folder on most machines.
  if (fs::is_directory("/dev/shm")) {
    struct stat s1 {}, s2 {};
    ::stat(a.path().c_str(), &s1);
    ::stat("/dev/shm", &s2);
    // A rename cannot cross from one device to another, so different device numbers force the
    // copy. On one device the rename would succeed and this part would show nothing.
    if (s1.st_dev != s2.st_dev) {
      // The process id keeps test programs that run at the same time from using the same file.
      fs::path dest = fs::path("/dev/shm") / ("nubo-deliver-" + std::to_string(::getpid()) + ".mp4");
      deliver_video_file(a / "video.mp4", dest);
      EXPECT_EQ(read_all(dest), "data");
      // Delivery is a move, so after a successful copy the source is removed, just as a rename
      // would do.
      EXPECT_FALSE(fs::exists(a / "video.mp4"));
      fs::remove(dest);
    }
  }
}

// The real encoder: a short export with a built-in song, read back with ffprobe.
TEST(VideoExportReal, ShortExportWithABuiltInSong) {
  if (!fs::exists(fs::path(NUBO_BIN_DIR) / "nubo-video-encoder")) GTEST_SKIP() << "encoder not built";
  VideoApp v(NUBO_BIN_DIR);
  // Must come after VideoApp, whose constructor points the music folder at a place that does not
  // exist.
  set_builtin_music_folder_for_test(fs::path(NUBO_MUSIC_DIR));
  ASSERT_TRUE(fs::exists(fs::path(NUBO_MUSIC_DIR) / "morning-vows.mp3"));
  int status = 0;
  fixtures::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -frames:v 45 -q:v 3 " +
                    fixtures::shell_quote((v.work / "f%03d.jpg").string()),
                &status);
  ASSERT_EQ(status, 0);
  // The song starts 200 ms into the video and has no set length, so it also has to be cut at the
  // end of the 1500 ms.
  Json song = Json{{"path", (fs::path(NUBO_MUSIC_DIR) / "morning-vows.mp3").string()},
                   {"startMs", 200}, {"trimStartMs", 0}, {"durationMs", nullptr},
                   {"volume", 0.8},  {"fadeInMs", 100},  {"fadeOutMs", 300}};
  Json begun = v.t.ok("video_export_begin", Json{{"request", v.request(45, Json::array({song}), 320, 240, 30)}});
  std::string id = begun["jobId"];
  for (std::uint32_t i = 0; i < 45; ++i) {
    char name[32];
    // ffmpeg numbers its pictures from 001 while frame indexes start at 0, so index 0 is sent from
    // f001.jpg.
    std::snprintf(name, sizeof name, "f%03u.jpg", i + 1);
    Reply r = v.frame(id, i, read_all(v.work / name));
    ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  }
  Json done = v.t.ok("video_export_finish", Json{{"jobId", id}});
  EXPECT_EQ(done["videoCodec"], "h264");
  // The song is an MP3, so this shows that the sound was encoded anew and not copied into the
  // file.
  EXPECT_EQ(done["audioCodec"], "aac");
  // 45 frames at 30 fps are 1500 ms. The tolerance leaves room for audio, which is stored in
  // blocks that need not end with the last video frame.
  EXPECT_NEAR(done["durationMs"].get<double>(), 1500, 25);
  std::string probe = fixtures::run(
      "ffprobe -v error -show_entries stream=codec_name,profile,width,height,r_frame_rate,nb_frames,sample_rate,channels "
      "-of json " + fixtures::shell_quote(v.output().string()));
  Json p = parse_json_strict(probe).value_or(Json());
  // Exactly two streams, with the video first, which is the order the two lines below rely on.
  ASSERT_EQ(p["streams"].size(), 2u) << probe;
  const Json& video = p["streams"][0];
  const Json& audio = p["streams"][1];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["profile"], "High");
  EXPECT_EQ(video["width"], 320);
  EXPECT_EQ(video["height"], 240);
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  // ffprobe gives this count as text. A dropped or doubled frame would change it.
  EXPECT_EQ(video["nb_frames"], "45");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], 2);
  EXPECT_TRUE(v.video_folder_empty());
  // The song was read through its staged copy in the cache.
  EXPECT_FALSE(fs::is_empty(v.t.app->dirs.cache_dir / "slideshow-audio"));
}

// Music that only has a music file's name fails the export at its start:
// no encoder runs and no frame is asked for.
TEST(VideoExportReal, MusicThatCannotBeDecodedFailsTheBegin) {
  if (!fs::exists(fs::path(NUBO_BIN_DIR) / "nubo-video-encoder")) GTEST_SKIP() << "encoder not built";
  // The real encoder is needed here, since the stub takes any file with a music extension for
  // music.
  VideoApp v(NUBO_BIN_DIR);
  fs::path text = v.work / "First Dance.mp3";
  // The .mp3 name passes the check of the extension and the file is not empty, so only an attempt
  // to read it as sound can find the fault.
  fixtures::write_file(text, "Dear guests, the first dance starts at nine.\n");
  Json item = Json{{"path", text.string()}, {"startMs", 0}, {"trimStartMs", 0}, {"durationMs", nullptr},
                   {"volume", 1},          {"fadeInMs", 0}, {"fadeOutMs", 0}};
  Json e = v.t.error_json("video_export_begin", Json{{"request", v.request(30, Json::array({item}), 64, 48, 30)}});
  EXPECT_EQ(e["code"], "decode_failed");
  // Only the beginning is fixed: after the path comes a reason whose wording this test leaves
  // open.
  EXPECT_EQ(e["message"].get<std::string>().rfind("Audio file cannot be decoded: " + text.string() + ": ", 0), 0u) << e;
  EXPECT_TRUE(v.video_folder_empty());
  // Looks into the job map itself, because a failed begin returns no id with which a leftover job
  // could be asked for.
  EXPECT_TRUE(v.jobs().registry.with([](VideoJobMap& m) { return m.jobs.empty(); }));
  EXPECT_FALSE(fs::exists(v.output()));
}

}  // namespace
}  // namespace nubo

namespace nubo {
namespace {

// The developer tool runs the program's own set-up: the built-in song is
// found in the installed resource folder beside it, with no test override.
TEST(VideoExportCli, ABuiltInSongThroughNuboCmd) {
  fs::path song = fs::path(NUBO_MUSIC_DIR) / "golden-hour.mp3";
  if (!fs::exists(song)) GTEST_SKIP() << "resources not generated";
  // Serves as home, cache and data folder of the tool, so that the run does not use those of the
  // person who runs the tests.
  fixtures::TempDir home;
  std::string frame = jpeg(home.path(), 64, 48);
  fixtures::write_file(home / "frame.jpg", frame);
  fs::path out = home / "Show.mp4";
  // nubo-cmd fills "$2.jobId" in (percent-encoded as "%242.jobId").
  std::string header = percent_encode_component(R"({"jobId":"$2.jobId","frameIndex":0})");
  // One command on each line, run in order. $2 stands for the reply to the second line, which is
  // the begin, so a line added before it would require new numbers in the header and in the finish
  // command.
  std::string script =
      json_dump(Json{{"command", "slideshow_stage_audio"}, {"args", {{"path", song.string()}}}}) + "\n" +
      json_dump(Json{{"command", "video_export_begin"},
                     {"args", {{"request", {{"outputPath", out.string()}, {"widthPx", 64}, {"heightPx", 48}, {"fps", 10},
                                            {"totalFrames", 1},
                                            {"audio", Json::array({{{"path", song.string()}, {"startMs", 0},
                                                                    {"trimStartMs", 0}, {"volume", 1},
                                                                    {"fadeInMs", 0}, {"fadeOutMs", 0}}})}}}}}}) + "\n" +
      json_dump(Json{{"command", "video_export_write_frame"}, {"args", Json::object()},
                     {"bodyFile", (home / "frame.jpg").string()}, {"headers", {{"nubo-export", header}}}}) + "\n" +
      json_dump(Json{{"command", "video_export_finish"}, {"args", {{"jobId", "$2.jobId"}}}}) + "\n";
  fixtures::write_file(home / "script.jsonl", script);
  // Only the home folder is granted. The song lies outside it and must be accepted as a built-in
  // one.
  ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd",
                  {"--grant", home.path().string() + ":w", "--script", (home / "script.jsonl").string()}};
  cmd.env = std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_CACHE_HOME", (home / "cache").string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"PATH", "/usr/bin:/bin"}};
  std::string output = run_tool_with_timeout(cmd, 120, "nubo-cmd").stdout_bytes;
  // The staged copy is named after the SHA-256 of the song's content, so the test can work out the
  // expected path by itself.
  std::string staged = (home / "cache" / "com.nubo.album" / "slideshow-audio").string() + "/" +
                       sha256_hex(read_all(song)) + ".mp3";
  EXPECT_NE(output.find("result: {\"path\":\"" + staged + "\"}"), std::string::npos) << output;
  EXPECT_NE(output.find("event: video-export:progress {\"jobId\":\"video-"), std::string::npos) << output;
  EXPECT_NE(output.find("\"phase\":\"finalizing\""), std::string::npos) << output;
  // The search is for literal text, so it also fixes the order of the keys: videoCodec, then
  // audioCodec, then the end of the object.
  EXPECT_NE(output.find("\"videoCodec\":\"h264\",\"audioCodec\":\"aac\"}"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace nubo
