// Reference colour match: correction candidates that bring a target photo's
// Lab statistics towards those of one to five reference photos.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace nubo::vision {

using Mat3 = std::array<std::array<float, 3>, 3>;

struct LabStatistics {
  std::array<std::array<float, 2>, 3> zones{};  // shadows, midtones, highlights: (mean a*, mean b*)
  std::array<float, 3> mean{};                   // L*, a*, b*
  std::array<float, 3> spread{};
  Mat3 cov{};
  std::array<float, 17> q{};
};

LabStatistics lab_statistics(const std::vector<std::uint8_t>& rgb);

std::pair<Mat3, Mat3> symmetric_sqrt_pair(const Mat3& m);
std::pair<std::array<float, 3>, Mat3> jacobi_eigen_3x3(Mat3 a);
float lab_direction_hue(float a, float b);
std::array<float, 3> lab_to_srgb(float l, float a, float b);

struct LightnessCurve {
  std::vector<std::array<float, 2>> points;
  float a_weight = 0, b_weight = 0;
};

struct ColorMatchCandidate {
  std::string method;
  std::array<float, 4> a_row{}, b_row{};
  std::optional<LightnessCurve> lightness;
  float closeness = 0;
};

struct ColorMatchResult {
  std::vector<ColorMatchCandidate> candidates;
  float shadow_hue = 0, shadow_sat = 0, highlight_hue = 0, highlight_sat = 0;
  std::array<float, 3> photo_lab_mean{}, reference_lab_mean{};
};

Json color_match_json(const ColorMatchResult& r);

// Analysis pixels: at most 96 x 96, 8-bit RGB. `label` is "reference" or "target".
std::vector<std::uint8_t> load_analysis_pixels(const std::string& path, std::string_view label);

// The whole computation from the paths as received (already checked by the command).
ColorMatchResult reference_color_match(const std::vector<std::string>& reference_paths, const std::string& target_path);

// The computation on analysis pixels (the steps after loading).
ColorMatchResult color_match_from_pixels(const std::vector<std::uint8_t>& reference_rgb,
                                         const std::vector<std::uint8_t>& target_rgb);

inline constexpr std::size_t kMaxReferencePhotos = 5;

}  // namespace nubo::vision
