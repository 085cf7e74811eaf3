// Decoding image files with the messages of the import and the analyses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/image.hpp"

namespace nubo {

namespace {

// A whole file in one buffer that is not cleared first; "Cannot open {}" /
// "Cannot read {}" with the path.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// Reads until read() reports the end, not until the size from fstat, so a file that grows or has
// no known size still arrives whole.
FileBytes read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error(fmt::format("Cannot open {}", path_text(path)), errno);
  FileBytes out;
  std::size_t cap = 1 << 16;
  struct stat st {};
  // The extra byte leaves room for the read that finds the end: a 1000-byte file gets 1001 bytes,
  // and the second read returns 0 without the buffer being enlarged.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) cap = static_cast<std::size_t>(st.st_size) + 1;
  out.data.reset(new char[cap]);
  for (;;) {
    if (out.size == cap) {
      // The file grew (or is not a regular file): enlarge.
      std::size_t bigger = cap * 2;
      std::unique_ptr<char[]> next(new char[bigger]);
      std::memcpy(next.get(), out.data.get(), out.size);
      out.data = std::move(next);
      cap = bigger;
    }
    ssize_t n = ::read(fd, out.data.get() + out.size, cap - out.size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int e = errno;
      ::close(fd);
      throw io_command_error(fmt::format("Cannot read {}", path_text(path)), e);
    }
    if (n == 0) break;
    out.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

// Content wins over the name: a PNG named .jpg is decoded as PNG. The extension counts only when
// no signature matches.
ImageFormat format_of(const fs::path& path, std::string_view bytes) {
  ImageFormat f = guess_image_format(bytes.substr(0, 64));
  if (f == ImageFormat::Unknown) f = image_format_from_extension(path);
  return f;
}

}  // namespace

Image read_image_file(const fs::path& path) { return read_image_file(path, 0); }

Image read_image_file(const fs::path& path, std::uint32_t min_side) {
  FileBytes file = read_whole_file(path);
  std::string_view bytes = file.view();
  ImageFormat f = format_of(path, bytes);
  // A min_side of 0 leaves both minimums at 0, which means no prescaling.
  DecodeOptions opt;
  opt.min_width = min_side;
  opt.min_height = min_side;
  try {
    return decode_image_bytes(f, bytes, opt).image;
  } catch (const DecodeError& e) {
    fail(ErrorCode::DecodeFailed, fmt::format("Cannot decode {}: {}", path_text(path), e.message));
  }
}

FileDecode decode_image_file(const fs::path& path, std::uint32_t fit_long_edge_hint) {
  FileBytes file = read_whole_file(path);
  std::string_view bytes = file.view();
  ImageFormat f = format_of(path, bytes);
  DecodeOptions opt;
  if (fit_long_edge_hint > 0 && f == ImageFormat::Jpeg) {
    // Only the size that the fitted proxy needs; the header tells the full size.
    try {
      ImageHeader h = read_image_header(f, bytes);
      // For a 6000 x 4000 JPEG and a hint of 1500 the minimum is 1500 x 1000, which allows
      // decoding at 1/4.
      auto [tw, th] = fitted_size(h.width, h.height, fit_long_edge_hint);
      opt.min_width = tw;
      opt.min_height = th;
    } catch (const DecodeError&) {
      // the decode below reports it
    }
  }
  // Starts as true, so a failure before the decoder has written the flag is reported as an
  // unsupported image.
  bool header_stage = true;
  DecodedImage d;
  try {
    d = decode_image_bytes(f, bytes, opt, &header_stage);
  } catch (const DecodeError& e) {
    if (header_stage) fail(ErrorCode::DecodeFailed, fmt::format("Unsupported image {}: {}", path_text(path), e.message));
    fail(ErrorCode::DecodeFailed, fmt::format("Cannot decode {}: {}", path_text(path), e.message));
  }
  // Releases the encoded bytes before the rotation, so they do not add to its memory use. The
  // decoded image owns its pixels and does not refer to them.
  file = FileBytes();
  FileDecode out;
  // Orientations 5 to 8 exchange the sides: 4000 x 3000 stored with orientation 6 is reported as
  // 3000 x 4000. The full size is used because the image itself may be prescaled.
  bool swap = d.orientation >= 5 && d.orientation <= 8;
  out.width = swap ? d.full_height : d.full_width;
  out.height = swap ? d.full_width : d.full_height;
  out.image = apply_orientation(std::move(d.image), d.orientation);
  return out;
}

}  // namespace nubo
