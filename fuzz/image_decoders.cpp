// The built-in image decoders (JPEG, PNG, TIFF, WebP, BMP) and their header
// readers over arbitrary bytes, with the program's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging_engine/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nubo::ImageFormat f = nubo::guess_image_format(bytes.substr(0, 64));
  if (f == nubo::ImageFormat::Unknown && size > 0) {
    // Let the first byte pick a decoder for unrecognised content.
    static const nubo::ImageFormat formats[] = {nubo::ImageFormat::Jpeg, nubo::ImageFormat::Png, nubo::ImageFormat::Tiff,
                                                nubo::ImageFormat::WebP, nubo::ImageFormat::Bmp};
    f = formats[data[0] % 5];
  }
  try {
    (void)nubo::read_image_header(f, bytes);
  } catch (const nubo::DecodeError&) {
  }
  try {
    nubo::DecodeOptions opt;
    if (size > 1 && (data[1] & 1)) {
      opt.min_width = 64;
      opt.min_height = 64;
    }
    nubo::DecodedImage d = nubo::decode_image_bytes(f, bytes, opt);
    // Keep it small: only images that fit a few megapixels go further.
    if (std::uint64_t(d.image.width) * d.image.height <= (4u << 20)) {
      nubo::Image up = nubo::apply_orientation(std::move(d.image), d.orientation);
      (void)nubo::fit_long_edge(up, 32);
    }
  } catch (const nubo::DecodeError&) {
  }
  return 0;
}
