// What the window remembers between runs: its size, position and maximized
// state, and the folder each kind of save panel last used. Kept in a small
// file of the application's own in the data folder, written with the atomic
// writer; a missing or unreadable file reads as nothing remembered, so the
// window then opens as on a first start.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nubo {

namespace fs = std::filesystem;

inline constexpr const char* kDesktopMemoryFile = "desktop-state.json";

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct WindowPlacement {
  ScreenRect rect;  // the window's size and position when not maximized
  bool maximized = false;
  bool operator==(const WindowPlacement&) const = default;
};

struct DesktopMemory {
  std::optional<WindowPlacement> window;
  std::map<std::string, std::string> save_folders;  // save panel kind → folder
  bool operator==(const DesktopMemory&) const = default;
};

// Never throws: anything unreadable is left out.
DesktopMemory read_desktop_memory(const fs::path& file);
// Atomic; throws CommandError on failure.
void write_desktop_memory(const fs::path& file, const DesktopMemory& memory);

struct WindowSize {
  int width = 0;
  int height = 0;
};

// The first start: the preferred size where it fits the work area, else the
// work area's own size, never below the minimum; centred in the work area.
ScreenRect first_window_rect(WindowSize preferred, WindowSize minimum, const ScreenRect& work_area);

// A later start: the remembered rectangle, never below the minimum. When it
// no longer lies on any work area (a monitor was unplugged or changed), it is
// fitted to the first work area and centred there; otherwise it is moved and
// shrunk (not below the minimum) to lie within the work area it mostly covers.
ScreenRect restored_window_rect(const ScreenRect& saved, WindowSize minimum, const std::vector<ScreenRect>& work_areas);

// Where a save panel of a kind opens: the folder it last used while that
// folder exists, else the user's Pictures folder when it exists, else home.
std::string save_panel_start_folder(const DesktopMemory& memory, const std::string& kind, const std::string& pictures,
                                    const std::string& home);

}  // namespace nubo
