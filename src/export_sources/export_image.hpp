// Export sources: an upright sRGB copy of one original photo, fitted to the
// long edge the export draws it at, stored per job under the cache folder
// "export-sources" and answered again from the stored copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/image.hpp"

namespace nubo {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kMinSourceLongEdge = 16;
inline constexpr std::uint32_t kMaxSourceLongEdge = 20000;
inline constexpr unsigned kDefaultSourceQuality = 95;

struct PrepareExportImageRequest {
  std::string original_path;
  std::uint64_t long_edge_px = 0;
  std::string job_id;
  bool png = false;                  // format "png"; absent or "jpeg" is JPEG
  std::optional<unsigned> quality;   // absent or null: 95
};

struct PreparedExportImage {
  std::string path;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  std::uint32_t source_width_px = 0;
  std::uint32_t source_height_px = 0;
};

// The request record of the command; answers the fault in the command layer's
// words, or "" when it reads.
std::string decode_prepare_export_image_request(const Json& value, PrepareExportImageRequest* out);

// {path, widthPx, heightPx, sourceWidthPx, sourceHeightPx} in that order.
Json prepared_export_image_json(const PreparedExportImage& image);

// The source extensions of originals (17, ASCII case ignored).
const ExtensionList& export_source_extensions();

// Prepares (or finds) the source under <cache>/export-sources/<jobId>/. No grant
// is checked here: callers do. Throws CommandError.
PreparedExportImage write_export_source_image(const PrepareExportImageRequest& request, const fs::path& cache_dir);

struct ExportSourceDecode {
  Image image;                 // upright, at most the long edge when the tool was used
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  bool used_image_tool = false;
};

// Built-in decoders for sRGB or untagged jpg/png/tif/webp/bmp, else the image
// tool (writing `work_file` only while it runs). Throws CommandError.
ExportSourceDecode decode_export_source(const fs::path& source, std::uint32_t long_edge, const fs::path& work_file);

// Whether an embedded ICC profile names sRGB: "sRGB" in ASCII or UTF-16BE.
bool icc_profile_names_srgb(std::string_view profile);

// Counts decodes, for tests of the stored-copy path.
std::uint64_t export_source_decode_count();

}  // namespace nubo
