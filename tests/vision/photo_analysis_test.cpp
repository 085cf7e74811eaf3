#include <gtest/gtest.h>

#include "core/photo_work.hpp"
#include "imaging_engine/analysis.hpp"
#include "imaging_engine/image.hpp"
#include "vision/photo_analysis.hpp"
#include "vision/vision_text.hpp"
#include "vision_app.hpp"

using namespace vision_test;
using nubo::Json;
namespace nv = nubo::vision;

namespace {

std::vector<std::string_view> lines_of(const std::string& text) { return nv::split_output_lines(text); }

std::vector<nubo::NormalizedRect> faces_of(const std::string& text) {
  auto lines = lines_of(text);
  std::vector<nubo::NormalizedRect> out;
  std::size_t i = 0;
  while (auto f = nv::parse_face_line(lines, i)) out.push_back(*f);
  return out;
}

std::string scene_line(const std::string& revision, std::size_t count, const std::string& value = "0.125") {
  std::string line = "SCENE " + revision;
  for (std::size_t i = 0; i < count; ++i) line += " " + value;
  return line;
}

nubo::Image grey_image(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  nubo::Image im = nubo::Image::blank(w, h, 3);
  std::fill(im.pixels.begin(), im.pixels.end(), v);
  return im;
}

}  // namespace

TEST(PhotoAnalysisParsing, FaceLines) {
  struct Case {
    std::string line;
    bool kept;
  };
  const Case cases[] = {
      {"FACE 0.1 0.2 0.3 0.4", true},
      {"FACE 0.1 x 0.2 0.3 0.4", true},
      {"FACE\u00a00.1 0.2 0.3 0.4", false},  // the prefix needs an ASCII space
      {"FACE 0.1\u3000 0.2\t0.3   0.4", true},
      {"FACE 0.1 0.2 0.3", false},
      {"FACE 0.1 0.2 0.3 0.4 0.5", false},
      {"FACE 0.1 0.2 0 0.4", false},
      {"FACE 0.1 0.2 0.3 -0.4", false},
      {"FACE nan 0.2 0.3 0.4", false},
      {"FACE 0.1 0.2 0.3 inf", false},
      {"face 0.1 0.2 0.3 0.4", false},
      {"FACE +1e-1 .2 3e-1 0.4", true},
  };
  for (const auto& c : cases) {
    auto faces = faces_of(c.line + "\n");
    EXPECT_EQ(faces.size(), c.kept ? 1u : 0u) << c.line;
    if (c.kept && !faces.empty()) {
      EXPECT_FLOAT_EQ(faces[0].x, 0.1f) << c.line;
      EXPECT_FLOAT_EQ(faces[0].height, 0.4f) << c.line;
    }
  }
  // Records come in output order among other lines, with CR LF endings.
  auto faces = faces_of("junk\r\nFACE 0.5 0.5 0.1 0.1\r\nSCENE 1 2\r\nFACE 0.1 0.1 0.2 0.2");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_FLOAT_EQ(faces[1].width, 0.2f);
}

TEST(PhotoAnalysisParsing, MergingFaces) {
  using R = nubo::NormalizedRect;
  // The small face is below a quarter of the large one and does not widen the union.
  auto u = nv::merge_faces({R{0.1f, 0.1f, 0.2f, 0.2f}, R{0.8f, 0.8f, 0.05f, 0.1f}});
  ASSERT_TRUE(u);
  EXPECT_FLOAT_EQ(u->x, 0.1f);
  EXPECT_FLOAT_EQ(u->width, 0.2f);
  EXPECT_FLOAT_EQ(u->height, 0.2f);
  // A tiny face is widened to 0.02.
  u = nv::merge_faces({R{0.5f, 0.5f, 0.01f, 0.01f}});
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (R{0.5f, 0.5f, 0.02f, 0.02f}));
  // Left of the image: x clamps to 0, the width is measured from the unclamped x.
  u = nv::merge_faces({R{-0.1f, 0.2f, 0.3f, 0.3f}});
  ASSERT_TRUE(u);
  EXPECT_FLOAT_EQ(u->x, 0.0f);
  EXPECT_FLOAT_EQ(u->width, 0.3f);
  // Near the right edge the width is limited to what is left.
  u = nv::merge_faces({R{0.9f, 0.9f, 0.3f, 0.3f}});
  ASSERT_TRUE(u);
  EXPECT_NEAR(u->width, 0.1f, 1e-6);
  EXPECT_FALSE(nv::merge_faces({}));
}

TEST(PhotoAnalysisParsing, ListedFaces) {
  using R = nubo::NormalizedRect;
  // Clipped to the image (a face inside it as it came), largest first (equal ones in output order); nothing left of a face outside drops it.
  auto listed = nv::listed_faces({R{0.8f, 0.8f, 0.05f, 0.1f}, R{-0.1f, 0.2f, 0.3f, 0.3f}, R{0.5f, 0.1f, 0.1f, 0.1f},
                                  R{1.2f, 0.2f, 0.1f, 0.1f}, R{0.1f, 0.6f, 0.1f, 0.1f}, R{0.95f, 0.97f, 0.3f, 0.3f}});
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0].x, 0.0f);
  EXPECT_NEAR(listed[0].width, 0.2f, 1e-6);
  EXPECT_EQ(listed[0].height, 0.3f);
  EXPECT_EQ(listed[1], (R{0.5f, 0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(listed[2], (R{0.1f, 0.6f, 0.1f, 0.1f}));
  EXPECT_FLOAT_EQ(listed[3].width, 0.05f);
  EXPECT_NEAR(listed[4].width, 0.05f, 1e-6);
  EXPECT_NEAR(listed[4].height, 0.03f, 1e-6);
  for (const auto& f : listed) {
    EXPECT_GE(f.x, 0.0f);
    EXPECT_LE(f.x + f.width, 1.0f + 1e-6f);
    EXPECT_LE(f.y + f.height, 1.0f + 1e-6f);
  }
  // A crowd is cut to the largest faces.
  std::vector<R> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back(R{0.02f * i, 0.1f, 0.001f * (i + 1), 0.01f});
  listed = nv::listed_faces(crowd);
  ASSERT_EQ(listed.size(), nubo::kMaxListedFaces);
  EXPECT_FLOAT_EQ(listed[0].x, 0.02f * 39);
  EXPECT_FLOAT_EQ(listed.back().x, 0.02f * 8);
}

TEST(PhotoAnalysisParsing, SceneLines) {
  struct Case {
    std::string text;
    bool usable;
  };
  const Case cases[] = {
      {scene_line("1", 64), true},
      {scene_line("+7", 100), true},
      {scene_line("255", 64), true},
      {scene_line("1", 63), false},
      {scene_line("256", 64), false},
      {scene_line("-1", 64), false},
      {scene_line("+", 64), false},
      {scene_line("1", 64) + " nan", false},
      {scene_line("1", 64) + " inf", false},
      {scene_line("1", 64) + " x", false},
      // Only the first SCENE line counts, even when it is the bad one.
      {scene_line("1", 10) + "\n" + scene_line("1", 64), false},
      {"FACE 0 0 0.1 0.1\n" + scene_line("3", 64) + "\n" + scene_line("1", 10), true},
  };
  for (const auto& c : cases) {
    auto lines = lines_of(c.text);
    EXPECT_EQ(nv::parse_scene_line(lines).has_value(), c.usable) << c.text.substr(0, 60);
  }
}

TEST(PhotoAnalysisParsing, SceneVectorBytes) {
  auto image = grey_image(10, 10, 255);
  nv::ScenePrint print;
  print.revision = 101;
  for (int i = 0; i < 768; ++i) print.values.push_back(std::sin(i * 0.37f));
  std::string bytes = nv::scene_vector_bytes(print, image);
  ASSERT_EQ(bytes.size(), 69u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 101);
  // Unit length times 254: the squares add up to about 254².
  double sum = 0;
  for (int i = 2; i < 66; ++i) sum += static_cast<double>(static_cast<std::int8_t>(bytes[i])) * static_cast<std::int8_t>(bytes[i]);
  EXPECT_NEAR(std::sqrt(sum), 254.0, 8.0);
  // White: L* 100 -> 255, a* and b* 0.
  EXPECT_EQ(static_cast<unsigned char>(bytes[66]), 255);
  EXPECT_EQ(bytes[67], 0);
  EXPECT_EQ(bytes[68], 0);
  EXPECT_EQ(nv::scene_vector_bytes(print, image), bytes);
  EXPECT_EQ(nv::base64_encode(bytes).size(), 92u);

  // All accumulators 0: 64 zero components.
  nv::ScenePrint zero{1, std::vector<float>(64, 0.0f)};
  std::string z = nv::scene_vector_bytes(zero, grey_image(4, 4, 0));
  for (int i = 2; i < 66; ++i) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(z[66], 0);

  // The projection against an independent computation (Python, exact
  // arithmetic on these dyadic values): SplitMix64 seeded with "NUBO".
  nv::SplitMix64 gen{nv::kProjectionSeed};
  EXPECT_EQ(gen.next(), 0xba0201419cdf064dull);
  nv::ScenePrint dyadic{9, {}};
  for (int j = 0; j < 100; ++j) dyadic.values.push_back(static_cast<float>((j * 37) % 101 - 50) / 64.0f);
  const int expected[64] = {-58, 19, -24, -10, -11, -9,  -17, 10,  33, -26, 22, 2,  -7,  -35, 37, -42,
                            -54, -28, 56, -20, -57, 72,  -52, -26, 3,  22,  7,  -35, 35, -19, 0,  0,
                            32,  11, 6,   -25, -8,  18,  5,   13,  -6, -12, -9, 64,  0,  -6,  47, 31,
                            51,  -6, 65,  4,   20,  17,  -5,  74,  16, -7,  -58, -16, -6, 54,  9,  23};
  std::string d = nv::scene_vector_bytes(dyadic, image);
  EXPECT_EQ(d[1], 9);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<std::int8_t>(d[2 + i]), expected[i]) << i;
}

TEST(PhotoAnalysisCommand, WithoutHelperIsTheEstimate) {
  VisionApp a;
  auto photo = a.photos / "portrait.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 300x200 xc:'#203050' -fill '#e0a080' -draw 'ellipse 150,70 30,40 0,360' " + q(photo)));
  Json r = a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
  Json expected = nubo::photo_analysis_json(nubo::estimate_saliency(nubo::read_image_file(photo), true));
  EXPECT_EQ(r, expected);
  EXPECT_EQ(r["byVision"], false);
  EXPECT_TRUE(r["sceneVector"].is_null());
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"faceUnion", "saliencyCenter", "subjectBox", "hasTinyFace", "isOffCenter",
                                            "sceneVector", "byVision", "faces"}));
  // The estimate finds a box around the faces, not the faces one by one.
  EXPECT_EQ(r["faces"], Json::array());
}

TEST(PhotoAnalysisCommand, FakeHelperOutputs) {
  VisionApp a;
  auto photo = a.photos / "grey.png";
  ASSERT_TRUE(write_grey_png(photo, 64, 48));
  auto estimate = nubo::photo_analysis_json(nubo::estimate_saliency(nubo::read_image_file(photo), false));
  struct Case {
    std::string script;
    bool by_vision;
    Json face_union;
    bool tiny, off_centre, scene;
    Json faces;
  };
  const std::string scene = scene_line("101", 70);
  const std::vector<Case> cases = {
      {"exit 0", true, nullptr, false, false, false, Json::array()},
      {"echo 'FACE 0.5 0.5 0.01 0.01'", true, Json{{"x", 0.5}, {"y", 0.5}, {"width", 0.02}, {"height", 0.02}}, true, false, false,
       Json::array({Json{{"x", 0.5}, {"y", 0.5}, {"width", 0.01}, {"height", 0.01}}})},
      {"printf 'FACE 0.1 0.1 0.2 0.2\\nFACE 0.7 0.1 0.25 0.2\\n" + scene + "\\n'", true,
       Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.85}, {"height", 0.2}}, false, true, true,
       Json::array({Json{{"x", 0.7}, {"y", 0.1}, {"width", 0.25}, {"height", 0.2}}, Json{{"x", 0.1}, {"y", 0.1}, {"width", 0.2}, {"height", 0.2}}})},
      {"echo 'face detection failed: x' >&2; exit 70", false, nullptr, false, false, false, Json::array()},
  };
  for (const auto& c : cases) {
    a.fake_helper(c.script);
    Json r = a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
    EXPECT_EQ(r["byVision"], c.by_vision) << c.script;
    if (!c.by_vision) continue;
    EXPECT_EQ(r["saliencyCenter"], estimate["saliencyCenter"]);
    EXPECT_EQ(r["subjectBox"], estimate["subjectBox"]);
    if (c.face_union.is_null()) {
      EXPECT_TRUE(r["faceUnion"].is_null()) << c.script;
    } else {
      for (const char* k : {"x", "y", "width", "height"})
        EXPECT_NEAR(r["faceUnion"][k].get<double>(), c.face_union[k].get<double>(), 1e-6) << c.script << " " << k;
    }
    // Each face comes in the answer, largest first; none without a face box.
    EXPECT_EQ(r["faces"].size(), c.faces.size()) << c.script;
    for (std::size_t i = 0; i < std::min(r["faces"].size(), c.faces.size()); ++i)
      for (const char* k : {"x", "y", "width", "height"})
        EXPECT_NEAR(r["faces"][i][k].get<double>(), c.faces[i][k].get<double>(), 1e-6) << c.script << " " << i << k;
    EXPECT_EQ(r["hasTinyFace"], c.tiny) << c.script;
    EXPECT_EQ(r["isOffCenter"], c.off_centre) << c.script;
    EXPECT_EQ(r["sceneVector"].is_string(), c.scene) << c.script;
    if (c.scene) {
      auto bytes = nv::base64_decode_strict(r["sceneVector"].get<std::string>());
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), 69u);
      EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]), 101);
    }
  }
  // A helper that outlives its limit is killed; the estimate answers.
  a.fake_helper("sleep 30");
  nv::set_analyze_time_limit_for_test(1);
  Json r = a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
  nv::set_analyze_time_limit_for_test(0);
  EXPECT_EQ(r["byVision"], false);
}

TEST(PhotoAnalysisCommand, RealHelperFindsTheAstronautsFace) {
  if (!fs::exists(kSkimageData)) GTEST_SKIP() << "python3-skimage sample photos are not installed";
  VisionApp a;
  a.real_helper();
  auto photo = a.photos / "astronaut.png";
  fs::copy_file(std::string(kSkimageData) + "/astronaut.png", photo);
  Json r = a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
  EXPECT_EQ(r["byVision"], true);
  ASSERT_TRUE(r["faceUnion"].is_object()) << r.dump();
  double cx = r["faceUnion"]["x"].get<double>() + r["faceUnion"]["width"].get<double>() / 2;
  double cy = r["faceUnion"]["y"].get<double>() + r["faceUnion"]["height"].get<double>() / 2;
  EXPECT_GT(cx, 0.39);
  EXPECT_LT(cx, 0.50);
  EXPECT_GT(cy, 0.16);
  EXPECT_LT(cy, 0.28);
  ASSERT_TRUE(r["sceneVector"].is_string());
  EXPECT_EQ(r["sceneVector"].get<std::string>().size(), 92u);
  auto bytes = nv::base64_decode_strict(r["sceneVector"].get<std::string>());
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]), 101);
}

TEST(PhotoAnalysisCommand, PathAndDecodeFailures) {
  VisionApp a;
  a.fake_helper("echo ran >> " + q(a.root / "runs") + "; exit 0");
  auto heic = a.photos / "x.heic";
  std::ofstream(heic) << "x";
  auto broken = a.photos / "broken.png";
  std::ofstream(broken) << "not a png";
  auto outside = a.root / "outside.png";
  ASSERT_TRUE(write_grey_png(outside, 4, 4));
  Json e = a.error("detect_face_and_saliency", {{"imagePath", heic.string()}});
  EXPECT_EQ(e["code"], "path_rejected");
  e = a.error("detect_face_and_saliency", {{"imagePath", outside.string()}});
  EXPECT_EQ(e["code"], "path_rejected");
  EXPECT_EQ(e["message"], "Path has not been granted by the user: " + outside.string());
  EXPECT_FALSE(fs::exists(a.root / "runs"));
  // The decode comes after the helper run.
  e = a.error("detect_face_and_saliency", {{"imagePath", broken.string()}});
  EXPECT_EQ(e["code"], "decode_failed");
  EXPECT_EQ(e["message"].get<std::string>().rfind("Cannot decode " + broken.string() + ": ", 0), 0u);
  EXPECT_TRUE(fs::exists(a.root / "runs"));
}

// A 2,000 px proxy is read at 1/8 for the saliency grid and the mean colour:
// the answers stay within a grid cell of those of the whole picture, on a
// textured picture with a warm oval where a face would be.
TEST(PhotoAnalysisCommand, ReducedDecodeKeepsTheEstimate) {
  VisionApp a;
  auto photo = a.photos / "proxy.jpg";
  ASSERT_TRUE(sh(convert_tool() + " -seed 7 -size 2000x1333 plasma:'#405060-#304020' -fill '#e0a080' " +
                 "-draw 'ellipse 1400,420 110,150 0,360' -quality 90 " + q(photo)));
  nubo::Image whole = nubo::read_image_file(photo);
  nubo::Image reduced = nv::read_image_for_analysis(photo);
  EXPECT_EQ(whole.width, 2000u);
  EXPECT_EQ(reduced.width, 250u);
  EXPECT_EQ(reduced.height, 167u);
  for (bool faces : {false, true}) {
    nubo::PhotoAnalysis w = nubo::estimate_saliency(whole, faces), r = nubo::estimate_saliency(reduced, faces);
    EXPECT_NEAR(r.saliency_x, w.saliency_x, 0.01) << faces;
    EXPECT_NEAR(r.saliency_y, w.saliency_y, 0.01) << faces;
    for (auto [rv, wv] : {std::pair{r.subject_box.x, w.subject_box.x}, {r.subject_box.y, w.subject_box.y},
                          {r.subject_box.width, w.subject_box.width}, {r.subject_box.height, w.subject_box.height}})
      EXPECT_NEAR(rv, wv, 2.5 / 96) << faces;
    // The built-in face guess (used without the helper) is coarse on either
    // decode; both hold the oval's centre.
    ASSERT_EQ(r.face_union.has_value(), w.face_union.has_value()) << faces;
    for (const auto& f : {r.face_union, w.face_union}) {
      if (!f) continue;
      EXPECT_TRUE(f->x < 0.7f && f->x + f->width > 0.7f && f->y < 0.315f && f->y + f->height > 0.315f);
    }
  }
  nv::ScenePrint print{101, std::vector<float>(70, 0.125f)};
  std::string sw = nv::scene_vector_bytes(print, whole), sr = nv::scene_vector_bytes(print, reduced);
  EXPECT_EQ(sr.substr(0, 66), sw.substr(0, 66));
  for (int i = 66; i < 69; ++i)
    EXPECT_LE(std::abs(static_cast<std::int8_t>(sr[i]) - static_cast<std::int8_t>(sw[i])), 1) << i;
}

// While photos are imported the helper runs below normal priority (the album
// fills first); at other times at normal priority. Either way what the
// analysis cost is counted.
TEST(PhotoAnalysisCommand, BelowTheImportsPriorityWhileOneRunsAndCounted) {
  VisionApp a;
  auto photo = a.photos / "grey.png";
  ASSERT_TRUE(write_grey_png(photo, 64, 48));
  // The helper notes its niceness once the runner has set it (or after a while), then spins a little.
  a.fake_helper("for i in $(seq 1 30); do n=$(nice); [ \"$n\" != 0 ] && break; sleep 0.01; done; echo $n >> " + q(a.root / "nice") +
                "; i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done");
  auto work = a.app->context.state<nubo::PhotoWork>("photo work");
  auto usage = [&] { return a.ok("photo_work_usage", Json::object()); };
  EXPECT_EQ(usage(), (Json{{"importCpuMs", 0}, {"analysisCpuMs", 0}}));
  {
    nubo::PhotoWork::Running importing{work.get()};
    a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
  }
  // Just after an import job the next one is expected: no pause for the analysis to take the cores.
  EXPECT_TRUE(work->importing());
  a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
  work->import_ended_ms = -1;
  a.ok("detect_face_and_saliency", {{"imagePath", photo.string()}});
  std::ifstream noted(a.root / "nice");
  std::string first, second, third;
  noted >> first >> second >> third;
  EXPECT_EQ(first + " " + second + " " + third, std::to_string(nubo::kAnalysisNiceDuringImport) + " " +
                                                      std::to_string(nubo::kAnalysisNiceDuringImport) + " 0");
  Json used = usage();
  EXPECT_EQ(used["importCpuMs"], 0);
  EXPECT_GE(used["analysisCpuMs"].get<long>(), 30) << "three helpers that each spin for tens of milliseconds";
}

// The helper is asked to use huge pages through glibc's tunables, without
// dropping what the caller's GLIBC_TUNABLES says.
TEST(PhotoAnalysisCommand, HelperEnvironmentAsksForHugePages) {
  const char* before = std::getenv("GLIBC_TUNABLES");
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* given;
    std::string expected;
  };
  for (const Case& c : {Case{nullptr, "glibc.malloc.hugetlb=1"},
                        Case{"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
                        Case{"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"}}) {
    if (c.given) ::setenv("GLIBC_TUNABLES", c.given, 1);
    else ::unsetenv("GLIBC_TUNABLES");
    auto env = nv::analysis_environment();
    EXPECT_EQ(env["GLIBC_TUNABLES"], c.expected) << (c.given ? c.given : "(none)");
    EXPECT_EQ(env.count("PATH"), std::getenv("PATH") ? 1u : 0u);
  }
  if (saved) ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
}
