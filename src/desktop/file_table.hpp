// The front end's files, compressed one Brotli stream each and compiled into
// nubo-album. The build packs frontend/dist with pack_file_table; the program
// looks entries up by exact key ("/index.html") and decodes them per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

struct FileTableEntry {
  const char* key;      // "/index.html", "/assets/index-<hash>.js", ...
  std::uint64_t offset; // into the blob
  std::uint64_t compressed_size;
  std::uint64_t raw_size;
  const char* mime;
};

class FileTable {
 public:
  FileTable(const FileTableEntry* entries, std::size_t count, const std::uint8_t* blob, std::size_t blob_size)
      : entries_(entries), count_(count), blob_(blob), blob_size_(blob_size) {}

  // Exact key lookup after "/" -> "/index.html"; no path joining.
  const FileTableEntry* find(std::string_view key) const;
  // The decompressed bytes; throws std::runtime_error when the stream is
  // damaged or its size differs from the recorded one.
  std::string decode(const FileTableEntry& entry) const;
  std::size_t size() const { return count_; }
  const FileTableEntry& at(std::size_t i) const { return entries_[i]; }

 private:
  const FileTableEntry* entries_;
  std::size_t count_;
  const std::uint8_t* blob_;
  std::size_t blob_size_;
};

// Content-Type of an app file by its extension.
std::string mime_for_path(std::string_view path);

// The request path of a page request: query and fragment stripped,
// percent-decoded, "/" -> "/index.html". nullopt when it cannot be decoded.
std::optional<std::string> table_key_for_request_path(std::string_view path);

// Build step: packs every file below `dist` (sorted keys). Writes the blob to
// `blob_out` and a C++ source with the entry array and the embedded blob to
// `source_out`. Throws std::runtime_error with a clear message.
void pack_file_table(const std::filesystem::path& dist, const std::filesystem::path& blob_out,
                     const std::filesystem::path& source_out);

// The packed form in memory (tests): entries with owned keys and the blob.
struct PackedTable {
  std::vector<std::string> keys;
  std::vector<std::string> mimes;
  std::vector<FileTableEntry> entries;  // key/mime point into the vectors above
  std::string blob;
};
PackedTable pack_in_memory(const std::filesystem::path& dist, int quality = 11);

}  // namespace nubo
