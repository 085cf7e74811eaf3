// A small Exif reader: finds the Exif block of JPEG, TIFF (and TIFF-based
// raw), PNG, WebP and HEIF files and reads the few tags the program uses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nubo {

struct ExifFields {
  std::optional<int> orientation;  // tag 274 of IFD0
  std::optional<std::string> date_time_original, date_time_digitized, date_time;
  std::optional<std::string> offset_time_original, offset_time_digitized, offset_time;
};

// Parses a TIFF-structured Exif block ("II*\0..." or "MM\0*..."); tolerates
// damage: whatever could be read is answered.
ExifFields parse_tiff_exif(std::string_view tiff);

// Locates the Exif block inside a whole file's leading bytes or full content.
// Answers the TIFF block, or none.
std::optional<std::string> find_exif_block(std::string_view file_bytes);

// Reads the Exif fields of a file; none when it cannot be opened or holds no
// readable block.
std::optional<ExifFields> read_exif_file(const std::filesystem::path& path);

// "2023-05-06T14:22:01+07:00", "2023-05-06T14:22:01" or none (never fails).
std::optional<std::string> captured_at_from_exif(const ExifFields& fields);
std::optional<std::string> read_exif_captured_at(const std::filesystem::path& path);

// Exif orientation of an image file in memory (1 when unknown).
int exif_orientation_of(std::string_view file_bytes);

}  // namespace nubo
