// The font library's file commands: handing a known font's bytes to the front
// end, and importing font files into the app's own fonts folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_paths.hpp"
#include "core/json.hpp"
#include "user_library/font_index.hpp"

namespace nubo {

class GrantSet;

inline constexpr std::size_t kMaxFontImportPaths = 500;
// Bytes one import holds in memory before anything is copied.
inline constexpr std::uint64_t kMaxFontImportBytes = 1'073'741'824ull;

// The bytes of a font file the library knows (scanned or imported). No grant
// is needed: system fonts live in protected folders.
std::vector<std::uint8_t> read_library_font(FontIndexStore& store, const std::string& path);

// Copies the font files into the app's fonts folder (equal bytes reuse a
// copy, other content gets "{stem} {n}.{ext}"), makes them known and answers
// their faces, files in request order. Every file is checked, read and
// analysed before the first copy.
Json import_font_files(FontIndexStore& store, const AppDirs& dirs, const GrantSet& grants,
                       const std::vector<std::string>& paths);

}  // namespace nubo
