// The finish: places the plan's music clips, mixes them block by block into 48 kHz
// stereo, encodes AAC and writes it with the unchanged H.264 samples into `output`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plan.hpp"

namespace nubo::videoenc {

// Answers the absolute path of the written output, or nothing when no clip was
// placed (no output file is touched then). Throws EncoderError; on failure no
// partial output is left behind.
std::optional<std::string> mux(const std::string& video_path, std::int64_t video_frames,
                               std::int32_t fps, const FinishPlan& plan);

}  // namespace nubo::videoenc
