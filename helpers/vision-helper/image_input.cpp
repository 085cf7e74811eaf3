// Reading the input image: a header look for its size (so that a huge image
// is refused before any pixel is allocated), then the decoder. `analyze`
// reads JPEG itself through libjpeg-turbo, at the reduced size it works on
// (the decoder scales while it decodes); every other format, and JPEGs that
// libjpeg-turbo cannot turn into BGR (CMYK), go to OpenCV's decoders in the
// modes library (codecs.cpp).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <turbojpeg.h>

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

// Checks that the file opens and is not too large; answers false with a reason.
bool precheck_image(const std::string& path, std::string& reason) {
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

namespace {

struct TjHandle {
  tjhandle h = tjInitDecompress();
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
};

// A JPEG decoded to BGR at the smallest of libjpeg-turbo's scales (n/8) whose
// long edge still reaches `min_long_edge` (0: full size). Empty when the
// file is no JPEG libjpeg-turbo can give as BGR.
cv::Mat read_jpeg_scaled(const std::string& path, int min_long_edge) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // Read in one piece at the file's size: growing the buffer as the bytes came
  // copied the file over and over. The buffer is not cleared first: the read
  // fills it.
  const std::streamoff size = in.tellg();
  if (size < 3) return {};
  std::unique_ptr<unsigned char[]> file(new unsigned char[static_cast<std::size_t>(size)]);
  const unsigned char* bytes = file.get();
  const auto length = static_cast<unsigned long>(size);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(file.get()), size)) return {};
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
  TjHandle tj;
  if (!tj.h) return {};
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, bytes, length, &width, &height, &subsamp, &colorspace) != 0)
    return {};
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return {};
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor chosen{1, 1};
  int long_edge = std::max(width, height);
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor& f = factors[i];
    if (f.num > f.denom) continue;  // never enlarge
    int scaled = TJSCALED(long_edge, f);
    int best = TJSCALED(long_edge, chosen);
    if (scaled >= min_long_edge && scaled < best) chosen = f;
  }
  int w = TJSCALED(width, chosen), h = TJSCALED(height, chosen);
  cv::Mat bgr(h, w, CV_8UC3);
  if (tjDecompress2(tj.h, bytes, length, bgr.data, w, static_cast<int>(bgr.step), h, TJPF_BGR, 0) != 0) {
    // A warning (damaged data after the header) still gives the pixels it could, as OpenCV's reader does.
    if (tjGetErrorCode(tj.h) != TJERR_WARNING) return {};
  }
  return bgr;
}

}  // namespace

cv::Mat read_bgr_for_analysis(const std::string& path, int min_long_edge, std::string& reason) {
  if (!precheck_image(path, reason)) return {};
  cv::Mat image;
  try {
    image = read_jpeg_scaled(path, min_long_edge);
  } catch (const std::exception&) {
    image.release();
  }
  if (!image.empty()) return image;
  const ModeTable* modes = load_modes(reason);
  if (!modes) {
    reason = "cannot decode " + path + ": " + reason;
    return {};
  }
  return modes->read_bgr(path, reason);
}

}  // namespace vision
