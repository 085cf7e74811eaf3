// Files the system asks us to open, the queue the page drains, and paths
// dropped on the window.
#include <gtest/gtest.h>

#include "core/path_grants.hpp"
#include "desktop/open_files.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::TempDir;
using desktop_test::TestApp;

// Follows a project file from the system's request to the page. A file URL is turned into a path,
// the path is granted, queued and announced with an event, and the page then takes the queue with
// take_pending_open_files. Paths dropped on the window go another way: they become grants
// directly, with rights that depend on what was dropped.
TEST(OpenedUrls, OnlyLocalProjectFiles) {
  struct Case {
    const char* url;
    const char* path;  // null: dropped
  };
  const Case cases[] = {
      {"file:///home/u/Album.nubo", "/home/u/Album.nubo"},
      {"file:///home/u/ALBUM.NUBO", "/home/u/ALBUM.NUBO"},
      {"file:///home/u/C%C6%B0%E1%BB%9Bi%20Lan.nubo", "/home/u/Cưới Lan.nubo"},
      {"file:///home/u/photo.jpg", nullptr},
      {"file:///home/u/../etc/Album.nubo", nullptr},
      {"file://otherhost/home/u/Album.nubo", nullptr},
      {"https://example.org/Album.nubo", nullptr},
      {"/home/u/Album.nubo", nullptr},
      {"file:///home/u/Album.nubo.zip", nullptr},
  };
  for (const auto& c : cases) {
    auto got = opened_url_to_project_path(c.url);
    if (c.path) {
      // Must be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(got) << c.url;
      EXPECT_EQ(*got, c.path);
    } else {
      EXPECT_FALSE(got) << c.url << " -> " << got.value_or("");
    }
  }
}

TEST(OpenedFiles, GrantedQueuedAndAnnouncedInOrder) {
  TestApp t;
  TempDir d;
  desktop_test::write_file(d.path() / "Album.nubo", "x");
  desktop_test::write_file(d.path() / "photo.jpg", "x");
  desktop_test::write_file(d.path() / "B.NUBO", "x");
  std::string album = (d.path() / "Album.nubo").string();
  std::string b = (d.path() / "B.NUBO").string();

  // The photo is left out without spoiling the request, so the album is still announced.
  handle_open_request(t.ctx(), {"file://" + album, "file://" + (d.path() / "photo.jpg").string()});
  handle_open_request(t.ctx(), {"file://" + (d.path() / "photo.jpg").string()});  // nothing to open
  handle_open_request(t.ctx(), {"file://" + b});
  auto events = t.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "app:open-files");
  EXPECT_EQ(events[0].payload, Json({{"paths", Json::array({album})}}).dump());
  EXPECT_EQ(events[1].payload, Json({{"paths", Json::array({b})}}).dump());

  // The queue gathers the paths of both announcements in order of arrival, and taking them empties
  // it.
  EXPECT_EQ(t.call("take_pending_open_files").body, Json::array({album, b}).dump());
  EXPECT_EQ(t.call("take_pending_open_files").body, "[]");

  auto grants = t.ctx().state<GrantSet>("grants");
  EXPECT_NO_THROW(grants->ensure_path_granted(album, true));
  // A file filtered out of a request must not gain a grant by having been named in it.
  EXPECT_THROW(grants->ensure_path_granted(d.path() / "photo.jpg", false), CommandError);
}

TEST(OpenedFiles, PoisonedQueueStillAnnouncesButCannotBeTaken) {
  TestApp t;
  // Only the queue is broken here, so the event must still go out while the take reports the
  // error.
  t.ctx().state<PendingOpenFiles>("q")->paths.poison_for_test();
  handle_open_request(t.ctx(), {"file:///home/u/A.nubo"});
  ASSERT_EQ(t.take_events().size(), 1u);
  EXPECT_EQ(t.call("take_pending_open_files").body, R"({"code":"internal","message":"Open-file queue is poisoned"})");
}

TEST(DroppedPaths, FoldersReadOnlyProjectsWritableHiddenPlacesNothing) {
  TempDir d;
  fs::path folder = d.path() / "photos";
  fs::create_directories(folder);
  desktop_test::write_file(d.path() / "a.nubo", "x");
  desktop_test::write_file(d.path() / "b.jpg", "x");
  desktop_test::write_file(d.path() / ".config" / "secret.jpg", "x");
  GrantSet grants;
  grant_dropped_paths(grants, {folder.string(), (d.path() / "a.nubo").string(), (d.path() / "b.jpg").string(),
                               (d.path() / ".config" / "secret.jpg").string(), (d.path() / "missing.jpg").string()});
  auto snap = grants.snapshot();
  // Five paths were dropped, but the one under .config and the missing file get no grant, and
  // neither stops the others.
  ASSERT_EQ(snap.size(), 3u);
  EXPECT_EQ(snap[0].path, folder);
  EXPECT_TRUE(snap[0].is_folder);
  EXPECT_FALSE(snap[0].writable);
  EXPECT_EQ(snap[1].path, d.path() / "a.nubo");
  EXPECT_FALSE(snap[1].is_folder);
  EXPECT_TRUE(snap[1].writable);
  EXPECT_EQ(snap[2].path, d.path() / "b.jpg");
  EXPECT_FALSE(snap[2].writable);
}

TEST(DroppedPaths, UriListToLocalPaths) {
  // Unlike a URL the system asks to open, a dropped one may name any kind of local file, so the
  // .jpg stays and just the https entry goes.
  auto paths = local_paths_from_uris({"file:///tmp/a%20b.jpg", "https://example.org/x.jpg", "file:///tmp/c.nubo"});
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/a b.jpg", "/tmp/c.nubo"}));
}
