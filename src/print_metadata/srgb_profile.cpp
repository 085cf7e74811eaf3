/*
 * Builds a complete ICC profile in memory, byte by byte, and hands out one shared copy of it. The
 * tag functions each return one self-contained tag body; build_profile first works out where each
 * body will lie, then writes the header, the tag table and the bodies in that same order.
 * Multi-byte numbers go out high byte first, as the ICC format requires, whatever the byte order
 * of the machine.
 */
#include "print_metadata/srgb_profile.hpp"

#include <cmath>
#include <string_view>
#include <vector>

namespace nubo {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_text(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

void put_zeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, 0); }

// value * 65536, halves rounded away from zero, as a signed 32-bit number.
void put_s15fixed16(Bytes& out, double value) {
  // For example 0.9642 * 65536 is 63189.8, stored as 63190 (0x0000F6D6), and 1.0 becomes
  // 0x00010000.
  auto fixed = static_cast<std::int32_t>(std::llround(value * 65536.0));
  put_u32(out, static_cast<std::uint32_t>(fixed));
}

Bytes xyz_tag(double x, double y, double z) {
  Bytes out;
  put_text(out, "XYZ ");
  put_zeros(out, 4);
  put_s15fixed16(out, x);
  put_s15fixed16(out, y);
  put_s15fixed16(out, z);
  return out;
}

Bytes description_tag() {
  Bytes out;
  put_text(out, "desc");
  put_zeros(out, 4);
  constexpr std::string_view kName = "sRGB IEC61966-2.1";
  // The count includes the closing zero byte: 17 characters are announced as 18.
  put_u32(out, static_cast<std::uint32_t>(kName.size() + 1));
  put_text(out, kName);
  out.push_back(0);
  // Unicode language and count, ScriptCode code and count, 67-byte Macintosh name.
  put_zeros(out, 78);
  return out;
}

Bytes copyright_tag() {
  Bytes out;
  put_text(out, "text");
  put_zeros(out, 4);
  put_text(out, "No copyright, use freely");
  out.push_back(0);
  return out;
}

Bytes curve_tag() {
  Bytes out;
  put_text(out, "curv");
  put_zeros(out, 4);
  put_u32(out, 1024);
  for (int k = 0; k < 1024; ++k) {
    // Dividing by 1023 makes the last entry exactly 1.0. The straight part of the curve reaches k
    // = 41: 41 / 1023 is 0.0401, which gives 203 of 65535. From k = 42 on the power function
    // applies.
    double v = static_cast<double>(k) / 1023.0;
    double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    double entry = std::round(linear * 65535.0);  // halves away from zero
    if (entry > 65535.0) entry = 65535.0;
    put_u16(out, static_cast<std::uint32_t>(entry));
  }
  return out;
}

// 33 becomes 36, while 36 stays 36.
std::size_t round_up4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

Bytes build_profile() {
  struct Block {
    Bytes bytes;
    std::size_t offset = 0;
  };
  std::vector<Block> blocks;
  blocks.push_back({description_tag()});
  blocks.push_back({copyright_tag()});
  blocks.push_back({xyz_tag(0.9642, 1.0, 0.8249)});
  blocks.push_back({xyz_tag(0.436066, 0.222488, 0.013916)});
  blocks.push_back({xyz_tag(0.385147, 0.716873, 0.097076)});
  blocks.push_back({xyz_tag(0.143066, 0.060608, 0.714096)});
  blocks.push_back({curve_tag()});

  constexpr std::size_t kTagCount = 9;
  // Header, tag count and nine 12-byte table entries end at 240, so the first block starts there.
  // The seven blocks lie at 240, 348, 384, 404, 424, 444 and 464, and the total is 2524.
  std::size_t offset = 128 + 4 + kTagCount * 12;
  for (auto& b : blocks) {
    b.offset = offset;
    offset += round_up4(b.bytes.size());
  }
  const std::size_t size = offset;

  Bytes out;
  out.reserve(size);
  put_u32(out, static_cast<std::uint32_t>(size));
  put_u32(out, 0);                    // preferred CMM
  put_u32(out, 0x02100000);           // version 2.1.0
  put_text(out, "mntr");
  put_text(out, "RGB ");
  put_text(out, "XYZ ");
  for (std::uint32_t v : {2026u, 1u, 1u, 0u, 0u, 0u}) put_u16(out, v);
  put_text(out, "acsp");
  put_text(out, "APPL");
  put_u32(out, 0);      // flags
  put_u32(out, 0);      // manufacturer
  put_u32(out, 0);      // model
  put_zeros(out, 8);    // attributes
  put_u32(out, 0);      // perceptual intent
  put_s15fixed16(out, 0.9642);
  put_s15fixed16(out, 1.0);
  put_s15fixed16(out, 0.8249);
  put_u32(out, 0);      // creator
  // Brings the header from 84 bytes to its fixed 128; the offsets above rely on that length.
  put_zeros(out, 44);

  put_u32(out, kTagCount);
  const char* signatures[kTagCount] = {"desc", "cprt", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  for (std::size_t i = 0; i < kTagCount; ++i) {
    // Nine tags share seven blocks: the three curve tags all point at block 6, so its 2060 bytes
    // are stored once.
    const Block& b = blocks[i < 6 ? i : 6];
    put_text(out, signatures[i]);
    put_u32(out, static_cast<std::uint32_t>(b.offset));
    put_u32(out, static_cast<std::uint32_t>(b.bytes.size()));
  }
  for (const auto& b : blocks) {
    out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    put_zeros(out, round_up4(b.bytes.size()) - b.bytes.size());
  }
  return out;
}

}  // namespace

std::span<const std::uint8_t> srgb_icc_profile() {
  // A function-local static: built once, concurrent first callers wait for it.
  static const Bytes profile = build_profile();
  return profile;
}

}  // namespace nubo
