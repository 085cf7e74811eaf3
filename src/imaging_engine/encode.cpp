// The JPEG encoder of proxies, thumbnails and export sources, and a PNG encoder.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <fmt/format.h>

#include "imaging_engine/image.hpp"
#include "imaging_engine/jpeg_error_trap.hpp"
#include "imaging_engine/jpeg_vector_dest.hpp"
#include "imaging_engine/png_error_trap.hpp"
#include "imaging_engine/png_fast.hpp"

namespace nubo {

namespace {

// The libjpeg part of encode_jpeg, apart from the checks so that nothing of
// the caller's frame lives across the error jump. The bytes are written into
// `dest`, which the caller owns, so an error jump mid-file frees nothing twice.
void compress_rgb8(const Image& im, int quality, jpeg_dest::VectorDest& dest) {
  jpeg_compress_struct cinfo;
  jpeg_trap::ErrorTrap err;
  jpeg_trap::install(cinfo, err);
  // libjpeg errors arrive here, and the compressor is freed before the failure goes on as an
  // exception.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    throw DecodeError{err.message};
  }
  jpeg_create_compress(&cinfo);
  jpeg_dest::attach(cinfo, dest);
  cinfo.image_width = im.width;
  cinfo.image_height = im.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Derives its settings from in_color_space, so that must be set first. It also resets the
  // quantisation tables and sampling factors, so quality and the overrides below have to follow
  // it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  // Unit 0 makes the two densities a plain 1:1 pixel ratio and claims no print resolution.
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.write_Adobe_marker = FALSE;
  cinfo.optimize_coding = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  // Stores colour at full resolution (4:4:4) instead of the default, which halves it in both
  // directions.
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(im.pixels.data() + std::size_t(cinfo.next_scanline) * im.width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Writes out what is still buffered; the bytes in dest are complete only after this call.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

std::string compress_rgb8(const Image& im, int quality) {
  jpeg_dest::VectorDest dest;
  compress_rgb8(im, quality, dest);
  return std::string(reinterpret_cast<const char*>(dest.data.data()), dest.data.size());
}

}  // namespace

std::string encode_jpeg(const Image& input, int quality) {
  if (input.empty()) throw DecodeError{"Empty JPEG image not supported"};
  if (input.width > 65535 || input.height > 65535)
    throw DecodeError{fmt::format("The image {}x{} is too large for the JPEG format (at most 65535 pixels per side)", input.width, input.height)};
  // Out-of-range values are moved to the nearest limit: 0 becomes 1 and 150 becomes 100.
  quality = std::clamp(quality, 1, 100);
  if (input.channels == 3) return compress_rgb8(input, quality);
  // Grey images also become three-channel JPEGs, and alpha is dropped without blending.
  return compress_rgb8(to_rgb8(input), quality);
}

namespace {

struct PngSink {
  std::string data;
  png_trap::ErrorText err;
};
void png_write_mem(png_structp png, png_bytep d, png_size_t n) {
  static_cast<PngSink*>(png_get_io_ptr(png))->data.append(reinterpret_cast<const char*>(d), n);
}
// Nothing to flush, since the writer appends directly to the string.
void png_flush_mem(png_structp) {}

}  // namespace

// Both modes are lossless and differ only in speed and file size.
static std::string encode_png_with(const Image& im, bool fast) {
  if (im.empty()) throw DecodeError{"Empty PNG image not supported"};
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink.err, png_trap::fail, png_trap::quiet);
  if (!png) throw DecodeError{"out of memory"};
  png_infop info = png_create_info_struct(png);
  // sink exists before this point, so its text and data are still valid when libpng jumps back.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw DecodeError{sink.err.or_else("PNG encoding failed")};
  }
  png_set_write_fn(png, &sink, png_write_mem, png_flush_mem);
  int type = im.channels == 1 ? PNG_COLOR_TYPE_GRAY : im.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
           : im.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, im.width, im.height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  if (fast) {
    // The Sub filter stores differences to the pixel on the left, turning flat areas into runs of
    // zeros. Z_RLE looks only for such runs and skips the costlier match search.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
  } else {
    // Lets libpng choose a filter for each row, which takes more time but usually compresses
    // photos better.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
  }
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < im.height; ++y)
    png_write_row(png, const_cast<png_bytep>(im.pixels.data() + std::size_t(y) * im.row_bytes()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The explicit move is needed because a member of a local object would otherwise be copied on
  // return.
  return std::move(sink.data);
}

std::string encode_png(const Image& im) { return encode_png_with(im, false); }

std::string encode_png_fast(const Image& im) { return encode_png_with(im, true); }

}  // namespace nubo
