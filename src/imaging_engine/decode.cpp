// The built-in decoders: JPEG (libjpeg-turbo), PNG (libpng), TIFF (libtiff),
// WebP (libwebp) and BMP (our own), all from memory and under fixed limits.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <array>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <fmt/format.h>

#include "core/path_safety.hpp"
#include "imaging_engine/exif.hpp"
#include "imaging_engine/image.hpp"
#include "imaging_engine/jpeg_error_trap.hpp"
#include "imaging_engine/png_error_trap.hpp"

namespace nubo {

// Turns encoded image bytes into pixel buffers of 8 bits per channel, with one decoder per format
// behind two entry points, decode_image_bytes for pixels and read_image_header for size and
// channel count. Each decoder parses the header, puts the claimed size through check_limits, and
// only then allocates the output. Failures leave as DecodeError; libjpeg and libpng report theirs
// by a long jump that is turned into an exception, libtiff through a per-thread message.
// Orientation is only recorded during decoding, and apply_orientation turns the pixels in a
// separate step. The colour converters and format guesses work on their own.
Image Image::blank(std::uint32_t w, std::uint32_t h, int ch) {
  Image im;
  im.width = w;
  im.height = h;
  im.channels = ch;
  // The width is widened before the multiplication so that the whole product is computed in
  // size_t. A 40000 x 40000 image with 4 channels needs 6.4 billion bytes, which would wrap in 32
  // bits.
  im.pixels.assign(static_cast<std::size_t>(w) * h * ch, 0);
  return im;
}

// Grey is repeated into red, green and blue, and images without alpha become opaque (255). A
// four-channel image is returned as a plain copy. The default case reads three bytes per pixel, so
// the channel count has to be 1 to 4.
Image to_rgba8(const Image& src) {
  if (src.channels == 4) return src;
  Image out = Image::blank(src.width, src.height, 4);
  std::size_t n = static_cast<std::size_t>(src.width) * src.height;
  const std::uint8_t* s = src.pixels.data();
  std::uint8_t* d = out.pixels.data();
  for (std::size_t i = 0; i < n; ++i, d += 4) {
    switch (src.channels) {
      case 1: d[0] = d[1] = d[2] = s[i]; d[3] = 255; break;
      case 2: d[0] = d[1] = d[2] = s[2 * i]; d[3] = s[2 * i + 1]; break;
      default: d[0] = s[3 * i]; d[1] = s[3 * i + 1]; d[2] = s[3 * i + 2]; d[3] = 255; break;
    }
  }
  return out;
}

// Alpha is dropped, not blended against a background, so a fully transparent pixel shows whatever
// colour was stored beneath it. The default case steps four bytes per pixel and therefore expects
// RGBA.
Image to_rgb8(const Image& src) {
  if (src.channels == 3) return src;
  Image out = Image::blank(src.width, src.height, 3);
  std::size_t n = static_cast<std::size_t>(src.width) * src.height;
  const std::uint8_t* s = src.pixels.data();
  std::uint8_t* d = out.pixels.data();
  for (std::size_t i = 0; i < n; ++i, d += 3) {
    switch (src.channels) {
      case 1: d[0] = d[1] = d[2] = s[i]; break;
      case 2: d[0] = d[1] = d[2] = s[2 * i]; break;
      default: d[0] = s[4 * i]; d[1] = s[4 * i + 1]; d[2] = s[4 * i + 2]; break;
    }
  }
  return out;
}

// ----- formats -----

ImageFormat guess_image_format(std::string_view h) {
  // Prefix test that answers false when the data is shorter than the signature, so a short or
  // empty input falls through to Unknown.
  auto st = [&](std::string_view p) { return h.size() >= p.size() && h.substr(0, p.size()) == p; };
  if (st("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (st("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (st("GIF87a") || st("GIF89a")) return ImageFormat::Gif;
  // RIFF is a container shared with other file types, so the form name at offset 8 decides. The
  // size test comes first because substr throws when its start lies past the end.
  if (h.size() >= 12 && st("RIFF") && h.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  // The lengths are given explicitly because these signatures contain a zero byte, where a plain C
  // string would end. The two variants are big-endian and little-endian TIFF.
  if (st(std::string_view("MM\0*", 4)) || st(std::string_view("II*\0", 4))) return ImageFormat::Tiff;
  if (st("DDS ")) return ImageFormat::Dds;
  if (st("BM")) return ImageFormat::Bmp;
  if (st(std::string_view("\0\0\1\0", 4))) return ImageFormat::Ico;
  if (st("#?RADIANCE")) return ImageFormat::Hdr;
  if (st("\x76\x2f\x31\x01")) return ImageFormat::OpenExr;
  if (st("farbfeld")) return ImageFormat::Farbfeld;
  // The first four bytes are the box length, which varies, so the match starts at offset 4 and
  // covers the box type together with the major brand.
  if (h.size() >= 12 && h.substr(4, 8) == "ftypavif") return ImageFormat::Avif;
  if (st("qoif")) return ImageFormat::Qoi;
  if (h.size() >= 2 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7') return ImageFormat::Pnm;
  return ImageFormat::Unknown;
}

// These names end up in the error messages for unsupported formats. Without a default label, a
// compiler can warn when a new enum value has no name here; Unknown leaves the switch and yields
// "None".
std::string_view image_format_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "Png";
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Pnm: return "Pnm";
    case ImageFormat::Tiff: return "Tiff";
    case ImageFormat::Tga: return "Tga";
    case ImageFormat::Dds: return "Dds";
    case ImageFormat::Bmp: return "Bmp";
    case ImageFormat::Ico: return "Ico";
    case ImageFormat::Hdr: return "Hdr";
    case ImageFormat::OpenExr: return "OpenExr";
    case ImageFormat::Farbfeld: return "Farbfeld";
    case ImageFormat::Avif: return "Avif";
    case ImageFormat::Qoi: return "Qoi";
    case ImageFormat::Pcx: return "Pcx";
    case ImageFormat::Unknown: break;
  }
  return "None";
}

// Maps just the formats that decode_image_bytes has a decoder for. An extension such as "gif"
// gives Unknown although guess_image_format can recognise the content.
ImageFormat image_format_from_extension(const fs::path& path) {
  auto ext = path_extension(path);
  if (!ext) return ImageFormat::Unknown;
  std::string e = ascii_lower(*ext);
  if (e == "jpg" || e == "jpeg") return ImageFormat::Jpeg;
  if (e == "png") return ImageFormat::Png;
  if (e == "tif" || e == "tiff") return ImageFormat::Tiff;
  if (e == "webp") return ImageFormat::WebP;
  if (e == "bmp") return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

namespace {

[[noreturn]] void decode_error(std::string m) { throw DecodeError{std::move(m)}; }

// The channels argument really means bytes per pixel of the costliest buffer: callers pass 4 for
// CMYK and TIFF, and double the count for 16-bit PNG. Decoders call this before they allocate, so
// a tiny file that claims a huge size is refused cheaply.
void check_limits(std::uint32_t w, std::uint32_t h, int channels) {
  if (w == 0 || h == 0) decode_error(fmt::format("The image has a zero dimension ({}x{})", w, h));
  if (w > kMaxImageSide || h > kMaxImageSide)
    decode_error(fmt::format("The image's dimensions {}x{} exceed the limit of {} pixels per side", w, h, kMaxImageSide));
  // Computed in 64 bits, after both sides have been bounded by the checks above.
  std::uint64_t bytes = std::uint64_t(w) * h * std::uint64_t(channels);
  if (bytes > kMaxDecodeBytes)
    decode_error(fmt::format("Decoding {}x{} would need {} bytes, more than the limit of {}", w, h, bytes, kMaxDecodeBytes));
}

// ----- JPEG -----

DecodedImage decode_jpeg(std::string_view bytes, const DecodeOptions& opt, bool* header_stage) {
  jpeg_decompress_struct cinfo;
  jpeg_trap::ErrorTrap err;
  jpeg_trap::install(cinfo, err);
  DecodedImage out;
  bool in_header = true;
  // Declared before setjmp although only the CMYK path uses it: a long jump runs no destructors,
  // so a vector created further down would not be released.
  std::vector<std::uint8_t> cmyk;
  // libjpeg errors land here with a nonzero result. The decompressor is freed first, and the
  // failure then continues as an ordinary exception.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (header_stage) *header_stage = in_header;
    decode_error(err.message);
  }
  jpeg_create_decompress(&cinfo);
  // Has to follow jpeg_create_decompress, which sets up the memory manager that cinfo.mem points
  // to.
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecodeBytes);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  out.full_width = cinfo.image_width;
  out.full_height = cinfo.image_height;
  int channels = cinfo.num_components == 1 ? 1 : 3;
  bool is_cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg converts YCCK to CMYK but not CMYK to RGB, so the last step is done by hand in the
  // scanline loop. The result has three channels.
  if (is_cmyk) cinfo.out_color_space = JCS_CMYK;
  else if (channels == 1) cinfo.out_color_space = JCS_GRAYSCALE;
  else cinfo.out_color_space = JCS_RGB;
  try {
    // CMYK is counted as 4 bytes per pixel. The full size is checked, even if the prescale below
    // would shrink the output. An exception does not pass through the setjmp branch, so the
    // decompressor must be destroyed in the catch.
    check_limits(cinfo.image_width, cinfo.image_height, is_cmyk ? 4 : channels);
  } catch (const DecodeError& e) {
    jpeg_destroy_decompress(&cinfo);
    if (header_stage) *header_stage = true;
    throw;
  }
  // DCT-domain prescale: the largest reduction that keeps both sides at least
  // the requested size (rounded up by libjpeg, so never below the target).
  if (opt.min_width > 0 && opt.min_height > 0) {
    // Tried from the strongest reduction down, stopping at the first that fits. For a 6000 x 4000
    // photo and a minimum of 1000 x 700, 1/8 gives 750 x 500 and is too small, while 1/4 gives
    // 1500 x 1000 and is taken. If none fits, or either minimum is 0, the image is decoded at full
    // size.
    for (unsigned denom : {8u, 4u, 2u}) {
      std::uint64_t sw = (std::uint64_t(cinfo.image_width) + denom - 1) / denom;
      std::uint64_t sh = (std::uint64_t(cinfo.image_height) + denom - 1) / denom;
      if (sw >= opt.min_width && sh >= opt.min_height) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = denom;
        break;
      }
    }
  }
  cinfo.dct_method = JDCT_ISLOW;
  in_header = false;
  jpeg_start_decompress(&cinfo);
  // The output size is final only after jpeg_start_decompress and includes the prescale, so the
  // buffer must be sized from it and not from image_width, which full_width keeps.
  std::uint32_t w = cinfo.output_width, h = cinfo.output_height;
  out.image = Image::blank(w, h, channels);
  if (is_cmyk) {
    cmyk.resize(std::size_t(w) * 4);
    // Files with an Adobe marker store CMYK inverted, 255 meaning no ink. Other files are flipped
    // to that same convention below, so one formula serves both.
    bool adobe_inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < h) {
      std::uint32_t y = cinfo.output_scanline;
      JSAMPROW row = cmyk.data();
      jpeg_read_scanlines(&cinfo, &row, 1);
      std::uint8_t* d = out.image.pixels.data() + std::size_t(y) * w * 3;
      for (std::uint32_t x = 0; x < w; ++x) {
        int c = cmyk[4 * x], m = cmyk[4 * x + 1], yy = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!adobe_inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
        // With 255 meaning no ink, the product is the light left over: c = 255 and k = 255 give
        // 255, while k = 0 gives black whatever the colour. Using int keeps 255 * 255 from
        // overflowing.
        d[3 * x] = static_cast<std::uint8_t>(c * k / 255);
        d[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
        d[3 * x + 2] = static_cast<std::uint8_t>(yy * k / 255);
      }
    }
  } else {
    while (cinfo.output_scanline < h) {
      // libjpeg writes straight into the output row, and jpeg_read_scanlines advances
      // output_scanline, which drives the loop.
      JSAMPROW row = out.image.pixels.data() + std::size_t(cinfo.output_scanline) * w * channels;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  // All scanlines must have been read by now, otherwise libjpeg raises an error here.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Taken from the complete file, as the decompressor was not asked to keep the EXIF marker. The
  // pixels stay as stored.
  out.orientation = exif_orientation_of(bytes);
  return out;
}

// ----- PNG -----

struct PngSrc {
  std::string_view d;
  std::size_t pos = 0;
  png_trap::ErrorText err;
};

void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngSrc*>(png_get_io_ptr(png));
  // Compared as a remainder so that no sum can overflow. Since pos grows only by amounts that
  // passed this test, it never exceeds the size and the subtraction cannot wrap. png_error does
  // not return.
  if (n > s->d.size() - s->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, s->d.data() + s->pos, n);
  s->pos += n;
}

DecodedImage decode_png(std::string_view bytes, bool header_only, bool* header_stage, ImageHeader* header_out) {
  PngSrc src{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src.err, png_trap::fail, png_trap::quiet);
  if (!png) decode_error("out of memory");
  png_infop info = png_create_info_struct(png);
  DecodedImage out;
  bool in_header = true;
  // Created before setjmp for the same reason as the CMYK row in decode_jpeg: a jump out of
  // png_read_image would skip the destructor of a later vector.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (header_stage) *header_stage = in_header;
    decode_error(src.err.or_else("invalid PNG"));
  }
  png_set_read_fn(png, &src, png_read_mem);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  // Caps the memory a single chunk may take at 64 MiB, apart from the pixel budget that
  // check_limits enforces.
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int color = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  // png_read_info stops at the first image data, and tRNS has to come before it, so the flag is
  // already reliable here. It adds an alpha channel to grey, palette and RGB images, which the
  // switch below predicts.
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
  int channels;
  switch (color) {
    case PNG_COLOR_TYPE_GRAY: channels = trns ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_PALETTE: channels = trns ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB: channels = trns ? 4 : 3; break;
    default: channels = 4; break;
  }
  try {
    // 16-bit samples are counted double although the output has 8 bits, since libpng handles the
    // rows at full depth before stripping them.
    check_limits(w, h, channels * (depth == 16 ? 2 : 1));
  } catch (const DecodeError&) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (header_stage) *header_stage = true;
    throw;
  }
  out.full_width = w;
  out.full_height = h;
  // The predicted channel count is reported here without setting up any transformation; a full
  // decode confirms the same number after png_read_update_info.
  if (header_only) {
    if (header_out) *header_out = {ImageFormat::Png, w, h, channels};
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
  }
  in_header = false;
  // These requests bring each colour type to 8 bits per channel in the layout predicted above. For
  // example, a 4-bit palette image with tRNS ends up as RGBA. They take effect only through
  // png_read_update_info, so they must come before it.
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  // Lets png_read_image run all passes of an interlaced file over the same rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows below are spaced by the predicted count. If libpng produced more channels than that,
  // it would write past the end of each row.
  if (static_cast<int>(png_get_channels(png, info)) != channels) png_error(png, "unexpected channel layout");
  out.image = Image::blank(w, h, channels);
  rows.resize(h);
  // libpng wants one pointer per row. They point into the final buffer, so no copy is needed, and
  // the buffer must not be resized until reading is done.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.image.pixels.data() + std::size_t(y) * w * channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.orientation = exif_orientation_of(bytes);
  return out;
}

// ----- TIFF -----

struct TiffMem {
  std::string_view d;
  toff_t pos = 0;
};

// libtiff's handlers are shared by the whole process and carry no context pointer. Keeping the
// text per thread stops parallel decodes from mixing up their messages.
thread_local std::string tiff_message;

void tiff_error_handler(const char* module, const char* fmt_text, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt_text, ap);
  tiff_message = module ? std::string(module) + ": " + buf : buf;
}
void tiff_warning_handler(const char*, const char*, va_list) {}

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMem*>(h);
  // A seek may leave the position beyond the end, so this test also protects the subtraction
  // below. Reads that cross the end are shortened, and libtiff notices from the returned count.
  if (m->pos >= m->d.size()) return 0;
  std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->d.size() - m->pos);
  std::memcpy(buf, m->d.data() + m->pos, k);
  m->pos += k;
  return static_cast<tsize_t>(k);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMem*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->d.size();
  // No range check is made here; tiff_read handles positions past the end. toff_t is unsigned, so
  // a backward step arrives as a wrapped value and the addition wraps it back.
  m->pos = base + off;
  return m->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMem*>(h)->d.size(); }
// Returning 0 says that mapping is not available, which makes libtiff use the read and seek
// callbacks.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

// The constructor runs once, through the static in decode_tiff, because the handlers are
// process-wide and need installing only a single time.
struct TiffInit {
  TiffInit() {
    TIFFSetErrorHandler(tiff_error_handler);
    TIFFSetWarningHandler(tiff_warning_handler);
  }
};

DecodedImage decode_tiff(std::string_view bytes, bool header_only, bool* header_stage, ImageHeader* header_out) {
  static TiffInit init;
  // Without this, a message left by an earlier file on the same thread could be reported for this
  // one.
  tiff_message.clear();
  TiffMem mem{bytes};
  TIFF* tif = TIFFClientOpen("image", "rm", &mem, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map, tiff_unmap);
  // Prefers libtiff's own text and uses the fallback if the handler was never called. It does not
  // close the file, so callers do that first when one is open.
  auto fail_with = [&](bool at_header, const char* fallback) {
    if (header_stage) *header_stage = at_header;
    decode_error(tiff_message.empty() ? fallback : tiff_message);
  };
  if (!tif) fail_with(true, "invalid TIFF");
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 1, extra = 0;
  std::uint16_t* extra_types = nullptr;
  // A missing tag leaves the value at 0, which check_limits then rejects.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  int channels = extra > 0 ? 4 : 3;
  try {
    // Always 4 bytes, even for a three-channel result, because libtiff's RGBA reader fills a
    // raster of 32-bit pixels.
    check_limits(w, h, 4);
  } catch (const DecodeError&) {
    TIFFClose(tif);
    if (header_stage) *header_stage = true;
    throw;
  }
  DecodedImage out;
  out.full_width = w;
  out.full_height = h;
  std::uint16_t orientation = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  // Values outside 1 to 8 are treated as 1, upright.
  out.orientation = (orientation >= 1 && orientation <= 8) ? orientation : 1;
  if (header_only) {
    if (header_out) *header_out = {ImageFormat::Tiff, w, h, channels};
    TIFFClose(tif);
    return out;
  }
  char emsg[1024] = {0};
  TIFFRGBAImage img;
  // An unsupported layout is reported as a header failure, unlike damaged pixel data further down.
  // Header-only calls return before this test, so a header that reads well does not promise that
  // the pixels can be decoded.
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
    TIFFClose(tif);
    if (header_stage) *header_stage = true;
    decode_error(emsg[0] ? emsg : "unsupported TIFF layout");
  }
  img.req_orientation = img.orientation;  // pixels as stored; orientation is ours to apply
  std::vector<std::uint32_t> raster(std::size_t(w) * h);
  int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
  TIFFRGBAImageEnd(&img);
  TIFFClose(tif);
  // The file is already closed, but the message lives in the thread-local string and is still
  // available.
  if (!ok) fail_with(false, "cannot read the TIFF image data");
  out.image = Image::blank(w, h, channels);
  // With the requested orientation equal to the stored one, libtiff fills the
  // raster in stored row order.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* src = raster.data() + std::size_t(y) * w;
    std::uint8_t* d = out.image.pixels.data() + std::size_t(y) * w * channels;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t p = src[x];
      d[0] = TIFFGetR(p);
      d[1] = TIFFGetG(p);
      d[2] = TIFFGetB(p);
      if (channels == 4) d[3] = TIFFGetA(p);
      d += channels;
    }
  }
  return out;
}

// ----- WebP -----

DecodedImage decode_webp(std::string_view bytes, bool header_only, bool* header_stage, ImageHeader* header_out) {
  WebPBitstreamFeatures feat;
  auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  VP8StatusCode st = WebPGetFeatures(data, bytes.size(), &feat);
  if (st != VP8_STATUS_OK) {
    if (header_stage) *header_stage = true;
    decode_error(fmt::format("invalid WebP header (status {})", static_cast<int>(st)));
  }
  int channels = feat.has_alpha ? 4 : 3;
  try {
    // Checked on the size from the header, before the pixel buffer is allocated.
    check_limits(static_cast<std::uint32_t>(feat.width), static_cast<std::uint32_t>(feat.height), channels);
  } catch (const DecodeError&) {
    if (header_stage) *header_stage = true;
    throw;
  }
  DecodedImage out;
  out.full_width = feat.width;
  out.full_height = feat.height;
  if (header_only) {
    if (header_out) *header_out = {ImageFormat::WebP, out.full_width, out.full_height, channels};
    return out;
  }
  out.image = Image::blank(feat.width, feat.height, channels);
  std::size_t stride = out.image.row_bytes();
  // libwebp decodes into the caller's buffer and gets its size and row stride, so channels must
  // match the function chosen: 4 for RGBA, 3 for RGB. A null result means failure.
  std::uint8_t* r = channels == 4
                        ? WebPDecodeRGBAInto(data, bytes.size(), out.image.pixels.data(), out.image.pixels.size(), static_cast<int>(stride))
                        : WebPDecodeRGBInto(data, bytes.size(), out.image.pixels.data(), out.image.pixels.size(), static_cast<int>(stride));
  if (!r) {
    if (header_stage) *header_stage = false;
    decode_error("the WebP image data is damaged or unsupported");
  }
  out.orientation = exif_orientation_of(bytes);
  return out;
}

// ----- BMP -----

std::uint32_t rd32(std::string_view d, std::size_t o) {
  // Goes through unsigned char because a signed char of 0x80 or more would spread its sign bit
  // into the higher bytes. The caller must have checked that the bytes exist.
  auto b = reinterpret_cast<const unsigned char*>(d.data() + o);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}
std::uint16_t rd16(std::string_view d, std::size_t o) {
  auto b = reinterpret_cast<const unsigned char*>(d.data() + o);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// Describes where one colour channel sits inside a 16- or 32-bit pixel. For the mask 0x03E0, shift
// is 5 and bits is 5.
struct MaskField {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  std::uint8_t get(std::uint32_t v) const {
    if (!mask) return 0;
    std::uint32_t x = (v & mask) >> shift;
    // Wide channels keep their top 8 bits; a 10-bit value is shifted right by 2.
    if (bits >= 8) return static_cast<std::uint8_t>(x >> (bits - 8));
    std::uint32_t maxv = (1u << bits) - 1;
    // Scales to 0..255 with rounding. For 5 bits maxv is 31, so 16 becomes (16 * 255 + 15) / 31 =
    // 132 and 31 becomes exactly 255.
    return static_cast<std::uint8_t>((x * 255 + maxv / 2) / maxv);
  }
  static MaskField of(std::uint32_t m) {
    MaskField f;
    f.mask = m;
    // An empty mask must return early, because the search for the lowest set bit would never end.
    if (!m) return f;
    while (!((m >> f.shift) & 1)) ++f.shift;
    std::uint32_t s = m >> f.shift;
    while (s & 1) { ++f.bits; s >>= 1; }
    if (f.bits > 32) f.bits = 32;
    return f;
  }
};

DecodedImage decode_bmp(std::string_view d, bool header_only, bool* header_stage, ImageHeader* header_out) {
  auto header_fail = [&](std::string m) {
    if (header_stage) *header_stage = true;
    decode_error(std::move(m));
  };
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') header_fail("not a BMP file");
  std::uint32_t data_off = rd32(d, 10);
  std::uint32_t dib = rd32(d, 14);
  // Guarantees that the whole info header is present, so the fixed offsets read from it below stay
  // inside the data. The 14 is the size of the file header before it.
  if (dib < 12 || d.size() < 14 + std::size_t(dib)) header_fail("truncated BMP header");
  std::int64_t w, h;
  std::uint16_t bpp;
  std::uint32_t compression = 0, colors_used = 0;
  std::uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
  if (dib == 12) {
    w = rd16(d, 18);
    h = static_cast<std::int16_t>(rd16(d, 20));
    bpp = rd16(d, 24);
  } else {
    if (dib < 40) header_fail("unsupported BMP header size");
    w = static_cast<std::int32_t>(rd32(d, 18));
    h = static_cast<std::int32_t>(rd32(d, 22));
    bpp = rd16(d, 28);
    compression = rd32(d, 30);
    colors_used = rd32(d, 46);
    if (compression == 3 || compression == 6) {
      if (dib >= 52) { rmask = rd32(d, 54); gmask = rd32(d, 58); bmask = rd32(d, 62); }
      else if (d.size() >= 66) { rmask = rd32(d, 54); gmask = rd32(d, 58); bmask = rd32(d, 62); }
      // The alpha mask ends at byte 70, which a 40-byte header does not guarantee, hence the
      // separate size test. Without the mask the image counts as opaque.
      if (dib >= 56 || compression == 6) amask = d.size() >= 70 ? rd32(d, 66) : 0;
    }
  }
  // A negative height marks rows stored from the top down. It is held in 64 bits, so negating even
  // the smallest 32-bit value does not overflow.
  bool top_down = h < 0;
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0) header_fail("BMP has a zero or negative width");
  if (compression != 0 && compression != 3 && compression != 6) header_fail(fmt::format("unsupported BMP compression {}", compression));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) header_fail(fmt::format("unsupported BMP bit depth {}", bpp));
  if ((compression == 3 || compression == 6) && bpp != 16 && bpp != 32) header_fail("bit fields need 16 or 32 bits per pixel");
  // Uncompressed 16-bit pixels carry no masks, so 5 bits per channel are assumed, with red
  // starting at bit 10.
  if (compression == 0 && bpp == 16) { rmask = 0x7C00; gmask = 0x03E0; bmask = 0x001F; }
  // The fourth byte of uncompressed 32-bit pixels is ignored, and the result has three channels.
  if (compression == 0 && bpp == 32) { rmask = 0xFF0000; gmask = 0xFF00; bmask = 0xFF; amask = 0; }
  int channels = (bpp >= 16 && amask) ? 4 : 3;
  if (w > kMaxImageSide || h > kMaxImageSide) header_fail(fmt::format("The image's dimensions {}x{} exceed the limit of {} pixels per side", w, h, kMaxImageSide));
  try {
    check_limits(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), channels);
  } catch (const DecodeError&) {
    if (header_stage) *header_stage = true;
    throw;
  }
  DecodedImage out;
  out.full_width = static_cast<std::uint32_t>(w);
  out.full_height = static_cast<std::uint32_t>(h);
  if (header_only) {
    if (header_out) *header_out = {ImageFormat::Bmp, out.full_width, out.full_height, channels};
    return out;
  }
  // Palette.
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bpp <= 8) {
    // A count of 0 stands for the full table, for example 16 entries at 4 bits per pixel.
    std::size_t entries = colors_used ? colors_used : (1u << bpp);
    if (entries > 256) entries = 256;
    std::size_t pal_off = 14 + dib + ((compression == 3 && dib == 40) ? 12 : 0);
    std::size_t entry_size = dib == 12 ? 3 : 4;
    for (std::size_t i = 0; i < entries; ++i) {
      std::size_t o = pal_off + i * entry_size;
      // A table cut short keeps the entries read so far; only a completely empty one is an error.
      // Entries are stored blue first and swapped to RGB here.
      if (o + 3 > d.size()) break;
      palette.push_back({static_cast<std::uint8_t>(d[o + 2]), static_cast<std::uint8_t>(d[o + 1]), static_cast<std::uint8_t>(d[o])});
    }
    if (palette.empty()) { if (header_stage) *header_stage = false; decode_error("BMP palette is missing"); }
  }
  // Rows are padded to a multiple of 4 bytes. At 24 bits, a width of 5 needs 15 bytes: (120 + 31)
  // / 32 = 4 words, so 16.
  std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
  // The offset is tested first, so the subtraction cannot wrap. After this, every row read in the
  // loop lies inside the data.
  if (data_off > d.size() || stride * std::size_t(h) > d.size() - data_off) {
    if (header_stage) *header_stage = false;
    decode_error("BMP pixel data is truncated");
  }
  MaskField fr = MaskField::of(rmask), fg = MaskField::of(gmask), fb = MaskField::of(bmask), fa = MaskField::of(amask);
  out.image = Image::blank(out.full_width, out.full_height, channels);
  for (std::int64_t row = 0; row < h; ++row) {
    const auto* s = reinterpret_cast<const unsigned char*>(d.data() + data_off + stride * std::size_t(row));
    // Files usually start with the bottom row, so file row 0 goes to output row h - 1 unless the
    // height was negative.
    std::int64_t y = top_down ? row : h - 1 - row;
    std::uint8_t* p = out.image.pixels.data() + std::size_t(y) * std::size_t(w) * channels;
    for (std::int64_t x = 0; x < w; ++x, p += channels) {
      if (bpp <= 8) {
        std::size_t bit = std::size_t(x) * bpp;
        // Pixels are packed from the high bits down. At 4 bits, x = 1 gives bit 4 and a shift of
        // 0, which is the low half of the first byte.
        unsigned v = (s[bit / 8] >> (8 - bpp - (bit % 8))) & ((1u << bpp) - 1);
        // An index beyond a short palette uses entry 0, which exists because an empty palette was
        // refused above.
        const auto& c = palette[v < palette.size() ? v : 0];
        p[0] = c[0]; p[1] = c[1]; p[2] = c[2];
      } else if (bpp == 24) {
        p[0] = s[3 * x + 2]; p[1] = s[3 * x + 1]; p[2] = s[3 * x];
      } else {
        std::uint32_t v = bpp == 16 ? (s[2 * x] | (s[2 * x + 1] << 8)) : (std::uint32_t(s[4 * x]) | (std::uint32_t(s[4 * x + 1]) << 8) | (std::uint32_t(s[4 * x + 2]) << 16) | (std::uint32_t(s[4 * x + 3]) << 24));
        p[0] = fr.get(v); p[1] = fg.get(v); p[2] = fb.get(v);
        if (channels == 4) p[3] = fa.get(v);
      }
    }
  }
  return out;
}

}  // namespace

DecodedImage decode_image_bytes(ImageFormat format, std::string_view bytes, const DecodeOptions& options, bool* header_stage) {
  // Starts as true so that an unsupported format counts as a header failure. The flag tells a
  // caller who catches DecodeError whether the header or the pixel data was at fault; after
  // success it has no meaning.
  if (header_stage) *header_stage = true;
  switch (format) {
    case ImageFormat::Jpeg: return decode_jpeg(bytes, options, header_stage);
    case ImageFormat::Png: return decode_png(bytes, false, header_stage, nullptr);
    case ImageFormat::Tiff: return decode_tiff(bytes, false, header_stage, nullptr);
    case ImageFormat::WebP: return decode_webp(bytes, false, header_stage, nullptr);
    case ImageFormat::Bmp: return decode_bmp(bytes, false, header_stage, nullptr);
    case ImageFormat::Unknown: decode_error("The image format could not be determined");
    default: decode_error(fmt::format("The image format {} is not supported", image_format_name(format)));
  }
}

// Runs the decoders in header-only mode, where they fill h and return before allocating pixels.
// JPEG has its own short path because decode_jpeg has no such mode.
ImageHeader read_image_header(ImageFormat format, std::string_view bytes) {
  ImageHeader h;
  switch (format) {
    case ImageFormat::Png: decode_png(bytes, true, nullptr, &h); return h;
    case ImageFormat::Tiff: decode_tiff(bytes, true, nullptr, &h); return h;
    case ImageFormat::WebP: decode_webp(bytes, true, nullptr, &h); return h;
    case ImageFormat::Bmp: decode_bmp(bytes, true, nullptr, &h); return h;
    case ImageFormat::Jpeg: {
      jpeg_decompress_struct cinfo;
      jpeg_trap::ErrorTrap err;
      jpeg_trap::install(cinfo, err);
      if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        decode_error(err.message);
      }
      jpeg_create_decompress(&cinfo);
      jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&cinfo, TRUE);
      // Reports three channels for CMYK as well, matching what decode_jpeg delivers.
      h = {ImageFormat::Jpeg, cinfo.image_width, cinfo.image_height, cinfo.num_components == 1 ? 1 : 3};
      jpeg_destroy_decompress(&cinfo);
      // Placed after the destroy call, so an exception from here leaves no decompressor behind.
      check_limits(h.width, h.height, h.channels);
      return h;
    }
    default: decode_error(fmt::format("The image format {} is not supported", image_format_name(format)));
  }
}

// Takes the EXIF orientation values. 1 and anything outside 2 to 8 return the image unchanged.
Image apply_orientation(Image im, int o) {
  if (o < 2 || o > 8 || im.empty()) return im;
  const std::uint32_t w = im.width, h = im.height;
  const int c = im.channels;
  bool swap = o >= 5;
  // Orientations 5 to 8 exchange width and height.
  Image out = Image::blank(swap ? h : w, swap ? w : h, c);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* s = im.pixels.data() + std::size_t(y) * w * c;
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t nx, ny;
      // Gives each stored pixel its upright position. With orientation 6 and a 3 x 2 image, the
      // output is 2 x 3: the top left pixel (0, 0) moves to (1, 0), the top right, and the bottom
      // left (0, 1) moves to (0, 0).
      switch (o) {
        case 2: nx = w - 1 - x; ny = y; break;
        case 3: nx = w - 1 - x; ny = h - 1 - y; break;
        case 4: nx = x; ny = h - 1 - y; break;
        case 5: nx = y; ny = x; break;                  // transpose
        case 6: nx = h - 1 - y; ny = x; break;          // rotate 90 clockwise
        case 7: nx = h - 1 - y; ny = w - 1 - x; break;  // transverse
        default: nx = y; ny = w - 1 - x; break;         // 8: rotate 90 counter-clockwise
      }
      std::memcpy(out.pixels.data() + (std::size_t(ny) * out.width + nx) * c, s + std::size_t(x) * c, c);
    }
  }
  return out;
}

}  // namespace nubo
