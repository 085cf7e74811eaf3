/*
 * Estimates where a photo's subject lies and turns the result into JSON, alongside a separate sRGB
 * to Lab conversion. The estimate shrinks the picture to a 96 by 96 grid, scores each cell for
 * skin-like colour and edge strength, and derives a weighted centre, an optional face box and a
 * subject box from those scores. Positions and sizes are fractions of the picture's width and
 * height. The steps build on each other: the centre is the fallback for the subject box, and the
 * face box, when found, decides the off-center flag.
 */
#include "imaging_engine/analysis.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace nubo {

Json float_json(float v) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(v)) return nullptr;
  char buf[64];
  // Going through the shortest text keeps the output short: 0.1f cast directly to double would
  // print as 0.10000000149011612, this way it prints as 0.1. to_chars writes no terminator, hence
  // the string built from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, res.ptr);
  // The double nearest to the float's shortest text prints as that same text.
  return std::strtod(text.c_str(), nullptr);
}

Json normalized_rect_json(const NormalizedRect& r) {
  Json j = Json::object();
  j["x"] = float_json(r.x);
  j["y"] = float_json(r.y);
  j["width"] = float_json(r.width);
  j["height"] = float_json(r.height);
  return j;
}

Json photo_analysis_json(const PhotoAnalysis& a) {
  Json j = Json::object();
  // The key is present even without a face, with null as its value.
  j["faceUnion"] = a.face_union ? normalized_rect_json(*a.face_union) : Json(nullptr);
  Json c = Json::object();
  c["x"] = float_json(a.saliency_x);
  c["y"] = float_json(a.saliency_y);
  j["saliencyCenter"] = c;
  j["subjectBox"] = normalized_rect_json(a.subject_box);
  j["hasTinyFace"] = a.has_tiny_face;
  j["isOffCenter"] = a.is_off_center;
  j["sceneVector"] = a.scene_vector ? Json(*a.scene_vector) : Json(nullptr);
  j["byVision"] = a.by_vision;
  Json faces = Json::array();
  for (const auto& f : a.faces) faces.push_back(normalized_rect_json(f));
  j["faces"] = std::move(faces);
  return j;
}

std::array<float, 3> srgb_to_lab(float r, float g, float b) {
  auto clamp01 = [](float v) { return v < 0.f ? 0.f : v > 1.f ? 1.f : v; };
  auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  float R = lin(clamp01(r)), G = lin(clamp01(g)), B = lin(clamp01(b));
  // The divisors are the white point, so white (1, 1, 1) gives X, Y and Z of about 1 and a Lab
  // value of about (100, 0, 0).
  float X = (0.4124564f * R + 0.3575761f * G + 0.1804375f * B) / 0.95047f;
  float Y = 0.2126729f * R + 0.7151522f * G + 0.072175f * B;
  float Z = (0.0193339f * R + 0.119192f * G + 0.9503041f * B) / 1.08883f;
  // The straight line replaces the cube root near zero. Its constant is 16/116, so black comes out
  // at a lightness of about 0.
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
  float fx = f(X), fy = f(Y), fz = f(Z);
  return {116.f * fy - 16.f, 500.f * (fx - fy), 200.f * (fy - fz)};
}

PhotoAnalysis estimate_saliency(const Image& image, bool detect_faces) {
  constexpr int N = 96;
  // The picture is stretched to a square without keeping its aspect ratio, so a cell index divided
  // by 96 is directly a fraction of the width or height.
  Image grid = to_rgba8(resize_filter(image, N, N, ResampleFilter::Triangle));
  std::vector<float> luma(N * N, 0.f), skin(N * N, 0.f), grad(N * N, 0.f), sal(N * N, 0.f);
  for (int i = 0; i < N * N; ++i) {
    float R = grid.pixels[4 * i], G = grid.pixels[4 * i + 1], B = grid.pixels[4 * i + 2];
    float Y = 0.299f * R + 0.587f * G + 0.114f * B;
    luma[i] = Y;
    float S = 0.f;
    if (Y >= 28.f && Y <= 248.f && R > B && R > 0.96f * G) {
      float cb = 128.f - 0.168736f * R - 0.331264f * G + 0.5f * B;
      float cr = 128.f + 0.5f * R - 0.418688f * G - 0.081312f * B;
      // Squared distance from Cb 106, Cr 150 in an ellipse with radii 22 and 24. The score falls
      // from 1 at the centre to 0 at 1.6: Cb 106, Cr 174 gives d = 1, t = 0.375 and a score of
      // about 0.14.
      float d = ((cb - 106.f) / 22.f) * ((cb - 106.f) / 22.f) + ((cr - 150.f) / 24.f) * ((cr - 150.f) / 24.f);
      if (d < 1.6f) {
        float t = 1.f - d / 1.6f;
        S = std::min(1.f, t * t);
      }
    }
    skin[i] = S;
  }
  float T = 0, Sx = 0, Sy = 0;
  // The outermost cells stay 0, because the differences below need a neighbour on both sides.
  for (int y = 1; y <= 94; ++y) {
    for (int x = 1; x <= 94; ++x) {
      int i = y * N + x;
      float gx = luma[i + 1] - luma[i - 1], gy = luma[i + N] - luma[i - N];
      float G = std::sqrt(gx * gx + gy * gy) / 255.f;
      grad[i] = G;
      float xc = (x + 0.5f) / 96.f, yc = (y + 0.5f) / 96.f;
      // Cells count more the closer they are to a point in the middle and slightly above half
      // height. The position factor below stays at 0.45 or more, so content at the edge still
      // counts.
      float px = 1.f - std::min(std::fabs(xc - 0.5f) * 0.85f, 0.65f);
      float py = 1.f - std::min(std::fabs(yc - 0.42f) * 0.85f, 0.65f);
      float V = (px * py * 0.55f + 0.45f) * (1.85f * skin[i] + 1.45f * G);
      sal[i] = V;
      T += V;
      Sx += V * xc;
      Sy += V * yc;
    }
  }
  PhotoAnalysis a;
  // With next to no score there is nothing to divide by, and the centre keeps its initial values.
  if (T > 0.0001f) {
    a.saliency_x = std::clamp(Sx / T, 0.05f, 0.95f);
    a.saliency_y = std::clamp(Sy / T, 0.05f, 0.95f);
  }
  if (detect_faces) {
    int count = 0, minx = 96, maxx = 0, miny = 96, maxy = 0;
    // The range keeps the 3 by 3 window inside the cells that have a gradient and leaves out the
    // lowest part of the picture.
    for (int y = 2; y <= 73; ++y) {
      for (int x = 2; x <= 93; ++x) {
        float ss = 0, gs = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            ss += skin[(y + dy) * N + x + dx];
            gs += grad[(y + dy) * N + x + dx];
          }
        // Both averages must pass: the edge test rejects evenly coloured areas that merely have a
        // skin-like tone.
        if (ss / 9.f > 0.42f && gs / 9.f > 0.035f) {
          ++count;
          minx = std::min(minx, x); maxx = std::max(maxx, x);
          miny = std::min(miny, y); maxy = std::max(maxy, y);
        }
      }
    }
    // All accepted cells share one box, so several faces yield their union. Fewer than 6 cells, or
    // a box one cell wide or high, counts as no face.
    if (count >= 6 && minx < maxx && miny < maxy) {
      NormalizedRect r;
      r.x = std::min(minx / 96.f, 1.f);
      r.y = std::min(miny / 96.f, 1.f);
      // The + 1 includes the last cell: columns 30 to 45 give x = 0.3125 and a width of 16/96,
      // about 0.167.
      r.width = std::min(std::max((maxx - minx + 1) / 96.f, 0.03f), 1.f - r.x);
      r.height = std::min(std::max((maxy - miny + 1) / 96.f, 0.03f), 1.f - r.y);
      a.face_union = r;
    }
  }
  // The threshold is 1.45 times the mean over all 9216 cells, but at least 0.12: a mean of 0.2
  // gives 0.29, a mean of 0.05 gives 0.12.
  float M = std::max(T / 9216.f * 1.45f, 0.12f);
  int count = 0, minx = 96, maxx = 0, miny = 96, maxy = 0;
  for (int y = 1; y <= 94; ++y)
    for (int x = 1; x <= 94; ++x)
      if (sal[y * N + x] >= M) {
        ++count;
        minx = std::min(minx, x); maxx = std::max(maxx, x);
        miny = std::min(miny, y); maxy = std::max(maxy, y);
      }
  if (count >= 12 && minx < maxx && miny < maxy) {
    NormalizedRect& r = a.subject_box;
    r.x = std::min(minx / 96.f, 1.f);
    r.y = std::min(miny / 96.f, 1.f);
    // Near the right or bottom edge the 0.08 minimum cannot fit; the edge wins.
    r.width = std::max(0.f, std::min(std::max((maxx - minx + 1) / 96.f, 0.08f), 1.f - r.x));
    r.height = std::max(0.f, std::min(std::max((maxy - miny + 1) / 96.f, 0.08f), 1.f - r.y));
  } else {
    // A fixed box of 0.5 by 0.6 around the centre, shifted to stay inside the picture: a centre of
    // (0.9, 0.2) puts its corner at (0.5, 0).
    a.subject_box.x = std::min(std::max(a.saliency_x - 0.25f, 0.f), 0.5f);
    a.subject_box.y = std::min(std::max(a.saliency_y - 0.3f, 0.f), 0.4f);
    a.subject_box.width = 0.5f;
    a.subject_box.height = 0.6f;
  }
  // In grid cells this means at most 6 wide or at most 8 high.
  if (a.face_union) a.has_tiny_face = a.face_union->width < 0.065f || a.face_union->height < 0.085f;
  float rx = a.face_union ? a.face_union->x + a.face_union->width / 2 : a.saliency_x;
  float ry = a.face_union ? a.face_union->y + a.face_union->height / 2 : a.saliency_y;
  // The distance is measured in fractions of the picture: a centre of (0.65, 0.6) is about 0.18
  // away and counts as off-center.
  a.is_off_center = std::hypot(rx - 0.5f, ry - 0.5f) > 0.17f;
  return a;
}

}  // namespace nubo
