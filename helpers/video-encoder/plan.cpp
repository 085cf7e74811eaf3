/*
 * Turns the JSON finish plan into typed values and computes where each music clip sounds on the
 * video's timeline. decode_finish_plan checks shape and types only, and reports each problem as a
 * PlanError that names the key. Ranges are handled later: place_clip trims the clip to source and
 * video, scales its fades and clamps its volume. Its Placement holds 48 kHz frame positions made
 * by ms_to_frames, and gain_at reads them for each frame.
 */
#include "plan.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace nubo::videoenc {

namespace {

using Json = nlohmann::json;
constexpr int kMaxDepth = 512;

// Builds the part of the message that locates a key, for example: key "volume" of audio item 2. An
// empty `where` stands for the top level of the plan.
std::string key_name(std::string_view where, std::string_view key) {
  std::string out = "key \"";
  out += key;
  out += "\"";
  if (!where.empty()) {
    out += " of ";
    out += where;
  }
  return out;
}

// The answer refers into `obj`, so it lives only as long as the parsed document does.
const Json& require(const Json& obj, std::string_view where, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw PlanError("missing " + key_name(where, key));
  return *it;
}

double number(const Json& obj, std::string_view where, const char* key) {
  const Json& v = require(obj, where, key);
  if (!v.is_number()) throw PlanError(key_name(where, key) + " is not a number");
  return v.get<double>();
}

std::string text(const Json& obj, std::string_view where, const char* key) {
  const Json& v = require(obj, where, key);
  if (!v.is_string()) throw PlanError(key_name(where, key) + " is not a string");
  return v.get<std::string>();
}

}  // namespace

FinishPlan decode_finish_plan(std::string_view text_in) {
  int depth = 0;
  bool too_deep = false;
  Json::parser_callback_t limit = [&](int d, Json::parse_event_t event, Json&) {
    (void)d;
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      // Counts open objects and arrays: the 512th level still passes, the 513th start throws out
      // of the parser.
      if (++depth > kMaxDepth) {
        too_deep = true;
        // Abort the parse; the exception is translated below.
        throw PlanError("nesting deeper than 512 levels");
      }
    } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
      --depth;
    }
    return true;
  };
  Json root;
  try {
    root = Json::parse(text_in.begin(), text_in.end(), limit, /*allow_exceptions=*/true);
  } catch (const PlanError&) {
    throw;
  } catch (const Json::exception& e) {
    throw PlanError(std::string("not valid JSON: ") + e.what());
  }
  (void)too_deep;
  if (!root.is_object()) throw PlanError("the plan is not a JSON object");

  FinishPlan plan;
  plan.output = text(root, "", "output");
  const Json& audio = require(root, "", "audio");
  if (!audio.is_array()) throw PlanError("key \"audio\" is not an array");
  plan.audio.reserve(audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const Json& entry = audio[i];
    std::string where = "audio item " + std::to_string(i);
    if (!entry.is_object()) throw PlanError(where + " is not an object");
    AudioItem item;
    item.path = text(entry, where, "path");
    item.start_ms = number(entry, where, "startMs");
    item.trim_start_ms = number(entry, where, "trimStartMs");
    auto dur = entry.find("durationMs");
    // A missing key and an explicit null mean the same: duration_ms stays empty and place_clip
    // uses all of the source after the trim.
    if (dur != entry.end() && !dur->is_null()) {
      if (!dur->is_number()) throw PlanError(key_name(where, "durationMs") + " is not a number");
      item.duration_ms = dur->get<double>();
    }
    item.volume = number(entry, where, "volume");
    item.fade_in_ms = number(entry, where, "fadeInMs");
    item.fade_out_ms = number(entry, where, "fadeOutMs");
    plan.audio.push_back(std::move(item));
  }
  return plan;
}

// For example, 1500 ms gives 72000 frames and 0.01 ms (0.48 frames) gives 0. NaN and infinities
// give 0.
std::int64_t ms_to_frames(double ms) {
  double frames = ms / 1000.0 * kAudioSampleRate;
  if (!std::isfinite(frames)) return 0;
  // Clamp far outside any real timeline so that the conversion stays defined.
  frames = std::clamp(frames, -9.0e15, 9.0e15);
  return std::llround(frames);
}

std::int64_t target_audio_frames(std::int64_t video_frames, std::int32_t fps) {
  // round(n * 48000 / fps) for n >= 0, halves up (= away from zero here); split so
  // that nothing overflows.
  std::int64_t whole = video_frames / fps;
  // For example, 100 frames at 30 fps: whole = 3 gives 144000, rest = 10 gives (960000 + 30) / 60
  // = 16000, together 160000. Adding fps before dividing by 2 * fps is what rounds to nearest.
  std::int64_t rest = video_frames % fps;
  return whole * kAudioSampleRate + (rest * kAudioSampleRate * 2 + fps) / (std::int64_t{fps} * 2);
}

float Placement::gain_at(std::int64_t k) const {
  // With start 1000 and fade_in 4800, frame 1000 has gain 0 and frame 3400 half the volume. Each
  // position is rounded on its own, so the two ramps can touch by a frame; the fade-in then wins
  // because it is tested first.
  if (fade_in > 0 && k >= start && k < start + fade_in) {
    return volume * static_cast<float>(static_cast<double>(k - start) / static_cast<double>(fade_in));
  }
  if (fade_out > 0 && k >= fade_out_start) {
    if (k >= fade_out_start + fade_out) return 0.0f;
    return volume * static_cast<float>(1.0 - static_cast<double>(k - fade_out_start) /
                                                 static_cast<double>(fade_out));
  }
  return volume;
}

std::optional<Placement> place_clip(const AudioItem& item, double source_ms, double video_ms) {
  double available = source_ms - item.trim_start_ms;
  // Written as a negated comparison so that NaN is skipped too; `available <= 1` would let it
  // through.
  if (!(available > 1)) return std::nullopt;
  double wanted = item.duration_ms ? *item.duration_ms : available;
  // The shortest of three limits wins: room left in the video, source left after the trim, and the
  // requested duration. With 10000 ms of source, trim 2000 and start 55000 in a 60000 ms video,
  // that is min(5000, 8000) = 5000 ms.
  double length = std::min(video_ms - item.start_ms, std::min(available, wanted));
  if (!(length > 1)) return std::nullopt;

  double fade_in = item.fade_in_ms < 0 ? 0 : item.fade_in_ms;
  double fade_out = item.fade_out_ms < 0 ? 0 : item.fade_out_ms;
  if (!std::isfinite(fade_in)) fade_in = length;
  if (!std::isfinite(fade_out)) fade_out = length;
  // Fades that do not fit together shrink in proportion: 3000 ms each on a 5000 ms clip scale by
  // 5/6 to 2500 ms each, so the fade-out starts where the fade-in ends.
  if (fade_in + fade_out > length) {
    double scale = length / (fade_in + fade_out);
    fade_in *= scale;
    fade_out *= scale;
  }
  // NaN needs its own test because std::clamp would hand it back unchanged.
  double vol = std::isnan(item.volume) ? 0.0 : std::clamp(item.volume, 0.0, 1.0);

  Placement p;
  p.start = ms_to_frames(item.start_ms);
  p.length = ms_to_frames(length);
  p.trim = ms_to_frames(item.trim_start_ms);
  p.length_ms = length;
  p.volume = static_cast<float>(vol);
  p.fade_in_ms = fade_in;
  p.fade_out_ms = fade_out;
  p.fade_in = fade_in > 0 ? ms_to_frames(fade_in) : 0;
  p.fade_out = fade_out > 0 ? ms_to_frames(fade_out) : 0;
  // Taken from the unrounded milliseconds, so rounding happens once: start 55000, length 5000 and
  // fade 2500 give 57500 ms, frame 2760000. Without a fade-out this is simply the end of the clip.
  p.fade_out_start = fade_out > 0 ? ms_to_frames(item.start_ms + length - fade_out) : p.start + p.length;
  return p;
}

}  // namespace nubo::videoenc
