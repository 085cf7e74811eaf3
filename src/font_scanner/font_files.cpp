#include "font_scanner/font_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nubo {

const ExtensionList& font_file_extensions() {
  static const ExtensionList list{"ttf", "otf", "ttc", "otc"};
  return list;
}

FontFileRead read_font_file_bytes(const std::filesystem::path& path, std::uint64_t cap) {
  FontFileRead out;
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
    out.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
      if (have == out.bytes.size()) {
        if (have > cap) break;
        out.bytes.resize(std::min<std::uint64_t>(cap + 1, std::max<std::size_t>(have * 2, 4096)));
      }
      ssize_t n = ::read(fd, out.bytes.data() + have, out.bytes.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        out.error = errno;
        break;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    out.bytes.resize(have);
    if (!out.error && have > cap) out.too_large = true;
  }
  ::close(fd);
  if (out.error || out.too_large) out.bytes = {};
  return out;
}

}  // namespace nubo
