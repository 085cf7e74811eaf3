/*
 * Keeps the window's placement and the save folders in a small JSON file, and turns what was read
 * back into a usable rectangle and start folder. Reading is lenient, dropping a bad part and
 * keeping the rest, while writing goes through the atomic writer. The rectangle functions are pure
 * arithmetic on the screen work areas passed in, and a remembered rectangle that no longer fits
 * falls back to the first-start placement.
 */
#include "desktop/window_memory.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/atomic_writer.hpp"
#include "core/json.hpp"

namespace nubo {

namespace {

// File size and coordinate bounds: anything beyond is not ours.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;
// Bounding coordinates to about a million also keeps sums such as start plus length well within
// int for values read from the file.
constexpr int kMaxCoordinate = 1 << 20;

std::optional<int> small_int(const Json& object, const char* key, int low) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Read as 64 bits and range-checked before narrowing, so a large number is dropped instead of
  // being cut down to a plausible one.
  auto v = it->get<std::int64_t>();
  if (v < low || v > kMaxCoordinate) return std::nullopt;
  return static_cast<int>(v);
}

// The path must be absolute, since a relative one would depend on the working directory. stat
// follows links, so a link to a folder counts.
bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The shared area in pixels, 0 when the rectangles merely touch or lie apart. Both sides are
// tested before multiplying, because two negative sides would give a positive product.
std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  std::int64_t w = std::min<std::int64_t>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  std::int64_t h = std::min<std::int64_t>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// One axis: the length within the room but not below the minimum, and the
// start moved so that the span lies in the room where it can.
void fit_axis(int& start, int& length, int room_start, int room_length, int minimum) {
  // In a room from 0 to 1920, start 1800 with length 800 moves to 1120. The start is checked last,
  // so when the minimum exceeds the room the span begins at the room's edge and overhangs the far
  // end.
  length = std::max(minimum, std::min(length, room_length));
  if (start + length > room_start + room_length) start = room_start + room_length - length;
  if (start < room_start) start = room_start;
}

}  // namespace

DesktopMemory read_desktop_memory(const fs::path& file) {
  DesktopMemory memory;
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) return memory;
  std::ifstream in(file, std::ios::binary);
  if (!in) return memory;
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse_json_strict(text.str(), nullptr, 8);
  if (!parsed || !parsed->is_object()) return memory;
  if (auto w = parsed->find("window"); w != parsed->end() && w->is_object()) {
    auto x = small_int(*w, "x", -kMaxCoordinate);
    auto y = small_int(*w, "y", -kMaxCoordinate);
    auto width = small_int(*w, "width", 1);
    auto height = small_int(*w, "height", 1);
    // The placement is taken whole or not at all: one missing or out-of-range number drops it. A
    // missing or non-boolean "maximized" just reads as false.
    if (x && y && width && height) {
      WindowPlacement placement;
      placement.rect = ScreenRect{*x, *y, *width, *height};
      auto maximized = w->find("maximized");
      placement.maximized = maximized != w->end() && maximized->is_boolean() && maximized->get<bool>();
      memory.window = placement;
    }
  }
  if (auto folders = parsed->find("saveFolders"); folders != parsed->end() && folders->is_object()) {
    for (auto it = folders->begin(); it != folders->end(); ++it) {
      if (it->is_string() && !it.key().empty()) memory.save_folders[it.key()] = it->get<std::string>();
    }
  }
  return memory;
}

void write_desktop_memory(const fs::path& file, const DesktopMemory& memory) {
  Json root = Json::object();
  // Without a placement the "window" key is left out, which reads back as none; "saveFolders" is
  // written even when empty.
  if (memory.window) {
    const auto& r = memory.window->rect;
    root["window"] = Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height},
                          {"maximized", memory.window->maximized}};
  }
  Json folders = Json::object();
  for (const auto& [kind, folder] : memory.save_folders) folders[kind] = folder;
  root["saveFolders"] = folders;
  atomic_write_file(file, json_dump_pretty(root));
}

// A preferred 1400 by 900 in a 1920 by 1080 area at 0, 0 lands at 260, 90. When the minimum is
// larger than the area, the offset is held at 0 so the top left corner stays visible.
ScreenRect first_window_rect(WindowSize preferred, WindowSize minimum, const ScreenRect& work_area) {
  ScreenRect r;
  r.width = std::max(minimum.width, std::min(preferred.width, work_area.width));
  r.height = std::max(minimum.height, std::min(preferred.height, work_area.height));
  r.x = work_area.x + std::max(0, (work_area.width - r.width) / 2);
  r.y = work_area.y + std::max(0, (work_area.height - r.height) / 2);
  return r;
}

ScreenRect restored_window_rect(const ScreenRect& saved, WindowSize minimum, const std::vector<ScreenRect>& work_areas) {
  ScreenRect r = saved;
  r.width = std::max(r.width, minimum.width);
  r.height = std::max(r.height, minimum.height);
  if (work_areas.empty()) return r;
  const ScreenRect* best = nullptr;
  std::int64_t most = 0;
  for (const auto& area : work_areas) {
    std::int64_t o = overlap(r, area);
    // Strictly greater, so the earlier area wins a tie and `best` stays null when nothing
    // overlaps.
    if (o > most) {
      most = o;
      best = &area;
    }
  }
  // Less than a strip of the window on any monitor: it would be lost there.
  constexpr std::int64_t kVisible = 200 * 100;
  // The limit is 20000 pixels, or the window's whole area if that is smaller, so a tiny window in
  // full view is kept. With a height of 700, a visible strip 50 wide (35000) stays on its monitor,
  // and one 20 wide (14000) is centred anew.
  if (!best || most < std::min<std::int64_t>(kVisible, std::int64_t(r.width) * r.height)) {
    return first_window_rect({r.width, r.height}, minimum, work_areas.front());
  }
  fit_axis(r.x, r.width, best->x, best->width, minimum.width);
  fit_axis(r.y, r.height, best->y, best->height, minimum.height);
  return r;
}

std::string save_panel_start_folder(const DesktopMemory& memory, const std::string& kind, const std::string& pictures,
                                    const std::string& home) {
  // The remembered folder is tested each time because it may have been removed or unmounted since;
  // `home` is the last resort and is returned as given.
  if (auto it = memory.save_folders.find(kind); it != memory.save_folders.end() && is_folder(it->second)) {
    return it->second;
  }
  if (is_folder(pictures)) return pictures;
  return home;
}

}  // namespace nubo
