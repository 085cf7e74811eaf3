// The PDF preview: a minimal uncompressed PDF 1.4 with one page per JPEG,
// each JPEG embedded byte for byte (DCTDecode) and tagged with the built-in
// sRGB profile. Every byte and offset of the file is fixed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.hpp"

namespace nubo {

namespace fs = std::filesystem;

struct PdfPageSource {
  fs::path image_path;
  double width_mm = 0;
  double height_mm = 0;
};

struct PdfPageImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t components = 0;
  std::uint64_t file_length = 0;
};

inline constexpr double kMaxPdfPageMm = 5080.0;

// Writes the PDF through a temporary sibling that replaces `destination` only
// when complete; every failure removes the temporary. Throws CommandError.
void write_pdf_preview(const fs::path& destination, const std::vector<PdfPageSource>& pages);

// Frame size, components and length of a page JPEG (reads at most 1 MiB).
PdfPageImage probe_pdf_page_image(const fs::path& path);

// Four decimals, correctly rounded, trailing zeros and dot removed ("595.2756", "72", "0").
std::string format_pdf_number(double value);

// The shortest text that reads back as the same double, without an exponent
// ("5080", "5080.0001", "inf", "-inf", "NaN").
std::string format_shortest_double(double value);

// io_command_error("Cannot replace <path>", errnum): the failure of a final
// rename over a destination.
CommandError cannot_replace_error(const fs::path& path, int errnum);
// "Cannot write PDF: <system text>".
CommandError pdf_write_error(int errnum);

}  // namespace nubo
