/*
 * Covers text recognition in two layers: the functions that parse, order and map the helper's
 * output, then the recognize_text_in_image command that uses a helper through VisionApp. The
 * command checks the base64 PNG, writes a padded and sometimes enlarged copy to import-work, and
 * gives its path to the helper as "$2". The helper answers on stdout with LANG and LINE rows, and
 * the reply gives boxes as fractions of the received image. Tests that reach the helper also check
 * that no copy stays in import-work, even after a failure.
 */
#include <gtest/gtest.h>

#include "imaging_engine/image.hpp"
#include "vision/text_recognition.hpp"
#include "vision/vision_text.hpp"
#include "vision_app.hpp"

using namespace vision_test;
using nubo::Json;
namespace nv = nubo::vision;

namespace {

std::string png_base64_of(const fs::path& file) { return nv::base64_encode(read_file(file)); }

// The file is read before d goes out of scope and deletes its folder. EXPECT is used because
// ASSERT cannot appear in a function that returns a value.
std::string grey_png_base64(unsigned w, unsigned h, std::uint8_t value = 128) {
  TempDir d;
  auto f = d / "g.png";
  EXPECT_TRUE(write_grey_png(f, w, h, value));
  return png_base64_of(f);
}

// The doubled braces build an object inside an object: {"request": {"pngBase64": ...}}.
Json ocr_request(const std::string& b64) { return {{"request", {{"pngBase64", b64}}}}; }

// A folder that cannot be opened counts as 0 entries, the same as an empty one.
std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

}  // namespace

TEST(OcrOutputParsing, KeepsOnlyWellFormedLinesAndTheLastLanguageList) {
  // A LINE row holds confidence, x, y, width and height, then a tab and the text. Pieces that are
  // not numbers are skipped, so "x" still leaves five values, while six numbers, nan, inf, a
  // missing tab or blank text drop the row.
  std::string out =
      "LANG en-US\n"
      "LANG vi-VT , en-US,,\r\n"
      "LINE 0.9 0.1 0.2 0.3 0.04\tkept\n"
      "LINE 0.9 0.1 0.2 0.3 0.04 0.5\tsix numbers\n"
      "LINE 0.9 nan 0.2 0.3 0.04\tnan\n"
      "LINE 0.9 0.1 inf 0.3 0.04\tinfinite\n"
      "LINE 0.9 0.1 0.2 0.3 0.04 no tab\n"
      "LINE 0.9 0.1 0.2 0.3 0.04\t   \n"
      "LINE 0.9 x 0.1 0.2 0.3 0.04\t  skipped piece  \n"
      "LINE 1.7 0.1 0.2 -0.3 0.04\tover confident\n"
      "LINE -0.2 0.1 0.2 0.3 0.04\tunder confident\n"
      "line 0.9 0.1 0.2 0.3 0.04\tlower case\n";
  auto parsed = nv::parse_ocr_output(out);
  // The second LANG row replaces the first; its pieces are trimmed and the empty ones between
  // commas are dropped.
  EXPECT_EQ(parsed.languages, (std::vector<std::string>{"vi-VT", "en-US"}));
  ASSERT_EQ(parsed.lines.size(), 4u);
  EXPECT_EQ(parsed.lines[0].text, "kept");
  EXPECT_FLOAT_EQ(parsed.lines[0].width, 0.3f);
  EXPECT_EQ(parsed.lines[1].text, "skipped piece");
  EXPECT_FLOAT_EQ(parsed.lines[1].x, 0.1f);
  // Out-of-range values are clamped instead of dropping the row: confidence 1.7 becomes 1 and -0.2
  // becomes 0, and the width -0.3 becomes 0.
  EXPECT_FLOAT_EQ(parsed.lines[2].confidence, 1.0f);
  EXPECT_FLOAT_EQ(parsed.lines[2].width, 0.0f);
  EXPECT_FLOAT_EQ(parsed.lines[3].confidence, 0.0f);
}

TEST(OcrOutputParsing, ReadingOrderGroupsRowsByTheFirstLine) {
  auto line = [](std::string t, float x, float y, float h) {
    nv::TextRecognitionLine l;
    l.text = std::move(t);
    l.x = x;
    l.y = y;
    l.width = 0.2f;
    l.height = h;
    return l;
  };
  // Right: top 0.08, height 0.05 (centre 0.105); Left centred at 0.12; Below at 0.30.
  auto [lines, text] = nv::order_ocr_lines({line("Below", 0.3f, 0.28f, 0.04f), line("Right", 0.6f, 0.08f, 0.05f),
                                            line("Left", 0.1f, 0.10f, 0.04f)});
  // Right has the higher top, yet the centres 0.105 and 0.12 are close enough for one row, and
  // within a row x decides, so Left (0.1) precedes Right (0.6). Rows are joined by a newline,
  // lines in a row by a space.
  EXPECT_EQ(text, "Left Right\nBelow");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Left");
  EXPECT_EQ(nv::order_ocr_lines({}).second, "");
}

TEST(OcrOutputParsing, BoxesMapBackAndLinesInThePaddingDrop) {
  nv::TextRecognitionLine inside, padding;
  inside.text = "in";
  // Padded 120 x 120 with a pad of 10 around 100 x 100.
  inside.x = 20.0f / 120;
  inside.y = 30.0f / 120;
  inside.width = 50.0f / 120;
  inside.height = 100.0f / 120;  // runs past the bottom: clamped
  padding = inside;
  padding.text = "pad";
  padding.x = 1.0f / 120;
  // Spans 1 to 9 px, entirely left of the image that starts at 10, so the line is dropped.
  padding.width = 8.0f / 120;
  auto mapped = nv::map_ocr_box_to_source({inside, padding}, 120, 120, 10, 100, 100);
  ASSERT_EQ(mapped.size(), 1u);
  // Each edge loses the pad and is divided by the source size: (20 - 10) / 100 = 0.1 and (30 - 10)
  // / 100 = 0.2. The height would be 100 / 100 = 1, but only 0.8 is left below 0.2.
  EXPECT_NEAR(mapped[0].x, 0.1f, 1e-5);
  EXPECT_NEAR(mapped[0].y, 0.2f, 1e-5);
  EXPECT_NEAR(mapped[0].width, 0.5f, 1e-5);
  EXPECT_NEAR(mapped[0].height, 0.8f, 1e-5);
}

TEST(TextRecognitionCommand, ReadsTheWeddingCardWithTheRealHelper) {
  VisionApp a;
  a.real_helper();
  auto card = a.root / "card.png";
  ASSERT_TRUE(render_wedding_card(card));
  // White space around the base64 is accepted; a newline inside it is refused in
  // InputChecksInOrder.
  Json r = a.ok("recognize_text_in_image", ocr_request("\n  " + png_base64_of(card) + "  \n"));
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["text"], "Chúc mừng đám cưới\nHappy wedding day 2026");
  EXPECT_EQ(r["languages"], Json::array({"vi-VT", "en-US"}));
  EXPECT_EQ(r["widthPx"], 1400);
  EXPECT_EQ(r["heightPx"], 400);
  EXPECT_EQ(r["dominantColor"].get<std::string>().substr(0, 2), "#0");  // black text
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "lines", "dominantColor", "languages", "widthPx", "heightPx"}));
  ASSERT_EQ(r["lines"].size(), 2u);
  const Json& first = r["lines"][0];
  EXPECT_EQ(first["text"], "Chúc mừng đám cưới");
  // The line's box in the received image: it starts near x 60 px and its baseline is at 150 px.
  EXPECT_NEAR(first["x"].get<double>(), 60.0 / 1400, 0.02);
  EXPECT_NEAR(first["y"].get<double>() + first["height"].get<double>(), 150.0 / 400, 0.06);
  EXPECT_GT(first["confidence"].get<double>(), 0.8);
  EXPECT_EQ(entries_in(a.cache() / "import-work"), 0u);
}

TEST(TextRecognitionCommand, InputChecksInOrder) {
  VisionApp a;
  // This helper succeeds without output, so the errors below come from the input checks and not
  // from a missing helper.
  a.fake_helper("exit 0");
  auto valid = grey_png_base64(8, 8);
  struct Case {
    std::string b64;
    std::string code, message;
  };
  TempDir d;
  auto jpg = d / "x.jpg";
  ASSERT_TRUE(sh(convert_tool() + " -size 8x8 xc:red " + q(jpg)));
  // An empty message means that only the fixed start of the text is checked. In "QUJDRB==" the
  // final B is 000001; the byte needs just its first two bits, and the four left over are not all
  // zero, so a strict decoder refuses it.
  const std::vector<Case> cases = {
      {" \n\t ", "invalid_argument", "pngBase64 is empty"},
      {"data:image/png;base64," + valid, "invalid_argument", ""},
      {valid.substr(0, 40) + "\n" + valid.substr(40), "invalid_argument", ""},
      {"QUJD" "RA", "invalid_argument", ""},  // "ABCD" without its padding
      {"QUJDRB==", "invalid_argument", ""},   // non-zero trailing bits
      {std::string(nv::kMaxOcrBase64Chars + 1, 'A'), "file_too_large", "The image is larger than 32 MB"},
      {nv::base64_encode("not a png at all"), "decode_failed", ""},
      {png_base64_of(jpg), "decode_failed", ""},
      {grey_png_base64(8193, 1), "invalid_argument", "The image is 8193×1 px; text recognition accepts 1–8192 px per edge"},
  };
  for (const auto& c : cases) {
    Json e = a.error("recognize_text_in_image", ocr_request(c.b64));
    ASSERT_TRUE(e.is_object()) << c.b64.substr(0, 40);
    EXPECT_EQ(e["code"], c.code) << c.b64.substr(0, 40) << " " << e.dump();
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message);
    }
    else if (c.code == "invalid_argument") EXPECT_EQ(e["message"].get<std::string>().rfind("pngBase64 is not base64: ", 0), 0u) << e.dump();
    else EXPECT_EQ(e["message"].get<std::string>().rfind("The image is not a readable PNG: ", 0), 0u) << e.dump();
  }
  // The widest accepted image, with a helper that reads nothing.
  Json r = a.ok("recognize_text_in_image", ocr_request(grey_png_base64(8192, 1)));
  // A successful helper that prints nothing means no text was found: a normal reply with empty
  // lists, not an error.
  EXPECT_EQ(r["text"], "");
  EXPECT_EQ(r["lines"], Json::array());
  EXPECT_EQ(r["languages"], Json::array());
  EXPECT_EQ(r["widthPx"], 8192);
  // A request without its string is refused before the body runs.
  EXPECT_EQ(a.call("recognize_text_in_image", {{"request", {{"pngBase64", 5}}}}).kind, nubo::Reply::Kind::Rejected);
  EXPECT_EQ(a.call("recognize_text_in_image", {{"request", Json::object()}}).kind, nubo::Reply::Kind::Rejected);
}

TEST(TextRecognitionCommand, CopyIsPaddedEnlargedAndRemoved) {
  VisionApp a;
  auto seen = a.root / "seen";
  fs::create_directories(seen);
  // The fake helper keeps a copy of what it was given and answers one line
  // that covers the middle of the copy.
  a.fake_helper("cp \"$2\" " + q(seen) + "/; printf 'LANG en-US\\nLINE 0.5 0.25 0.25 0.5 0.5\\tmiddle\\n'");
  struct Case {
    unsigned w, h, copy_w, copy_h;
  };
  // The sizes fit a pad of 8 % of the long edge on each side, at least 4 px, then enlargement
  // towards a 1600 px long edge by at most 4 times. 100x50 gets 8 px, giving 116x66, times 4 =
  // 464x264. 600x200 gets 48 px, giving 696x296, scaled to 1600x680. 2000x1000 gets 160 px and is
  // already past 1600, so it is not enlarged.
  for (const Case& c : {Case{1, 1, 36, 36}, Case{2000, 1000, 2320, 1320}, Case{100, 50, 464, 264}, Case{600, 200, 1600, 680}}) {
    Json r = a.ok("recognize_text_in_image", ocr_request(grey_png_base64(c.w, c.h)));
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(seen)) copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u);
    // The command runs in the test's own process, so its process id is part of the copy's name.
    EXPECT_EQ(copies[0].filename().string().rfind("text-recognition-" + std::to_string(::getpid()) + "-", 0), 0u);
    auto img = read_png_rgba(copies[0]);
    EXPECT_EQ(img.width, c.copy_w) << c.w << "x" << c.h;
    EXPECT_EQ(img.height, c.copy_h) << c.w << "x" << c.h;
    EXPECT_EQ(png_colour_type_and_depth(copies[0]), (std::pair<int, int>(2, 8)));  // 8-bit RGB
    // Emptying the folder each round keeps the count of one copy valid for the next case.
    fs::remove(copies[0]);
    EXPECT_EQ(entries_in(a.cache() / "import-work"), 0u);
    ASSERT_EQ(r["lines"].size(), 1u);
    // A box over the middle of the copy stays inside the image.
    EXPECT_GE(r["lines"][0]["x"].get<double>(), 0.0);
    // For 1x1 the helper's box spans 2.25 to 6.75 of the 9 padded px, but the image is only the
    // pixel from 4 to 5, so the bounds hold because the box is cut to the image.
    EXPECT_LE(r["lines"][0]["x"].get<double>() + r["lines"][0]["width"].get<double>(), 1.0 + 1e-6);
    EXPECT_EQ(r["languages"], Json::array({"en-US"}));
  }
}

TEST(TextRecognitionCommand, DominantColourAndCanvas) {
  VisionApp a;
  auto seen = a.root / "seen";
  fs::create_directories(seen);
  a.fake_helper("cp \"$2\" " + q(seen) + "/seen.png");
  // Each call overwrites in.png and seen.png, so the copy read back belongs to the current
  // drawing. An empty prefix would match any colour.
  auto check = [&](const std::string& draw, const std::string& colour_prefix, std::uint8_t canvas) {
    auto f = a.root / "in.png";
    ASSERT_TRUE(sh(convert_tool() + " " + draw + " " + q(f)));
    Json r = a.ok("recognize_text_in_image", ocr_request(png_base64_of(f)));
    // A null colour is turned into the text "null", so one comparison serves both outcomes.
    EXPECT_EQ(r["dominantColor"].is_null() ? "null" : r["dominantColor"].get<std::string>().substr(0, colour_prefix.size()),
              colour_prefix)
        << draw;
    auto copy = read_png_rgba(seen / "seen.png");
    ASSERT_TRUE(copy.ok);
    // The corner pixel lies in the padding, so its red value is the canvas and not the drawing.
    EXPECT_EQ(copy.at(0, 0)[0], canvas) << draw;
  };
  // Black text on a white card: dark colour, white canvas.
  check("-size 200x80 xc:white -fill black -draw 'rectangle 20,20 180,60'", "#0", 255);
  // White text on a dark photo: light colour, black canvas.
  check("-size 200x80 xc:'#202040' -fill white -draw 'rectangle 20,20 180,60'", "#f", 0);
  // Fully transparent: no colour, white canvas.
  check("-size 20x20 xc:none", "null", 255);
}

TEST(TextRecognitionCommand, HelperFailuresAreReported) {
  VisionApp a;
  auto b64 = grey_png_base64(10, 10);
  // Not installed.
  Json e = a.error("recognize_text_in_image", ocr_request(b64));
  EXPECT_EQ(e["code"], "helper_unavailable");
  EXPECT_EQ(e["message"], "The Vision helper is not installed at " + (a.helpers / "nubo-vision-helper").string());
  struct Case {
    std::string script, code, message;
  };
  // Status 72 has its own message; other failures quote the status and the trimmed stderr. With
  // "kill -9 $$" the shell kills itself, so a signal is reported and, with nothing on stderr, the
  // message ends after the colon.
  const std::vector<Case> cases = {
      {"exit 72", "helper_unavailable", "Text recognition needs a newer macOS"},
      {"echo '  text recognition failed: boom ' >&2; exit 70", "external_tool",
       "Vision text recognition failed (exit status: 70): text recognition failed: boom"},
      {"kill -9 $$", "external_tool", "Vision text recognition failed (signal: 9 (SIGKILL)): "},
  };
  for (const auto& c : cases) {
    a.fake_helper(c.script);
    e = a.error("recognize_text_in_image", ocr_request(b64));
    EXPECT_EQ(e["code"], c.code) << c.script;
    EXPECT_EQ(e["message"], c.message) << c.script;
    EXPECT_EQ(entries_in(a.cache() / "import-work"), 0u);
  }
  a.fake_helper("sleep 30");
  nv::set_ocr_time_limit_for_test(1);
  e = a.error("recognize_text_in_image", ocr_request(b64));
  // Set back before the checks, so a failed expectation cannot leave the 1 s limit in force for
  // other tests.
  nv::set_ocr_time_limit_for_test(0);
  EXPECT_EQ(e["code"], "external_tool");
  EXPECT_EQ(e["message"], "Vision text recognition did not finish within 1 s");
  EXPECT_EQ(entries_in(a.cache() / "import-work"), 0u);
}
