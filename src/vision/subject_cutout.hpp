// Subject cut-out: the vision helper's person segmentation, or the built-in
// matte from the border colours, a centre prior and a skin score.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "imaging_engine/analysis.hpp"

namespace nubo::vision {

inline constexpr unsigned kCutoutTimeLimitSeconds = 120;

struct SubjectCutout {
  std::string original_path;
  std::string cutout_path;
  std::string cutout_data_url;
  std::uint32_t width = 0, height = 0;
  NormalizedRect subject_box;
  float foreground_coverage = 0;
  std::string method;  // "vision" or "heuristic"
};

Json subject_cutout_json(const SubjectCutout& c);

// The first 24 hex digits of SHA-256(path text + modification ms, u64 little endian).
std::string cutout_key(const std::filesystem::path& source);

// `source` is checked by the caller; `out_folder` exists.
SubjectCutout run_vision_cutout(const std::filesystem::path& source, const std::filesystem::path& out_folder,
                                const std::optional<std::filesystem::path>& helper);

void set_cutout_time_limit_for_test(unsigned seconds);

}  // namespace nubo::vision
