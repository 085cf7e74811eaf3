// The built-in sRGB colour profile that every exported JPEG and PDF embeds.
#pragma once

#include <cstdint>
#include <span>

namespace nubo {

// 2524 bytes, built on first use and shared read-only afterwards.
std::span<const std::uint8_t> srgb_icc_profile();

}  // namespace nubo
