// save_nubo_project, load_nubo_project and project_read_embedded through the dispatcher.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/module.hpp"
#include "archive_support.hpp"
#include "core/app_paths.hpp"
#include "core/path_grants.hpp"
#include "project_package/index_refresh.hpp"
#include "project_package/project_load.hpp"

namespace nubo {
// A namespace-scope const has internal linkage unless it is declared extern, so this line is what
// lets the test link against the module's own definition. Harness asks the module to register its
// commands directly, so no other module's commands end up in the table.
extern const Module kProjectPackageModule;
}

using namespace nubo;
using namespace nubo::testing_support;

namespace {

// One set of app folders for the whole program (the app's own roots are set once per process).
struct AppFolders {
  // Declared before dirs and therefore constructed first; the constructor body needs the folder's
  // path to lay out the cache and data roots below it.
  TempFolder root;
  AppDirs dirs;
  AppFolders() { dirs = prepare_app_folders(root / "cache", root / "data"); }
};
AppFolders& app_folders() {
  // Built on the first call and never deleted, so the TempFolder destructor does not run and the
  // returned reference stays valid until the process ends. The first Harness triggers it, and
  // later ones see the same folders with whatever earlier tests left there.
  static AppFolders* f = new AppFolders();
  return *f;
}

// A context with only this area's commands, the grant registry and the app folders.
struct Harness {
  // Members are destroyed in reverse order, so the dispatcher, which was built with this context,
  // goes before the grants and the context do.
  AppContext ctx;
  std::shared_ptr<GrantSet> grants = std::make_shared<GrantSet>();
  std::unique_ptr<Dispatcher> dispatcher;
  // With a null refresher nothing is registered for the index refresh, and saves and loads then
  // answer with a null indexWarning. Only the test that checks the refresh hook passes one in.
  explicit Harness(std::shared_ptr<ProjectIndexRefresher> refresher = nullptr) {
    ctx.manage(grants);
    // The context receives its own copy of the AppDirs value, but the paths in it are shared:
    // files one test writes below the app folders are visible to the next.
    ctx.manage(std::make_shared<AppDirs>(app_folders().dirs));
    if (refresher) ctx.manage(refresher);
    // The table has to be filled before it is moved into the dispatcher; commands registered on
    // the local variable afterwards would not reach it.
    CommandTable table;
    kProjectPackageModule.register_commands(table);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), ctx);
  }
  // Runs one command to completion on the calling thread's behalf and returns its reply. What the
  // reply's body holds depends on its kind: JSON text for Json and Error, the raw bytes of the
  // entry for Binary. Tests therefore look at kind before they interpret body.
  Reply call(const std::string& name, Json args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    return dispatcher->call_sync(std::move(c));
  }
};

// The parse result is dereferenced without a check, so the reply must carry valid JSON. It fits
// Json and Error replies, not Binary ones.
Json body(const Reply& r) { return *parse_json_strict(r.body); }

// For a reply that is not an Error, the result is a marker text with the body inside instead of a
// parse attempt. A failed EXPECT_EQ then prints what the command really answered. A Rejected reply
// also takes this path, since its kind differs from Error.
std::string error_code(const Reply& r) {
  if (r.kind != Reply::Kind::Error) return "(not an error: " + r.body + ")";
  return body(r)["code"].get<std::string>();
}
std::string error_message(const Reply& r) {
  if (r.kind != Reply::Kind::Error) return "(not an error: " + r.body + ")";
  return body(r)["message"].get<std::string>();
}

// Builds the {"request": {...}} arguments of a save. The keys of extra are copied last, so they
// add optional fields such as embeddedFiles or carryOver, and would replace archivePath or
// documentJson if they had the same name.
Json save_request(const fs::path& archive, const std::string& doc, Json extra = Json::object()) {
  Json req = Json::object();
  req["archivePath"] = archive.string();
  req["documentJson"] = doc;
  for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
  Json args = Json::object();
  args["request"] = req;
  return args;
}

// Each pair is the name inside the archive followed by the file on disk. The order of the list is
// kept, and tests depend on that because the saved archive lists new files in request order.
Json files_json(const std::vector<std::pair<std::string, fs::path>>& files) {
  Json a = Json::array();
  for (const auto& [name, path] : files) a.push_back(Json{{"archiveRelPath", name}, {"sourceDiskPath", path.string()}});
  return a;
}

// Turns a JSON array into a vector so that a comparison covers order as well as content. An
// element that is not a string makes get throw, which fails the test.
std::vector<std::string> strings(const Json& a) {
  std::vector<std::string> out;
  for (const auto& s : a) out.push_back(s.get<std::string>());
  return out;
}

Json archive_args(const fs::path& p) { return Json{{"archivePath", p.string()}}; }

}  // namespace

TEST(SaveAndLoad, RoundTripAnswersAndBytes) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  write_file(tmp / "photos/a.jpg", noise_bytes(120000, 1));
  write_file(tmp / "photos/b.JPG", noise_bytes(5000, 2));
  write_file(tmp / "photos/c.ttf", std::string(9000, 'c'));
  // The CR LF line ends, the tab and the spaces would be lost if the document were parsed and
  // written out again. Comparing it later with the loaded text proves that it is stored byte for
  // byte.
  std::string doc = "{\r\n\t\"name\": \"Lan & Minh\",\r\n\t\"spreads\": [{}, {}]\r\n}";
  fs::path project = tmp / "Album.nubo";
  Reply r = h.call("save_nubo_project",
                   save_request(project, doc,
                                Json{{"embeddedFiles", files_json({{"resources/images/a.jpg", tmp / "photos/a.jpg"},
                                                                   {"resources/images/b.jpg", tmp / "photos/b.JPG"},
                                                                   {"resources/fonts/c.ttf", tmp / "photos/c.ttf"}})},
                                     {"revision", 12}}));
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  Json s = body(r);
  std::vector<std::string> keys;
  // Keys are gathered in iteration order and compared as a vector, so the test fixes the order of
  // the fields in the answer and not just their presence. The expected list is not alphabetical,
  // so Json has to keep insertion order.
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"archivePath", "bytesWritten", "savedAtIso", "modifiedMs", "revision",
                                            "formatVersion", "embeddedEntries", "indexWarning"}));
  EXPECT_EQ(s["archivePath"], project.string());
  // The count must match the finished file on disk, headers and directory included, not the sum of
  // the contents.
  EXPECT_EQ(s["bytesWritten"].get<std::uint64_t>(), fs::file_size(project));
  EXPECT_EQ(s["revision"], 12);
  EXPECT_EQ(s["formatVersion"], 1);
  EXPECT_TRUE(s["indexWarning"].is_null());

  Reply l = h.call("load_nubo_project", archive_args(project));
  ASSERT_EQ(l.kind, Reply::Kind::Json) << l.body;
  Json lj = body(l);
  keys.clear();
  for (auto it = lj.begin(); it != lj.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"archivePath", "documentJson", "manifest", "modifiedMs", "fileSizeBytes",
                                            "embeddedEntries", "embeddedEntryInfo", "indexWarning"}));
  EXPECT_EQ(lj["documentJson"], doc);
  EXPECT_EQ(lj["embeddedEntries"], s["embeddedEntries"]);
  EXPECT_EQ(lj["manifest"]["revision"], 12);
  EXPECT_EQ(lj["manifest"]["savedAtIso"], s["savedAtIso"]);
  // The length is counted in bytes of the untouched text: this document is 50 bytes long, with two
  // for each CR LF and one for the tab.
  EXPECT_EQ(lj["manifest"]["documentByteLength"], doc.size());
  EXPECT_EQ(lj["manifest"]["embeddedFileCount"], 3);
  EXPECT_EQ(lj["modifiedMs"], s["modifiedMs"]);
  // Entry info follows the order of the archive, so index 0 is the first file named in the save,
  // with its unpacked size of 120000 bytes.
  EXPECT_EQ(lj["embeddedEntryInfo"][0], (Json{{"name", "resources/images/a.jpg"}, {"sizeBytes", 120000}}));

  Reply e = h.call("project_read_embedded", Json{{"archivePath", project.string()}, {"entryName", "resources/images/a.jpg"}});
  ASSERT_EQ(e.kind, Reply::Kind::Binary);
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not dump 120
  // kB of binary into the test log.
  EXPECT_TRUE(e.body == read_file(tmp / "photos/a.jpg"));
  // unzip agrees byte for byte.
  auto p = run_shell("unzip -p " + shell_quote(project.string()) + " resources/images/a.jpg | cmp - " +
                     shell_quote((tmp / "photos/a.jpg").string()) + " && unzip -p " + shell_quote(project.string()) +
                     " document.json | od -c | head -2");
  // The first pipeline's status is that of cmp, and the && lets the second one run only when cmp
  // found no difference. Status 0 therefore covers the byte comparison too.
  EXPECT_EQ(p.status, 0) << p.output;
  // od -c prints each byte right-aligned in four columns, so CR, LF and tab in a row appear with
  // two spaces between their escapes. They fall in the first output line because they are bytes 1
  // to 3 of the document.
  EXPECT_NE(p.output.find("\\r  \\n  \\t"), std::string::npos) << p.output;

  // Arguments that are not a request are refused before any check.
  Reply bad = h.call("save_nubo_project", save_request(project, "{}", Json{{"unknown", 1}}));
  EXPECT_EQ(bad.kind, Reply::Kind::Rejected);
  Reply bad_kind = h.call("save_nubo_project", save_request(project, "{}", Json{{"carryOver", Json{{"kind", "all"}}}}));
  EXPECT_EQ(bad_kind.kind, Reply::Kind::Rejected);
  Reply bad_archive =
      h.call("save_nubo_project", save_request(project, "{}", Json{{"carryOver", Json{{"kind", "archive"}}}}));
  EXPECT_EQ(bad_archive.kind, Reply::Kind::Rejected);
}

TEST(SaveAndLoad, CarryOverKeepRemoveAndConflicts) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  // The letter itself serves as the noise seed (97 for a, 98 for b), so the four photos are
  // equally long but differ in content.
  for (const char* n : {"a", "b", "c", "d"}) write_file(tmp / (std::string("p/") + n + ".jpg"), noise_bytes(3000, n[0]));
  fs::path project = tmp / "P.nubo";
  // Every save in this test goes to the same project unless it says otherwise, so each step starts
  // from what the previous successful one left. The steps cannot be reordered.
  auto save = [&](Json extra, const std::string& doc = "{}") { return h.call("save_nubo_project", save_request(project, doc, extra)); };

  // There is no project yet, so there is nothing to carry over from and a name in keepEmbedded
  // cannot be met. The save must fail without creating the file.
  Reply first_keep = save(Json{{"keepEmbedded", Json::array({"x.jpg"})}});
  EXPECT_EQ(error_code(first_keep), "not_found");
  EXPECT_EQ(error_message(first_keep), "x.jpg is not in the project archive the save carries over from");
  EXPECT_FALSE(fs::exists(project));

  Reply r1 = save(Json{{"embeddedFiles", files_json({{"a.jpg", tmp / "p/a.jpg"}, {"b.jpg", tmp / "p/b.jpg"},
                                                      {"c.jpg", tmp / "p/c.jpg"}})}});
  ASSERT_EQ(r1.kind, Reply::Kind::Json) << r1.body;
  // Target form by default: remove b, rewrite c, add d, a carried without being named.
  Reply r2 = save(Json{{"embeddedFiles", files_json({{"d.jpg", tmp / "p/d.jpg"}, {"c.jpg", tmp / "p/a.jpg"}})},
                       {"removeEmbedded", Json::array({"b.jpg", "never.jpg"})}});
  ASSERT_EQ(r2.kind, Reply::Kind::Json) << r2.body;
  EXPECT_EQ(strings(body(r2)["embeddedEntries"]), (std::vector<std::string>{"d.jpg", "c.jpg", "a.jpg"}));
  auto l = run_shell("zipinfo -1 " + shell_quote(project.string()));
  // The manifest and the document come before the embedded files, which the embeddedEntries answer
  // leaves out.
  EXPECT_EQ(l.output, "manifest.json\ndocument.json\nd.jpg\nc.jpg\na.jpg\n");

  struct Conflict {
    Json extra;
    std::string code, message;
  };
  // Each request breaks one rule, and the project holds d, c and a at this point. The last case
  // depends on that: b.jpg was removed by the second save, so keeping it is not_found rather than
  // a conflict. The path check also applies to names in keepEmbedded, and the reserved names
  // cannot be used as targets for embedded files.
  std::vector<Conflict> conflicts = {
      {Json{{"embeddedFiles", files_json({{"a.jpg", tmp / "p/a.jpg"}})}, {"keepEmbedded", Json::array({"a.jpg"})}},
       "invalid_argument", "a.jpg cannot be kept and also rewritten or removed"},
      {Json{{"embeddedFiles", files_json({{"a.jpg", tmp / "p/a.jpg"}})}, {"removeEmbedded", Json::array({"a.jpg"})}},
       "invalid_argument", "a.jpg cannot be written and removed in one save"},
      {Json{{"keepEmbedded", Json::array({"a.jpg"})}, {"removeEmbedded", Json::array({"a.jpg"})}}, "invalid_argument",
       "a.jpg cannot be kept and also rewritten or removed"},
      {Json{{"removeEmbedded", Json::array({"a.jpg", "a.jpg"})}}, "invalid_argument",
       "a.jpg is listed twice in removeEmbedded"},
      {Json{{"keepEmbedded", Json::array({"../a.jpg"})}}, "path_rejected", "Unsafe archive path ../a.jpg"},
      {Json{{"embeddedFiles", files_json({{"document.json", tmp / "p/a.jpg"}})}}, "invalid_argument",
       "Reserved archive path document.json"},
      {Json{{"keepEmbedded", Json::array({"b.jpg"})}}, "not_found",
       "b.jpg is not in the project archive the save carries over from"},
  };
  // Taken once before the loop and compared after it, so a single refused request that touched the
  // project would show up.
  std::string before = read_file(project);
  for (const auto& c : conflicts) {
    Reply r = save(c.extra);
    EXPECT_EQ(error_code(r), c.code) << c.message;
    EXPECT_EQ(error_message(r), c.message);
  }
  EXPECT_EQ(read_file(project), before);

  // "none" writes only what the request names.
  Reply none = save(Json{{"carryOver", Json{{"kind", "none"}}}, {"keepEmbedded", Json::array()}});
  ASSERT_EQ(none.kind, Reply::Kind::Json) << none.body;
  EXPECT_TRUE(body(none)["embeddedEntries"].empty());

  // "archive" carries from another file; the source needs a grant.
  Reply refill = save(Json{{"carryOver", Json{{"kind", "none"}}},
                           {"embeddedFiles", files_json({{"a.jpg", tmp / "p/a.jpg"}})}});
  ASSERT_EQ(refill.kind, Reply::Kind::Json);
  TempFolder other;
  // A second harness has its own grant set, so the grant that the first one holds on the project's
  // folder does not count here.
  Harness h2;
  h2.grants->grant_folder(other.path().string(), true);
  Json from_archive = save_request(other / "Copy.nubo", "{}", Json{{"carryOver", Json{{"kind", "archive"}, {"path", project.string()}}}});
  Reply denied = h2.call("save_nubo_project", from_archive);
  EXPECT_EQ(error_code(denied), "path_rejected");
  EXPECT_EQ(error_message(denied), "Path has not been granted by the user: " + project.string());
  EXPECT_FALSE(fs::exists(other / "Copy.nubo"));
  // A read-only grant on the single file is enough for a carry-over source. The very same request
  // that was refused above now succeeds, which shows that the grant was the only obstacle.
  h2.grants->grant_file(project.string(), false);
  Reply copied = h2.call("save_nubo_project", from_archive);
  ASSERT_EQ(copied.kind, Reply::Kind::Json) << copied.body;
  EXPECT_EQ(strings(body(copied)["embeddedEntries"]), (std::vector<std::string>{"a.jpg"}));
}

TEST(SaveAndLoad, DamagedTargetIsRefusedUnlessNothingIsCarried) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  fs::path project = tmp / "D.nubo";
  struct Case {
    std::string what, bytes, code;
  };
  // Carrying over means reading the existing target, so a target that cannot be read refuses the
  // default save and has to stay exactly as it was. With carryOver "none" nothing is needed from
  // it and the save replaces it.
  std::vector<Case> cases = {
      {"not a zip", "this is not a zip", "corrupt_archive"},
      {"newer version", craft_project({}, manifest_text("", "2")), "unsupported_format_version"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, because the "none" save at the end of the previous round has
    // replaced the damaged bytes with a good project.
    write_file(project, c.bytes);
    Reply r = h.call("save_nubo_project", save_request(project, "{}"));
    EXPECT_EQ(error_code(r), c.code) << c.what;
    EXPECT_EQ(read_file(project), c.bytes) << c.what;
    Reply n = h.call("save_nubo_project", save_request(project, "{}", Json{{"carryOver", Json{{"kind", "none"}}}}));
    EXPECT_EQ(n.kind, Reply::Kind::Json) << c.what << n.body;
  }
}

TEST(SaveAndLoad, EmbeddingSourcesRootsGrantsAndExtensions) {
  TempFolder tmp;
  Harness h;
  const AppDirs& dirs = app_folders().dirs;
  h.grants->grant_folder((tmp / "granted").string(), false);
  fs::create_directories(tmp / "granted");
  // Read-only access is enough for files that are embedded. The same folder serves at the end of
  // the test as a destination that must be refused for lack of a writable grant.
  h.grants->grant_folder((tmp / "granted").string(), false);
  h.grants->grant_folder((tmp / "out").string(), true);
  fs::create_directories(tmp / "out");
  h.grants->grant_folder((tmp / "out").string(), true);
  struct Case {
    fs::path source;
    std::string code;  // empty: embedded
    // Only the start of the message is compared, since some messages go on with the path of the
    // file. An empty prefix matches whatever message comes.
    std::string message_prefix;
  };
  const std::string app_rule =
      "Only imported decorations, logos, templates, fonts and generated images can be embedded from the app folder: ";
  // Files in the app's own user-assets, fonts and generated folders can be embedded though the
  // harness grants none of them, while thumbnails and proxies from the same roots are refused with
  // the app rule. Outside the app folders a grant and a listed extension are both needed; x.JPG
  // passes, so letter case does not matter.
  std::vector<Case> cases = {
      {dirs.data_dir / "user-assets/logo.png", "", ""},
      {dirs.data_dir / "fonts/f.otf", "", ""},
      {dirs.cache_dir / "generated/g.webp", "", ""},
      {dirs.data_dir / "project-thumbnails/t.png", "path_rejected", app_rule},
      {dirs.cache_dir / "proxies/p.jpg", "path_rejected", app_rule},
      {tmp / "granted/x.JPG", "", ""},
      {tmp / "ungranted/x.jpg", "path_rejected", "Path has not been granted by the user: "},
      {tmp / "granted/x.gif", "path_rejected", "File must have one of the extensions [jpg, jpeg, png, tif, tiff, webp, bmp, heic, heif, arw, cr2, cr3, nef, dng, raf, orf, rw2, ttf, otf, cube, svg, mp3, m4a, wav]: "},
      {tmp / "granted/missing.jpg", "not_found", ""},
  };
  for (const auto& c : cases) {
    // missing.jpg is deliberately not created: its folder is granted and its extension is fine, so
    // the only thing left to fail is that the file is absent.
    if (c.source.filename() != "missing.jpg") write_file(c.source, "bytes");
    // The archive name x.bin has an extension outside the allowed list, yet the good sources pass,
    // so the extension rule looks at the source file and not at the name in the archive. Kind
    // "none" keeps each round independent of the E.nubo the previous one wrote.
    Reply r = h.call("save_nubo_project",
                     save_request(tmp / "out/E.nubo", "{}",
                                  Json{{"embeddedFiles", files_json({{"x.bin", c.source}})},
                                       {"carryOver", Json{{"kind", "none"}}}}));
    if (c.code.empty()) {
      EXPECT_EQ(r.kind, Reply::Kind::Json) << c.source << r.body;
    } else {
      EXPECT_EQ(error_code(r), c.code) << c.source;
      // rfind with position 0 can only match at the start, which makes this a starts-with test.
      EXPECT_EQ(error_message(r).rfind(c.message_prefix, 0), 0u) << error_message(r);
    }
  }
  // The destination needs a writable grant.
  Reply ro = h.call("save_nubo_project", save_request(tmp / "granted/R.nubo", "{}"));
  EXPECT_EQ(error_code(ro), "path_rejected");
  EXPECT_FALSE(fs::exists(tmp / "granted/R.nubo"));
}

TEST(SaveAndLoad, DocumentSizeAndShape) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  // Letters that compress like real text (a highly repetitive document could
  // not be loaded again: the compression ratio limit applies to it).
  std::string letters = noise_bytes(67108864 - 8, 4);
  // Every byte maps to a letter from a to z (0 and 26 both give 'a'), so the text holds no quote,
  // backslash or control character that would have to be escaped, and the size stays exact.
  for (char& c : letters) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
  std::string exact = "{\"a\":\"" + letters + "\"}";
  ASSERT_EQ(exact.size(), 67108864u);
  Reply ok = h.call("save_nubo_project", save_request(tmp / "big.nubo", exact));
  EXPECT_EQ(ok.kind, Reply::Kind::Json) << ok.body.substr(0, 200);
  auto unzipped = run_shell("unzip -p " + shell_quote((tmp / "big.nubo").string()) + " document.json | wc -c");
  EXPECT_EQ(unzipped.output, "67108864\n");

  // The added space keeps the JSON valid, so size is the only thing wrong. One byte past 64 MiB is
  // reported as 65 MB because the size is rounded up; rounding down would give a message that says
  // 64 MB is over 64 MB.
  Reply over = h.call("save_nubo_project", save_request(tmp / "over.nubo", exact + " "));
  EXPECT_EQ(error_code(over), "file_too_large");
  EXPECT_EQ(error_message(over), "Document is 65 MB; at most 64 MB is allowed");
  Reply arr = h.call("save_nubo_project", save_request(tmp / "arr.nubo", "[]"));
  EXPECT_EQ(error_code(arr), "invalid_argument");
  EXPECT_EQ(error_message(arr), "Document JSON must be an object");
  EXPECT_FALSE(fs::exists(tmp / "over.nubo"));
  EXPECT_FALSE(fs::exists(tmp / "arr.nubo"));
}

TEST(SaveAndLoad, LibraryRefreshHookAndWarnings) {
  TempFolder tmp;
  auto refresher = std::make_shared<ProjectIndexRefresher>();
  std::vector<std::pair<fs::path, SummaryFields>> calls;
  bool fail = false;
  // The hook captures calls and fail by reference. Both are declared before the harness and so
  // outlive it. The call is recorded before the throw, so calls counts failed refreshes as well.
  refresher->refresh = [&](const fs::path& p, const SummaryFields& s) {
    calls.emplace_back(p, s);
    if (fail) {
      throw CommandError(ErrorCode::UnsupportedFormatVersion,
                         "The project library was written by a newer Nubo Album");
    }
  };
  Harness h(refresher);
  h.grants->grant_folder(tmp.path().string(), true);
  std::string doc = "{\"name\":\"N\",\"brideName\":\"B\",\"groomName\":\"G\",\"pageWidthMm\":300,\"spreads\":[1]}";
  Reply r = h.call("save_nubo_project", save_request(tmp / "A.nubo", doc));
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_TRUE(body(r)["indexWarning"].is_null());
  // One save leads to exactly one refresh, given the project's path and a summary drawn from the
  // document; spreads is the length of the array, here 1.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, tmp / "A.nubo");
  EXPECT_EQ(calls[0].second.name, "N");
  EXPECT_EQ(calls[0].second.page_width_mm, 300.0);
  EXPECT_EQ(calls[0].second.spreads, 1u);

  // From here on every refresh throws. The project has already been written or read by then, so
  // the command still succeeds and hands the error back as indexWarning. The flag stays set, so a
  // null warning further down proves that the hook was not called at all.
  fail = true;
  Reply w = h.call("save_nubo_project", save_request(tmp / "A.nubo", doc));
  ASSERT_EQ(w.kind, Reply::Kind::Json) << w.body;
  EXPECT_EQ(json_dump(body(w)["indexWarning"]),
            "{\"code\":\"unsupported_format_version\",\"message\":\"The project library was written by a newer Nubo "
            "Album\"}");
  Reply lw = h.call("load_nubo_project", archive_args(tmp / "A.nubo"));
  EXPECT_EQ(body(lw)["indexWarning"]["code"], "unsupported_format_version");

  // Backups never reach the library.
  fs::create_directories(tmp / kBackupFolderName);
  // The hook has run three times so far: two saves of A.nubo and one load. The backup save and
  // load, and the failed load after them, must leave that number alone.
  std::size_t before = calls.size();
  Reply b = h.call("save_nubo_project", save_request(tmp / kBackupFolderName / "A.backup-1.nubo", doc));
  ASSERT_EQ(b.kind, Reply::Kind::Json) << b.body;
  EXPECT_TRUE(body(b)["indexWarning"].is_null());
  Reply bl = h.call("load_nubo_project", archive_args(tmp / kBackupFolderName / "A.backup-1.nubo"));
  EXPECT_TRUE(body(bl)["indexWarning"].is_null());
  EXPECT_EQ(calls.size(), before);

  // A failed load neither grants nor refreshes.
  write_file(tmp / "new.nubo", craft_project({}, manifest_text("", "2"), "{\"assets\":[{\"originalPath\":\"/tmp/x.jpg\"}]}"));
  auto grants_before = h.grants->snapshot().size();
  Reply nl = h.call("load_nubo_project", archive_args(tmp / "new.nubo"));
  EXPECT_EQ(error_code(nl), "unsupported_format_version");
  EXPECT_EQ(calls.size(), before);
  EXPECT_EQ(h.grants->snapshot().size(), grants_before);
}

TEST(SaveAndLoad, LoadChecksDocumentAndManifest) {
  TempFolder tmp;
  Harness h;
  // Read-only is enough, since this test only loads.
  h.grants->grant_folder(tmp.path().string(), false);
  struct Case {
    std::string what, bytes, code, message;
  };
  // The manifest is good in all three, so it is the document that decides the answer: valid JSON
  // of the wrong shape, a byte 0xFF that cannot occur in UTF-8, and no document.json at all.
  std::vector<Case> cases = {
      {"array document", craft_project({}, manifest_text(), "[1]"), "corrupt_archive",
       "document.json: Document JSON must be an object"},
      {"not UTF-8", craft_project({}, manifest_text(), "{\"a\":\"\xFF\"}"), "corrupt_archive",
       "document.json is not UTF-8 text"},
      {"no document", craft_zip({{"manifest.json", manifest_text(), true}}), "corrupt_archive",
       "Archive is missing document.json"},
  };
  for (const auto& c : cases) {
    write_file(tmp / "L.nubo", c.bytes);
    Reply r = h.call("load_nubo_project", archive_args(tmp / "L.nubo"));
    EXPECT_EQ(error_code(r), c.code) << c.what;
    EXPECT_EQ(error_message(r), c.message) << c.what;
  }
  write_file(tmp / "V.nubo", craft_project({}, manifest_text("", "")));
  Reply v = h.call("load_nubo_project", archive_args(tmp / "V.nubo"));
  ASSERT_EQ(v.kind, Reply::Kind::Json) << v.body;
  EXPECT_EQ(body(v)["manifest"]["formatVersion"], 1);
  Reply ungranted = h.call("load_nubo_project", archive_args(fs::path("/tmp/definitely-not-granted-nubo/x.nubo")));
  EXPECT_EQ(ungranted.kind, Reply::Kind::Error);
}

TEST(SaveAndLoad, LoadGrantsPhotoAndAudioReferences) {
  TempFolder tmp;
  for (const char* f : {"o/A.JPG", "o/b.psd", "o/s.mp3", "o/m1.flac", "o/m2.wav", "o/logo.png", "o/arr.mp3"}) {
    write_file(tmp / f, "x");
  }
  auto p = [&](const char* f) { return (tmp / f).string(); };
  // Mixes usable references with ones to be skipped: a number in originalPath and a bare string
  // among the assets. The relative path is still collected, because document_reference_paths only
  // gathers strings; the load decides later which of them become grants.
  Json doc = {{"assets", Json::array({Json{{"originalPath", p("o/A.JPG")}}, Json{{"originalPath", p("o/b.psd")}},
                                      Json{{"originalPath", "relative/c.jpg"}}, Json{{"originalPath", 5}}, "str"})},
              {"slideshow", Json{{"audioPath", p("o/s.mp3")},
                                 {"music", Json{{"path", p("o/m1.flac")}, {"filePath", p("o/m2.wav")}}},
                                 {"logo", Json{{"path", p("o/logo.png")}}}}}};
  EXPECT_EQ(document_reference_paths(json_dump(doc)),
            (std::vector<std::string>{p("o/A.JPG"), p("o/b.psd"), "relative/c.jpg", p("o/s.mp3"), p("o/m1.flac"),
                                      p("o/m2.wav"), p("o/logo.png")}));
  // Music is read only as an object, so the same path inside an array yields nothing.
  Json arr = {{"slideshow", Json{{"music", Json::array({Json{{"path", p("o/arr.mp3")}}})}}}};
  EXPECT_TRUE(document_reference_paths(json_dump(arr)).empty());

  Harness h;
  // Only the project's folder is granted, and the photos and audio lie outside it in o/. Any file
  // grant found after the load must therefore come from the load itself.
  h.grants->grant_folder((tmp / "proj").string(), true);
  fs::create_directories(tmp / "proj");
  h.grants->grant_folder((tmp / "proj").string(), true);
  Reply s = h.call("save_nubo_project", save_request(tmp / "proj/G.nubo", json_dump(doc)));
  ASSERT_EQ(s.kind, Reply::Kind::Json) << s.body;
  Reply l = h.call("load_nubo_project", archive_args(tmp / "proj/G.nubo"));
  ASSERT_EQ(l.kind, Reply::Kind::Json) << l.body;
  std::set<std::string> granted;
  // The folder grant made by the test is skipped; what remains are the single-file grants, and
  // these must be read-only so that opening a project never gives write access to the files it
  // names.
  for (const auto& g : h.grants->snapshot()) {
    if (!g.is_folder) {
      EXPECT_FALSE(g.writable);
      granted.insert(g.path.string());
    }
  }
  // b.psd exists but is not granted, and neither is the relative path. m1.flac is granted although
  // flac is not among the extensions that can be embedded, so the two lists of extensions are not
  // the same.
  EXPECT_EQ(granted, (std::set<std::string>{p("o/A.JPG"), p("o/s.mp3"), p("o/m1.flac"), p("o/m2.wav"), p("o/logo.png")}));
}

TEST(ReadEmbedded, NamesLimitsAndBytes) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), false);
  // Stored entries of exactly 256 MiB and one byte more, written by Python's zipfile.
  auto py = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('manifest.json', sys.argv[2], compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('document.json', '{}', compress_type=zipfile.ZIP_DEFLATED)
    block = bytes(range(256)) * 4096
    for name, size in (('big/exact.bin', 268435456), ('big/over.bin', 268435457)):
        with z.open(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), 'w') as f:
            left = size
            while left:
                n = min(left, len(block)); f.write(block[:n]); left -= n
    z.writestr('Photo.jpg', 'P')
)", shell_quote((tmp / "E.nubo").string()) + " " + shell_quote(manifest_text()));
  ASSERT_EQ(py.status, 0) << py.output;
  auto read = [&](const std::string& name) {
    return h.call("project_read_embedded", Json{{"archivePath", (tmp / "E.nubo").string()}, {"entryName", name}});
  };
  Reply ok = read("big/exact.bin");
  ASSERT_EQ(ok.kind, Reply::Kind::Binary) << ok.body.substr(0, 200);
  EXPECT_EQ(ok.body.size(), 268435456u);
  // The contents repeat the values 0 to 255, so the byte at an offset is that offset modulo 256.
  // 4096 * 3 + 7 is 12295, which leaves 7.
  EXPECT_EQ(ok.body[4096 * 3 + 7], '\x07');
  ok.body.clear();

  struct Case {
    std::string name, code, message;
  };
  const std::string path = (tmp / "E.nubo").string();
  // The entry one byte over the limit is reported as 257 MB because sizes are rounded up.
  // a/../Photo.jpg would resolve to an entry that exists, yet the name is refused as it stands.
  // Lookup is case-sensitive, so photo.jpg does not find Photo.jpg.
  std::vector<Case> cases = {
      {"big/over.bin", "file_too_large", "big/over.bin is 257 MB; at most 256 MB is allowed"},
      {"document.json", "invalid_argument", "Reserved archive path document.json"},
      {"manifest.json", "invalid_argument", "Reserved archive path manifest.json"},
      {"a/../Photo.jpg", "path_rejected", "Unsafe archive path a/../Photo.jpg"},
      {"photo.jpg", "not_found", path + " has no embedded entry photo.jpg"},
      {"missing/x.jpg", "not_found", path + " has no embedded entry missing/x.jpg"},
  };
  for (const auto& c : cases) {
    Reply r = read(c.name);
    EXPECT_EQ(error_code(r), c.code) << c.name;
    EXPECT_EQ(error_message(r), c.message) << c.name;
  }
  Reply small = read("Photo.jpg");
  ASSERT_EQ(small.kind, Reply::Kind::Binary);
  EXPECT_EQ(small.body, "P");
}

// nubo-cmd, the program's own setup in a separate process.
namespace {

std::string nubo_cmd() { return std::string(NUBO_BIN_DIR) + "/nubo-cmd"; }

// Points the tool's cache and data folders into the test's temporary folder, so a run does not
// touch those of the user. The text ends in a space because the command is appended to it
// directly.
std::string env_prefix(const TempFolder& home) {
  return "XDG_CACHE_HOME=" + shell_quote((home / "xdg-cache").string()) +
         " XDG_DATA_HOME=" + shell_quote((home / "xdg-data").string()) + " ";
}

}  // namespace

TEST(NuboCmd, SaveThenLoadOf2000PhotoDocument) {
  TempFolder tmp;
  Json assets = Json::array();
  Json files = Json::array();
  for (int i = 0; i < 2000; ++i) {
    std::string name = "IMG_" + std::to_string(1000 + i) + ".jpg";
    fs::path src = tmp / "photos" / name;
    // Sizes go from 2000 to 6900 bytes in steps of 100 and repeat every 50 photos; the index is
    // the seed, so photos of equal size still differ. The last one, IMG_2999 with i = 1999, has
    // 2000 + 49 * 100 = 6900 bytes.
    write_file(src, noise_bytes(2000 + static_cast<std::size_t>(i % 50) * 100, static_cast<unsigned>(i)));
    assets.push_back(Json{{"id", "a" + std::to_string(i)}, {"originalPath", src.string()},
                          {"embedded", "resources/images/" + name}});
    files.push_back(Json{{"archiveRelPath", "resources/images/" + name}, {"sourceDiskPath", src.string()}});
  }
  Json doc = {{"name", "Đám cưới 2000"}, {"spreads", Json::array()}, {"assets", assets}};
  std::string doc_text = json_dump(doc);
  Json save = {{"command", "save_nubo_project"},
               {"args", Json{{"request", Json{{"archivePath", (tmp / "Wedding.nubo").string()},
                                              {"documentJson", doc_text},
                                              {"embeddedFiles", files},
                                              {"revision", 1}}}}}};
  Json load = {{"command", "load_nubo_project"}, {"args", Json{{"archivePath", (tmp / "Wedding.nubo").string()}}}};
  Json read = {{"command", "project_read_embedded"},
               {"args", Json{{"archivePath", (tmp / "Wedding.nubo").string()}, {"entryName", "resources/images/IMG_2999.jpg"}}}};
  // The script holds one command per line, so each dumped command must be free of raw line breaks.
  // They run in order, and the load and the read depend on the save before them.
  write_file(tmp / "script.jsonl", json_dump(save) + "\n" + json_dump(load) + "\n" + json_dump(read) + "\n");
  // The ":w" suffix makes the grant writable, which the save needs for its destination.
  auto r = run_shell(env_prefix(tmp) + shell_quote(nubo_cmd()) + " --grant " + shell_quote(tmp.path().string() + ":w") +
                     " --script " + shell_quote((tmp / "script.jsonl").string()));
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
  std::istringstream lines(r.output);
  std::string l1, l2, l3;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  ASSERT_EQ(l1.rfind("result: ", 0), 0u) << l1.substr(0, 500);
  ASSERT_EQ(l2.rfind("result: ", 0), 0u) << l2.substr(0, 500);
  // The prefix "result: " is 8 characters long; the rest of the line is the reply's JSON.
  Json saved = *parse_json_strict(l1.substr(8));
  Json loaded = *parse_json_strict(l2.substr(8));
  EXPECT_EQ(saved["embeddedEntries"].size(), 2000u);
  EXPECT_EQ(loaded["documentJson"].get<std::string>(), doc_text);
  EXPECT_EQ(loaded["embeddedEntries"], saved["embeddedEntries"]);
  EXPECT_EQ(loaded["manifest"]["embeddedFileCount"], 2000);
  // A binary reply is printed as its length and hash rather than its bytes. The expected length is
  // the 6900 worked out from the same formula that wrote the photo; the hash value is not checked.
  EXPECT_EQ(l3.rfind("result: {\"binaryBytes\":" + std::to_string(2000 + (1999 % 50) * 100) + ",\"sha256\":\"", 0), 0u)
      << l3;
  auto t = run_shell("unzip -tq " + shell_quote((tmp / "Wedding.nubo").string()));
  EXPECT_EQ(t.status, 0) << t.output;
}

TEST(NuboCmd, KillDuringALargeSaveLeavesTheOldProjectReadable) {
  TempFolder tmp;
  fs::path folder = tmp / "album";
  fs::create_directories(folder);
  write_file(folder / "small.jpg", noise_bytes(1000));
  // Saves with a small and with a large photo differ only in the source path; target, document and
  // entry name stay the same, so every run aims at the same Album.nubo.
  auto save_json = [&](const std::string& source) {
    return json_dump(Json{{"request", Json{{"archivePath", (folder / "Album.nubo").string()},
                                           {"documentJson", "{\"name\":\"old\"}"},
                                           {"embeddedFiles", Json::array({Json{{"archiveRelPath", "a.jpg"},
                                                                               {"sourceDiskPath", source}}})}}}});
  };
  std::string base = env_prefix(tmp) + shell_quote(nubo_cmd()) + " --grant " + shell_quote(tmp.path().string() + ":w");
  auto first = run_shell(base + " save_nubo_project " + shell_quote(save_json((folder / "small.jpg").string())));
  ASSERT_EQ(first.status, 0) << first.output;
  // The reference for the whole test: after the kill the project must still equal these bytes.
  std::string old_bytes = read_file(folder / "Album.nubo");

  // A large photo that takes a while to deflate.
  auto big = run_shell("head -c 400000000 /dev/urandom > " + shell_quote((tmp / "big.jpg").string()));
  ASSERT_EQ(big.status, 0);
  // The saver runs as our own child (so that we reap it ourselves once killed).
  std::string grant = tmp.path().string() + ":w";
  // The strings are built before the fork so that the child only has to pass their pointers to
  // setenv and execl.
  std::string args = save_json((tmp / "big.jpg").string());
  std::string tool = nubo_cmd();
  std::string xdg_cache = (tmp / "xdg-cache").string(), xdg_data = (tmp / "xdg-data").string();
  // Through execl the child becomes the saver itself, under the process id returned here. The kill
  // then hits the saver directly and not a shell that started it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_CACHE_HOME", xdg_cache.c_str(), 1);
    ::setenv("XDG_DATA_HOME", xdg_data.c_str(), 1);
    // The child's output goes to /dev/null so that it does not mix with the test log. _exit(127)
    // is reached only if execl fails, and leaves without running the parent's exit handlers in the
    // child.
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::execl(tool.c_str(), "nubo-cmd", "--grant", grant.c_str(), "save_nubo_project", args.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the temporary file has grown, then kill the saver outright.
  bool grew = false;
  // Polls every 25 ms, at most 400 times, which gives the saver about 10 seconds. The temporary
  // lies next to the target and its name starts with a dot and the target's name; more than 10 MiB
  // in it shows that the save is in the middle of writing.
  for (int i = 0; i < 400 && !grew; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    for (auto& e : fs::directory_iterator(folder)) {
      std::string n = e.path().filename().string();
      if (n.rfind(".Album.nubo.", 0) == 0 && fs::file_size(e.path()) > 10 * 1024 * 1024) grew = true;
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after the kill and the waitpid, so the child is gone and reaped even when the test
  // stops here.
  ASSERT_TRUE(grew) << "the save never got going";
  // Had the save finished before the kill, the child would have exited normally and the test would
  // have proved nothing about an interrupted save.
  EXPECT_TRUE(WIFSIGNALED(status));

  // New content goes to the temporary file first, so the target is untouched until a save is
  // complete.
  EXPECT_EQ(read_file(folder / "Album.nubo"), old_bytes);
  auto t = run_shell("unzip -tq " + shell_quote((folder / "Album.nubo").string()));
  EXPECT_EQ(t.status, 0) << t.output;
  std::size_t temps = 0;
  // Each comparison adds 0 or 1, so the sum is the number of temporaries for this project.
  for (auto& e : fs::directory_iterator(folder)) temps += e.path().filename().string().rfind(".Album.nubo.", 0) == 0;
  EXPECT_EQ(temps, 1u);  // the dead saver's temporary is still there...
  auto load = run_shell(base + " load_nubo_project " + shell_quote(json_dump(Json{{"archivePath", (folder / "Album.nubo").string()}})));
  // The document is a string inside the reply's JSON, so its own quotes appear there with
  // backslashes.
  EXPECT_NE(load.output.find("\"documentJson\":\"{\\\"name\\\":\\\"old\\\"}\""), std::string::npos) << load.output;
  // ...until the next save into that folder sweeps it away.
  auto again = run_shell(base + " save_nubo_project " + shell_quote(save_json((folder / "small.jpg").string())));
  ASSERT_EQ(again.status, 0) << again.output;
  temps = 0;
  for (auto& e : fs::directory_iterator(folder)) temps += e.path().filename().string().rfind(".Album.nubo.", 0) == 0;
  EXPECT_EQ(temps, 0u);
}

namespace {

// The names of the files in a folder (temporaries included).
std::set<std::string> folder_listing(const fs::path& folder) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// A project of `count` entries in all (manifest and document included),
// each embedded entry an empty deflated file.
std::string project_of_entries(std::size_t count) {
  std::vector<CraftEntry> more;
  // Counting starts at 2 because the manifest and the document are the first two of the count. For
  // 10000 this adds e/2 to e/9999, which is 9998 entries.
  for (std::size_t i = 2; i < count; ++i) more.push_back({"e/" + std::to_string(i), "", true});
  return craft_project(more);
}

}  // namespace

// What the writer writes, the readers must open: a save the readers would
// refuse for its entry count or its declared total is refused before anything
// is written, and the project on disk stays as it was.
TEST(SaveAndLoad, ASaveTheReadersWouldRefuseIsRefusedFirst) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  write_file(tmp / "p/new.jpg", noise_bytes(5000, 1));
  auto save = [&](const fs::path& project, Json extra) {
    return h.call("save_nubo_project", save_request(project, "{}", std::move(extra)));
  };
  // Uses the same check that readers apply. Only CommandError counts as a refusal; another
  // exception would escape and fail the test.
  auto opens = [](const fs::path& project) {
    try {
      open_checked_project_archive(project);
      return true;
    } catch (const CommandError&) {
      return false;
    }
  };

  // 10,000 entries: carried whole, fine; one more file, refused.
  fs::path full = tmp / "Full.nubo";
  write_file(full, project_of_entries(10000));
  Reply carried = save(full, Json::object());
  ASSERT_EQ(carried.kind, Reply::Kind::Json) << carried.body.substr(0, 300);
  EXPECT_TRUE(opens(full));
  const std::string full_bytes = read_file(full);
  // Comparing the folder's names afterwards catches a temporary left behind by a refused save,
  // which a look at the project alone would miss.
  auto listing = folder_listing(tmp.path());
  Reply one_more = save(full, Json{{"embeddedFiles", files_json({{"new.jpg", tmp / "p/new.jpg"}})}});
  EXPECT_EQ(error_code(one_more), "file_too_large");
  EXPECT_EQ(error_message(one_more), "The project would have 10001 entries; at most 10000 are allowed");
  EXPECT_EQ(read_file(full), full_bytes);
  EXPECT_EQ(folder_listing(tmp.path()), listing);
  // Removing one makes room again.
  Reply swapped = save(full, Json{{"embeddedFiles", files_json({{"new.jpg", tmp / "p/new.jpg"}})},
                                  {"removeEmbedded", Json::array({"e/2"})}});
  ASSERT_EQ(swapped.kind, Reply::Kind::Json) << swapped.body.substr(0, 300);
  EXPECT_TRUE(opens(full));

  // Declared sizes just under 8 GiB (entries that claim far more than they
  // hold): carried alone they fit; with one more photo they would not.
  const std::uint64_t gib8 = 8589934592ull;
  // Three entries of 2863289685 declared bytes add up to 8589869055, which leaves 65537 bytes
  // below 8 GiB for the manifest and the document. Each stays under 4 GiB, the most a plain zip
  // size field can hold. The 70000-byte photo added below exceeds what is left.
  const std::uint64_t each = (gib8 - 65536) / 3;
  fs::path heavy = tmp / "Heavy.nubo";
  write_file(heavy, craft_project({{"a.bin", "", true, each}, {"b.bin", "", true, each}, {"c.bin", "", true, each}}));
  Reply alone = save(heavy, Json::object());
  ASSERT_EQ(alone.kind, Reply::Kind::Json) << alone.body;
  EXPECT_TRUE(opens(heavy));
  const std::string heavy_bytes = read_file(heavy);
  write_file(tmp / "p/big.jpg", noise_bytes(70000, 2));
  Reply over = save(heavy, Json{{"embeddedFiles", files_json({{"big.jpg", tmp / "p/big.jpg"}})}});
  EXPECT_EQ(error_code(over), "file_too_large");
  // The total is only a few kilobytes above 8192 MB and is rounded up to 8193, so the message
  // never shows a size equal to the limit it breaks.
  EXPECT_EQ(error_message(over), "The project's files add up to 8193 MB; a project can hold at most 8 GB (8192 MB)");
  EXPECT_EQ(read_file(heavy), heavy_bytes);

  // A photo of 8 GiB on disk (sparse): refused from its size, nothing read.
  listing = folder_listing(tmp.path());
  fs::path sparse = tmp / "p/huge.tif";
  int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Extending an empty file sets its size without writing data, so the 8 GiB take up next to no
  // disk space where the file system supports holes.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(gib8)), 0);
  ::close(fd);
  Reply huge = save(tmp / "New.nubo", Json{{"embeddedFiles", files_json({{"huge.tif", sparse}})}});
  EXPECT_EQ(error_code(huge), "file_too_large");
  EXPECT_EQ(error_message(huge), "The project's files add up to 8193 MB; a project can hold at most 8 GB (8192 MB)");
  EXPECT_FALSE(fs::exists(tmp / "New.nubo"));
  EXPECT_EQ(folder_listing(tmp.path()), listing);
}

// Content that deflates past the readers' 200:1 (a blank bitmap, a
// repetitive document) is stored, so the project opens and every picture
// reads back; so is content that would not shrink (noise); small content
// stays deflated.
TEST(SaveAndLoad, ContentThatDeflatesTooWellIsStoredAndReadsBack) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  const std::string blank(4u << 20, '\0');          // deflated ahead of the writer
  const std::string blank_big(40u << 20, '\0');     // streamed by the writer
  write_file(tmp / "p/blank.bmp", blank);
  write_file(tmp / "p/scan.tif", blank_big);
  write_file(tmp / "p/photo.jpg", noise_bytes(200000, 3));
  write_file(tmp / "p/tiny.png", std::string(1000, '\0'));  // too small for the ratio test: deflated
  // Two MiB of one letter deflate far beyond 200:1, so the document itself falls under the same
  // rule as the pictures.
  std::string doc = "{\"name\":\"Lan\",\"pad\":\"" + std::string(2u << 20, 'a') + "\"}";
  fs::path project = tmp / "Blank.nubo";
  Reply saved = h.call("save_nubo_project",
                       save_request(project, doc,
                                    Json{{"embeddedFiles", files_json({{"blank.bmp", tmp / "p/blank.bmp"},
                                                                       {"scan.tif", tmp / "p/scan.tif"},
                                                                       {"photo.jpg", tmp / "p/photo.jpg"},
                                                                       {"tiny.png", tmp / "p/tiny.png"}})}}));
  ASSERT_EQ(saved.kind, Reply::Kind::Json) << saved.body;
  auto methods = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(' '.join('%s:%d' % (i.filename, i.compress_type) for i in z.infolist()))
)", shell_quote(project.string()));
  // In a zip directory, method 8 is deflate and 0 is stored. testzip in the script has also
  // checked every entry's CRC by then.
  EXPECT_EQ(methods.output, "manifest.json:8 document.json:0 blank.bmp:0 scan.tif:0 photo.jpg:0 tiny.png:8\n");

  Reply loaded = h.call("load_nubo_project", archive_args(project));
  ASSERT_EQ(loaded.kind, Reply::Kind::Json) << loaded.body.substr(0, 300);
  EXPECT_TRUE(body(loaded)["documentJson"] == doc);
  // The pairs hold pointers to the expected contents, so the 4 MiB and 40 MiB strings are not
  // copied into the list.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, const std::string*>>{
           {"blank.bmp", &blank}, {"scan.tif", &blank_big}}) {
    Reply e = h.call("project_read_embedded", Json{{"archivePath", project.string()}, {"entryName", name}});
    ASSERT_EQ(e.kind, Reply::Kind::Binary) << name << ": " << e.body;
    EXPECT_TRUE(e.body == *bytes) << name;
  }
  // A resave carries the stored entries over as they are, and still opens.
  Reply again = h.call("save_nubo_project", save_request(project, doc));
  ASSERT_EQ(again.kind, Reply::Kind::Json) << again.body;
  EXPECT_EQ(h.call("load_nubo_project", archive_args(project)).kind, Reply::Kind::Json);
}

// A crafted project's entries come over into our own resave with our own
// flags and a 0644 regular-file mode: no encryption flag, no link.
TEST(SaveAndLoad, ACraftedEntryIsCarriedWithOurOwnFlagsAndMode) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  std::vector<RawEntry> raw = {raw_entry("manifest.json", manifest_text(), true), raw_entry("document.json", "{}", true)};
  RawEntry locked = raw_entry("a.jpg", "jpeg bytes", true);
  // Bit 0 of the flags marks an entry as encrypted. It is set in both the local and the central
  // header while the data stays plain, so the headers agree and only the claim is false.
  locked.local.flags = locked.central.flags = 0x0001;
  RawEntry link = raw_entry("link.jpg", "/etc/passwd");
  // The upper 16 bits of the external attributes hold the Unix mode, and 0120777 is a symbolic
  // link with full permissions. Carried as it is, an unpacking tool could create a link to the
  // path in its data.
  link.central.external = 0120777u << 16;
  raw.push_back(locked);
  raw.push_back(link);
  fs::path project = tmp / "Crafted.nubo";
  write_file(project, raw_zip(raw));
  Reply saved = h.call("save_nubo_project", save_request(project, "{\"name\":\"x\"}"));
  ASSERT_EQ(saved.kind, Reply::Kind::Json) << saved.body;
  auto modes = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist()[2:]:
        print(i.filename, i.flag_bits, oct(i.external_attr >> 16), z.read(i).decode())
)", shell_quote(project.string()));
  // Both flags are 0 and both modes are 0100644, a regular file. The link's target survives only
  // as the ordinary contents of link.jpg. The script skips the first two entries, the manifest and
  // the document.
  EXPECT_EQ(modes.output, "a.jpg 0 0o100644 jpeg bytes\nlink.jpg 0 0o100644 /etc/passwd\n");
  EXPECT_EQ(run_shell("unzip -tq " + shell_quote(project.string())).status, 0);
}

// Entries that share bytes, or whose local header names another entry, are
// refused before anything is copied: a carry-over never multiplies a record.
TEST(SaveAndLoad, EntriesThatShareBytesAreNeverCarried) {
  TempFolder tmp;
  Harness h;
  h.grants->grant_folder(tmp.path().string(), true);
  std::vector<RawEntry> raw = {raw_entry("manifest.json", manifest_text(), true), raw_entry("document.json", "{}", true),
                               raw_entry("real.jpg", noise_bytes(1 << 20, 7))};
  for (int i = 0; i < 2000; ++i) {
    RawEntry e = raw_entry("copy" + std::to_string(i) + ".jpg", "");
    e.central.compressed = 1 << 20;  // each a view of real.jpg, declaring size 0
    // Index 2 is real.jpg, after the manifest and the document, so all 2000 directory entries lead
    // to the same 1 MiB record. Copying each one would turn a file of little more than 1 MiB into
    // about 2 GB.
    e.central_points_at = 2;
    raw.push_back(e);
  }
  fs::path bomb = tmp / "Bomb.nubo";
  write_file(bomb, raw_zip(raw));
  const std::string bomb_bytes = read_file(bomb);
  // Stored data is not compressed, so its two sizes must be equal; copy0.jpg claims 1 MiB packed
  // and 0 unpacked. It is the first bad entry in the directory, and load and save both stop at it
  // with the same message.
  const std::string refusal = bomb.string() + " is not a valid project archive: stored entry copy0.jpg declares two "
                                              "different sizes";
  Reply load = h.call("load_nubo_project", archive_args(bomb));
  EXPECT_EQ(error_code(load), "corrupt_archive");
  EXPECT_EQ(error_message(load), refusal);
  Reply save = h.call("save_nubo_project", save_request(bomb, "{}"));
  EXPECT_EQ(error_code(save), "corrupt_archive");
  EXPECT_EQ(error_message(save), refusal);
  EXPECT_EQ(read_file(bomb), bomb_bytes);
  EXPECT_EQ(folder_listing(tmp.path()), (std::set<std::string>{"Bomb.nubo"}));

  // A local header that names another entry: found when the entry is read or copied.
  std::vector<RawEntry> named = {raw_entry("manifest.json", manifest_text(), true),
                                 raw_entry("document.json", "{}", true), raw_entry("a.jpg", "aaaa"),
                                 raw_entry("b.jpg", "bbbb")};
  // Index 3 is b.jpg. Only its local header is renamed, so the directory still lists b.jpg and the
  // mismatch shows when the two are compared.
  named[3].local.name = "x.jpg";
  fs::path other = tmp / "Other.nubo";
  write_file(other, raw_zip(named));
  // Loading does not read the embedded entries' contents, so the project still opens; the mismatch
  // comes up only when b.jpg is read or copied.
  EXPECT_EQ(h.call("load_nubo_project", archive_args(other)).kind, Reply::Kind::Json);
  Reply read = h.call("project_read_embedded", Json{{"archivePath", other.string()}, {"entryName", "b.jpg"}});
  EXPECT_EQ(error_code(read), "corrupt_archive");
  EXPECT_EQ(error_message(read), "Cannot read b.jpg: the local header names another entry than the directory");
  Reply resave = h.call("save_nubo_project", save_request(other, "{}"));
  EXPECT_EQ(error_code(resave), "corrupt_archive");
  EXPECT_EQ(error_message(resave), "Cannot carry b.jpg over from " + other.string() +
                                       ": the local header names another entry than the directory");
  // Removing the bad entry saves the rest.
  Reply mended = h.call("save_nubo_project", save_request(other, "{}", Json{{"removeEmbedded", Json::array({"b.jpg"})}}));
  EXPECT_EQ(mended.kind, Reply::Kind::Json) << mended.body;
}

// A load grants each named photo once, and at most 50,000 of them; the rest
// stay ungranted (and read as missing).
TEST(SaveAndLoad, LoadGrantsAtMostItsBoundOfReferences) {
  TempFolder tmp;
  fs::create_directories(tmp / "refs");
  Json assets = Json::array();
  // 5000 references more than the bound, which with 50,000 makes 55,000 distinct names. None of
  // these photos is ever created, so a grant does not require the file to exist.
  const int n = static_cast<int>(kMaxGrantedReferences) + 5000;
  for (int i = 0; i < n; ++i) {
    assets.push_back(Json{{"originalPath", (tmp / "refs" / ("IMG_" + std::to_string(i) + ".jpg")).string()}});
    // Adds IMG_0 again after every tenth photo. If repeats used up the bound, the total of granted
    // files would fall short of it and the last photo inside the bound would be left out.
    if (i % 10 == 0) assets.push_back(Json{{"originalPath", (tmp / "refs/IMG_0.jpg").string()}});  // repeats
  }
  std::string doc = json_dump(Json{{"assets", assets}});
  fs::create_directories(tmp / "proj");
  Harness h;
  h.grants->grant_folder((tmp / "proj").string(), true);
  ASSERT_EQ(h.call("save_nubo_project", save_request(tmp / "proj/Many.nubo", doc)).kind, Reply::Kind::Json);
  Reply l = h.call("load_nubo_project", archive_args(tmp / "proj/Many.nubo"));
  ASSERT_EQ(l.kind, Reply::Kind::Json) << l.body.substr(0, 300);
  std::size_t files = 0;
  // Folder grants, here the one for proj, are not counted.
  for (const auto& g : h.grants->snapshot()) files += g.is_folder ? 0 : 1;
  EXPECT_EQ(files, kMaxGrantedReferences);
  // Asks the registry the way a command would; ensure_path_granted throws a CommandError for a
  // path without a grant.
  auto granted = [&](int i) {
    try {
      h.grants->ensure_path_granted(tmp / "refs" / ("IMG_" + std::to_string(i) + ".jpg"), false);
      return true;
    } catch (const CommandError&) {
      return false;
    }
  };
  EXPECT_TRUE(granted(0));
  // References are granted in document order, so the index just below the bound is the last one
  // granted and the bound itself is the first one refused. This pair would catch an off-by-one in
  // either direction.
  EXPECT_TRUE(granted(static_cast<int>(kMaxGrantedReferences) - 1));
  EXPECT_FALSE(granted(static_cast<int>(kMaxGrantedReferences)));
  EXPECT_FALSE(granted(n - 1));
}
