// check_modified_originals through the dispatcher, as the front end calls it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app_fixture.hpp"
#include "core/json.hpp"

using namespace nubo;
using nubo::testing::TempDir;
using nubo::testing::TestApp;
using nubo::testing::write_file;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "check_modified_originals";
constexpr std::int64_t kSeconds = 1700000000;  // 2023-11-14
// The millisecond part is the whole quotient 123456789 / 1000000 = 123; the remaining nanoseconds
// are dropped.
constexpr std::uint64_t kMs = 1700000000123;   // the same, plus 123.456789 ms

// UTIME_OMIT leaves the access time alone, and AT_SYMLINK_NOFOLLOW would change a link itself and
// not its target. A failed ASSERT here leaves only this helper, not the calling test.
void set_mtime(const fs::path& p, std::int64_t seconds, long nanoseconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Size and modification time in ms as coreutils' stat reports them.
std::pair<std::uint64_t, std::uint64_t> stat_tool(const fs::path& p) {
  // -L follows links, and %.9Y prints exactly nine decimals, so the digits after the point are
  // whole nanoseconds. For "10 1700000000.123456789" the result is 10 and 1700000000123. The path
  // sits in plain single quotes and must not contain one itself.
  std::string cmd = "stat -L -c '%s %.9Y' '" + p.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  unsigned long long size = 0, sec = 0, nsec = 0;
  EXPECT_EQ(std::fscanf(pipe.get(), "%llu %llu.%llu", &size, &sec, &nsec), 3) << cmd;
  return {size, sec * 1000 + nsec / 1000000};
}

// The application is shared by all the tests in the suite, so grants made by one test remain for
// the next. Every test therefore works in its own dir_, with photos_ granted and elsewhere_ left
// outside as the place for files that must not be seen.
class CheckOriginals : public ::testing::Test {
 protected:
  // One application per program: its own folders are fixed once per process.
  static void SetUpTestSuite() { app_ = new TestApp(false); }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  void SetUp() override {
    photos_ = dir_ / "photos";
    elsewhere_ = dir_ / "elsewhere";
    fs::create_directories(photos_);
    fs::create_directories(elsewhere_);
    app_->grants().grant_folder(photos_.string(), false);
  }

  // Leaves out the known size and time, which are optional; the tests add them where they matter.
  static Json item(const std::string& id, const std::string& path) {
    Json j = Json::object();
    j["assetId"] = id;
    j["originalPath"] = path;
    return j;
  }
  Json check(const Json& assets) {
    Json args = Json::object();
    args["assets"] = assets;
    return app_->ok(kCommand, args);
  }
  // Hands back the raw reply for requests that should be refused, whereas check is for requests
  // that should succeed.
  Reply call(const Json& args) { return app_->call(kCommand, args); }

  static TestApp* app_;
  TempDir dir_;
  fs::path photos_, elsewhere_;
};

TestApp* CheckOriginals::app_ = nullptr;

// target can differ from the path in the request: for a link it is the photo behind it, because
// that file's size and time are expected.
struct Case {
  const char* name;
  Json request;             // one TrackedOriginal
  const char* status;       // expected
  bool values_from_target;  // current values present and equal to `stat` of `target`
  fs::path target;
};

TEST_F(CheckOriginals, StatusOfEachOriginal) {
  fs::path photo = photos_ / "a.jpg";
  write_file(photo, "0123456789");
  set_mtime(photo, kSeconds, 123456789);
  fs::path empty = photos_ / "empty.jpg";
  write_file(empty, "");
  fs::path old = photos_ / "old.jpg";
  write_file(old, "old");
  set_mtime(old, -315619200, 0);  // 1960-01-01
  fs::path outside = elsewhere_ / "private.jpg";
  write_file(outside, "secret bytes");
  // All three links lie inside the granted folder and differ only in where they lead: a granted
  // photo, nothing, and a file outside. Being in the folder is not enough, since the resolved path
  // decides.
  fs::create_symlink(photo, photos_ / "link.jpg");
  fs::create_symlink(photos_ / "gone.jpg", photos_ / "dangling.jpg");
  fs::create_symlink(outside, photos_ / "escape.jpg");
  fs::create_directories(photos_ / "folder.jpg");
  // Opening a pipe for plain reading blocks until a writer appears, so the test would hang if the
  // command did that to find out what the entry is.
  ASSERT_EQ(::mkfifo((photos_ / "pipe.jpg").c_str(), 0600), 0);
  // A proxy in the application's own cache needs no grant.
  fs::path proxy = fs::path(app_->home.path()) / "cache" / "proxies" / (dir_.path().filename().string() + ".jpg");
  // The file name comes from this test's temporary folder, which keeps it apart from other entries
  // in the shared application's cache.
  write_file(proxy, "proxy");

  auto with = [](Json j, const char* key, Json value) {
    j[key] = std::move(value);
    return j;
  };
  // Takes the values as Json, so a row can pass null as well as a number.
  auto known = [&](const fs::path& p, Json size, Json ms) {
    Json j = item("x", p.string());
    j["knownFileSizeBytes"] = std::move(size);
    j["knownLastModifiedMs"] = std::move(ms);
    return j;
  };
  const std::string p = photo.string();
  // A known time of 0, a time left out and a null size all mean "not known" and are not compared.
  // A known size of 0 is a real value: against the 10 bytes of a.jpg it gives modified. A time
  // before 1970 is reported as 0, so a known time of 1 differs from it. Files outside the grants
  // get the same "missing" as absent ones.
  std::vector<Case> cases = {
      {"unchanged", known(photo, 10, kMs), "ok", true, photo},
      {"new time, same size", known(photo, 10, kMs - 1), "modified", true, photo},
      {"time unknown (0)", known(photo, 10, 0), "ok", true, photo},
      {"time left out", with(item("x", p), "knownFileSizeBytes", 10), "ok", true, photo},
      {"new size, same time", known(photo, 11, kMs), "modified", true, photo},
      {"size null", known(photo, nullptr, kMs), "ok", true, photo},
      {"size 0 is compared", with(item("x", p), "knownFileSizeBytes", 0), "modified", true, photo},
      {"empty file, size 0", known(empty, 0, 0), "ok", true, empty},
      {"nothing known", item("x", p), "ok", true, photo},
      {"before 1970 reads 0", item("x", old.string()), "ok", true, old},
      {"before 1970 with a known time", with(item("x", old.string()), "knownLastModifiedMs", 1), "modified", true, old},
      {"link to a granted photo", known(photos_ / "link.jpg", 10, kMs), "ok", true, photo},
      {"cached proxy", known(proxy, 5, 0), "ok", true, proxy},
      {"absent", item("x", (photos_ / "gone.jpg").string()), "missing", false, {}},
      {"dangling link", item("x", (photos_ / "dangling.jpg").string()), "missing", false, {}},
      {"folder", item("x", (photos_ / "folder.jpg").string()), "missing", false, {}},
      {"named pipe", item("x", (photos_ / "pipe.jpg").string()), "missing", false, {}},
      {"relative", item("x", "photos/a.jpg"), "missing", false, {}},
      {"dot-dot", item("x", (photos_ / ".." / "photos" / "a.jpg").string()), "missing", false, {}},
      {"empty path", item("x", ""), "missing", false, {}},
      {"outside every grant", known(outside, 12, 0), "missing", false, {}},
      {"link resolving outside the grant", item("x", (photos_ / "escape.jpg").string()), "missing", false, {}},
      {"absent outside every grant", item("x", (elsewhere_ / "none.jpg").string()), "missing", false, {}},
  };
  Json assets = Json::array();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Every row was built with the id "x", so a number is put in here to tie each answer to its
    // row.
    cases[i].request["assetId"] = "asset-" + std::to_string(i);
    assets.push_back(cases[i].request);
  }
  Json out = check(assets);
  ASSERT_TRUE(out.is_array());
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Json& r = out[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.items()) keys.push_back(k);
    // The order of the keys is compared too, and all five have to be there even when the last two
    // are null.
    EXPECT_EQ(keys, (std::vector<std::string>{"assetId", "originalPath", "status", "currentLastModifiedMs", "fileSizeBytes"}));
    EXPECT_EQ(r["assetId"], "asset-" + std::to_string(i));
    EXPECT_EQ(r["originalPath"], c.request["originalPath"]);
    EXPECT_EQ(r["status"], c.status);
    if (c.values_from_target) {
      auto [size, ms] = stat_tool(c.target);
      if (c.target == old) ms = 0;  // the tool prints a negative time; the command answers 0
      EXPECT_EQ(r["fileSizeBytes"], size);
      EXPECT_EQ(r["currentLastModifiedMs"], ms);
    } else {
      // Nothing leaks about a file that may not be seen: private.jpg exists with the 12 bytes
      // named in its row, yet size and time stay null.
      EXPECT_TRUE(r["fileSizeBytes"].is_null());
      EXPECT_TRUE(r["currentLastModifiedMs"].is_null());
    }
  }
  // The tool and the command agree on the millisecond truncation.
  EXPECT_EQ(stat_tool(photo).second, kMs);
}

TEST_F(CheckOriginals, ListsKeepOrderAndDuplicates) {
  // An empty list is a valid request and gets an empty list back, not an error.
  EXPECT_EQ(check(Json::array()), Json::array());
  fs::path photo = photos_ / "twice.jpg";
  write_file(photo, "abc");
  Json assets = Json::array({item("b", photo.string()), item("a", photo.string())});
  Json out = check(assets);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["assetId"], "b");
  EXPECT_EQ(out[1]["assetId"], "a");
  // With the id made equal, the whole entries must match, so the id is the only thing in which two
  // answers for one file differ.
  out[1]["assetId"] = "b";
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[0]["status"], "ok");
}

TEST_F(CheckOriginals, GrantedLaterIsSeen) {
  // What a loaded album grants is checked on its resolved path at each call.
  fs::path photo = elsewhere_ / "later.jpg";
  write_file(photo, "abc");
  Json assets = Json::array({item("x", photo.string())});
  // The file is already on disk, so the missing grant is the only reason for this answer. The same
  // request succeeds after the grant, which shows that the earlier refusal is not remembered.
  EXPECT_EQ(check(assets)[0]["status"], "missing");
  app_->grants().grant_file(photo.string(), false);
  EXPECT_EQ(check(assets)[0]["status"], "ok");
  EXPECT_EQ(check(assets)[0]["fileSizeBytes"], 3);
}

TEST_F(CheckOriginals, OriginalsOnADrivePluggedInAfterTheAlbumOpened) {
  // The album is saved and opened while its photos' drive is away: neither
  // the drive's folder nor anything below it exists at load.
  fs::path albums = dir_ / "albums";
  fs::path mount = dir_ / "media";
  fs::path drive = mount / "WEDDING" / "DCIM";
  fs::create_directories(albums);
  fs::create_directories(mount);
  // Only the folder for the album file is granted. The drive gets no grant of its own, so whatever
  // becomes visible there comes from loading the album.
  app_->grants().grant_folder(albums.string(), true);
  const fs::path a = drive / "a.jpg", b = drive / "b.JPG", stranger = drive / "c.jpg";
  Json assets = Json::array();
  // The album names a and b. stranger is left out on purpose and serves as the counterexample
  // further down.
  for (const auto& [id, path] : {std::pair{"p1", a}, std::pair{"p2", b}}) {
    assets.push_back(Json{{"id", id}, {"originalPath", path.string()}});
  }
  Json save = Json::object();
  save["request"] = Json{{"archivePath", (albums / "Wedding.nubo").string()},
                         {"documentJson", Json{{"name", "Wedding"}, {"assets", assets}}.dump()}};
  app_->ok("save_nubo_project", save);
  // Loading is the step that lets the named originals be seen, and it has to work for paths that
  // do not exist yet.
  app_->ok("load_nubo_project", Json{{"archivePath", (albums / "Wedding.nubo").string()}});

  Json tracked = Json::array({item("p1", a.string()), item("p2", b.string()), item("p3", stranger.string())});
  // All three are missing at this stage, the album's own photos included, because nothing is at
  // those paths.
  for (const auto& r : check(tracked)) EXPECT_EQ(r["status"], "missing") << r;

  // Plugged in: the folder appears with the album's photos and one it does not name.
  fs::create_directories(drive);
  write_file(a, "first photo");
  write_file(b, "second, longer photo");
  write_file(stranger, "not in the album");
  set_mtime(a, kSeconds, 123456789);
  // The same request as before with no reload in between, so the files are looked for afresh at
  // each call.
  Json out = check(tracked);
  ASSERT_EQ(out.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(out[i].dump());
    auto [size, ms] = stat_tool(i == 0 ? a : b);
    EXPECT_EQ(out[i]["status"], "ok");
    EXPECT_EQ(out[i]["fileSizeBytes"], size);
    EXPECT_EQ(out[i]["currentLastModifiedMs"], ms);
  }
  EXPECT_EQ(out[0]["currentLastModifiedMs"], kMs);
  // It lies in the same folder as the two photos but the album does not name it, so access is
  // given file by file and not for the folder.
  EXPECT_EQ(out[2]["status"], "missing") << out[2];
  EXPECT_TRUE(out[2]["fileSizeBytes"].is_null());

  // Unplugged and replaced by a link to another folder: the link's target is
  // not what the album named, so nothing there is seen.
  fs::remove_all(mount / "WEDDING");
  fs::create_directories(elsewhere_ / "DCIM");
  write_file(elsewhere_ / "DCIM" / "a.jpg", "someone else's file");
  fs::create_symlink(elsewhere_, mount / "WEDDING");
  // The path text is unchanged and a file exists there again, but through the link it resolves to
  // DCIM/a.jpg under elsewhere_, which no grant covers.
  EXPECT_EQ(check(Json::array({item("p1", a.string())}))[0]["status"], "missing");
}

TEST_F(CheckOriginals, MalformedArgumentsAreRefused) {
  struct Bad {
    const char* name;
    Json args;
    const char* fragment;
  };
  auto one = [](Json it) {
    Json a = Json::object();
    a["assets"] = Json::array({std::move(it)});
    return a;
  };
  // Starts from a complete item and changes one field, so each row has a single reason to be
  // refused. A discarded value removes the field instead of setting it.
  auto full = [](const char* key, Json value) {
    Json j = item("x", "/tmp/x.jpg");
    if (value.is_discarded()) {
      j.erase(key);
    } else {
      j[key] = std::move(value);
    }
    return j;
  };
  // Null cannot serve as the mark for removal, because null is itself one of the values under
  // test.
  const Json drop = Json(Json::value_t::discarded);
  // Time and size differ on null: a null time is refused here, while a null size counts as unknown
  // in StatusOfEachOriginal. A negative whole number is an "invalid value", whereas a fraction or
  // a text has the wrong type and gets "expected u64".
  std::vector<Bad> cases = {
      {"no assets", Json::object(), "assets"},
      {"assets not a list", Json::parse(R"({"assets":{}})"), "invalid type"},
      {"item not an object", Json::parse(R"({"assets":["/tmp/x.jpg"]})"), "invalid type"},
      {"no assetId", one(full("assetId", drop)), "missing field `assetId`"},
      {"no originalPath", one(full("originalPath", drop)), "missing field `originalPath`"},
      {"assetId a number", one(full("assetId", 7)), "invalid type"},
      {"originalPath null", one(full("originalPath", nullptr)), "invalid type"},
      {"time null", one(full("knownLastModifiedMs", nullptr)), "expected u64"},
      {"time negative", one(full("knownLastModifiedMs", -1)), "invalid value"},
      {"time fractional", one(full("knownLastModifiedMs", 1.5)), "expected u64"},
      {"size negative", one(full("knownFileSizeBytes", -3)), "invalid value"},
      {"size as text", one(full("knownFileSizeBytes", "10")), "expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = call(c.args);
    // Rejected and not Error: the arguments fail while they are being read. The message has to
    // name both the problem and the command.
    EXPECT_EQ(r.kind, Reply::Kind::Rejected) << r.body;
    EXPECT_NE(r.body.find(c.fragment), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(kCommand), std::string::npos) << r.body;
  }
}

}  // namespace
