/*
 * Sends export commands through the shared app's dispatcher and checks both the replies and what
 * is on disk afterwards. Tests that need a job open one with JobFixture, build metadata for it,
 * send bytes with call_raw or call_raw_header, and read the reply through ok or err. Within a test
 * the order of calls matters, because later expectations count on files and uploads left by
 * earlier steps. The app is common to all tests, while each job has its own id and base folder.
 * The size limits are also checked by calling their functions directly.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "export_test_support.hpp"
#include "export_writer/export_writes.hpp"

using namespace nubo;
using namespace nubo::ewtest;

namespace {

// Opens a job on construction and ends it on destruction. The cancel comes before the folder is
// removed, so the job is closed while its files still exist. Its reply is ignored because several
// tests have already finished the job by then.
struct JobFixture {
  fs::path base;
  std::string id;
  fs::path dir;
  explicit JobFixture(const std::string& tag) {
    base = granted_base(tag);
    Json job = begin_export(base);
    id = job["jobId"];
    // The folder is taken from the reply instead of being put together from base and name, so the
    // tests look where the app really writes.
    dir = job["dir"].get<std::string>();
  }
  ~JobFixture() {
    call_json("export_cancel", {{"jobId", id}});
    fs::remove_all(base);
  }
  // The offset is 64 bits wide so that tests can name positions past 4 GiB and even UINT64_MAX.
  Json chunk_meta(const std::string& name, std::uint64_t offset, bool final) const {
    return Json{{"jobId", id}, {"fileName", name}, {"offset", offset}, {"final", final}};
  }
  Json file_meta(const std::string& name) const { return Json{{"jobId", id}, {"fileName", name}}; }
  // Hidden temporaries left in the export folder.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& n : list_names(dir)) {
      // Export names with a leading dot are refused, as the image test shows, so a dot entry is
      // not a finished export but an upload's temporary.
      if (!n.empty() && n[0] == '.') out.push_back(n);
    }
    return out;
  }
};

}  // namespace

// ----- the header and the body of raw calls -----

TEST(ExportRawCalls, HeaderIsCheckedBeforeTheBody) {
  JobFixture job("header");
  const Bytes jpeg = make_jpeg(8, 8);
  struct Case {
    std::optional<std::string> header;
    bool raw;
    std::string message;
  };
  // This header is valid in every respect, so the last case below can fail only because the call
  // is not raw.
  std::string good = percent_encode(json_dump(Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", 300}}));
  // The second case has two faults, no header and no raw body, and must report the header: that
  // fixes the order of the checks. The encoded ones cover an escape cut short, digits that are not
  // hex, and an escape that decodes properly to a byte UTF-8 does not allow.
  std::vector<Case> cases = {
      {std::nullopt, true, "Missing the nubo-export request header"},
      {std::nullopt, false, "Missing the nubo-export request header"},
      {"%7", true, "Malformed percent-encoding in nubo-export"},
      {"%zz", true, "Malformed percent-encoding in nubo-export"},
      {"%FF", true, "nubo-export header is not UTF-8"},
      {good, false, "export_write_image expects a raw (Uint8Array/ArrayBuffer) body"},
  };
  for (const auto& c : cases) {
    ErrorReply r = err(call_raw_header("export_write_image", c.header, jpeg, c.raw));
    EXPECT_EQ(r.code, "invalid_argument");
    EXPECT_EQ(r.message, c.message);
  }
  // Raw non-ASCII bytes in the header count as empty text.
  ErrorReply raw_utf8 = err(call_raw_header("export_write_image", std::string("{\"jobId\":\"\xc3\xa9\"}"), jpeg));
  // rfind with position 0 is a starts-with test; the rest of the message is left open so its
  // wording can change.
  EXPECT_EQ(raw_utf8.message.rfind("Invalid nubo-export header: ", 0), 0u) << raw_utf8.message;
  // Plain ASCII JSON without any "%" parses unchanged.
  Json plain = ok(call_raw_header("export_write_image",
                                  json_dump(Json{{"jobId", job.id}, {"fileName", "p.jpg"}, {"format", "jpeg"}, {"dpi", 72}}),
                                  jpeg));
  EXPECT_EQ(plain["dpi"], 72);

  // Records must match exactly.
  const std::vector<Json> bad_meta = {
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}},
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", 300}, {"extra", 1}},
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "tiff"}, {"dpi", 300}},
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", 65536}},
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", -1}},
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", 1.5}},
      Json{{"jobId", job.id}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", "300"}},
      Json{{"jobId", 7}, {"fileName", "a.jpg"}, {"format", "jpeg"}, {"dpi", 300}},
      Json::array(),
  };
  for (const auto& meta : bad_meta) {
    ErrorReply r = err(call_raw("export_write_image", meta, jpeg));
    EXPECT_EQ(r.code, "invalid_argument") << meta.dump();
    EXPECT_EQ(r.message.rfind("Invalid nubo-export header: ", 0), 0u) << r.message;
  }
  // A repeated key is refused by the strict reader.
  ErrorReply dup = err(call_raw_header(
      "export_write_image",
      percent_encode("{\"jobId\":\"" + job.id + "\",\"jobId\":\"x\",\"fileName\":\"a.jpg\",\"format\":\"jpeg\",\"dpi\":1}"), jpeg));
  EXPECT_EQ(dup.message.rfind("Invalid nubo-export header: ", 0), 0u) << dup.message;
  // Only the plain ASCII call wrote a page. The listing includes hidden names, so the refused
  // calls left no temporaries either.
  EXPECT_EQ(list_names(job.dir), (std::vector<std::string>{"p.jpg"}));
}

// ----- page images -----

TEST(ExportWriteImage, WritesPrintReadyPagesAndChecksInOrder) {
  JobFixture job("image");
  const Bytes jpeg = make_jpeg(120, 80);
  // Uses accepted extremes: a space and an upper-case extension in the name, and the highest dpi
  // allowed.
  Json r = ok(call_raw("export_write_image", {{"jobId", job.id}, {"fileName", "Page 1.JPEG"}, {"format", "jpeg"}, {"dpi", 65535}},
                       jpeg));
  EXPECT_EQ(r["path"], (job.dir / "Page 1.JPEG").string());
  EXPECT_EQ(r["fileName"], "Page 1.JPEG");
  EXPECT_EQ(r["widthPx"], 120);
  EXPECT_EQ(r["heightPx"], 80);
  EXPECT_EQ(r["dpi"], 65535);
  // Compared with the file on disk, not with jpeg.size(), because the writer may change the bytes
  // on their way.
  EXPECT_EQ(r["bytesWritten"], fs::file_size(job.dir / "Page 1.JPEG"));
  std::vector<std::string> keys;
  // The keys are collected in iteration order and compared as a list, so the order of the reply's
  // fields is part of the check, not just their presence.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "fileName", "bytesWritten", "widthPx", "heightPx", "dpi"}));

  Json png = ok(call_raw("export_write_image", {{"jobId", job.id}, {"fileName", "p.png"}, {"format", "png"}, {"dpi", 300}},
                         make_png(50, 40)));
  EXPECT_EQ(png["widthPx"], 50);
  // PNG stores density per metre: 300 / 0.0254 = 11811.02, rounded to 11811. The check needs an
  // outside tool and is left out where that is not installed.
  if (have_tool("pngcheck")) {
    std::string report = run_shell("pngcheck -v " + quote(job.dir / "p.png") + " 2>&1");
    EXPECT_NE(report.find("11811 pixels/meter (300 dpi)"), std::string::npos) << report;
  }

  auto refuse = [&](const Json& meta, const Bytes& body) { return err(call_raw("export_write_image", meta, body)); };
  auto meta = [&](const std::string& name, const std::string& format, int dpi) {
    return Json{{"jobId", job.id}, {"fileName", name}, {"format", format}, {"dpi", dpi}};
  };
  // From here to the unknown job each call has a single fault, so the message shows which check
  // caught it.
  ErrorReply dpi0 = refuse(meta("a.jpg", "jpeg", 0), jpeg);
  EXPECT_EQ(dpi0.message, "dpi must be between 1 and 65535");
  // The allowed endings follow from the declared format, not from the bytes: the body is a proper
  // JPEG and the call still fails.
  ErrorReply ext = refuse(meta("a.png", "jpeg", 300), jpeg);
  EXPECT_EQ(ext.code, "path_rejected");
  EXPECT_EQ(ext.message, "Export file a.png must end in one of [jpg, jpeg]");
  ErrorReply sep = refuse(meta("../a.jpg", "jpeg", 300), jpeg);
  EXPECT_EQ(sep.message, "Invalid export file name ../a.jpg: use a plain name without folders");
  ErrorReply hidden = refuse(meta(".a.jpg", "jpeg", 300), jpeg);
  EXPECT_EQ(hidden.message, "Invalid export file name .a.jpg: use a plain name without folders");
  // Name and format agree here, so only looking at the content can reveal the PNG.
  ErrorReply wrong = refuse(meta("x.jpg", "jpeg", 300), make_png(4, 4));
  EXPECT_EQ(wrong.code, "decode_failed");
  EXPECT_EQ(wrong.message, "Not a valid JPEG: missing SOI marker");
  ErrorReply unknown = refuse(Json{{"jobId", "nope"}, {"fileName", "x.jpg"}, {"format", "jpeg"}, {"dpi", 1}}, jpeg);
  EXPECT_EQ(unknown.code, "not_found");
  EXPECT_EQ(unknown.message, "No export job nope");
  EXPECT_EQ(list_names(job.dir), (std::vector<std::string>{"Page 1.JPEG", "p.png"}));

  // The same name again is refused: the first page stays as written, one entry.
  Bytes first_png = read_bytes(job.dir / "p.png");
  // The second image differs in size and dpi, so replacing the first would show up in the byte
  // comparison below.
  ErrorReply again = refuse(meta("p.png", "png", 72), make_png(10, 10));
  EXPECT_EQ(again.code, "already_exists");
  EXPECT_EQ(again.message, "p.png was already written by this export; every file of an export needs a name of its own");
  EXPECT_EQ(read_bytes(job.dir / "p.png"), first_png);
  // Two entries, not three: a refused repeat must not be recorded again.
  Json done = ok(call_json("export_finish", {{"jobId", job.id}}));
  EXPECT_EQ(done["files"].size(), 2u);
}

TEST(ExportWriteImage, SizeCapComesFirst) {
  // Exactly 512 MiB passes; one byte more fails whatever the other fields are.
  EXPECT_NO_THROW(check_page_image_size(kMaxPageImageBytes));
  EXPECT_THROW(check_page_image_size(kMaxPageImageBytes + 1), CommandError);
  // Everything else in this call is wrong too: the job is unknown, the name has a folder and a bad
  // ending, and dpi is 0. Getting the size message proves that size is tested before all of these.
  // The body really is 512 MiB plus one byte, so the test needs that much memory.
  ErrorReply r = err(call_raw("export_write_image", {{"jobId", "nope"}, {"fileName", "../x.tif"}, {"format", "png"}, {"dpi", 0}},
                              Bytes(kMaxPageImageBytes + 1, 0)));
  EXPECT_EQ(r.code, "invalid_argument");
  EXPECT_EQ(r.message, "Image is larger than 512 MB");
}

// ----- whole files -----

TEST(ExportWriteFile, CapsByExtensionAndNeverReplacesForeignFiles) {
  // The caps are 2048 MiB for psd, 4096 MiB for psb and 512 MiB for the rest. Case does not
  // matter, and a bare "psd" without a dot has no extension, so it gets the 512 MiB default.
  EXPECT_EQ(export_file_cap("a.psd"), 2147483648ull);
  EXPECT_EQ(export_file_cap("a.PSD"), 2147483648ull);
  EXPECT_EQ(export_file_cap("a.psb"), 4294967296ull);
  EXPECT_EQ(export_file_cap("a.json"), 536870912ull);
  EXPECT_EQ(export_file_cap("a.pdf"), 536870912ull);
  EXPECT_EQ(export_file_cap("psd"), 536870912ull);

  JobFixture job("file");
  Json r = ok(call_raw("export_write_file", job.file_meta("doc.json"), Bytes{'[', ']'}));
  EXPECT_EQ(r, (Json{{"path", (job.dir / "doc.json").string()}, {"sizeBytes", 2}}));
  // A second file of that name in the job is refused; the first stays.
  ErrorReply again = err(call_raw("export_write_file", job.file_meta("doc.json"), Bytes{'{', '}'}));
  EXPECT_EQ(again.code, "already_exists");
  EXPECT_EQ(again.message, "doc.json was already written by this export; every file of an export needs a name of its own");
  EXPECT_EQ(read_bytes(job.dir / "doc.json"), (Bytes{'[', ']'}));
  // Placed in the folder behind the job's back, so the job has no record of it. The refusal must
  // therefore come from the file being there, and its content must survive.
  write_bytes(job.dir / "theirs.pdf", {7});
  ErrorReply taken = err(call_raw("export_write_file", job.file_meta("theirs.pdf"), Bytes{1}));
  EXPECT_EQ(taken.code, "already_exists");
  EXPECT_EQ(read_bytes(job.dir / "theirs.pdf"), (Bytes{7}));
  ErrorReply ext = err(call_raw("export_write_file", job.file_meta("x.sh"), Bytes{1}));
  EXPECT_EQ(ext.message, "Export file x.sh must end in one of [psd, psb, pdf, json]");
  // One byte over 512 MiB. The message rounds sizes up, so it says 513 MB; rounding down would
  // give the puzzling "is 512 MB; at most 512 MB".
  ErrorReply big = err(call_raw("export_write_file", job.file_meta("huge.json"), Bytes(536870913, 0)));
  EXPECT_EQ(big.code, "file_too_large");
  EXPECT_EQ(big.message, "huge.json is 513 MB; at most 512 MB is allowed");
  EXPECT_TRUE(job.temporaries().empty());
  Json done = ok(call_json("export_finish", {{"jobId", job.id}}));
  // Braces around a single string build a one-element array. theirs.pdf is absent because the job
  // did not write it.
  EXPECT_EQ(done["files"], (Json{(job.dir / "doc.json").string()}));
}

// ----- chunks -----

TEST(ExportWriteFileChunk, AssemblesInOrderAndRefusesGapsAndRepeats) {
  JobFixture job("chunks");
  // Sent in order, these belong at offsets 0, 1000 and 1500 and add up to 1507 bytes.
  Bytes a(1000, 'a'), b(500, 'b'), c(7, 'c');
  EXPECT_EQ(ok(call_raw("export_write_file_chunk", job.chunk_meta("doc.psd", 0, false), a)),
            (Json{{"receivedBytes", 1000}, {"file", nullptr}}));
  // A repeated chunk is out of order; the upload stays as it was.
  ErrorReply repeat = err(call_raw("export_write_file_chunk", job.chunk_meta("doc.psd", 10, false), b));
  EXPECT_EQ(repeat.code, "invalid_argument");
  EXPECT_EQ(repeat.message, "Chunk of doc.psd is out of order: offset 10, expected 1000");
  ErrorReply gap = err(call_raw("export_write_file_chunk", job.chunk_meta("doc.psd", 1600, false), b));
  EXPECT_EQ(gap.message, "Chunk of doc.psd is out of order: offset 1600, expected 1000");
  // Another file's chunks interleave.
  ok(call_raw("export_write_file_chunk", job.chunk_meta("other.pdf", 0, false), c));
  ok(call_raw("export_write_file_chunk", job.chunk_meta("doc.psd", 1000, false), b));
  // Until the final chunk the bytes sit in a hidden temporary, so a half-received file does not
  // show up under its real name.
  EXPECT_FALSE(fs::exists(job.dir / "doc.psd"));
  Json last = ok(call_raw("export_write_file_chunk", job.chunk_meta("doc.psd", 1500, true), c));
  EXPECT_EQ(last, (Json{{"receivedBytes", 1507}, {"file", {{"path", (job.dir / "doc.psd").string()}, {"sizeBytes", 1507}}}}));
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(read_bytes(job.dir / "doc.psd"), expected);

  ErrorReply first = err(call_raw("export_write_file_chunk", job.chunk_meta("fresh.psb", 5, false), c));
  EXPECT_EQ(first.message, "Chunk at offset 5 of fresh.psb has no earlier chunks; start at offset 0");
  ErrorReply empty = err(call_raw("export_write_file_chunk", job.chunk_meta("fresh.psb", 0, false), {}));
  EXPECT_EQ(empty.message, "Only the final chunk may be empty");
  // An empty chunk is allowed only as the final one; sent alone at offset 0 it makes an empty
  // file.
  Json empty_final = ok(call_raw("export_write_file_chunk", job.chunk_meta("empty.json", 0, true), {}));
  EXPECT_EQ(empty_final["receivedBytes"], 0);
  EXPECT_EQ(empty_final["file"]["sizeBytes"], 0);
  EXPECT_EQ(fs::file_size(job.dir / "empty.json"), 0u);

  // Offset 0 again starts the file over.
  ok(call_raw("export_write_file_chunk", job.chunk_meta("other.pdf", 0, false), a));
  // One temporary, not two: the restart must not leave the earlier one lying beside the new.
  EXPECT_EQ(job.temporaries().size(), 1u);
  Json restarted = ok(call_raw("export_write_file_chunk", job.chunk_meta("other.pdf", 1000, true), c));
  // 1000 + 7 bytes. Had the first 7 bytes been kept, the total would be 1014.
  EXPECT_EQ(restarted["receivedBytes"], 1007);
  EXPECT_TRUE(job.temporaries().empty());

  // A recorded name is refused at its first chunk; the file stays as written, one entry.
  ErrorReply again = err(call_raw("export_write_file_chunk", job.chunk_meta("doc.psd", 0, true), c));
  EXPECT_EQ(again.code, "already_exists");
  EXPECT_EQ(read_bytes(job.dir / "doc.psd"), expected);
  EXPECT_TRUE(job.temporaries().empty());
  // A foreign file of the name is refused at every chunk.
  write_bytes(job.dir / "user.psd", {1});
  EXPECT_EQ(err(call_raw("export_write_file_chunk", job.chunk_meta("user.psd", 0, false), c)).code, "already_exists");
  // The three completed uploads are listed; user.psd, put there by the test, and the refused
  // fresh.psb are not.
  Json done = ok(call_json("export_finish", {{"jobId", job.id}}));
  EXPECT_EQ(done["files"], (Json{(job.dir / "doc.psd").string(), (job.dir / "empty.json").string(),
                                 (job.dir / "other.pdf").string()}));
}

TEST(ExportWriteFileChunk, LimitsAreCheckedBeforeAnythingIsWritten) {
  JobFixture job("chunk-limits");
  Bytes one(1, 1);
  // The limit applies to offset plus chunk length, so one byte at a high offset is enough and no
  // huge body is needed: 4294967296 + 1 is just over 4096 MiB and is rounded up to 4097.
  ErrorReply psb = err(call_raw("export_write_file_chunk", job.chunk_meta("x.psb", 4294967296ull, false), one));
  EXPECT_EQ(psb.code, "file_too_large");
  EXPECT_EQ(psb.message, "x.psb is 4097 MB; at most 4096 MB is allowed");
  ErrorReply psd = err(call_raw("export_write_file_chunk", job.chunk_meta("x.PSD", 2147483648ull, false), one));
  EXPECT_EQ(psd.message, "x.PSD is 2049 MB; at most 2048 MB is allowed");
  // Exactly at the cap passes the size test (and then needs earlier chunks).
  ErrorReply at_cap = err(call_raw("export_write_file_chunk", job.chunk_meta("x.psd", 2147483647ull, false), one));
  EXPECT_EQ(at_cap.message, "Chunk at offset 2147483647 of x.psd has no earlier chunks; start at offset 0");
  // UINT64_MAX + 1 would wrap to 0 and slip under any cap, so the sum has to be checked for
  // overflow before it is compared.
  ErrorReply overflow = err(call_raw("export_write_file_chunk", job.chunk_meta("x.psd", UINT64_MAX, false), one));
  EXPECT_EQ(overflow.message, "Chunk offset overflows");
  ErrorReply name = err(call_raw("export_write_file_chunk", job.chunk_meta("a/b.psd", 0, false), one));
  EXPECT_EQ(name.message, "Invalid export file name a/b.psd: use a plain name without folders");
  EXPECT_TRUE(list_names(job.dir).empty());
}

TEST(ExportWriteFileChunk, AFailedAppendLeavesNothingBehind) {
  JobFixture job("chunk-fail");
  ok(call_raw("export_write_file_chunk", job.chunk_meta("big.psd", 0, false), Bytes(4096, 1)));
  // The file size limit makes the next append fail with EFBIG.
  struct sigaction ignore {}, old {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
  // command can report.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit before {};
  ::getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit small = before;
  // Only the soft limit is lowered, so it can be raised again without privileges. The first 4096
  // bytes fit under 65536, but the append would reach 204096.
  small.rlim_cur = 65536;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The reply is only stored here and examined after the limit and the signal handler are
  // restored, because both apply to the whole process, the test's own output files included.
  Reply reply = call_raw("export_write_file_chunk", job.chunk_meta("big.psd", 4096, false), Bytes(200000, 2));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &old, nullptr);
  ErrorReply r = err(reply);
  EXPECT_EQ(r.code, "io");
  // The path is that of the temporary, the file name with a dot in front and a varying suffix, so
  // only the start is compared.
  EXPECT_EQ(r.message.rfind("Cannot write " + job.dir.string() + "/.big.psd.", 0), 0u) << r.message;
  EXPECT_TRUE(job.temporaries().empty());
  // 4096 would have been the right next offset. Being told to start at 0 shows that the failed
  // append discarded the whole upload, not just its last chunk.
  ErrorReply next = err(call_raw("export_write_file_chunk", job.chunk_meta("big.psd", 4096, false), Bytes(10, 2)));
  EXPECT_EQ(next.message, "Chunk at offset 4096 of big.psd has no earlier chunks; start at offset 0");
}

TEST(ExportWriteFileChunk, EndingTheJobDropsUploadsInProgress) {
  JobFixture job("chunk-end");
  ok(call_raw("export_write_file_chunk", job.chunk_meta("a.psb", 0, false), Bytes(10, 1)));
  EXPECT_EQ(job.temporaries().size(), 1u);
  // Finishing succeeds although a.psb still lacks its final chunk; the partial data is dropped,
  // not published.
  ok(call_json("export_finish", {{"jobId", job.id}}));
  EXPECT_TRUE(job.temporaries().empty());
  // The offset continues the upload correctly, so the refusal comes from the ended job alone.
  ErrorReply r = err(call_raw("export_write_file_chunk", job.chunk_meta("a.psb", 10, true), Bytes(10, 1)));
  EXPECT_EQ(r.message, "No export job " + job.id);
  // The export folder itself outlives the job, otherwise listing it would throw; it is merely
  // empty.
  EXPECT_TRUE(list_names(job.dir).empty());
}
