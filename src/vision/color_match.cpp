/*
 * Works out how to recolour a target photo so that it resembles one or more reference photos.
 * Photos are shrunk to small RGB pixel lists, and lab_statistics sums up each side in Lab. From
 * the two summaries color_match_from_pixels derives one correction per entry of kMethods, renders
 * it on the target's own pixels and measures the outcome with the same statistics, which gives the
 * closeness score. The Jacobi and square root helpers serve the candidates that use a full matrix.
 */
#include "vision/color_match.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/analysis.hpp"
#include "imaging_engine/image.hpp"
#include "vision/vision_text.hpp"

namespace nubo::vision {
namespace {

const ExtensionList kPhotoExtensions = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif",
                                        "arw", "cr2",  "cr3", "nef", "dng",  "raf",  "orf", "rw2"};

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += a[i][k] * b[k][j];
      r[i][j] = s;
    }
  return r;
}

Mat3 transpose(const Mat3& a) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
  return r;
}

Mat3 diag(float a, float b, float c) {
  Mat3 r{};
  r[0][0] = a;
  r[1][1] = b;
  r[2][2] = c;
  return r;
}

float round_f(float v) { return static_cast<float>(round_half_away(static_cast<double>(v))); }

// With mkl set, a candidate uses a full matrix that can mix L, a and b; otherwise each channel
// gets its own gain. Without curve, lightness is left alone.
struct Method {
  const char* name;
  bool mkl;
  bool curve;
};
constexpr Method kMethods[] = {
    {"reinhard_color", false, false}, {"mkl_color", true, false}, {"reinhard", false, true}, {"mkl", true, true}};

// Interpolates linearly and holds the end values outside the points, which must not be empty.
// Between (0, 10) and (50, 40), l = 25 gives 25. Neighbours with equal x are skipped, which avoids
// dividing by zero when quantiles coincide.
float curve_at(const LightnessCurve& c, float l) {
  const auto& p = c.points;
  if (l <= p[0][0]) return p[0][1];
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i][0] > p[i - 1][0] && l <= p[i][0])
      return p[i - 1][1] + (l - p[i - 1][0]) * (p[i][1] - p[i - 1][1]) / (p[i][0] - p[i - 1][0]);
  }
  return p.back()[1];
}

float smooth_step(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Weight of the colour shift by lightness: 0 up to 3, rising to 1 at 24, full until 93 and back to
// 0 at 100. Lightness 13.5 and 96.5 both give 0.5.
float protection(float v) { return smooth_step((v - 3) / 21) * (1 - smooth_step((v - 93) / 7)); }

}  // namespace

// Trailing bytes that do not fill a pixel are ignored. Without one whole pixel the result is
// neutral placeholder statistics, which avoids dividing by zero.
LabStatistics lab_statistics(const std::vector<std::uint8_t>& rgb) {
  LabStatistics s;
  const std::size_t n = rgb.size() / 3;
  if (n == 0) {
    s.spread = {0.01f, 0.01f, 0.01f};
    s.q.fill(50.0f);
    return s;
  }
  std::vector<std::array<float, 3>> lab(n);
  for (std::size_t i = 0; i < n; ++i)
    lab[i] = srgb_to_lab(rgb[i * 3] / 255.0f, rgb[i * 3 + 1] / 255.0f, rgb[i * 3 + 2] / 255.0f);
  const float nf = static_cast<float>(n);
  std::array<float, 3> sum{};
  std::array<std::array<float, 2>, 3> zone_sum{};
  std::array<std::size_t, 3> zone_count{};
  for (const auto& p : lab) {
    for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += p[static_cast<std::size_t>(c)];
    std::size_t z = p[0] < 38 ? 0 : p[0] < 70 ? 1 : 2;
    zone_sum[z][0] += p[1];
    zone_sum[z][1] += p[2];
    ++zone_count[z];
  }
  for (int c = 0; c < 3; ++c) s.mean[static_cast<std::size_t>(c)] = sum[static_cast<std::size_t>(c)] / nf;
  for (std::size_t z = 0; z < 3; ++z) {
    if (zone_count[z] == 0) {
      // An empty zone takes the overall mean colour, so later comparisons still have a value to
      // use.
      s.zones[z] = {s.mean[1], s.mean[2]};
    } else {
      float zc = static_cast<float>(zone_count[z]);
      s.zones[z] = {zone_sum[z][0] / zc, zone_sum[z][1] / zc};
    }
  }
  Mat3 cov{};
  for (const auto& p : lab) {
    float d[3] = {p[0] - s.mean[0], p[1] - s.mean[1], p[2] - s.mean[2]};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] += d[i] * d[j];
  }
  for (auto& row : cov)
    for (float& v : row) v /= nf;
  s.cov = cov;
  for (std::size_t c = 0; c < 3; ++c) s.spread[c] = std::sqrt(std::max(cov[c][c], 0.0001f));
  std::vector<float> ls(n);
  for (std::size_t i = 0; i < n; ++i) ls[i] = lab[i][0];
  std::sort(ls.begin(), ls.end(), [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  // Picks 17 evenly spaced ranks without interpolating, so q[0] is the minimum and q[16] the
  // maximum. With n = 9, k = 1 gives position 0.5, which rounds to index 1.
  for (int k = 0; k <= 16; ++k) {
    float pos = static_cast<float>(n - 1) * static_cast<float>(k) / 16.0f;
    auto idx = static_cast<std::size_t>(std::clamp<long long>(round_half_away(pos), 0, static_cast<long long>(n - 1)));
    s.q[static_cast<std::size_t>(k)] = ls[idx];
  }
  return s;
}

// Expects a symmetric matrix. Each round rotates away the largest off-diagonal entry, until all
// are tiny or 24 rounds are done. The eigenvalues are not sorted; column i of the returned matrix
// belongs to value i.
std::pair<std::array<float, 3>, Mat3> jacobi_eigen_3x3(Mat3 a) {
  Mat3 v = diag(1, 1, 1);
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int iter = 0; iter < 24; ++iter) {
    int p = 0, q = 1;
    float largest = -1;
    for (const auto& pair : kPairs) {
      float m = std::fabs(a[static_cast<std::size_t>(pair[0])][static_cast<std::size_t>(pair[1])]);
      if (m > largest) {
        largest = m;
        p = pair[0];
        q = pair[1];
      }
    }
    if (largest < 0.000001f) break;
    auto P = static_cast<std::size_t>(p), Q = static_cast<std::size_t>(q);
    // This angle makes the new entry at (P, Q) zero. With atan2, equal diagonal entries need no
    // special case: app = aqq = 2 and apq = 1 give 45 degrees and new diagonal entries 1 and 3.
    float theta = 0.5f * std::atan2(2 * a[P][Q], a[Q][Q] - a[P][P]);
    float c = std::cos(theta), s = std::sin(theta);
    float app = a[P][P], aqq = a[Q][Q], apq = a[P][Q];
    for (std::size_t r = 0; r < 3; ++r) {
      if (r == P || r == Q) continue;
      float arp = a[r][P], arq = a[r][Q];
      a[r][P] = a[P][r] = c * arp - s * arq;
      a[r][Q] = a[Q][r] = s * arp + c * arq;
    }
    a[P][P] = c * c * app - 2 * c * s * apq + s * s * aqq;
    a[Q][Q] = s * s * app + 2 * c * s * apq + c * c * aqq;
    a[P][Q] = a[Q][P] = 0;
    for (std::size_t r = 0; r < 3; ++r) {
      float vp = v[r][P], vq = v[r][Q];
      v[r][P] = c * vp - s * vq;
      v[r][Q] = s * vp + c * vq;
    }
  }
  return {{a[0][0], a[1][1], a[2][2]}, v};
}

// Returns the root and inverse root of m with 4 added to its diagonal, not of m itself. The
// eigenvalue floor keeps s at 2 or more, so the inverse stays bounded even for a singular m. An
// eigenvalue of 12 becomes 16, with root 4 and inverse 0.25.
std::pair<Mat3, Mat3> symmetric_sqrt_pair(const Mat3& m) {
  Mat3 shifted = m;
  for (std::size_t i = 0; i < 3; ++i) shifted[i][i] += 4;
  auto [values, v] = jacobi_eigen_3x3(shifted);
  std::array<float, 3> s{};
  for (std::size_t i = 0; i < 3; ++i) s[i] = std::sqrt(std::max(values[i], 4.0f));
  Mat3 vt = transpose(v);
  Mat3 root = mul(mul(v, diag(s[0], s[1], s[2])), vt);
  Mat3 inverse = mul(mul(v, diag(1 / s[0], 1 / s[1], 1 / s[2])), vt);
  return {root, inverse};
}

std::array<float, 3> lab_to_srgb(float l, float a, float b) {
  float fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  auto inv = [](float f) {
    float f3 = f * f * f;
    return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
  };
  float X = 0.95047f * inv(fx), Y = inv(fy), Z = 1.08883f * inv(fz);
  float lin[3] = {3.2404542f * X - 1.5371385f * Y - 0.4985314f * Z, -0.969266f * X + 1.8760108f * Y + 0.041556f * Z,
                  0.0556434f * X - 0.2040259f * Y + 1.0572252f * Z};
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    float c = std::clamp(lin[i], 0.0f, 1.0f);
    c = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    out[static_cast<std::size_t>(i)] = std::clamp(c, 0.0f, 1.0f);
  }
  return out;
}

// Only the direction of (a, b) counts: it is rescaled to length 20 at lightness 60, and the hue of
// that colour is returned in degrees. A nearly neutral input gives 0.
float lab_direction_hue(float a, float b) {
  float len = std::sqrt(a * a + b * b);
  if (len < 0.001f) return 0;
  auto rgb = lab_to_srgb(60, a * 20 / len, b * 20 / len);
  float r = rgb[0], g = rgb[1], bl = rgb[2];
  float mx = std::max({r, g, bl}), mn = std::min({r, g, bl});
  float delta = mx - mn;
  if (delta < 0.000001f) return 0;
  float h;
  if (mx == r) h = (g - bl) / delta;
  else if (mx == g) h = (bl - r) / delta + 2;
  else h = (r - g) / delta + 4;
  float hue = std::fmod(60 * h, 360.0f);
  if (hue < 0) hue += 360;
  return hue;
}

std::vector<std::uint8_t> load_analysis_pixels(const std::string& path, std::string_view label) {
  fs::path resolved = resolve_existing_file(path, kPhotoExtensions);
  check_read_allowed(resolved);
  Image image = read_image_file(path);
  if (image.width > 96 || image.height > 96) {
    double r = std::min(96.0 / image.width, 96.0 / image.height);
    // One factor for both sides keeps the proportions: 4000 x 3000 becomes 96 x 72. The floor of 1
    // matters for long strips, as 10000 x 40 would round to a height of 0.
    auto nw = static_cast<std::uint32_t>(std::max<long long>(round_half_away(image.width * r), 1));
    auto nh = static_cast<std::uint32_t>(std::max<long long>(round_half_away(image.height * r), 1));
    image = resize_filter(image, nw, nh, ResampleFilter::Triangle);
  }
  Image rgb = to_rgb8(image);
  if (rgb.pixels.empty()) fail(ErrorCode::DecodeFailed, fmt::format("The {} photo has no pixels", label));
  return std::move(rgb.pixels);
}

ColorMatchResult color_match_from_pixels(const std::vector<std::uint8_t>& reference_rgb,
                                         const std::vector<std::uint8_t>& target_rgb) {
  const LabStatistics R = lab_statistics(reference_rgb);
  const LabStatistics T = lab_statistics(target_rgb);

  // The floors under the target's spread keep a nearly flat photo from being stretched hard, and
  // the outer limits bound the rest: a reference spread of 12 over a target spread of 2 gives 12 /
  // 8 = 1.5, cut to 1.45.
  const float sL = std::min(std::max(R.spread[0] / std::max(T.spread[0], 8.0f), 0.65f), 1.45f);
  const float sA = std::min(std::max(R.spread[1] / std::max(T.spread[1], 4.0f), 0.55f), 1.65f);
  const float sB = std::min(std::max(R.spread[2] / std::max(T.spread[2], 4.0f), 0.55f), 1.65f);
  const float range_t = T.q[16] - T.q[0];

  // The target's analysis pixels in Lab, once, for the trial renderings.
  const std::size_t n = target_rgb.size() / 3;
  std::vector<std::array<float, 3>> target_lab(n);
  for (std::size_t i = 0; i < n; ++i)
    target_lab[i] = srgb_to_lab(target_rgb[i * 3] / 255.0f, target_rgb[i * 3 + 1] / 255.0f, target_rgb[i * 3 + 2] / 255.0f);

  ColorMatchResult result;
  for (const Method& method : kMethods) {
    Mat3 M;
    if (!method.mkl) {
      M = diag(sL, sA, sB);
    } else {
      Mat3 ct = T.cov;
      for (std::size_t i = 0; i < 3; ++i) ct[i][i] = std::max(ct[i][i], 0.1f * R.cov[i][i] + 16);
      auto [S, S_inv] = symmetric_sqrt_pair(ct);
      // Builds the Monge-Kantorovich map, which carries the target's covariance to the
      // reference's, apart from the variance floor above and the 4 added in each root. In one
      // dimension, variances 32 and 100 give S = 6, C = 3600 and a gain of about 1.67.
      Mat3 C = mul(mul(S, R.cov), S);
      Mat3 C_half = symmetric_sqrt_pair(C).first;
      Mat3 M0 = mul(mul(S_inv, C_half), S_inv);
      // V holds the right singular vectors of M0 and mu the squared singular values. Scaling along
      // V by f limits the stretch to 0.5..2: sigma = 3 gives f = 2/3. A sigma near zero keeps f =
      // 1 to avoid dividing by it.
      auto [mu, V] = jacobi_eigen_3x3(mul(transpose(M0), M0));
      std::array<float, 3> f{};
      for (std::size_t i = 0; i < 3; ++i) {
        float sigma = std::sqrt(std::max(mu[i], 0.0f));
        f[i] = sigma < 0.000001f ? 1.0f : std::clamp(sigma, 0.5f, 2.0f) / sigma;
      }
      M = mul(mul(mul(M0, V), diag(f[0], f[1], f[2])), transpose(V));
    }
    // Chosen so that the target's mean maps onto the reference's mean, which needs the final,
    // limited M.
    std::array<float, 3> offset{};
    for (std::size_t c = 0; c < 3; ++c)
      offset[c] = R.mean[c] - (M[c][0] * T.mean[0] + M[c][1] * T.mean[1] + M[c][2] * T.mean[2]);

    ColorMatchCandidate cand;
    cand.method = method.name;
    if (method.mkl) {
      cand.a_row = {M[1][0], M[1][1], M[1][2], offset[1]};
      cand.b_row = {M[2][0], M[2][1], M[2][2], offset[2]};
    } else {
      cand.a_row = {0, sA, 0, offset[1]};
      cand.b_row = {0, 0, sB, offset[2]};
    }
    if (method.curve) {
      // The new lightness mixes the old value, the linear map and the matching reference quantile,
      // with weights that add up to 1. When the target's lightness spans less than 5, the quantile
      // share is dropped and the others become about 0.357 and 0.643.
      float w0 = 0.25f, w1 = 0.45f, w2 = 0.30f;
      if (range_t < 5) {
        w2 = 0;
        float sum = w0 + w1;
        w0 /= sum;
        w1 /= sum;
      }
      auto y = [&](float x, float q) { return w0 * x + w1 * (M[0][0] * x + offset[0]) + w2 * q; };
      LightnessCurve curve;
      curve.points.push_back({0, y(0, R.q[0])});
      if (range_t >= 5)
        for (std::size_t k = 0; k <= 16; ++k) curve.points.push_back({T.q[k], y(T.q[k], R.q[k])});
      curve.points.push_back({100, y(100, R.q[16])});
      // The matrix's a and b parts of lightness vary per pixel and cannot sit in a curve over L,
      // so they are added after the lookup. They are zero for the diagonal methods.
      curve.a_weight = w1 * M[0][1];
      curve.b_weight = w1 * M[0][2];
      cand.lightness = std::move(curve);
    }

    // Closeness: render the target with the candidate and compare statistics.
    std::vector<std::uint8_t> rendered(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
      auto [L, a, b] = target_lab[i];
      float L2 = L;
      if (cand.lightness) L2 = std::clamp(curve_at(*cand.lightness, L) + cand.lightness->a_weight * a + cand.lightness->b_weight * b, 0.0f, 100.0f);
      // Taking the smaller weight keeps the original a and b wherever a pixel is near black or
      // white either before or after the lightness change.
      float w = std::min(protection(L), protection(L2));
      const auto& ar = cand.a_row;
      const auto& br = cand.b_row;
      float a2 = std::clamp(a + w * (ar[0] * L + ar[1] * a + ar[2] * b + ar[3] - a), -110.0f, 110.0f);
      float b2 = std::clamp(b + w * (br[0] * L + br[1] * a + br[2] * b + br[3] - b), -110.0f, 110.0f);
      auto rgb = lab_to_srgb(L2, a2, b2);
      for (std::size_t c = 0; c < 3; ++c)
        rendered[i * 3 + c] = static_cast<std::uint8_t>(std::min<long long>(round_half_away(std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f), 255));
    }
    LabStatistics P = lab_statistics(rendered);
    float d2 = 0;
    auto term = [&](float weight, float pv, float rv) {
      float t = weight * (pv - rv);
      d2 += t * t;
    };
    term(0.65f, P.mean[0], R.mean[0]);
    term(1.35f, P.mean[1], R.mean[1]);
    term(1.35f, P.mean[2], R.mean[2]);
    term(0.7f, P.spread[0], R.spread[0]);
    term(0.95f, P.spread[1], R.spread[1]);
    term(0.95f, P.spread[2], R.spread[2]);
    const float zone_w[3] = {1.15f, 1.25f, 1.1f};
    for (std::size_t z = 0; z < 3; ++z) {
      term(zone_w[z], P.zones[z][0], R.zones[z][0]);
      term(zone_w[z], P.zones[z][1], R.zones[z][1]);
    }
    float qsum = 0;
    for (std::size_t k = 0; k <= 16; ++k) qsum += (P.q[k] - R.q[k]) * (P.q[k] - R.q[k]);
    d2 += 0.5f * qsum / 17;
    // Maps the distance to a score with one decimal: no difference gives 100, and a distance of 38
    // gives exp(-1), or 36.8.
    cand.closeness = round_f(std::exp(-std::sqrt(d2) / 38) * 1000) / 10;
    result.candidates.push_back(std::move(cand));
  }

  const auto& sh = R.zones[0];
  const auto& hi = R.zones[2];
  // The tints describe the reference alone. Saturation is scaled chroma: a = 6, b = 8 in the
  // shadows has chroma 10 and gives 14.
  result.shadow_hue = round_f(lab_direction_hue(sh[0], sh[1]));
  result.shadow_sat = std::clamp(round_f(1.4f * std::sqrt(sh[0] * sh[0] + sh[1] * sh[1])), 0.0f, 45.0f);
  result.highlight_hue = round_f(lab_direction_hue(hi[0], hi[1]));
  result.highlight_sat = std::clamp(round_f(1.2f * std::sqrt(hi[0] * hi[0] + hi[1] * hi[1])), 0.0f, 40.0f);
  result.photo_lab_mean = T.mean;
  result.reference_lab_mean = R.mean;
  return result;
}

// References are pooled before any statistics are taken, so each photo counts by its number of
// analysis pixels, and differences between photos widen the spread.
ColorMatchResult reference_color_match(const std::vector<std::string>& reference_paths, const std::string& target_path) {
  if (reference_paths.empty() || reference_paths.size() > kMaxReferencePhotos)
    fail(ErrorCode::InvalidArgument, fmt::format("Choose 1 to {} reference photos", kMaxReferencePhotos));
  std::vector<std::uint8_t> reference;
  for (const auto& p : reference_paths) {
    auto px = load_analysis_pixels(p, "reference");
    reference.insert(reference.end(), px.begin(), px.end());
  }
  auto target = load_analysis_pixels(target_path, "target");
  return color_match_from_pixels(reference, target);
}

Json color_match_json(const ColorMatchResult& r) {
  auto floats = [](const auto& values) {
    Json a = Json::array();
    for (float v : values) a.push_back(float_json(v));
    return a;
  };
  Json j = Json::object();
  Json cands = Json::array();
  for (const auto& c : r.candidates) {
    Json o = Json::object();
    o["method"] = c.method;
    o["aRow"] = floats(c.a_row);
    o["bRow"] = floats(c.b_row);
    if (c.lightness) {
      Json l = Json::object();
      Json pts = Json::array();
      for (const auto& p : c.lightness->points) pts.push_back(floats(p));
      l["points"] = std::move(pts);
      l["aWeight"] = float_json(c.lightness->a_weight);
      l["bWeight"] = float_json(c.lightness->b_weight);
      o["lightness"] = std::move(l);
    } else {
      // An explicit null keeps the key present for candidates without a curve.
      o["lightness"] = nullptr;
    }
    o["closeness"] = float_json(c.closeness);
    cands.push_back(std::move(o));
  }
  j["candidates"] = std::move(cands);
  j["shadowHue"] = float_json(r.shadow_hue);
  j["shadowSat"] = float_json(r.shadow_sat);
  j["highlightHue"] = float_json(r.highlight_hue);
  j["highlightSat"] = float_json(r.highlight_sat);
  j["photoLabMean"] = floats(r.photo_lab_mean);
  j["referenceLabMean"] = floats(r.reference_lab_mean);
  return j;
}

}  // namespace nubo::vision
