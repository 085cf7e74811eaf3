// Start-up clean-up of stale files in "export-sources" and "slideshow-audio".
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.hpp"

namespace nubo {

inline constexpr std::int64_t kExportSourcesMaxAgeSeconds = 86'400;
inline constexpr std::int64_t kSlideshowAudioMaxAgeSeconds = 604'800;

// "." + file name + ".stamp" beside the file.
fs::path stamp_file_path(const fs::path& file);

// Removes one file: success counts, "not found" is ignored, any other failure
// adds "<path>: <reason>" to `failures`.
void remove_file_counted(std::size_t& removed, std::vector<std::string>& failures, const fs::path& path);

// Runs both passes with `now` as the current time; report lines go to `report`
// (standard error in the program).
void purge_stale_caches(const fs::path& export_sources, const fs::path& slideshow_audio, std::time_t now,
                        const std::function<void(const std::string&)>& report);

// Starts the purge on the detached thread "nubo-cache-purge" (the name is cut
// to Linux's 15 bytes). A thread that cannot start is reported on stderr.
void start_cache_purge_thread(const AppDirs& dirs);

}  // namespace nubo
