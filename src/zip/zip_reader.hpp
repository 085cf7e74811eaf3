// ZIP reader: finds the end records, walks the central directory through an
// 8 KiB buffer, and reads entries (Stored, Deflate; CRC-32 checked) or hands
// out their compressed bytes for a raw copy. Reads never trust a declared size
// further than the caller's limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zip/zip_format.hpp"

namespace nubo::zip {

class ZipReader {
 public:
  // Takes ownership of `fd` (closed by the destructor, also when this throws).
  // Reads only the end records. Throws ZipError for anything but a
  // single-volume ZIP archive whose directory lies inside the file.
  explicit ZipReader(int fd);
  ~ZipReader();
  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The number of entries the end record declares (before any record is read).
  std::uint64_t entry_count() const { return entry_count_; }
  std::uint64_t file_size() const { return file_size_; }
  int fd() const { return fd_; }

  // Walks the central directory records in order, one `next` per record.
  class DirectoryWalk {
   public:
    // Fills `out` with the next record; false after the last declared one.
    // Throws ZipError for a damaged record.
    bool next(ZipEntry& out);

   private:
    friend class ZipReader;
    DirectoryWalk(const ZipReader& r, std::uint64_t begin, std::uint64_t end, std::uint64_t count)
        : reader_(&r), pos_(begin), end_(end), remaining_(count) {}
    void fill(std::size_t need);
    const ZipReader* reader_;
    std::uint64_t pos_;  // file offset of buf_[0]
    std::uint64_t end_;
    std::uint64_t remaining_;
    std::vector<unsigned char> buf_;
    std::size_t head_ = 0;  // consumed bytes of buf_
  };
  DirectoryWalk walk() const;

  // Checks how the records of all entries lie in the file, from what the
  // directory declares: a Stored entry declares one size twice, the
  // compressed sizes fit in the file together, and no record overlaps another
  // record or the directory (so no two entries share bytes). Sets each
  // entry's `record_limit`. Throws ZipError naming the first fault.
  void check_layout(std::vector<ZipEntry>& entries) const;

  // File offset of an entry's compressed bytes. Checks its local header: the
  // signature, the same name as the directory's, and compressed bytes that end
  // inside the file, before the directory and within `record_limit`.
  std::uint64_t data_offset(const ZipEntry& e) const;

  // Decompresses an entry into memory. At most `max_bytes` bytes come out;
  // when the entry would give more, *truncated is set and the bytes answered
  // are only a beginning of the entry (no CRC test then). Otherwise the size
  // must equal the declared size and the CRC-32 must match. The buffer holds
  // at most the declared size (and never more than `max_bytes`): output past
  // the declared size is only counted, so a size that lies costs no memory.
  std::vector<std::uint8_t> read(const ZipEntry& e, std::uint64_t max_bytes, bool* truncated) const;
  // The same into text (no second copy for callers that want one).
  void read_into(const ZipEntry& e, std::uint64_t max_bytes, bool* truncated, std::string& out) const;

  // Streams the compressed bytes of an entry to `sink` in pieces.
  void read_raw(const ZipEntry& e, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const;

  // pread the exact range; throws ZipError on a short read or failure.
  void pread_exact(void* buf, std::size_t n, std::uint64_t offset) const;

 private:
  void locate_end();
  template <class Buffer>
  void read_to(const ZipEntry& e, std::uint64_t max_bytes, bool* truncated, Buffer& out) const;

  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::uint64_t entry_count_ = 0;
  std::uint64_t cd_offset_ = 0;
  std::uint64_t cd_size_ = 0;
};

}  // namespace nubo::zip
