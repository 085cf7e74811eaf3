// What a font file holds: one FontFaceInfo per usable face of a single font
// or a collection. Pure: no files, no shared state; safe on many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "user_library/font_index.hpp"

namespace nubo {

inline constexpr std::uint32_t kMaxCollectionFaces = 1024;

// The most layout feature tags a face lists: the smallest ones in byte order.
// The registered tags, every ssNN and cvNN counted, are about 240; a GSUB
// table may name 65,535, and a collection repeats them for each of its faces.
inline constexpr std::size_t kMaxFeatureTags = 256;

// How much of one name record is read: 512 UTF-16 characters, far more than
// any family, style, full or PostScript name. A name table may point
// thousands of records at 64 KB of blank text, each decoded in turn.
inline constexpr std::size_t kMaxNameRecordBytes = 1024;

inline constexpr const char* kTruncatedCollection = "Truncated font collection header";
inline constexpr const char* kInvalidFaceCount = "Invalid font collection face count";
inline constexpr const char* kNotAFont = "Not a readable font file";

struct FontAnalysis {
  std::vector<FontFaceInfo> faces;  // ascending face index, never empty on success
  std::string error;                // one of the three texts above on failure

  bool ok() const { return error.empty(); }
};

// The usable faces of a whole font file, or why there are none.
FontAnalysis analyze_font_bytes(std::span<const std::uint8_t> data);

// One face of the file; none when it is unusable.
std::optional<FontFaceInfo> analyze_font_face(std::span<const std::uint8_t> data, std::uint32_t index);

// The 134 code points a face must cover to be offered for Vietnamese text.
const std::vector<char32_t>& vietnamese_test_set();

}  // namespace nubo
