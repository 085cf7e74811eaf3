// Colour conversion and the saliency estimate that the photo analysis, the
// heuristic cut-out and the colour match share.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "imaging_engine/image.hpp"

namespace nubo {

// A rectangle in fractions of an image, origin top left.
struct NormalizedRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NormalizedRect&) const = default;
};

// The most faces an analysis answer lists one by one.
inline constexpr std::size_t kMaxListedFaces = 32;

struct PhotoAnalysis {
  std::optional<NormalizedRect> face_union;
  // Each detected face inside the image (clipped to it), largest first, at
  // most kMaxListedFaces; empty when the faces are not known one by one (the
  // built-in estimate only finds the box around them).
  std::vector<NormalizedRect> faces;
  float saliency_x = 0.5f, saliency_y = 0.5f;
  NormalizedRect subject_box;
  bool has_tiny_face = false;
  bool is_off_center = false;
  std::optional<std::string> scene_vector;
  bool by_vision = false;
};

// A 32-bit float as the shortest JSON number that reads back as the same
// float; null when it is not finite.
Json float_json(float value);
Json normalized_rect_json(const NormalizedRect& r);
// {"faceUnion","saliencyCenter","subjectBox","hasTinyFace","isOffCenter","sceneVector","byVision","faces"}
Json photo_analysis_json(const PhotoAnalysis& a);

// Gamma-encoded sRGB (0..1, clamped) to CIE L*a*b* (D65), in 32-bit floats.
std::array<float, 3> srgb_to_lab(float r, float g, float b);

// The 96 x 96 grid analysis; never fails on an image with at least one pixel.
PhotoAnalysis estimate_saliency(const Image& image, bool detect_faces);

}  // namespace nubo
