/*
 * Runs the extract_subject_cutout command through VisionApp and compares its JSON reply with the
 * PNG it leaves in the cache. Shell scripts given to fake_helper play the helper program and write
 * their cut-out to the path in "$3". An accepted cut-out gives the method "vision" and a file
 * ending in _vision.png; a helper that fails or shows too little gives "heuristic" and _matte.png.
 * Both names start with cutout_key, whose formula has its own test, and the last test covers paths
 * refused before any image work.
 */
#include <gtest/gtest.h>

#include <utime.h>

#include "core/helpers.hpp"
#include "vision/subject_cutout.hpp"
#include "vision/vision_text.hpp"
#include "vision_app.hpp"

using namespace vision_test;
using nubo::Json;
namespace nv = nubo::vision;

namespace {

// Compares decoded bytes rather than base64 text, so the reply has to carry exactly what is on
// disk. A failed ASSERT here leaves only this function, and the calling test runs on.
void expect_data_url_is_file(const Json& r) {
  std::string url = r["cutoutDataUrl"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  // rfind with position 0 can match only at the start, which makes this a starts-with check.
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  auto bytes = nv::base64_decode_strict(url.substr(prefix.size()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, read_file(r["cutoutPath"].get<std::string>()));
}

// A PNG whose only visible pixels are the given rectangle.
std::string fake_png_script(const fs::path& source_png) { return "cp " + q(source_png) + " \"$3\""; }

}  // namespace

// A uniform picture gives the heuristic nothing to separate, so alpha is 0 throughout and the box
// is a fixed fallback, not a measurement.
TEST(SubjectCutoutCommand, WithoutHelperTheMatteOfAGreyPhotoIsEmpty) {
  VisionApp a;
  auto photo = a.photos / "grey.jpg";
  ASSERT_TRUE(sh(convert_tool() + " -size 200x150 xc:'#808080' " + q(photo)));
  Json r = a.ok("extract_subject_cutout", {{"imagePath", photo.string()}});
  ASSERT_TRUE(r.is_object());
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  // The expected names are not in alphabetical order, so this checks the order of the fields as
  // well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"originalPath", "cutoutPath", "cutoutDataUrl", "width", "height", "subjectBox",
                                            "foregroundCoverage", "method"}));
  EXPECT_EQ(r["method"], "heuristic");
  EXPECT_EQ(r["originalPath"], photo.string());
  std::string key = nv::cutout_key(photo);
  EXPECT_EQ(r["cutoutPath"], (a.cache() / "cutouts" / (key + "_matte.png")).string());
  EXPECT_EQ(r["width"], 200);
  EXPECT_EQ(r["height"], 150);
  EXPECT_EQ(r["foregroundCoverage"], 0.0);
  // The estimate's fallback box (float arithmetic: 0.5 - 0.3 is 0.19999999).
  EXPECT_NEAR(r["subjectBox"]["x"].get<double>(), 0.25, 1e-6);
  EXPECT_NEAR(r["subjectBox"]["y"].get<double>(), 0.2, 1e-6);
  EXPECT_NEAR(r["subjectBox"]["width"].get<double>(), 0.5, 1e-6);
  EXPECT_NEAR(r["subjectBox"]["height"].get<double>(), 0.6, 1e-6);
  expect_data_url_is_file(r);
  auto img = read_png_rgba(r["cutoutPath"].get<std::string>());
  ASSERT_TRUE(img.ok);
  // Pixels are four bytes each, RGBA, so the alpha values sit at indexes 3, 7, 11 and so on.
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 0);
  EXPECT_EQ(png_colour_type_and_depth(r["cutoutPath"].get<std::string>()), (std::pair<int, int>(6, 8)));
}

TEST(SubjectCutoutCommand, HeuristicLiftsASubjectOffAPlainBackground) {
  VisionApp a;
  auto photo = a.photos / "subject.png";
  // A warm figure in the middle of a blue backdrop, larger than the working size.
  ASSERT_TRUE(sh(convert_tool() + " -size 2000x1500 xc:'#3060a0' -fill '#d09070' -draw 'ellipse 1000,800 260,520 0,360' " + q(photo)));
  Json r = a.ok("extract_subject_cutout", {{"imagePath", photo.string()}});
  EXPECT_EQ(r["method"], "heuristic");
  // The long edge is brought down to 1280: 1280 / 2000 = 0.64 and 1500 * 0.64 = 960. The ellipse's
  // centre moves from 1000,800 to 640,512, the pixel probed below.
  EXPECT_EQ(r["width"], 1280);
  EXPECT_EQ(r["height"], 960);
  auto img = read_png_rgba(r["cutoutPath"].get<std::string>());
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.at(640, 512)[3], 255);  // the figure
  EXPECT_EQ(img.at(20, 20)[3], 0);      // the backdrop
  EXPECT_EQ(img.at(1260, 940)[3], 0);
  double cov = r["foregroundCoverage"].get<double>();
  // The ellipse covers pi * 260 * 520, about 425000 of 3000000 px or 0.14, so the bounds leave
  // room for a soft or inexact edge.
  EXPECT_GT(cov, 0.08);
  EXPECT_LT(cov, 0.5);
  double bx = r["subjectBox"]["x"].get<double>(), bw = r["subjectBox"]["width"].get<double>();
  EXPECT_LT(bx, 0.5);
  EXPECT_GT(bx + bw, 0.5);
}

TEST(SubjectCutoutCommand, HelperFailuresFallBackSilently) {
  VisionApp a;
  auto photo = a.photos / "p.png";
  ASSERT_TRUE(write_grey_png(photo, 120, 90));
  auto few = a.root / "few.png";
  // 64 visible pixels only.
  ASSERT_TRUE(sh(convert_tool() + " -size 120x90 xc:none -fill red -draw 'rectangle 10,10 17,17' PNG32:" + q(few)));
  const std::vector<std::string> scripts = {
      "exit 70",
      "exit 0",  // no output file
      "mkdir \"$3\"",  // not a regular file
      fake_png_script(few),
  };
  for (const auto& s : scripts) {
    a.fake_helper(s);
    Json r = a.ok("extract_subject_cutout", {{"imagePath", photo.string()}});
    EXPECT_EQ(r["method"], "heuristic") << s;
    EXPECT_NE(r["cutoutPath"].get<std::string>().find("_matte.png"), std::string::npos);
    std::error_code ec;
    // The mkdir script can leave a folder under this name, which remove_all deletes as readily as
    // a file, so the next script starts clean.
    fs::remove_all(a.cache() / "cutouts" / (nv::cutout_key(photo) + "_vision.png"), ec);
  }
  a.fake_helper("sleep 30");
  // The limit is held outside VisionApp, so it is set back with 0 straight after the call;
  // otherwise later tests in this process would inherit it.
  nv::set_cutout_time_limit_for_test(1);
  Json r = a.ok("extract_subject_cutout", {{"imagePath", photo.string()}});
  nv::set_cutout_time_limit_for_test(0);
  EXPECT_EQ(r["method"], "heuristic");
}

TEST(SubjectCutoutCommand, HelperOutputIsUsedOrItsDecodeFailureReported) {
  VisionApp a;
  auto photo = a.photos / "p.png";
  ASSERT_TRUE(write_grey_png(photo, 100, 80));
  auto person = a.root / "person.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 100x80 xc:none -fill red -draw 'rectangle 20,10 59,69' PNG32:" + q(person)));
  a.fake_helper(fake_png_script(person));
  Json r = a.ok("extract_subject_cutout", {{"imagePath", photo.string()}});
  EXPECT_EQ(r["method"], "vision");
  EXPECT_EQ(r["cutoutPath"], (a.cache() / "cutouts" / (nv::cutout_key(photo) + "_vision.png")).string());
  EXPECT_EQ(r["width"], 100);
  // The rectangle is 40 x 60 px in a 100 x 80 picture: 20/100, 10/80, 40/100 and 60/80. Coverage
  // is 2400/8000 = 0.3.
  EXPECT_EQ(r["subjectBox"], (Json{{"x", 0.2}, {"y", 0.125}, {"width", 0.4}, {"height", 0.75}}));
  EXPECT_EQ(r["foregroundCoverage"], 0.3);
  expect_data_url_is_file(r);

  a.fake_helper("echo broken > \"$3\"");
  // A regular file that does not decode is reported as an error, unlike the failures that fall
  // back. The photo is unchanged, so the key and the path in the message match the first reply.
  Json e = a.error("extract_subject_cutout", {{"imagePath", photo.string()}});
  EXPECT_EQ(e["code"], "decode_failed");
  EXPECT_EQ(e["message"].get<std::string>().rfind("Cannot decode " + r["cutoutPath"].get<std::string>() + ": ", 0), 0u);
}

TEST(SubjectCutoutCommand, KeyFollowsPathAndModificationTime) {
  TempDir d;
  auto f = d / "a.jpg";
  std::ofstream(f) << "x";
  struct utimbuf t{1700000000, 1700000000};
  ASSERT_EQ(::utime(f.c_str(), &t), 0);
  std::string k1 = nv::cutout_key(f);
  EXPECT_EQ(k1.size(), 24u);
  // SHA-256 of the path text followed by the time in ms, little endian.
  std::string text = f.string();
  std::uint64_t ms = 1700000000000ull;
  // Appends the lowest byte first, eight bytes whatever the value.
  for (int i = 0; i < 8; ++i) text.push_back(static_cast<char>((ms >> (8 * i)) & 0xFF));
  EXPECT_EQ(k1, nubo::sha256_hex(text).substr(0, 24));
  t.modtime = 1700000001;
  ASSERT_EQ(::utime(f.c_str(), &t), 0);
  // The path is the same and the time is one second later, so an edited photo gets a new cache
  // name.
  EXPECT_NE(nv::cutout_key(f), k1);
  // A file that cannot be examined counts as time 0.
  std::string missing = (d / "missing.jpg").string();
  EXPECT_EQ(nv::cutout_key(missing), nubo::sha256_hex(missing + std::string(8, '\0')).substr(0, 24));
}

TEST(SubjectCutoutCommand, RealHelperCutsOutTheAstronaut) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  VisionApp a;
  a.real_helper();
  auto photo = a.photos / "astronaut.png";
  fs::copy_file(std::string(kSkimageData) + "/astronaut.png", photo);
  Json r = a.ok("extract_subject_cutout", {{"imagePath", photo.string()}});
  EXPECT_EQ(r["method"], "vision");
  EXPECT_EQ(r["width"], 512);
  EXPECT_EQ(r["height"], 512);
  auto img = read_png_rgba(r["cutoutPath"].get<std::string>());
  // The picture keeps its 512 px size, so these are coordinates in the photo itself.
  EXPECT_EQ(img.at(228, 112)[3], 255);
  EXPECT_EQ(img.at(5, 5)[3], 0);
  expect_data_url_is_file(r);
}

TEST(SubjectCutoutCommand, PathChecksComeFirst) {
  VisionApp a;
  auto gif = a.photos / "x.gif";
  // The file exists, so the refusal below comes from the kind of file and not from its absence.
  std::ofstream(gif) << "GIF89a";
  Json e = a.error("extract_subject_cutout", {{"imagePath", gif.string()}});
  EXPECT_EQ(e["code"], "path_rejected");
  e = a.error("extract_subject_cutout", {{"imagePath", (a.photos / "missing.png").string()}});
  EXPECT_EQ(e["code"], "not_found");
  // HEIC passes the path check; without a helper that reads it, the decode fails.
  auto heic = a.photos / "x.heic";
  std::ofstream(heic) << "not really heic";
  e = a.error("extract_subject_cutout", {{"imagePath", heic.string()}});
  EXPECT_EQ(e["code"], "decode_failed");
}
