/*
 * Derives a mask from a photo in steps, where the files of one step feed the next. The export
 * source is written first, and its file name and size decide the mask's path and dimensions. A
 * mask of that size already at the path ends the work there; otherwise the subject is cut out of
 * the prepared source, and the alpha is reduced to one channel, scaled if needed and written
 * atomically. A reused mask is tied to its photo by that file name alone, as its pixels are not
 * compared.
 */
#include "subject_mask/subject_mask.hpp"

#include <fstream>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "export_sources/export_image.hpp"
#include "imaging_engine/image.hpp"
#include "vision/subject_cutout.hpp"

namespace nubo {

namespace {

// True when a PNG of exactly this size is already at the path; reads its header only.
bool mask_fits(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  // A PNG states its width and height within the first 24 bytes, so 64 are enough. A missing, cut
  // short or foreign file answers false, and the mask is then made anew.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[64];
  in.read(head, sizeof head);
  std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
  try {
    ImageHeader h = read_image_header(ImageFormat::Png, bytes);
    return h.width == width && h.height == height;
  } catch (const DecodeError&) {
    return false;
  }
}

// The alpha channel as an 8-bit grey image of the same size.
Image alpha_plane(const Image& cutout) {
  // Four bytes a pixel are needed for the index below: the alpha of pixel 2 is byte 2 * 4 + 3 =
  // 11.
  Image rgba = to_rgba8(cutout);
  Image grey = Image::blank(rgba.width, rgba.height, 1);
  const std::size_t n = std::size_t(rgba.width) * rgba.height;
  for (std::size_t i = 0; i < n; ++i) grey.pixels[i] = rgba.pixels[i * 4 + 3];
  return grey;
}

}  // namespace

Json prepared_subject_mask_json(const PreparedSubjectMask& mask) {
  Json out = Json::object();
  out["path"] = mask.path;
  out["widthPx"] = mask.width_px;
  out["heightPx"] = mask.height_px;
  return out;
}

PreparedSubjectMask make_subject_mask(const PrepareSubjectMaskRequest& request, const fs::path& cache_dir,
                                      const std::optional<fs::path>& helper) {
  PrepareExportImageRequest source_request;
  source_request.original_path = request.original_path;
  source_request.long_edge_px = request.long_edge_px;
  source_request.job_id = request.job_id;
  source_request.png = true;
  PreparedExportImage source = write_export_source_image(source_request, cache_dir);

  const fs::path source_path(source.path);
  const std::string name = source_path.filename().native();
  std::size_t dot = name.rfind('.');
  // Drops the last extension only: "a.b.png" gives "a.b-mask.png". A name whose only dot comes
  // first is kept whole.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !is_valid_utf8(stem)) fail(ErrorCode::Internal, "Prepared source has no file name");
  const fs::path mask_path = source_path.parent_path() / (stem + "-mask.png");

  PreparedSubjectMask out;
  out.path = path_text(mask_path);
  out.width_px = source.width_px;
  out.height_px = source.height_px;
  if (mask_fits(mask_path, source.width_px, source.height_px)) return out;

  const fs::path folder = source_path.parent_path();
  if (folder.empty()) fail(ErrorCode::Internal, "Prepared source has no folder");
  vision::SubjectCutout cutout = vision::run_vision_cutout(source_path, folder, helper);
  Image grey = alpha_plane(read_image_file(cutout.cutout_path));
  // The cut-out may come back at another size, but the mask must match the source pixel for pixel,
  // and mask_fits would reject it on the next call.
  if (grey.width != source.width_px || grey.height != source.height_px) {
    grey = resize_filter(grey, source.width_px, source.height_px, ResampleFilter::Triangle);
  }
  // Encoding in memory first means that a failure here leaves the mask path untouched.
  std::string png;
  try {
    png = encode_png(grey);
  } catch (const DecodeError& e) {
    fail(ErrorCode::DecodeFailed, fmt::format("PNG encode error: {}", e.message));
  }
  atomic_write_file(mask_path, png);
  return out;
}

}  // namespace nubo
