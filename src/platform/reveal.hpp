// Showing a file or folder in the desktop's file manager. The file itself is
// never opened: the file manager's FileManager1.ShowItems is asked over D-Bus,
// and without it the containing folder is opened with `gio open`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nubo {

namespace fs = std::filesystem;

// Throws ExternalTool "Cannot run open: <reason>" when the folder opener cannot
// be started or waited for, and "File manager could not reveal <path>" when it
// fails.
void reveal_path_in_file_manager(const fs::path& path);

// Tests: the program and leading arguments that open a folder URL
// (default: gio open --). An empty list restores the default.
void set_folder_opener_for_test(std::vector<std::string> command);

}  // namespace nubo
