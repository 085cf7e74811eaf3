// Decoding image files with the messages of the import and the analyses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/image.hpp"

namespace nubo {

namespace {

// Reads a whole file; "Cannot open {}" / "Cannot read {}" with the path.
std::string read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error(fmt::format("Cannot open {}", path_text(path)), errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw io_command_error(fmt::format("Cannot read {}", path_text(path)), e);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

ImageFormat format_of(const fs::path& path, std::string_view bytes) {
  ImageFormat f = guess_image_format(bytes.substr(0, 64));
  if (f == ImageFormat::Unknown) f = image_format_from_extension(path);
  return f;
}

}  // namespace

Image read_image_file(const fs::path& path) {
  std::string bytes = read_whole_file(path);
  ImageFormat f = format_of(path, bytes);
  try {
    return decode_image_bytes(f, bytes, {}).image;
  } catch (const DecodeError& e) {
    fail(ErrorCode::DecodeFailed, fmt::format("Cannot decode {}: {}", path_text(path), e.message));
  }
}

FileDecode decode_image_file(const fs::path& path, std::uint32_t fit_long_edge_hint) {
  std::string bytes = read_whole_file(path);
  ImageFormat f = format_of(path, bytes);
  DecodeOptions opt;
  if (fit_long_edge_hint > 0 && f == ImageFormat::Jpeg) {
    // Only the size that the fitted proxy needs; the header tells the full size.
    try {
      ImageHeader h = read_image_header(f, bytes);
      auto [tw, th] = fitted_size(h.width, h.height, fit_long_edge_hint);
      opt.min_width = tw;
      opt.min_height = th;
    } catch (const DecodeError&) {
      // the decode below reports it
    }
  }
  bool header_stage = true;
  DecodedImage d;
  try {
    d = decode_image_bytes(f, bytes, opt, &header_stage);
  } catch (const DecodeError& e) {
    if (header_stage) fail(ErrorCode::DecodeFailed, fmt::format("Unsupported image {}: {}", path_text(path), e.message));
    fail(ErrorCode::DecodeFailed, fmt::format("Cannot decode {}: {}", path_text(path), e.message));
  }
  bytes.clear();
  bytes.shrink_to_fit();
  FileDecode out;
  bool swap = d.orientation >= 5 && d.orientation <= 8;
  out.width = swap ? d.full_height : d.full_width;
  out.height = swap ? d.full_width : d.full_height;
  out.image = apply_orientation(std::move(d.image), d.orientation);
  return out;
}

}  // namespace nubo
