/*
 * Drives the command that turns a job's JPEGs into a PDF, mostly through the same JSON and raw
 * calls a client makes, and compares the bytes on disk with exact offsets and strings. A test
 * opens a job, stores page images in its folder, asks for a PDF that names those images with sizes
 * in millimetres, then reads the result back. Images must be stored before the build, because a
 * page may only name a JPEG the same job wrote. Two tests also call the writer directly, for input
 * the commands cannot carry or would not produce. Checks with outside PDF tools run only where the
 * tools are installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "export_pdf/pdf_writer.hpp"
#include "export_test_support.hpp"
#include "export_writer/export_writes.hpp"
#include "print_metadata/srgb_profile.hpp"

using namespace nubo;
using namespace nubo::ewtest;

namespace {

// Owns one export job and its granted base folder for the length of a test. The destructor cancels
// the job before deleting the base, and ignores the reply, so it also runs when a test stops early
// on a failed assertion.
struct PdfJob {
  fs::path base;
  std::string id;
  fs::path dir;
  explicit PdfJob(const std::string& tag) {
    base = granted_base(tag);
    Json job = begin_export(base);
    id = job["jobId"];
    dir = job["dir"].get<std::string>();
  }
  ~PdfJob() {
    call_json("export_cancel", {{"jobId", id}});
    fs::remove_all(base);
  }
  // Returns the file as the job stored it, not the bytes passed in, because the PDF has to embed
  // what is on disk.
  Bytes page(const std::string& name, const Bytes& jpeg) {
    ok(call_raw("export_write_image", {{"jobId", id}, {"fileName", name}, {"format", "jpeg"}, {"dpi", 300}}, jpeg));
    return read_bytes(dir / name);
  }
  // Hands back the raw reply, so that a caller can expect success, a command error or a request
  // rejected as malformed.
  Reply build(const std::string& file, const Json& pages) {
    return call_json("export_build_pdf", {{"request", {{"jobId", id}, {"fileName", file}, {"pages", pages}}}});
  }
  // Collects the names that start with a dot; an empty result shows that a build, finished or
  // refused, left no working file behind.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& n : list_names(dir)) {
      if (n[0] == '.') out.push_back(n);
    }
    return out;
  }
};

// One entry of the request's page list. Sizes travel as doubles in millimetres, which lets a test
// send a negative zero or the smallest positive double.
Json page(const std::string& file, double w, double h) {
  return Json{{"imageFile", file}, {"widthMm", w}, {"heightMm", h}};
}

// For a PDF read whole into a string, the result is the byte offset in the file, so it can be
// compared with offsets in the cross-reference table.
std::size_t find(const std::string& hay, const std::string& needle) { return hay.find(needle); }

}  // namespace

TEST(PdfNumbers, FourDecimalsWithoutTrailingZeros) {
  const std::vector<std::pair<double, std::string>> cases = {
      {210.0 / 25.4 * 72.0, "595.2756"}, {297.0 / 25.4 * 72.0, "841.8898"}, {72.0, "72"},     {100.0, "100"},
      {0.00004, "0"},                     {0.0, "0"},                       {0.5, "0.5"},    {14400.0, "14400"},
      {0.03125, "0.0312"},  // an exact tie goes to the even digit
      {0.09375, "0.0938"},                {1.00005, "1.0001"},              {-0.00001, "-0"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(format_pdf_number(v), text) << v;
  // The second formatter keeps as many digits as the double needs and uses no exponent for 1e-5.
  // Its spelling of NaN and of negative zero shows up in the page size errors tested below.
  EXPECT_EQ(format_shortest_double(5080.0), "5080");
  EXPECT_EQ(format_shortest_double(5080.0001), "5080.0001");
  EXPECT_EQ(format_shortest_double(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_shortest_double(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(format_shortest_double(std::nan("")), "NaN");
  EXPECT_EQ(format_shortest_double(-1.0), "-1");
  EXPECT_EQ(format_shortest_double(1e-5), "0.00001");
}

TEST(PdfPreview, OnePageHasTheExactLayout) {
  PdfJob job("pdf-layout");
  Bytes jpeg = job.page("p1.jpg", make_jpeg(300, 200));
  Json path = ok(job.build("preview.pdf", Json::array({page("p1.jpg", 210, 297)})));
  EXPECT_EQ(path, (job.dir / "preview.pdf").string());
  std::string pdf = as_string(read_bytes(job.dir / "preview.pdf"));

  // The header is 9 bytes of version line plus 6 of binary comment, so object 1 starts at 15.
  // Objects 1 to 4 do not depend on the page's size or picture here, which is why their offsets
  // can be fixed numbers.
  EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_EQ(find(pdf, "1 0 obj\n"), 15u);
  EXPECT_EQ(find(pdf, "2 0 obj\n"), 64u);
  EXPECT_EQ(find(pdf, "3 0 obj\n"), 121u);
  EXPECT_EQ(find(pdf, "4 0 obj\n"), 2724u);
  EXPECT_EQ(find(pdf, "5 0 obj\n"), 2795u);
  EXPECT_NE(find(pdf, "<< /Type /Pages /Count 1 /Kids [5 0 R] >>"), std::string::npos);
  EXPECT_NE(find(pdf, "<< /N 3 /Alternate /DeviceRGB /Length 2524 >>\nstream\n"), std::string::npos);
  auto profile = srgb_icc_profile();
  // The profile's stream starts after the 8 bytes of "3 0 obj" with its newline and the 53 bytes
  // of dictionary and stream keyword. Then 121 + 8 + 53 + 2524 = 2706, and 18 bytes of closing
  // keywords lead to object 4 at 2724.
  EXPECT_EQ(pdf.substr(121 + 8 + 53, 2524), std::string(profile.begin(), profile.end()));
  EXPECT_NE(find(pdf, "/MediaBox [0 0 595.2756 841.8898] /Resources << /XObject << /Im0 6 0 R >> >> /Contents 7 0 R"),
            std::string::npos);
  EXPECT_NE(find(pdf, "/Width 300 /Height 200 /ColorSpace [/ICCBased 3 0 R] /BitsPerComponent 8 /Filter /DCTDecode "
                      "/Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + as_string(jpeg) + "\nendstream"),
            std::string::npos);
  // The matrix stretches the one-unit image square over the whole page. Length 41 counts the
  // newline after Q: 2 for q, 29 for the matrix line, 8 for the Do line and 2 for Q.
  EXPECT_NE(find(pdf, "<< /Length 41 >>\nstream\nq\n595.2756 0 0 841.8898 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"),
            std::string::npos);
  // Cross-reference table: 7 objects, 20-byte entries that point at each object.
  std::size_t xref = find(pdf, "xref\n0 8\n0000000000 65535 f \n");
  // The loop computes positions from this offset, so a missing table has to stop the test here.
  ASSERT_NE(xref, std::string::npos);
  for (int k = 1; k <= 7; ++k) {
    // The two lines before the entries take 9 bytes and entry 0 is the free one, so object k's
    // entry begins at 9 + 20k. For object 1 that is byte 29 of the table.
    std::string entry = pdf.substr(xref + 9 + 20 * k, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n");
    std::size_t offset = std::stoul(entry.substr(0, 10));
    // The compared length is the digits of k plus the 7 bytes of " 0 obj" and its newline, so the
    // offset must hit the object's first digit exactly.
    EXPECT_EQ(pdf.substr(offset, std::to_string(k).size() + 7), std::to_string(k) + " 0 obj\n");
  }
  // Taking the rest of the string from the end of entry 7 also proves that nothing follows the
  // end-of-file line.
  EXPECT_EQ(pdf.substr(xref + 9 + 20 * 8), "trailer\n<< /Size 8 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" +
                                               std::to_string(xref) + "\n%%EOF\n");

  if (have_tool("qpdf")) {
    int status = 0;
    std::string check = run_shell("qpdf --check " + quote(job.dir / "preview.pdf") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  }
  if (have_tool("pdfinfo")) {
    std::string info = run_shell("pdfinfo " + quote(job.dir / "preview.pdf") + " 2>&1");
    EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Nubo Album 0.3.0"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           RGB preview"), std::string::npos) << info;
    EXPECT_NE(info.find("PDF version:     1.4"), std::string::npos) << info;
  }
  EXPECT_TRUE(job.temporaries().empty());
}

TEST(PdfPreview, PagesEmbedTheirJpegsByteForByte) {
  PdfJob job("pdf-pages");
  Bytes rgb = job.page("rgb.jpg", make_jpeg(64, 32));
  Bytes gray = job.page("gray.jpg", make_jpeg(40, 50, 1));
  // Sizes chosen for easy points: 25.4 mm is 72, and the upper limit of 5080 mm is 14400. Each
  // page takes three objects after the four shared ones, so pages sit at 5, 8 and 11, and 4 + 3 ×
  // 3 = 13 objects plus the free entry give 14. The RGB file appears twice to show that an image
  // may be reused.
  Json pages = Json::array({page("rgb.jpg", 25.4, 25.4), page("gray.jpg", 5080, 100), page("rgb.jpg", 100, 100)});
  ok(job.build("book.pdf", pages));
  std::string pdf = as_string(read_bytes(job.dir / "book.pdf"));
  EXPECT_NE(find(pdf, "/Count 3 /Kids [5 0 R 8 0 R 11 0 R]"), std::string::npos);
  EXPECT_NE(find(pdf, "/MediaBox [0 0 72 72]"), std::string::npos);
  EXPECT_NE(find(pdf, "/MediaBox [0 0 14400 283.4646]"), std::string::npos);
  EXPECT_NE(find(pdf, "/Im1 9 0 R"), std::string::npos);
  EXPECT_NE(find(pdf, "/Width 40 /Height 50 /ColorSpace /DeviceGray"), std::string::npos);
  EXPECT_NE(find(pdf, "xref\n0 14\n"), std::string::npos);
  EXPECT_NE(find(pdf, "/Size 14 "), std::string::npos);

  fs::path out = job.dir / "book.pdf";
  if (have_tool("pdfimages")) {
    std::string list = run_shell("pdfimages -list " + quote(out) + " 2>&1");
    EXPECT_TRUE(std::regex_search(list, std::regex(R"(1\s+0\s+image\s+64\s+32\s+icc\s+3\s+8\s+jpeg)"))) << list;
    EXPECT_TRUE(std::regex_search(list, std::regex(R"(2\s+1\s+image\s+40\s+50\s+gray\s+1\s+8\s+jpeg)"))) << list;
    // Extracted pictures go to the base folder, beside the job's folder and not in it.
    fs::path prefix = job.base / "img";
    run_shell("pdfimages -j " + quote(out) + " " + quote(prefix));
    EXPECT_EQ(read_bytes(job.base / "img-000.jpg"), rgb);
    EXPECT_EQ(read_bytes(job.base / "img-001.jpg"), gray);
    EXPECT_EQ(read_bytes(job.base / "img-002.jpg"), rgb);
  }
  if (have_tool("qpdf")) {
    int status = 0;
    run_shell("qpdf --check " + quote(out) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
  }
}

TEST(PdfPreview, RefusesBadPagesBeforeWritingAnything) {
  PdfJob job("pdf-refuse");
  job.page("p.jpg", make_jpeg(16, 16));
  ok(call_raw("export_write_image", {{"jobId", job.id}, {"fileName", "p.png"}, {"format", "png"}, {"dpi", 300}},
              make_png(8, 8)));
  ok(call_raw("export_write_file", {{"jobId", job.id}, {"fileName", "doc.pdf"}}, Bytes{'%'}));
  write_bytes(job.dir / "user.jpg", make_jpeg(8, 8));

  // Five ways to miss: a PNG of the job, a PDF of the job, a name never written, a JPEG put in the
  // folder by other hands, and a name that differs only in case. The first page is good each time,
  // so one bad page must refuse the whole request.
  for (std::string name : {"p.png", "doc.pdf", "never.jpg", "user.jpg", "P.jpg"}) {
    ErrorReply r = err(job.build("x.pdf", Json::array({page("p.jpg", 10, 10), page(name, 10, 10)})));
    EXPECT_EQ(r.code, "invalid_argument");
    EXPECT_EQ(r.message, name + " is not a JPEG written by this export");
  }
  ErrorReply none = err(job.build("x.pdf", Json::array()));
  EXPECT_EQ(none.code, "invalid_argument");
  EXPECT_EQ(none.message, "A PDF needs at least one page");

  // Sizes are checked before any JPEG is read: the page JPEG is gone here.
  fs::rename(job.dir / "p.jpg", job.base / "away.jpg");
  const std::vector<std::pair<Json, std::string>> sizes = {
      {5080.0001, "5080.0001"}, {0, "0"}, {-1, "-1"}, {-0.0, "-0"}};
  for (const auto& [value, shown] : sizes) {
    // Page one has a good size but a missing file, so the size message can only come if page two's
    // size is checked before page one is opened.
    ErrorReply r = err(job.build("x.pdf", Json::array({page("p.jpg", 10, 10), page("p.jpg", 10, value.get<double>())})));
    EXPECT_EQ(r.message, "Page size must be between 0 and 5080 mm, got " + shown);
  }
  // NaN cannot travel in JSON; the writer refuses it directly.
  try {
    write_pdf_preview(job.dir / "x.pdf", {PdfPageSource{job.dir / "p.jpg", std::nan(""), 10}});
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Page size must be between 0 and 5080 mm, got NaN");
  }
  // The smallest positive value is accepted as a size; the missing JPEG answers.
  ErrorReply tiny = err(job.build("x.pdf", Json::array({page("p.jpg", 4.9e-324, 10)})));
  EXPECT_EQ(tiny.code, "not_found");
  // Compares the start only, since the text after the colon is the reason for the failed open.
  EXPECT_EQ(tiny.message.rfind("Cannot open " + (job.dir / "p.jpg").string() + ": ", 0), 0u) << tiny.message;
  fs::rename(job.base / "away.jpg", job.dir / "p.jpg");

  // Destination rules: a foreign file is refused; bad names too.
  write_bytes(job.dir / "theirs.pdf", {1});
  EXPECT_EQ(err(job.build("theirs.pdf", Json::array({page("p.jpg", 10, 10)}))).code, "already_exists");
  EXPECT_EQ(err(job.build("x.jpg", Json::array({page("p.jpg", 10, 10)}))).message,
            "Export file x.jpg must end in one of [pdf]");
  EXPECT_EQ(err(job.build(".x.pdf", Json::array({page("p.jpg", 10, 10)}))).message,
            "Invalid export file name .x.pdf: use a plain name without folders");
  // Malformed requests are refused before the command runs.
  Reply bad = call_json("export_build_pdf", {{"request", {{"jobId", job.id}, {"fileName", "a.pdf"},
                                                          {"pages", Json::array({{{"imageFile", "p.jpg"}, {"widthMm", 1}}})}}}});
  // A page without heightMm is Rejected, a different kind of reply from the errors above that
  // carry a code.
  EXPECT_EQ(bad.kind, Reply::Kind::Rejected);
  EXPECT_FALSE(fs::exists(job.dir / "x.pdf"));
  EXPECT_TRUE(job.temporaries().empty());

  // The same name twice in the job is refused; the first PDF stays.
  ok(job.build("twice.pdf", Json::array({page("p.jpg", 10, 10)})));
  std::string first = as_string(read_bytes(job.dir / "twice.pdf"));
  // The second request has two pages, so a replaced file would show a count of 2 as well as
  // different bytes.
  Reply second = job.build("twice.pdf", Json::array({page("p.jpg", 10, 10), page("p.jpg", 20, 20)}));
  ASSERT_EQ(second.kind, Reply::Kind::Error);
  EXPECT_NE(second.body.find("\"already_exists\""), std::string::npos) << second.body;
  EXPECT_EQ(as_string(read_bytes(job.dir / "twice.pdf")), first);
  EXPECT_EQ(first.find("/Count 2"), std::string::npos);
}

TEST(PdfPreview, ProbeRefusesCmykAndHeadersBeyondTheFirstMebibyte) {
  fs::path dir = make_temp_dir("pdf-probe");
  // A CMYK frame header (4 components) in a structurally valid JPEG.
  Bytes cmyk = make_jpeg(8, 8);
  // From the 0xFF of the frame marker, two bytes of marker, two of length, one of precision and
  // four of height and width put the component count at i + 9. The loop bound keeps that byte
  // inside the file.
  for (std::size_t i = 2; i + 9 < cmyk.size(); ++i) {
    if (cmyk[i] == 0xFF && cmyk[i + 1] == 0xC0) {
      cmyk[i + 9] = 4;
      break;
    }
  }
  write_bytes(dir / "cmyk.jpg", cmyk);
  try {
    write_pdf_preview(dir / "out.pdf", {PdfPageSource{dir / "cmyk.jpg", 10, 10}});
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(e.message(), (dir / "cmyk.jpg").string() + " is not an RGB or grayscale JPEG");
  }
  // 17 comment segments of ~64 KiB push the frame header past 1 MiB.
  Bytes big = make_jpeg(8, 8);
  // 16 segments of 65,000 bytes stay just below 1,048,576; the seventeenth passes it, at
  // 1,105,000. The file itself is complete, so the error below reflects how much of it is read,
  // not a cut file.
  for (int i = 0; i < 17; ++i) big = insert_segment_after_soi(big, 0xFE, Bytes(65000, 'c'));
  write_bytes(dir / "big.jpg", big);
  try {
    write_pdf_preview(dir / "out.pdf", {PdfPageSource{dir / "big.jpg", 10, 10}});
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::DecodeFailed);
    EXPECT_EQ(e.message(), "Not a valid JPEG: segment runs past the end of the file");
  }
  // An exact listing shows that neither the output nor a working file remains after the two
  // refusals.
  EXPECT_EQ(list_names(dir), (std::vector<std::string>{"big.jpg", "cmyk.jpg"}));
  fs::remove_all(dir);
}
