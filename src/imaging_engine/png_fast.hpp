#pragma once

#include <string>

#include "imaging_engine/image.hpp"

namespace nubo {

// 8-bit PNG of the image's own channel layout for a file read once, soon
// after it is written (prepared export sources): one cheap row filter and
// run-length deflate, 1.5-2× quicker to write than `encode_png` and a
// little quicker to read, for a file of about the same size.
std::string encode_png_fast(const Image& image);

}  // namespace nubo
