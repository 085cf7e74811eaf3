/*
 * Checks the JSON file behind the project library: what is accepted on reading, the exact text
 * written, and how listing, refreshing, folders and membership use it. Tests prepare the file by
 * hand or through library calls, then read it back with read_index inside store.locked. An
 * unreadable or newer file makes the calls tried on it fail and stays byte for byte as it was.
 * Refused changes are checked the same way, by comparing the file before and after.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/error.hpp"
#include "project_library/library.hpp"
#include "project_library/project_index.hpp"
#include "temp_dir.hpp"
#include "error_of.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;

using nubo::testing::error_of;

namespace {

std::string entry_json(const std::string& path, std::uint64_t modified, const std::string& extra = "") {
  // The path is pasted in unescaped, so it must contain no quotes or backslashes. Text in extra
  // follows the last field and has to begin with a comma.
  return R"({"path":")" + path + R"(","name":"A","brideName":"B","groomName":"G","pageWidthMm":null,)" +
         R"("pageHeightMm":null,"spreadCount":2,"modifiedMs":)" + std::to_string(modified) +
         R"(,"fileSizeBytes":10,"thumbnailPath":null,"folderId":null,"lastOpenedMs":5)" + extra + "}";
}

}  // namespace

TEST(ProjectIndex, MissingFileIsAnEmptyLibraryAndWritesNothing) {
  TempDir data;
  ProjectIndexStore store(data.path());
  LibraryListing listing = list_library_projects(store);
  EXPECT_TRUE(listing.projects.empty());
  EXPECT_TRUE(listing.folders.empty());
  EXPECT_FALSE(fs::exists(store.index_path()));
}

TEST(ProjectIndex, CorruptFilesAreRefusedAndLeftAlone) {
  TempDir data;
  ProjectIndexStore store(data.path());
  // Each text breaks a rule of the format. An empty file is corrupt, although a missing one is an
  // empty library. The root must be an object with a version, with no repeated key and nothing
  // after it. Numbers must be plain non-negative integers, so 1.0, -1, 3.5 and 1e3 are refused,
  // and a project without lastOpenedMs is refused too.
  const std::string bad[] = {
      "",
      "[]",
      R"({"projects":[]})",
      R"({"version":1,"projects":[)" + entry_json("/p/a.nubo", 1) + "]} x",
      R"({"version":1,"version":1})",
      R"({"version":1.0})",
      R"({"version":-1})",
      R"({"version":1,"projects":[{"path":"/p/a.nubo","name":"A","brideName":"","groomName":"","spreadCount":-1,"modifiedMs":1,"fileSizeBytes":1,"lastOpenedMs":1}]})",
      R"({"version":1,"projects":[{"path":"/p/a.nubo","name":"A","brideName":"","groomName":"","spreadCount":3.5,"modifiedMs":1,"fileSizeBytes":1,"lastOpenedMs":1}]})",
      R"({"version":1,"projects":[{"path":"/p/a.nubo","name":"A","brideName":"","groomName":"","spreadCount":1,"modifiedMs":1,"fileSizeBytes":1}]})",
      R"({"version":1,"folders":[{"id":"x","name":"n","createdMs":1e3}]})",
  };
  for (const auto& text : bad) {
    write_file(store.index_path(), text);
    CommandError e = error_of([&] { list_library_projects(store); });
    EXPECT_EQ(e.code(), ErrorCode::IndexCorrupt) << text;
    EXPECT_EQ(e.message().rfind("The project library file " + store.index_path().string() + " cannot be read (", 0), 0u)
        << e.message();
    EXPECT_NE(e.message().find("). Nothing was changed."), std::string::npos);
    // No change goes through a corrupt file.
    EXPECT_EQ(error_of([&] { create_library_folder(store, "X"); }).code(), ErrorCode::IndexCorrupt);
    EXPECT_EQ(read_file(store.index_path()), text);
  }
  // Well-formed JSON with a higher version gets its own error code, so it is not mistaken for
  // damage. Even forgetting a path that is not listed fails here instead of returning 0.
  write_file(store.index_path(), R"({"version":2,"projects":[]})");
  CommandError newer = error_of([&] { forget_library_projects(store, {"/p/a.nubo"}); });
  EXPECT_EQ(newer.code(), ErrorCode::UnsupportedFormatVersion);
  EXPECT_EQ(newer.message(), "The project library was written by a newer Nubo Album (version 2).");
  EXPECT_EQ(read_file(store.index_path()), R"({"version":2,"projects":[]})");
}

TEST(ProjectIndex, ReadsLeniently_WritesExactly) {
  TempDir data;
  ProjectIndexStore store(data.path());
  // Version 0, keys in any order, an unknown key, null and missing optionals.
  write_file(store.index_path(),
             R"({"folders":[{"createdMs":7,"name":"Đám cưới","id":"folder_1"}],"version":0,"projects":[)" +
                 entry_json("/p/a.nubo", 1, R"(,"exists":true)") + "]}\n  ");
  // The value returned by the callback is passed out of locked, so the copy can be edited after
  // the lock is released.
  ProjectIndexFile index = store.locked([&] { return store.read_index(); });
  ASSERT_EQ(index.projects.size(), 1u);
  // A whole number in a width field is written as 210.0, while counts and times are written
  // without a decimal point.
  index.projects[0].page_width_mm = 210;
  index.projects[0].page_height_mm = 297.5;
  store.locked([&] { store.write_index(index); });
  // Writing raises version 0 to 1, puts the keys in a fixed order and drops the unknown exists
  // key. Unset thumbnailPath and folderId are written as null, but an unset kind has no key at
  // all. Text outside ASCII is not escaped, and no newline ends the file.
  EXPECT_EQ(read_file(store.index_path()), R"({
  "version": 1,
  "projects": [
    {
      "path": "/p/a.nubo",
      "name": "A",
      "brideName": "B",
      "groomName": "G",
      "pageWidthMm": 210.0,
      "pageHeightMm": 297.5,
      "spreadCount": 2,
      "modifiedMs": 1,
      "fileSizeBytes": 10,
      "thumbnailPath": null,
      "folderId": null,
      "lastOpenedMs": 5
    }
  ],
  "folders": [
    {
      "id": "folder_1",
      "name": "Đám cưới",
      "createdMs": 7
    }
  ]
})");
  ProjectIndexFile empty;
  store.locked([&] { store.write_index(empty); });
  EXPECT_EQ(read_file(store.index_path()), "{\n  \"version\": 1,\n  \"projects\": [],\n  \"folders\": []\n}");
}

TEST(ProjectIndex, ListingSortsNewestFirstStablyAndChecksFiles) {
  TempDir data;
  ProjectIndexStore store(data.path());
  write_file(data / "real.nubo", "z");
  // A folder with a project's name checks that existing on disk is not enough; it must be a file.
  fs::create_directory(data / "folder.nubo");
  ::symlink((data / "real.nubo").c_str(), (data / "link.nubo").c_str());
  ::symlink((data / "gone.nubo").c_str(), (data / "broken.nubo").c_str());
  std::string d = data.path().string();
  write_file(store.index_path(), R"({"version":1,"projects":[)" + entry_json(d + "/real.nubo", 1000) + "," +
                                     entry_json(d + "/folder.nubo", 3000) + "," + entry_json(d + "/link.nubo", 2000) +
                                     "," + entry_json(d + "/broken.nubo", 2000) + "," +
                                     entry_json(d + "/missing.nubo", 3000) + "]}");
  LibraryListing l = list_library_projects(store);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& item : l.projects) got.emplace_back(fs::path(item.entry.path).filename().string(), item.exists);
  // Equal times keep their order in the file: folder before missing at 3000, link before broken at
  // 2000. A link counts as existing only if its target does, and entries without a file are still
  // listed.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"folder.nubo", false},
                                                            {"missing.nubo", false},
                                                            {"link.nubo", true},
                                                            {"broken.nubo", false},
                                                            {"real.nubo", true}}));
}

TEST(ProjectIndex, RefreshKeepsPositionThumbnailAndFolder) {
  TempDir data;
  ProjectIndexStore store(data.path());
  write_file(data / "a.nubo", "12345");
  write_file(data / "b.nubo", "1");
  std::string a = (data / "a.nubo").string();
  std::string with_extras = entry_json(a, 1);
  const std::string plain = R"("thumbnailPath":null,"folderId":null)";
  // The sample entry has null in both fields, so they are filled in here to show that a refresh
  // keeps values the summary does not carry.
  with_extras.replace(with_extras.find(plain), plain.size(), R"("thumbnailPath":"/t.png","folderId":"f1")");
  write_file(store.index_path(), R"({"version":1,"projects":[)" + with_extras + "," + entry_json("/x/other.nubo", 2) + "]}");
  SummaryFields s{"New", "Lan", "Minh", 300.0, std::nullopt, 12};
  ProjectIndexEntry e = refresh_index_entry(store, data / "a.nubo", s);
  EXPECT_EQ(e.name, "New");
  EXPECT_EQ(e.spread_count, 12u);
  // The size is that of the five bytes on disk and replaces the 10 stored in the entry.
  EXPECT_EQ(e.file_size_bytes, 5u);
  EXPECT_EQ(e.thumbnail_path, std::optional<std::string>("/t.png"));
  EXPECT_EQ(e.folder_id, std::optional<std::string>("f1"));
  // The stored value was 5, so a number this large shows that the refresh took the time from the
  // clock.
  EXPECT_GT(e.last_opened_ms, 1'700'000'000'000u);
  ProjectIndexFile index = store.locked([&] { return store.read_index(); });
  ASSERT_EQ(index.projects.size(), 2u);
  // The refreshed entry is replaced where it stood, ahead of the other project, and not moved to
  // the end.
  EXPECT_EQ(index.projects[0].path, a);
  EXPECT_EQ(index.projects[0].page_width_mm, 300.0);

  // The kind of project goes into the index with the summary.
  EXPECT_EQ(index.projects[0].kind, std::optional<std::string>("album"));
  SummaryFields show;
  show.kind = "slideshow";
  show.scenes = 12;
  show.frame_width_px = 1920;
  show.frame_height_px = 1080;
  refresh_index_entry(store, data / "a.nubo", show);
  index = store.locked([&] { return store.read_index(); });
  EXPECT_EQ(index.projects[0].kind, std::optional<std::string>("slideshow"));
  EXPECT_EQ(index.projects[0].scene_count, std::optional<std::uint32_t>(12));
  EXPECT_EQ(index.projects[0].frame_width_px, std::optional<std::uint32_t>(1920));
  Json item = item_to_json(ProjectLibraryItem{index.projects[0], true});
  EXPECT_EQ(item["kind"], "slideshow");
  EXPECT_EQ(item["innerSpreadCount"], 0);
  EXPECT_EQ(item["sceneCount"], 12);
  // This entry was written by hand without a kind, and it has not been refreshed, so the JSON item
  // shows null.
  EXPECT_EQ(item_to_json(ProjectLibraryItem{index.projects[1], true})["kind"], nullptr);
  // A kind this build does not know reads as none; the entry stays.
  std::string odd = entry_json("/p/odd.nubo", 3);
  // The text goes in just before the closing brace. The negative sceneCount does not make the file
  // corrupt, whereas a negative spreadCount does.
  odd.insert(odd.size() - 1, R"(,"kind":"poster","sceneCount":-4)");
  write_file(store.index_path(), R"({"version":1,"projects":[)" + odd + "]}");
  index = store.locked([&] { return store.read_index(); });
  ASSERT_EQ(index.projects.size(), 1u);
  EXPECT_FALSE(index.projects[0].kind.has_value());
  // The file now holds only the odd entry, so this adds a.nubo again before b.nubo is tried.
  refresh_index_entry(store, data / "a.nubo", s);

  ProjectIndexEntry b = refresh_index_entry(store, data / "b.nubo", s);
  EXPECT_EQ(b.thumbnail_path, std::nullopt);
  index = store.locked([&] { return store.read_index(); });
  // A path that is new to the index goes to the end.
  EXPECT_EQ(index.projects.back().path, (data / "b.nubo").string());

  std::string before = read_file(store.index_path());
  // The file is checked on disk before the index is written, so a missing project changes nothing.
  CommandError missing = error_of([&] { refresh_index_entry(store, data / "none.nubo", s); });
  EXPECT_EQ(missing.code(), ErrorCode::NotFound);
  EXPECT_EQ(missing.message(), "Cannot stat " + (data / "none.nubo").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_file(store.index_path()), before);
}

TEST(ProjectIndex, PoisonedLock) {
  TempDir data;
  ProjectIndexStore store(data.path());
  // An unexpected exception reaches the caller and also poisons the lock, so later calls fail
  // instead of working on state that may be half changed. The IndexCorrupt errors above do not
  // poison it: that test keeps using one store.
  EXPECT_THROW(store.locked([]() -> int { throw std::runtime_error("crash"); }), std::runtime_error);
  CommandError e = error_of([&] { list_library_projects(store); });
  EXPECT_EQ(e.code(), ErrorCode::Internal);
  EXPECT_EQ(e.message(), "Project library lock is poisoned");
}

TEST(LibraryFolders, NamesIdsAndLifecycle) {
  // The id hashes the name, the creation time and a number, joined by colons. The fixed result
  // pins the hash, so that ids keep their form.
  EXPECT_EQ("folder_" + short_hash_hex("Wedding:5:0"), "folder_e81a4c8a03c553ed");
  // The bytes C2 A0 are a no-break space, which is trimmed like a space or tab. The space inside
  // the name stays.
  EXPECT_EQ(validate_folder_name(" \xC2\xA0Wedding 2025\t"), "Wedding 2025");
  for (std::string empty : {"   ", "\t\xC2\xA0 ", ""}) {
    EXPECT_EQ(error_of([&] { validate_folder_name(empty); }).message(), "Folder name must not be empty");
  }
  // The limit counts code points, not bytes: 120 of these letters take 360 bytes and pass, and one
  // more character fails.
  std::string name120;
  for (int i = 0; i < 120; ++i) name120 += "\xE1\xBB\x87";  // ệ, one code point of three bytes
  EXPECT_EQ(validate_folder_name(name120), name120);
  EXPECT_EQ(error_of([&] { validate_folder_name(name120 + "a"); }).message(), "Folder name is too long");

  TempDir data;
  ProjectIndexStore store(data.path());
  ProjectFolder f1 = create_library_folder(store, "  Wedding ");
  // Two folders may share a name. The last number in the hash, 0 and then 1, keeps their ids apart
  // even if both are made in the same millisecond.
  ProjectFolder f2 = create_library_folder(store, "Wedding");
  EXPECT_EQ(f1.name, "Wedding");
  EXPECT_NE(f1.id, f2.id);
  // The prefix folder_ has 7 characters and the hash 16, which makes 23.
  EXPECT_EQ(f1.id.size(), 23u);
  EXPECT_EQ(f1.id, "folder_" + short_hash_hex("Wedding:" + std::to_string(f1.created_ms) + ":0"));
  EXPECT_EQ(f2.id, "folder_" + short_hash_hex("Wedding:" + std::to_string(f2.created_ms) + ":1"));

  write_file(data / "a.nubo", "z");
  refresh_index_entry(store, data / "a.nubo", SummaryFields{});
  EXPECT_EQ(move_projects_to_folder(store, {(data / "a.nubo").string()}, f1.id), 1u);
  EXPECT_EQ(rename_library_folder(store, f1.id, "Cưới").name, "Cưới");
  // The id still works after the rename, because renaming does not compute it again. Deleting the
  // folder keeps its project in the library and only clears its folder_id.
  delete_library_folder(store, f1.id);
  ProjectIndexFile index = store.locked([&] { return store.read_index(); });
  ASSERT_EQ(index.folders.size(), 1u);
  EXPECT_EQ(index.folders[0].id, f2.id);
  EXPECT_EQ(index.projects[0].folder_id, std::nullopt);
  std::string before = read_file(store.index_path());
  EXPECT_EQ(error_of([&] { delete_library_folder(store, "folder_stale"); }).message(), "No folder folder_stale");
  EXPECT_EQ(error_of([&] { rename_library_folder(store, "folder_stale", "x"); }).code(), ErrorCode::NotFound);
  EXPECT_EQ(read_file(store.index_path()), before);
}

TEST(LibraryMembership, ForgetAndMove) {
  TempDir data;
  ProjectIndexStore store(data.path());
  write_file(data / "a.nubo", "z");
  write_file(data / "b.nubo", "z");
  std::string a = (data / "a.nubo").string(), b = (data / "b.nubo").string();
  refresh_index_entry(store, a, SummaryFields{});
  refresh_index_entry(store, b, SummaryFields{});
  ProjectFolder f = create_library_folder(store, "F");

  // The project is in the library, yet naming it twice is refused, so callers must pass distinct
  // paths. Forgetting accepts the same repetition and counts it once.
  EXPECT_EQ(error_of([&] { move_projects_to_folder(store, {a, a}, f.id); }).message(),
            "One or more projects are not in the library");
  // Both the project and the folder are unknown here, and the folder is reported first.
  EXPECT_EQ(error_of([&] { move_projects_to_folder(store, {"/x/none.nubo"}, std::string("folder_none")); }).message(),
            "No folder folder_none");
  EXPECT_EQ(move_projects_to_folder(store, {a, b}, f.id), 2u);
  // The project is already in this folder, but it still counts as moved.
  EXPECT_EQ(move_projects_to_folder(store, {a}, f.id), 1u);
  // Passing no folder takes the project out of the one it was in.
  EXPECT_EQ(move_projects_to_folder(store, {a}, std::nullopt), 1u);

  EXPECT_EQ(forget_library_projects(store, {"/x/unknown.nubo"}), 0u);
  EXPECT_EQ(forget_library_projects(store, {a, a}), 1u);
  ProjectIndexFile index = store.locked([&] { return store.read_index(); });
  ASSERT_EQ(index.projects.size(), 1u);
  EXPECT_EQ(index.projects[0].path, b);
  EXPECT_EQ(index.projects[0].folder_id, f.id);
  // Forgetting removes the index entry only; the project file stays on disk.
  EXPECT_TRUE(fs::exists(data / "a.nubo"));
  EXPECT_EQ(error_of([&] { require_library_project(store, data / "a.nubo"); }).message(),
            a + " is not in the project library");
}
