// The application's two folders and their fixed subfolders.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.hpp"

namespace nubo {

namespace fs = std::filesystem;

inline constexpr const char* kAppIdentifier = "com.nubo.album";
inline constexpr const char* kProductName = "Nubo Album";

struct AppDirs {
  fs::path cache_dir;  // canonical
  fs::path data_dir;   // canonical
};

// Where the folders are before they exist: $XDG_CACHE_HOME/<id> and
// $XDG_DATA_HOME/<id> (defaults ~/.cache and ~/.local/share). Throws Internal
// "No app cache folder: ..." / "No app data folder: ...".
fs::path resolve_cache_folder();
fs::path resolve_data_folder();

// Creates the sixteen folders (the two roots with mode 0700), resolves both
// roots to canonical paths and sets the application's own roots. Throws the
// failure of the first step that fails.
AppDirs prepare_app_folders(const fs::path& cache_dir, const fs::path& data_dir);

// The nine-key AppPaths object.
Json app_paths_json(const AppDirs& dirs);

// The ten folders whose files the front end may load through the asset path.
std::vector<fs::path> asset_scope_folders(const AppDirs& dirs);

}  // namespace nubo
