// Reading the input image: a header look for its size (so that a huge image
// is refused before any pixel is allocated), then OpenCV's decoders.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vision_helper.hpp"

namespace vision {
namespace {

constexpr int kMaxEdge = 30000;
constexpr long long kMaxPixels = 134217728;  // 512 MiB of 8-bit RGBA

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t le24(const unsigned char* p) { return le16(p) | (std::uint32_t(p[2]) << 16); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }

std::optional<cv::Size> jpeg_size(std::ifstream& in) {
  // Walk the markers up to the first start-of-frame.
  in.seekg(2);
  for (int guard = 0; guard < 4096; ++guard) {
    int c = in.get();
    if (c == EOF) return std::nullopt;
    if (c != 0xFF) continue;
    int marker;
    do {
      marker = in.get();
    } while (marker == 0xFF);
    if (marker == EOF) return std::nullopt;
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    unsigned char len[2];
    if (!in.read(reinterpret_cast<char*>(len), 2)) return std::nullopt;
    std::uint32_t length = be16(len);
    if (length < 2) return std::nullopt;
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      unsigned char f[5];
      if (!in.read(reinterpret_cast<char*>(f), 5)) return std::nullopt;
      return cv::Size(static_cast<int>(be16(f + 3)), static_cast<int>(be16(f + 1)));
    }
    in.seekg(length - 2, std::ios::cur);
  }
  return std::nullopt;
}

}  // namespace

std::optional<cv::Size> probe_image_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  unsigned char h[32] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  std::streamsize got = in.gcount();
  in.clear();
  if (got >= 24 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
    std::uint32_t w = be32(h + 16), hh = be32(h + 20);
    if (w > 0x7fffffff || hh > 0x7fffffff) return cv::Size(INT32_MAX, INT32_MAX);
    return cv::Size(static_cast<int>(w), static_cast<int>(hh));
  }
  if (got >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return jpeg_size(in);
  if (got >= 26 && h[0] == 'B' && h[1] == 'M') {
    auto w = static_cast<std::int32_t>(le32(h + 18)), hh = static_cast<std::int32_t>(le32(h + 22));
    long long aw = w < 0 ? -static_cast<long long>(w) : w, ah = hh < 0 ? -static_cast<long long>(hh) : hh;
    return cv::Size(static_cast<int>(std::min<long long>(aw, INT32_MAX)),
                    static_cast<int>(std::min<long long>(ah, INT32_MAX)));
  }
  if (got >= 30 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
    if (std::memcmp(h + 12, "VP8X", 4) == 0)
      return cv::Size(static_cast<int>(le24(h + 24) + 1), static_cast<int>(le24(h + 27) + 1));
    if (std::memcmp(h + 12, "VP8L", 4) == 0) {
      std::uint32_t bits = le32(h + 21);
      return cv::Size(static_cast<int>((bits & 0x3FFF) + 1), static_cast<int>(((bits >> 14) & 0x3FFF) + 1));
    }
    if (std::memcmp(h + 12, "VP8 ", 4) == 0)
      return cv::Size(static_cast<int>(le16(h + 26) & 0x3FFF), static_cast<int>(le16(h + 28) & 0x3FFF));
  }
  return std::nullopt;
}

bool size_within_limits(const cv::Size& s) {
  return s.width <= kMaxEdge && s.height <= kMaxEdge &&
         static_cast<long long>(s.width) * static_cast<long long>(s.height) <= kMaxPixels;
}

namespace {

// Checks that the file opens and is not too large; answers false with a reason.
bool precheck(const std::string& path, std::string& reason) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    reason = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  if (auto size = probe_image_size(path); size && !size_within_limits(*size)) {
    reason = "the image is " + std::to_string(size->width) + "x" + std::to_string(size->height) +
             " px, more than the " + std::to_string(kMaxEdge) + " px per edge or " + std::to_string(kMaxPixels) +
             " pixels accepted";
    return false;
  }
  return true;
}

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
  if (!precheck(path, reason)) return {};
  cv::Mat image;
  try {
    image = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception& e) {
    image.release();
  }
  if (image.empty()) reason = "cannot decode " + path;
  return image;
}

bool read_bgr_alpha(const std::string& path, cv::Mat& bgr, cv::Mat& alpha, std::string& reason) {
  if (!precheck(path, reason)) return false;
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
