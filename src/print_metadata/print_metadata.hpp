// Print metadata for exported JPEG and PNG files: the resolution and the sRGB
// declaration are written around the compressed image data, which is copied
// unchanged (never decoded). The walkers read only within their input.
//
// Every failure is a CommandError with the code DecodeFailed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nubo {

using ByteView = std::span<const std::uint8_t>;

// One marker segment before the first scan: the byte after 0xFF and the bytes
// after the 2-byte length field.
struct JpegSegment {
  std::uint8_t marker = 0;
  ByteView payload;
};

// The segments in file order and everything from the first SOS marker to the end.
struct JpegLayout {
  std::vector<JpegSegment> segments;
  ByteView scan_tail;
};

struct JpegFrameInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;
};

struct PngChunk {
  std::uint8_t type[4] = {0, 0, 0, 0};
  ByteView data;
  bool is(const char* four) const;
};

struct PrintReadyImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

JpegLayout read_jpeg_segments(ByteView jpeg);
JpegFrameInfo read_jpeg_frame_info(const std::vector<JpegSegment>& segments);
std::vector<PngChunk> read_png_chunks(ByteView png);

// SOI, JFIF 1.02 APP0 with the resolution, the sRGB profile in APP2, the other
// segments without earlier JFIF/Exif/ICC ones, then the scan data unchanged.
PrintReadyImage add_jpeg_print_metadata(ByteView jpeg, std::uint16_t dpi);
// IHDR, then sRGB, gAMA, cHRM and pHYs, then the other chunks without earlier
// colour or resolution chunks, each with a fresh CRC.
PrintReadyImage add_png_print_metadata(ByteView png, std::uint16_t dpi);

// Pixels per metre for a resolution in dots per inch (halves away from zero).
std::uint32_t png_pixels_per_metre(std::uint16_t dpi);

}  // namespace nubo
