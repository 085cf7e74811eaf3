// What the frame writer produces, read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include "fixtures.hpp"

using namespace videoenc_test;

namespace {
nlohmann::json empty_plan() { return {{"output", "final.mp4"}, {"audio", nlohmann::json::array()}}; }
}

TEST(FrameWriter, ThirtyFramesAtThirtyFpsIsOneSecondOfH264High) {
  const auto& fx = fixtures();
  TempDir dir;
  auto r = encode(dir.path(), (dir / "video.mp4").string(), 320, 240, 30, fx.frames(), empty_plan());
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  EXPECT_EQ(r.done_line, "DONE " + (dir / "video.mp4").string());
  auto info = ffprobe_json(dir / "video.mp4",
                           "stream=codec_name,profile,width,height,pix_fmt,color_primaries,color_transfer,"
                           "color_space,color_range,nb_frames,duration:format=format_name");
  ASSERT_EQ(info["streams"].size(), 1u) << info.dump();
  const auto& s = info["streams"][0];
  EXPECT_EQ(s["codec_name"], "h264");
  EXPECT_EQ(s["profile"], "High");
  EXPECT_EQ(s["width"], 320);
  EXPECT_EQ(s["height"], 240);
  EXPECT_EQ(s["pix_fmt"], "yuv420p");
  EXPECT_EQ(s["color_range"], "tv");
  EXPECT_EQ(s["color_primaries"], "bt709");
  EXPECT_EQ(s["color_transfer"], "bt709");
  EXPECT_EQ(s["color_space"], "bt709");
  EXPECT_EQ(s["nb_frames"], "30");
  EXPECT_EQ(s["duration"], "1.000000");
  EXPECT_NE(info["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);

  // Every frame is shown for exactly 1/30 s, in order.
  auto frames = ffprobe_json(dir / "video.mp4", "frame=pts_time,key_frame", "-select_streams v");
  ASSERT_EQ(frames["frames"].size(), 30u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_NEAR(to_double(frames["frames"][i]["pts_time"]), i / 30.0, 1e-4) << i;
  }
  // The whole file decodes without a single complaint.
  auto decode = run_shell("ffmpeg -nostdin -v error -i " + quote((dir / "video.mp4").string()) + " -f null - 2>&1");
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.out, "");
}

TEST(FrameWriter, FramesSentAheadOfTheirAnswersAreEncodedOnceEachInOrder) {
  // Thirty grey frames, each 7 levels lighter than the one before, all sent
  // before a single answer is read, so the encoder holds several at once.
  TempDir dir;
  auto made = run_shell("cd " + quote(dir.path().string()) +
                        " && ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=64x48:r=30,geq=lum=20+7*N:cb=128:cr=128'"
                        " -frames:v 30 -q:v 1 -start_number 0 g%03d.jpg");
  ASSERT_EQ(made.status, 0);
  Encoder e({"encode", "video.mp4", "64", "48", "30", "500000"}, dir.path());
  ASSERT_EQ(e.read_line(), "READY");
  std::string all;
  for (int i = 0; i < 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "g%03d.jpg", i);
    all += record(read_file(dir / name));
  }
  ASSERT_TRUE(e.send(all + be32(0) + record(empty_plan().dump())));
  for (int i = 0; i < 30; ++i) ASSERT_EQ(e.read_line(), "OK") << i;
  auto exit = e.finish();
  ASSERT_EQ(exit.status, 0) << exit.err;

  // Frame i of the video has the grey of picture i (drawn as 20 + 7i in 16..235, read back as 0..255).
  auto raw = run_shell("ffmpeg -nostdin -v error -i " + quote((dir / "video.mp4").string()) + " -f rawvideo -pix_fmt gray -");
  ASSERT_EQ(raw.out.size(), 30u * 64 * 48);
  for (int i = 0; i < 30; ++i) {
    const auto y = static_cast<unsigned char>(raw.out[static_cast<std::size_t>(i) * 64 * 48 + 24 * 64 + 32]);
    EXPECT_NEAR(y, (4 + 7 * i) * 255.0 / 219.0, 2.5) << "frame " << i;
  }
}

TEST(FrameWriter, KeyFrameAtLeastEveryTwoSeconds) {
  const auto& fx = fixtures();
  TempDir dir;
  // 25 frames at 5 fps: a key frame is due at least every 10 frames.
  std::vector<std::string> frames;
  for (int i = 0; i < 25; ++i) frames.push_back(fx.frames()[i % 30]);
  auto r = encode(dir.path(), "video.mp4", 320, 240, 5, frames, empty_plan(), 300000);
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  auto info = ffprobe_json(dir / "video.mp4", "frame=key_frame:stream=duration", "-select_streams v");
  ASSERT_EQ(info["frames"].size(), 25u);
  int since_key = 0, keys = 0;
  for (const auto& f : info["frames"]) {
    if (f["key_frame"] == 1) {
      since_key = 0;
      ++keys;
    } else {
      ++since_key;
    }
    EXPECT_LT(since_key, 10);
  }
  EXPECT_GE(keys, 3);
  EXPECT_EQ(info["streams"][0]["duration"], "5.000000");
  // x264 writes its settings into the stream: CABAC on, key-frame interval 2 x fps.
  auto sei = run_shell("strings " + quote((dir / "video.mp4").string()) + " | grep -m1 x264");
  EXPECT_NE(sei.out.find("cabac=1"), std::string::npos) << sei.out;
  EXPECT_NE(sei.out.find("keyint=10"), std::string::npos) << sei.out;
}

TEST(FrameWriter, PureRedDecodesToBt709LimitedRange) {
  const auto& fx = fixtures();
  TempDir dir;
  std::vector<std::string> frames(3, fx.red());
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, frames, empty_plan(), 500000);
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  auto raw = run_shell("ffmpeg -nostdin -v error -i " + quote((dir / "video.mp4").string()) +
                       " -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(raw.out.size(), 64u * 48 * 3 / 2);
  const auto y = static_cast<unsigned char>(raw.out[64 * 24 + 32]);   // the middle of the picture
  const auto u = static_cast<unsigned char>(raw.out[64 * 48 + 32 * 12 + 16]);
  const auto v = static_cast<unsigned char>(raw.out[64 * 48 + 32 * 24 + 32 * 12 + 16]);
  // BT.709 limited range: Y = 16 + 219 * 0.2126 = 63; BT.601 would give 81.
  EXPECT_NEAR(y, 63, 1);
  EXPECT_NEAR(u, 102, 2);
  EXPECT_NEAR(v, 240, 2);
}

TEST(FrameWriter, UnwritableDestinationFailsBeforeReady) {
  TempDir dir;
  auto r = run_encoder({"encode", (dir / "missing" / "video.mp4").string(), "64", "48", "30", "500000"});
  EXPECT_EQ(r.status, 70);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Cannot create " + (dir / "missing" / "video.mp4").string() + ": ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  // Sizes the H.264 encoder cannot take.
  r = run_encoder({"encode", (dir / "video.mp4").string(), "40000", "48", "30", "500000"});
  EXPECT_EQ(r.status, 70);
  EXPECT_EQ(r.err, "H.264 encoder rejected 40000x48\n");
  EXPECT_FALSE(fs::exists(dir / "video.mp4"));
}
