// `analyze`: face rectangles from OpenCV's Haar cascades (frontal, plus the
// profile cascade on the image and its mirror), then the scene print.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

constexpr int kMaxDetectEdge = 1280;

double iou(const cv::Rect& a, const cv::Rect& b) {
  double inter = (a & b).area();
  double uni = static_cast<double>(a.area()) + b.area() - inter;
  return uni > 0 ? inter / uni : 0;
}

cv::CascadeClassifier load_cascade(const char* file) {
  std::string path = std::string(NUBO_HAAR_DIR) + "/" + file;
  cv::CascadeClassifier c;
  if (!c.load(path)) throw std::runtime_error("cannot load the face cascade " + path);
  return c;
}

}  // namespace

std::vector<cv::Rect> detect_faces(const cv::Mat& bgr) {
  static cv::CascadeClassifier frontal = load_cascade("haarcascade_frontalface_alt2.xml");
  static cv::CascadeClassifier profile = load_cascade("haarcascade_profileface.xml");

  int long_edge = std::max(bgr.cols, bgr.rows);
  double scale = long_edge > kMaxDetectEdge ? static_cast<double>(kMaxDetectEdge) / long_edge : 1.0;
  cv::Mat grey, small;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  if (scale < 1.0) {
    cv::resize(grey, small, cv::Size(std::max(1, static_cast<int>(std::lround(bgr.cols * scale))),
                                     std::max(1, static_cast<int>(std::lround(bgr.rows * scale)))),
               0, 0, cv::INTER_AREA);
  } else {
    small = grey;
  }
  cv::equalizeHist(small, small);
  int short_edge = std::min(small.cols, small.rows);
  int min_side = std::max(24, static_cast<int>(std::lround(0.03 * short_edge)));
  if (short_edge < min_side) return {};
  cv::Size min_size(min_side, min_side);

  std::vector<cv::Rect> found;
  frontal.detectMultiScale(small, found, 1.1, 4, 0, min_size);
  std::vector<cv::Rect> prof, prof_m;
  profile.detectMultiScale(small, prof, 1.1, 4, 0, min_size);
  cv::Mat mirrored;
  cv::flip(small, mirrored, 1);
  profile.detectMultiScale(mirrored, prof_m, 1.1, 4, 0, min_size);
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
  cv::Mat image = read_bgr(image_arg, reason);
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
