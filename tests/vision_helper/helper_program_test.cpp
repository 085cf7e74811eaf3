// The vision helper program run as the main program runs it: command line,
// statuses, diagnostics and its exact output lines.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "vision_test_support.hpp"
#include "../../helpers/vision-helper/output_format.hpp"

#include <nlohmann/json.hpp>

using namespace vision_test;

namespace {

struct Box {
  double x, top, w, h;
};

Box parse_face(const std::string& line) {
  Box b{};
  EXPECT_EQ(std::sscanf(line.c_str(), "FACE %lf %lf %lf %lf", &b.x, &b.top, &b.w, &b.h), 4) << line;
  return b;
}

std::vector<std::string> with_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

}  // namespace

TEST(VisionHelperCommandLine, ChecksArgumentsInOrderWithStatus64) {
  struct Case {
    std::vector<std::string> args;
    std::string stderr_line;
  };
  const std::string usage = "usage: nubo-vision-helper analyze|cutout|ocr <image> [out]\n";
  const std::vector<Case> cases = {
      {{}, usage},
      {{"analyze"}, usage},
      {{"cutout"}, usage},
      {{"segment", "/tmp/x.png"}, "unknown mode segment\n"},
      {{"ANALYZE", "/tmp/x.png"}, "unknown mode ANALYZE\n"},
      // The cut-out usage comes before anything looks at the image.
      {{"cutout", "/nonexistent/in.png"}, "usage: nubo-vision-helper cutout <image> <out.png>\n"},
  };
  for (const auto& c : cases) {
    auto out = run_helper(c.args);
    EXPECT_EQ(out.status.code, 64) << testing::PrintToString(c.args);
    EXPECT_TRUE(out.status.exited);
    EXPECT_EQ(out.stderr_bytes, c.stderr_line);
    EXPECT_EQ(out.stdout_bytes, "");
  }
}

TEST(VisionHelperOutputFormat, TopFromBottomLeftAndNumberFormats) {
  // Only the top is clamped.
  EXPECT_EQ(vision::format_face_line({0.25, 0.9, 0.2, 0.2}), "FACE 0.25000 0.00000 0.20000 0.20000");
  EXPECT_EQ(vision::format_face_line({0.1, 0.1, 0.5, 0.3}), "FACE 0.10000 0.60000 0.50000 0.30000");
  EXPECT_EQ(vision::format_face_line({-0.1, 0.5, 1.3, NAN}), "FACE -0.10000 0.00000 1.30000 nan");
  EXPECT_EQ(vision::top_from_bottom_left(-0.5, 0.2), 1.0);
  EXPECT_EQ(vision::format_text_line(0.98765, {0.1, 0.1, 0.5, 0.3}, "a\tb\r\nc"),
            "LINE 0.9877 0.10000 0.60000 0.50000 0.30000\ta b  c");
  EXPECT_EQ(vision::format_scene_line(101, {0.5f, -1.25e-7f, 123456789.0f, 0.1f}),
            "SCENE 101 0.5 -1.25e-07 1.23457e+08 0.1");
  EXPECT_EQ(vision::format_scene_line(7, {}), "SCENE 7");
}

TEST(VisionHelperAnalyze, FindsTheFaceOfSamplePhotosInsideHandCheckedBoxes) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  struct Case {
    const char* file;
    double cx_min, cx_max, cy_min, cy_max;  // where the face centre must lie (fractions)
  };
  // Checked by hand on the photos (512 x 512 each): the astronaut's face spans
  // about x 180-275 px, y 60-165 px; the camera man's about x 180-270, y 105-200.
  const Case cases[] = {
      {"astronaut.png", 0.39, 0.50, 0.16, 0.28},
      {"camera.png", 0.38, 0.50, 0.24, 0.36},
  };
  for (const auto& c : cases) {
    auto out = run_helper({"analyze", std::string(kSkimageData) + "/" + c.file});
    ASSERT_EQ(out.status.code, 0) << c.file << ": " << out.stderr_bytes;
    EXPECT_EQ(out.stderr_bytes, "") << c.file;
    auto lines = split_lines(out.stdout_bytes);
    auto faces = with_prefix(lines, "FACE ");
    ASSERT_EQ(faces.size(), 1u) << c.file << "\n" << out.stdout_bytes.substr(0, 400);
    std::regex face_re(R"(FACE -?\d+\.\d{5} \d+\.\d{5} \d+\.\d{5} \d+\.\d{5})");
    EXPECT_TRUE(std::regex_match(faces[0], face_re)) << faces[0];
    Box b = parse_face(faces[0]);
    double cx = b.x + b.w / 2, cy = b.top + b.h / 2;
    EXPECT_GE(cx, c.cx_min) << c.file;
    EXPECT_LE(cx, c.cx_max) << c.file;
    EXPECT_GE(cy, c.cy_min) << c.file;
    EXPECT_LE(cy, c.cy_max) << c.file;
    EXPECT_GT(b.w, 0.08) << c.file;
    EXPECT_LT(b.w, 0.35) << c.file;
    // FACE lines come first, the SCENE line last.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("SCENE ", 0), 0u);
  }
}

TEST(VisionHelperAnalyze, SceneLineHasOurRevisionAnd768FiniteValuesAndIsDeterministic) {
  TempDir dir;
  auto photo = dir / "gradient.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 320x200 gradient:'#204080'-'#f0c060' '" + photo.string() + "'"));
  auto first = run_helper({"analyze", photo.string(), "ignored", "arguments"});
  ASSERT_EQ(first.status.code, 0) << first.stderr_bytes;
  EXPECT_EQ(first.stderr_bytes, "");
  auto lines = split_lines(first.stdout_bytes);
  ASSERT_EQ(lines.size(), 1u) << "no face in a gradient, one SCENE line";
  ASSERT_EQ(lines[0].rfind("SCENE 101 ", 0), 0u);
  std::istringstream in(lines[0].substr(10));
  std::vector<double> values;
  std::string piece;
  while (in >> piece) {
    char* end = nullptr;
    double v = std::strtod(piece.c_str(), &end);
    ASSERT_EQ(*end, '\0') << piece;
    ASSERT_TRUE(std::isfinite(v)) << piece;
    values.push_back(v);
  }
  EXPECT_EQ(values.size(), 768u);
  double norm = 0;
  for (double v : values) norm += v * v;
  EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-3);
  EXPECT_EQ(lines[0].find("  "), std::string::npos);
  EXPECT_EQ(first.stdout_bytes.back(), '\n');

  auto second = run_helper({"analyze", photo.string()});
  EXPECT_EQ(second.stdout_bytes, first.stdout_bytes);
}

TEST(VisionHelperAnalyze, SceneDistanceSeparatesScenes) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  TempDir dir;
  // A second frame of the same scene: cropped a little, brighter, scaled.
  auto astronaut = std::string(kSkimageData) + "/astronaut.png";
  auto variant = dir / "astronaut-variant.jpg";
  ASSERT_TRUE(sh(convert_tool() + " '" + astronaut + "' -crop 480x490+20+10 +repage -resize 700x -modulate 108 '" +
                 variant.string() + "'"));
  auto print = [](const std::string& path) {
    auto out = run_helper({"analyze", path});
    EXPECT_EQ(out.status.code, 0);
    auto scene = with_prefix(split_lines(out.stdout_bytes), "SCENE ");
    std::vector<double> v;
    if (scene.empty()) return v;
    std::istringstream in(scene[0].substr(10));
    double x;
    while (in >> x) v.push_back(x);
    return v;
  };
  auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
  };
  auto a = print(astronaut), a2 = print(variant.string());
  auto coffee = print(std::string(kSkimageData) + "/coffee.png");
  auto rocket = print(std::string(kSkimageData) + "/rocket.jpg");
  ASSERT_EQ(a.size(), 768u);
  EXPECT_LT(distance(a, a2), 0.4);
  EXPECT_GT(distance(a, coffee), 1.0);
  EXPECT_GT(distance(a, rocket), 1.0);
  EXPECT_GT(distance(coffee, rocket), 1.0);
}

TEST(VisionHelperAnalyze, UnreadableOrHugeInputFailsWith70AndPrintsNothing) {
  TempDir dir;
  auto text = dir / "notes.png";
  std::ofstream(text) << "not an image\n";
  auto huge = dir / "wide.png";
  ASSERT_TRUE(write_grey_png(huge, 30001, 1));
  struct Case {
    fs::path path;
    std::string stderr_prefix;
  };
  const Case cases[] = {
      {dir / "missing.jpg", "face detection failed: cannot open " + (dir / "missing.jpg").string() +
                                ": No such file or directory\n"},
      {text, "face detection failed: cannot decode " + text.string() + "\n"},
      {huge, "face detection failed: the image is 30001x1 px"},
  };
  for (const auto& c : cases) {
    auto out = run_helper({"analyze", c.path.string()});
    EXPECT_EQ(out.status.code, 70) << c.path;
    EXPECT_EQ(out.stdout_bytes, "");
    EXPECT_EQ(out.stderr_bytes.rfind(c.stderr_prefix, 0), 0u) << out.stderr_bytes;
    EXPECT_EQ(std::count(out.stderr_bytes.begin(), out.stderr_bytes.end(), '\n'), 1) << out.stderr_bytes;
  }
}

TEST(VisionHelperOcr, ReadsTheRenderedWeddingCardLikeTheTesseractCli) {
  TempDir dir;
  auto card = dir / "card.png";
  ASSERT_TRUE(render_wedding_card(card));
  auto out = run_helper({"ocr", card.string(), "extra"});
  ASSERT_EQ(out.status.code, 0) << out.stderr_bytes;
  EXPECT_EQ(out.stderr_bytes, "");
  auto lines = split_lines(out.stdout_bytes);
  ASSERT_EQ(lines.size(), 3u) << out.stdout_bytes;
  EXPECT_EQ(lines[0], "LANG vi-VT,en-US");
  std::regex line_re(R"(LINE (\d\.\d{4}) (\d\.\d{5}) (\d\.\d{5}) (\d\.\d{5}) (\d\.\d{5})\t([^\t]*))");
  std::vector<std::string> texts;
  std::vector<double> tops;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line_re)) << lines[i];
    EXPECT_GT(std::stod(m[1]), 0.8);
    tops.push_back(std::stod(m[3]));
    texts.push_back(m[6]);
    EXPECT_NE(texts.back().back(), ' ');
  }
  EXPECT_EQ(texts[0], "Chúc mừng đám cưới");
  EXPECT_EQ(texts[1], "Happy wedding day 2026");
  // The first line sits near 150/400 - its height, the second near 300/400.
  EXPECT_NEAR(tops[0], 0.25, 0.06);
  EXPECT_NEAR(tops[1], 0.63, 0.06);

  if (!have_tool("tesseract")) GTEST_SKIP() << "the tesseract command-line tool is not installed";
  auto cli_file = dir / "cli";
  ASSERT_TRUE(sh("OMP_THREAD_LIMIT=1 tesseract '" + card.string() + "' '" + cli_file.string() + "' -l vie+eng >/dev/null 2>&1"));
  std::vector<std::string> cli;
  for (const auto& l : split_lines(read_file(cli_file.string() + ".txt")))
    if (l.find_first_not_of(" \f") != std::string::npos) cli.push_back(l);
  EXPECT_EQ(cli, texts);
}

TEST(VisionHelperOcr, PrintsLangBeforeAFailedRecognition) {
  TempDir dir;
  auto text = dir / "card.png";
  std::ofstream(text) << "plain text";
  auto out = run_helper({"ocr", text.string()});
  EXPECT_EQ(out.status.code, 70);
  EXPECT_EQ(out.stdout_bytes, "LANG vi-VT,en-US\n");
  EXPECT_EQ(out.stderr_bytes, "text recognition failed: cannot decode " + text.string() + "\n");
}

TEST(VisionHelperOcr, BlankImageGivesOnlyTheLangLine) {
  TempDir dir;
  auto blank = dir / "blank.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 300x120 xc:white '" + blank.string() + "'"));
  auto out = run_helper({"ocr", blank.string()});
  EXPECT_EQ(out.status.code, 0) << out.stderr_bytes;
  EXPECT_EQ(out.stdout_bytes, "LANG vi-VT,en-US\n");
  EXPECT_EQ(out.stderr_bytes, "");
}

TEST(VisionHelperCutout, PersonIsOpaqueAndCornersTransparentAtTheInputSize) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  TempDir dir;
  auto out_png = dir / "astronaut_vision.png";
  auto out = run_helper({"cutout", std::string(kSkimageData) + "/astronaut.png", out_png.string(), "ignored"}, 120);
  ASSERT_EQ(out.status.code, 0) << out.stderr_bytes;
  EXPECT_EQ(out.stdout_bytes, "");
  EXPECT_EQ(out.stderr_bytes, "");
  EXPECT_EQ(png_colour_type_and_depth(out_png), (std::pair<int, int>(6, 8)));  // RGBA, 8 bits
  auto img = read_png_rgba(out_png);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 512u);
  EXPECT_EQ(img.height, 512u);
  for (auto [x, y] : {std::pair{2u, 2u}, {509u, 2u}, {2u, 509u}, {509u, 509u}, {40u, 60u}, {470u, 60u}})
    EXPECT_EQ(img.at(x, y)[3], 0) << x << "," << y;
  // Face, cheek and the suit's chest are the person.
  for (auto [x, y] : {std::pair{228u, 112u}, {210u, 130u}, {200u, 330u}}) EXPECT_EQ(img.at(x, y)[3], 255) << x << "," << y;
  // The person keeps its colours: the orange suit.
  const auto* suit = img.at(200, 330);
  EXPECT_GT(suit[0], 150);
  EXPECT_LT(suit[2], 100);
  // Nothing is left beside the output.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(VisionHelperCutout, NoPersonGivesAFullyTransparentPng) {
  TempDir dir;
  auto photo = dir / "sky.jpg";
  ASSERT_TRUE(sh(convert_tool() + " -size 640x400 gradient:'#88bbff'-'#ffffff' '" + photo.string() + "'"));
  auto out_png = dir / "sky_vision.png";
  auto out = run_helper({"cutout", photo.string(), out_png.string()}, 120);
  ASSERT_EQ(out.status.code, 0) << out.stderr_bytes;
  EXPECT_EQ(out.stdout_bytes, "");
  auto img = read_png_rgba(out_png);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 640u);
  EXPECT_EQ(img.height, 400u);
  std::size_t visible = 0;
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) visible += img.pixels[i] != 0;
  EXPECT_EQ(visible, 0u);
}

TEST(VisionHelperCutout, FailureStatusesAndMessages) {
  TempDir dir;
  auto photo = dir / "sky.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 64x64 xc:skyblue '" + photo.string() + "'"));
  auto text = dir / "text.jpg";
  std::ofstream(text) << "hello";
  auto huge = dir / "tall.png";
  ASSERT_TRUE(write_grey_png(huge, 1, 30001));
  auto into_missing = (dir / "no-such-folder" / "out.png").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stderr_line;
  };
  const std::vector<Case> cases = {
      {{"cutout", "relative/missing.png", "out.png"}, 65, "cannot read relative/missing.png\n"},
      {{"cutout", text.string(), (dir / "a.png").string()}, 65, "cannot read " + text.string() + "\n"},
      {{"cutout", huge.string(), (dir / "b.png").string()}, 65, "cannot read " + huge.string() + "\n"},
      {{"cutout", photo.string(), into_missing}, 71, "cannot write " + into_missing + ": No such file or directory\n"},
      {{"cutout", photo.string(), dir.path.string()}, 71, "cannot write " + dir.path.string() + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    auto out = run_helper(c.args, 120);
    EXPECT_EQ(out.status.code, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(out.stderr_bytes, c.stderr_line);
    EXPECT_EQ(out.stdout_bytes, "");
  }
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
}

TEST(VisionHelperCutout, UnwritableFolderGivesPermissionDenied) {
  TempDir dir;
  auto photo = dir / "sky.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 64x64 xc:skyblue '" + photo.string() + "'"));
  auto locked = dir / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.path, fs::perms::all);
  fs::permissions(photo, fs::perms::all);
  auto target = (locked / "out.png").string();
  nubo::ToolCommand cmd;
  if (::geteuid() == 0) {
    if (!have_tool("setpriv")) GTEST_SKIP() << "running as root without setpriv: permission bits do not apply";
    cmd.program = "setpriv";
    cmd.args = {"--reuid=65534", "--regid=65534", "--clear-groups", helper_path().string(), "cutout", photo.string(), target};
  } else {
    cmd.program = helper_path().string();
    cmd.args = {"cutout", photo.string(), target};
  }
  auto out = nubo::run_tool_with_timeout(cmd, 60, "Vision helper test");
  EXPECT_EQ(out.status.code, 71) << out.stderr_bytes;
  EXPECT_EQ(out.stderr_bytes, "cannot write " + target + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(target));
}

TEST(VisionHelperAnalyze, FindsAsManyPastedFacesAsTheFullResolutionPassesDid) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  // 32 proxy-sized photos with 80 faces pasted at known places, 3.5 % to 22 %
  // of the short edge, some at the edges, half mirrored, on plasma and
  // gradients. The Haar passes over the whole 2000 px decode found 66 of them
  // with one stray box; the face network found 68 with none, and finds 75
  // with one since its fine pass takes the decoded picture unresized with a
  // lower score. A few faces of slack for another CPU's rounding.
  TempDir dir;
  const std::string scripts = std::string(NUBO_SOURCE_DIR) + "/tests/vision_helper/";
  ASSERT_TRUE(sh("python3 '" + scripts + "make_face_fixture.py' '" + dir.path.string() + "' --count 32"));
  auto out = dir / "recall.json";
  ASSERT_TRUE(sh("python3 '" + scripts + "face_recall.py' '" + dir.path.string() + "' '" + helper_path().string() +
                 "' --json > '" + out.string() + "'"));
  auto recall = nlohmann::json::parse(read_file(out));
  EXPECT_EQ(recall["total"], 80);
  EXPECT_GE(recall["found"].get<int>(), 72) << recall.dump(1);
  EXPECT_LE(recall["extra"].get<int>(), 2) << recall.dump(1);
}

TEST(VisionHelperAnalyze, KeepsItsRecallOnPhotosLikeAWeddings) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  // 32 proxies like a wedding's (groups of 40-90 px faces, couples, portraits
  // up to half the frame, guests, details without faces; foliage, fabric,
  // real textures and photo crops behind them) with 125 faces at known
  // places. The detector finds 118 with 4 stray boxes (112 with 2 before its
  // fine pass took the decoded picture unresized with a lower score and a
  // 320 px pass was added); the Haar cascades it replaced found 102 with 21.
  // A few faces of slack for another CPU's rounding at the score threshold.
  TempDir dir;
  const std::string scripts = std::string(NUBO_SOURCE_DIR) + "/tests/vision_helper/";
  ASSERT_TRUE(sh("/usr/bin/python3 '" + scripts + "make_wedding_photos.py' '" + dir.path.string() + "' --count 32"));
  auto out = dir / "recall.json";
  ASSERT_TRUE(sh("/usr/bin/python3 '" + scripts + "face_recall.py' '" + dir.path.string() + "' '" +
                 helper_path().string() + "' --json > '" + out.string() + "'"));
  auto recall = nlohmann::json::parse(read_file(out));
  EXPECT_EQ(recall["total"], 125);
  EXPECT_GE(recall["found"].get<int>(), 115) << recall.dump(1);
  EXPECT_LE(recall["extra"].get<int>(), 5) << recall.dump(1);
}

TEST(VisionHelperAnalyze, FindsTheFaceAtEverySizeTheNetworkIsRunAt) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  // The network runs over the picture in bands of rows, on the decoded
  // picture as it is when its long edge is near the fine pass's (odd widths
  // and heights reach every pooling's padded end and a band shorter than the
  // others), and on a resized copy otherwise. The astronaut's face (centre at
  // about 0.44, 0.23 of the frame) is found once at each size; a picture a
  // few pixels across or a sliver gives no error and no box outside the frame.
  struct Case {
    const char* geometry;  // ImageMagick's size, "!" to ignore the aspect
    bool face;
  };
  const Case cases[] = {
      {"1500x1001!", true}, {"1443x999!", true}, {"1001x1501!", true}, {"641x427!", true},
      {"3x2!", false},      {"2x3000!", false},  {"3000x5!", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto file = dir / "astronaut.jpg";
    ASSERT_TRUE(sh(convert_tool() + " '" + std::string(kSkimageData) + "/astronaut.png' -resize '" + c.geometry +
                   "' -quality 92 '" + file.string() + "'"));
    auto out = run_helper({"analyze", file.string()});
    ASSERT_EQ(out.status.code, 0) << c.geometry << ": " << out.stderr_bytes;
    auto faces = with_prefix(split_lines(out.stdout_bytes), "FACE ");
    for (const auto& f : faces) {
      Box b = parse_face(f);
      EXPECT_GE(b.x, 0.0) << c.geometry << " " << f;
      EXPECT_LE(b.x + b.w, 1.00001) << c.geometry << " " << f;
      EXPECT_LE(b.top + b.h, 1.00001) << c.geometry << " " << f;
    }
    if (!c.face) continue;
    ASSERT_EQ(faces.size(), 1u) << c.geometry << "\n" << out.stdout_bytes.substr(0, 400);
    Box b = parse_face(faces[0]);
    EXPECT_NEAR(b.x + b.w / 2, 0.44, 0.06) << c.geometry << " " << faces[0];
    EXPECT_NEAR(b.top + b.h / 2, 0.23, 0.07) << c.geometry << " " << faces[0];
  }
}
