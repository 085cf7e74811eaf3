/*
 * Turns bands of raw RGBA rows into one JPEG or PNG file held in memory. The constructor opens the
 * codec, and add_rows checks each band and has emit_until build the file's rows one at a time in a
 * single reused line buffer: white sheet, then content, then marks. The last content row also
 * brings out the bottom margin and closes the file, after which take_encoded hands over the bytes
 * and drops the codec. The libraries report errors by longjmp; each codec step catches that and
 * returns false, and PageEncoder turns it into an exception.
 */
#include "export_writer/page_encoder.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "imaging_engine/jpeg_error_trap.hpp"
#include "imaging_engine/jpeg_vector_dest.hpp"
#include "imaging_engine/png_error_trap.hpp"

namespace nubo {

namespace {

// What libpng writes into: the file's bytes and the text of an error. libpng keeps pointers to
// this object and to `err`, so it must not move while the codec lives.
struct PngOut {
  std::vector<std::uint8_t> data;
  png_trap::ErrorText err;
};

void png_append(png_structp png, png_bytep d, png_size_t n) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  out->data.insert(out->data.end(), d, d + n);
}
// The bytes are already in memory, so there is nothing to flush. A null callback would make libpng
// use its default, which takes the io pointer for a FILE.
void png_no_flush(png_structp) {}

}  // namespace

// The codec of one file. Each step arms its own error jump, so no C++ object
// of the caller lives across a longjmp.
struct PageEncoder::Codec {
  bool png = false;
  // JPEG
  jpeg_compress_struct cinfo;
  jpeg_trap::ErrorTrap trap;
  jpeg_dest::VectorDest jpeg_out;
  // `cinfo` is uninitialised until jpeg_create_compress returns, so the destructor may destroy it
  // only when this is set.
  bool jpeg_created = false;
  // PNG
  png_structp png_ptr = nullptr;
  png_infop png_info = nullptr;
  PngOut png_out;

  ~Codec() {
    if (jpeg_created) jpeg_destroy_compress(&cinfo);
    // A start that failed between the two creations leaves png_info null, which libpng accepts
    // here.
    if (png_ptr) png_destroy_write_struct(&png_ptr, &png_info);
  }

  // What the library said when a step stopped, named by the file's format.
  std::string error() const {
    if (png) return std::string("PNG encode error: ") + png_out.err.or_else("PNG encoding failed");
    return std::string("JPEG encode error: ") + (trap.message[0] ? trap.message : "JPEG encoding failed");
  }

  // 4:2:0 baseline JPEG at the quality, as the web view's own encoder writes pages.
  bool start_jpeg(std::uint32_t width, std::uint32_t height, int quality) {
    // The trap goes in before the compressor is created, because jpeg_create_compress can itself
    // report an error through it.
    jpeg_trap::install(cinfo, trap);
    if (setjmp(trap.jump)) return false;
    jpeg_create_compress(&cinfo);
    jpeg_created = true;
    jpeg_dest::attach(cinfo, jpeg_out);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also load a standard
    // quality, so jpeg_set_quality must come after; its TRUE keeps the quantisation values within
    // the baseline range.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    return true;
  }
  bool jpeg_row(std::uint8_t* row) {
    // The jump point set in start_jpeg died when that function returned, and jumping to it would
    // be undefined behaviour, so every step sets its own.
    if (setjmp(trap.jump)) return false;
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
    return true;
  }
  bool finish_jpeg() {
    if (setjmp(trap.jump)) return false;
    jpeg_finish_compress(&cinfo);
    return true;
  }

  // 8-bit RGBA PNG with the default filters and zlib level 6.
  bool start_png(std::uint32_t width, std::uint32_t height) {
    png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_out.err, png_trap::fail, png_trap::quiet);
    // The error jump lives inside the png struct and cannot be armed yet, so both creations are
    // checked for null instead.
    if (!png_ptr) return false;
    png_info = png_create_info_struct(png_ptr);
    if (!png_info) return false;
    if (setjmp(png_jmpbuf(png_ptr))) return false;
    png_set_write_fn(png_ptr, &png_out, png_append, png_no_flush);
    png_set_IHDR(png_ptr, png_info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png_ptr, 6);
    png_write_info(png_ptr, png_info);
    return true;
  }
  bool png_row(std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png_ptr))) return false;
    png_write_row(png_ptr, row);
    return true;
  }
  bool finish_png() {
    if (setjmp(png_jmpbuf(png_ptr))) return false;
    png_write_end(png_ptr, png_info);
    return true;
  }
};

// Opens the codec and sizes the line buffer for one file row: a JPEG 2000 pixels wide needs 6000
// bytes, a PNG 8000. If the start fails the constructor throws, and the codec, already a complete
// member, still releases its library state.
PageEncoder::PageEncoder(PageSpec spec) : spec_(std::move(spec)), codec_(std::make_unique<Codec>()) {
  const std::size_t channels = spec_.png ? 4 : 3;
  line_.resize(std::size_t(spec_.width) * channels);
  // Set before the start, because error() uses it to name the format.
  codec_->png = spec_.png;
  bool started = spec_.png ? codec_->start_png(spec_.width, spec_.height)
                           : codec_->start_jpeg(spec_.width, spec_.height, std::clamp(spec_.quality, 1, 100));
  if (!started) fail(ErrorCode::DecodeFailed, codec_->error());
}

// Defined here because destroying the unique_ptr needs the full Codec type, which the header only
// declares.
PageEncoder::~PageEncoder() = default;

// Paints the part of each mark that crosses this file row. With stroke 3, half is 1 and a vertical
// mark at x = 10 covers columns 9 to 11; with stroke 4 it covers 8 to 11. The end coordinate is
// excluded, so y 0 to 20 means rows 0 to 19. Slanted and zero-length marks paint nothing.
void PageEncoder::paint_marks(std::uint32_t file_row, std::uint8_t* line) const {
  if (spec_.marks.empty() || spec_.stroke == 0) return;
  const std::size_t channels = spec_.png ? 4 : 3;
  const std::int64_t half = spec_.stroke / 2;
  const std::int64_t y = file_row;
  auto black = [&](std::int64_t from, std::int64_t to) {
    // Marks may start before the left edge or run past the right one, so the span is clamped to
    // keep writes inside the line buffer.
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, spec_.width);
    for (std::int64_t x = from; x < to; ++x) {
      std::uint8_t* px = line + std::size_t(x) * channels;
      px[0] = px[1] = px[2] = 0;
      if (channels == 4) px[3] = 255;
    }
  };
  for (const PageMark& m : spec_.marks) {
    if (m.x1 == m.x2 && m.y1 != m.y2) {
      if (y >= std::min(m.y1, m.y2) && y < std::max(m.y1, m.y2)) black(m.x1 - half, m.x1 - half + spec_.stroke);
    } else if (m.y1 == m.y2 && m.x1 != m.x2) {
      if (y >= m.y1 - half && y < m.y1 - half + std::int64_t(spec_.stroke)) black(std::min(m.x1, m.x2), std::max(m.x1, m.x2));
    }
  }
}

// Emits file rows up to, but not including, `file_row`. `rgba` begins at content row
// `first_content_row`. With content_y 100, a first band of 50 rows gives a target of 150: 100
// white margin rows, then the 50 content rows.
void PageEncoder::emit_until(std::uint32_t file_row, const std::uint8_t* rgba, std::uint32_t first_content_row) {
  const bool png = spec_.png;
  const std::size_t channels = png ? 4 : 3;
  for (; emitted_ < file_row; ++emitted_) {
    std::uint8_t* line = line_.data();
    // The buffer still holds the previous row, so it is reset first; 255 in every byte is white,
    // and opaque in a PNG.
    std::memset(line, 255, line_.size());
    if (emitted_ >= spec_.content_y && emitted_ < spec_.content_y + spec_.content_height) {
      const std::uint32_t content_row = emitted_ - spec_.content_y;
      const std::uint8_t* src = rgba + std::size_t(content_row - first_content_row) * spec_.content_width * 4;
      std::uint8_t* dst = line + std::size_t(spec_.content_x) * channels;
      if (png) {
        // Alpha is copied as it comes, so transparent content replaces the white sheet instead of
        // blending with it.
        std::memcpy(dst, src, std::size_t(spec_.content_width) * 4);
      } else {
        for (std::uint32_t x = 0; x < spec_.content_width; ++x, src += 4, dst += 3) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
      }
    }
    // Marks go on after the content, so they stay black where the two overlap.
    paint_marks(emitted_, line);
    if (!(png ? codec_->png_row(line) : codec_->jpeg_row(line))) fail(ErrorCode::DecodeFailed, codec_->error());
  }
}

void PageEncoder::add_rows(std::uint32_t first, std::uint32_t rows, const std::uint8_t* rgba, std::size_t size) {
  if (!codec_) fail_invalid(fmt::format("{} is already encoded", spec_.file_name));
  if (first != received_) {
    fail_invalid(fmt::format("Rows of {} are out of order: row {}, expected {}", spec_.file_name, first, received_));
  }
  // received_ never exceeds content_height, so this subtraction cannot wrap, whereas adding `rows`
  // to received_ could.
  if (rows == 0 || rows > spec_.content_height - received_) {
    fail_invalid(fmt::format("{} has {} rows left, not {}", spec_.file_name, spec_.content_height - received_, rows));
  }
  const std::size_t expected = std::size_t(rows) * spec_.content_width * 4;
  if (size != expected) {
    fail_invalid(fmt::format("Rows of {} need {} bytes ({} rows of {} RGBA pixels), got {}", spec_.file_name, expected,
                             rows, spec_.content_width, size));
  }
  emit_until(spec_.content_y + first + rows, rgba, first);
  received_ += rows;
  if (!complete()) return;
  // All content rows are out by now, so only margin rows remain and the null pixel pointer is
  // never read.
  emit_until(spec_.height, nullptr, 0);
  if (!(spec_.png ? codec_->finish_png() : codec_->finish_jpeg())) fail(ErrorCode::DecodeFailed, codec_->error());
}

std::vector<std::uint8_t> PageEncoder::take_encoded() {
  if (!complete() || !codec_) {
    fail_invalid(fmt::format("{} has {} of {} rows; send the rest before writing it", spec_.file_name, received_,
                             spec_.content_height));
  }
  std::vector<std::uint8_t> out;
  if (spec_.png) {
    out = std::move(codec_->png_out.data);
  } else {
    out = std::move(codec_->jpeg_out.data);
  }
  // A missing codec marks the encoder as spent: add_rows and a second take_encoded both refuse
  // from here on.
  codec_.reset();
  // Swapping with an empty vector frees the memory, which clear() would keep.
  std::vector<std::uint8_t>().swap(line_);
  return out;
}

}  // namespace nubo
