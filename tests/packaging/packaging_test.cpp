// Packaging a project for delivery, through the dispatcher as the front end
// calls it; copies checked with cmp-like byte comparison, stat and getfattr.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "archive_test_support.hpp"
#include "project_package/package_jobs.hpp"
#include "user_library/font_index.hpp"

using namespace nubo;
using namespace nubo::testing;
using nubo::testing_support::noise_bytes;
using nubo::testing_support::run_shell;
using nubo::testing_support::shell_quote;

namespace {

// The names are UTF-8 with composed letters. The literals are split before "c" because a hex
// escape takes in every hex digit after it, and "c" would be read as part of the last byte.
const std::string kOriginals = "\xE1\xBA\xA2nh g\xE1\xBB\x91" "c";
const std::string kMusic = "Nh\xE1\xBA\xA1" "c";
const std::string kFonts = "Ph\xC3\xB4ng ch\xE1\xBB\xAF";

// Each test builds its own object of this type, with its own temporary folder. Packages go under
// base, which is granted for writing; sources come from photos, granted for reading only.
struct Packaging : TestApp {
  TempDir work;
  fs::path base = work / "Giao khach";
  fs::path photos = work / "photos";

  Packaging() {
    fs::create_directories(base);
    fs::create_directories(photos);
    grants().grant_folder(base.native(), true);
    grants().grant_folder(photos.native(), false);
  }
  // The default name has spaces, an ampersand, brackets and Vietnamese letters, so most tests also
  // pass such a folder name through the whole command.
  Json begin(const std::string& name = "Lan & Minh (\xC4\x91\xC3\xB3ng g\xC3\xB3i)") {
    return ok("project_package_begin", Json{{"request", Json{{"baseDir", base.string()}, {"folderName", name}}}});
  }
  // Both copy and copy_error build their request here, so an accepted and a refused copy differ
  // only in the values given.
  Json copy_args(const std::string& job, const fs::path& src, const std::string& folder, const std::string& name) {
    return Json{{"request", Json{{"jobId", job}, {"sourcePath", src.string()}, {"folder", folder}, {"fileName", name}}}};
  }
  Json copy(const std::string& job, const fs::path& src, const std::string& folder, const std::string& name) {
    return ok("project_package_copy_file", copy_args(job, src, folder, name));
  }
  Json copy_error(const std::string& job, const fs::path& src, const std::string& folder, const std::string& name) {
    return error_json("project_package_copy_file", copy_args(job, src, folder, name));
  }
  // The bytes are not a real image, which is enough for copying. The name may hold a folder, as in
  // "other/IMG.JPG".
  fs::path photo(const std::string& name, const std::string& bytes = "JPEG bytes") {
    write_file(photos / name, bytes);
    return photos / name;
  }
  // A saved project (in the granted base folder) holding one embedded image.
  fs::path saved_project() {
    fs::path project = base / "Album.nubo";
    write_file(work / "embed.png", "PNG bytes");
    // The image lies in work itself, outside both granted folders, so it needs a grant of its own
    // before the save can read it.
    grants().grant_file((work / "embed.png").native(), false);
    Json req = Json{{"archivePath", project.string()},
                    {"documentJson", R"({"name":"Album","spreads":[]})"},
                    {"embeddedFiles", Json::array({Json{{"archiveRelPath", "resources/images/e.png"},
                                                        {"sourceDiskPath", (work / "embed.png").string()}}})},
                    {"revision", 7}};
    ok("save_nubo_project", Json{{"request", req}});
    return project;
  }
};

TEST(Packaging, BeginNamesFoldersAndNumbersThem) {
  Packaging p;
  // The three declarators run from left to right, so a, b and c are the first, second and third
  // job, which the numbering below relies on.
  Json a = p.begin("X"), b = p.begin("X"), c = p.begin("X");
  EXPECT_EQ(fs::path(a["dir"].get<std::string>()).filename(), "X");
  EXPECT_EQ(fs::path(b["dir"].get<std::string>()).filename(), "X (2)");
  EXPECT_EQ(fs::path(c["dir"].get<std::string>()).filename(), "X (3)");
  // Checks the "package-" prefix, then reads the number after the last dash, so dashes earlier in
  // the id do no harm.
  auto counter = [](const Json& r) {
    std::string id = r["jobId"].get<std::string>();
    EXPECT_EQ(id.rfind("package-", 0), 0u) << id;
    return std::stoull(id.substr(id.rfind('-') + 1));
  };
  // The counter goes up by one with each job, even when the folder names asked for are the same.
  EXPECT_EQ(counter(b), counter(a) + 1);
  EXPECT_EQ(counter(c), counter(b) + 1);
  // The outer spaces and the leading dots go and the slash becomes a dash, so the name cannot
  // climb out of the base folder.
  EXPECT_EQ(fs::path(p.begin("  ../x  ")["dir"].get<std::string>()).filename(), "-x");
  // A name of 130 letters is cut to 120 and still accepted, not refused.
  EXPECT_EQ([&] { auto r = p.begin(std::string(130, 'a')); return fs::path(r["dir"].get<std::string>()).filename().string().size(); }(), 120u);
  // Both names have nothing left once dots and spaces are stripped, so they are refused instead of
  // getting a made-up name.
  for (const char* blank : {"...", "   "}) {
    EXPECT_EQ(p.error_json("project_package_begin", Json{{"request", Json{{"baseDir", p.base.string()}, {"folderName", blank}}}})["message"],
              "Name must not be empty");
  }
  // This folder exists but was never granted, so the refusal comes from the missing grant.
  TempDir elsewhere;
  EXPECT_EQ(p.error_json("project_package_begin", Json{{"request", Json{{"baseDir", elsewhere.path().string()}, {"folderName", "X"}}}})["code"],
            "path_rejected");
  // An unknown field makes the whole call Rejected, a different kind of reply from the errors with
  // a code above.
  Reply extra = p.call("project_package_begin", Json{{"request", Json{{"baseDir", p.base.string()}, {"folderName", "X"}, {"more", 1}}}});
  EXPECT_EQ(extra.kind, Reply::Kind::Rejected) << extra.body;
}

TEST(Packaging, CopiesKeepBytesModeTimesAndAttributes) {
  Packaging p;
  fs::path src = p.photo("IMG_0001.jpg", std::string(200000, 'j'));
  ::chmod(src.c_str(), 0640);
  // The first entry is the access time and the second the modification time. They differ in
  // seconds and nanoseconds, so a copy that swapped them or dropped the fractions would show.
  struct timespec times[2] = {{1600000000, 123456789}, {1650000000, 987654321}};
  // The times are set after the content is written, because writing would move the modification
  // time again.
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  // Some file systems refuse user attributes. The result is kept so that the attribute is checked
  // on the copy only where the source could carry it.
  bool has_xattr = ::setxattr(src.c_str(), "user.nubo.label", "red", 3, 0) == 0;

  // The line holds the mode, the modification time in seconds and again with its nanoseconds, and
  // the access time, so one string comparison covers them all.
  auto stat_of = [](const fs::path& f) {
    auto out = run_shell("stat -c '%a %Y %y %X' " + shell_quote(f.string()));
    return out.output;
  };
  // Reading a file moves its access time to now (relatime does while it is older than the
  // modification time), so the copy's times are compared with the source's as they were
  // before the copy read it, and before either file is read here.
  std::string source_stat = stat_of(src);
  std::string job = p.begin()["jobId"].get<std::string>();
  Json r = p.copy(job, src, "originals", "IMG_0001.jpg");
  ASSERT_EQ(r["status"], "copied") << r;
  fs::path copy = r["path"].get<std::string>();
  EXPECT_EQ(stat_of(copy), source_stat);
  EXPECT_EQ(copy.parent_path().filename().string(), kOriginals);
  // Three bytes, four plain ones, three more and the last "c" make 11. The decomposed spelling of
  // the same name takes 13, so this pins the composed form.
  EXPECT_EQ(kOriginals.size(), 11u);
  EXPECT_EQ(read_file(copy), read_file(src));
  EXPECT_EQ(r["sizeBytes"], 200000u);
  // 1650000000 s and 987654321 ns give 1650000000987 ms: the rest is cut off, as rounding would
  // end in 988.
  EXPECT_EQ(r["modifiedMs"], 1650000000987ull);
  if (has_xattr) {
    auto attrs = run_shell("getfattr --absolute-names --only-values -n user.nubo.label " + shell_quote(copy.string()));
    EXPECT_EQ(attrs.output, "red");
  }
  // No temporary file is left beside the copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);
}

TEST(Packaging, CopyRulesTable) {
  Packaging p;
  std::string job = p.begin()["jobId"].get<std::string>();
  // The three sources are separate files; the second lies in a folder of its own, so its
  // upper-case name does not depend on how the file system treats case.
  fs::path img = p.photo("img.jpg"), img2 = p.photo("other/IMG.JPG"), jpeg = p.photo("photo.jpeg");
  write_file(p.photos / "song.mp3", "ID3");

  // A missing original answers "missing", even for an unknown job, and makes no folder.
  const Json missing = Json{{"status", "missing"}};
  EXPECT_EQ(p.copy("nope", p.photos / "gone.jpg", "originals", "gone.jpg"), missing);
  EXPECT_EQ(p.copy(job, p.photos / "gone.jpg", "originals", "gone.jpg"), missing);
  EXPECT_FALSE(fs::exists(p.base / "Lan & Minh (\xC4\x91\xC3\xB3ng g\xC3\xB3i)" / kOriginals));

  // This copy has to come first: it takes the name img.jpg in "originals", which the first row of
  // the table then runs into with IMG.JPG.
  EXPECT_EQ(p.copy(job, img, "originals", "img.jpg")["status"], "copied");
  // Each row is one refused copy. The label is printed on failure, and the label "unknown job"
  // also chooses the job id in the loop, so the two must be changed together.
  struct Case {
    const char* what;
    fs::path src;
    const char* folder;
    std::string name;
    const char* code;
    std::string message;  // a prefix
  } cases[] = {
      {"same name in another case", img2, "originals", "IMG.JPG", "already_exists", "IMG.JPG is already in the package"},
      {"extension changed", jpeg, "originals", "photo.jpg", "path_rejected",
       "photo.jpg must keep the extension of " + jpeg.string()},
      {"name with a folder", img, "originals", "sub/img.jpg", "path_rejected",
       "Invalid package file name sub/img.jpg: use a plain name without folders"},
      {"hidden name", img, "originals", ".img.jpg", "path_rejected", "Invalid package file name .img.jpg"},
      {"music extension for a photo", img, "music", "img.jpg", "path_rejected", "File must have one of the extensions"},
      {"unknown job", jpeg, "originals", "photo.jpeg", "not_found", "No package job nope"},
      {"font outside the font library", p.photo("Face.ttf"), "fonts", "Face.ttf", "path_rejected",
       (p.photos / "Face.ttf").string() + " is not in the font library; scan or import it first"},
  };
  for (const auto& c : cases) {
    std::string id = std::string(c.what) == "unknown job" ? "nope" : job;
    Json e = p.copy_error(id, c.src, c.folder, c.name);
    EXPECT_EQ(e["code"], c.code) << c.what << ": " << e;
    // Only as many characters as the row gives are compared, so a row may leave out the tail of a
    // long message.
    EXPECT_EQ(e["message"].get<std::string>().substr(0, c.message.size()), c.message) << c.what << ": " << e;
  }
  // The same name in another kind's folder is another pair; upper-case extension passes.
  EXPECT_EQ(p.copy(job, jpeg, "originals", "photo.JPEG")["status"], "copied");
  EXPECT_EQ(p.copy(job, p.photos / "song.mp3", "music", "img.mp3")["status"], "copied");

  // A file some other program put where a copy would go is never replaced.
  std::string job2 = p.begin("Z")["jobId"];
  // The first copy makes the folder for originals, and its reply tells where that is, so the
  // foreign b.jpg can be put beside it.
  Json first = p.copy(job2, img, "originals", "a.jpg");
  write_file(fs::path(first["path"].get<std::string>()).parent_path() / "b.jpg", "someone else's");
  Json clash = p.copy_error(job2, img, "originals", "b.jpg");
  EXPECT_EQ(clash["code"], "already_exists");
  // The error alone would not show that the other program's bytes survived, so the file is read
  // back.
  EXPECT_EQ(read_file(fs::path(first["path"].get<std::string>()).parent_path() / "b.jpg"), "someone else's");
}

TEST(Packaging, FontsFromTheLibraryUpTo64MiB) {
  Packaging p;
  auto fonts = p.app->context.state<FontIndexStore>("fonts");
  std::string job = p.begin()["jobId"].get<std::string>();
  fs::path exact = p.work / "fonts/Exact.ttf", over = p.work / "fonts/Over.otf";
  write_file(exact, "");
  write_file(over, "");
  // Growing an empty file gives the size without writing the data. 67108864 is 64 * 1024 * 1024,
  // the largest size accepted, and the other file is one byte over.
  fs::resize_file(exact, 67108864);
  fs::resize_file(over, 67108865);
  // Both paths are made known to the font library first, so that only the size can decide between
  // them.
  fonts->add_known_path(exact.string());
  fonts->add_known_path(over.string());
  Json r = p.copy(job, exact, "fonts", "Exact.ttf");
  EXPECT_EQ(r["status"], "copied");
  EXPECT_EQ(fs::path(r["path"].get<std::string>()).parent_path().filename().string(), kFonts);
  Json e = p.copy_error(job, over, "fonts", "Over.otf");
  EXPECT_EQ(e["code"], "file_too_large");
  EXPECT_EQ(e["message"], over.string() + " is larger than 64 MB");
  // Fonts of the system are refused, not answered "missing".
  for (auto& entry : fs::recursive_directory_iterator("/usr/share/fonts")) {
    // One system font is enough, so the loop ends after the first .ttf. Where there is none, this
    // part checks nothing.
    if (entry.path().extension() != ".ttf") continue;
    Json s = p.copy_error(job, entry.path(), "fonts", entry.path().filename().string());
    EXPECT_EQ(s["code"], "path_rejected");
    EXPECT_EQ(s["message"].get<std::string>().substr(0, 33), "System fonts are on every compute");
    break;
  }
}

TEST(Packaging, FilesOfTheProgramItselfAreNotPackaged) {
  // The build mirrors an installed folder: the built-in songs lie in
  // share/nubo-album beside bin/, where this test program runs.
  fs::path song = fs::path(NUBO_BIN_DIR).parent_path() / "share/nubo-album/music/golden-hour.mp3";
  if (!fs::exists(song)) GTEST_SKIP() << "the built-in songs were not generated (no ffmpeg)";
  Packaging p;
  // The song is granted, so the refusal cannot come from a missing grant. That would carry a
  // path_rejected code too, which is why the message is compared as well.
  p.grants().grant_file(song.native(), false);
  std::string job = p.begin()["jobId"];
  Json e = p.copy_error(job, song, "music", "golden-hour.mp3");
  EXPECT_EQ(e["code"], "path_rejected");
  // The message names the resolved path, so the expected text is resolved in the same way, in case
  // the build folder is reached through a link.
  EXPECT_EQ(e["message"], fs::canonical(song).string() + " is part of Nubo Album and is not copied into a package");
}

TEST(Packaging, CancelRemovesEverythingTheJobWrote) {
  Packaging p;
  Json begun = p.begin();
  std::string job = begun["jobId"], dir = begun["dir"];
  p.copy(job, p.photo("a.jpg"), "originals", "a.jpg");
  write_file(p.photos / "s.mp3", "ID3");
  p.copy(job, p.photos / "s.mp3", "music", "s.mp3");
  // True means that this call cancelled a job. A second cancel and an id that never existed both
  // answer false and are not errors.
  EXPECT_EQ(p.ok("project_package_cancel", Json{{"jobId", job}}), Json(true));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(p.ok("project_package_cancel", Json{{"jobId", job}}), Json(false));
  EXPECT_EQ(p.ok("project_package_cancel", Json{{"jobId", "unknown"}}), Json(false));

  // A file the user put into "Nhạc" stops the removal at that folder.
  begun = p.begin("W");
  job = begun["jobId"];
  dir = begun["dir"];
  p.copy(job, p.photos / "s.mp3", "music", "s.mp3");
  // The file is not one the job wrote, so cancelling must keep it, and with it the folder it lies
  // in.
  write_file(fs::path(dir) / kMusic / "mine.txt", "keep");
  Json e = p.error_json("project_package_cancel", Json{{"jobId", job}});
  EXPECT_EQ(e["message"].get<std::string>().substr(0, 36), "The package files were removed but t");
  EXPECT_NE(e["message"].get<std::string>().find("(it contains other files)"), std::string::npos);
  // The job's own copy is gone although the call answered with an error: the removal does its part
  // first and then reports what stayed.
  EXPECT_FALSE(fs::exists(fs::path(dir) / kMusic / "s.mp3"));
  EXPECT_TRUE(fs::exists(fs::path(dir) / kMusic / "mine.txt"));
  EXPECT_EQ(p.ok("project_package_cancel", Json{{"jobId", job}}), Json(false)) << "the job is gone";
}

TEST(Packaging, InspectFindsNfcAndNfdFolders) {
  Packaging p;
  fs::path folder = p.work / "Delivered";
  fs::path project = folder / "Album.nubo";
  // The text is no valid project, so the test also shows that inspecting needs only the path and
  // the folders beside it.
  write_file(project, "not read");
  p.grants().grant_file(project.native(), false);
  // With no sub-folders present the answer is null and empty lists, not an error.
  EXPECT_EQ(p.ok("project_package_inspect", Json{{"projectPath", project.string()}}),
            Json({{"originalsDir", nullptr}, {"originalFiles", Json::array()}, {"musicFiles", Json::array()}, {"fontFiles", Json::array()}}));
  // The same name as kOriginals with its accents as separate marks: 13 bytes in place of 11, so
  // comparing bytes would not find it.
  std::string nfd_originals = "A\xCC\x89nh go\xCC\x82\xCC\x81" "c";
  // b.JPG is written before a.jpg and has an upper-case extension, so the expected list shows both
  // the sorting and that case is ignored.
  write_file(folder / nfd_originals / "b.JPG", "x");
  write_file(folder / nfd_originals / "a.jpg", "x");
  // The hidden file, the text file and the link below must all be missing from the list, even
  // though the link points to a photo that is listed.
  write_file(folder / nfd_originals / ".hidden.jpg", "x");
  write_file(folder / nfd_originals / "notes.txt", "x");
  fs::create_symlink(folder / nfd_originals / "a.jpg", folder / nfd_originals / "link.jpg");
  write_file(folder / kFonts / "F.otf", "x");
  Json r = p.ok("project_package_inspect", Json{{"projectPath", project.string()}});
  // The path comes back as the folder is spelled on disk; a composed spelling would name a folder
  // that does not exist.
  EXPECT_EQ(r["originalsDir"], (folder / nfd_originals).string());
  EXPECT_EQ(r["originalFiles"], Json::array({(folder / nfd_originals / "a.jpg").string(), (folder / nfd_originals / "b.JPG").string()}));
  EXPECT_EQ(r["fontFiles"], Json::array({(folder / kFonts / "F.otf").string()}));
  // The folders found are granted for reading, not writing.
  EXPECT_NO_THROW(p.grants().ensure_path_granted(folder / nfd_originals / "a.jpg", false));
  // The second argument asks for writing, which the grant made by inspecting does not cover.
  EXPECT_THROW(p.grants().ensure_path_granted(folder / nfd_originals / "a.jpg", true), CommandError);
}

TEST(Packaging, InspectGrantsOnlyRealSubFoldersOfTheProjectFolder) {
  Packaging p;
  // This folder is never granted. It stands for any place on the disk that a linked sub-folder
  // could lead to.
  TempDir outside_dir;
  fs::path outside = outside_dir.path();
  write_file(outside / "secret.jpg", "not granted");
  std::string nfd_originals = "A\xCC\x89nh go\xCC\x82\xCC\x81" "c";
  // Each row makes one sub-folder a link. With a link to "/", the reached path repeats the outside
  // folder below it: for /tmp/x it is the music folder, then tmp/x/secret.jpg. The target
  // "elsewhere" is relative and so means the folder beside the link.
  struct Case {
    const char* what;
    std::string folder;  // the sub-folder that is a link
    std::string target;
    fs::path reached;    // a file reached through it, as the page would name it
  } cases[] = {
      {"music folder to /", kMusic, "/", fs::path(kMusic) / outside.relative_path() / "secret.jpg"},
      {"originals to a folder outside", kOriginals, outside.string(), fs::path(kOriginals) / "secret.jpg"},
      {"NFD originals to a folder outside", nfd_originals, outside.string(), fs::path(nfd_originals) / "secret.jpg"},
      {"originals to a folder beside the project", kOriginals, "elsewhere", fs::path(kOriginals) / "secret.jpg"},
  };
  for (const auto& c : cases) {
    // A new folder for each row lets the rows reuse the same link name without clashing.
    TempDir folder;
    fs::path project = folder / "Album.nubo";
    write_file(project, "not read");
    write_file(folder / "elsewhere/secret.jpg", "beside, not granted");
    fs::create_symlink(c.target, folder / c.folder);
    p.grants().grant_file(project.native(), false);
    Json r = p.ok("project_package_inspect", Json{{"projectPath", project.string()}});
    EXPECT_EQ(r, Json({{"originalsDir", nullptr}, {"originalFiles", Json::array()}, {"musicFiles", Json::array()},
                       {"fontFiles", Json::array()}}))
        << c.what << ": a linked sub-folder is not read";
    fs::path reached = folder.path() / c.reached;
    // The file has to be reachable through the link; otherwise the refusal below could just mean
    // that it is missing.
    ASSERT_TRUE(fs::exists(reached)) << c.what;
    // A second command tries the path, which shows that inspecting left no grant behind, and not
    // only that its reply was empty.
    Json import = p.error_json("create_photo_proxies", Json{{"request", Json{{"jobId", "through-link"}, {"paths", {reached.string()}}}}});
    EXPECT_EQ(import["code"], "path_rejected") << c.what << ": " << import;
    // The start of the message tells a missing grant from the other reasons that share the code
    // path_rejected.
    EXPECT_EQ(import["message"].get<std::string>().rfind("Path has not been granted by the user: ", 0), 0u) << c.what;
  }

  // A real sub-folder beside the project is still listed, granted and imported from.
  fs::path folder = p.work / "Delivered";
  fs::path project = folder / "Album.nubo";
  write_file(project, "not read");
  p.grants().grant_file(project.native(), false);
  fs::create_directories(folder / kOriginals);
  // Here the file is really imported, so it has to be an image that can be decoded, unlike the
  // placeholder bytes used elsewhere.
  auto made = run_shell("convert -size 8x6 xc:teal " + shell_quote((folder / kOriginals / "co-dau.jpg").string()));
  ASSERT_EQ(made.status, 0) << made.output;
  Json r = p.ok("project_package_inspect", Json{{"projectPath", project.string()}});
  EXPECT_EQ(r["originalFiles"], Json::array({(folder / kOriginals / "co-dau.jpg").string()}));
  // The paths are taken from the inspect reply as they are, so what it lists is shown to be what
  // the import accepts.
  Json imported = p.ok("create_photo_proxies",
                       Json{{"request", Json{{"jobId", "real-folder"}, {"paths", r["originalFiles"]}}}});
  EXPECT_EQ(imported["results"][0]["status"], "ok") << imported;
}

// A Vietnamese file name of exactly `bytes` bytes ending in `extension`
// (letters of three, two and one bytes).
std::string long_name(std::size_t bytes, const std::string& extension) {
  // The extension counts towards the total, so bytes must not be smaller than its size or the
  // subtraction wraps. For 243 and ".jpg" the stem is 239: 79 letters of three bytes make 237, and
  // one of two bytes fills the rest.
  std::size_t stem = bytes - extension.size();
  std::string name;
  for (std::size_t i = 0; i < stem / 3; ++i) name += "\xE1\xBB\x87";  // ệ
  if (stem % 3 == 2) name += "\xC3\xB4";                              // ô
  if (stem % 3 == 1) name += "a";
  return name + extension;
}

TEST(Packaging, NamesUpTo255BytesAreCopiedAndWrittenWithoutLeftovers) {
  Packaging p;
  fs::path project = p.saved_project();
  fs::path src = p.photo("short.jpg", std::string(100000, 'p'));
  std::string job = p.begin()["jobId"];
  fs::path originals;
  // 255 bytes is the longest file name Linux file systems commonly take. Starting at 241 covers
  // the lengths where a few bytes added for a temporary name would pass that limit.
  for (std::size_t bytes = 241; bytes <= 255; ++bytes) {
    std::string name = long_name(bytes, ".jpg");
    ASSERT_EQ(name.size(), bytes);
    Json r = p.copy(job, src, "originals", name);
    ASSERT_EQ(r["status"], "copied") << bytes << ": " << r;
    originals = fs::path(r["path"].get<std::string>()).parent_path();
    EXPECT_EQ(fs::path(r["path"].get<std::string>()).filename().string(), name);
    EXPECT_EQ(read_file(r["path"].get<std::string>()), read_file(src));
  }
  // Every entry is one of the copies: no temporary was left beside them.
  std::size_t entries = 0;
  for (auto& e : fs::directory_iterator(originals)) {
    // Temporaries start with a dot, so a leftover would show here as well as in the count.
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    ++entries;
  }
  // The lengths 241 to 255 make 15 names, and every one differs.
  EXPECT_EQ(entries, 15u);

  // One byte more is refused before anything is written.
  std::string too_long = long_name(256, ".jpg");
  Json e = p.copy_error(job, src, "originals", too_long);
  EXPECT_EQ(e["code"], "path_rejected");
  EXPECT_EQ(e["message"], "Invalid package file name " + too_long + ": use a plain name without folders");

  // The project file itself, in a package of its own for each length.
  for (std::size_t bytes : {241u, 250u, 255u, 256u}) {
    // Writing the project ends its job, so each length needs a new one. The job folder then holds
    // nothing but the project file.
    Json begun = p.begin("Long " + std::to_string(bytes));
    std::string name = long_name(bytes, ".nubo");
    Json req = Json{{"jobId", begun["jobId"]}, {"fileName", name}, {"documentJson", R"({"name":"Album"})"},
                    {"sourceArchivePath", project.string()}};
    if (bytes == 256) {
      EXPECT_EQ(p.error_json("project_package_write_project", Json{{"request", req}})["message"],
                "Invalid package file name " + name + ": use a plain name without folders");
      continue;
    }
    Json done = p.ok("project_package_write_project", Json{{"request", req}});
    EXPECT_EQ(fs::path(done["projectPath"].get<std::string>()).filename().string(), name);
    // unzip reads every entry and checks its checksum, so a cut-off archive would fail even when
    // its name is right.
    auto test = run_shell("unzip -tq " + shell_quote(done["projectPath"].get<std::string>()));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(begun["dir"].get<std::string>()), fs::directory_iterator()), 1)
        << bytes << ": only the project file";
  }
}

// nubo-cmd packaging one file in its own process, with the copy held
// part-way (stall_copy.c) until the test kills it.
struct StalledRun {
  pid_t pid = -1;
  fs::path log;

  StalledRun(const fs::path& work, const fs::path& xdg_cache, const std::string& tag, const fs::path& base,
             const fs::path& source, const std::string& file_name) {
    // The tag names the script, the log, the marker and the package folder, so two runs in one
    // work folder need different tags.
    fs::path script = work / (tag + ".jsonl");
    log = work / (tag + ".log");
    fs::path marker = work / (tag + ".copying");
    // The script has one command on each line. "$1.jobId" takes the job id from the reply to the
    // first command, as it is not known when the script is written.
    write_file(script,
               json_dump(Json{{"command", "project_package_begin"},
                              {"args", {{"request", {{"baseDir", base.string()}, {"folderName", tag}}}}}}) +
                   "\n" +
                   json_dump(Json{{"command", "project_package_copy_file"},
                                  {"args", {{"request", {{"jobId", "$1.jobId"}, {"sourcePath", source.string()},
                                                         {"folder", "originals"}, {"fileName", file_name}}}}}}) +
                   "\n");
    // The ":w" grants the base folder for writing; the folder of the source is granted without it.
    std::vector<std::string> args = {std::string(NUBO_BIN_DIR) + "/nubo-cmd", "--grant", base.string() + ":w",
                                     "--grant", source.parent_path().string(), "--script", script.string()};
    // The child gets only these variables. The cache folder is the one the test's own apps use, so
    // they can find its job records, and the preloaded library affects this process alone.
    std::vector<std::string> env = {"HOME=" + (work / "home").string(), "XDG_CACHE_HOME=" + xdg_cache.string(),
                                    "XDG_DATA_HOME=" + (work / "xdg-data").string(), "LANG=C.UTF-8",
                                    "PATH=/usr/bin:/bin", std::string("LD_PRELOAD=") + NUBO_STALL_COPY_LIB,
                                    "NUBO_STALL_MARKER=" + marker.string()};
    pid = ::fork();
    if (pid == 0) {
      // From here to the exec the code runs in the child. Its output goes to the log, which the
      // test prints when the run ended too early.
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv, envp;
      // execve wants arrays of pointers ending in null. They point into args and env, which stay
      // alive until the call replaces the process.
      for (auto& a : args) argv.push_back(a.data());
      for (auto& e : env) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // Wait until the copy has begun (or the program ended without getting there).
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) {
      int status = 0;
      // The child ended by itself and has now been reaped. Setting pid to -1 makes the test's
      // ASSERT_GT fail and keeps the destructor from signalling a number that another process may
      // have by then.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~StalledRun() { kill_now(); }
  void kill_now() {
    // Makes a second call harmless, such as the destructor's after an explicit kill. It matters
    // for -1 too, since kill with -1 would signal every process the user may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    // Waiting reaps the child. Until then it would stay as a zombie whose process id still exists,
    // and a check for a running owner could take it for alive.
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
};

// The hidden temporaries in a folder, by name.
std::set<std::string> temporaries_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.front() == '.' && name.ends_with(".tmp")) names.insert(name);
  }
  return names;
}

TEST(Packaging, KilledRunsLeaveNoTemporariesForTheNextJobOrStart) {
  TempDir work;
  fs::path xdg_cache = work / "xdg-cache";
  fs::path base = work / "Giao khach", photos = work / "photos";
  fs::create_directories(base);
  write_file(photos / "big.jpg", noise_bytes(3 << 20));
  // Every app built here shares the cache folder of the stalled runs, so it sees the jobs they
  // recorded there.
  auto app_over_the_same_folders = [&] {
    return std::make_unique<TestApp>(true, [&](SetupOptions& o) { o.cache_dir = xdg_cache / "com.nubo.album"; });
  };
  auto here = app_over_the_same_folders();  // started before any run: its start finds nothing to do

  // Two runs hold a copy part-way; the first is killed. Its name is long, so
  // its temporary carries a shortened name.
  StalledRun live(work.path(), xdg_cache, "Alive", base, photos / "big.jpg", "big.jpg");
  // A run that ended before reaching the copy has a pid of -1, and its log then tells why.
  ASSERT_GT(live.pid, 0) << read_file(live.log);
  std::string long_jpg = long_name(250, ".jpg");
  StalledRun killed(work.path(), xdg_cache, "Killed", base, photos / "big.jpg", long_jpg);
  ASSERT_GT(killed.pid, 0) << read_file(killed.log);
  // Killing resets the pid to -1, so the number is kept here for the file name built from it
  // below.
  pid_t killed_pid = killed.pid;
  killed.kill_now();
  fs::path killed_originals = base / "Killed" / kOriginals, live_originals = base / "Alive" / kOriginals;
  ASSERT_EQ(temporaries_in(killed_originals).size(), 1u);
  ASSERT_EQ(temporaries_in(live_originals).size(), 1u);
  auto partial = fs::file_size(killed_originals / *temporaries_in(killed_originals).begin());
  // More than nothing and less than the 3145728 bytes of the source: the copy was really cut off
  // part-way.
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, 3u << 20) << "killed mid-copy";

  // Files that are not the dead run's temporaries stay whatever they are called.
  std::string live_named = fmt::format(".x.jpg.{}-7.tmp", live.pid), link_named = fmt::format(".l.jpg.{}-8.tmp", killed_pid);
  std::set<std::string> not_ours = {".ghi-chu.txt", live_named, link_named};
  write_file(killed_originals / ".ghi-chu.txt", "the user's note");
  write_file(killed_originals / live_named, "a running program's");
  fs::create_symlink(photos / "big.jpg", killed_originals / link_named);

  // The next job clears the dead run's temporary and keeps the rest.
  here->grants().grant_folder(base.native(), true);
  // This app started before the runs, so the cleaning seen next comes from beginning a job, not
  // from a start.
  here->ok("project_package_begin", Json{{"request", Json{{"baseDir", base.string()}, {"folderName", "Next"}}}});
  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(killed_originals)) left.insert(e.path().filename().string());
  // Comparing the whole set shows two things at once: the dead run's temporary is gone, and none
  // of the other three went with it.
  EXPECT_EQ(left, not_ours);
  EXPECT_EQ(temporaries_in(live_originals).size(), 1u) << "a running program's copy is left alone";

  // Once that program has gone too, the next start clears its temporary.
  live.kill_now();
  // The cleaning may still be going on when the app is ready, so the folder is polled for up to
  // 500 times 10 ms, about 5 seconds.
  auto later = app_over_the_same_folders();
  for (int i = 0; i < 500 && !temporaries_in(live_originals).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(temporaries_in(live_originals).empty());
  EXPECT_EQ(read_file(killed_originals / ".ghi-chu.txt"), "the user's note");
  // The records of both runs are gone with them; the job "Next" still runs.
  std::size_t records = 0;
  for (int i = 0; i < 500; ++i) {
    // Each entry in this folder is the record of one job. The app held by "here" is still alive,
    // so the count has to settle at one and not at zero.
    records = std::distance(fs::directory_iterator(xdg_cache / "com.nubo.album/package-jobs"), fs::directory_iterator());
    if (records == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(records, 1u);
}

TEST(Packaging, WritingTheProjectEndsTheJob) {
  Packaging p;
  fs::path project = p.saved_project();
  Json begun = p.begin();
  std::string job = begun["jobId"], dir = begun["dir"];
  // The extra fields are laid over the standard request, so a row can add a field or replace one.
  auto write_args = [&](const std::string& name, Json extra = Json::object()) {
    Json req = Json{{"jobId", job}, {"fileName", name}, {"documentJson", R"({"name":"Album","filePath":"x"})"},
                    {"sourceArchivePath", project.string()}};
    for (auto& [k, v] : extra.items()) req[k] = v;
    return Json{{"request", req}};
  };
  // All rows use the same job, and the successful write further down does too, so a refused write
  // must leave the job open. An empty message means that only the code is checked.
  struct Case {
    std::string name;
    Json extra;
    const char* code;
    std::string message;
  } cases[] = {
      {"Album.zip", Json::object(), "path_rejected", "Album.zip must be a .nubo file name"},
      {"sub/Album.nubo", Json::object(), "path_rejected", "Invalid package file name sub/Album.nubo: use a plain name without folders"},
      {"Album.nubo", Json{{"keepEmbedded", Json::array({"resources/images/none.png"})}}, "not_found", ""},
  };
  for (const auto& c : cases) {
    Json e = p.error_json("project_package_write_project", write_args(c.name, c.extra));
    EXPECT_EQ(e["code"], c.code) << c.name << ": " << e;
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message);
    }
  }
  // Something already at the target, even a dangling link, is never replaced.
  fs::create_symlink("/nowhere", fs::path(dir) / "Taken.nubo");
  EXPECT_EQ(p.error_json("project_package_write_project", write_args("Taken.nubo"))["code"], "already_exists");

  // The upper-case extension is accepted and kept as given. This write ends the job, so the checks
  // that need it open come before.
  Json done = p.ok("project_package_write_project", write_args("Album.NUBO"));
  EXPECT_EQ(done["dir"], dir);
  EXPECT_EQ(done["projectPath"], (fs::path(dir) / "Album.NUBO").string());
  auto unzip = run_shell("unzip -Z1 " + shell_quote(done["projectPath"].get<std::string>()));
  EXPECT_NE(unzip.output.find("resources/images/e.png"), std::string::npos) << "every embedded entry is carried";
  // The source project was saved with revision 7, while the packaged copy has none: jq prints null
  // for a field that is missing or null.
  auto manifest = run_shell("unzip -p " + shell_quote(done["projectPath"].get<std::string>()) + " manifest.json | jq -c .revision");
  EXPECT_EQ(manifest.output, "null\n");
  EXPECT_EQ(p.error_json("project_package_write_project", write_args("Again.nubo"))["message"], "No package job " + job);
  // The job is gone after the write, so a late cancel answers false and cannot take the delivered
  // file away.
  EXPECT_EQ(p.ok("project_package_cancel", Json{{"jobId", job}}), Json(false));
  EXPECT_TRUE(fs::exists(done["projectPath"].get<std::string>()));
  // The job no longer exists, yet the reply is Rejected and not a "No package job" error: unknown
  // fields are refused before the job is looked up.
  Reply unknown = p.call("project_package_write_project",
                         Json{{"request", Json{{"jobId", job}, {"fileName", "a.nubo"}, {"documentJson", "{}"},
                                               {"sourceArchivePath", project.string()}, {"extra", true}}}});
  EXPECT_EQ(unknown.kind, Reply::Kind::Rejected);
}

TEST(Packaging, RegistryPoisonIsReportedNotACrash) {
  Packaging p;
  std::string job = p.begin()["jobId"];
  // The job is real and still open, so the error below can only come from the state of the
  // registry, not from a failed lookup.
  p.app->context.state<PackageJobs>("jobs")->poison_for_test();
  Json e = p.error_json("project_package_cancel", Json{{"jobId", job}});
  EXPECT_EQ(e["code"], "internal");
  EXPECT_EQ(e["message"], "Package job registry is poisoned");
}

}  // namespace
