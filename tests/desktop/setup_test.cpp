// Start-up of the real program when its cache folder cannot be made: it stops
// with the setup's message before any window exists.
#include <gtest/gtest.h>

#include "desktop_support.hpp"

using desktop_test::quote;
using desktop_test::run;
using desktop_test::TempDir;

namespace {

std::string program() { return std::string(NUBO_BIN_DIR) + "/nubo-album"; }

// Runs the program with both display variables removed and with its home, cache and data folders
// inside the temporary folder, so it touches nothing of the real user. A prefix goes in front of
// env and so governs the whole command. The closing 2>&1 puts error messages into the captured
// output.
desktop_test::RunResult start(const TempDir& d, const std::string& prefix = "") {
  return run(prefix + "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + quote(d.path().string()) +
             " XDG_CACHE_HOME=" + quote((d.path() / "cache").string()) +
             " XDG_DATA_HOME=" + quote((d.path() / "data").string()) + " " + quote(program()) + " 2>&1");
}

}  // namespace

TEST(StartUp, FileBlockingACacheFolderStopsTheProgram) {
  if (!std::filesystem::exists(program())) GTEST_SKIP() << "nubo-album is not built";
  TempDir d;
  // An ordinary file sits where a folder is needed. Its parent folders exist, so the failure comes
  // at thumbs and the message must name that path.
  desktop_test::write_file(d.path() / "cache" / "com.nubo.album" / "thumbs", "not a folder");
  auto r = start(d);
  EXPECT_NE(r.status, 0);
  std::string thumbs = (d.path() / "cache" / "com.nubo.album" / "thumbs").string();
  EXPECT_NE(r.output.find("error while building Nubo Album: CommandError { code: AlreadyExists, message: \"Cannot create " +
                          thumbs + ": File exists (os error 17)\" }"),
            std::string::npos)
      << r.output;
}

TEST(StartUp, AnUnwritableCacheFolderStopsTheProgram) {
  if (!std::filesystem::exists(program())) GTEST_SKIP() << "nubo-album is not built";
  // Only root may switch to another user, and root itself ignores permission bits, so the test
  // cannot be run directly as either.
  if (::geteuid() != 0 || run("command -v setpriv >/dev/null").status != 0) {
    GTEST_SKIP() << "needs root to drop to an unprivileged user with setpriv";
  }
  TempDir d;
  std::filesystem::create_directories(d.path() / "cache");
  // The other user must be able to pass through the temporary folder, or the failure would not
  // come from the cache folder.
  std::filesystem::permissions(d.path(), std::filesystem::perms(0755));
  // Mode 0555 lets the folder be entered and read but allows nothing new in it, so creating the
  // program's own folder fails.
  std::filesystem::permissions(d.path() / "cache", std::filesystem::perms(0555));
  auto r = start(d, "setpriv --reuid=nobody --regid=nogroup --clear-groups ");
  EXPECT_NE(r.status, 0);
  std::string cache = (d.path() / "cache" / "com.nubo.album").string();
  EXPECT_NE(r.output.find("error while building Nubo Album: CommandError { code: Io, message: \"Cannot create " + cache +
                          ": Permission denied (os error 13)\" }"),
            std::string::npos)
      << r.output;
}
