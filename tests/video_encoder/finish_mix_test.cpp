// The finish plan: music placed, faded and mixed into AAC under the unchanged video.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixtures.hpp"

using namespace videoenc_test;
using nlohmann::json;

namespace {

std::vector<std::string> small_frames(int n) { return std::vector<std::string>(static_cast<std::size_t>(n), fixtures().small()); }

// The file's first audio stream decoded to 48 kHz stereo float.
std::vector<float> decode_audio(const fs::path& file) {
  auto r = run_shell("ffmpeg -nostdin -v error -i " + quote(file.string()) + " -map 0:a:0 -f f32le -ac 2 -ar 48000 -");
  std::vector<float> out(r.out.size() / sizeof(float));
  std::memcpy(out.data(), r.out.data(), out.size() * sizeof(float));
  return out;
}

double rms(const std::vector<float>& s, double from_s, double to_s) {
  auto a = static_cast<std::size_t>(from_s * 48000) * 2, b = static_cast<std::size_t>(to_s * 48000) * 2;
  b = std::min(b, s.size());
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Per-packet hashes, sizes and times of the video stream, copied without decoding.
std::string video_packets(const fs::path& file) {
  auto r = run_shell("ffmpeg -nostdin -v error -i " + quote(file.string()) + " -map 0:v:0 -c copy -f framemd5 - | grep -v '^#'");
  return r.out;
}

json clip(const fs::path& path, double start, double volume, double fade_in, double fade_out) {
  return {{"path", path.string()}, {"startMs", start}, {"trimStartMs", 0}, {"volume", volume},
          {"fadeInMs", fade_in}, {"fadeOutMs", fade_out}};
}

}  // namespace

TEST(FinishMix, ToneAtTwoSecondsWithFadesOverUnchangedVideo) {
  TempDir dir;
  // A 3 s, 1 kHz mono tone at 44.1 kHz, amplitude 1/8.
  auto tone = make_sound(dir.path(), "tone.wav", "sine=frequency=1000:sample_rate=44100:duration=3");
  auto frames = small_frames(150);  // 5 s at 30 fps

  TempDir plain;
  auto without = encode(plain.path(), "video.mp4", 64, 48, 30, frames, {{"output", "final.mp4"}, {"audio", json::array()}});
  ASSERT_EQ(without.exit.status, 0) << without.exit.err;

  json plan = {{"output", "out/final.mp4"}, {"audio", json::array({clip(tone, 2000, 1, 500, 500)})}};
  fs::create_directory(dir / "out");
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, frames, plan);
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  EXPECT_EQ(r.done_line, "DONE " + (dir / "out" / "final.mp4").string());
  EXPECT_EQ(r.exit.err, "");
  EXPECT_FALSE(fs::exists(dir / "video.mp4"));
  const fs::path final_mp4 = dir / "out" / "final.mp4";

  auto info = ffprobe_json(final_mp4, "stream=index,codec_type,codec_name,profile,sample_rate,channels,duration,nb_frames");
  ASSERT_EQ(info["streams"].size(), 2u) << info.dump();
  const auto& v = info["streams"][0];
  const auto& a = info["streams"][1];
  EXPECT_EQ(v["codec_type"], "video");  // the video track comes first
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["profile"], "High");
  EXPECT_EQ(v["duration"], "5.000000");
  EXPECT_EQ(v["nb_frames"], "150");
  EXPECT_EQ(a["codec_name"], "aac");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], 2);
  EXPECT_NEAR(to_double(a["duration"]), 5.0, 1024.0 / 48000);  // within one AAC frame

  // The compressed video samples are the ones the writer made, byte for byte.
  std::string before = video_packets(plain / "video.mp4");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(video_packets(final_mp4), before);

  // Silence before 2 s, as ffmpeg's own meter reads it.
  auto meter = run_shell("ffmpeg -nostdin -v error -i " + quote(final_mp4.string()) +
                         " -map 0:a -af atrim=0:1.98,astats=metadata=1:reset=0,"
                         "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=- -f null - | tail -1");
  auto level_at = meter.out.find("RMS_level=");
  ASSERT_NE(level_at, std::string::npos) << meter.out;
  std::string level = meter.out.substr(level_at + 10);
  EXPECT_TRUE(level.rfind("-inf", 0) == 0 || std::stod(level) < -90) << meter.out;

  auto pcm = decode_audio(final_mp4);
  ASSERT_NEAR(double(pcm.size()) / 2 / 48000, 5.0, 0.03);
  const double full = 0.125 / std::sqrt(2.0);  // the tone at unity gain on both sides
  EXPECT_NEAR(rms(pcm, 3.0, 4.0), full, full * 0.04);
  EXPECT_NEAR(rms(pcm, 3.0, 4.0) / full, 1.0, 0.04) << "mono plays at full level on both sides";
  // Linear ramps: 0 -> 1 over 2.0 .. 2.5 s and 1 -> 0 over 4.5 .. 5.0 s.
  for (double x : {0.1, 0.25, 0.4}) {
    EXPECT_NEAR(rms(pcm, 2.0 + x - 0.01, 2.0 + x + 0.01) / full, x / 0.5, 0.05) << "fade-in at " << x;
    EXPECT_NEAR(rms(pcm, 4.5 + x - 0.01, 4.5 + x + 0.01) / full, 1 - x / 0.5, 0.05) << "fade-out at " << x;
  }
  EXPECT_LT(rms(pcm, 1.0, 1.98), 1e-4);

  // The in-product probe agrees with ffprobe.
  Encoder probe({"probe", final_mp4.string()});
  auto p = probe.finish();
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, R"({"audio":{"channels":2,"codec":"aac","durationMs":5000,"sampleRate":48000},)"
                   R"("durationMs":5000,"video":{"codec":"h264","height":48,"width":64}})"
                   "\n");
}

TEST(FinishMix, LoudStereoNoiseIsNotAmplifiedAndKeepsTheBitRate) {
  TempDir dir;
  auto noise = make_sound(dir.path(), "noise.flac", "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=4",
                          "-ac 2");
  // volume 1.7 plays at 1; durationMs null is the same as leaving it out.
  json item = clip(noise, 0, 1.7, 0, 0);
  item["durationMs"] = nullptr;
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, small_frames(90), {{"output", "final.mp4"}, {"audio", {item}}});
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  auto info = ffprobe_json(dir / "final.mp4", "stream=bit_rate,duration", "-select_streams a");
  double bit_rate = to_double(info["streams"][0]["bit_rate"]);
  EXPECT_NEAR(bit_rate, 192000, 192000 * 0.15);
  EXPECT_NEAR(to_double(info["streams"][0]["duration"]), 3.0, 1024.0 / 48000);
  auto source = decode_audio(noise);
  auto mixed = decode_audio(dir / "final.mp4");
  EXPECT_NEAR(rms(mixed, 0.5, 2.5) / rms(source, 0.5, 2.5), 1.0, 0.05);
}

TEST(FinishMix, PlacementOfTrimmedAndOverlappingClips) {
  TempDir dir;
  // 1 s of 440 Hz then 1 s of silence: a trim of 1000 ms leaves only silence.
  auto beep = make_sound(dir.path(), "beep.wav", "sine=frequency=440:sample_rate=48000:duration=1", "-af apad=pad_dur=1");
  auto tone = make_sound(dir.path(), "tone.m4a", "sine=frequency=1000:sample_rate=48000:duration=5", "-c:a aac");
  json trimmed = clip(beep, 0, 1, 0, 0);
  trimmed["trimStartMs"] = 1000;
  json limited = clip(tone, 500, 1, 0, 0);
  limited["durationMs"] = 1000;  // 0.5 .. 1.5 s
  json second = clip(tone, 1000, 1, 0, 0);  // overlaps from 1.0 s until the video ends at 3 s
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, small_frames(90),
                  {{"output", "final.mp4"}, {"audio", {trimmed, limited, second}}});
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  auto pcm = decode_audio(dir / "final.mp4");
  const double one = 0.125 / std::sqrt(2.0);
  EXPECT_LT(rms(pcm, 0.05, 0.45), 1e-3);                // the trimmed clip is silent
  EXPECT_NEAR(rms(pcm, 0.6, 0.95) / one, 1.0, 0.06);     // one tone
  EXPECT_NEAR(rms(pcm, 1.1, 1.45) / one, 2.0, 0.12);     // two tones in phase add up
  EXPECT_NEAR(rms(pcm, 1.6, 2.9) / one, 1.0, 0.06);      // the first tone ended at 1.5 s
}

TEST(FinishMix, NoPlacedClipKeepsTheVideo) {
  TempDir dir;
  auto tone = make_sound(dir.path(), "tone.wav", "sine=frequency=1000:sample_rate=48000:duration=2");
  json late = clip(tone, 1000, 1, 0, 0);       // starts at the video's end
  json used_up = clip(tone, 0, 1, 0, 0);
  used_up["trimStartMs"] = 1999.5;            // 0.5 ms left
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, small_frames(30),
                  {{"output", "final.mp4"}, {"audio", {late, used_up}}});
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  EXPECT_EQ(r.done_line, "DONE " + (dir / "video.mp4").string());
  EXPECT_TRUE(fs::exists(dir / "video.mp4"));
  EXPECT_FALSE(fs::exists(dir / "final.mp4"));
}

TEST(FinishMix, UnusableClipsEndTheRunAndRemoveTheVideo) {
  TempDir dir;
  auto tone = make_sound(dir.path(), "tone.wav", "sine=frequency=1000:sample_rate=48000:duration=2");
  write_file(dir / "not-audio.wav", "RIFF but not really");
  // A "music file" that is really a playlist naming another local file.
  write_file(dir / "playlist.flac", "ffconcat version 1.0\nfile 'tone.wav'\n");
  write_file(dir / "stream.m4a", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");
  struct Case {
    std::string name;
    std::string line;
  } cases[] = {
      {"not-audio.wav", " has no readable audio track"},
      {"playlist.flac", " has no readable audio track"},
      {"stream.m4a", " has no readable audio track"},
      {"missing.mp3", " has no readable audio track"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    // A good clip first: any failing clip abandons the whole mix.
    json plan = {{"output", "final.mp4"}, {"audio", {clip(tone, 0, 1, 0, 0), clip(path, 0, 1, 0, 0)}}};
    auto r = encode(dir.path(), "video.mp4", 64, 48, 30, small_frames(10), plan);
    EXPECT_EQ(r.exit.status, 70) << c.name;
    EXPECT_EQ(r.exit.err, path + c.line + "\n");
    EXPECT_FALSE(fs::exists(dir / "video.mp4")) << c.name;
    EXPECT_FALSE(fs::exists(dir / "final.mp4")) << c.name;
  }
  // The mix never overwrites the video it is reading.
  json plan = {{"output", (dir / "video.mp4").string()}, {"audio", {clip(tone, 0, 1, 0, 0)}}};
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, small_frames(10), plan);
  EXPECT_EQ(r.exit.status, 70);
  EXPECT_EQ(r.exit.err.rfind("Cannot write the mix over the encoded video", 0), 0u) << r.exit.err;
}
