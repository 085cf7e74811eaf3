// The start-up purge of "export-sources" and "slideshow-audio", on fixtures
// aged with touch -d.
#include <gtest/gtest.h>

#include <ctime>

#include "desktop/cache_purge.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::quote;
using desktop_test::run;
using desktop_test::TempDir;

namespace {

// The -h flag ages a symbolic link itself and not its target, and -m sets only the modification
// time. ASSERT_EQ returns from this helper alone, so a failed touch is reported but the calling
// test runs on.
void aged(const fs::path& p, const std::string& age) {
  ASSERT_EQ(run("touch -h -m -d " + quote(age) + " " + quote(p.string())).status, 0) << p;
}

// The write has to come before the ageing, because writing the data sets the modification time to
// now.
void file(const fs::path& p, const std::string& age) {
  desktop_test::write_file(p, "data");
  aged(p, age);
}

// Lists hidden entries and folders as well as files, each with a "./" prefix and without the root
// itself. LC_ALL=C sorts by byte value, so "./.song.mp3.stamp" comes before "./recent.mp3" on
// every machine.
std::string survivors(const fs::path& root) {
  return run("cd " + quote(root.string()) + " && find . -mindepth 1 | LC_ALL=C sort").output;
}

}  // namespace

TEST(CachePurge, KeepsExactlyWhatIsFresh) {
  TempDir d;
  fs::path ex = d.path() / "export-sources";
  fs::path au = d.path() / "slideshow-audio";
  // export job folders judged by their newest file
  file(ex / "old-job" / "a.jpg", "25 hours ago");
  file(ex / "old-job" / "sub" / "b.jpg", "30 hours ago");
  // The folders are aged after their files, since creating an entry refreshes the folder's own
  // time. At 1 hour both folders look fresh, yet the job must go because its newest file is 25
  // hours old.
  aged(ex / "old-job" / "sub", "1 hour ago");
  aged(ex / "old-job", "1 hour ago");
  file(ex / "fresh-job" / "a.jpg", "8 days ago");
  // Together with the 25 hours above this brackets the export limit: one file of 23 hours keeps
  // the whole job, the 8 day old a.jpg included.
  file(ex / "fresh-job" / "b.jpg", "23 hours ago");
  fs::create_directories(ex / "empty-old");
  // With no file inside to judge by, an empty folder goes at 2 days, while the one made just now
  // stays.
  aged(ex / "empty-old", "2 days ago");
  fs::create_directories(ex / "empty-new");
  // Only job folders are purged here, so a file lying directly in the root stays even at 30 days.
  file(ex / "loose-file.jpg", "30 days ago");
  file(ex / "future-job" / "x.jpg", "tomorrow");
  // slideshow audio
  file(au / "song.mp3", "30 days ago");
  // A stamp of one day keeps a song that is itself 30 days old; the 8 day old stamp below takes
  // old.mp3 with it.
  file(au / ".song.mp3.stamp", "yesterday");
  file(au / "old.mp3", "30 days ago");
  file(au / ".old.mp3.stamp", "8 days ago");
  // Without a stamp the file's own time decides: 8 days goes, 6 days stays.
  file(au / "nostamp.mp3", "8 days ago");
  file(au / "recent.mp3", "6 days ago");
  // Stamps whose song is gone are judged by their own age, so this one goes and the 2 day old one
  // stays.
  file(au / ".gone.mp3.stamp", "8 days ago");
  file(au / ".fresh-orphan.mp3.stamp", "2 days ago");
  file(au / "x.tmp", "8 days ago");
  file(au / "y.tmp", "6 days ago");
  // Hidden files that are not stamps, and subfolders with their contents, are left alone whatever
  // their age.
  file(au / ".hidden", "90 days ago");
  file(au / "sub" / "inner.mp3", "90 days ago");
  aged(au / "sub", "90 days ago");

  std::vector<std::string> lines;
  purge_stale_caches(ex, au, std::time(nullptr), [&](const std::string& l) { lines.push_back(l); });
  // The streamed message is evaluated only on failure, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_EQ(survivors(ex),
            "./empty-new\n./fresh-job\n./fresh-job/a.jpg\n./fresh-job/b.jpg\n./future-job\n./future-job/x.jpg\n"
            "./loose-file.jpg\n");
  EXPECT_EQ(survivors(au),
            "./.fresh-orphan.mp3.stamp\n./.hidden\n./.song.mp3.stamp\n./recent.mp3\n./song.mp3\n./sub\n"
            "./sub/inner.mp3\n./y.tmp\n");
}

TEST(CachePurge, StampOfAnExistingFileStaysWhateverItsAge) {
  TempDir d;
  fs::path au = d.path() / "slideshow-audio";
  file(au / "song.mp3", "1 hour ago");
  file(au / ".song.mp3.stamp", "40 days ago");  // the stamp rules the file: both stale
  file(au / "kept.mp3", "1 hour ago");
  file(au / ".kept.mp3.stamp", "1 hour ago");
  // The export folder does not exist, and the callback fails the test if that or anything else is
  // reported.
  purge_stale_caches(d.path() / "none", au, std::time(nullptr), [](const std::string&) { FAIL(); });
  EXPECT_EQ(survivors(au), "./.kept.mp3.stamp\n./kept.mp3\n");
}

TEST(CachePurge, MissingFoldersAreSilent) {
  TempDir d;
  std::vector<std::string> lines;
  file(d.path() / "slideshow-audio" / "x.tmp", "9 days ago");
  // The missing export folder must not end the purge early: the audio folder is still worked
  // through afterwards.
  purge_stale_caches(d.path() / "export-sources", d.path() / "slideshow-audio", std::time(nullptr),
                     [&](const std::string& l) { lines.push_back(l); });
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(fs::exists(d.path() / "slideshow-audio" / "x.tmp"));
}

TEST(CachePurge, RemovalFailuresMakeOneLine) {
  TempDir d;
  fs::path ex = d.path() / "export-sources";
  file(ex / "job-a" / "locked.jpg", "3 days ago");
  file(ex / "job-b" / "locked.jpg", "3 days ago");
  // Root ignores mode bits: an immutable file is the failure we can make.
  auto a = run("chattr +i " + quote((ex / "job-a" / "locked.jpg").string()) + " 2>&1");
  auto b = run("chattr +i " + quote((ex / "job-b" / "locked.jpg").string()) + " 2>&1");
  if (a.status != 0 || b.status != 0) GTEST_SKIP() << "chattr +i is not supported here: " << a.output;
  std::vector<std::string> lines;
  purge_stale_caches(ex, d.path() / "none", std::time(nullptr), [&](const std::string& l) { lines.push_back(l); });
  // The flags are cleared before the first ASSERT, which could leave the test early and leave
  // files the temporary folder cannot delete.
  run("chattr -i " + quote((ex / "job-a" / "locked.jpg").string()));
  run("chattr -i " + quote((ex / "job-b" / "locked.jpg").string()));
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix check. The system's
  // reason after the path is left open.
  EXPECT_EQ(lines[0].rfind("Nubo Album: Io: Cannot remove stale export sources: " + (ex / "job-a").string() + ": ", 0), 0u)
      << lines[0];
  // Both failures share one line, joined by "; ", with job-a ahead of job-b.
  EXPECT_NE(lines[0].find("; " + (ex / "job-b").string() + ": "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].back(), '\n');
}

TEST(CachePurge, StampPath) {
  EXPECT_EQ(stamp_file_path("/c/slideshow-audio/song.mp3"), fs::path("/c/slideshow-audio/.song.mp3.stamp"));
  EXPECT_EQ(stamp_file_path("/c/a b.m4a"), fs::path("/c/.a b.m4a.stamp"));
}
