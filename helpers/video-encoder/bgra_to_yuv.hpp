// BGRA (sRGB-coded, taken as BT.709 RGB) to 8-bit 4:2:0 Y'CbCr, BT.709 matrix,
// limited range. Chroma is the mean of each 2x2 block, so bands of rows can be
// converted independently and the result does not depend on how it was split.
#pragma once

#include <cstdint>

namespace nubo::videoenc {

struct YuvPlanes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  int y_stride;
  int u_stride;
  int v_stride;
};

// Converts the rows [row_begin, row_end) (both even) of an image of even width.
void bgra_to_yuv420_rows(const std::uint8_t* bgra, int bgra_stride, int width, int row_begin, int row_end,
                         const YuvPlanes& out);

// Converts the whole image, split over up to `threads` threads.
void bgra_to_yuv420(const std::uint8_t* bgra, int bgra_stride, int width, int height, const YuvPlanes& out,
                    int threads);

}  // namespace nubo::videoenc
