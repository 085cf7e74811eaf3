/*
 * Checks how the application's cache and data folders are chosen, made and reported.
 * prepare_app_folders runs on temporary roots: once with a file in the way, once through a
 * symbolic link, where the folders, their permissions and the paths handed to the page are checked
 * from the result. The last test reads the roots from environment variables, which belong to the
 * whole process, so it must not run beside code that depends on them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/app_paths.hpp"
#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::TempDir;
using nubo::testing::write_file;

// Folder preparation is tested before any test sets the process's own roots.
TEST(AppFolders, FileWhereAFolderShouldBeStopsTheStart) {
  // The folders are made in a fixed order, and this test relies on it: proxies before thumbs,
  // proxy-meta after. Moving one of them in that order means changing the checks at the end.
  TempDir dir;
  fs::create_directories(dir / "cache");
  // An ordinary file under the name of a needed folder makes creating that folder fail whoever
  // runs the test, even root, which a permission bit would not.
  write_file(dir / "cache" / "thumbs", "not a folder");
  try {
    prepare_app_folders(dir / "cache", dir / "data");
    FAIL();
  } catch (const CommandError& e) {
    // Only the start is compared: the message must name the folder that failed, while the system's
    // reason follows the colon.
    EXPECT_EQ(e.message().rfind("Cannot create " + (dir / "cache" / "thumbs").string() + ": ", 0), 0u)
        << e.message();
  }
  // Folders made before the failure stay; later ones were not attempted.
  EXPECT_TRUE(fs::is_directory(dir / "cache" / "proxies"));
  EXPECT_FALSE(fs::exists(dir / "cache" / "proxy-meta"));
}

// Nothing exists below the link yet, so the roots have to be resolved even though their last parts
// are still to be made. The paths returned go through "real", not "link".
TEST(AppFolders, FirstStartThroughALinkedFolder) {
  TempDir dir;
  fs::create_directories(dir / "real");
  ::symlink((dir / "real").c_str(), (dir / "link").c_str());
  // Both roots are given through the link, so the cache and the data path are each shown to be
  // resolved.
  AppDirs dirs = prepare_app_folders(dir / "link" / "cache" / "com.nubo.album", dir / "link" / "data" / "com.nubo.album");
  EXPECT_EQ(dirs.cache_dir, dir / "real" / "cache" / "com.nubo.album");
  EXPECT_EQ(dirs.data_dir, dir / "real" / "data" / "com.nubo.album");
  for (const char* name : {"proxies", "thumbs", "proxy-meta", "import-work", "cutouts", "psd-extract",
                           "export-sources", "slideshow-audio", "generated", "video-export"}) {
    EXPECT_TRUE(fs::is_directory(dirs.cache_dir / name)) << name;
  }
  for (const char* name : {"project-thumbnails", "fonts", "user-templates", "user-assets"}) {
    EXPECT_TRUE(fs::is_directory(dirs.data_dir / name)) << name;
  }
  // Pins that preparing the folders makes none of this name.
  EXPECT_FALSE(fs::exists(dirs.data_dir / "telemetry"));
  // The roots hold client photos: nobody else may look in.
  EXPECT_EQ(fs::status(dirs.cache_dir).permissions() & fs::perms::all, fs::perms::owner_all);

  // The keys are gathered in the order the object holds them, so the comparison below fixes their
  // order as well as their names.
  Json paths = app_paths_json(dirs);
  std::vector<std::string> keys;
  for (const auto& [k, v] : paths.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cacheDir", "dataDir", "proxyDir", "thumbDir", "cutoutDir",
                                            "psdExtractDir", "projectThumbnailDir", "exportSourceDir",
                                            "customFontDir"}));
  EXPECT_EQ(paths["cacheDir"], dirs.cache_dir.string());
  EXPECT_EQ(paths["customFontDir"], (dirs.data_dir / "fonts").string());
  EXPECT_EQ(asset_scope_folders(dirs).size(), 10u);

  // The application's own folders pass the protected-place tests although they hide below HOME.
  EXPECT_NO_THROW(check_read_allowed(dirs.cache_dir / "thumbs" / "a.jpg"));
}

// An absolute XDG path is used as it is. A relative one is ignored, and the folder then comes from
// HOME, as it does when the variable is unset.
TEST(AppFolders, XdgFolders) {
  // Copied into a string at once, because a later setenv may invalidate the pointer getenv
  // returned.
  std::string old_cache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  ::setenv("XDG_CACHE_HOME", "/tmp/xdg-cache", 1);
  EXPECT_EQ(resolve_cache_folder(), fs::path("/tmp/xdg-cache/com.nubo.album"));
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(resolve_cache_folder(), fs::path("/home/u/.cache/com.nubo.album"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(resolve_data_folder(), fs::path("/home/u/.local/share/com.nubo.album"));
  // An empty copy stands for a variable that was not set, so it is removed again rather than left
  // behind empty.
  if (old_cache.empty()) ::unsetenv("XDG_CACHE_HOME");
  else ::setenv("XDG_CACHE_HOME", old_cache.c_str(), 1);
}
