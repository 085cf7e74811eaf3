/*
 * Decodes one JPEG or PNG frame into a caller's BGRA buffer of fixed size. decode() picks the
 * format by the leading bytes, and both paths compare the size in the header with the expected one
 * before they write pixels, as the buffer fits only that size. Nothing is answered on success,
 * otherwise the reason as text.
 */
#include "frame_decoder.hpp"

#include <cstring>
#include <png.h>
#include <turbojpeg.h>

namespace nubo::videoenc {

namespace {
constexpr const char* kNotAnImage = "frame is not a decodable image";

bool is_jpeg(std::string_view b) {
  // The length is tested first, so that short input is not read past its end. The casts matter
  // where char is signed: 0xFF would compare as -1.
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

bool is_png(std::string_view b) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}
}  // namespace

FrameDecoder::FrameDecoder(int width, int height)
    : width_(width), height_(height), tj_(tjInitDecompress()) {}

FrameDecoder::~FrameDecoder() {
  if (tj_) tjDestroy(tj_);
}

// Takes long long so that both the int sizes of JPEG and the unsigned 32-bit sizes of PNG fit.
std::string FrameDecoder::wrong_size(long long w, long long h) const {
  return "frame is " + std::to_string(w) + "x" + std::to_string(h) + ", expected " +
         std::to_string(width_) + "x" + std::to_string(height_);
}

std::optional<std::string> FrameDecoder::decode(std::string_view bytes, std::uint8_t* pixels) {
  if (is_jpeg(bytes)) return decode_jpeg(bytes, pixels);
  if (is_png(bytes)) return decode_png(bytes, pixels);
  return std::string(kNotAnImage);
}

std::optional<std::string> FrameDecoder::decode_jpeg(std::string_view bytes, std::uint8_t* pixels) {
  if (!tj_) return std::string(kNotAnImage);
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // The header alone tells the size; a wrong size is refused without decoding.
  if (tjDecompressHeader3(tj_, data, size, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 || h <= 0) {
    return std::string(kNotAnImage);
  }
  if (w != width_ || h != height_) return wrong_size(w, h);
  int r = tjDecompress2(tj_, data, size, pixels, width_, stride(), height_, TJPF_BGRA, 0);
  // A warning (truncated or slightly corrupt data) still gives an image, as the
  // platform decoders show what they could read.
  if (r != 0 && tjGetErrorCode(tj_) != TJERR_WARNING) return std::string(kNotAnImage);
  return std::nullopt;
}

std::optional<std::string> FrameDecoder::decode_png(std::string_view bytes, std::uint8_t* pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng checks the version, so it is set after the clearing and before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    png_image_free(&image);
    return std::string(kNotAnImage);
  }
  if (image.width != static_cast<png_uint_32>(width_) || image.height != static_cast<png_uint_32>(height_)) {
    long long w = image.width, h = image.height;
    png_image_free(&image);
    return wrong_size(w, h);
  }
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, pixels, stride(), nullptr)) {
    png_image_free(&image);
    return std::string(kNotAnImage);
  }
  png_image_free(&image);
  // Transparent pixels are drawn over black, as a premultiplied buffer shows them.
  const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  // Walks the pixels without regard to stride(), so rows must lie next to each other at 4 bytes a
  // pixel. Adding 127 rounds the division: 200 at alpha 128 gives 25727 / 255 = 100, and alpha 0
  // gives 0.
  std::uint8_t* p = pixels;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    p[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
    p[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
    p[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
    p[3] = 255;
  }
  return std::nullopt;
}

}  // namespace nubo::videoenc
