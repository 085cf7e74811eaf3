// The font face analysis over arbitrary bytes: collection headers, table
// directories, name, OS/2, post, cmap and GSUB tables. Every answer must be a
// list of faces in ascending face order or one of the three error texts, each
// face must serialise, and no face lists more feature tags than the cap.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/json.hpp"
#include "font_scanner/font_analysis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nubo::FontAnalysis a = nubo::analyze_font_bytes({data, size});
  if (a.ok() == a.faces.empty()) __builtin_trap();
  if (!a.ok() && a.error != nubo::kTruncatedCollection && a.error != nubo::kInvalidFaceCount &&
      a.error != nubo::kNotAFont) {
    __builtin_trap();
  }
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < a.faces.size(); ++i) {
    const auto& f = a.faces[i];
    if (f.family.empty() || (i > 0 && f.face_index <= previous) || f.face_index >= nubo::kMaxCollectionFaces) {
      __builtin_trap();
    }
    previous = f.face_index;
    if (!nubo::is_valid_utf8(f.family) || !nubo::is_valid_utf8(f.full_name)) __builtin_trap();
    if (f.feature_tags.size() > nubo::kMaxFeatureTags) __builtin_trap();
    (void)nubo::json_dump(nubo::font_face_json(f));
  }
  return 0;
}
