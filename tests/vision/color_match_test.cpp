/*
 * Checks colour matching at two levels: the Lab maths on small made-up pixel buffers, then the
 * whole command on image files. Buffers are packed RGB, three bytes a pixel, and their statistics
 * drive the four match candidates that the later checks compare. The command tests go through a
 * VisionApp, whose photos folder holds the files the command may read, and look at both the reply
 * and the error order. Each test builds its own data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "imaging_engine/analysis.hpp"
#include "vision/color_match.hpp"
#include "vision_app.hpp"

using namespace vision_test;
using nubo::Json;
namespace nv = nubo::vision;

namespace {

std::vector<std::uint8_t> uniform(std::size_t n, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px;
  for (std::size_t i = 0; i < n; ++i) px.insert(px.end(), {r, g, b});
  return px;
}

// A deterministic colourful pattern.
std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
  // The moduli keep red in 0..255, green in 30..229 and blue in 40..219, so the casts never wrap.
  // With seed 1 the first pixel is (11, 83, 47).
  std::vector<std::uint8_t> px;
  for (std::size_t i = 0; i < n; ++i) {
    px.push_back(static_cast<std::uint8_t>((i * 37 + seed * 11) % 256));
    px.push_back(static_cast<std::uint8_t>((i * 91 + seed * 53) % 200 + 30));
    px.push_back(static_cast<std::uint8_t>((i * 13 + seed * 7) % 180 + 40));
  }
  return px;
}

}  // namespace

TEST(ColorMatchMath, ColourConversionsAndEigenvectors) {
  for (auto rgb : {std::array<float, 3>{1, 0, 0}, {0.2f, 0.5f, 0.8f}, {1, 1, 1}, {0, 0, 0}, {0.9f, 0.7f, 0.1f}}) {
    auto lab = nubo::srgb_to_lab(rgb[0], rgb[1], rgb[2]);
    auto back = nv::lab_to_srgb(lab[0], lab[1], lab[2]);
    // The tolerance is about half an 8-bit step (1/255 is 0.0039), so a round trip through Lab
    // still lands on the same byte value.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[static_cast<std::size_t>(i)], rgb[static_cast<std::size_t>(i)], 2e-3);
  }
  // The matrix must stay symmetric, since both functions under test rely on that.
  nv::Mat3 m = {{{4, 1, 0.5f}, {1, 3, 0.25f}, {0.5f, 0.25f, 2}}};
  auto [values, v] = nv::jacobi_eigen_3x3(m);
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Eigenvectors are the columns of v. Testing M·v = λ·v holds for either sign of a vector and
      // for any order of the pairs, so neither is fixed here.
      float mv = m[i][0] * v[0][k] + m[i][1] * v[1][k] + m[i][2] * v[2][k];
      EXPECT_NEAR(mv, values[k] * v[i][k], 1e-4);
    }
  }
  auto [s, s_inv] = nv::symmetric_sqrt_pair(m);
  // S is the square root of M + 4I, S⁻¹ its inverse.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      // ss is an entry of S·S and si one of S·S⁻¹. For example the first diagonal entry of S·S
      // must be 4 + 4 = 8, while its neighbour stays 1.
      float ss = 0, si = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        ss += s[i][k] * s[k][j];
        si += s[i][k] * s_inv[k][j];
      }
      EXPECT_NEAR(ss, m[i][j] + (i == j ? 4 : 0), 1e-3);
      EXPECT_NEAR(si, i == j ? 1 : 0, 1e-4);
    }
  // A direction this close to neutral has no meaningful hue and must give exactly 0, where the
  // plain angle would be 45. The next two show that the result is not the Lab angle either: that
  // would be about 37 and 135, both outside the tolerances.
  EXPECT_EQ(nv::lab_direction_hue(0.0005f, 0.0005f), 0);
  EXPECT_NEAR(nv::lab_direction_hue(40, 30), 10, 15);   // red-orange
  EXPECT_NEAR(nv::lab_direction_hue(-30, 30), 100, 25); // green-yellow
}

TEST(ColorMatchMath, StatisticsOfKnownPixels) {
  // Empty input must still give usable numbers: the smallest spread and a middle lightness.
  auto none = nv::lab_statistics({});
  EXPECT_EQ(none.spread[0], 0.01f);
  EXPECT_EQ(none.q[7], 50.0f);
  auto grey = nv::lab_statistics(uniform(10, 128, 128, 128));
  // Equal pixels have no spread at all, so the floor of 0.01 shows.
  EXPECT_FLOAT_EQ(grey.spread[0], 0.01f);
  EXPECT_FLOAT_EQ(grey.q[0], grey.q[16]);
  // No shadows: the shadow zone takes the overall means.
  EXPECT_EQ(grey.zones[0][0], grey.mean[1]);
  // Quantile indexes round((n - 1) k / 16): 2 pixels, black and white.
  std::vector<std::uint8_t> bw = {0, 0, 0, 255, 255, 255};
  auto s = nv::lab_statistics(bw);
  EXPECT_FLOAT_EQ(s.q[0], 0);
  EXPECT_FLOAT_EQ(s.q[7], 0);   // 7/16 -> 0
  EXPECT_NEAR(s.q[8], 100, 1e-3);  // 8/16 = 0.5 -> rounds away to 1
  // A remainder of 1 or 2 bytes is ignored.
  bw.push_back(9);
  EXPECT_EQ(nv::lab_statistics(bw).mean, s.mean);
}

TEST(ColorMatchMath, SamePhotoAsTargetAndReference) {
  auto px = pattern(96 * 72, 1);
  auto r = nv::color_match_from_pixels(px, px);
  ASSERT_EQ(r.candidates.size(), 4u);
  EXPECT_EQ(r.candidates[0].method, "reinhard_color");
  EXPECT_EQ(r.candidates[1].method, "mkl_color");
  EXPECT_EQ(r.candidates[2].method, "reinhard");
  EXPECT_EQ(r.candidates[3].method, "mkl");
  // Equal statistics on both sides give the identity: a is taken from a alone (slot 1) and b from
  // b alone (slot 2).
  EXPECT_EQ(r.candidates[0].a_row, (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_EQ(r.candidates[0].b_row, (std::array<float, 4>{0, 0, 1, 0}));
  EXPECT_FALSE(r.candidates[0].lightness);
  // Only the last two methods carry a lightness curve. The assertion must stop the test before the
  // optional is read.
  ASSERT_TRUE(r.candidates[2].lightness);
  EXPECT_EQ(r.candidates[2].lightness->points.size(), 19u);
  EXPECT_EQ(r.candidates[2].lightness->a_weight, 0);
  for (const auto& c : r.candidates) EXPECT_GT(c.closeness, 97.0f) << c.method;
}

TEST(ColorMatchMath, GreyTargetGetsTwoPointCurvesAndCandidatesMoveTowardTheReference) {
  auto warm = pattern(2000, 3);
  // Steps over the red bytes only. Without the clamp 250 + 60 = 310 would wrap to 54 and make the
  // pixel colder.
  for (std::size_t i = 0; i < warm.size(); i += 3) warm[i] = static_cast<std::uint8_t>(std::min(255, warm[i] + 60));
  // The reference comes first and the target second; the mean compared below depends on this
  // order.
  auto r = nv::color_match_from_pixels(warm, uniform(500, 120, 120, 120));
  // A target with a single lightness gives no range to build a curve from, so just the end points
  // at 0 and 100 remain.
  for (int k : {2, 3}) {
    ASSERT_TRUE(r.candidates[static_cast<std::size_t>(k)].lightness);
    const auto& pts = r.candidates[static_cast<std::size_t>(k)].lightness->points;
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0][0], 0);
    EXPECT_EQ(pts[1][0], 100);
  }
  // Reinhard ratios on a grey target: spreadA / 4 within 0.55 .. 1.65.
  auto R = nv::lab_statistics(warm);
  // The grey target's tiny spread counts as 4 here. A reference spread of 8 would give 2, cut to
  // 1.65; a spread of 1 would give 0.25, raised to 0.55.
  EXPECT_FLOAT_EQ(r.candidates[0].a_row[1], std::min(std::max(R.spread[1] / 4, 0.55f), 1.65f));
  EXPECT_EQ(r.reference_lab_mean, R.mean);
  EXPECT_GE(r.shadow_sat, 0);
  EXPECT_LE(r.shadow_sat, 45);
  EXPECT_LE(r.highlight_sat, 40);
  EXPECT_GE(r.shadow_hue, 0);
  EXPECT_LE(r.shadow_hue, 360);
}

TEST(ColorMatchCommand, PathsThenCountThenResult) {
  VisionApp a;
  auto p1 = a.photos / "ref.png", p2 = a.photos / "target.jpg", big = a.photos / "big.png";
  ASSERT_TRUE(sh(convert_tool() + " -size 120x80 gradient:'#d08040'-'#402010' " + q(p1)));
  ASSERT_TRUE(sh(convert_tool() + " -size 50x200 gradient:'#4080c0'-'#102040' " + q(p2)));
  ASSERT_TRUE(sh(convert_tool() + " -size 400x300 plasma:fractal -seed 4 " + q(big)));
  // A valid PNG, so that its refusal can only come from where it lies.
  auto outside = a.root / "outside.png";
  ASSERT_TRUE(write_grey_png(outside, 4, 4));
  // Lies in the photos folder, so here it is the kind of file that is refused.
  auto gif = a.photos / "x.gif";
  std::ofstream(gif) << "GIF89a";

  Json r = a.ok("compute_reference_color_match", {{"referencePaths", {p1.string(), big.string()}}, {"targetPath", p2.string()}});
  ASSERT_TRUE(r.is_object());
  std::vector<std::string> keys;
  // The order of the keys is part of the check, so the JSON object has to keep insertion order
  // rather than sort them.
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"candidates", "shadowHue", "shadowSat", "highlightHue", "highlightSat",
                                            "photoLabMean", "referenceLabMean"}));
  ASSERT_EQ(r["candidates"].size(), 4u);
  std::vector<std::string> ckeys;
  for (auto& [k, v] : r["candidates"][3].items()) ckeys.push_back(k);
  EXPECT_EQ(ckeys, (std::vector<std::string>{"method", "aRow", "bRow", "lightness", "closeness"}));
  EXPECT_TRUE(r["candidates"][0]["lightness"].is_null());
  EXPECT_EQ(r["candidates"][3]["lightness"]["points"].size(), 19u);
  // Whole values keep ".0" in the JSON text; closeness has one decimal.
  auto reply = a.call("compute_reference_color_match", {{"referencePaths", {p1.string()}}, {"targetPath", p2.string()}});
  EXPECT_NE(reply.body.find("\"shadowHue\":"), std::string::npos);
  double closeness = r["candidates"][1]["closeness"].get<double>();
  // A value such as 87.3 becomes 873; the tolerance covers its inexact binary form.
  EXPECT_NEAR(closeness * 10, std::round(closeness * 10), 1e-3);

  struct Case {
    Json refs;
    std::string target, code, message;
  };
  const std::vector<Case> cases = {
      {Json::array(), p2.string(), "invalid_argument", "Choose 1 to 5 reference photos"},
      {Json::array({p1.string(), p1.string(), p1.string(), p1.string(), p1.string(), p1.string()}), p2.string(),
       "invalid_argument", "Choose 1 to 5 reference photos"},
      // Every path is checked before the count.
      {Json::array({p1.string(), p1.string(), p1.string(), p1.string(), p1.string(), outside.string()}), p2.string(),
       "path_rejected", "Path has not been granted by the user: " + outside.string()},
      {Json::array(), outside.string(), "path_rejected", "Path has not been granted by the user: " + outside.string()},
      {Json::array({gif.string()}), p2.string(), "path_rejected", ""},
  };
  for (const auto& c : cases) {
    Json e = a.error("compute_reference_color_match", {{"referencePaths", c.refs}, {"targetPath", c.target}});
    EXPECT_EQ(e["code"], c.code) << c.refs.dump();
    // An empty message in a case means that only the error code is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message);
    }
  }
}

TEST(ColorMatchCommand, AnalysisCopiesKeepTheAspect) {
  TempDir d;
  struct Case {
    unsigned w, h, aw, ah;
  };
  // The longer side is brought down to 96 and the other follows: 4000x3000 is scaled by 96/4000 to
  // 96x72. A picture already within 96, such as 30x20, is not enlarged.
  for (const Case& c : {Case{4000, 3000, 96, 72}, Case{50, 200, 24, 96}, Case{96, 96, 96, 96}, Case{30, 20, 30, 20}}) {
    auto f = d / "p.png";
    ASSERT_TRUE(write_grey_png(f, c.w, c.h));
    auto px = nv::load_analysis_pixels(f.string(), "target");
    EXPECT_EQ(px.size(), static_cast<std::size_t>(c.aw) * c.ah * 3) << c.w << "x" << c.h;
  }
}
