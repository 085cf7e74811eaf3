/*
 * Follows an export job from its beginning through its writes to finish, cancel or the loss of the
 * page. Most tests send commands to a shared test application, as the page would, and then compare
 * the answers with what is on disk; a few use a job registry or a validation function directly. A
 * job's id ties the steps together: it is handed out at the start, goes with each write and stops
 * working once the job has ended. The last tests cover removing the export sources kept under such
 * an id and hashing files of several megabytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "export_sources/source_folders.hpp"
#include "export_test_support.hpp"
#include "export_writer/export_jobs.hpp"

using namespace nubo;
using namespace nubo::ewtest;

namespace {

// The metadata sent with a JPEG page. The image bytes go separately, so one small picture can
// serve for many names.
Json jpeg_meta(const std::string& job, const std::string& name, int dpi = 300) {
  return Json{{"jobId", job}, {"fileName", name}, {"format", "jpeg"}, {"dpi", dpi}};
}

// Returns the message of a path rejection, or an empty string when nothing was thrown, so
// comparing with "" means "accepted". A command error with another code is recorded as a failure,
// and other exceptions pass through.
std::string path_rejection(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::PathRejected);
    return e.message();
  }
  return "";
}

}  // namespace

TEST(ExportBegin, NamesFoldersWithTheNextFreeSuffix) {
  fs::path base = granted_base("begin");
  Json a = begin_export(base);
  Json b = begin_export(base);
  // A plain file named like the wished folder also counts as taken.
  write_bytes(base / "Album (3)", {1});
  // "Album" and "Album (2)" are folders and "Album (3)" is a file, so the next free name is "Album
  // (4)".
  Json c = begin_export(base);
  EXPECT_EQ(a["dir"], (base / "Album").string());
  EXPECT_EQ(b["dir"], (base / "Album (2)").string());
  EXPECT_EQ(c["dir"], (base / "Album (4)").string());
  EXPECT_NE(a["jobId"], b["jobId"]);
  for (const Json& j : {a, b, c}) {
    std::string id = j["jobId"];
    EXPECT_EQ(id.rfind("export-", 0), 0u) << id;
    // The id must also satisfy the job id pattern, because it names the job's folder of export
    // sources.
    EXPECT_TRUE(is_valid_job_id(id)) << id;
  }
  struct stat st {};
  ASSERT_EQ(::stat((base / "Album").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The new folder gets the ordinary permissions the process mask allows: with a mask of 022 that
  // is 0755.
  EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask);

  // 150 characters are cut to 120 before the suffix; the suffix is not cut.
  std::string long_name(150, 'x');
  Json d = begin_export(base, long_name);
  Json e = begin_export(base, long_name);
  EXPECT_EQ(d["dir"], (base / std::string(120, 'x')).string());
  EXPECT_EQ(e["dir"], (base / (std::string(120, 'x') + " (2)")).string());
  // Separators are sanitised away, leading dots removed.
  Json f = begin_export(base, "..Wedding/2026: A");
  // The two leading dots are dropped, and the slash and the colon each become a hyphen, while the
  // space after the colon stays.
  EXPECT_EQ(f["dir"], (base / "Wedding-2026- A").string());

  // Once the spaces and dots are gone nothing is left of this name, which is an error rather than
  // a folder with a made-up name.
  ErrorReply empty = err(call_json("export_begin", {{"request", {{"baseDir", base.string()}, {"folderName", " .. "}}}}));
  EXPECT_EQ(empty.code, "invalid_argument");
  EXPECT_EQ(empty.message, "Name must not be empty");
  fs::remove_all(base);
}

TEST(ExportBegin, RefusesUngrantedOrBadBasesAndMalformedRequests) {
  fs::path base = make_temp_dir("ungranted");
  ErrorReply r = err(call_json("export_begin", {{"request", {{"baseDir", base.string()}, {"folderName", "A"}}}}));
  EXPECT_EQ(r.code, "path_rejected");
  EXPECT_EQ(r.message, "Path has not been granted by the user: " + base.string());
  // The refusal comes before anything is created in the ungranted folder.
  EXPECT_TRUE(list_names(base).empty());

  ErrorReply rel = err(call_json("export_begin", {{"request", {{"baseDir", "relative/x"}, {"folderName", "A"}}}}));
  EXPECT_EQ(rel.code, "path_rejected");

  // A missing folder name, an unknown extra key, a number as the name, and text where an object
  // belongs. These are rejected while the request is decoded, unlike the path errors above, which
  // come back as errors with a code.
  for (Json request : {Json{{"baseDir", base.string()}}, Json{{"baseDir", base.string()}, {"folderName", "A"}, {"x", 1}},
                       Json{{"baseDir", base.string()}, {"folderName", 5}}, Json("text")}) {
    Reply reply = call_json("export_begin", {{"request", request}});
    EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << request.dump();
  }
  fs::remove_all(base);
}

TEST(ExportFileName, PlainNamesWithAnAllowedExtensionOnly) {
  const ExtensionList jpeg = {"jpg", "jpeg"};
  // The name with a zero byte is given its length, as it would otherwise end after the "a". The
  // bytes c2 85 are the UTF-8 form of a control character above the ASCII range, so a check of
  // single low bytes would not find it.
  const std::vector<std::string> invalid = {"",          std::string(197, 'a') + ".jpg" + "x", ".hidden.jpg", "a/b.jpg",
                                            "a:b.jpg",   "a\\b.jpg",  std::string("a\0b.jpg", 7), "a\tb.jpg",
                                            "a\x7f.jpg", "a\xc2\x85.jpg", ".", ".."};
  for (const auto& name : invalid) {
    // The name is judged before the extension: the long entry ends in ".jpgx", yet the message is
    // about the name.
    EXPECT_EQ(path_rejection([&] { validate_export_file_name(name, jpeg); }),
              "Invalid export file name " + name + ": use a plain name without folders")
        << name;
  }
  // 200 bytes pass, 201 do not.
  EXPECT_EQ(path_rejection([&] { validate_export_file_name(std::string(196, 'a') + ".jpg", jpeg); }), "");
  EXPECT_NE(path_rejection([&] { validate_export_file_name(std::string(197, 'a') + ".jpg", jpeg); }), "");
  // Extensions match in either case, letters outside ASCII are fine, and dots are refused only at
  // the front.
  for (std::string ok_name : {"p1.jpg", "P1.JPG", "x.JPEG", "Trang đôi 1.jpg", "a..jpg"}) {
    EXPECT_EQ(path_rejection([&] { validate_export_file_name(ok_name, jpeg); }), "") << ok_name;
  }
  EXPECT_EQ(path_rejection([&] { validate_export_file_name("page.tiff", jpeg); }),
            "Export file page.tiff must end in one of [jpg, jpeg]");
  EXPECT_EQ(path_rejection([&] { validate_export_file_name("page", jpeg); }),
            "Export file page must end in one of [jpg, jpeg]");
  EXPECT_EQ(path_rejection([&] { validate_export_file_name("a.psd", {"psd", "psb", "pdf", "json"}); }), "");
}

TEST(ExportJobs, FinishListsFilesInFirstWriteOrderAndEndsTheJob) {
  fs::path base = granted_base("finish");
  Json job = begin_export(base);
  std::string id = job["jobId"];
  fs::path dir = job["dir"].get<std::string>();
  Bytes jpeg = make_jpeg(32, 32);
  ok(call_raw("export_write_image", jpeg_meta(id, "p1.jpg"), jpeg));
  ok(call_raw("export_write_image", jpeg_meta(id, "p2.jpg"), jpeg));
  // Again in the same job: refused, the first page kept and listed once.
  EXPECT_EQ(err(call_raw("export_write_image", jpeg_meta(id, "p1.jpg", 150), jpeg)).code, "already_exists");
  // A user file of that name is not the job's: refused.
  write_bytes(dir / "user.jpg", {1, 2, 3});
  ErrorReply taken = err(call_raw("export_write_image", jpeg_meta(id, "user.jpg"), jpeg));
  EXPECT_EQ(taken.code, "already_exists");
  EXPECT_EQ(taken.message, (dir / "user.jpg").string() + " already exists");
  EXPECT_EQ(read_bytes(dir / "user.jpg"), (Bytes{1, 2, 3}));
  // Names are compared byte for byte.
  ok(call_raw("export_write_image", jpeg_meta(id, "P1.jpg"), jpeg));

  // A chunked upload still in progress is dropped by finish.
  ok(call_raw("export_write_file_chunk", {{"jobId", id}, {"fileName", "big.psb"}, {"offset", 0}, {"final", false}},
              Bytes(100, 1)));
  // Export sources of the job go too.
  fs::path sources = TestApp::get().app->dirs.cache_dir / "export-sources" / id;
  // Made by hand under the job's id, so the test can see that finishing removes it without
  // preparing a real source.
  fs::create_directories(sources);
  write_bytes(sources / "x.jpg", {1});

  Json done = ok(call_json("export_finish", {{"jobId", id}}));
  EXPECT_EQ(done["dir"], dir.string());
  // The files come in the order of their first successful write, which a sorted list would not
  // give, as "P1.jpg" would then lead. The refused second "p1.jpg" adds no entry and the user's
  // file is not claimed.
  EXPECT_EQ(done["files"], (Json{(dir / "p1.jpg").string(), (dir / "p2.jpg").string(), (dir / "P1.jpg").string()}));
  // The user's file is still in the folder, and nothing remains of the unfinished "big.psb".
  EXPECT_EQ(list_names(dir), (std::vector<std::string>{"P1.jpg", "p1.jpg", "p2.jpg", "user.jpg"}));
  EXPECT_FALSE(fs::exists(sources));

  ErrorReply again = err(call_json("export_finish", {{"jobId", id}}));
  EXPECT_EQ(again.code, "not_found");
  EXPECT_EQ(again.message, "No export job " + id);
  // Finishing an ended job is an error, but cancelling one just answers false, the same as for an
  // id that never existed.
  EXPECT_EQ(ok(call_json("export_cancel", {{"jobId", id}})), Json(false));
  EXPECT_EQ(ok(call_json("export_cancel", {{"jobId", "never-was"}})), Json(false));
  ErrorReply late = err(call_raw("export_write_image", jpeg_meta(id, "p3.jpg"), jpeg));
  EXPECT_EQ(late.message, "No export job " + id);
  fs::remove_all(base);
}

TEST(ExportJobs, CancelRemovesWhatTheJobWroteAndOnlyAnEmptyFolder) {
  fs::path base = granted_base("cancel");
  Bytes jpeg = make_jpeg(16, 16);
  {
    Json job = begin_export(base, "Clean");
    std::string id = job["jobId"];
    fs::path dir = job["dir"].get<std::string>();
    ok(call_raw("export_write_image", jpeg_meta(id, "a.jpg"), jpeg));
    ok(call_raw("export_write_image", jpeg_meta(id, "b.jpg"), jpeg));
    fs::remove(dir / "a.jpg");  // the user deleted one: skipped
    // An upload whose last chunk has not come. Whatever it has put on disk must go as well, or the
    // folder would not be empty and could not be removed.
    ok(call_raw("export_write_file_chunk", {{"jobId", id}, {"fileName", "x.psd"}, {"offset", 0}, {"final", false}},
                Bytes(10, 1)));
    EXPECT_EQ(ok(call_json("export_cancel", {{"jobId", id}})), Json(true));
    EXPECT_FALSE(fs::exists(dir));
  }
  {
    Json job = begin_export(base, "Shared");
    std::string id = job["jobId"];
    fs::path dir = job["dir"].get<std::string>();
    ok(call_raw("export_write_image", jpeg_meta(id, "a.jpg"), jpeg));
    write_bytes(dir / "mine.txt", {9});
    // The job's own file is removed, but the folder cannot be, so the cancel reports an error. The
    // job has ended all the same, which the false from the second cancel shows.
    ErrorReply r = err(call_json("export_cancel", {{"jobId", id}}));
    EXPECT_EQ(r.code, "io");
    EXPECT_EQ(r.message.rfind("Export files were removed but the folder " + dir.string() +
                                  " could not be (it contains other files): ",
                              0),
              0u)
        << r.message;
    EXPECT_EQ(list_names(dir), (std::vector<std::string>{"mine.txt"}));
    EXPECT_EQ(ok(call_json("export_cancel", {{"jobId", id}})), Json(false));
  }
  fs::remove_all(base);
}

// The page writing an export is gone (its web process ended and a fresh page
// was loaded): nothing will write the rest nor finish, so every open export is
// cancelled as export_cancel would, a finished one is left alone, and a folder
// holding someone else's file keeps that file.
TEST(ExportJobs, ALostPageCancelsEveryOpenExport) {
  fs::path base = granted_base("lost");
  Bytes jpeg = make_jpeg(16, 16);
  // Three jobs in three states: one finished, one open with a half-sent upload, and one open whose
  // folder also holds a foreign file.
  Json done = begin_export(base, "Finished");
  ok(call_raw("export_write_image", jpeg_meta(done["jobId"], "a.jpg"), jpeg));
  ok(call_json("export_finish", {{"jobId", done["jobId"]}}));
  Json open = begin_export(base, "Open");
  std::string id = open["jobId"];
  ok(call_raw("export_write_image", jpeg_meta(id, "a.jpg"), jpeg));
  ok(call_raw("export_write_file_chunk", {{"jobId", id}, {"fileName", "x.psd"}, {"offset", 0}, {"final", false}},
              Bytes(10, 1)));
  Json shared = begin_export(base, "Shared");
  ok(call_raw("export_write_image", jpeg_meta(shared["jobId"], "a.jpg"), jpeg));
  fs::path shared_dir = shared["dir"].get<std::string>();
  write_bytes(shared_dir / "mine.txt", {9});

  // Nothing is returned here, so the outcome is read from the folders and from how the jobs answer
  // afterwards. The shared folder cannot be removed, and that must not keep the other open job
  // from being cancelled.
  TestApp::get().context().page_lost();

  EXPECT_FALSE(fs::exists(open["dir"].get<std::string>()));
  EXPECT_EQ(list_names(shared_dir), (std::vector<std::string>{"mine.txt"}));
  EXPECT_EQ(list_names(done["dir"].get<std::string>()), (std::vector<std::string>{"a.jpg"}));
  for (const Json& job : {open, shared}) {
    // False means the job was no longer open, so both were really ended and not merely emptied of
    // their files.
    EXPECT_EQ(ok(call_json("export_cancel", {{"jobId", job["jobId"]}})), Json(false));
    ErrorReply r = err(call_raw("export_write_image", jpeg_meta(job["jobId"], "b.jpg"), jpeg));
    EXPECT_EQ(r.code, "not_found") << r.message;
  }
  // A later export starts as usual.
  EXPECT_TRUE(begin_export(base, "Again").contains("jobId"));
  fs::remove_all(base);
}

TEST(ExportJobs, WritersHoldingAnEndedJobAreRefused) {
  fs::path base = granted_base("ended");
  // A registry of its own, because it is poisoned further down and the one in the shared test
  // application has to stay usable for other tests.
  ExportJobs jobs;
  CreatedExportJob created = create_export_job(jobs, base.string(), "Job");
  // Taken before the cancel, like a writer that looked its job up just before the export ended.
  // The handle stays usable, so the refusal has to come from the job's state and not from a failed
  // lookup.
  ExportJobHandle held = jobs.find(created.id);
  EXPECT_TRUE(cancel_export_job(jobs, std::nullopt, created.id));
  try {
    held->locked([&](ExportJobState& state) { prepare_export_destination(*held, state, "p.jpg"); });
    FAIL() << "ended job accepted a write";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::Cancelled);
    EXPECT_EQ(e.message(), "Export job has ended");
  }
  // A poisoned registry or job lock is reported, never a crash.
  CreatedExportJob other = create_export_job(jobs, base.string(), "Job");
  // The job's lock is poisoned first and the registry's afterwards, because a poisoned registry
  // makes find itself throw and the job could no longer be reached.
  jobs.find(other.id)->poison_for_test();
  try {
    finish_export_job(jobs, std::nullopt, other.id);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
    EXPECT_EQ(e.message(), "Export job registry is poisoned");
  }
  jobs.poison_for_test();
  try {
    jobs.find("x");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Export job registry is poisoned");
  }
  fs::remove_all(base);
}

TEST(ExportJobs, RecordedNameSwappedForALinkIsRefusedAndNotFollowed) {
  fs::path base = granted_base("notreg");
  Json job = begin_export(base);
  std::string id = job["jobId"];
  fs::path dir = job["dir"].get<std::string>();
  ok(call_raw("export_write_file", {{"jobId", id}, {"fileName", "doc.json"}}, Bytes{'{', '}'}));
  fs::remove(dir / "doc.json");
  // The job still has "doc.json" on record, but the name now leads to a system file. Writing
  // through it would land outside the export folder.
  fs::create_symlink("/etc/hostname", dir / "doc.json");
  ErrorReply r = err(call_raw("export_write_file", {{"jobId", id}, {"fileName", "doc.json"}}, Bytes{'{', '}'}));
  EXPECT_EQ(r.code, "already_exists");
  EXPECT_EQ(r.message, "doc.json was already written by this export; every file of an export needs a name of its own");
  // The link is still a link, so the refused write neither replaced nor removed it.
  EXPECT_TRUE(fs::is_symlink(dir / "doc.json"));
  fs::remove_all(base);
}

// ----- export source folders and file hashing -----

TEST(ExportSourceFolders, RemovalChecksTheIdAndToleratesMissingFolders) {
  fs::path root = make_temp_dir("sources");
  remove_export_sources_of_job(root, "never-prepared");
  EXPECT_FALSE(fs::exists(root / "never-prepared"));
  // A separator, a dot, 65 characters, an empty id and the parent folder. Joined to the root, the
  // empty id would mean the root itself and ".." the folder above it, so the neighbouring "keep"
  // must survive each attempt.
  for (std::string bad : {std::string("a/b"), std::string("a.b"), std::string(65, 'a'), std::string(), std::string("..")}) {
    fs::create_directories(root / "keep");
    try {
      remove_export_sources_of_job(root, bad);
      FAIL() << bad;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      EXPECT_EQ(e.message(), "jobId must match ^[A-Za-z0-9_-]{1,64}$, got " + bad);
    }
    EXPECT_TRUE(fs::exists(root / "keep"));
  }
  // The longest id allowed, 64 characters, made of the two punctuation marks the pattern accepts.
  // The folder below it is nested, so removal has to go through subfolders.
  std::string edge(64, '_');
  edge[10] = '-';
  fs::create_directories(root / edge / "sub");
  write_bytes(root / edge / "sub" / "f", {1});
  remove_export_sources_of_job(root, edge);
  EXPECT_FALSE(fs::exists(root / edge));
  // The logged form never fails and ignores bad ids.
  ::testing::internal::CaptureStderr();
  // The plain form throws for such an id; this one must return without an exception and without a
  // word on stderr.
  remove_export_sources_logged(TestApp::get().context(), "../x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  fs::remove_all(root);
}

TEST(ExportSourceFolders, Sha256FileStreamsLargeFiles) {
  fs::path dir = make_temp_dir("hash");
  // 3 MiB and 17 bytes, so a reader working in blocks of a power of two above 16 bytes ends on a
  // partly filled block.
  Bytes big(3 * 1048576 + 17);
  // i * 31 repeats every 256 bytes. Adding i >> 12 shifts the pattern every 4096 bytes, so a block
  // read twice or out of order would change the hash.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
  write_bytes(dir / "big.bin", big);
  EXPECT_EQ(sha256_file(dir / "big.bin"), sha256_hex(as_string(big)));
  write_bytes(dir / "empty.bin", {});
  // The well-known SHA-256 of no input at all: an empty file has a hash and is not an error.
  EXPECT_EQ(sha256_file(dir / "empty.bin"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  try {
    sha256_file(dir / "missing.bin");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::NotFound);
    EXPECT_EQ(e.message().rfind("Cannot open " + (dir / "missing.bin").string() + ": ", 0), 0u);
  }
  fs::remove_all(dir);
}
