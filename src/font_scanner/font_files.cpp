/*
 * Reads a regular file whole into a buffer the caller can reuse, or into a vector of its own for
 * one-off reads. The size from fstat only picks the first allocation; what counts is what read
 * returns up to end of file. A result holds a size only when neither error nor too_large is set.
 */
#include "font_scanner/font_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nubo {

const ExtensionList& font_file_extensions() {
  static const ExtensionList list{"ttf", "otf", "ttc", "otc"};
  return list;
}

// Grows by at least half: from 1000 bytes, a request for 1001 gives 1500. Growth moves the block,
// so pointers taken from data() earlier go stale.
void FontReadBuffer::reserve(std::size_t size, std::size_t keep) {
  if (size <= capacity_) return;
  std::size_t grown = std::max(size, capacity_ + capacity_ / 2);
  std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);  // not cleared
  if (keep) std::memcpy(bigger.get(), data_.get(), keep);
  data_ = std::move(bigger);
  capacity_ = grown;
}

FontFileSlice read_font_file_into(const std::filesystem::path& path, FontReadBuffer& buffer, std::uint64_t cap) {
  FontFileSlice out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    out.error = EISDIR;
  } else if (static_cast<std::uint64_t>(st.st_size) > cap) {
    out.too_large = true;
  } else {
    // The file may grow while it is read: read on to the cap and one byte more.
    std::size_t room = static_cast<std::size_t>(st.st_size) + 1;
    // The spare byte lets end of file show without growing: a 100-byte file gets room for 101,
    // then a second read returns 0.
    buffer.reserve(room);
    std::size_t have = 0;
    for (;;) {
      if (have == room) {
        if (have > cap) break;
        // Room stays within cap + 1 bytes, so filling all of that proves the file too large.
        room = static_cast<std::size_t>(std::min<std::uint64_t>(cap + 1, std::max<std::size_t>(have * 2, 4096)));
        buffer.reserve(room, have);
      }
      ssize_t n = ::read(fd, buffer.data() + have, room - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        out.error = errno;
        break;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (!out.error && have > cap) out.too_large = true;
    if (!out.error && !out.too_large) out.size = have;
  }
  ::close(fd);
  return out;
}

FontFileRead read_font_file_bytes(const std::filesystem::path& path, std::uint64_t cap) {
  FontReadBuffer buffer;
  FontFileSlice slice = read_font_file_into(path, buffer, cap);
  FontFileRead out;
  out.error = slice.error;
  out.too_large = slice.too_large;
  out.bytes.assign(buffer.data(), buffer.data() + slice.size);
  return out;
}

}  // namespace nubo
