// ZIP writer: entries compressed here (whole or streamed), entries whose
// Deflate bytes were made elsewhere (parallel compression), and raw copies
// of entries from another archive. No data descriptors, no extra fields but
// ZIP64 where the format requires it, no archive comment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "zip/zip_format.hpp"
#include "zip/zip_reader.hpp"

namespace nubo::zip {

// A failure to write into the archive file (as opposed to reading a source).
class ZipWriteError : public ZipError {
 public:
  using ZipError::ZipError;
};

// Settings of an entry this writer creates.
struct NewEntry {
  std::string name;
  std::uint16_t dos_date = kDosDate1980;
  std::uint16_t dos_time = kDosTimeMidnight;
  std::uint32_t unix_mode = 0100644;  // written as external attributes << 16, host Unix
};

// Raw Deflate output of some bytes with their CRC-32 and length.
struct DeflatedData {
  std::string bytes;
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
};

// Streaming raw Deflate (window bits -15) with a running CRC-32.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Compresses `n` bytes (or finishes the stream when `finish`), appending the
  // output to `out`.
  void feed(const void* data, std::size_t n, bool finish, std::string& out);
  std::uint32_t crc32() const { return crc_; }
  std::uint64_t total_in() const { return total_in_; }

 private:
  z_stream zs_{};
  std::uint32_t crc_ = 0;
  std::uint64_t total_in_ = 0;
};

// Deflates bytes held in memory.
DeflatedData deflate_bytes(std::string_view data, int level);

// Whether a file that begins with `head` is better stored than deflated: its
// signature names a format whose data is already compressed (JPEG, PNG, WebP,
// GIF, MP3, MP4 and its kin, Matroska, Ogg, FLAC, WOFF, ZIP, gzip, xz, zstd,
// bzip2, 7z), or, failing that, a quick deflate of the head saves almost
// nothing. Pass the file's first block (64 KiB is plenty; less for a
// shorter file).
bool looks_incompressible(std::string_view head);
inline constexpr std::size_t kIncompressibleTrialBytes = 64 * 1024;

class ZipWriter {
 public:
  // Writes the archive into `fd` from offset 0 on (the descriptor stays the
  // caller's). Writes go through an 8 KiB buffer; I/O failures throw ZipError
  // with the errno (ZipWriteError for failures of writing the archive itself).
  explicit ZipWriter(int fd);

  // An entry from bytes in memory, deflated at `level`.
  void add_bytes(const NewEntry& entry, std::string_view data, int level);
  // An entry stored without compression (for data that is already compressed).
  void add_stored(const NewEntry& entry, std::string_view data);
  // The same with the CRC-32 of `data` worked out already (on another thread).
  void add_stored(const NewEntry& entry, std::string_view data, std::uint32_t crc32);
  // An entry whose Deflate bytes are ready.
  void add_deflated(const NewEntry& entry, const DeflatedData& data);

  // A streamed entry: the local header is written first and patched with the
  // CRC and sizes at the end. `size_hint` (the expected uncompressed size)
  // decides whether the local header reserves ZIP64 sizes; an entry that then
  // reaches 4 GiB without them fails. `level` kStoredLevel stores the bytes
  // as they come instead of deflating them.
  static constexpr int kStoredLevel = -1;
  void begin_stream(const NewEntry& entry, std::uint64_t size_hint, int level);
  void write_stream(const void* data, std::size_t n);
  void end_stream();
  bool streaming() const { return stream_ != nullptr; }

  // The sizes of the entry written last.
  struct EntrySizes {
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
  };
  EntrySizes last_entry_sizes() const;
  // Takes the entry written last out again: the archive file is cut back to
  // where that entry began (for an entry to be written another way).
  void discard_last_entry();

  // Copies an entry of another archive without decompressing it: compressed
  // bytes, method, CRC-32, sizes and name unchanged; its time (1980-01-01 when
  // invalid). Flags and mode are this writer's own: the UTF-8 flag for a name
  // that is not plain ASCII, nothing else (no encryption flag, no data
  // descriptor), and a 0644 regular file whatever the source recorded.
  void copy_raw(const ZipReader& source, const ZipEntry& entry);

  // Central directory and end records (into the buffer; flush() writes them).
  void finish();
  // Writes what the buffer holds.
  void flush();

  // Bytes written so far (buffer included).
  std::uint64_t offset() const { return offset_ + buffer_.size(); }
  std::size_t entry_count() const { return records_.size(); }

 private:
  struct Record {
    std::string name;
    std::uint16_t version_needed = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = kMethodDeflate;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0;
    std::uint32_t external_attributes = 0;
  };
  struct Stream {
    Record record;
    bool stored = false;
    std::uint32_t stored_crc = 0;
    std::uint64_t stored_size = 0;
    Deflater deflater;
    bool zip64_local = false;
    std::uint64_t header_offset = 0;
    std::string out;
    explicit Stream(int level) : deflater(level) {}
  };

  static Record record_for(const NewEntry& entry);
  void write_local_header(const Record& r, bool zip64);
  void put(const void* data, std::size_t n);
  void pwrite_all(const void* data, std::size_t n, std::uint64_t at);
  void drain_stream_output();

  int fd_;
  std::uint64_t offset_ = 0;  // file offset of buffer_[0]
  std::string buffer_;
  std::vector<Record> records_;
  std::unique_ptr<Stream> stream_;
  bool finished_ = false;
};

}  // namespace nubo::zip
