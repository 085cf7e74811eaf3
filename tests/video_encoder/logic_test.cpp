// The encoder's pure parts: decimal arguments, record framing, the finish plan and
// the placement arithmetic of music clips.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "plan.hpp"
#include "protocol.hpp"

using namespace nubo::videoenc;

// Parsing is strict: the whole text must be an optional single sign followed by ASCII digits, and
// the value must fit the given bounds. Anything else gives no value instead of a partial result,
// so "8e6" is refused, not read as 8. The 64-bit minimum matters because its magnitude is one more
// than the maximum, so parsing the digits as a positive number and negating it afterwards would
// overflow.
TEST(EncoderArguments, DecimalIntegers) {
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"1920", 1920},
      {"+1920", 1920},
      {"-4", -4},
      {"007", 7},
      {"9223372036854775807", i64max},
      {"-9223372036854775808", i64min},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {" 1920", std::nullopt},
      {"1920 ", std::nullopt},
      {"8e6", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // Arabic-Indic digit one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal(c.text, i64min, i64max), c.want) << '"' << c.text << '"';
  }
  // The bounds are inclusive and belong to the caller: 2147483647 passes as a 32-bit limit, while
  // one more is refused although it fits in 64 bits.
  EXPECT_EQ(parse_decimal("2147483647", 1, std::numeric_limits<std::int32_t>::max()), 2147483647);
  EXPECT_EQ(parse_decimal("2147483648", 1, std::numeric_limits<std::int32_t>::max()), std::nullopt);
}

TEST(EncoderArguments, EncodeRules) {
  // Puts the program name and subcommand in front, since the parser takes the full argument list
  // and not just the values after "encode".
  auto args = [](std::vector<std::string> tail) {
    std::vector<std::string> a{"nubo-video-encoder", "encode"};
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  auto ok = parse_encode_args(args({"v.mp4", "+1920", "1080", "30", "8000000"}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 1920);
  EXPECT_EQ(ok->fps, 30);
  EXPECT_EQ(ok->bitrate, 8000000);
  const std::vector<std::vector<std::string>> bad = {
      {"v.mp4", "1921", "1080", "30", "8000000"},      // odd width
      {"v.mp4", "1920", "1081", "30", "8000000"},      // odd height
      {"v.mp4", "-1920", "1080", "30", "8000000"},     // negative
      {"v.mp4", "0", "1080", "30", "8000000"},         // zero
      {"v.mp4", "1920", "1080", "0", "8000000"},       // fps 0
      {"v.mp4", "1920", "1080", "2147483648", "1"},    // fps beyond 32 bits
      {"v.mp4", "1920", "1080", "30", "0"},            // bitrate 0
      {"v.mp4", "1920", "1080", "30", "8M"},           // letters
      {"v.mp4", "1920", "1080", "30"},                 // too few
      {"v.mp4", "1920", "1080", "30", "8000000", "x"}  // too many
  };
  // The message indexes b[1] and b[3], so a row needs at least four entries, even the one that
  // tests too few arguments.
  for (const auto& b : bad) EXPECT_FALSE(parse_encode_args(args(b))) << b[1] << ' ' << b[3];
}

// A byte source that hands out at most `step` bytes per call and injects EINTR.
struct ChoppySource {
  std::string data;
  std::size_t pos = 0;
  std::size_t step = 1;
  // Starts true and flips on each call, so every transfer is preceded by a failed call that the
  // reader has to retry.
  bool interrupt_next = true;
  // Follows the convention of POSIX read: -1 with errno set on an interruption, 0 once the data is
  // used up, otherwise the number of bytes copied.
  long operator()(void* buf, std::size_t n) {
    if (interrupt_next) {
      interrupt_next = false;
      errno = EINTR;
      return -1;
    }
    interrupt_next = true;
    // The smallest of the request, the step and what remains. pos can't pass the end of data, so
    // the unsigned subtraction doesn't wrap.
    std::size_t k = std::min({n, step, data.size() - pos});
    std::memcpy(buf, data.data() + pos, k);
    pos += k;
    return static_cast<long>(k);
  }
};

// The 15-byte stream holds a length of 5, its payload, a length with all bits set, and half of
// another length.
TEST(EncoderRecords, PartialReadsAndEndOfInput) {
  std::string stream = std::string("\x00\x00\x00\x05", 4) + "hello" + std::string("\xff\xff\xff\xff", 4) +
                       std::string("\x00\x00", 2);
  // Shared ownership lets the lambda be copied into the reader while all copies go on from the
  // same position.
  auto src = std::make_shared<ChoppySource>();
  src->data = stream;
  // Three bytes per call is less than a four-byte length, so even the prefix has to be assembled
  // from several reads.
  src->step = 3;
  RecordReader reader([src](void* b, std::size_t n) { return (*src)(b, n); });
  EXPECT_EQ(reader.read_length(), 5);
  EXPECT_EQ(reader.read_exact(5), "hello");
  // A zero-length read succeeds with an empty string, which keeps it distinct from the empty
  // optional that means end of input.
  EXPECT_EQ(reader.read_exact(0), "");
  EXPECT_EQ(reader.read_length(), 4294967295LL);  // unsigned, widened
  EXPECT_EQ(reader.read_length(), std::nullopt);  // only 2 of 4 bytes
  // The failed length read has already consumed the two trailing bytes, so not even one is left.
  EXPECT_EQ(reader.read_exact(1), std::nullopt);
}

TEST(FinishPlanDecoding, AcceptedShapes) {
  // Unknown keys at both levels ("extra", "z") are ignored. A negative fade passes decoding too;
  // place_clip is what turns it into no fade.
  auto plan = decode_finish_plan(R"({"output":"/t/final.mp4","extra":[1,{"x":2}],"audio":[
      {"path":"a.flac","startMs":0,"trimStartMs":1.5,"volume":1,"fadeInMs":0,"fadeOutMs":-3,"durationMs":null},
      {"path":"b.m4a","startMs":2000.25,"trimStartMs":0,"volume":0.5,"fadeInMs":10,"fadeOutMs":20,"durationMs":4000,"z":true}]})");
  EXPECT_EQ(plan.output, "/t/final.mp4");
  ASSERT_EQ(plan.audio.size(), 2u);
  EXPECT_FALSE(plan.audio[0].duration_ms.has_value());  // null is the same as absent
  EXPECT_DOUBLE_EQ(plan.audio[0].trim_start_ms, 1.5);
  EXPECT_EQ(plan.audio[1].duration_ms, 4000.0);
  EXPECT_DOUBLE_EQ(plan.audio[1].start_ms, 2000.25);
  EXPECT_TRUE(decode_finish_plan(R"({"output":"o.mp4","audio":[]})").audio.empty());
}

TEST(FinishPlanDecoding, RefusedShapes) {
  // The inside of an audio item without braces and without "volume", so each case can add its own
  // ending or leave the key missing.
  const char* item = R"("path":"a.wav","startMs":0,"trimStartMs":0,"fadeInMs":0,"fadeOutMs":0)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"audio":[]})", "missing key \"output\""},
      {R"({"output":"o.mp4"})", "missing key \"audio\""},
      {R"({"output":1,"audio":[]})", "key \"output\" is not a string"},
      {R"({"output":"o","audio":{}})", "key \"audio\" is not an array"},
      {R"({"output":"o","audio":[7]})", "audio item 0 is not an object"},
      {std::string(R"({"output":"o","audio":[{)") + item + R"(,"volume":"1"}]})",
       "key \"volume\" of audio item 0 is not a number"},
      {std::string(R"({"output":"o","audio":[{)") + item + "}]}", "missing key \"volume\" of audio item 0"},
      {std::string(R"({"output":"o","audio":[{)") + item + R"(,"volume":1,"durationMs":"5"}]})",
       "key \"durationMs\" of audio item 0 is not a number"},
      {std::string(R"({"output":"o","audio":[{)") + item + R"(,"volume":true}]})", "is not a number"},
      {R"({"output":"o","audio":[]} trailing)", "not valid JSON"},
      {R"({"output":"o","audio":[],"big":1e400})", "not valid JSON"},
  };
  for (const auto& [text, want] : cases) {
    try {
      decode_finish_plan(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const PlanError& e) {
      // Compares a substring, so the wording around it may vary. An exception of another type
      // isn't caught here and fails the test.
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
  }
}

TEST(FinishPlanDecoding, DeepNestingIsRefusedWithoutCrash) {
  // The nesting sits under an ignored key, so the depth limit must apply to the whole text, not
  // just the keys the plan uses. Unbounded recursion over 200000 levels could exhaust the stack.
  std::string deep = R"({"output":"o","audio":[],"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_THROW(decode_finish_plan(deep), PlanError);
  std::string ok = R"({"output":"o","audio":[],"x":)" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_NO_THROW(decode_finish_plan(ok));
}

// The length is the smallest of the video time after the start, the source left after the trim,
// and the wanted duration. With a trim of 24000 that is min(10000, 25000 - 24000) = 1000 ms. A
// clip must be longer than 1 ms to be placed.
TEST(ClipPlacement, LengthsFromVideoSourceAndWanted) {
  // A 25 000 ms source under a 10 000 ms video.
  struct Case {
    double trim;
    std::optional<double> wanted;
    std::optional<double> want_ms;
  } cases[] = {
      {0, std::nullopt, 10000},  // as long as the video
      {0, 4000, 4000},           // the wanted length
      {24000, std::nullopt, 1000},
      {24999.5, std::nullopt, std::nullopt},  // 0.5 ms left: skipped
      {24999, std::nullopt, std::nullopt},    // exactly 1 ms: skipped
      {0, 1, std::nullopt},
      {0, 1.01, 1.01},
  };
  for (const auto& c : cases) {
    AudioItem item;
    item.trim_start_ms = c.trim;
    item.duration_ms = c.wanted;
    item.volume = 1;
    auto p = place_clip(item, 25000, 10000);
    // Checks presence before anything is dereferenced; an empty want_ms means the clip is skipped.
    ASSERT_EQ(p.has_value(), c.want_ms.has_value()) << c.trim;
    if (p) {
      EXPECT_DOUBLE_EQ(p->length_ms, *c.want_ms);
      EXPECT_EQ(p->length, ms_to_frames(*c.want_ms));
      EXPECT_EQ(p->trim, ms_to_frames(c.trim));
    }
  }
  AudioItem late;
  late.start_ms = 10000;
  EXPECT_FALSE(place_clip(late, 25000, 10000));  // starts at the video's end
  late.start_ms = 9999;
  EXPECT_FALSE(place_clip(late, 25000, 10000));  // 1 ms left
}

TEST(ClipPlacement, FadesAndVolume) {
  AudioItem item;
  item.duration_ms = 4000;
  item.fade_in_ms = 3000;
  item.fade_out_ms = 3000;
  item.volume = 1.7;
  auto p = place_clip(item, 25000, 10000);
  ASSERT_TRUE(p);
  // The fades ask for 6000 ms in a 4000 ms clip, so both shrink by 4000/6000, from 3000 to 2000
  // ms. At 48 frames per ms that is 96000 frames each.
  EXPECT_DOUBLE_EQ(p->fade_in_ms, 2000);  // scaled to meet in the middle
  EXPECT_DOUBLE_EQ(p->fade_out_ms, 2000);
  EXPECT_FLOAT_EQ(p->volume, 1.0f);
  EXPECT_EQ(p->fade_in, 96000);
  EXPECT_EQ(p->fade_out_start, 96000);
  EXPECT_FLOAT_EQ(p->gain_at(0), 0.0f);
  EXPECT_FLOAT_EQ(p->gain_at(48000), 0.5f);
  EXPECT_FLOAT_EQ(p->gain_at(96000), 1.0f);  // the peak where the fades meet
  EXPECT_FLOAT_EQ(p->gain_at(144000), 0.5f);

  item.fade_in_ms = 5000;
  item.fade_out_ms = -20;  // negative: no fade-out, only the fade-in is scaled
  item.volume = -0.2;
  p = place_clip(item, 25000, 10000);
  ASSERT_TRUE(p);  // still placed, at volume 0
  // With the negative fade-out counted as 0, the fade-in alone exceeds the clip and is cut from
  // 5000 to its full 4000 ms.
  EXPECT_DOUBLE_EQ(p->fade_in_ms, 4000);
  EXPECT_DOUBLE_EQ(p->fade_out_ms, 0);
  EXPECT_EQ(p->fade_out, 0);
  EXPECT_FLOAT_EQ(p->volume, 0.0f);

  item = AudioItem{};
  item.start_ms = 2000;
  item.volume = 0.5;
  item.fade_out_ms = 1000;
  p = place_clip(item, 3000, 10000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->start, 96000);
  // Positions count from the start of the video, not of the clip. The clip starts at frame 96000
  // and lasts 3000 ms, so its 1000 ms fade-out begins 2000 ms, or another 96000 frames, later.
  EXPECT_EQ(p->fade_out_start, 96000 + 96000);
  EXPECT_FLOAT_EQ(p->gain_at(96000), 0.5f);  // no fade-in: full volume at once
  // Halfway through the 48000-frame fade-out the ramp is 0.5, multiplied by the volume of 0.5.
  EXPECT_FLOAT_EQ(p->gain_at(96000 + 96000 + 24000), 0.25f);
}

TEST(ClipPlacement, FrameArithmetic) {
  EXPECT_EQ(ms_to_frames(1000), 48000);
  EXPECT_EQ(ms_to_frames(0.5), 24);
  EXPECT_EQ(ms_to_frames(1.0 / 96), 1);   // exactly half a frame rounds away from zero
  EXPECT_EQ(ms_to_frames(-1.0 / 96), -1);
  // Video frames times 48000 divided by the frame rate, rounded to the nearest audio frame.
  EXPECT_EQ(target_audio_frames(30, 30), 48000);
  EXPECT_EQ(target_audio_frames(1, 7), 6857);     // 6857.14
  EXPECT_EQ(target_audio_frames(1, 96000), 1);    // 0.5 rounds up
  // The result, 10368000000, doesn't fit in 32 bits, so the arithmetic has to be done in 64.
  EXPECT_EQ(target_audio_frames(216000, 1), 216000LL * 48000);
}
