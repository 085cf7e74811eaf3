/*
 * Runs the project library commands through an app and checks both the reply and what each command
 * left on disk. Library adds a work folder and a helper that writes an archive, grants it and
 * registers it, in that order, so a test begins with a project the commands accept. Most tests
 * then call ok() or error() and read the resulting archive back with document_of(). The last test
 * dispatches its calls itself, so that several can be in flight at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <regex>
#include <set>

#include "app/app.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "platform/reveal.hpp"
#include "project_library/library.hpp"
#include "project_library/project_backup.hpp"
#include "project_package/project_archive.hpp"
#include "project_package/project_load.hpp"
#include "app_fixture.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

struct Library : nubo::testing::TestApp {
  // The base class is built before this member, so home can already be used here.
  fs::path work = home / "work";
  Library() { fs::create_directories(work); }
  // A library project with an embedded photo, granted writable as the library list grants it.
  fs::path project(const std::string& file, const std::string& document) {
    fs::path path = work / file;
    write_file(home / "photo.jpg", "photo bytes");
    // The manifest claims revision 7 and one embedded file, matching the single photo listed
    // below. The duplicate test relies on the 7 when it checks that a copy keeps its revision.
    write_project_archive(path, build_archive_manifest(document.size(), 7, 1), document,
                          {ResolvedEmbeddedFile{"photos/a.jpg", home / "photo.jpg"}}, CarryPlan{});
    // The grant has to come before the registration, which refuses a project that has none.
    grants().grant_file(path.string(), true);
    ok("project_library_register", {{"path", path.string()}});
    return path;
  }
  std::string document_of(const fs::path& path) { return read_project_contents(path).document; }
};

}  // namespace

TEST(ProjectFiles, RegisterRefreshesInPlace) {
  Library lib;
  // The extension in capitals is deliberate: it has to be accepted as a project file too.
  fs::path a = lib.project("Album.NUBO", R"({"name":"Album","brideName":"Lan","spreads":[1,2]})");
  Json folder = lib.ok("project_folder_create", {{"name", "F"}});
  lib.ok("project_library_move_to_folder", {{"paths", {a.string()}}, {"folderId", folder["id"]}});
  // project() has already registered this path, so this is the second registration. It must read
  // the summary again, keep the folder and add no second entry.
  Json again = lib.ok("project_library_register", {{"path", a.string()}});
  EXPECT_EQ(again["name"], "Album");
  EXPECT_EQ(again["brideName"], "Lan");
  EXPECT_EQ(again["spreadCount"], 2);
  EXPECT_EQ(again["folderId"], folder["id"]);
  EXPECT_EQ(again["exists"], true);
  EXPECT_EQ(lib.ok("project_library_list", Json::object())["projects"].size(), 1u);

  // This file has no grant either, so a message about extensions shows that the extension is
  // tested before the grant.
  write_file(lib.work / "notes.txt", "x");
  EXPECT_NE(lib.error("project_library_register", {{"path", (lib.work / "notes.txt").string()}}).find("extensions"),
            std::string::npos);
  // A byte-for-byte copy of a valid project in the same folder is still refused: a grant covers
  // the one file, not its neighbours.
  fs::path stranger = lib.work / "Stranger.nubo";
  fs::copy_file(a, stranger);
  EXPECT_NE(lib.error("project_library_register", {{"path", stranger.string()}}).find("has not been granted"),
            std::string::npos);
}

TEST(ProjectFiles, DuplicateWritesASortedCopyInTheSameFolder) {
  Library lib;
  fs::path a = lib.project("Album.nubo", R"({"name":"Album","id":"doc_1","filePath":"/old","z":{"b":1,"a":2}})");
  Json folder = lib.ok("project_folder_create", {{"name", "Weddings"}});
  lib.ok("project_library_move_to_folder", {{"paths", {a.string()}}, {"folderId", folder["id"]}});

  // The outer spaces are trimmed for both uses of the name, but the slash and colon become hyphens
  // only in the file name. The document keeps them, as the check of its name below shows.
  Json copy = lib.ok("project_duplicate", {{"path", a.string()}, {"newName", "  Album a/b:c  "}});
  fs::path copy_path = lib.work / "Album a-b-c.nubo";
  EXPECT_EQ(copy["path"], copy_path.string());
  EXPECT_EQ(copy["exists"], true);
  EXPECT_EQ(copy["folderId"], folder["id"]);
  std::string doc = lib.document_of(copy_path);
  Json parsed = Json::parse(doc);
  EXPECT_EQ(parsed["name"], "Album a/b:c");
  EXPECT_EQ(parsed["id"].get<std::string>().rfind("doc-", 0), 0u);
  EXPECT_NE(parsed["id"], "doc_1");
  EXPECT_EQ(parsed["filePath"], copy_path.string());
  // This compares text, because parsing would hide the order of the keys. Sorted, z is the last
  // member, so the rest of the document from there is its value, with a before b, and the closing
  // brace.
  EXPECT_EQ(doc.substr(doc.find("\"z\"")), R"("z":{"a":2,"b":1}})");
  OpenedProjectArchive archive = open_checked_project_archive(copy_path);
  NuboArchiveManifest m = read_project_archive(archive);
  EXPECT_EQ(m.revision, std::optional<std::uint64_t>(7));
  auto photo = read_archive_entry(archive, "photos/a.jpg", 1 << 20);
  EXPECT_EQ(std::string(photo.begin(), photo.end()), "photo bytes");

  // The first copy already holds the file name, so the second gets a number, starting at 2,
  // instead of replacing it.
  Json second = lib.ok("project_duplicate", {{"path", a.string()}, {"newName", "Album a/b:c"}});
  EXPECT_EQ(second["path"], (lib.work / "Album a-b-c 2.nubo").string());
  // A name made of dots and spaces has nothing left to name a file with, so it counts as empty.
  EXPECT_NE(lib.error("project_duplicate", {{"path", a.string()}, {"newName", " ... "}}).find("Name must not be empty"),
            std::string::npos);
  // A numeric id stays as it was.
  fs::path b = lib.project("B.nubo", R"({"id":5})");
  lib.ok("project_duplicate", {{"path", b.string()}, {"newName", "B copy"}});
  EXPECT_EQ(Json::parse(lib.document_of(lib.work / "B copy.nubo"))["id"], 5);
}

// A renamed or duplicated project's document names the file it now lives in,
// whatever path it held before (a project moved by hand holds a stale one, an
// older one none); a copy gets an id of its own, a rename keeps it.
TEST(ProjectFiles, RenameAndDuplicatePointTheDocumentAtItsNewFile) {
  struct Case {
    const char* what;
    const char* command;
    const char* file;
    const char* stored_path;  // the document's filePath before; empty: none
    const char* new_name;
    const char* expected_file;
  };
  const Case cases[] = {
      {"rename", "project_rename", "Album.nubo", "<self>", "Hạ Long", "Hạ Long.nubo"},
      {"rename of a moved project", "project_rename", "Moved.nubo", "/media/old disk/Moved.nubo", "Summer", "Summer.nubo"},
      {"rename in place of a moved project", "project_rename", "Kept.nubo", "/media/old disk/Kept.nubo", " Kept ",
       "Kept.nubo"},
      {"rename of a document without a path", "project_rename", "Bare.nubo", "", "Bare two", "Bare two.nubo"},
      {"duplicate", "project_duplicate", "Source.nubo", "<self>", "Source copy", "Source copy.nubo"},
      {"duplicate of a moved project", "project_duplicate", "Far.nubo", "/media/old disk/Far.nubo", "Far copy",
       "Far copy.nubo"},
  };
  // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  const std::regex doc_id("doc-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // The cases share one library and folder, so no case may use a file name that an earlier one
  // left behind.
  Library lib;
  std::set<std::string> copy_ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path source = lib.work / c.file;
    Json document = {{"id", "doc-1b4e28ba-2fa1-4d2b-883f-0016d3cca427"}, {"name", "before"}};
    std::string stored = c.stored_path;
    // The marker stands for the source's own path, which is known only once the temporary folder
    // exists.
    if (stored == "<self>") stored = source.string();
    if (!stored.empty()) document["filePath"] = stored;
    lib.project(c.file, document.dump());

    Json item = lib.ok(c.command, {{"path", source.string()}, {"newName", c.new_name}});
    fs::path expected = lib.work / c.expected_file;
    // Stops here on a mismatch, since the lines below read the file at the expected path.
    ASSERT_EQ(item["path"], expected.string());
    Json written = Json::parse(lib.document_of(expected));
    EXPECT_EQ(written["filePath"], expected.string());
    EXPECT_EQ(written["name"], trim_unicode(c.new_name));
    std::string id = written["id"].get<std::string>();
    if (std::string(c.command) == "project_duplicate") {
      EXPECT_TRUE(std::regex_match(id, doc_id)) << id;
      // The id given to the source has the same form as a new one, so the pattern alone would not
      // notice a copy that kept it.
      EXPECT_NE(id, document["id"]);
      EXPECT_TRUE(copy_ids.insert(id).second) << "two copies share " << id;
      EXPECT_EQ(Json::parse(lib.document_of(source)), document);  // the source stays as it was
    } else {
      EXPECT_EQ(id, document["id"]);
    }
  }
}

TEST(ProjectFiles, RenameMovesFileBackupsAndEntry) {
  Library lib;
  fs::path a = lib.project("Album.nubo", R"({"id":"x","name":"Album"})");
  Json folder = lib.ok("project_folder_create", {{"name", "F"}});
  lib.ok("project_library_move_to_folder", {{"paths", {a.string()}}, {"folderId", folder["id"]}});
  // Two backups, so that one can follow the rename while the other finds its new name occupied.
  for (int i = 0; i < 2; ++i) {
    lib.ok("project_write_backup", {{"request", {{"projectPath", a.string()}, {"document", {{"n", i}}}}}});
  }
  fs::path backups = lib.work / kBackupFolderName;
  write_file(backups / "Summer 2025.backup-2.nubo", "taken");

  Json renamed = lib.ok("project_rename", {{"path", a.string()}, {"newName", "Summer 2025"}});
  fs::path target = lib.work / "Summer 2025.nubo";
  EXPECT_EQ(renamed["path"], target.string());
  EXPECT_EQ(renamed["name"], "Summer 2025");
  EXPECT_EQ(renamed["folderId"], folder["id"]);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(Json::parse(lib.document_of(target))["name"], "Summer 2025");
  EXPECT_TRUE(fs::exists(backups / "Summer 2025.backup-1.nubo"));
  EXPECT_TRUE(fs::exists(backups / "Album.backup-2.nubo"));  // its new name was taken
  // The file that was in the way keeps its content; the backup gives way, not the stranger.
  EXPECT_EQ(read_file(backups / "Summer 2025.backup-2.nubo"), "taken");
  Json listing = lib.ok("project_library_list", Json::object());
  ASSERT_EQ(listing["projects"].size(), 1u);
  EXPECT_EQ(listing["projects"][0]["path"], target.string());

  // Same safe name: rewritten in place.
  Json same = lib.ok("project_rename", {{"path", target.string()}, {"newName", "Summer 2025 "}});
  EXPECT_EQ(same["path"], target.string());
  // Another project already has the name.
  fs::path other = lib.project("Other.nubo", R"({})");
  std::string taken = lib.error("project_rename", {{"path", other.string()}, {"newName", "Summer 2025"}});
  // Compares the whole error text. The path is put in as it is, which matches only while it holds
  // no character that JSON would escape.
  EXPECT_EQ(taken, R"({"code":"already_exists","message":"A project named )" + target.string() + R"( already exists"})");
  EXPECT_TRUE(fs::exists(other));
}

TEST(ProjectFiles, TrashRemovesFileAndEntryOnly) {
  Library lib;
  fs::path a = lib.project("Album.nubo", R"({})");
  lib.ok("project_write_backup", {{"request", {{"projectPath", a.string()}, {"document", Json::object()}}}});
  EXPECT_EQ(lib.ok("project_move_to_trash", {{"path", a.string()}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(lib.trash_files() / "Album.nubo"));
  EXPECT_TRUE(fs::exists(lib.work / kBackupFolderName / "Album.backup-1.nubo"));
  EXPECT_TRUE(lib.ok("project_library_list", Json::object())["projects"].empty());
  // Not in the library: refused before anything moves.
  fs::path loose = lib.work / "Loose.nubo";
  write_file(loose, "x");
  // With the grant in place, the missing library entry is the only ground left for the refusal.
  lib.grants().grant_file(loose.string(), true);
  EXPECT_EQ(lib.error("project_move_to_trash", {{"path", loose.string()}}),
            R"({"code":"not_found","message":")" + loose.string() + R"( is not in the project library"})");
  EXPECT_TRUE(fs::exists(loose));
}

TEST(ProjectFiles, RevealAsksTheFileManagerForGrantedProjects) {
  Library lib;
  fs::path a = lib.project("Album.nubo", R"({})");
  fs::path log = lib.home / "opened.txt";
  // With sh -c, the word after the script becomes $0, so "opener" fills that place and the
  // argument added after it arrives as $1, which the script writes to the log.
  set_folder_opener_for_test({"/bin/sh", "-c", "printf '%s' \"$1\" > " + log.string(), "opener"});
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  EXPECT_EQ(lib.ok("project_reveal_in_finder", {{"path", a.string()}}), Json(nullptr));
  EXPECT_NE(read_file(log).find(lib.work.filename().string()), std::string::npos) << read_file(log);
  // The opener is set outside the fixture, so it is cleared here rather than left for later tests.
  set_folder_opener_for_test({});
}

TEST(ProjectFiles, DuplicatesStartedTogetherNeverReplaceEachOther) {
  Library lib;
  fs::path a = lib.project("Album.nubo", R"({"name":"Album"})");
  constexpr int kCopies = 6;
  // Sized once and never resized: the callbacks hold a reference to the vector and fill their own
  // slot by index.
  std::vector<std::promise<Reply>> answers(kCopies);
  for (int i = 0; i < kCopies; ++i) {
    Call c;
    c.name = "project_duplicate";
    c.args = {{"path", a.string()}, {"newName", "Copy"}};
    ASSERT_TRUE(lib.app->dispatcher->dispatch(std::move(c), [&answers, i](Reply r) { answers[i].set_value(std::move(r)); }));
  }
  std::set<std::string> paths;
  for (auto& p : answers) {
    // Waits for each answer only after all the calls were dispatched, which lets the duplicates
    // overlap.
    Reply r = p.get_future().get();
    ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
    paths.insert(Json::parse(r.body)["path"].get<std::string>());
  }
  // The set drops repeats, so six paths mean that no two calls were given the same file.
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kCopies));
  for (const auto& p : paths) {
    EXPECT_EQ(Json::parse(lib.document_of(p))["name"], "Copy");  // each copy whole
  }
  EXPECT_TRUE(fs::exists(lib.work / "Copy.nubo"));
  // The numbers run without a gap: Copy, then Copy 2 up to Copy 6. A skipped number would leave
  // this last name missing.
  EXPECT_TRUE(fs::exists(lib.work / ("Copy " + std::to_string(kCopies) + ".nubo")));
  // The source is listed too, which makes seven entries.
  EXPECT_EQ(lib.ok("project_library_list", Json::object())["projects"].size(), static_cast<std::size_t>(kCopies + 1));
}
