// Decoded images, the image decoders and encoders, resampling and the small
// analyses that the imaging commands share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

namespace fs = std::filesystem;

// 8 bits per sample, rows packed without padding. Channels: 1 grey, 2 grey +
// alpha, 3 RGB, 4 RGBA. Deeper samples are reduced to 8 bits when decoded.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;

  bool has_alpha() const { return channels == 2 || channels == 4; }
  bool empty() const { return width == 0 || height == 0; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * channels; }
  static Image blank(std::uint32_t w, std::uint32_t h, int channels);
};

Image to_rgba8(const Image& image);
Image to_rgb8(const Image& image);

// ----- formats -----

enum class ImageFormat { Unknown, Png, Jpeg, Gif, WebP, Pnm, Tiff, Tga, Dds, Bmp, Ico, Hdr, OpenExr, Farbfeld, Avif, Qoi, Pcx };

// By the leading bytes; Unknown when no signature matches.
ImageFormat guess_image_format(std::string_view head);
// "Png", "Jpeg", "Gif", "WebP", "Pnm", "Tiff", ...
std::string_view image_format_name(ImageFormat format);
// jpg/jpeg, png, tif/tiff, webp, bmp by a file's extension (ASCII case ignored).
ImageFormat image_format_from_extension(const fs::path& path);

// Decoder limits: pixels per side and bytes of decoded pixels.
inline constexpr std::uint32_t kMaxImageSide = 30000;
inline constexpr std::uint64_t kMaxDecodeBytes = 536870912ull;

// Failure of a decoder, with its own description.
struct DecodeError {
  std::string message;
};

struct ImageHeader {
  ImageFormat format = ImageFormat::Unknown;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
};

// Reads the header of an image in memory and checks the limits; no pixel is
// decoded. Throws DecodeError.
ImageHeader read_image_header(ImageFormat format, std::string_view bytes);

struct DecodeOptions {
  // When set (> 0), a JPEG may be decoded at 1/2, 1/4 or 1/8 of its size in the
  // DCT domain, as long as both sides stay at least this many pixels of the
  // full-size image's fitted size (see decode_image_bytes).
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
};

struct DecodedImage {
  Image image;
  std::uint32_t full_width = 0;   // stored size before any DCT prescale
  std::uint32_t full_height = 0;
  int orientation = 1;            // Exif orientation, 1 when unknown
};

// Decodes with the limits. Throws DecodeError; `header_stage` tells whether the
// failure came from reading the header (the image was refused before decoding).
DecodedImage decode_image_bytes(ImageFormat format, std::string_view bytes, const DecodeOptions& options,
                                bool* header_stage = nullptr);

// Rotates or flips by an Exif orientation (1-8); other values leave it as is.
Image apply_orientation(Image image, int orientation);

// ----- file decoding with the import's messages -----

// The analysis decode: format by content, then by extension; no orientation.
// Throws CommandError: io errors "Cannot open {}", "Cannot read {}"; decode_failed
// "Cannot decode {}: {}".
Image read_image_file(const fs::path& path);
// The same, where only a small resample of the picture is wanted: a JPEG may
// be decoded at 1/2, 1/4 or 1/8 of its size in the DCT domain as long as both
// sides stay at least `min_side` pixels. Other formats decode whole.
Image read_image_file(const fs::path& path, std::uint32_t min_side);

// The import decode: orientation applied. io errors "Cannot open {}" and
// "Cannot read {}"; decode_failed "Unsupported image {}: {}" (header refused)
// and "Cannot decode {}: {}". With a size hint, a JPEG may be prescaled in the
// DCT domain; `full_width`/`full_height` then still give the upright full size.
struct FileDecode {
  Image image;                 // upright
  std::uint32_t width = 0;     // upright full size
  std::uint32_t height = 0;
};
FileDecode decode_image_file(const fs::path& path, std::uint32_t fit_long_edge_hint = 0);

// ----- resampling -----

enum class ResampleFilter { Triangle, Lanczos3, CatmullRom };

// Area averaging: each target pixel averages the source pixels it covers.
Image resize_area(const Image& image, std::uint32_t width, std::uint32_t height);
// Separable kernel resampling; the kernel widens with the downscale factor.
Image resize_filter(const Image& image, std::uint32_t width, std::uint32_t height, ResampleFilter filter);

// Size of a fit of (w, h) inside limit x limit: unchanged when it already fits.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t limit);
// The image itself when its long edge is at most `limit`, else an area-averaged copy.
Image fit_long_edge(const Image& image, std::uint32_t limit);

bool has_transparency(const Image& image);
bool is_black_and_white(const Image& image);

// ----- encoders -----

// Baseline JFIF 1.02, 4:4:4, standard tables scaled for the quality, no Exif
// or ICC. Throws DecodeError with the encoder's message (the caller writes
// "JPEG encode error: {}").
std::string encode_jpeg(const Image& image, int quality);
// 8-bit PNG of the image's own channel layout; fast compression.
std::string encode_png(const Image& image);

// "Round" of the imaging code: nearest, halves away from zero.
inline long long round_half_away(double v) { return v < 0 ? -static_cast<long long>(-v + 0.5) : static_cast<long long>(v + 0.5); }

}  // namespace nubo
