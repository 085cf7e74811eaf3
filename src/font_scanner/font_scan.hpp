// The font library's scan: every font file of the app's fonts folder, the
// system and user font folders and extra folders, analysed on the compute
// pool, cached in font-index.json while a file's size and time stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.hpp"
#include "core/json.hpp"
#include "user_library/font_index.hpp"

namespace nubo {

namespace fs = std::filesystem;

// Where a font file was found; the order is the precedence of the merge.
enum class FontSource { Custom = 0, Extra = 1, User = 2, System = 3 };
const char* font_source_text(FontSource source);

struct FontScanRoot {
  fs::path folder;
  FontSource source;
};

inline constexpr std::size_t kMaxFontScanFiles = 20'000;
inline constexpr int kFontScanDepth = 4;  // a root's own files are at depth 1

// The system's font folders.
const std::vector<fs::path>& system_font_folders();
// The user's font folders (fontconfig's): $XDG_DATA_HOME/fonts (default
// ~/.local/share/fonts) and ~/.fonts; none without a home folder.
std::vector<fs::path> user_font_folders();

// The roots in scan order: the app's fonts folder, the system folders, the
// user folders, then the extra folders (already checked).
std::vector<FontScanRoot> font_scan_roots(const AppDirs& dirs, const std::vector<fs::path>& extra_folders);

// Extra folders as the front end names them: blank entries skipped, each one
// an existing folder outside the protected locations, granted for reading.
// Throws the first failure.
std::vector<fs::path> check_extra_font_folders(const std::vector<std::string>& texts,
                                               const class GrantSet& grants);

// One font file the walk found.
struct FontCandidate {
  fs::path path;
  std::string text;  // the path as text: the index key and the answer's filePath
  std::uint64_t modified_ms = 0;
  std::uint64_t size_bytes = 0;
  FontSource source = FontSource::System;
};

// Every font file below the roots (4 levels, no symbolic links, no hidden
// names, font extensions, at most 64 MiB), each path once, at most `limit`.
std::vector<FontCandidate> find_font_files(const std::vector<FontScanRoot>& roots,
                                           std::size_t limit = kMaxFontScanFiles);

struct FontScanStats {
  std::size_t candidates = 0;
  std::size_t reused = 0;    // taken from the index unchanged
  std::size_t analysed = 0;  // read and analysed, with at least one usable face
  std::size_t dropped = 0;   // unreadable or not a font
  bool index_written = false;
};

// The whole scan: walk, analysis (index entries reused), index write, the
// store's known paths replaced; answers the ScannedFontFace list (hidden
// families left out, one face per family and style, Vietnamese first).
Json scan_fonts(FontIndexStore& store, const std::vector<FontScanRoot>& roots, FontScanStats* stats = nullptr);

// A face with its file and source, as the front end receives it.
Json scanned_font_face_json(const FontFaceInfo& face, const std::string& file_path, FontSource source);

}  // namespace nubo
