// Moving files and folders to the user's Trash (the freedesktop Trash, through GIO).
#pragma once

#include <filesystem>

namespace nubo {

// Throws ExternalTool "Cannot move <path> to the Trash: <reason>".
void move_paths_to_trash(const std::filesystem::path& path);

}  // namespace nubo
