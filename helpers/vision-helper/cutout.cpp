// `cutout`: the people of a photo on a transparent background.
//
// People are found by OpenCV's HOG people detector and by the face detector
// (a face box widened into a body box); GrabCut, seeded with those boxes,
// separates them from the background on a working copy of at most 560 px;
// the mask is scaled back to the photo's size and softened. A photo in which
// nobody is found gives a fully transparent PNG. The PNG is written to a
// temporary sibling and renamed into place, so the output path never holds a
// partial file.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

constexpr int kWorkEdge = 560;

cv::Rect clip(const cv::Rect& r, const cv::Size& s) { return r & cv::Rect(0, 0, s.width, s.height); }

// The segmentation mask of `work`: 255 on the people, 0 elsewhere; all 0 when
// nobody is found.
cv::Mat person_mask(const cv::Mat& work) {
  cv::Mat gc(work.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
  bool seeded = false;

  if (work.cols >= 64 && work.rows >= 128) {
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    std::vector<cv::Rect> people;
    std::vector<double> weights;
    hog.detectMultiScale(work, people, weights, 0.0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2.0);
    for (std::size_t i = 0; i < people.size(); ++i) {
      if (i < weights.size() && weights[i] < 0.3) continue;
      // The detector's window has a margin around the person: trim it a little.
      cv::Rect r = people[i];
      r.x += r.width / 10;
      r.width -= r.width / 5;
      r.y += r.height / 20;
      r.height -= r.height / 10;
      r = clip(r, work.size());
      if (r.area() <= 0) continue;
      gc(r).setTo(cv::GC_PR_FGD);
      seeded = true;
    }
  }

  std::vector<cv::Rect> faces = detect_faces(work);
  for (const auto& f : faces) {
    // Head and shoulders down to the body: about three faces wide, seven tall.
    cv::Rect body(f.x - f.width, f.y - f.height / 3, f.width * 3, f.height * 7);
    body = clip(body, work.size());
    if (body.area() > 0) gc(body).setTo(cv::GC_PR_FGD);
    cv::Rect core(f.x + f.width / 5, f.y + f.height / 5, f.width * 3 / 5, f.height * 3 / 5);
    core = clip(core, work.size());
    if (core.area() > 0) gc(core).setTo(cv::GC_FGD);
    seeded = true;
  }
  if (!seeded) return cv::Mat(work.size(), CV_8UC1, cv::Scalar(0));

  // GrabCut needs background samples: keep a thin frame of the picture as
  // probable background when the boxes cover it all.
  if (cv::countNonZero(gc == cv::GC_BGD) == 0) {
    int t = std::max(1, std::min(work.cols, work.rows) / 50);
    gc.rowRange(0, t).setTo(cv::GC_BGD);
    gc.colRange(0, t).setTo(cv::GC_BGD);
    gc.colRange(work.cols - t, work.cols).setTo(cv::GC_BGD);
  }
  cv::Mat bgd_model, fgd_model;
  cv::grabCut(work, gc, cv::Rect(), bgd_model, fgd_model, 5, cv::GC_INIT_WITH_MASK);
  cv::Mat mask = (gc == cv::GC_FGD) | (gc == cv::GC_PR_FGD);
  return mask;  // 255 / 0
}

// Writes `bytes` to `out` through a temporary sibling and a rename; answers
// 0 or an errno value.
int write_atomically(const std::string& out, const std::vector<unsigned char>& bytes) {
  std::string folder = ".", name = out;
  if (auto slash = out.find_last_of('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : out.substr(0, slash);
    name = out.substr(slash + 1);
  }
  if (name.empty()) return EISDIR;
  // The same temporary name form as the main program's writer, whose
  // start-up sweep removes leftovers of a killed run.
  std::string temp = (folder == "/" ? "" : folder) + "/." + name + "." + std::to_string(::getpid()) + "-0.tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), out.c_str()) != 0) err = errno;
  if (err) ::unlink(temp.c_str());
  return err;
}

}  // namespace

int run_cutout(const std::string& image_arg, const std::string& out_arg) {
  cv::Mat bgr, alpha;
  std::string reason;
  if (!read_bgr_alpha(image_arg, bgr, alpha, reason)) fail(kCannotRead, "cannot read " + image_arg);

  cv::Mat mask;
  try {
    int long_edge = std::max(bgr.cols, bgr.rows);
    cv::Mat work = bgr;
    if (long_edge > kWorkEdge) {
      double s = static_cast<double>(kWorkEdge) / long_edge;
      cv::resize(bgr, work,
                 cv::Size(std::max(1, static_cast<int>(std::lround(bgr.cols * s))),
                          std::max(1, static_cast<int>(std::lround(bgr.rows * s)))),
                 0, 0, cv::INTER_AREA);
    }
    cv::Mat small_mask = person_mask(work);
    if (small_mask.empty()) fail(kVisionFailed, "no segmentation mask");
    if (small_mask.size() != bgr.size()) cv::resize(small_mask, mask, bgr.size(), 0, 0, cv::INTER_LINEAR);
    else mask = small_mask;
    if (cv::countNonZero(mask) > 0) cv::GaussianBlur(mask, mask, cv::Size(0, 0), 2.0);
  } catch (const std::exception& e) {
    fail(kVisionFailed, std::string("segmentation failed: ") + e.what());
  }

  cv::Mat out_alpha;
  try {
    cv::multiply(mask, alpha, out_alpha, 1.0 / 255.0);
    std::vector<cv::Mat> planes;
    cv::split(bgr, planes);
    planes.push_back(out_alpha);
    cv::Mat bgra;
    cv::merge(planes, bgra);
    std::vector<unsigned char> png;
    if (!cv::imencode(".png", bgra, png, {cv::IMWRITE_PNG_COMPRESSION, 3}) || png.empty())
      fail(kVisionFailed, "mask blend produced no image");
    if (int err = write_atomically(out_arg, png))
      fail(kCannotWrite, "cannot write " + out_arg + ": " + std::strerror(err));
  } catch (const cv::Exception& e) {
    fail(kVisionFailed, std::string("mask blend produced no image"));
  }
  return 0;
}

}  // namespace vision
