// The image tool fallback: formats the built-in decoders lack (HEIC/HEIF,
// camera raw) or fail on are converted by child processes over the libvips
// tools (libheif inside) and LibRaw's tools, then decoded as JPEG or PNG.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "imaging_engine/image.hpp"

namespace nubo {

// The 17 photo extensions, in their fixed order.
const std::vector<std::string>& photo_extensions();
// jpg, jpeg, png, tif, tiff, webp, bmp: decoded by the built-in decoders first.
const std::vector<std::string>& native_photo_extensions();
bool is_raw_photo_extension(const fs::path& path);

struct SipsConversion {
  Image image;                 // the converted copy, upright
  std::uint32_t width = 0;     // the photo's full size, in the copy's orientation
  std::uint32_t height = 0;
  std::optional<std::string> captured_at;  // from the copy's Exif
};

// Probe (label "sips") and convert (label "ImageIO conversion") with 120 s per
// run; the output (and any intermediate) is removed before returning once the
// conversion has started. Throws CommandError with the runner's, the tools' or
// the decoder's failure; decode_failed "ImageIO cannot read {} (unsupported or
// corrupt)" when the probe prints no size.
SipsConversion convert_with_sips(const fs::path& source, std::uint32_t limit, const fs::path& output, bool png);

// A unique work file in `folder` named after `stem` ("{stem}-{pid}-{n}.{ext}"),
// so concurrent conversions of identical content never share one.
fs::path unique_work_file(const fs::path& folder, const std::string& stem, const std::string& ext);

// Tests point the tool lookup at a folder of fake tools (empty: /usr/bin).
void set_image_tool_folder_for_test(const fs::path& folder);

}  // namespace nubo
