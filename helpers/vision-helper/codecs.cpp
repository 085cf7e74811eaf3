// OpenCV's decoders and the PNG encoder, for the modes library: every format
// the helper reads (cut-out, text recognition, and `analyze` for what it does
// not decode itself).
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

cv::Mat to_8bit(const cv::Mat& m) {
  if (m.depth() == CV_8U) return m;
  cv::Mat out;
  double scale = 1.0;
  if (m.depth() == CV_16U) scale = 1.0 / 257.0;
  else if (m.depth() == CV_32F || m.depth() == CV_64F) scale = 255.0;
  m.convertTo(out, CV_8U, scale);
  return out;
}

}  // namespace

cv::Mat read_bgr(const std::string& path, std::string& reason) {
  if (!precheck_image(path, reason)) return {};
  cv::Mat image;
  try {
    image = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception&) {
    image.release();
  }
  if (image.empty()) reason = "cannot decode " + path;
  return image;
}

bool read_bgr_alpha(const std::string& path, cv::Mat& bgr, cv::Mat& alpha, std::string& reason) {
  if (!precheck_image(path, reason)) return false;
  cv::Mat raw;
  try {
    raw = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception&) {
    raw.release();
  }
  if (raw.empty()) {
    reason = "cannot decode " + path;
    return false;
  }
  raw = to_8bit(raw);
  switch (raw.channels()) {
    case 1:
      cv::cvtColor(raw, bgr, cv::COLOR_GRAY2BGR);
      alpha = cv::Mat(raw.size(), CV_8UC1, cv::Scalar(255));
      break;
    case 3:
      bgr = raw;
      alpha = cv::Mat(raw.size(), CV_8UC1, cv::Scalar(255));
      break;
    case 4: {
      std::vector<cv::Mat> planes;
      cv::split(raw, planes);
      alpha = planes[3];
      planes.pop_back();
      cv::merge(planes, bgr);
      break;
    }
    default:
      reason = "cannot decode " + path + ": unsupported channel count";
      return false;
  }
  return true;
}

}  // namespace vision

extern "C" const vision::ModeTable* nubo_vision_modes() {
  // The program has OpenCV linked into it and this library uses the shared
  // one, whose settings are its own: one thread and no chatter here too.
  static const bool settled = [] {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(1);
    return true;
  }();
  (void)settled;
  static const vision::ModeTable table{&vision::run_cutout, &vision::run_ocr, &vision::read_bgr};
  return &table;
}
