// Reading font files whole, with the library's size cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/path_safety.hpp"

namespace nubo {

inline constexpr std::uint64_t kMaxFontFileBytes = 67'108'864;  // 64 MiB; a file of exactly this size is read

// ttf, otf, ttc and otc, compared ignoring ASCII case.
const ExtensionList& font_file_extensions();

struct FontFileRead {
  std::vector<std::uint8_t> bytes;
  int error = 0;           // errno of a failed open, stat or read
  bool too_large = false;  // more than the cap (nothing is kept)
};

// Memory for reading font files: grows, never shrinks, is never cleared, so
// one buffer serves many files without filling fresh pages for each.
class FontReadBuffer {
 public:
  std::uint8_t* data() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  // Room for at least `size` bytes; the first `keep` bytes stay.
  void reserve(std::size_t size, std::size_t keep = 0);

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

// The whole content of a regular file, at the front of the buffer.
struct FontFileSlice {
  std::size_t size = 0;
  int error = 0;
  bool too_large = false;
};
FontFileSlice read_font_file_into(const std::filesystem::path& path, FontReadBuffer& buffer,
                                  std::uint64_t cap = kMaxFontFileBytes);

// The whole content of a regular file, reading at most cap + 1 bytes. A
// symbolic link in the last component is refused (ELOOP), and so is anything
// but a regular file (EISDIR), without blocking on a pipe.
FontFileRead read_font_file_bytes(const std::filesystem::path& path, std::uint64_t cap = kMaxFontFileBytes);

}  // namespace nubo
