/*
 * Checks the image engine from outside: decoding, encoding, resizing, photo analysis and EXIF
 * dates. Where pixels or metadata need a second opinion, the tests shell out to ImageMagick,
 * pngcheck, exiftool or heif-enc and compare the engine's result with theirs. The file-based tests
 * work in a temporary directory, write or convert a picture there, run the engine on it and then
 * look at pixels, sizes or the error that error_of hands back. The remaining tests build small
 * images in memory with solid() or Image::blank, so their expected values can be worked out by
 * hand. Tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/error.hpp"
#include "image_fixtures.hpp"
#include "imaging_engine/analysis.hpp"
#include "imaging_engine/exif.hpp"
#include "imaging_engine/image.hpp"
#include "imaging_engine/png_fast.hpp"
#include "error_of.hpp"

using namespace nubo;
using fixtures::run;
using fixtures::shell_quote;

using nubo::testing::error_of;

namespace {

// Fills a three-channel image with one colour. Pixels are interleaved without row padding, so
// pixel i starts at byte 3 * i. The width is widened to size_t before the multiplication so that
// the pixel count cannot wrap at 32 bits.
Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image im = Image::blank(w, h, 3);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    im.pixels[3 * i] = r;
    im.pixels[3 * i + 1] = g;
    im.pixels[3 * i + 2] = b;
  }
  return im;
}

}  // namespace

// ImageMagick serves as the reference: it writes the source, dumps its raw RGB bytes and converts
// it to the other formats. Since no step loses data, the engine has to return exactly those bytes.
TEST(ReadImageFile, LosslessFormatsMatchImageMagickPixels) {
  fixtures::TempDir dir;
  // A small gradient with a varied palette, stored in each lossless format.
  std::string src = (dir / "src.png").string();
  run("convert -size 37x23 gradient:red-blue -depth 8 " + shell_quote(src));
  // The raw dump has no header, so its length alone proves the geometry: 37 * 23 * 3 = 2553 bytes.
  std::string ref = run("convert " + shell_quote(src) + " -depth 8 rgb:- ");
  ASSERT_EQ(ref.size(), 37u * 23 * 3);
  // The last entry is a case label rather than an extension: it is replaced below by a 16-bit PNG.
  // Its samples come from 8-bit data, so to_rgb8 must get back the original bytes without any
  // rounding drift.
  for (std::string ext : {"png", "tif", "bmp", "webp", "ppm-16.png"}) {
    fs::path out = dir / ("x." + ext);
    // WebP is lossy unless told otherwise, which would break the exact comparison. The BMP is
    // forced to truecolor so that it is stored without a palette.
    std::string opts = ext == "webp" ? " -define webp:lossless=true " : ext == "bmp" ? " -type truecolor " : "";
    if (ext == "ppm-16.png") {
      out = dir / "x16.png";
      opts = " -depth 16 ";
    }
    int st = 0;
    run("convert " + shell_quote(src) + " " + opts + " " + shell_quote(out.string()), &st);
    // A failed conversion stops here, so it is not mistaken for a decoding error of the engine.
    ASSERT_EQ(st, 0) << ext;
    Image im = to_rgb8(read_image_file(out));
    ASSERT_EQ(im.width, 37u) << ext;
    ASSERT_EQ(im.height, 23u) << ext;
    EXPECT_EQ(std::string(im.pixels.begin(), im.pixels.end()), ref) << ext;
  }
}

// The encoder's output is judged by two independent readers: pngcheck for the file structure and
// ImageMagick for the pixels.
TEST(EncodePngFast, ImageMagickReadsTheSamePixelsAndPngcheckPassesIt) {
  fixtures::TempDir dir;
  // A photo-like picture: plasma over a gradient, with and without alpha.
  for (std::string alpha : {"", " -alpha set -channel A -evaluate set 60% +channel"}) {
    std::string src = (dir / "src.png").string();
    // The fixed seed makes the plasma the same on repeated runs. The alpha variant sets a constant
    // 60 % opacity.
    run("convert -seed 3 -size 211x97 plasma:tan-navy" + alpha + " -depth 8 " + shell_quote(src));
    Image im = read_image_file(src);
    fs::path out = dir / "fast.png";
    fixtures::write_file(out, encode_png_fast(im));
    int st = 0;
    std::string check = run("pngcheck " + shell_quote(out.string()), &st);
    EXPECT_EQ(st, 0) << check;
    // Both dumps use the channel layout of the image that was encoded, so a four-channel image has
    // its alpha bytes compared as well.
    std::string layout = im.channels == 4 ? "rgba" : "rgb";
    EXPECT_EQ(run("convert " + shell_quote(out.string()) + " -depth 8 " + layout + ":-"),
              run("convert " + shell_quote(src) + " -depth 8 " + layout + ":-")) << alpha;
  }
}

TEST(ReadImageFile, FormatByContentThenExtensionAndItsErrors) {
  fixtures::TempDir dir;
  // PNG bytes under a .jpg name must still decode, which shows that the content outranks the
  // extension.
  fixtures::write_file(dir / "photo.jpg", encode_png(solid(3, 2, 10, 20, 30)));
  Image im = read_image_file(dir / "photo.jpg");
  EXPECT_EQ(im.width, 3u);
  EXPECT_EQ(im.pixels[0], 10);

  fixtures::write_file(dir / "photo.png", "hello, this is text");
  auto e = error_of([&] { read_image_file(dir / "photo.png"); });
  EXPECT_EQ(e.code(), ErrorCode::DecodeFailed);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means
  // "starts with". The text after the prefix is left open because it depends on the kind of
  // failure.
  EXPECT_EQ(e.message().rfind("Cannot decode " + (dir / "photo.png").string() + ": ", 0), 0u) << e.message();

  // Here neither the content nor the extension names an image format, and the error code is still
  // DecodeFailed.
  fixtures::write_file(dir / "photo.txt", "hello");
  e = error_of([&] { read_image_file(dir / "photo.txt"); });
  EXPECT_EQ(e.code(), ErrorCode::DecodeFailed);

  e = error_of([&] { read_image_file(dir / "missing.png"); });
  EXPECT_EQ(e.code(), ErrorCode::NotFound);
  // The whole message is pinned, including the system error text and its number, so a change in
  // wording shows up here.
  EXPECT_EQ(e.message(), "Cannot open " + (dir / "missing.png").string() + ": No such file or directory (os error 2)");
}

// The longest accepted side is 30000 and 30001 is refused. A height of 10 keeps the accepted
// picture small, at 30000 * 10 * 3 = 900,000 bytes.
TEST(ReadImageFile, SideLimitIsCheckedFromTheHeader) {
  fixtures::TempDir dir;
  fixtures::write_file(dir / "ok.png", encode_png(solid(30000, 10, 1, 2, 3)));
  EXPECT_EQ(read_image_file(dir / "ok.png").width, 30000u);
  fixtures::write_file(dir / "wide.png", encode_png(solid(30001, 10, 1, 2, 3)));
  auto e = error_of([&] { read_image_file(dir / "wide.png"); });
  EXPECT_EQ(e.code(), ErrorCode::DecodeFailed) << e.message();
  // The second entry point must refuse the same file, with its own message prefix.
  auto e2 = error_of([&] { decode_image_file(dir / "wide.png"); });
  EXPECT_EQ(e2.message().rfind("Unsupported image " + (dir / "wide.png").string() + ": ", 0), 0u) << e2.message();
}

TEST(ReadImageFile, DecompressionBombsAreRefusedBeforeAllocating) {
  // A JPEG whose header claims 30000 x 30000 (2.7 GB of pixels) but holds almost no data.
  fixtures::TempDir dir;
  std::string jpg = encode_jpeg(solid(16, 16, 200, 100, 50), 80);
  // Patch the SOF0 size fields.
  auto sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes, a SOF0 segment holds a two-byte length and a one-byte precision,
  // so the height starts at offset 5 and the width at offset 7, both high byte first. 30000 is
  // split into 117 and 48, since 117 * 256 + 48 = 30000. A side of 30000 is accepted in the test
  // above, so the side limit alone does not explain this refusal.
  jpg[sof + 5] = static_cast<char>(30000 >> 8);
  jpg[sof + 6] = static_cast<char>(30000 & 255);
  jpg[sof + 7] = static_cast<char>(30000 >> 8);
  jpg[sof + 8] = static_cast<char>(30000 & 255);
  fixtures::write_file(dir / "bomb.jpg", jpg);
  auto e = error_of([&] { decode_image_file(dir / "bomb.jpg"); });
  EXPECT_EQ(e.code(), ErrorCode::DecodeFailed);
  EXPECT_NE(e.message().find("Unsupported image"), std::string::npos) << e.message();
  // Truncated files fail cleanly.
  std::string good = encode_jpeg(solid(64, 64, 1, 2, 3), 90);
  fixtures::write_file(dir / "cut.jpg", good.substr(0, good.size() / 2));
  (void)error_of([&] { decode_image_file(dir / "cut.jpg"); });  // libjpeg may pad; it must not crash
  // The first 60 bytes still contain the 8-byte signature and the 25-byte header chunk, so the
  // size can be read and the failure comes from the image data that is cut off.
  fixtures::write_file(dir / "cut.png", encode_png(solid(64, 64, 1, 2, 3)).substr(0, 60));
  EXPECT_EQ(error_of([&] { decode_image_file(dir / "cut.png"); }).code(), ErrorCode::DecodeFailed);
}

TEST(DecodeImageFile, AppliesExifOrientation) {
  if (!fixtures::have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  fixtures::TempDir dir;
  std::string p = (dir / "o6.jpg").string();
  // 40 x 20 with a red left half: after orientation 6 (90 degrees clockwise) red is on top.
  run("convert -size 20x20 xc:red -size 20x20 xc:blue +append " + shell_quote(p));
  int st = 0;
  // The # makes exiftool take 6 as the raw tag value instead of a description to look up.
  run("exiftool -q -overwrite_original -Orientation#=6 " + shell_quote(p), &st);
  ASSERT_EQ(st, 0);
  FileDecode d = decode_image_file(p);
  EXPECT_EQ(d.width, 20u);
  EXPECT_EQ(d.height, 40u);
  ASSERT_EQ(d.image.width, 20u);
  // The samples sit in column 10 of rows 2 and 37, far from the colour border at row 20. JPEG
  // blurs colour near edges and shifts values a little, hence also the loose thresholds instead of
  // exact values.
  const auto* top = &d.image.pixels[(2 * 20 + 10) * 3];
  const auto* bottom = &d.image.pixels[(37 * 20 + 10) * 3];
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 60);
  EXPECT_GT(bottom[2], 200);
  // The analysis decode answers the stored pixels.
  EXPECT_EQ(read_image_file(p).width, 40u);
}

TEST(Resample, FitLongEdgeSizesAndAreaAverage) {
  struct Case { std::uint32_t w, h, limit, ew, eh; };
  // The long side is brought down to the limit and the other side follows: 4000 * 2000 / 6000 =
  // 1333.3 gives 1333, and 5 * 2000 / 3000 = 3.3 gives 3. 300 x 200 already fits and is not
  // enlarged. 1 x 5000 would shrink to a width of 0.064, so the result is held at 1.
  for (auto c : {Case{6000, 4000, 2000, 2000, 1333}, Case{2000, 1333, 320, 320, 213}, Case{300, 200, 320, 300, 200},
                 Case{5, 3000, 2000, 3, 2000}, Case{1, 5000, 320, 1, 320}}) {
    auto [w, h] = fitted_size(c.w, c.h, c.limit);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
  // 4 x 1 black/white stripes averaged to 2 x 1 give mid grey; 3 -> 2 mixes by coverage.
  Image im = Image::blank(4, 1, 1);
  im.pixels = {0, 255, 0, 255};
  Image half = resize_area(im, 2, 1);
  // The exact mean is 127.5, so this also pins rounding up rather than truncation.
  EXPECT_EQ(half.pixels[0], 128);
  Image three = Image::blank(3, 1, 1);
  three.pixels = {0, 90, 180};
  Image two = resize_area(three, 2, 1);
  EXPECT_EQ(two.pixels[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
  EXPECT_EQ(two.pixels[1], 150);  // (90 * 0.5 + 180) / 1.5
  // Kernels keep a flat image flat.
  Image flat = solid(100, 60, 77, 77, 77);
  // Going from 100 x 60 to 33 x 170 shrinks one axis and enlarges the other. The value 77 survives
  // only if the kernel weights are normalised to a sum of one, also at the borders where part of
  // the kernel falls outside the image.
  for (auto f : {ResampleFilter::Triangle, ResampleFilter::Lanczos3, ResampleFilter::CatmullRom}) {
    Image r = resize_filter(flat, 33, 170, f);
    for (auto v : r.pixels) ASSERT_EQ(v, 77);
  }
}

TEST(BlackAndWhite, MeanChromaAndShareOfStrongColour) {
  // 48 x 48 samples: a grey image with 1 % or 3 % strongly coloured samples.
  auto make = [](int coloured) {
    Image im = solid(48, 48, 120, 120, 125);  // chroma 5
    for (int i = 0; i < coloured; ++i) {
      std::uint8_t* p = &im.pixels[std::size_t(i) * 3];
      p[0] = 150; p[1] = 120; p[2] = 120;  // chroma 30
    }
    return im;
  };
  EXPECT_TRUE(is_black_and_white(make(23)));   // about 1 %
  EXPECT_FALSE(is_black_and_white(make(70)));  // about 3 %
  EXPECT_FALSE(is_black_and_white(solid(10, 10, 200, 20, 20)));
}

TEST(SrgbToLab, ReferencePoints) {
  auto w = srgb_to_lab(1, 1, 1);
  EXPECT_NEAR(w[0], 100, 0.01);
  EXPECT_NEAR(w[1], 0, 0.01);
  EXPECT_NEAR(w[2], 0, 0.01);
  auto k = srgb_to_lab(0, 0, 0);
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(k[1], 0);
  EXPECT_EQ(k[2], 0);
  // Inputs outside 0 to 1 are clamped first: 2 and 1.5 become 1, and -1 becomes 0.
  EXPECT_EQ(srgb_to_lab(2, -1, 1.5f), srgb_to_lab(1, 0, 1));
  auto red = srgb_to_lab(1, 0, 0);  // the well-known D65 value
  EXPECT_NEAR(red[0], 53.24, 0.05);
  EXPECT_NEAR(red[1], 80.09, 0.1);
  EXPECT_NEAR(red[2], 67.20, 0.1);
}

// Without any contrast there is nothing to locate, so the result is a fixed box around the centre:
// x is 0.5 - 0.5 / 2 = 0.25, and y is 0.5 - 0.6 / 2.
TEST(EstimateSaliency, UniformGreyGivesTheFallbackBox) {
  PhotoAnalysis a = estimate_saliency(solid(300, 200, 128, 128, 128), true);
  Json j = photo_analysis_json(a);
  // 0.5f - 0.3f is the float just below 0.2 in 32-bit arithmetic.
  EXPECT_EQ(json_dump(j),
            R"({"faceUnion":null,"saliencyCenter":{"x":0.5,"y":0.5},"subjectBox":{"x":0.25,"y":0.19999999,"width":0.5,"height":0.6},)"
            R"("hasTinyFace":false,"isOffCenter":false,"sceneVector":null,"byVision":false,"faces":[]})");
}

TEST(EstimateSaliency, SubjectAndSkinRegions) {
  // A textured skin-coloured patch in the upper left quarter: a face box there, off centre.
  Image im = solid(96, 96, 40, 90, 40);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) {
      std::uint8_t* p = &im.pixels[(std::size_t(y) * 96 + x) * 3];
      // A checkerboard of 0 and 25 gives the patch local contrast while the hue stays skin-like:
      // the pixels alternate between (200, 150, 120) and (212, 158, 126).
      int t = ((x + y) % 2) ? 25 : 0;
      p[0] = static_cast<std::uint8_t>(200 + t / 2); p[1] = static_cast<std::uint8_t>(150 + t / 3); p[2] = static_cast<std::uint8_t>(120 + t / 4);
    }
  PhotoAnalysis a = estimate_saliency(im, true);
  ASSERT_TRUE(a.face_union.has_value());
  // The patch spans pixels 10 to 29 of 96, so it begins at about 0.10 of the width and height.
  EXPECT_LT(a.face_union->x, 0.2f);
  EXPECT_LT(a.face_union->y, 0.2f);
  EXPECT_TRUE(a.is_off_center);
  EXPECT_LE(a.subject_box.x + a.subject_box.width, 1.0f);
  // The same patch in rows 74 and below never makes a face.
  Image low = solid(96, 96, 40, 90, 40);
  for (int y = 76; y < 94; ++y)
    for (int x = 30; x < 60; ++x) {
      std::uint8_t* p = &low.pixels[(std::size_t(y) * 96 + x) * 3];
      int t = ((x + y) % 2) ? 25 : 0;
      p[0] = static_cast<std::uint8_t>(200 + t / 2); p[1] = static_cast<std::uint8_t>(150 + t / 3); p[2] = static_cast<std::uint8_t>(120 + t / 4);
    }
  EXPECT_FALSE(estimate_saliency(low, true).face_union.has_value());
  // The first image did give a face above, so passing false as the second argument is what
  // suppresses it here.
  EXPECT_FALSE(estimate_saliency(im, false).face_union.has_value());
}

TEST(FloatJson, ShortestFormOfThe32BitValue) {
  // Widened to double, 0.1f would print as 0.10000000149011612; the writer must stop at the
  // shortest digits that identify the 32-bit value. NaN has no JSON form and becomes null.
  EXPECT_EQ(json_dump(float_json(0.1f)), "0.1");
  EXPECT_EQ(json_dump(float_json(1.0f / 3.0f)), "0.33333334");
  EXPECT_EQ(json_dump(float_json(NAN)), "null");
  EXPECT_EQ(json_dump(float_json(6.0f / 96.0f)), "0.0625");
}

TEST(EncodeJpeg, FileStructureAndQuality) {
  fixtures::TempDir dir;
  // 33 x 17 is not a multiple of the 8-pixel block size, so the partial blocks at the right and
  // bottom edges are exercised too. The i * 7 pattern wraps at 256 on purpose.
  Image grey = Image::blank(33, 17, 1);
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = static_cast<std::uint8_t>(i * 7);
  std::string jpg = encode_jpeg(grey, 85);
  fixtures::write_file(dir / "q85.jpg", jpg);
  // Markers in order: SOI, APP0 JFIF 1.02, DQT x2, SOF0, DHT x4, SOS.
  std::vector<int> markers;
  // The walk starts behind the two-byte SOI, which has no length. Other segments carry a
  // big-endian length that counts itself but not the marker, hence the step of 2 + len. It stops
  // at SOS (0xDA), because the compressed data behind it cannot be walked this way.
  std::size_t p = 2;
  while (p + 4 <= jpg.size()) {
    int m = static_cast<unsigned char>(jpg[p + 1]);
    markers.push_back(m);
    if (m == 0xDA) break;
    std::size_t len = (static_cast<unsigned char>(jpg[p + 2]) << 8) | static_cast<unsigned char>(jpg[p + 3]);
    p += 2 + len;
  }
  EXPECT_EQ(markers, (std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  // The explicit length of 5 keeps the terminating zero byte, which is part of the JFIF
  // identifier. It sits at offset 6, behind SOI, the APP0 marker and the segment length.
  EXPECT_EQ(jpg.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(jpg[11], 1);
  EXPECT_EQ(jpg[12], 2);
  EXPECT_EQ(jpg[13], 0);  // density unit
  // The three 1x1 factors show that a one-channel input is written as three components without
  // chroma subsampling.
  std::string id = run("identify -format '%Q %[jpeg:sampling-factor] %wx%h %[channels]' " + shell_quote((dir / "q85.jpg").string()));
  EXPECT_EQ(id.substr(0, 32), "85 1x1,1x1,1x1 33x17 srgb") << id;
  // 1 x 1 works; quality 0 counts as 1 and 255 as 100.
  fixtures::write_file(dir / "one.jpg", encode_jpeg(solid(1, 1, 9, 9, 9), 0));
  EXPECT_EQ(fixtures::trim(run("identify -format '%Q %wx%h' " + shell_quote((dir / "one.jpg").string()))), "1 1x1");
  fixtures::write_file(dir / "max.jpg", encode_jpeg(solid(8, 8, 9, 9, 9), 255));
  EXPECT_EQ(fixtures::trim(run("identify -format '%Q' " + shell_quote((dir / "max.jpg").string()))), "100");
  // JPEG stores a side in 16 bits, so 65536 cannot be represented and must throw instead of
  // wrapping to 0.
  EXPECT_THROW(encode_jpeg(solid(65536, 1, 0, 0, 0), 80), DecodeError);
}

TEST(EncodeJpeg, AFileOfMegabytesGrowsItsBufferAndReadsBackWhole) {
  // Noise at quality 100 makes a file many times the encoder's first buffer,
  // so the bytes written before each growth must all survive it.
  Image noise = Image::blank(1400, 1000, 3);
  std::uint32_t state = 12345;
  for (auto& v : noise.pixels) {
    // A linear congruential generator with a fixed seed gives the same noise on each run. Unsigned
    // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
    // generator repeat quickly.
    state = state * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(state >> 24);
  }
  std::string jpg = encode_jpeg(noise, 100);
  ASSERT_GT(jpg.size(), 2u * 1024 * 1024);
  // The end-of-image marker must be the last two bytes, so the tail was neither lost nor padded.
  EXPECT_EQ(jpg.substr(jpg.size() - 2), "\xFF\xD9");
  DecodedImage back = decode_image_bytes(ImageFormat::Jpeg, jpg, {});
  ASSERT_EQ(back.image.width, 1400u);
  ASSERT_EQ(back.image.height, 1000u);
  // The last rows hold the noise, not a grey fill left by a lost buffer.
  double err = 0;
  const std::size_t from = std::size_t(990) * 1400 * 3;
  for (std::size_t i = from; i < noise.pixels.size(); ++i) err += std::abs(int(noise.pixels[i]) - int(back.image.pixels[i]));
  // The last 10 rows hold 42,000 samples. Quality 100 changes them only slightly, while a flat
  // mid-grey fill would differ from uniform noise by about 64 on average, far above the limit of
  // 8.
  EXPECT_LT(err / double(noise.pixels.size() - from), 8.0);
}

TEST(ExifCapturedAt, DateTagsAndOffsetsWrittenByExiftool) {
  if (!fixtures::have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  fixtures::TempDir dir;
  struct Case {
    std::string ext, args, expected;
  };
  // The original date is preferred, then the digitised one, then the modification date. A date
  // takes only the offset tag that belongs to it: ModifyDate with OffsetTimeOriginal stays without
  // an offset, but with OffsetTime it gains one. An all-zero date counts as absent, and an offset
  // of +00:00 is kept as written.
  std::vector<Case> cases = {
      {"jpg", "'-DateTimeOriginal=2023:05:06 14:22:01' '-OffsetTimeOriginal=+07:00'", "2023-05-06T14:22:01+07:00"},
      {"jpg", "'-DateTimeOriginal=2023:05:06 14:22:01'", "2023-05-06T14:22:01"},
      {"jpg", "'-DateTimeOriginal=2023:05:06 14:22:01' '-OffsetTimeOriginal=-03:30'", "2023-05-06T14:22:01-03:30"},
      {"jpg", "'-DateTimeOriginal=2023:05:06 14:22:01' '-OffsetTimeOriginal=+00:00'", "2023-05-06T14:22:01+00:00"},
      {"jpg", "'-DateTimeOriginal=0000:00:00 00:00:00' '-CreateDate=2021:01:02 03:04:05' '-OffsetTimeDigitized=+01:00'", "2021-01-02T03:04:05+01:00"},
      {"jpg", "'-ModifyDate=2020:02:03 04:05:06' '-OffsetTimeOriginal=+05:00'", "2020-02-03T04:05:06"},
      {"jpg", "'-ModifyDate=2020:02:03 04:05:06' '-OffsetTime=+05:00'", "2020-02-03T04:05:06+05:00"},
      {"tif", "'-DateTimeOriginal=2022:11:12 13:14:15' '-OffsetTimeOriginal=+09:00'", "2022-11-12T13:14:15+09:00"},
      {"png", "'-DateTimeOriginal=2022:11:12 13:14:15'", "2022-11-12T13:14:15"},
      {"webp", "'-DateTimeOriginal=2019:08:07 06:05:04'", "2019-08-07T06:05:04"},
      {"png", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new file for each case keeps tags from an earlier case from leaking into the next.
    fs::path p = dir / ("f" + std::to_string(n++) + "." + c.ext);
    run("convert -size 8x8 xc:gray " + shell_quote(p.string()));
    if (!c.args.empty()) {
      int st = 0;
      run("exiftool -q -overwrite_original " + c.args + " " + shell_quote(p.string()) + " 2>&1", &st);
      ASSERT_EQ(st, 0) << c.args;
    }
    auto got = read_exif_captured_at(p);
    // A missing date is folded into an empty string, which is how the table's last case expects
    // it.
    EXPECT_EQ(got.value_or(""), c.expected) << c.ext << " " << c.args;
  }
  // Spaces only are skipped; truncated blocks give none.
  fs::path sp = dir / "spaces.jpg";
  run("convert -size 8x8 xc:gray " + shell_quote(sp.string()));
  run("exiftool -q -overwrite_original '-DateTimeOriginal=                   ' '-CreateDate=2001:02:03 04:05:06' " + shell_quote(sp.string()));
  EXPECT_EQ(read_exif_captured_at(sp).value_or(""), "2001-02-03T04:05:06");
  std::string whole = fixtures::read_file(sp);
  for (std::size_t cut : {std::size_t(30), std::size_t(60), std::size_t(100), whole.size() / 2}) {
    fixtures::write_file(dir / "cut.jpg", whole.substr(0, cut));
    (void)read_exif_captured_at(dir / "cut.jpg");  // never throws, never crashes
  }
  // A file that cannot be opened gives an empty result here, whereas read_image_file reports
  // NotFound.
  EXPECT_FALSE(read_exif_captured_at(dir / "missing.jpg").has_value());
}

TEST(ExifCapturedAt, HeicWrittenByTheLibheifEncoder) {
  if (!fixtures::have_tool("heif-enc") || !fixtures::have_tool("exiftool")) GTEST_SKIP() << "heif-enc or exiftool missing";
  fixtures::TempDir dir;
  std::string jpg = (dir / "src.jpg").string(), heic = (dir / "p.heic").string();
  run("convert -size 64x48 xc:orange " + shell_quote(jpg));
  // The tags are written to the JPEG and reach the HEIC through heif-enc, so the reader meets the
  // metadata layout that this encoder produces.
  run("exiftool -q -overwrite_original '-DateTimeOriginal=2024:03:04 05:06:07' '-OffsetTimeOriginal=+07:00' " + shell_quote(jpg));
  int st = 0;
  run("heif-enc -q 50 " + shell_quote(jpg) + " -o " + shell_quote(heic) + " >/dev/null 2>&1", &st);
  // An installed heif-enc may lack a usable encoder, which says nothing about the reader, so the
  // test is skipped.
  if (st != 0) GTEST_SKIP() << "heif-enc cannot encode here";
  EXPECT_EQ(read_exif_captured_at(heic).value_or(""), "2024-03-04T05:06:07+07:00");
}
