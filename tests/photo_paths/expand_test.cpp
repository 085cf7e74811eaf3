/*
 * Turns a selection of files and folders into a flat list of photo paths plus a count of skipped
 * entries, and checks that result against real trees on disk. Each test builds its files in a
 * temporary directory, and the fixture grants one photos folder inside it. A path outside that
 * folder needs its own grant before the call. Failures come back through error_of, so code and
 * message can be compared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "image_fixtures.hpp"
#include "photo_paths/expand.hpp"
#include "error_of.hpp"

using namespace nubo;

using nubo::testing::error_of;

namespace {

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  fixtures::write_file(p, "x");
}

// Keeps the order of r.files, so comparing the result also checks the sorting. The base is
// stripped lexically, without resolving links.
std::vector<std::string> rel(const ExpandedPhotoPaths& r, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& f : r.files) out.push_back(fs::path(f).lexically_relative(base).string());
  return out;
}

struct Fixture {
  fixtures::TempDir dir;
  GrantSet grants;
  fs::path root;
  // The initializer of root uses dir, so dir must stay declared before it. Only photos is granted;
  // siblings such as outside and other are not.
  Fixture() : root(dir / "photos") {
    fs::create_directories(root);
    grants.grant_folder(root.string(), false);
  }
};

}  // namespace

TEST(ExpandPhotoPaths, OrderHiddenEntriesExtensionsAndDuplicates) {
  Fixture f;
  // Thirteen files: eight photos, three that are hidden or inside a hidden folder, and two visible
  // files with other extensions.
  for (auto n : {"B.jpg", "a.jpg", "10.jpg", "9.jpg", "C/x.jpg", "notes.txt", ".DS_Store", "._IMG_1.JPG", ".hidden/y.jpg",
                 "mix/p.HEIF", "mix/q.Cr3", "mix/r.rw2", "mix/s.jpeg.bak"})
    touch(f.root / n);
  ExpandedPhotoPaths r = expand_photo_paths(f.grants, {f.root.string()});
  // Names sort by character, not by number or letter case: 10.jpg precedes 9.jpg because '1' <
  // '9', and capitals precede small letters. Extensions match in either case.
  EXPECT_EQ(rel(r, f.root), (std::vector<std::string>{"10.jpg", "9.jpg", "B.jpg", "C/x.jpg", "a.jpg", "mix/p.HEIF", "mix/q.Cr3", "mix/r.rw2"}));
  EXPECT_EQ(r.skipped_count, 2u);  // notes.txt, s.jpeg.bak
  // The folder twice and a file inside it: each photo once, duplicates not counted.
  ExpandedPhotoPaths twice = expand_photo_paths(f.grants, {f.root.string(), (f.root / "a.jpg").string(), f.root.string()});
  EXPECT_EQ(twice.files.size(), 8u);
  // The folder is scanned twice and its two skipped files count each time, 2 + 2 = 4, while photos
  // are listed once.
  EXPECT_EQ(twice.skipped_count, 4u);
  EXPECT_EQ(json_dump(expanded_photo_paths_json(expand_photo_paths(f.grants, {(f.root / "C").string()}))),
            "{\"files\":[\"" + (f.root / "C/x.jpg").string() + "\"],\"skippedCount\":0}");
}

TEST(ExpandPhotoPaths, LinksPipesAndDepth) {
  Fixture f;
  touch(f.dir / "outside/target.jpg");
  // With the target granted, a missing grant cannot be what keeps the links out of the scan below.
  f.grants.grant_file((f.dir / "outside/target.jpg").string(), false);
  fs::create_symlink(f.dir / "outside/target.jpg", f.root / "link.jpg");
  fs::create_directories(f.root / "real");
  fs::create_directory_symlink(f.dir / "outside", f.root / "linkdir");
  ExpandedPhotoPaths r = expand_photo_paths(f.grants, {f.root.string()});
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(r.skipped_count, 0u);
  // A chosen link to a photo lists its target.
  r = expand_photo_paths(f.grants, {(f.root / "link.jpg").string()});
  EXPECT_EQ(r.files, (std::vector<std::string>{(f.dir / "outside/target.jpg").string()}));
  // A named pipe counts as skipped.
  ::mkfifo((f.root / "pipe.jpg").c_str(), 0600);
  r = expand_photo_paths(f.grants, {(f.root / "pipe.jpg").string()});
  EXPECT_EQ(r.skipped_count, 1u);
  // Depth: the chosen folder's entries are depth 1; 32 is listed, 33 is not.
  fs::path deep = f.root / "deep";
  fs::path p = deep;
  // The 31 nested folders have depths 1 to 31, which puts at32.jpg at depth 32 and the file one
  // folder further down at 33.
  for (int d = 1; d <= 31; ++d) p /= "d";
  touch(p / "at32.jpg");
  touch(p / "d" / "at33.jpg");
  r = expand_photo_paths(f.grants, {deep.string()});
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(fs::path(r.files[0]).filename(), "at32.jpg");
}

TEST(ExpandPhotoPaths, LimitsAndErrors) {
  Fixture f;
  touch(f.root / "a.jpg");
  EXPECT_EQ(error_of([&] { expand_photo_paths(f.grants, {}); }).message(), "paths must contain 1-20000 entries");
  // The limit counts entries as given: one path repeated 20001 times fails although it names a
  // single photo.
  std::vector<std::string> many(20001, (f.root / "a.jpg").string());
  EXPECT_EQ(error_of([&] { expand_photo_paths(f.grants, many); }).message(), "paths must contain 1-20000 entries");
  // An ungranted path among them is reported first.
  touch(f.dir / "other/b.jpg");
  // The ungranted path is last in a list that is already too long, so grants are checked for the
  // whole list before its length is judged.
  many.push_back((f.dir / "other/b.jpg").string());
  auto e = error_of([&] { expand_photo_paths(f.grants, many); });
  EXPECT_EQ(e.code(), ErrorCode::PathRejected);
  EXPECT_EQ(e.message(), "Path has not been granted by the user: " + (f.dir / "other/b.jpg").string());
  // The path lies inside the granted folder, so it passes the grant check and fails only when it
  // is resolved.
  e = error_of([&] { expand_photo_paths(f.grants, {(f.root / "missing").string()}); });
  EXPECT_EQ(e.code(), ErrorCode::NotFound);
  EXPECT_EQ(e.message(), "Cannot resolve " + (f.root / "missing").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(error_of([&] { expand_photo_paths(f.grants, {"relative/a.jpg"}); }).code(), ErrorCode::PathRejected);

  // More than 200,000 visible entries fail; hidden ones do not count.
  fs::path big = f.root / "big";
  fs::create_directories(big);
  // 201 folders of 1000 files make 201,000 entries, just over the limit, but only the 201 folders
  // are visible at first.
  for (int d = 0; d < 201; ++d) {
    fs::path sub = big / ("s" + std::to_string(d));
    fs::create_directory(sub);
    for (int i = 0; i < 1000; ++i) fixtures::write_file(sub / (".h" + std::to_string(i)), "");
  }
  EXPECT_NO_THROW(expand_photo_paths(f.grants, {big.string()}));
  for (int d = 0; d < 201; ++d)
    for (int i = 0; i < 1000; ++i) {
      fs::path from = big / ("s" + std::to_string(d)) / (".h" + std::to_string(i));
      // Renaming makes the same files visible. None is a photo, so the limit is on entries scanned
      // and not on photos found.
      fs::rename(from, from.parent_path() / ("v" + std::to_string(i) + ".txt"));
    }
  e = error_of([&] { expand_photo_paths(f.grants, {big.string()}); });
  EXPECT_EQ(e.message(), "Folder scan exceeded the 200000-entry safety limit");
}

TEST(ExpandPhotoPaths, MoreThanTwentyThousandPhotos) {
  Fixture f;
  fs::path many = f.root / "many";
  fs::create_directories(many);
  // One chosen path can still yield too many photos, so the 20000 limit holds for the result as
  // well. Empty files count, as the name decides.
  for (int i = 0; i < 20001; ++i) fixtures::write_file(many / ("p" + std::to_string(i) + ".jpg"), "");
  auto e = error_of([&] { expand_photo_paths(f.grants, {many.string()}); });
  EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
  EXPECT_EQ(e.message(), "The selection contains more than 20000 photos");
}

TEST(ExpandPhotoPaths, UnreadableSubfolderFailsTheRequest) {
  Fixture f;
  ::chmod(f.dir.path().c_str(), 0755);
  touch(f.root / "locked/a.jpg");
  touch(f.root / "open/b.jpg");
  ::chmod((f.root / "locked").c_str(), 0);
  auto run = [&] {
    try {
      expand_photo_paths(f.grants, {f.root.string()});
      return std::string("no error");
    } catch (const CommandError& e) {
      return e.message();
    }
  };
  // Root ignores permission bits, so under root the scan has to run unprivileged for the locked
  // folder to be refused.
  std::optional<std::string> message = ::geteuid() == 0 ? fixtures::run_unprivileged(run) : std::optional<std::string>(run());
  ::chmod((f.root / "locked").c_str(), 0755);
  // The mode is restored before this assertion, since its early return would otherwise leave a
  // locked folder behind.
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->rfind("Cannot read " + (f.root / "locked").string() + ": Permission denied", 0), 0u) << *message;
}
