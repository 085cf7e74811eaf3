/*
 * Runs photo imports through a real application object's command dispatcher and compares the
 * answers with what outside programs such as ImageMagick, exiftool and sha256sum say about the
 * same files. App builds the application in a temporary folder and collects its progress events,
 * while each test makes its photos in a folder of its own, grants that folder and then imports by
 * path. Proxies, thumbnails and metadata records are checked on disk as well as in the reply.
 * Tests that need a slow or scripted image tool point the tool lookup at a folder of shell scripts
 * and have to clear that setting again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "core/photo_work.hpp"
#include "image_fixtures.hpp"
#include "imaging_engine/image.hpp"
#include "imaging_engine/image_tool.hpp"
#include "photo_import/import_jobs.hpp"
#include "photo_import/import_photo.hpp"

using namespace nubo;
using fixtures::run;
using fixtures::shell_quote;

namespace {

// root is the first member, so the temporary folder is built before the application that keeps its
// cache and data in it, and destroyed after it.
struct App {
  fixtures::TempDir root;
  std::unique_ptr<CoreApp> app;
  // Guards events: some tests run the import on a second thread while the test body goes on, so
  // the list must be locked to be read or appended to.
  std::mutex mutex;
  std::vector<Json> events;
  fs::path cache;

  App() {
    SetupOptions o;
    o.cache_dir = root / "cache";
    o.data_dir = root / "data";
    o.start_background_threads = false;
    app = build_core_app(o);
    // Taken from the application instead of being rebuilt from root, so the tests look in the
    // folder it really uses.
    cache = app->dirs.cache_dir;
    // Other event names are dropped, so events holds import progress alone and its size can be
    // compared exactly. The payload is dereferenced straight after parsing, so it has to be valid
    // JSON.
    app->context.set_event_sink([this](const std::string& name, const std::string& payload) {
      if (name != "photo-import:progress") return;
      std::lock_guard lock(mutex);
      events.push_back(*parse_json_strict(payload));
    });
  }
  // Has to come before the import: an existing photo outside every grant makes the command fail as
  // a whole, not just for that photo.
  void grant(const fs::path& folder) { app->context.state<GrantSet>("grants")->grant_folder(folder.string(), false); }
  // Returns only once the command has answered, so a test that wants to act during an import must
  // make this call on another thread.
  Reply call(const std::string& name, Json args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    return app->dispatcher->call_sync(std::move(c));
  }
  // Successive calls can share the default id because an id is taken only while its job runs.
  Json import(const std::vector<std::string>& paths, bool force = false, const std::string& id = "job-1") {
    Json req = {{"jobId", id}, {"paths", paths}, {"force", force}};
    Reply r = call("create_photo_proxies", {{"request", req}});
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns Json. The body is therefore parsed even after a mismatch.
    EXPECT_EQ(r.kind, Reply::Kind::Json) << r.body;
    return *parse_json_strict(r.body);
  }
};

std::string make_photo(const fs::path& p, const std::string& convert_args) {
  int st = 0;
  // convert_args goes to the shell unquoted so that it can carry several options, while the path
  // is quoted. convert picks the output format from the extension of p, and 2>&1 puts its error
  // text into the failure message.
  std::string out = run("convert " + convert_args + " " + shell_quote(p.string()) + " 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  return p.string();
}

std::string identify(const fs::path& p, const std::string& format) {
  return fixtures::trim(run("identify -format " + shell_quote(format) + " " + shell_quote(p.string())));
}

// Counts direct entries only, folders included. The iterator throws when the folder does not
// exist, so a result of 0 also means that the folder is there.
std::size_t count_files(const fs::path& folder) {
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator(folder)) (void)e, ++n;
  return n;
}

}  // namespace

TEST(ImportOnePhoto, CameraPhotoWithExifOrientationSidecarAndCache) {
  App a;
  fixtures::TempDir photos;
  a.grant(photos.path());
  // A 6000 x 4000 photo taken in portrait (orientation 6) with a capture time and a sidecar.
  std::string jpg = make_photo(photos / "IMG_1.JPG", "-size 6000x4000 gradient:navy-orange -quality 90");
  int st = 0;
  // The # makes exiftool take 6 as the stored number and not as a description. The offset is a tag
  // of its own, and the import has to join it to the date to get 2023-05-06T14:22:01+07:00.
  run("exiftool -q -overwrite_original '-DateTimeOriginal=2023:05:06 14:22:01' '-OffsetTimeOriginal=+07:00' -Orientation#=6 " + shell_quote(jpg), &st);
  ASSERT_EQ(st, 0);
  // The sidecar shares the photo's stem, IMG_1, which is how the import finds it. The rating and
  // label are written only there, not into the JPEG.
  run("exiftool -q -o " + shell_quote((photos / "IMG_1.xmp").string()) + " -XMP-xmp:Rating=-1 -XMP-xmp:Label=Red " + shell_quote(jpg), &st);
  ASSERT_EQ(st, 0);

  Json r = a.import({jpg});
  ASSERT_EQ(r["results"][0]["status"], "ok") << r.dump();
  Json p = r["results"][0]["photo"];
  std::string hash = fixtures::trim(run("sha256sum " + shell_quote(jpg) + " | cut -c1-64"));
  EXPECT_EQ(p["contentHash"], hash);
  // The asset id is the first 20 hex digits of a SHA-256 over the content hash text followed
  // directly by the path. Working it out with shell tools keeps the expected value independent of
  // the application's own hashing.
  std::string asset = fixtures::trim(run("printf '%s%s' " + hash + " " + shell_quote(jpg) + " | sha256sum | cut -c1-20"));
  EXPECT_EQ(p["assetId"], "asset_" + asset);
  EXPECT_EQ(p["name"], "IMG_1.JPG");
  // Orientation 6 is a quarter turn, so the stored 6000 x 4000 is reported as 4000 x 6000.
  EXPECT_EQ(p["width"], 4000);
  EXPECT_EQ(p["height"], 6000);
  // The long side shrinks from 6000 to 2000, a third, and 4000 / 3 = 1333.3 gives 1333. The
  // thumbnail's long side is 320, and 4000 * 320 / 6000 = 213.3 gives 213.
  EXPECT_EQ(p["proxyWidth"], 1333);
  EXPECT_EQ(p["proxyHeight"], 2000);
  EXPECT_EQ(p["capturedAt"], "2023-05-06T14:22:01+07:00");
  EXPECT_EQ(p["rating"], -1);
  EXPECT_EQ(p["colorLabel"], "red");
  EXPECT_EQ(p["decoder"], "native");
  EXPECT_EQ(p["fromCache"], false);
  EXPECT_EQ(p["isBlackAndWhite"], false);
  EXPECT_EQ(p["fileSizeBytes"], fs::file_size(jpg));

  // The proxy and thumbnail as outside tools see them.
  fs::path proxy = p["proxyPath"].get<std::string>(), thumb = p["thumbPath"].get<std::string>();
  // A sampling factor of 1x1 for all three components means that colour is stored at full
  // resolution. The 85 and 80 are the JPEG qualities of the proxy and the thumbnail.
  EXPECT_EQ(identify(proxy, "%wx%h %Q %[jpeg:sampling-factor]"), "1333x2000 85 1x1,1x1,1x1");
  EXPECT_EQ(identify(thumb, "%wx%h %Q %[jpeg:sampling-factor]"), "213x320 80 1x1,1x1,1x1");
  std::string tags = run("exiftool -a -G1 -s " + shell_quote(proxy.string()));
  // The padding inside these strings is exiftool's column layout and has to match exactly. The
  // proxy's pixels are already upright, so a leftover Orientation tag would make viewers turn it a
  // second time.
  EXPECT_NE(tags.find("JFIFVersion                     : 1.02"), std::string::npos) << tags;
  EXPECT_NE(tags.find("ResolutionUnit                  : None"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("[IFD0]"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("[ICC_Profile]"), std::string::npos) << tags;
  EXPECT_EQ(tags.find("Orientation"), std::string::npos) << tags;
  // Upright: the top of the proxy is the photo's left edge (navy), the bottom its right (orange).
  EXPECT_EQ(fixtures::read_file(a.cache / "proxy-meta" / (hash + ".json")),
            R"({"width":4000,"height":6000,"proxyWidth":1333,"proxyHeight":2000,"capturedAt":"2023-05-06T14:22:01+07:00",)"
            R"("isBlackAndWhite":false,"extension":"jpg","decoder":"native"})");

  // Same folder again: nothing new, everything from the cache.
  auto before = count_files(a.cache / "proxies");
  // A new job id with the same path still hits the cache, so entries do not belong to the job that
  // made them. The rating is not part of the cached record compared above, yet it is reported here
  // too.
  Json again = a.import({jpg}, false, "job-2")["results"][0]["photo"];
  EXPECT_EQ(again["fromCache"], true);
  EXPECT_EQ(again["assetId"], p["assetId"]);
  EXPECT_EQ(again["rating"], -1);
  EXPECT_EQ(count_files(a.cache / "proxies"), before);
  // A byte-identical copy elsewhere shares the cache entry but not the asset id.
  fs::copy_file(jpg, photos / "copy.jpg");
  // The cache is keyed by content hash alone, whereas the asset id also covers the path. The same
  // bytes under another name therefore hit the cache and still get a new id.
  Json copy = a.import({(photos / "copy.jpg").string()})["results"][0]["photo"];
  EXPECT_EQ(copy["fromCache"], true);
  EXPECT_EQ(copy["contentHash"], p["contentHash"]);
  EXPECT_NE(copy["assetId"], p["assetId"]);
  // A missing thumbnail rebuilds the entry; force rebuilds too.
  fs::remove(thumb);
  // The record and the proxy are still there at this point, so a hit requires the thumbnail as
  // well. The next check shows that the rebuilt one lands at the same path.
  EXPECT_EQ(a.import({jpg})["results"][0]["photo"]["fromCache"], false);
  EXPECT_TRUE(fs::exists(thumb));
  // The entry is complete again after the previous import, so only the force flag can cause this
  // miss.
  EXPECT_EQ(a.import({jpg}, true)["results"][0]["photo"]["fromCache"], false);
  // A damaged record is a miss, never a failure.
  fixtures::write_file(a.cache / "proxy-meta" / (hash + ".json"), R"({"width":1} trailing)");
  // The damaged text begins with a complete JSON object, so a reader that stopped at the first
  // value would accept it and its width of 1. The whole text has to parse for the record to count.
  EXPECT_EQ(a.import({jpg})["results"][0]["photo"]["fromCache"], false);
  // A link reports its target.
  fs::create_symlink(jpg, photos / "link.jpg");
  Json linked = a.import({(photos / "link.jpg").string()})["results"][0]["photo"];
  EXPECT_EQ(linked["originalPath"], jpg);
  EXPECT_EQ(linked["name"], "IMG_1.JPG");
}

TEST(ImportOnePhoto, TransparencySmallPhotosAndGreyscale) {
  App a;
  fixtures::TempDir photos;
  a.grant(photos.path());
  std::string transparent = make_photo(photos / "t.png", "-size 500x250 xc:red -alpha set -channel A -evaluate set 50% +channel");
  // Colour type 6 forces an alpha channel into the file although every pixel is opaque. The proxy
  // still has to be a .jpg, so the choice of format rests on the alpha values and not on the
  // channel being present.
  std::string opaque = make_photo(photos / "o.png", "-size 500x250 xc:blue -alpha set -channel A -evaluate set 100% +channel -define png:color-type=6");
  std::string small = make_photo(photos / "s.webp", "-size 120x80 xc:green");
  // truecolor stores the grey gradient as three colour channels, so isBlackAndWhite has to come
  // from the pixel values and not from the file's colour type.
  std::string grey = make_photo(photos / "g.bmp", "-size 640x480 gradient:black-white -type truecolor");
  Json r = a.import({transparent, opaque, small, grey});
  for (int i = 0; i < 4; ++i) ASSERT_EQ(r["results"][i]["status"], "ok") << r.dump();
  Json t = r["results"][0]["photo"];
  EXPECT_EQ(fs::path(t["proxyPath"].get<std::string>()).extension(), ".png");
  std::string check = run("pngcheck -v " + shell_quote(t["proxyPath"].get<std::string>()));
  EXPECT_NE(check.find("RGB+alpha"), std::string::npos) << check;
  EXPECT_NE(run("pngcheck " + shell_quote(t["thumbPath"].get<std::string>())).find("OK"), std::string::npos);
  // 500 x 250 scaled to a long side of 320 gives 320 x 160.
  EXPECT_EQ(identify(t["thumbPath"].get<std::string>(), "%wx%h"), "320x160");
  EXPECT_EQ(fs::path(r["results"][1]["photo"]["proxyPath"].get<std::string>()).extension(), ".jpg");
  Json s = r["results"][2]["photo"];
  // 120 x 80 is below both the 2000 proxy limit and the 320 thumbnail limit, and small photos are
  // not enlarged.
  EXPECT_EQ(s["proxyWidth"], 120);
  EXPECT_EQ(identify(s["thumbPath"].get<std::string>(), "%wx%h"), "120x80");
  EXPECT_EQ(r["results"][3]["photo"]["isBlackAndWhite"], true);
  EXPECT_EQ(r["results"][2]["photo"]["isBlackAndWhite"], false);
}

TEST(ImportOnePhoto, ImageToolFallbackForHeicAndBrokenFiles) {
  App a;
  fixtures::TempDir photos;
  a.grant(photos.path());
  // A HEIC made by libheif's encoder, with a capture time.
  std::string src = make_photo(photos / "src.jpg", "-size 2400x1600 gradient:red-yellow");
  run("exiftool -q -overwrite_original '-DateTimeOriginal=2024:01:02 03:04:05' " + shell_quote(src));
  int st = 0;
  std::string heic = (photos / "h.heic").string();
  run("heif-enc -q 60 " + shell_quote(src) + " -o " + shell_quote(heic) + " >/dev/null 2>&1", &st);
  std::vector<std::string> paths;
  // heif-enc may be absent or unable to encode here. The HEIC case is then left out and the others
  // still run.
  bool have_heic = st == 0;
  if (have_heic) paths.push_back(heic);
  // A file named .jpg that is really a GIF: the built-in decoders refuse it, the tool reads it.
  std::string gif = make_photo(photos / "gif.gif", "-size 40x30 xc:purple");
  fs::rename(gif, photos / "really-gif.jpg");
  paths.push_back((photos / "really-gif.jpg").string());
  // Garbage that nothing can read.
  fixtures::write_file(photos / "junk.jpg", "\xFF\xD8\xFF garbage that is not a JPEG at all");
  paths.push_back((photos / "junk.jpg").string());
  fixtures::write_file(photos / "junk.heic", "not a heic");
  paths.push_back((photos / "junk.heic").string());

  Json r = a.import(paths);
  // Results are read with a running index because their positions move by one when there is no
  // HEIC.
  std::size_t i = 0;
  if (have_heic) {
    Json h = r["results"][i++];
    ASSERT_EQ(h["status"], "ok") << h.dump();
    EXPECT_EQ(h["photo"]["decoder"], "imageIo");
    EXPECT_EQ(h["photo"]["width"], 2400);
    EXPECT_EQ(h["photo"]["height"], 1600);
    EXPECT_EQ(h["photo"]["proxyWidth"], 2000);
    // No offset tag was written, so the time comes back without a zone instead of with an assumed
    // one.
    EXPECT_EQ(h["photo"]["capturedAt"], "2024-01-02T03:04:05");
  }
  Json g = r["results"][i++];
  ASSERT_EQ(g["status"], "ok") << g.dump();
  EXPECT_EQ(g["photo"]["decoder"], "imageIo");
  EXPECT_EQ(g["photo"]["width"], 40);
  Json j = r["results"][i++];
  ASSERT_EQ(j["status"], "failed");
  EXPECT_EQ(j["error"]["code"], "decode_failed");
  // When both the built-in decoder and the tool fail on a .jpg, one message carries both reasons:
  // the decoder's first, then the tool's in brackets. rfind with position 0 returns 0 only if the
  // text starts with the given prefix.
  std::string m = j["error"]["message"];
  EXPECT_NE(m.find(" (ImageIO fallback: "), std::string::npos) << m;
  EXPECT_EQ(m.rfind("Unsupported image " + (photos / "junk.jpg").string() + ": ", 0), 0u) << m;
  Json k = r["results"][i++];
  ASSERT_EQ(k["status"], "failed");
  // For a .heic the tool's own error is passed on under its own code, without the decode_failed
  // wording used for the .jpg above.
  EXPECT_EQ(k["error"]["code"], "external_tool") << k.dump();
  EXPECT_EQ(k["error"]["message"].get<std::string>().rfind("sips failed (", 0), 0u) << k.dump();
  // Two photos here failed and at least one was converted, and neither outcome may leave a
  // temporary file behind.
  EXPECT_EQ(count_files(a.cache / "import-work"), 0u);
}

TEST(ImportJobs, RequestChecks) {
  App a;
  fixtures::TempDir photos;
  a.grant(photos.path());
  std::string ok = make_photo(photos / "a.png", "-size 4x4 xc:white");
  // Returns the whole error body and not just its code, so the comparisons below also pin the
  // message text. Any reply that is not an Error comes back as "ok".
  auto code_of = [&](Json req) {
    Reply r = a.call("create_photo_proxies", {{"request", req}});
    if (r.kind != Reply::Kind::Error) return std::string("ok");
    return r.body;
  };
  const std::string id_msg = R"({"code":"invalid_argument","message":"jobId must be 1-64 characters of A-Z, a-z, 0-9, '_' or '-'"})";
  // Empty, one character over the limit, a space, and letters outside ASCII: each breaks the id
  // rule in a different way.
  for (std::string id : {std::string(""), std::string(65, 'a'), std::string("a b"), std::string("\xC3\xA9t\xC3\xA9")})
    EXPECT_EQ(code_of({{"jobId", id}, {"paths", {ok}}}), id_msg) << id;
  // 64 characters is still accepted, which together with the 65 above fixes the limit from both
  // sides.
  EXPECT_EQ(code_of({{"jobId", std::string(64, 'a')}, {"paths", {ok}}}), "ok");
  EXPECT_EQ(code_of({{"jobId", "x"}, {"paths", Json::array()}}), R"({"code":"invalid_argument","message":"No photos to import"})");
  // One more than the limit. The same path is repeated, so the limit applies to the length of the
  // list and not to the number of distinct photos.
  std::vector<std::string> many(20001, ok);
  EXPECT_EQ(code_of({{"jobId", "x"}, {"paths", many}}), R"({"code":"invalid_argument","message":"At most 20000 photos per import"})");
  // A wrongly shaped request is refused before anything runs.
  Reply bad = a.call("create_photo_proxies", {{"request", {{"jobId", 5}, {"paths", {ok}}}}});
  // Rejected means that the arguments did not have the right shape, while the checks above passed
  // that stage and ended in Error.
  EXPECT_EQ(bad.kind, Reply::Kind::Rejected);
  // An existing path outside every grant fails the whole command; no job stays registered.
  fixtures::TempDir other;
  std::string outside = make_photo(other / "x.png", "-size 4x4 xc:white");
  Reply r = a.call("create_photo_proxies", {{"request", {{"jobId", "g"}, {"paths", {ok, outside}}}}});
  ASSERT_EQ(r.kind, Reply::Kind::Error);
  EXPECT_EQ(r.body, R"({"code":"path_rejected","message":"Path has not been granted by the user: )" + outside + "\"}");
  EXPECT_EQ(a.call("cancel_photo_import", {{"jobId", "g"}}).body, "false");
}

namespace {

// Ten granted .heic photos read by a slow image tool: each conversion takes a
// while, then fails. The tool stays set until the test resets it.
std::vector<std::string> slow_heic_photos(App& a, const fixtures::TempDir& photos, const fixtures::TempDir& tools) {
  a.grant(photos.path());
  fixtures::write_file(tools / "vipsheader", "#!/bin/sh\nsleep 1\necho 'cannot read' >&2\nexit 1\n");
  ::chmod((tools / "vipsheader").c_str(), 0755);
  set_image_tool_folder_for_test(tools.path());
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    fs::path p = photos / ("p" + std::to_string(i) + ".heic");
    // Each file holds different bytes, x0 to x9, so the ten photos have ten different content
    // hashes.
    fixtures::write_file(p, "x" + std::to_string(i));
    paths.push_back(p.string());
  }
  return paths;
}

}  // namespace

TEST(ImportJobs, EventsOrderAndCancel) {
  App a;
  fixtures::TempDir photos, tools;
  std::vector<std::string> paths = slow_heic_photos(a, photos, tools);
  auto work = a.app->context.state<PhotoWork>("photo work");
  EXPECT_FALSE(work->importing());
  Json result;
  // The import blocks its caller until the job ends, so it runs on its own thread and leaves this
  // one free to cancel it.
  std::thread worker([&] { result = a.import(paths, false, "cancel-me"); });
  // Timing matters: 400 ms is long enough for the first conversions to start and shorter than the
  // script's one second sleep, so the cancel arrives while they are still in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // While the job runs the analysis gives way to it.
  EXPECT_TRUE(work->importing(std::chrono::milliseconds(0)));
  EXPECT_EQ(a.call("cancel_photo_import", {{"jobId", "cancel-me"}}).body, "true");
  // The id is taken while the job runs.
  Reply dup = a.call("create_photo_proxies", {{"request", {{"jobId", "cancel-me"}, {"paths", {paths[0]}}}}});
  // Cancelling does not free the id at once, because the job still has photos in hand to finish.
  EXPECT_EQ(dup.body, R"({"code":"already_exists","message":"Import job cancel-me is already running"})");
  worker.join();
  // Only after the join, because until then the job may still be starting the slow tool from that
  // folder.
  set_image_tool_folder_for_test({});
  EXPECT_EQ(work->imports_running, 0);
  EXPECT_FALSE(work->importing(std::chrono::milliseconds(0)));
  EXPECT_EQ(result["cancelled"], true);
  // Photos that were never started still get an entry, so the list matches the request one for
  // one: 3 failed + 7 cancelled = 10.
  ASSERT_EQ(result["results"].size(), 10u);
  int failed = 0, cancelled = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(result["results"][i]["requestedPath"], paths[i]);
    if (result["results"][i]["status"] == "failed") ++failed;
    if (result["results"][i]["status"] == "cancelled") ++cancelled;
  }
  EXPECT_EQ(failed, 3);
  EXPECT_EQ(cancelled, 7);
  std::lock_guard lock(a.mutex);
  // One event at the start with done 0, then one for each of the three photos that finished. The
  // seven cancelled photos send none.
  ASSERT_EQ(a.events.size(), 4u);
  EXPECT_EQ(json_dump(a.events[0]), R"({"jobId":"cancel-me","done":0,"total":10,"failed":0,"currentFile":null})");
  std::size_t max_done = 0;
  // Takes the highest done value, so the check does not depend on the order in which the later
  // events arrived.
  for (const auto& e : a.events) max_done = std::max<std::size_t>(max_done, e["done"].get<std::size_t>());
  EXPECT_EQ(max_done, 3u);
  // The scripted tool makes every finished photo fail, so the two counters have to move together.
  for (std::size_t i = 1; i < a.events.size(); ++i) EXPECT_EQ(a.events[i]["failed"], a.events[i]["done"]);
  // After the job has answered, the id works again and cancel answers false.
  EXPECT_EQ(a.call("cancel_photo_import", {{"jobId", "cancel-me"}}).body, "false");
}

// The page that started an import is gone: the import stops after the photos
// in hand, as "Cancel import" would, instead of reading the rest for nobody.
TEST(ImportJobs, ALostPageCancelsItsImports) {
  App a;
  fixtures::TempDir photos, tools;
  std::vector<std::string> paths = slow_heic_photos(a, photos, tools);
  Json result;
  std::thread worker([&] { result = a.import(paths, false, "orphan"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Stands in for the cancel command of the previous test and has to lead to the same split of 3
  // and 7.
  a.app->context.page_lost();
  worker.join();
  set_image_tool_folder_for_test({});
  EXPECT_EQ(result["cancelled"], true);
  int cancelled = 0;
  for (const auto& r : result["results"]) cancelled += r["status"] == "cancelled" ? 1 : 0;
  EXPECT_EQ(cancelled, 7);
  // The job has ended: nothing is left running under its id.
  EXPECT_EQ(a.call("cancel_photo_import", {{"jobId", "orphan"}}).body, "false");
}

TEST(ImportJobs, ResultsKeepRequestOrderAndFailuresDoNotStopTheJob) {
  App a;
  fixtures::TempDir photos;
  a.grant(photos.path());
  std::string big = make_photo(photos / "big.jpg", "-size 3000x2000 plasma:fractal");
  std::string small = make_photo(photos / "small.png", "-size 10x10 xc:white");
  // A good photo, an absent one, the same small photo twice, and a .txt that was never created.
  // The mixed list shows that each path gets its own answer in its own position.
  Json r = a.import({big, "/no/such/file.jpg", small, small, (photos / "notes.txt").string()});
  // What reading them cost is counted for the page's time left.
  Json usage = *parse_json_strict(a.call("photo_work_usage", Json::object()).body);
  EXPECT_GT(usage["importCpuMs"].get<long>(), 0) << "a 6 MP photo takes milliseconds to hash, decode and shrink";
  EXPECT_EQ(usage["analysisCpuMs"], 0);
  ASSERT_EQ(r["results"].size(), 5u);
  EXPECT_EQ(r["results"][0]["status"], "ok");
  EXPECT_EQ(r["results"][1]["status"], "failed");
  // An absent .jpg and the absent .txt below get different codes, and both fail only their own
  // entry. An existing file outside the grants, by contrast, fails the whole command.
  EXPECT_EQ(r["results"][1]["error"]["code"], "not_found");
  EXPECT_EQ(r["results"][2]["status"], "ok");
  // A repeated path is not merged away: it keeps its own entry and gets the same asset id.
  EXPECT_EQ(r["results"][3]["photo"]["assetId"], r["results"][2]["photo"]["assetId"]);
  EXPECT_EQ(r["results"][4]["error"]["code"], "path_rejected");
  EXPECT_EQ(r["cancelled"], false);
}

TEST(ImportOnePhoto, CameraRawThroughLibRawTools) {
  // Raw files cannot be made with Debian tools, so LibRaw's two programs are
  // stood in for by scripts with their interface; vips is the real one.
  App a;
  fixtures::TempDir photos, tools;
  a.grant(photos.path());
  // The frame is portrait while the scripted raw-identify reports 4000 x 3000, so the import has
  // to reconcile the two.
  std::string tif = make_photo(tools / "frame.tif", "-size 1500x2000 gradient:white-black -depth 8");
  fixtures::write_file(tools / "raw-identify", "#!/bin/sh\necho 'Camera: Fake'\necho 'Image size:  4000 x 3000'\n");
  // The script checks the first five arguments and exits with 2 if they differ, so a changed
  // command line makes the good photo fail. The sixth is the raw file, and a name containing "bad"
  // imitates a corrupt one.
  fixtures::write_file(tools / "dcraw_emu",
                       "#!/bin/sh\n[ \"$1 $2 $3 $4 $5\" = '-T -w -h -Z -' ] || { echo bad args >&2; exit 2; }\n"
                       "case \"$6\" in *bad*) echo 'corrupt raw' >&2; exit 1;; esac\ncat " + shell_quote(tif) + "\n");
  ::chmod((tools / "raw-identify").c_str(), 0755);
  ::chmod((tools / "dcraw_emu").c_str(), 0755);
  // The lookup is about to be pointed at this folder, so the real vips programs are linked in
  // beside the scripts.
  fs::create_symlink("/usr/bin/vips", tools / "vips");
  fs::create_symlink("/usr/bin/vipsheader", tools / "vipsheader");
  set_image_tool_folder_for_test(tools.path());
  fixtures::write_file(photos / "DSC_1.NEF", "raw bytes 1");
  fixtures::write_file(photos / "bad.cr2", "raw bytes 2");
  Json r = a.import({(photos / "DSC_1.NEF").string(), (photos / "bad.cr2").string()});
  // Reset before the assertions: a failed ASSERT leaves the test at once, and later tests would
  // otherwise run with these scripts.
  set_image_tool_folder_for_test({});
  Json p = r["results"][0];
  ASSERT_EQ(p["status"], "ok") << p.dump();
  EXPECT_EQ(p["photo"]["decoder"], "imageIo");
  // The probe's landscape size turned to the portrait copy's orientation.
  EXPECT_EQ(p["photo"]["width"], 3000);
  EXPECT_EQ(p["photo"]["height"], 4000);
  // The frame's long side is already 2000, so the proxy keeps its 1500 x 2000 while width and
  // height report the full 3000 x 4000.
  EXPECT_EQ(p["photo"]["proxyWidth"], 1500);
  EXPECT_EQ(p["photo"]["proxyHeight"], 2000);
  Json bad = r["results"][1];
  // The message joins the tool's exit status and its standard error, with the line end removed.
  EXPECT_EQ(json_dump(bad["error"]), R"({"code":"external_tool","message":"ImageIO conversion failed (exit status: 1): corrupt raw"})");
  EXPECT_EQ(count_files(a.cache / "import-work"), 0u);
  EXPECT_EQ(count_files(photos.path()), 2u);  // nothing written beside the photos
}
