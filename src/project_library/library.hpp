// Library operations shared by the project library commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project_library/project_index.hpp"

namespace nubo {

// "folder_" + short hash; 16 lower-case hex digits of SHA-256.
std::string short_hash_hex(std::string_view text);

// Trimmed name, 1 to 120 code points; throws invalid_argument.
std::string validate_folder_name(std::string_view name);

std::size_t forget_library_projects(ProjectIndexStore& store, const std::vector<std::string>& paths);
std::size_t move_projects_to_folder(ProjectIndexStore& store, const std::vector<std::string>& paths,
                                    const std::optional<std::string>& folder_id);
ProjectLibraryItem find_library_project(ProjectIndexStore& store, const fs::path& path);

// Not in the index: not_found "<path> is not in the project library".
void require_library_project(ProjectIndexStore& store, const fs::path& path);

ProjectFolder create_library_folder(ProjectIndexStore& store, std::string_view name);
ProjectFolder rename_library_folder(ProjectIndexStore& store, const std::string& folder_id, std::string_view name);
void delete_library_folder(ProjectIndexStore& store, const std::string& folder_id);

// The PNG bytes of a thumbnail sent as (data-URL) Base64; throws on bad input.
std::string decode_thumbnail_png(std::string_view base64);
std::string store_library_thumbnail(ProjectIndexStore& store, const std::string& path_text, const std::string& png);

// Moves an unreadable index aside; answers where it went.
std::string reset_corrupt_library_index(ProjectIndexStore& store);

}  // namespace nubo
