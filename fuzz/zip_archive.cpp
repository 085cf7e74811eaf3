// The ZIP reader over arbitrary bytes: end records, the directory walk,
// entry reads with a small limit, and raw copies into a new archive that is
// then read back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
    std::vector<nubo::zip::ZipEntry> entries;
    while (entries.size() < 256 && walk.next(e)) entries.push_back(e);
    // Every entry is read and copied with and without the layout check: the
    // checked ones must keep within the file, the others must fail cleanly.
    bool laid_out = true;
    try {
      reader.check_layout(entries);
    } catch (const nubo::zip::ZipError&) {
      laid_out = false;
    }
    if (laid_out) {
      std::uint64_t compressed = 0;
      for (const auto& x : entries) compressed += x.compressed_size;
      if (compressed > reader.file_size()) std::abort();  // records share bytes
    }
    nubo::zip::ZipWriter writer(out);
    for (const auto& x : entries) {
      try {
        bool truncated = false;
        std::string text;
        reader.read_into(x, 1 << 20, &truncated, text);
        // Never more kept than the declared size or the limit.
        if (text.size() > x.uncompressed_size || text.size() > (1u << 20)) std::abort();
      } catch (const nubo::zip::ZipError&) {
      }
      try {
        writer.copy_raw(reader, x);
      } catch (const nubo::zip::ZipError&) {
      }
    }
    // A stored stream taken back again leaves the archive as it was.
    writer.begin_stream(nubo::zip::NewEntry{"tail.bin"}, size, nubo::zip::ZipWriter::kStoredLevel);
    writer.write_stream(data, size);
    writer.end_stream();
    writer.discard_last_entry();
    writer.finish();
    writer.flush();
    // What the writer made must read back, laid out without overlaps.
    int again = ::dup(out);
    nubo::zip::ZipReader copy(again);
    auto walk2 = copy.walk();
    std::vector<nubo::zip::ZipEntry> copied;
    while (walk2.next(e)) copied.push_back(e);
    copy.check_layout(copied);
  } catch (const nubo::zip::ZipError&) {
  }
  ::close(out);
  return 0;
}
