// The finish plan that follows the last frame, and the arithmetic that places each
// music clip on the video's timeline (48 kHz frame positions, gains and fades).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nubo::videoenc {

inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kAudioChannels = 2;
inline constexpr std::int64_t kAudioBitRate = 192000;
inline constexpr std::int64_t kMixBlockFrames = 4096;

struct AudioItem {
  std::string path;
  double start_ms = 0;
  double trim_start_ms = 0;
  std::optional<double> duration_ms;
  double volume = 0;
  double fade_in_ms = 0;
  double fade_out_ms = 0;
};

struct FinishPlan {
  std::string output;
  std::vector<AudioItem> audio;
};

// A plan that cannot be decoded; the text follows "invalid finish plan: ".
class PlanError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Decodes the UTF-8 JSON plan record. Unknown keys are ignored; a missing required
// key, a value of the wrong type, text that is not JSON or nesting deeper than 512
// levels throws PlanError.
FinishPlan decode_finish_plan(std::string_view text);

// Milliseconds to a 48 kHz frame position: ms / 1000 s rounded to the nearest
// 1/48000 s, halves away from zero.
std::int64_t ms_to_frames(double ms);

// round(48000 * frames / fps), halves away from zero, without floating point.
std::int64_t target_audio_frames(std::int64_t video_frames, std::int32_t fps);

// One clip placed on the timeline. Frame positions are 48 kHz frames.
struct Placement {
  std::int64_t start = 0;        // first timeline frame
  std::int64_t length = 0;       // frames placed
  std::int64_t trim = 0;         // frames skipped at the start of the source
  double length_ms = 0;          // the placed length in milliseconds
  float volume = 0;              // 0 ... 1
  std::int64_t fade_in = 0;      // frames of the 0 -> volume ramp, starting at `start`
  std::int64_t fade_out_start = 0;
  std::int64_t fade_out = 0;     // frames of the volume -> 0 ramp
  double fade_in_ms = 0;
  double fade_out_ms = 0;

  // Gain at timeline frame k (meaningful inside [start, start + length)).
  float gain_at(std::int64_t k) const;
};

// Places one item on a video of video_ms milliseconds, the source lasting
// source_ms. Nothing when the clip is skipped (1 ms or less to place).
std::optional<Placement> place_clip(const AudioItem& item, double source_ms, double video_ms);

}  // namespace nubo::videoenc
