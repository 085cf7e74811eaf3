#pragma once

#include <string>

#include "imaging_engine/image.hpp"

namespace nubo {

// 8-bit PNG of the image's own channel layout for a file read once, soon
// after it is written (prepared export sources): one cheap row filter and
// run-length deflate, several times quicker to write than `encode_png` and
// as quick to read, for a slightly larger file.
std::string encode_png_fast(const Image& image);

}  // namespace nubo
