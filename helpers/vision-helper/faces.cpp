// `analyze`: face rectangles from OpenCV's Haar cascades (frontal, plus the
// profile cascade on the image and its mirror), then the scene print.
//
// The passes work on the photo brought down to 1,280 px on the long edge,
// looking for faces of at least 3 % of the short edge (24 px at the least),
// with a scale step of 1.1 and 4 neighbours. Coarser settings were measured
// on photos with pasted faces of known places: detecting at 1,000 px, a
// step of 1.15 or 1.2, or fewer neighbours each lose faces of 3-5 % of the
// short edge (the windows step by 2 px below twice the window's size, so
// small faces need the finer grid), so the passes stay as they are and the
// savings come from around them: fresh pages are what a short-lived process
// pays most for, so each cascade runs over bands of window sizes (below) and
// is let go before the next, whose buffers reuse the first one's memory.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

// The smallest face looked for: 3 % of the short edge, never below 24 px.
constexpr double kMinFaceShare = 0.03;
constexpr int kMinFace = 24;
// Scale step between the detector's passes and the neighbours a face needs.
constexpr double kScaleFactor = 1.1;
constexpr int kMinNeighbours = 4;

double iou(const cv::Rect& a, const cv::Rect& b) {
  double inter = (a & b).area();
  double uni = static_cast<double>(a.area()) + b.area() - inter;
  return uni > 0 ? inter / uni : 0;
}

// One cascade over `image`, with the result detectMultiScale gives, in
// bands of window sizes: each band's scales alone are held in memory at a
// time, and the smaller ones of later bands take the first band's freed
// buffers, so a fresh process faults in far fewer pages than with every
// scale at once. The bands together are exactly the scales one call would
// use (the same 1.1^k sequence, cut into disjoint ranges of window sizes),
// and the raw windows of all bands are grouped at the end as that call
// groups them.
constexpr double kBandSpan = 1.3;

std::vector<cv::Rect> detect_in_bands(cv::CascadeClassifier& cascade, const cv::Mat& image, int min_side) {
  std::vector<cv::Rect> raw, part;
  const int largest = std::min(image.cols, image.rows);
  for (int lo = min_side; lo <= largest;) {
    int hi = std::max(lo, static_cast<int>(std::floor(lo * kBandSpan)));
    cascade.detectMultiScale(image, part, kScaleFactor, 0, 0, cv::Size(lo, lo), cv::Size(hi, hi));
    raw.insert(raw.end(), part.begin(), part.end());
    lo = hi + 1;
  }
  cv::groupRectangles(raw, kMinNeighbours, 0.2);
  return raw;
}

cv::CascadeClassifier load_cascade(const char* file) {
  std::string path = std::string(NUBO_HAAR_DIR) + "/" + file;
  cv::CascadeClassifier c;
  if (!c.load(path)) throw std::runtime_error("cannot load the face cascade " + path);
  return c;
}

}  // namespace

std::vector<cv::Rect> detect_faces(const cv::Mat& bgr) {
  int long_edge = std::max(bgr.cols, bgr.rows);
  double scale = long_edge > kDetectEdge ? static_cast<double>(kDetectEdge) / long_edge : 1.0;

  cv::Mat grey, small;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  if (scale < 1.0) {
    cv::resize(grey, small, cv::Size(std::max(1, static_cast<int>(std::lround(bgr.cols * scale))),
                                     std::max(1, static_cast<int>(std::lround(bgr.rows * scale)))),
               0, 0, cv::INTER_AREA);
  } else {
    small = grey;
  }
  grey.release();
  cv::equalizeHist(small, small);
  int short_edge = std::min(small.cols, small.rows);
  int min_side = std::max(kMinFace, static_cast<int>(std::lround(kMinFaceShare * short_edge)));
  if (short_edge < min_side) return {};

  std::vector<cv::Rect> found, prof, prof_m;
  {
    cv::CascadeClassifier frontal = load_cascade("haarcascade_frontalface_alt2.xml");
    found = detect_in_bands(frontal, small, min_side);
  }
  {
    cv::CascadeClassifier profile = load_cascade("haarcascade_profileface.xml");
    prof = detect_in_bands(profile, small, min_side);
    cv::Mat mirrored;
    cv::flip(small, mirrored, 1);
    prof_m = detect_in_bands(profile, mirrored, min_side);
  }
  for (auto& r : prof_m) r.x = small.cols - r.x - r.width;

  // Frontal boxes first; a profile box joins unless it overlaps a kept one.
  std::vector<cv::Rect> kept;
  auto add = [&](const cv::Rect& r) {
    for (const auto& k : kept)
      if (iou(k, r) > 0.3) return;
    kept.push_back(r);
  };
  for (const auto& r : found) add(r);
  for (const auto& r : prof) add(r);
  for (const auto& r : prof_m) add(r);

  std::sort(kept.begin(), kept.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  std::vector<cv::Rect> out;
  for (const auto& r : kept) {
    cv::Rect full(static_cast<int>(std::lround(r.x / scale)), static_cast<int>(std::lround(r.y / scale)),
                  static_cast<int>(std::lround(r.width / scale)), static_cast<int>(std::lround(r.height / scale)));
    out.push_back(full & cv::Rect(0, 0, bgr.cols, bgr.rows));
  }
  return out;
}

int run_analyze(const std::string& image_arg) {
  std::string reason;
  // The scene print reads a 128 px thumbnail, so the reduced decode serves it too.
  cv::Mat image = read_bgr_for_analysis(image_arg, kDetectEdge, reason);
  if (image.empty()) fail(kVisionFailed, "face detection failed: " + reason);

  std::vector<cv::Rect> faces;
  try {
    faces = detect_faces(image);
  } catch (const std::exception& e) {
    fail(kVisionFailed, std::string("face detection failed: ") + e.what());
  }
  for (const auto& f : faces) print_line(format_face_line(to_bottom_left(f, image.cols, image.rows)));
  std::fflush(stdout);

  std::vector<float> values;
  try {
    values = scene_print(image);
  } catch (const std::exception& e) {
    note(std::string("scene print failed: ") + e.what());
    return 0;
  }
  bool usable = !values.empty() && std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  if (!usable) {
    note("scene print unavailable");
    return 0;
  }
  print_line(format_scene_line(kSceneRevision, values));
  return 0;
}

}  // namespace vision
