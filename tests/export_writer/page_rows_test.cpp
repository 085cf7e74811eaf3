// Page files encoded in the core from raw rows sent in bands: placed on a
// white sheet with their crop marks, written with print metadata, checked by
// outside readers; and every way a page can be fed wrongly.
#include <gtest/gtest.h>

#include "export_test_support.hpp"
#include "export_writer/export_writes.hpp"

using namespace nubo;
using namespace nubo::ewtest;

namespace {

struct PageJob {
  fs::path base;
  std::string id;
  fs::path dir;
  explicit PageJob(const std::string& tag) {
    base = granted_base(tag);
    Json job = begin_export(base);
    id = job["jobId"];
    dir = job["dir"].get<std::string>();
  }
  ~PageJob() {
    call_json("export_cancel", {{"jobId", id}});
    fs::remove_all(base);
  }
  Json request(const std::string& name, const std::string& format, Json content, Json marks = nullptr, int width = 0,
               int height = 0) const {
    Json quality = format == "jpeg" ? Json(100) : Json(nullptr);
    return Json{{"jobId", id},        {"fileName", name},     {"format", format},  {"dpi", 300}, {"quality", quality},
                {"widthPx", width},   {"heightPx", height},   {"content", content}, {"marks", marks}};
  }
  Reply begin(const Json& request) const { return call_json("export_page_begin", {{"request", request}}); }
  Reply rows(const std::string& name, int row, int rows, Bytes body) const {
    return call_raw("export_page_rows", {{"jobId", id}, {"fileName", name}, {"row", row}, {"rows", rows}}, std::move(body));
  }
  Reply write(const std::string& name) const { return call_json("export_page_write", {{"jobId", id}, {"fileName", name}}); }
};

Json content(int x, int y, int w, int h) { return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// RGBA rows of a content picture: a colour that tells each pixel's place.
Bytes picture_rows(int width, int first, int rows) {
  Bytes out;
  out.reserve(std::size_t(width) * rows * 4);
  for (int y = first; y < first + rows; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<std::uint8_t>(40 + (x * 3) % 160));
      out.push_back(static_cast<std::uint8_t>(30 + (y * 5) % 170));
      out.push_back(static_cast<std::uint8_t>(90));
      out.push_back(255);
    }
  }
  return out;
}

// Sends the content in bands of `band` rows.
void send_bands(const PageJob& job, const std::string& name, int width, int height, int band) {
  for (int y = 0; y < height; y += band) {
    int rows = std::min(band, height - y);
    Json r = ok(job.rows(name, y, rows, picture_rows(width, y, rows)));
    EXPECT_EQ(r["receivedRows"], y + rows);
  }
}

// The file's pixels as RGBA, read by ImageMagick.
Bytes rgba_of(const fs::path& file) {
  std::string raw = run_shell("convert " + quote(file) + " -depth 8 rgba:- 2>/dev/null");
  return Bytes(raw.begin(), raw.end());
}

}  // namespace

TEST(ExportPageRows, PngPageHasItsContentMarginsAndMarksExactly) {
  if (!have_tool("convert") || !have_tool("pngcheck")) GTEST_SKIP() << "ImageMagick and pngcheck are needed";
  PageJob job("page-png");
  // A 60 × 50 page: 40 × 30 of content at (10, 12); a 1 px vertical mark at
  // x 13 from y 0 to 5, a 2 px horizontal one at y 20 from x 0 to 4.
  Json marks = {{"strokePx", 1}, {"segments", {{{"x1", 13}, {"y1", 0}, {"x2", 13}, {"y2", 5}}}}};
  ok(job.begin(job.request("p.png", "png", content(10, 12, 40, 30), marks, 60, 50)));
  send_bands(job, "p.png", 40, 30, 7);  // bands that do not divide the content
  Json r = ok(job.write("p.png"));
  EXPECT_EQ(r, (Json{{"path", (job.dir / "p.png").string()}, {"fileName", "p.png"}, {"bytesWritten", fs::file_size(job.dir / "p.png")},
                     {"widthPx", 60}, {"heightPx", 50}, {"dpi", 300}}));
  std::string check = run_shell("pngcheck -v " + quote(job.dir / "p.png") + " 2>&1");
  EXPECT_NE(check.find("11811 pixels/meter (300 dpi)"), std::string::npos) << check;
  EXPECT_NE(check.find("sRGB"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;

  Bytes px = rgba_of(job.dir / "p.png");
  ASSERT_EQ(px.size(), 60u * 50 * 4);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &px[(std::size_t(y) * 60 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<int, 4> white{255, 255, 255, 255}, black{0, 0, 0, 255};
  Bytes expected = picture_rows(40, 0, 30);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 60; ++x) {
      std::array<int, 4> want = white;
      if (x >= 10 && x < 50 && y >= 12 && y < 42) {
        const std::uint8_t* e = &expected[(std::size_t(y - 12) * 40 + (x - 10)) * 4];
        want = {e[0], e[1], e[2], e[3]};
      }
      if (x == 13 && y < 5) want = black;
      ASSERT_EQ(at(x, y), want) << x << ", " << y;
    }
  }
  Json done = ok(call_json("export_finish", {{"jobId", job.id}}));
  EXPECT_EQ(done["files"], (Json{(job.dir / "p.png").string()}));
}

TEST(ExportPageRows, JpegPageIsA420PrintPageWithMarksOfTheirStrokeWidth) {
  if (!have_tool("identify") || !have_tool("exiftool")) GTEST_SKIP() << "ImageMagick and exiftool are needed";
  PageJob job("page-jpeg");
  // Even strokes cover the pixel before the line and the one after it, as a
  // canvas strokes a line through a pixel edge; odd ones centre on the pixel.
  Json marks = {{"strokePx", 4},
                {"segments", {{{"x1", 0}, {"y1", 8}, {"x2", 16}, {"y2", 8}}, {{"x1", 100}, {"y1", 140}, {"x2", 100}, {"y2", 160}}}}};
  ok(job.begin(job.request("Trang 1.jpg", "jpeg", content(24, 24, 160, 112), marks, 208, 160)));
  send_bands(job, "Trang 1.jpg", 160, 112, 64);
  Json r = ok(job.write("Trang 1.jpg"));
  EXPECT_EQ(r["widthPx"], 208);
  EXPECT_EQ(r["heightPx"], 160);
  const fs::path file = job.dir / "Trang 1.jpg";
  EXPECT_EQ(run_shell("identify -format '%w %h %Q %[jpeg:sampling-factor] %x %U' " + quote(file)),
            "208 160 100 2x2,1x1,1x1 300 PixelsPerInch");
  std::string exif = run_shell("exiftool -s3 -ProfileDescription " + quote(file));
  EXPECT_EQ(exif, "sRGB IEC61966-2.1\n");

  Bytes px = rgba_of(file);
  ASSERT_EQ(px.size(), 208u * 160 * 4);
  auto grey = [&](int x, int y) {
    const std::uint8_t* p = &px[(std::size_t(y) * 208 + x) * 4];
    return (p[0] + p[1] + p[2]) / 3;
  };
  // The horizontal mark covers rows 6..9 from x 0 to 15; the vertical one columns 98..101 from y 140.
  EXPECT_LT(grey(4, 6), 40);
  EXPECT_LT(grey(4, 9), 40);
  EXPECT_GT(grey(4, 11), 215);
  EXPECT_LT(grey(98, 150), 40);
  EXPECT_LT(grey(101, 150), 40);
  EXPECT_GT(grey(104, 150), 215);
  EXPECT_GT(grey(200, 4), 215);  // margin
  // The content: within JPEG's error of the colours sent.
  Bytes sent = picture_rows(160, 0, 112);
  double error = 0;
  for (int y = 0; y < 112; ++y) {
    for (int x = 0; x < 160; ++x) {
      for (int c = 0; c < 3; ++c) {
        error += std::abs(int(px[(std::size_t(y + 24) * 208 + x + 24) * 4 + c]) - int(sent[(std::size_t(y) * 160 + x) * 4 + c]));
      }
    }
  }
  EXPECT_LT(error / (160.0 * 112 * 3), 3.0);
}

TEST(ExportPageRows, RefusesPagesThatCannotBeMadeBeforeAnyRow) {
  PageJob job("page-begin");
  struct Case {
    Json request;
    std::string code, message;
  };
  Json diagonal = {{"strokePx", 1}, {"segments", {{{"x1", 0}, {"y1", 0}, {"x2", 5}, {"y2", 5}}}}};
  Json no_stroke = {{"strokePx", 0}, {"segments", {{{"x1", 0}, {"y1", 0}, {"x2", 5}, {"y2", 0}}}}};
  Json no_quality = job.request("q.jpg", "jpeg", content(0, 0, 4, 4), nullptr, 4, 4);
  no_quality["quality"] = nullptr;
  Json dpi0 = job.request("d.jpg", "jpeg", content(0, 0, 4, 4), nullptr, 4, 4);
  dpi0["dpi"] = 0;
  std::vector<Case> cases = {
      {job.request("a.png", "jpeg", content(0, 0, 4, 4), nullptr, 4, 4), "path_rejected",
       "Export file a.png must end in one of [jpg, jpeg]"},
      {job.request("../a.jpg", "jpeg", content(0, 0, 4, 4), nullptr, 4, 4), "path_rejected",
       "Invalid export file name ../a.jpg: use a plain name without folders"},
      {dpi0, "invalid_argument", "dpi must be between 1 and 65535"},
      {no_quality, "invalid_argument", "A JPEG page needs a quality from 1 to 100"},
      {job.request("o.png", "png", content(2, 0, 4, 4), nullptr, 5, 4), "invalid_argument",
       "The 4×4 px content at 2, 0 does not fit in the 5×4 px page"},
      {job.request("e.png", "png", content(0, 0, 0, 4), nullptr, 5, 4), "invalid_argument",
       "The 0×4 px content at 0, 0 does not fit in the 5×4 px page"},
      {job.request("w.png", "png", content(0, 0, 4, 4), nullptr, 30001, 4), "invalid_argument",
       "A 30001×4 px page is outside the 30,000 px a side and 268,435,456 px of a page"},
      {job.request("g.png", "png", content(0, 0, 4, 4), nullptr, 20000, 20000), "invalid_argument",
       "A 20000×20000 px page is outside the 30,000 px a side and 268,435,456 px of a page"},
      {job.request("m.png", "png", content(0, 0, 4, 4), diagonal, 8, 8), "invalid_argument",
       "A crop mark must run along x or y"},
      {job.request("s.png", "png", content(0, 0, 4, 4), no_stroke, 8, 8), "invalid_argument",
       "Crop marks need a stroke of 1 to 1000 px"},
  };
  for (const auto& c : cases) {
    ErrorReply r = err(job.begin(c.request));
    EXPECT_EQ(r.code, c.code) << c.request.dump();
    EXPECT_EQ(r.message, c.message) << c.request.dump();
  }
  // A malformed record is refused as such.
  Json extra = job.request("x.png", "png", content(0, 0, 4, 4), nullptr, 4, 4);
  extra["extra"] = 1;
  Reply rejected = job.begin(extra);
  EXPECT_EQ(rejected.kind, Reply::Kind::Rejected);
  EXPECT_NE(rejected.body.find("unknown field `extra`"), std::string::npos) << rejected.body;
  ErrorReply unknown = err(call_json("export_page_begin", {{"request", [&] {
                                       Json r = job.request("u.png", "png", content(0, 0, 4, 4), nullptr, 4, 4);
                                       r["jobId"] = "nope";
                                       return r;
                                     }()}}));
  EXPECT_EQ(unknown.code, "not_found");
  EXPECT_TRUE(list_names(job.dir).empty());
}

TEST(ExportPageRows, RowsComeInOrderAndAPageIsWrittenOnlyWhole) {
  PageJob job("page-rows");
  ok(job.begin(job.request("a.png", "png", content(0, 0, 8, 10), nullptr, 8, 10)));
  struct Case {
    int row, rows;
    std::size_t bytes;
    std::string message;
  };
  std::vector<Case> refusals = {
      {3, 2, 8 * 2 * 4, "Rows of a.png are out of order: row 3, expected 0"},
      {0, 0, 0, "a.png has 10 rows left, not 0"},
      {0, 11, 8 * 11 * 4, "a.png has 10 rows left, not 11"},
      {0, 2, 8 * 2 * 4 - 1, "Rows of a.png need 64 bytes (2 rows of 8 RGBA pixels), got 63"},
  };
  for (const auto& c : refusals) {
    ErrorReply r = err(job.rows("a.png", c.row, c.rows, Bytes(c.bytes, 0)));
    EXPECT_EQ(r.code, "invalid_argument");
    EXPECT_EQ(r.message, c.message);
    // A refused band drops the page: it is begun again.
    ErrorReply gone = err(job.rows("a.png", 0, 1, Bytes(32, 0)));
    EXPECT_EQ(gone.message, "a.png was not begun in this export");
    ok(job.begin(job.request("a.png", "png", content(0, 0, 8, 10), nullptr, 8, 10)));
  }
  ok(job.rows("a.png", 0, 6, picture_rows(8, 0, 6)));
  ErrorReply early = err(job.write("a.png"));
  EXPECT_EQ(early.message, "a.png has 6 of 10 rows; send the rest before writing it");
  // Begun again under its name, a page starts afresh.
  ok(job.begin(job.request("a.png", "png", content(0, 0, 8, 10), nullptr, 8, 10)));
  send_bands(job, "a.png", 8, 10, 10);
  ok(job.write("a.png"));
  // Written once: its name is taken, for rows and for a new page alike.
  EXPECT_EQ(err(job.write("a.png")).message, "a.png was not begun in this export");
  ErrorReply again = err(job.begin(job.request("a.png", "png", content(0, 0, 8, 10), nullptr, 8, 10)));
  EXPECT_EQ(again.code, "already_exists");
  // A file of the folder that the job did not write is never a page's name.
  write_bytes(job.dir / "theirs.jpg", {1});
  EXPECT_EQ(err(job.begin(job.request("theirs.jpg", "jpeg", content(0, 0, 4, 4), nullptr, 4, 4))).code, "already_exists");
  ErrorReply header = err(call_raw("export_page_rows", {{"jobId", job.id}, {"fileName", "a.png"}, {"row", -1}, {"rows", 1}}, Bytes(4, 0)));
  EXPECT_EQ(header.message.rfind("Invalid nubo-export header: ", 0), 0u) << header.message;
  fs::remove(job.dir / "theirs.jpg");
}

TEST(ExportPageRows, EndingTheJobDropsPagesInProgressAndLeavesNothing) {
  for (const char* end : {"export_cancel", "export_finish"}) {
    PageJob job(std::string("page-end-") + end);
    ok(job.begin(job.request("a.jpg", "jpeg", content(0, 0, 16, 16), nullptr, 16, 16)));
    ok(job.rows("a.jpg", 0, 8, picture_rows(16, 0, 8)));
    // Half a page whose encoded bytes already outgrew the encoder's first
    // output buffer, as a print page has when the export is cancelled.
    ok(job.begin(job.request("big.jpg", "jpeg", content(0, 0, 512, 256), nullptr, 512, 256)));
    send_bands(job, "big.jpg", 512, 128, 64);
    ok(job.begin(job.request("b.png", "png", content(0, 0, 4, 4), nullptr, 4, 4)));
    send_bands(job, "b.png", 4, 4, 4);
    ok(job.write("b.png"));
    Json ended = ok(call_json(end, {{"jobId", job.id}}));
    // The rest of a page of an ended job is refused; nothing half made is left.
    ErrorReply late = err(job.rows("a.jpg", 8, 8, picture_rows(16, 8, 8)));
    EXPECT_EQ(late.code, "not_found") << end;
    if (std::string(end) == "export_finish") {
      EXPECT_EQ(ended["files"], (Json{(job.dir / "b.png").string()}));
      EXPECT_EQ(list_names(job.dir), (std::vector<std::string>{"b.png"}));
    } else {
      EXPECT_FALSE(fs::exists(job.dir));
    }
  }
}
