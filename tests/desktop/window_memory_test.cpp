// What the window remembers between runs: first sizes by the screen's work
// area, later sizes and positions, the save panels' folders, and the file
// that keeps them.
#include <gtest/gtest.h>

#include "desktop/window_memory.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {
// The preferred size applies to a first start where the screen has room; the minimum holds for
// restored windows too.
constexpr WindowSize kPreferred{1440, 900};
constexpr WindowSize kMinimum{1200, 720};
}  // namespace

TEST(WindowMemory, FirstSizeKeepsThePreferredSizeWhereItFitsElseTheWorkArea) {
  struct Case {
    ScreenRect work_area;
    ScreenRect expected;
  };
  // Where there is room the window is centred: (1920 - 1440) / 2 = 240 and (1080 - 900) / 2 = 90.
  // Each dimension is limited separately: 1280x1024 cuts the width to 1280 but keeps 900, so y is
  // (1024 - 900) / 2 = 62. Offsets count from the work area's own corner, here x = 1920. On
  // 1024x600 the minimum wins, and the window starts at the corner instead of at a negative
  // position.
  std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, {240, 90, 1440, 900}},
      {{0, 27, 1440, 873}, {0, 27, 1440, 873}},    // a top panel: the height gives way
      {{0, 0, 1280, 800}, {0, 0, 1280, 800}},      // the small screen of the report
      {{1920, 0, 1280, 1024}, {1920, 62, 1280, 900}},  // a second monitor to the right
      {{0, 0, 1024, 600}, {0, 0, 1200, 720}},      // never below the minimum
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_window_rect(kPreferred, kMinimum, c.work_area), c.expected)
        << c.work_area.width << "x" << c.work_area.height;
  }
}

TEST(WindowMemory, LaterStartsKeepThePlaceUnlessItLeftTheScreens) {
  std::vector<ScreenRect> one = {{0, 0, 1920, 1080}};
  std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 800}};
  struct Case {
    const char* what;
    ScreenRect saved;
    std::vector<ScreenRect> areas;
    ScreenRect expected;
  };
  // A place that is off every screen is centred anew: (1920 - 1200) / 2 = 360 and (1080 - 720) / 2
  // = 180. A window that only hangs over is pushed back just far enough: 1920 - 1300 = 620 and
  // 1080 - 800 = 280. A size below the minimum grows in place, and one above the work area shrinks
  // to it.
  std::vector<Case> cases = {
      {"kept", {100, 50, 1300, 760}, one, {100, 50, 1300, 760}},
      {"below the minimum", {100, 50, 800, 500}, one, {100, 50, 1200, 720}},
      {"on the second monitor", {2000, 40, 1200, 720}, two, {2000, 40, 1200, 720}},
      {"the second monitor is gone", {2000, 40, 1200, 720}, one, {360, 180, 1200, 720}},
      {"hanging over the edge", {1500, 900, 1300, 800}, one, {620, 280, 1300, 800}},
      {"larger than the screen now", {0, 0, 2500, 1400}, one, {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) EXPECT_EQ(restored_window_rect(c.saved, kMinimum, c.areas), c.expected) << c.what;
}

TEST(WindowMemory, TheFileRoundTripsAndUnreadableFilesReadAsNothing) {
  TempDir dir;
  fs::path file = dir / "desktop-state.json";
  // The file does not exist yet, as on a first start; that reads as empty memory and not as an
  // error.
  EXPECT_EQ(read_desktop_memory(file), DesktopMemory{});

  DesktopMemory memory;
  // The negative x is deliberate: a window may stand partly left of the main screen, and the sign
  // has to survive the file.
  memory.window = WindowPlacement{{-20, 30, 1300, 800}, true};
  memory.save_folders["projectFile"] = "/home/mai/Ảnh/Cưới";
  write_desktop_memory(file, memory);
  EXPECT_EQ(read_desktop_memory(file), memory);

  struct Case {
    const char* what;
    std::string text;
  };
  // None of these may throw or produce a half-read window. The width "1300" as a string is not
  // converted, and 0.5 is not rounded.
  std::vector<Case> broken = {
      {"not JSON", "{\"window\": "},
      {"an array", "[]"},
      {"sizes of the wrong kind", R"({"window": {"x": 0, "y": 0, "width": "1300", "height": 800}})"},
      {"a size of zero", R"({"window": {"x": 0, "y": 0, "width": 0, "height": 800}})"},
      {"fractions", R"({"window": {"x": 0.5, "y": 0, "width": 1300, "height": 800}})"},
      {"too large", std::string(70 * 1024, ' ') + "{}"},
  };
  for (const auto& c : broken) {
    write_file(file, c.text);
    EXPECT_FALSE(read_desktop_memory(file).window.has_value()) << c.what;
  }
  // A bad entry leaves the others.
  write_file(file, R"({"window": {"x": 1, "y": 2, "width": 1300, "height": 800}, "saveFolders": {"projectFile": 7, "videoMp4": "/v"}})");
  // The number 7 is no folder and is dropped, while videoMp4 and the window are kept. The text has
  // no maximized entry, which reads as false.
  auto partial = read_desktop_memory(file);
  ASSERT_TRUE(partial.window.has_value());
  EXPECT_FALSE(partial.window->maximized);
  EXPECT_EQ(partial.save_folders, (std::map<std::string, std::string>{{"videoMp4", "/v"}}));
}

TEST(WindowMemory, SavePanelsStartInTheirLastFolderElsePicturesElseHome) {
  TempDir dir;
  // Only Pictures and Albums are created; the folders "gone" and "none" used below do not exist.
  fs::create_directories(dir / "Pictures");
  fs::create_directories(dir / "Albums");
  std::string pictures = (dir / "Pictures").string();
  std::string home = dir.path().string();
  DesktopMemory memory;
  memory.save_folders["projectFile"] = (dir / "Albums").string();
  memory.save_folders["videoMp4"] = (dir / "gone").string();
  EXPECT_EQ(save_panel_start_folder(memory, "projectFile", pictures, home), (dir / "Albums").string());
  // A folder is remembered for this kind but is no longer there, so the choice falls through to
  // the pictures folder.
  EXPECT_EQ(save_panel_start_folder(memory, "videoMp4", pictures, home), pictures);
  EXPECT_EQ(save_panel_start_folder(memory, "templateArchive", pictures, home), pictures);
  // An empty pictures path, or one that does not exist as in the next check, is passed over in
  // favour of home.
  EXPECT_EQ(save_panel_start_folder(memory, "templateArchive", "", home), home);
  EXPECT_EQ(save_panel_start_folder(memory, "templateArchive", (dir / "none").string(), home), home);
}
