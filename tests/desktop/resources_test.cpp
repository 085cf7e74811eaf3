// The read-only resource folder served under /vault-assets/, /luts/ and
// /music/: which request paths reach it, and the confinement of a request
// to its area folder.
#include <gtest/gtest.h>

#include "desktop/resources.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::TempDir;

TEST(ResourceRequest, OnlyTheThreeAreasWithASlashAfterThem) {
  // When area is null the row expects no match, and rest is not read.
  struct Case {
    const char* path;
    const char* area;  // nullptr: not a resource request
    const char* rest;
  };
  // The match is exact: the leading slash, lower case and the slash after the area name are all
  // needed, and the area must come first. "/lutsx/a.cube" shows why the closing slash counts, as a
  // bare prefix test on "/luts" would accept it.
  const Case cases[] = {
      {"/luts/film/a.cube", "luts", "film/a.cube"},
      {"/music/morning-vows.mp3", "music", "morning-vows.mp3"},
      {"/vault-assets/overlays/0123456789ab.png", "vault-assets", "overlays/0123456789ab.png"},
      {"/luts/", "luts", ""},  // names nothing: the resolver answers 404
      {"/luts", nullptr, nullptr},
      {"/lutsx/a.cube", nullptr, nullptr},
      {"/assets/luts/a.cube", nullptr, nullptr},
      {"luts/a.cube", nullptr, nullptr},
      {"/LUTS/a.cube", nullptr, nullptr},
      {"/index.html", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = match_resource_request(c.path);
    if (!c.area) {
      EXPECT_FALSE(r) << c.path;
      // The checks below compare with c.area, which is null for these rows.
      continue;
    }
    // An ASSERT, because r is dereferenced next.
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->area, c.area) << c.path;
    EXPECT_EQ(r->rest, c.rest) << c.path;
  }
}

TEST(ResourceRequest, FilesOfTheFrontEndTableAreLeftToIt) {
  TempDir d;
  desktop_test::write_file(d.path() / "dist" / "index.html", "<!doctype html>");
  // This font lies under an area name but is packed with the front end, so both sources could
  // claim its address.
  desktop_test::write_file(d.path() / "dist" / "vault-assets" / "fonts" / "tippa.ttf", "font");
  PackedTable packed = pack_in_memory(d.path() / "dist", 1);
  // The table is built from pointers into packed, which is declared first and therefore outlives
  // it.
  FileTable table(packed.entries.data(), packed.entries.size(), reinterpret_cast<const std::uint8_t*>(packed.blob.data()),
                  packed.blob.size());
  // The table wins where both could answer: an empty result means the request is left to it.
  EXPECT_FALSE(resource_request_outside_table("/vault-assets/fonts/tippa.ttf", table));
  EXPECT_FALSE(resource_request_outside_table("/vault-assets/fonts/%74ippa.ttf", table));  // the same key, encoded
  EXPECT_FALSE(resource_request_outside_table("/index.html", table));
  auto overlay = resource_request_outside_table("/vault-assets/overlays/0123456789ab.png", table);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->rest, "overlays/0123456789ab.png");
  // A neighbour of the packed font that is not in the table itself. The choice is made file by
  // file, not by folder.
  EXPECT_TRUE(resource_request_outside_table("/vault-assets/fonts/other.ttf", table));
  EXPECT_TRUE(resource_request_outside_table("/luts/film/film-vivid-50.cube", table));
}

TEST(ResourcePath, ConfinedToTheAreaFolder) {
  TempDir d;
  fs::path root = d.path() / "share" / "nubo-album";
  fs::path luts = root / "luts";
  desktop_test::write_file(luts / "film" / "a.cube", "LUT_3D_SIZE 2\n");
  desktop_test::write_file(luts / "film" / "with space é.cube", "x");
  desktop_test::write_file(root / "music" / "song.mp3", "mp3");
  desktop_test::write_file(d.path() / "secret.txt", "secret");
  // This link and the next have harmless names inside the area but lead out of it, so checking the
  // requested text alone would let them through.
  fs::create_symlink("/etc/passwd", luts / "passwd.cube");
  fs::create_symlink(d.path() / "secret.txt", luts / "out.cube");
  fs::create_symlink(root / "music", luts / "music-dir");  // another area: outside this one
  fs::create_symlink(luts / "film" / "a.cube", luts / "alias.cube");
  fs::create_directories(luts / "empty-dir");

  auto resolve = [&](const std::string& rest) { return resolve_resource_path(rest, luts); };
  // Turns either outcome into one number, with 200 standing for any resolved path, so that
  // refusals can be compared in a table.
  auto status = [&](const std::string& rest) {
    auto r = resolve(rest);
    return std::holds_alternative<AssetRefusal>(r) ? std::get<AssetRefusal>(r).status : 200;
  };
  auto file = [&](const std::string& rest) {
    auto r = resolve(rest);
    return std::holds_alternative<fs::path>(r) ? std::get<fs::path>(r) : fs::path("refused");
  };

  EXPECT_EQ(file("film/a.cube"), luts / "film" / "a.cube");
  // An encoded slash separates folders just like a plain one.
  EXPECT_EQ(file("film%2Fa.cube"), luts / "film" / "a.cube");
  // %C3%A9 is the two UTF-8 bytes of é; the decoded bytes must match the name on disk.
  EXPECT_EQ(file("film/with%20space%20%C3%A9.cube"), luts / "film" / "with space é.cube");
  // The query is cut off and takes no part in finding the file.
  EXPECT_EQ(file("film/a.cube?v=3"), luts / "film" / "a.cube");
  EXPECT_EQ(file("alias.cube"), luts / "film" / "a.cube");  // a link that stays inside
  EXPECT_EQ(file("film//a.cube"), luts / "film" / "a.cube");

  // 403 is for paths that climb or lead outside, 404 for paths where there is no file to serve,
  // folders and the empty path included, and 400 for broken escapes and an encoded zero byte. The
  // checks must run on decoded text: "%2E%2E%2Fmusic%2Fsong.mp3" only shows its ".." after
  // decoding. A zero byte would end the name early in C calls, so "film/a.cube%00.png" would open
  // film/a.cube.
  const std::pair<const char*, int> refused[] = {
      {"../music/song.mp3", 403},
      {"film/../../music/song.mp3", 403},
      {"%2e%2e/music/song.mp3", 403},
      {"%2E%2E%2Fmusic%2Fsong.mp3", 403},
      {"film/%2e%2e/a.cube", 403},  // ".." is refused even when it would stay inside
      {"..", 403},
      {"passwd.cube", 403},
      {"out.cube", 403},
      {"music-dir/song.mp3", 403},
      {"/etc/passwd", 404},  // a leading slash stays under the area folder
      {"%2Fetc%2Fpasswd", 404},
      {"film/a.cube%00.png", 400},
      {"film/%zz.cube", 400},
      {"film/a.cube%", 400},
      {"film/none.cube", 404},
      {"empty-dir", 404},
      {"film", 404},
      {"", 404},
  };
  for (const auto& [rest, expected] : refused) EXPECT_EQ(status(rest), expected) << rest;

  // The area folder missing altogether.
  EXPECT_EQ(std::get<AssetRefusal>(resolve_resource_path("a.mp3", root / "vault-assets")).status, 404);
}

TEST(ResourcePath, AreaFolderReachedThroughALink) {
  // An installed tree may itself sit behind a symbolic link (e.g. /usr/local
  // pointing elsewhere): the canonical area folder is what confines.
  TempDir d;
  desktop_test::write_file(d.path() / "real" / "music" / "song.mp3", "mp3");
  fs::create_symlink(d.path() / "real", d.path() / "linked");
  // The folder is passed through the link, as an installed program would see it.
  auto r = resolve_resource_path("song.mp3", d.path() / "linked" / "music");
  ASSERT_TRUE(std::holds_alternative<fs::path>(r));
  // The result names the real folder, not the linked one. If only the file were made canonical,
  // its path would no longer start with the folder as given, and every file in such a tree would
  // be refused.
  EXPECT_EQ(std::get<fs::path>(r), d.path() / "real" / "music" / "song.mp3");
}

// The folder is worked out from the path's text, so neither program needs to exist. The last two
// parts are replaced: /work/build/bin/nubo-album loses bin/nubo-album and gains share/nubo-album.
// A parent folder that is also called nubo-album is left as it is.
TEST(ResourceFolder, BesideTheExecutableUnderShare) {
  EXPECT_EQ(resource_folder_for_executable("/usr/local/nubo-album/bin/nubo-album"),
            fs::path("/usr/local/nubo-album/share/nubo-album"));
  EXPECT_EQ(resource_folder_for_executable("/work/build/bin/nubo-album"), fs::path("/work/build/share/nubo-album"));
}
