// probe: one sorted, compact JSON line that agrees with ffprobe.
#include <gtest/gtest.h>

#include "fixtures.hpp"

using namespace videoenc_test;
using nlohmann::json;

namespace {

// Relative names in path resolve against cwd, so the tests can pass bare file names and then find
// exactly those names in the error text.
Encoder::Exit probe(const std::string& path, const fs::path& cwd = fs::current_path()) {
  return run_encoder({"probe", path}, cwd);
}

// The line must be its own `jq -S -c` form: compact, keys sorted at every level.
void expect_canonical(const std::string& line) {
  TempDir dir;
  // The line goes to jq through a file, which keeps its quotes and backslashes away from the
  // shell.
  write_file(dir / "p.json", line);
  auto jq = run_shell("jq -S -c . " + quote((dir / "p.json").string()));
  EXPECT_EQ(jq.status, 0);
  // jq ends its output with one newline, which the caller has already cut from line. A stray
  // space, an unsorted key or a second line in the probe output makes the two texts differ.
  EXPECT_EQ(jq.out, line + "\n");
}

// Durations from ffprobe are text in seconds, so "1.500000" becomes 1500. Rounding matters because
// a product that lands just under a whole number would lose a millisecond if it were cut off.
long long ms(const json& seconds_text) { return std::llround(to_double(seconds_text) * 1000); }

}  // namespace

TEST(MediaProbe, AgreesWithFfprobe) {
  TempDir dir;
  // 45 frames at 30 fps make a video of 1500 ms.
  auto r = encode(dir.path(), "video.mp4", 64, 48, 30, std::vector<std::string>(45, fixtures().small()),
                  {{"output", "final.mp4"}, {"audio", json::array()}});
  ASSERT_EQ(r.exit.status, 0) << r.exit.err;
  // The sounds differ in length, sample rate and channel count, so a probe that answered with
  // fixed values could not pass.
  make_sound(dir.path(), "song.m4a", "sine=frequency=500:sample_rate=44100:duration=2.5", "-ac 1 -c:a aac");
  make_sound(dir.path(), "song.wav", "sine=frequency=500:sample_rate=22050:duration=1.2345");
  make_sound(dir.path(), "song.mp3", "sine=frequency=500:sample_rate=44100:duration=1", "-c:a libmp3lame");
  make_sound(dir.path(), "song.flac", "sine=frequency=500:sample_rate=32000:duration=1", "-ac 2");

  struct Case {
    std::string file;
    // An empty codec means that probe must report null for that kind of track. The names are the
    // probe's own spelling, such as "lpcm" or ".mp3", so they are compared with this table and not
    // with ffprobe.
    std::optional<std::string> video_codec;
    std::optional<std::string> audio_codec;
  } cases[] = {
      {"video.mp4", "h264", std::nullopt},  // written without music: no audio
      {"song.m4a", std::nullopt, "aac"},
      {"song.wav", std::nullopt, "lpcm"},
      {"song.mp3", std::nullopt, ".mp3"},
      {"song.flac", std::nullopt, "flac"},
  };
  for (const auto& c : cases) {
    auto out = probe(c.file, dir.path());
    ASSERT_EQ(out.status, 0) << c.file << ": " << out.err;
    ASSERT_FALSE(out.out.empty());
    ASSERT_EQ(out.out.back(), '\n');
    // The two assertions above make this safe to compute: back() needs a non-empty string, and
    // exactly one newline is cut.
    std::string line = out.out.substr(0, out.out.size() - 1);
    expect_canonical(line);
    auto got = json::parse(line);
    auto ref = ffprobe_json(dir / c.file, "format=duration:stream=codec_type,width,height,channels,sample_rate,duration");
    EXPECT_EQ(got["durationMs"], ms(ref["format"]["duration"])) << c.file;
    // Both start as JSON null, and the is_null tests below keep the first stream of each kind.
    json ref_video, ref_audio;
    for (const auto& s : ref["streams"]) {
      if (s["codec_type"] == "video" && ref_video.is_null()) ref_video = s;
      if (s["codec_type"] == "audio" && ref_audio.is_null()) ref_audio = s;
    }
    if (c.video_codec) {
      // The whole object is compared, so an extra key in the video part fails too.
      EXPECT_EQ(got["video"], (json{{"codec", *c.video_codec}, {"height", ref_video["height"]}, {"width", ref_video["width"]}}))
          << c.file;
    } else {
      EXPECT_TRUE(got["video"].is_null()) << c.file;
    }
    if (c.audio_codec) {
      const auto& a = got["audio"];
      EXPECT_EQ(a["codec"], *c.audio_codec) << c.file;
      EXPECT_EQ(a["channels"], ref_audio["channels"]) << c.file;
      // ffprobe writes sample_rate as text but channels as a number, hence the conversion here
      // only.
      EXPECT_EQ(a["sampleRate"], std::stoi(ref_audio["sample_rate"].get<std::string>())) << c.file;
      // This is the length of the audio stream, which can differ from that of the container
      // checked above.
      EXPECT_EQ(a["durationMs"], ms(ref_audio["duration"])) << c.file;
      // The four keys are those checked above; a fifth would be a change of the output format.
      EXPECT_EQ(a.size(), 4u);
    } else {
      EXPECT_TRUE(got["audio"].is_null()) << c.file;
    }
  }
}

TEST(MediaProbe, UnreadableFilesAndPlaylistsInDisguise) {
  TempDir dir;
  make_sound(dir.path(), "secret.wav", "sine=frequency=500:sample_rate=8000:duration=1");
  write_file(dir / "notes.mp4", "just some text, no media here\n");
  write_file(dir / "list.flac", "ffconcat version 1.0\nfile 'secret.wav'\n");
  write_file(dir / "live.m4a", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsecret.wav\n#EXT-X-ENDLIST\n");
  // Without white-lists ffprobe itself follows the playlist to the other file.
  auto plain = run_shell("cd " + quote(dir.path().string()) + " && ffprobe -v error -show_entries stream=codec_name -of csv list.flac");
  // secret.wav is the only file here with PCM sound, so seeing its codec proves that the list was
  // followed. Without this check the refusals below could pass on a harmless fixture.
  EXPECT_NE(plain.out.find("pcm_s16le"), std::string::npos) << "the fixture no longer shows the danger";

  // The last name is the folder itself: it exists but is no file, and gets the same answer as a
  // missing one.
  for (const std::string name : {"missing/song.m4a", "notes.mp4", "list.flac", "live.m4a", "."}) {
    auto out = probe(name, dir.path());
    EXPECT_EQ(out.status, 65) << name;
    EXPECT_EQ(out.err, "cannot read " + name + "\n");  // the path exactly as typed
    EXPECT_EQ(out.out, "");
  }
  // Nothing but the named file is opened.
  for (const std::string name : {"list.flac", "live.m4a"}) {
    // strace -f also follows child processes, and grep -c prints how many traced opens name the
    // secret file. When strace cannot write a trace, grep prints nothing, which leads to the skip
    // below.
    auto trace = run_shell("cd " + quote(dir.path().string()) + " && strace -f -e trace=open,openat -o trace.txt " +
                           quote(encoder_path()) + " probe " + name + " 2>/dev/null; grep -c secret trace.txt");
    if (trace.out.empty()) GTEST_SKIP() << "strace is not usable here";
    EXPECT_EQ(trace.out, "0\n") << name;
  }
}
