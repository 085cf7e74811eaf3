// Shared pieces of our ZIP reader and writer (PKWARE APPNOTE layout over zlib).
//
// The reader and writer are small on purpose: they do exactly what the
// project and template archives need (Stored and Deflate, ZIP64 where the
// format requires it, raw copies of entries between archives, fixed dates and
// Unix modes) and report every damage as a ZipError instead of guessing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace nubo::zip {

inline constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSig = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;

// 1980-01-01 00:00:00 as MS-DOS date and time.
inline constexpr std::uint16_t kDosDate1980 = 0x0021;
inline constexpr std::uint16_t kDosTimeMidnight = 0x0000;

inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
inline constexpr std::uint64_t kMax16 = 0xFFFFull;

// A damaged or unsupported archive, or a failed read or write. `what()` is the
// library's own description; `os_error()` is the errno of an I/O failure (0
// for a format problem).
class ZipError : public std::runtime_error {
 public:
  explicit ZipError(const std::string& what, int os_error = 0) : std::runtime_error(what), os_error_(os_error) {}
  int os_error() const noexcept { return os_error_; }

 private:
  int os_error_;
};

// One central-directory record as the archive declares it (ZIP64 values
// already applied).
struct ZipEntry {
  std::string name;  // raw bytes as stored
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  // Where this entry's record must end: the next record or the central
  // directory, once ZipReader::check_layout has seen every entry (0 before).
  std::uint64_t record_limit = 0;

  bool is_directory() const { return !name.empty() && name.back() == '/'; }
  bool is_encrypted() const { return (flags & kFlagEncrypted) != 0; }
  std::uint8_t host() const { return static_cast<std::uint8_t>(version_made_by >> 8); }
};

// True when date and time name a real moment (month 1-12, a day of that
// month, hour < 24, minute < 60, second < 60). Date 0 ("none") is invalid.
bool is_valid_dos_datetime(std::uint16_t date, std::uint16_t time);

// The time a copied entry keeps: its own when valid, 1980-01-01 00:00:00 otherwise.
void normalized_dos_datetime(const ZipEntry& e, std::uint16_t* date, std::uint16_t* time);

// True when every byte is below 0x80.
bool is_plain_ascii(const std::string& s);

}  // namespace nubo::zip
