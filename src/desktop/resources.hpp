// Read-only files installed with the program and served on the app's own
// origin: "/vault-assets/…" (overlays, display fonts), "/luts/…" (film and
// analog looks) and "/music/…" (built-in songs). They live in the resource
// folder <prefix>/share/nubo-album, found from the running executable
// (<prefix>/bin/nubo-album); the build tree has the same layout.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/file_table.hpp"
#include "desktop/scheme.hpp"

namespace nubo {

// The URL prefixes served from the resource folder, each from the sub-folder
// of the same name.
inline constexpr std::string_view kResourceAreas[] = {"vault-assets", "luts", "music"};

// Splits a request path (still percent-encoded) into its resource area and
// the rest after "/<area>/"; nullopt when the path names no resource area.
struct ResourceRequest {
  std::string_view area;
  std::string_view rest;
};
std::optional<ResourceRequest> match_resource_request(std::string_view path);

// The same, for a path the front end's own file table does not hold: files
// shipped in the table (the display fonts under "/vault-assets/fonts/") are
// served from it, the rest of the three areas from the resource folder.
std::optional<ResourceRequest> resource_request_outside_table(std::string_view path, const FileTable& table);

// The file `rest` names inside `area_root`: percent-decoded, no NUL, no ".."
// component, resolved with realpath, still inside the canonical area folder
// (a symbolic link may point elsewhere inside it, never out), a regular file.
std::variant<std::filesystem::path, AssetRefusal> resolve_resource_path(std::string_view rest,
                                                                        const std::filesystem::path& area_root);

// <folder of exe>/../share/nubo-album for an executable path.
std::filesystem::path resource_folder_for_executable(const std::filesystem::path& exe);

// The canonical resource folder of the running program, or nullopt when it
// is not installed beside it.
std::optional<std::filesystem::path> locate_resource_folder();

}  // namespace nubo
