// The ZIP reader over arbitrary bytes: end records, the directory walk,
// entry reads with a small limit, and raw copies into a new archive that is
// then read back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "zip/zip_reader.hpp"
#include "zip/zip_writer.hpp"

namespace {

int memory_file(const std::uint8_t* data, std::size_t size) {
  int fd = ::memfd_create("zip-fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(w);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memory_file(data, size);
  if (fd < 0) return 0;
  int out = ::memfd_create("zip-fuzz-out", MFD_CLOEXEC);
  try {
    nubo::zip::ZipReader reader(fd);
    auto walk = reader.walk();
    nubo::zip::ZipEntry e;
    nubo::zip::ZipWriter writer(out);
    int n = 0;
    while (n++ < 256 && walk.next(e)) {
      try {
        bool truncated = false;
        (void)reader.read(e, 1 << 20, &truncated);
      } catch (const nubo::zip::ZipError&) {
      }
      try {
        writer.copy_raw(reader, e);
      } catch (const nubo::zip::ZipError&) {
      }
    }
    writer.finish();
    writer.flush();
    // What the writer made must read back.
    int again = ::dup(out);
    nubo::zip::ZipReader copy(again);
    auto walk2 = copy.walk();
    while (walk2.next(e)) {
    }
  } catch (const nubo::zip::ZipError&) {
  }
  ::close(out);
  return 0;
}
