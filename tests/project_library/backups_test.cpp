/*
 * Writes and lists project backups through the app's commands and checks the helpers beneath them.
 * A project has five numbered slots in a folder beside its file, and a new backup takes a free
 * slot or else replaces the oldest. A command needs a grant for the project path and an entry in
 * the library index, so tests set up both first. Indexing needs the file on disk, which fixes the
 * order of the setup steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "app/app.hpp"
#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "project_library/library.hpp"
#include "project_library/project_backup.hpp"
#include "project_package/project_archive.hpp"
#include "app_fixture.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

struct AppFixture : nubo::testing::TestApp {
  ProjectIndexStore& store() { return *app->context.state<ProjectIndexStore>("store"); }
};

// A small project file with one embedded photo.
void write_project(const fs::path& path, const std::string& document, const fs::path& photo) {
  // The photo must exist before the archive is written, because the archive receives its path and
  // not its bytes.
  write_file(photo, "jpeg bytes of the photo");
  write_project_archive(path, build_archive_manifest(document.size(), 3, 1), document,
                        {ResolvedEmbeddedFile{"photos/a.jpg", photo}}, CarryPlan{});
}

// Sets the file time in whole seconds, so a test can decide which slot is oldest without waiting.
void set_mtime(const std::string& path, time_t t) {
  struct utimbuf times {t, t};
  ::utime(path.c_str(), &times);
}

}  // namespace

TEST(ProjectBackups, SlotsRotateAndCarryEmbeddedEntries) {
  AppFixture f;
  fs::path work = f.home / "work";
  fs::create_directories(work);
  fs::path project = work / "Album.nubo";
  write_project(project, R"({"name":"Album","spreads":[]})", f.home / "a.jpg");
  f.grants().grant_file(project.string(), true);
  refresh_index_entry(f.store(), project, SummaryFields{});

  Json doc = Json::parse(R"({"b":{"z":1,"a":[{"y":2,"x":1}]},"a":"first","revision":12})");
  Json first = f.ok("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", doc}}}});
  fs::path folder = work / kBackupFolderName;
  EXPECT_EQ(first["slot"], 1);
  EXPECT_EQ(first["backupPath"], (folder / "Album.backup-1.nubo").string());

  // The backup is a whole project: sorted document, manifest with the revision, the photo carried raw.
  OpenedProjectArchive archive = open_checked_project_archive(folder / "Album.backup-1.nubo");
  auto doc_bytes = read_archive_entry(archive, "document.json", 1 << 20);
  // Sorting reaches objects inside arrays too: {"y":2,"x":1} comes out as {"x":1,"y":2}, while the
  // order of array elements is kept.
  EXPECT_EQ(std::string(doc_bytes.begin(), doc_bytes.end()), R"({"a":"first","b":{"a":[{"x":1,"y":2}],"z":1},"revision":12})");
  NuboArchiveManifest m = read_project_archive(archive);
  EXPECT_EQ(m.revision, std::optional<std::uint64_t>(12));
  EXPECT_EQ(m.embedded_file_count, 1u);
  auto photo = read_archive_entry(archive, "photos/a.jpg", 1 << 20);
  // The request carried only a document, so these bytes had to come from the project's own
  // archive.
  EXPECT_EQ(std::string(photo.begin(), photo.end()), "jpeg bytes of the photo");

  // Slot 1 is taken, so the next four backups fill 2 to 5 in order before anything is replaced.
  for (int i = 2; i <= 5; ++i) {
    Json r = f.ok("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", doc}}}});
    EXPECT_EQ(r["slot"], i);
  }
  // Slot 3 gets time 500 and the others 1001, 1002, 1004 and 1005, which makes 3 the oldest and
  // the next to be replaced.
  for (int i = 1; i <= 5; ++i) set_mtime((folder / backup_file_name("Album", i)).string(), 1000 + (i == 3 ? -500 : i));
  EXPECT_EQ(f.ok("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", doc}}}})["slot"], 3);
  // A slot the user deleted is filled first.
  fs::remove(folder / backup_file_name("Album", 4));
  // Slot 1 is now the oldest with time 1001, yet the gap at 4 is used, so no backup is lost while
  // a slot is free.
  EXPECT_EQ(f.ok("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", doc}}}})["slot"], 4);
  // Equal times: the lowest slot goes.
  for (int i = 1; i <= 5; ++i) set_mtime((folder / backup_file_name("Album", i)).string(), 2000);
  EXPECT_EQ(f.ok("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", doc}}}})["slot"], 1);

  // A hand-made file above slot 5 is never listed or replaced.
  write_file(folder / "Album.backup-7.nubo", "x");
  Json list = f.ok("project_list_backups", {{"projectPath", project.string()}});
  ASSERT_EQ(list.size(), 5u);
  // Slot 1 was rewritten after every slot had been set to 2000 seconds, so it alone has a current
  // time.
  EXPECT_EQ(list[0]["slot"], 1);  // the newest
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1]["modifiedMs"], list[i]["modifiedMs"]);
  EXPECT_EQ(read_file(folder / "Album.backup-7.nubo"), "x");
}

TEST(ProjectBackups, RevisionRulesAndRefusals) {
  AppFixture f;
  fs::path work = f.home / "work";
  fs::create_directories(work);
  // The inner dot and the capital extension check that only the last extension is removed, giving
  // the stem a.b.
  fs::path project = work / "a.b.NUBO";
  f.grants().grant_file(project.string(), true);
  // A project whose file is gone but which is still in the library.
  write_file(project, "x");
  // The entry has to be made while the file exists, because refreshing reads the file's size and
  // time from disk.
  refresh_index_entry(f.store(), project, SummaryFields{});
  fs::remove(project);
  // Each value is valid JSON but not a plain non-negative integer. The document is still backed
  // up, and its manifest simply has no revision.
  for (const char* revision : {"-1", "2.5", "1e3", "\"12\""}) {
    Json doc = Json::parse(std::string(R"({"revision":)") + revision + "}");
    Json r = f.ok("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", doc}}}});
    OpenedProjectArchive archive = open_checked_project_archive(r["backupPath"].get<std::string>());
    EXPECT_EQ(read_project_archive(archive).revision, std::nullopt) << revision;
    // With the project file gone there is nothing to carry over, so the backup holds the document
    // without photos.
    EXPECT_TRUE(archive.embedded().empty());
    EXPECT_EQ(fs::path(r["backupPath"].get<std::string>()).filename().string().rfind("a.b.backup-", 0), 0u);
  }

  Reply not_object = f.call("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", Json::array()}}}});
  EXPECT_EQ(not_object.body, R"({"code":"invalid_argument","message":"Document must be a JSON object"})");
  // An unknown request field gives a Rejected reply, which is a different kind from the Error
  // reply of a command that fails.
  Reply extra = f.call("project_write_backup",
                       {{"request", {{"projectPath", project.string()}, {"document", Json::object()}, {"x", 1}}}});
  EXPECT_EQ(extra.kind, Reply::Kind::Rejected);

  fs::path stranger = work / "Other.nubo";
  write_file(stranger, "x");
  f.grants().grant_file(stranger.string(), true);
  // The stranger has a grant and a backup folder, so its missing index entry is the only reason
  // left for the refusal.
  fs::create_directories(work / kBackupFolderName);
  Reply outside = f.call("project_list_backups", {{"projectPath", stranger.string()}});
  EXPECT_EQ(outside.body, R"({"code":"not_found","message":")" + stranger.string() + R"( is not in the project library"})");

  // A never-backed-up project lists nothing and creates no folder.
  fs::path fresh_dir = f.home / "fresh";
  fs::create_directories(fresh_dir);
  write_file(fresh_dir / "New.nubo", "x");
  f.grants().grant_file((fresh_dir / "New.nubo").string(), false);
  refresh_index_entry(f.store(), fresh_dir / "New.nubo", SummaryFields{});
  EXPECT_EQ(f.ok("project_list_backups", {{"projectPath", (fresh_dir / "New.nubo").string()}}), Json::array());
  EXPECT_FALSE(fs::exists(fresh_dir / kBackupFolderName));
  // Read-only grant: listing yes, writing no.
  Reply denied = f.call("project_write_backup",
                        {{"request", {{"projectPath", (fresh_dir / "New.nubo").string()}, {"document", Json::object()}}}});
  EXPECT_EQ(denied.body.rfind(R"({"code":"path_rejected","message":"Path has not been granted by the user: )", 0), 0u);
}

TEST(ProjectBackups, DamagedProjectsGetNoBackupAndSizeIsCapped) {
  AppFixture f;
  fs::path work = f.home / "work";
  fs::create_directories(work);
  fs::path project = work / "Album.nubo";
  write_file(project, "this is not a zip archive");
  f.grants().grant_file(project.string(), true);
  refresh_index_entry(f.store(), project, SummaryFields{});
  Reply r = f.call("project_write_backup", {{"request", {{"projectPath", project.string()}, {"document", Json::object()}}}});
  EXPECT_EQ(r.kind, Reply::Kind::Error);
  EXPECT_NE(r.body.find("corrupt_archive"), std::string::npos) << r.body;
  // The folder has been created by now, but the failed backup left no partial file in it.
  EXPECT_TRUE(fs::is_empty(work / kBackupFolderName));

  // The text around the value, {"a":" and "}, takes 8 bytes, so the document is 67,108,864 - 9 + 8
  // bytes, one below 64 MB.
  std::string exactly(67'108'864 - 9, 'x');
  std::string doc = "{\"a\":\"" + exactly + "\"}";
  ASSERT_EQ(doc.size(), 67'108'864u - 1);
  // A space after the brace keeps the JSON valid. The first brings the size to exactly the limit,
  // which is accepted; the second goes one byte over.
  doc.insert(1, " ");
  EXPECT_NO_THROW(write_backup_archive(work / "ok.nubo", doc, std::nullopt, std::nullopt));
  doc.insert(1, " ");
  try {
    write_backup_archive(work / "big.nubo", doc, std::nullopt, std::nullopt);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
    // The size is rounded up in the message: 64 MB plus one byte reads as 65 MB.
    EXPECT_EQ(e.message(), "Document is 65 MB; at most 64 MB is allowed");
  }
}

TEST(ProjectBackups, NamesAndFolders) {
  EXPECT_EQ(project_file_stem("/p/Album.nubo"), "Album");
  EXPECT_EQ(project_file_stem("/p/a.b.NUBO"), "a.b");
  // A name that is nothing but the extension is kept whole, so the stem is not empty.
  EXPECT_EQ(project_file_stem("/p/.nubo"), ".nubo");
  EXPECT_EQ(backup_file_name("Album", 3), "Album.backup-3.nubo");
  TempDir dir;
  fs::create_directories(dir / "real");
  ::symlink((dir / "real").c_str(), (dir / kBackupFolderName).c_str());
  try {
    resolve_backup_folder(dir / "Album.nubo", true);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Backup folder is a symbolic link: " + (dir / kBackupFolderName).string());
  }
  TempDir other;
  write_file(other / kBackupFolderName, "file");
  // A plain file in the folder's place is an error even when the folder is not required, unlike a
  // folder that is absent.
  EXPECT_THROW(resolve_backup_folder(other / "Album.nubo", false), CommandError);
  TempDir empty;
  // The flag decides what a missing folder means: false gives no value, which lets listing return
  // an empty list, and true gives the path to write into.
  EXPECT_EQ(resolve_backup_folder(empty / "Album.nubo", false), std::nullopt);
  EXPECT_EQ(resolve_backup_folder(empty / "Album.nubo", true), empty / kBackupFolderName);
  std::vector<BackupEntry> five;
  // Slots 1 to 5 get times 101 to 105, so slot 1 starts as the oldest.
  for (std::uint32_t s = 1; s <= 5; ++s) five.push_back(BackupEntry{"", s, 100 + s, 0});
  EXPECT_EQ(choose_backup_slot(five), 1);
  // Index 3 is slot 4, which becomes the oldest with time 1.
  five[3].modified_ms = 1;
  EXPECT_EQ(choose_backup_slot(five), 4);
  // This removes slot 2. Slot 4 is still the oldest, but the free number wins.
  five.erase(five.begin() + 1);
  EXPECT_EQ(choose_backup_slot(five), 2);
}
