// Handing a layered PSD or PSB file to an image editor. Photoshop does not run
// on Linux: the desktop's default application for PSD files takes the file,
// or else the first other installed application that declares the type.
#pragma once

#include <filesystem>
#include <string>

namespace nubo {

// The content type the desktop associates with PSD editors; PSB files go to
// the same applications.
inline constexpr const char* kPsdContentType = "image/vnd.adobe.photoshop";

// Launches the editors one after another until one starts with the file and
// does not end with a failure right after starting; answers that
// application's name. `file` is a resolved, checked path.
// Throws NotFound "No application opens PSD files: install Photoshop or
// another PSD editor" when the desktop knows none, and ExternalTool
// "Photoshop or another PSD editor could not open <file>: <last failure>"
// when none of them could be started (the last one's failure after the colon).
std::string open_psd_in_editor(const std::filesystem::path& file);

}  // namespace nubo
