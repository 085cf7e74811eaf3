// Face and saliency analysis: the vision helper's faces and scene print on
// top of the built-in saliency estimate, or the estimate alone.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging_engine/analysis.hpp"
#include "imaging_engine/image.hpp"

namespace nubo::vision {

inline constexpr unsigned kAnalyzeTimeLimitSeconds = 30;

// Runs the helper (when there is one) and answers the analysis. Throws the
// image decode's CommandError. `helper_nice` above 0 runs the helper that much
// below normal priority.
PhotoAnalysis analyze_photo_with_helper(const std::filesystem::path& image,
                                        const std::optional<std::filesystem::path>& helper, int helper_nice = 0);

// The helper's environment for `analyze`: this process's, with malloc told
// to use transparent huge pages (unless the caller's GLIBC_TUNABLES says
// otherwise about them).
std::map<std::string, std::string> analysis_environment();

// The picture the analysis reads on this side: the saliency grid is 96 x 96
// and the mean colour 48 x 48, so a JPEG is decoded no larger than keeps both
// sides at 128 px or more (a 2,000 px proxy at 1/8). Throws read_image_file's
// CommandError.
Image read_image_for_analysis(const std::filesystem::path& image);

// The analysis from the helper's standard output and the decoded image.
PhotoAnalysis analysis_from_helper_output(std::string_view output, const Image& image);

// The next valid face record among lines[index..]; advances index past it.
std::optional<NormalizedRect> parse_face_line(const std::vector<std::string_view>& lines, std::size_t& index);

// The union of the faces that matter (area at least a quarter of the largest).
std::optional<NormalizedRect> merge_faces(const std::vector<NormalizedRect>& faces);

// The faces as the answer lists them: each clipped to the image (dropped
// when nothing of it is left), largest first (ties in output order), at most
// kMaxListedFaces.
std::vector<NormalizedRect> listed_faces(const std::vector<NormalizedRect>& faces);

// Revision and values of the first SCENE line, when it is usable.
struct ScenePrint {
  int revision = 0;
  std::vector<float> values;
};
std::optional<ScenePrint> parse_scene_line(const std::vector<std::string_view>& lines);

// The 69-byte scene vector (before Base64).
std::string scene_vector_bytes(const ScenePrint& print, const Image& image);

// SplitMix64 draws, as the projection uses them.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};
inline constexpr std::uint64_t kProjectionSeed = 0x4E55424Full;  // "NUBO"

void set_analyze_time_limit_for_test(unsigned seconds);

}  // namespace nubo::vision
