/*
 * Rewrites a JPEG or PNG so that it states a print resolution and the sRGB colour space, without
 * decoding or recompressing the pixels. Each format has a reader that splits the input into views
 * and an add function that writes a fresh header, the new metadata and then the remaining pieces
 * in their old order. Old metadata of the replaced kinds is left out, so no second value can
 * contradict the new one. The views point into the input, which must outlive them. Malformed input
 * throws DecodeFailed.
 */
#include "print_metadata/print_metadata.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <zlib.h>

#include "core/error.hpp"
#include "print_metadata/srgb_profile.hpp"

namespace nubo {

namespace {

[[noreturn]] void decode_fail(std::string message) { throw CommandError(ErrorCode::DecodeFailed, std::move(message)); }
[[noreturn]] void bad_jpeg(const char* reason) { decode_fail(std::string("Not a valid JPEG: ") + reason); }
[[noreturn]] void bad_png(const char* reason) { decode_fail(std::string("Not a valid PNG: ") + reason); }

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Both formats store numbers with the high byte first; 300 is 0x012C and is written as 01 2C.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void append(std::vector<std::uint8_t>& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The length is passed separately because the prefixes contain a NUL, where strlen would stop.
bool starts_with(ByteView payload, const char* prefix, std::size_t n) {
  return payload.size() >= n && std::memcmp(payload.data(), prefix, n) == 0;
}

void write_jpeg_segment(std::vector<std::uint8_t>& out, std::uint8_t marker, ByteView payload) {
  out.push_back(0xFF);
  out.push_back(marker);
  // The length field counts its own two bytes, so a payload may hold at most 65533.
  put_u16(out, static_cast<std::uint32_t>(payload.size() + 2));
  append(out, payload);
}

void write_png_chunk(std::vector<std::uint8_t>& out, const std::uint8_t type[4], ByteView data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  append(out, data);
  // The checksum covers the type and the data but not the length field.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, type, 4);
  // zlib takes lengths as uInt: feed large chunks in pieces.
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t n = std::min<std::size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, data.data() + done, static_cast<uInt>(n));
    done += n;
  }
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// One allocation for the whole output. Page images run to hundreds of
// megabytes: ask for transparent huge pages so that filling the buffer does not
// take one page fault per 4 KiB (the advice is only a hint; failures are ignored).
void reserve_output(std::vector<std::uint8_t>& out, std::size_t size) {
  out.reserve(size);
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (size < 4 * kHuge) return;
  auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  // Rounds the start up and the end down to whole 2 MiB pages, so only memory inside the buffer is
  // advised: a start of 0x10001000 becomes 0x10200000.
  std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = (begin + out.capacity()) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool PngChunk::is(const char* four) const { return std::memcmp(type, four, 4) == 0; }

// Collects the segments up to the first scan. Fill bytes and markers without a length are not
// kept.
JpegLayout read_jpeg_segments(ByteView in) {
  const std::size_t size = in.size();
  if (size < 4 || in[0] != 0xFF || in[1] != 0xD8) bad_jpeg("missing SOI marker");
  JpegLayout layout;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= size || in[pos] != 0xFF) bad_jpeg("unexpected data between segments");
    while (pos < size && in[pos] == 0xFF) ++pos;
    if (pos >= size) bad_jpeg("truncated marker");
    const std::size_t code_pos = pos;
    const std::uint8_t code = in[code_pos];
    if (code == 0xD9) bad_jpeg("no image data");
    if (code == 0xDA) {
      // Starts at the 0xFF before the marker code and runs to the end of the input, so all scans,
      // any tables between them and the end marker are copied untouched.
      layout.scan_tail = in.subspan(code_pos - 1);
      return layout;
    }
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
      pos = code_pos + 1;
      continue;
    }
    if (size - (code_pos + 1) < 2) bad_jpeg("truncated segment length");
    const std::size_t length = be16(&in[code_pos + 1]);
    if (length < 2 || length > size - (code_pos + 1)) bad_jpeg("segment runs past the end of the file");
    // The length includes its own two bytes: a length of 16 means 14 payload bytes, starting three
    // bytes after the marker code.
    layout.segments.push_back(JpegSegment{code, in.subspan(code_pos + 3, length - 2)});
    pos = code_pos + 1 + length;
  }
}

JpegFrameInfo read_jpeg_frame_info(const std::vector<JpegSegment>& segments) {
  for (const auto& s : segments) {
    // Frame headers use C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding tables).
    if (s.marker < 0xC0 || s.marker > 0xCF || s.marker == 0xC4 || s.marker == 0xC8 || s.marker == 0xCC) continue;
    // The payload holds one byte of precision, two of height, two of width and one for the
    // component count.
    if (s.payload.size() < 6) decode_fail("Not a valid JPEG: short frame header");
    JpegFrameInfo info;
    info.height = be16(&s.payload[1]);
    info.width = be16(&s.payload[3]);
    info.components = s.payload[5];
    if (info.width == 0 || info.height == 0) decode_fail("JPEG has a zero dimension");
    return info;
  }
  decode_fail("Not a valid JPEG: no frame header");
}

PrintReadyImage add_jpeg_print_metadata(ByteView in, std::uint16_t dpi) {
  JpegLayout layout = read_jpeg_segments(in);
  JpegFrameInfo frame = read_jpeg_frame_info(layout.segments);
  if (in.size() < 2 || in[in.size() - 2] != 0xFF || in[in.size() - 1] != 0xD9) {
    decode_fail("JPEG is truncated (no end marker)");
  }
  ByteView profile = srgb_icc_profile();
  PrintReadyImage result;
  result.width = frame.width;
  result.height = frame.height;
  auto& out = result.bytes;
  // The reserve covers the added segments, so the appends below do not reallocate and lose the
  // huge-page advice.
  reserve_output(out, in.size() + profile.size() + 64);
  out.push_back(0xFF);
  out.push_back(0xD8);

  // JFIF version 1.02, unit 1 (dots per inch), the same density across and down, and no thumbnail.
  // JFIF must be the first segment after the start marker.
  const std::uint8_t jfif[14] = {'J', 'F', 'I', 'F', 0, 0x01, 0x02, 0x01,
                                 static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi),
                                 static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi), 0, 0};
  write_jpeg_segment(out, 0xE0, ByteView(jfif, sizeof jfif));

  out.push_back(0xFF);
  out.push_back(0xE2);
  // Counts the length field (2), the tag (12) and the two counters. The profile goes into a single
  // segment, so it must not exceed 65519 bytes.
  put_u16(out, static_cast<std::uint32_t>(2 + 14 + profile.size()));
  static const char kIcc[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  out.insert(out.end(), kIcc, kIcc + 12);
  out.push_back(1);  // sequence number
  out.push_back(1);  // total count
  append(out, profile);

  for (const auto& s : layout.segments) {
    // Only segments with these signatures go; others under the same markers, such as XMP in APP1,
    // are kept.
    if (s.marker == 0xE0 && starts_with(s.payload, "JFIF\0", 5)) continue;
    if (s.marker == 0xE1 && starts_with(s.payload, "Exif\0", 5)) continue;
    if (s.marker == 0xE2 && starts_with(s.payload, kIcc, 12)) continue;
    write_jpeg_segment(out, s.marker, s.payload);
  }
  append(out, layout.scan_tail);
  return result;
}

std::vector<PngChunk> read_png_chunks(ByteView in) {
  const std::size_t size = in.size();
  if (size < 8 || std::memcmp(in.data(), kPngSignature, 8) != 0) bad_png("missing signature");
  std::vector<PngChunk> chunks;
  std::size_t pos = 8;
  for (;;) {
    if (pos >= size) bad_png("missing IEND chunk");
    const std::size_t remaining = size - pos;
    // Length, type and checksum take 12 bytes even when a chunk has no data.
    if (remaining < 12) bad_png("truncated chunk");
    const std::uint64_t length = be32(&in[pos]);
    if (length > remaining - 12) bad_png("chunk runs past the end of the file");
    PngChunk chunk;
    std::memcpy(chunk.type, &in[pos + 4], 4);
    chunk.data = in.subspan(pos + 8, static_cast<std::size_t>(length));
    chunks.push_back(chunk);
    // A 13-byte IHDR at 8 has its data at 16, and the next chunk starts at 33. The old checksum is
    // not kept, as write_png_chunk computes a new one.
    pos += 12 + static_cast<std::size_t>(length);
    if (chunk.is("IEND")) return chunks;
  }
}

// An inch is 0.0254 m: 300 dpi gives 11811.02, stored as 11811, and 72 dpi gives 2835.
std::uint32_t png_pixels_per_metre(std::uint16_t dpi) {
  return static_cast<std::uint32_t>(std::llround(static_cast<double>(dpi) / 0.0254));
}

PrintReadyImage add_png_print_metadata(ByteView in, std::uint16_t dpi) {
  std::vector<PngChunk> chunks = read_png_chunks(in);
  // The size test also keeps the two reads of width and height below within the data.
  if (chunks.empty() || !chunks[0].is("IHDR") || chunks[0].data.size() != 13) {
    decode_fail("Not a valid PNG: IHDR must come first");
  }
  PrintReadyImage result;
  result.width = be32(&chunks[0].data[0]);
  result.height = be32(&chunks[0].data[4]);
  if (result.width == 0 || result.height == 0) decode_fail("PNG has a zero dimension");

  auto& out = result.bytes;
  reserve_output(out, in.size() + 128);
  out.insert(out.end(), kPngSignature, kPngSignature + 8);
  write_png_chunk(out, chunks[0].type, chunks[0].data);

  auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    write_png_chunk(out, reinterpret_cast<const std::uint8_t*>(type), data);
  };
  // These chunks must stand before PLTE and IDAT, so they go directly after IHDR.
  chunk("sRGB", {0});
  std::vector<std::uint8_t> gama;
  // gAMA and cHRM store values times 100000: a gamma of 1/2.2 becomes 45455. They serve readers
  // that do not know the sRGB chunk.
  put_u32(gama, 45455);
  chunk("gAMA", gama);
  std::vector<std::uint8_t> chrm;
  for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) put_u32(chrm, v);
  chunk("cHRM", chrm);
  std::vector<std::uint8_t> phys;
  const std::uint32_t ppm = png_pixels_per_metre(dpi);
  put_u32(phys, ppm);
  put_u32(phys, ppm);
  // Unit 1 means pixels per metre; 0 would give only the aspect ratio.
  phys.push_back(1);
  chunk("pHYs", phys);

  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const PngChunk& c = chunks[i];
    // PNG allows each of these chunks once, and an iCCP profile should not stand beside sRGB.
    if (c.is("cHRM") || c.is("gAMA") || c.is("iCCP") || c.is("pHYs") || c.is("sRGB")) continue;
    write_png_chunk(out, c.type, c.data);
  }
  return result;
}

}  // namespace nubo
