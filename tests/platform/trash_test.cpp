/*
 * Moves a file and a folder into a trash directory under a temporary home, then checks their new
 * places, the restore record and the error for a missing path.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/error.hpp"
#include "platform/trash.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::TempDir;
using nubo::testing::write_file;

TEST(Trash, MovesIntoTheFreedesktopTrashAndReportsFailures) {
  // XDG_DATA_HOME must point into this directory before the first move, or the files would land in
  // the trash of the user running the test.
  TempDir home;
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  std::filesystem::create_directories(home / "data");
  std::filesystem::create_directories(home / "work" / "Album folder");
  write_file(home / "work" / "Album.nubo", "zip");
  write_file(home / "work" / "Album folder" / "a.jpg", "j");

  move_paths_to_trash(home / "work" / "Album.nubo");
  move_paths_to_trash(home / "work" / "Album folder");
  EXPECT_FALSE(std::filesystem::exists(home / "work" / "Album.nubo"));
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "Trash" / "files" / "Album.nubo"));
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "Trash" / "files" / "Album folder" / "a.jpg"));
  // The restore record names where the file came from.
  std::string info = nubo::testing::read_file(home / "data" / "Trash" / "info" / "Album.nubo.trashinfo");
  EXPECT_NE(info.find("Path="), std::string::npos);

  try {
    move_paths_to_trash(home / "work" / "missing.nubo");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
    // Only the start of the message is fixed; the reason after the colon is left open.
    EXPECT_EQ(e.message().rfind("Cannot move " + (home / "work" / "missing.nubo").string() + " to the Trash: ", 0), 0u);
  }
}
