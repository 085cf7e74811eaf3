// The command line and the framed protocol, driven as a black box over the pipes.
#include <gtest/gtest.h>

#include "fixtures.hpp"

using namespace videoenc_test;

namespace {
// The complete expected stderr, newline included, for each refused encode call.
const char* kEncodeUsage = "usage: nubo-video-encoder encode <video.mp4> <width> <height> <fps> <bitrate>\n";
}

TEST(EncoderCommandLine, RefusedWithoutTouchingFiles) {
  TempDir dir;
  const std::string video = (dir / "video.mp4").string();
  // Besides plain range errors, the cases cover how numbers are read: text after the digits, a
  // leading space, a minus sign, and 2147483648, which is one more than a signed 32-bit integer
  // holds.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "usage: nubo-video-encoder encode|probe ...\n"},
      {{"convert"}, "unknown mode convert\n"},
      {{"Encode", video}, "unknown mode Encode\n"},
      {{"probe"}, "usage: nubo-video-encoder probe <file>\n"},
      {{"probe", "a", "b"}, "usage: nubo-video-encoder probe <file>\n"},
      {{"encode", video, "1921", "1080", "30", "8000000"}, kEncodeUsage},
      {{"encode", video, "1920", "1080", "0", "8000000"}, kEncodeUsage},
      {{"encode", video, "1920", "1080", "30", "8mbit"}, kEncodeUsage},
      {{"encode", video, " 1920", "1080", "30", "8000000"}, kEncodeUsage},
      {{"encode", video, "-1920", "1080", "30", "8000000"}, kEncodeUsage},
      {{"encode", video, "1920", "1080", "2147483648", "8000000"}, kEncodeUsage},
      {{"encode", video, "1920", "1080", "30", "8000000", "extra"}, kEncodeUsage},
      {{"encode", video, "1920", "1080", "30"}, kEncodeUsage},
  };
  for (const auto& c : cases) {
    // Written again for each case, so that one case that damages the file does not make the later
    // ones fail as well.
    write_file(video, "keep me");
    auto r = run_encoder(c.args, dir.path());
    // Only a label for failure messages: the mode and, when there are more than two arguments, the
    // third one, which is the width for encode.
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : "");
    EXPECT_EQ(r.status, 64) << shown;
    EXPECT_EQ(r.err, c.line) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(read_file(video), "keep me") << shown;
  }
}

TEST(EncoderCommandLine, PlusSignAcceptedAndReadyFirst) {
  TempDir dir;
  write_file(dir / "video.mp4", "old");
  Encoder e({"encode", "video.mp4", "+64", "48", "30", "500000"}, dir.path());
  EXPECT_EQ(e.read_line(), "READY");
  // READY has been read by now, so the old file must already be gone or replaced. Either state
  // passes, because the new file need not be visible yet.
  EXPECT_FALSE(fs::exists(dir / "video.mp4") && read_file(dir / "video.mp4") == "old");  // the old file was replaced
  // No record was sent, so for the encoder the input simply ends. It must then remove the file it
  // had begun.
  auto r = e.finish();
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, "input ended before the last frame; export cancelled\n");
  EXPECT_FALSE(fs::exists(dir / "video.mp4"));
}

TEST(EncoderProtocol, InputEndingEarlyAndBadRecords) {
  const auto& fx = fixtures();
  const std::string plan = R"({"output":"final.mp4","audio":[]})";
  // A record is a length of four bytes, highest byte first, followed by that many bytes. A length
  // of 0 ends the frames, and one more record then carries the plan.
  const std::string frame = record(fx.small());
  // The cut-off cases announce more than they send: "inside a frame" promises 1000 bytes and gives
  // 100, "inside the plan" promises 200 and gives the 33 of plan. Strings with zero bytes are
  // built with an explicit length, since a plain literal would stop at the first zero.
  struct Case {
    const char* name;
    std::string input;  // everything after READY
    int status;
    std::string line;   // the diagnostic line, or its beginning when prefix is set
    // Set where the rest of the line is a detail that the test does not fix, such as the reason a
    // plan was refused.
    bool prefix = false;
  } cases[] = {
      {"nothing", "", 75, "input ended before the last frame; export cancelled"},
      {"2 of 4 length bytes", frame + std::string("\x00\x00", 2), 75,
       "input ended before the last frame; export cancelled"},
      {"inside a frame", frame + be32(1000) + fx.small().substr(0, 100), 75,
       "input ended inside a frame; export cancelled"},
      {"before the plan", frame + be32(0), 75, "input ended before the finish plan; export cancelled"},
      {"inside the plan length", frame + be32(0) + std::string("\x00", 1), 75,
       "input ended before the finish plan; export cancelled"},
      {"inside the plan", frame + be32(0) + be32(200) + plan, 75,
       "input ended before the finish plan; export cancelled"},
      {"empty plan record", frame + be32(0) + be32(0), 64, "invalid finish plan: ", true},
      {"plan not an object", frame + be32(0) + record("[1]"), 64, "invalid finish plan: ", true},
      {"volume as text", frame + be32(0) +
           record(R"({"output":"o.mp4","audio":[{"path":"a.wav","startMs":0,"trimStartMs":0,"volume":"1","fadeInMs":0,"fadeOutMs":0}]})"),
       64, "invalid finish plan: ", true},
      {"deeply nested plan", frame + be32(0) + record(std::string(100000, '[') + std::string(100000, ']')), 64,
       "invalid finish plan: ", true},
      {"plan record too large", frame + be32(0) + be32(0x7fffffff), 64, "invalid finish plan: ", true},
      {"no frames", be32(0) + record(plan), 70, "No frames were written"},
      {"frame record too large", be32(0x40000000), 70, "frame record too large", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Encoder e({"encode", "video.mp4", "64", "48", "30", "500000"}, dir.path());
    // Waiting for READY first makes sure that the failure comes from the input and not from the
    // start.
    ASSERT_EQ(e.read_line(), "READY") << c.name;
    e.send(c.input);
    auto r = e.finish();
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.prefix) {
      // rfind with position 0 can match only at the beginning, so a result of 0 means that err
      // starts with the line.
      EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << c.name << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.line + "\n") << c.name;
    }
    // The prefix cases need this most, as their comparison would not notice further lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": exactly one line";
    EXPECT_FALSE(fs::exists(dir / "video.mp4")) << c.name << ": partial video left behind";
    EXPECT_FALSE(fs::exists(dir / "final.mp4")) << c.name;
  }
}

TEST(EncoderProtocol, BadFramesAreAnsweredAndLeaveNoGap) {
  const auto& fx = fixtures();
  TempDir dir;
  // The input is 10 good frames, 3 bad ones, a PNG and 19 more good frames: 33 records, of which
  // 30 are usable.
  std::vector<std::string> frames(fx.frames().begin(), fx.frames().begin() + 10);
  frames.push_back(fx.wrong_size());
  frames.push_back("this is not an image");
  frames.push_back(std::string("\xff\xd8\xff", 3));  // a JPEG signature and nothing else
  frames.push_back(fx.png());
  frames.insert(frames.end(), fx.frames().begin() + 10, fx.frames().begin() + 29);
  auto r = encode(dir.path(), "video.mp4", 320, 240, 30, frames, {{"output", "unused.mp4"}, {"audio", nlohmann::json::array()}});
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  // Each record gets one answer and READY comes before them, so the answer to frames[k] is
  // replies[k + 1]. The first bad frame is frames[10] and is answered in replies[11].
  ASSERT_EQ(r.replies.size(), frames.size() + 1);
  EXPECT_EQ(r.replies[0], "READY");
  EXPECT_EQ(r.replies[11], "BAD frame is 640x480, expected 320x240");
  EXPECT_EQ(r.replies[12], "BAD frame is not a decodable image");
  EXPECT_EQ(r.replies[13], "BAD frame is not a decodable image");
  EXPECT_EQ(r.replies[14], "OK");  // a PNG frame
  int ok = static_cast<int>(std::count(r.replies.begin(), r.replies.end(), "OK"));
  // 10 + 1 + 19: the good frames on both sides of the bad ones and the PNG.
  EXPECT_EQ(ok, 30);
  // A relative video path is reported as an absolute one; the plan's output is not made.
  EXPECT_EQ(r.done_line, "DONE " + (dir / "video.mp4").string());
  // A refused frame is reported in its reply only, and does not show up on stderr.
  EXPECT_EQ(r.exit.err, "");
  EXPECT_FALSE(fs::exists(dir / "unused.mp4"));
  auto probe = ffprobe_json(dir / "video.mp4", "stream=nb_frames,duration", "-select_streams v");
  ASSERT_TRUE(probe.contains("streams")) << probe.dump();
  // The refused frames take no place on the time line: 30 frames at 30 fps last exactly one
  // second, while 33 would last 1.1 seconds.
  EXPECT_EQ(probe["streams"][0]["nb_frames"], "30");
  EXPECT_EQ(probe["streams"][0]["duration"], "1.000000");
}
