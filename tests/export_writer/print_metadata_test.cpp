/*
 * Tests the code that puts resolution and sRGB colour information into finished JPEG and PNG files
 * without encoding the pixels again. The built-in ICC profile is checked first, because the JPEG
 * rewrite embeds it whole. Next come the walkers that split a file into segments or chunks, then
 * the rewrites that use the same structure, whose output is read back with those walkers. Broken
 * input is built byte by byte and must fail with DecodeFailed and an exact message. Where outside
 * tools are installed, they read the results independently; without them those checks are skipped
 * and the byte checks still run.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "export_test_support.hpp"
#include "print_metadata/print_metadata.hpp"
#include "print_metadata/srgb_profile.hpp"

using namespace nubo;
using namespace nubo::ewtest;

namespace {

// Reads a big-endian number; the first four profile bytes 00 00 09 DC give 2524. Each byte is
// widened to unsigned before the shift, so a high bit cannot overflow a signed int. There is no
// bounds check: the caller must know that at + 3 is inside the span.
std::uint32_t be32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t be16_at(std::span<const std::uint8_t> b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }

// Runs the call and returns its error text, checking the error code on the way. A call that does
// not throw gives an empty string, which then fails the comparison with the expected message. An
// exception of another type passes through and fails the test.
std::string decode_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::DecodeFailed) << e.message();
    return e.message();
  }
  return "";
}

// Takes ints so that fixtures can be written as plain hex without a cast on each value; anything
// above 255 would be cut to its low byte.
Bytes bytes_of(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Segments of a rewritten JPEG as (marker, payload) in order.
std::vector<std::pair<int, Bytes>> segments_of(const Bytes& jpeg) {
  // Uses the walker under test, so the list ends before the first scan. Payloads are copied into
  // Bytes to make them comparable with ==.
  JpegLayout layout = read_jpeg_segments(jpeg);
  std::vector<std::pair<int, Bytes>> out;
  for (const auto& s : layout.segments) out.emplace_back(s.marker, Bytes(s.payload.begin(), s.payload.end()));
  return out;
}

}  // namespace

// ----- the built-in profile -----

TEST(SrgbProfile, IsBuiltFromItsFieldsToTheStatedBytes) {
  auto p = srgb_icc_profile();
  // Later checks index the profile at fixed offsets, so a wrong size has to stop the test before
  // them.
  ASSERT_EQ(p.size(), 2524u);
  EXPECT_EQ(to_hex_lower(p.data(), 24), "000009dc00000000021000006d6e74725247422058595a20");
  // The digest covers the whole profile, and the field checks below help to find which part moved
  // when it fails. The same digest is expected of the profile extracted from rewritten JPEGs, so a
  // deliberate change has to update both places.
  EXPECT_EQ(sha256_hex(std::string_view(reinterpret_cast<const char*>(p.data()), p.size())),
            "08f21432a209d8fcb97afea8f1e5819ede92ba573653775a623aae8acc56ee90");
  // The same shared bytes on every call.
  EXPECT_EQ(srgb_icc_profile().data(), p.data());

  // Tag table: signature, offset, size.
  ASSERT_EQ(be32_at(p, 128), 9u);
  const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> table = {
      {"desc", 240, 108}, {"cprt", 348, 33}, {"wtpt", 384, 20}, {"rXYZ", 404, 20}, {"gXYZ", 424, 20},
      {"bXYZ", 444, 20},  {"rTRC", 464, 2060}, {"gTRC", 464, 2060}, {"bTRC", 464, 2060}};
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::size_t at = 132 + 12 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[at]), 4), std::get<0>(table[i]));
    EXPECT_EQ(be32_at(p, at + 4), std::get<1>(table[i])) << i;
    EXPECT_EQ(be32_at(p, at + 8), std::get<2>(table[i])) << i;
  }
  // Description: ASCII count 18 including the NUL; copyright padded with three zeros.
  EXPECT_EQ(be32_at(p, 248), 18u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[252]), 17), "sRGB IEC61966-2.1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[356]), 24), "No copyright, use freely");
  // The 24 letters from 356 end at 380. That zero is the terminator counted in the tag's 33 bytes;
  // the next three are padding outside it.
  EXPECT_EQ(p[380], 0);
  EXPECT_EQ(p[381], 0);
  EXPECT_EQ(p[382], 0);
  EXPECT_EQ(p[383], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[384]), 4), "XYZ ");
  // Red colorant 00 00 6F A2, 00 00 38 F5, 00 00 03 90.
  EXPECT_EQ(to_hex_lower(&p[412], 12), "00006fa2000038f500000390");
}

TEST(SrgbProfile, ToneCurveFollowsTheSrgbFormula) {
  auto p = srgb_icc_profile();
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&p[464]), 4), "curv");
  ASSERT_EQ(be32_at(p, 472), 1024u);
  // The 16-bit entries start 12 bytes into the curve tag, at 464 + 12 = 476, and 1024 of them end
  // exactly at 2524.
  auto entry = [&](int k) { return be16_at(p, 476 + 2 * k); };
  // Entry 12 is 59: 59.49992 in double precision (the stated digest agrees).
  const std::vector<std::pair<int, std::uint32_t>> cases = {{0, 0},         {1, 5},         {12, 59},
                                                            {41, 203},      {42, 208},      {511, 13998},
                                                            {512, 14057},   {1000, 62233},  {1023, 65535}};
  for (auto [k, v] : cases) EXPECT_EQ(entry(k), v) << "k=" << k;
}

TEST(SrgbProfile, OutsideReadersSeeAnSrgbDisplayProfile) {
  fs::path dir = make_temp_dir("icc");
  fs::path file = dir / "srgb.icc";
  auto p = srgb_icc_profile();
  write_bytes(file, Bytes(p.begin(), p.end()));
  if (have_tool("iccdump")) {
    std::string dump = run_shell("iccdump -v 3 " + quote(file) + " 2>&1");
    EXPECT_NE(dump.find("2.1.0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Display"), std::string::npos) << dump;
    EXPECT_NE(dump.find("sRGB IEC61966-2.1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("No copyright, use freely"), std::string::npos) << dump;
  }
  if (have_tool("transicc")) {
    // Our profile to the built-in sRGB of lcms: identity within rounding.
    std::string out = run_shell("echo '128 64 200' | transicc -n -i " + quote(file) + " -o '*sRGB' 2>/dev/null");
    double r = 0, g = 0, b = 0;
    // Skips whatever is printed before the first digit. Output without any digit makes substr
    // throw, which fails the test.
    std::istringstream in(out.substr(out.find_first_of("0123456789")));
    in >> r >> g >> b;
    EXPECT_NEAR(r, 128, 0.5) << out;
    EXPECT_NEAR(g, 64, 0.5) << out;
    EXPECT_NEAR(b, 200, 0.5) << out;
  }
  fs::remove_all(dir);
}

// ----- the JPEG walker -----

TEST(JpegWalker, RefusesBrokenStructureWithItsReason) {
  // A segment's length counts its own two bytes, so length 4 here means a payload of two.
  const Bytes app0 = bytes_of({0xFF, 0xE0, 0x00, 0x04, 0x01, 0x02});
  // The walk must reach a scan. An end marker before it means no image data, while simply running
  // out of bytes after a whole segment or a restart marker is reported as unexpected data. A run
  // of 0xFF to the end is a marker without its code. Length 1 is refused like a length past the
  // end, because it cannot even cover its own two bytes.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{}, "Not a valid JPEG: missing SOI marker"},
      {bytes_of({0xFF, 0xD8, 0xFF}), "Not a valid JPEG: missing SOI marker"},
      {bytes_of({0xFF, 0xD9, 0xFF, 0xD8}), "Not a valid JPEG: missing SOI marker"},
      {bytes_of({0xFF, 0xD8, 0xFF, 0xD9}), "Not a valid JPEG: no image data"},
      {cat({bytes_of({0xFF, 0xD8}), app0}), "Not a valid JPEG: unexpected data between segments"},
      {bytes_of({0xFF, 0xD8, 0x00, 0xFF, 0xDA}), "Not a valid JPEG: unexpected data between segments"},
      {bytes_of({0xFF, 0xD8, 0xFF, 0xFF, 0xFF}), "Not a valid JPEG: truncated marker"},
      {bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00}), "Not a valid JPEG: truncated segment length"},
      {bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDA}), "Not a valid JPEG: segment runs past the end of the file"},
      {bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x08, 0x00}), "Not a valid JPEG: segment runs past the end of the file"},
      {bytes_of({0xFF, 0xD8, 0xFF, 0xD0}), "Not a valid JPEG: unexpected data between segments"},
  };
  for (const auto& [input, message] : cases) {
    EXPECT_EQ(decode_message([&] { read_jpeg_segments(input); }), message) << to_hex_lower(input.data(), input.size());
  }
}

TEST(JpegWalker, SkipsFillBytesAndRestartMarkersAndStopsAtTheFirstScan) {
  // Two extra 0xFF come before the APP0 marker. FF D3 and FF 01 stand alone without a length, so
  // reading one for them would swallow the following marker. The scan marker also has a fill byte
  // in front of it.
  Bytes in = bytes_of({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xD3, 0xFF, 0x01,
                       0xFF, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0xD9});
  JpegLayout layout = read_jpeg_segments(in);
  // The scan header belongs to the tail and is not listed as a segment.
  ASSERT_EQ(layout.segments.size(), 1u);
  EXPECT_EQ(layout.segments[0].marker, 0xE0);
  EXPECT_EQ(Bytes(layout.segments[0].payload.begin(), layout.segments[0].payload.end()), bytes_of({0xAA, 0xBB}));
  // The tail starts at the one 0xFF right before DA.
  EXPECT_EQ(Bytes(layout.scan_tail.begin(), layout.scan_tail.end()), bytes_of({0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0xD9}));
}

TEST(JpegWalker, FrameInfoComesFromTheFirstFrameHeader) {
  auto frame = [](int marker, const Bytes& payload) { return JpegSegment{static_cast<std::uint8_t>(marker), payload}; };
  // A frame header holds the precision, then height before width, then the component count: 01 00
  // is 256 lines and 02 00 is 512 columns.
  Bytes good = bytes_of({8, 0x01, 0x00, 0x02, 0x00, 3});
  Bytes zero_lines = bytes_of({8, 0x00, 0x00, 0x02, 0x00, 3});
  // One byte short, with the component count missing.
  Bytes short_one = bytes_of({8, 0x01, 0x00, 0x02, 0x00});
  // C4, C8 and CC lie in the same number range as frame markers but are not frame headers. Their
  // payloads are too short on purpose: treating one as a frame would throw instead of moving on to
  // C2.
  std::vector<JpegSegment> segs = {frame(0xC4, short_one), frame(0xC8, short_one), frame(0xCC, short_one),
                                   frame(0xC2, good)};
  JpegFrameInfo info = read_jpeg_frame_info(segs);
  EXPECT_EQ(info.height, 256u);
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.components, 3);
  // The first frame header decides; the good one behind it does not rescue the file.
  EXPECT_EQ(decode_message([&] { read_jpeg_frame_info({frame(0xC0, zero_lines), frame(0xC1, good)}); }),
            "JPEG has a zero dimension");
  EXPECT_EQ(decode_message([&] { read_jpeg_frame_info({frame(0xC0, short_one)}); }),
            "Not a valid JPEG: short frame header");
  // The payload would make a valid frame header, so this shows that the marker is what counts.
  EXPECT_EQ(decode_message([&] { read_jpeg_frame_info({frame(0xE0, good), frame(0xC4, good)}); }),
            "Not a valid JPEG: no frame header");
}

// ----- the JPEG rewrite -----

TEST(JpegPrintMetadata, ReplacesJfifExifAndIccAndKeepsEverythingElse) {
  // Each insertion below goes directly after the start marker, so the segments stand in the file
  // in the reverse of the order in which they are added: the comment comes first and the first ICC
  // part last.
  Bytes base = make_jpeg(64, 48);
  // Drop the encoder's own JFIF so that our fixture order is explicit.
  Bytes in = base;
  in = insert_segment_after_soi(in, 0xE2, cat({text_bytes("ICC_PROFILE"), bytes_of({0, 1, 2}), Bytes(40, 7)}));
  in = insert_segment_after_soi(in, 0xE2, cat({text_bytes("ICC_PROFILE"), bytes_of({0, 2, 2}), Bytes(40, 7)}));
  in = insert_segment_after_soi(in, 0xE2, text_bytes("MPF\0other"));
  in = insert_segment_after_soi(in, 0xE1, text_bytes("Exif"));  // too short for the NUL: kept
  in = insert_segment_after_soi(in, 0xE1, text_bytes("http://ns.adobe.com/xap/1.0/\0<x/>"));
  in = insert_segment_after_soi(in, 0xE1, cat({text_bytes("Exif"), bytes_of({0, 0}), Bytes(20, 1)}));
  in = insert_segment_after_soi(in, 0xE0, cat({text_bytes("JFXX"), bytes_of({0, 0x10})}));
  in = insert_segment_after_soi(in, 0xFE, text_bytes("a comment"));

  PrintReadyImage out = add_jpeg_print_metadata(in, 300);
  EXPECT_EQ(out.width, 64u);
  EXPECT_EQ(out.height, 48u);
  auto segs = segments_of(out.bytes);
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[0].first, 0xE0);
  // Version 1.02, unit 1 for inches, then 0x012C = 300 for both directions and a thumbnail of 0 by
  // 0.
  EXPECT_EQ(segs[0].second, cat({text_bytes("JFIF"), bytes_of({0, 1, 2, 1, 0x01, 0x2C, 0x01, 0x2C, 0, 0})}));
  EXPECT_EQ(segs[1].first, 0xE2);
  // 14 bytes of ICC header plus the 2524 of the profile. The old profile came in two parts; the
  // new one fits in a single segment, marked as part 1 of 1 below.
  ASSERT_EQ(segs[1].second.size(), 2538u);
  auto profile = srgb_icc_profile();
  EXPECT_EQ(Bytes(segs[1].second.begin() + 14, segs[1].second.end()), Bytes(profile.begin(), profile.end()));
  EXPECT_EQ(Bytes(segs[1].second.begin(), segs[1].second.begin() + 14),
            cat({text_bytes("ICC_PROFILE"), bytes_of({0, 1, 1})}));

  int jfif = 0, exif = 0, icc = 0;
  std::vector<int> kept_markers;
  // Starts behind the two new segments, so any JFIF, Exif or ICC segment counted from here on
  // would be one left over from the input.
  for (std::size_t i = 2; i < segs.size(); ++i) {
    const auto& [m, p] = segs[i];
    if (m == 0xE0 && p.size() >= 5 && std::memcmp(p.data(), "JFIF\0", 5) == 0) ++jfif;
    // The compared prefix includes the NUL, and the size test keeps memcmp inside the payload. A
    // four-byte "Exif" is therefore not counted.
    if (m == 0xE1 && p.size() >= 5 && std::memcmp(p.data(), "Exif\0", 5) == 0) ++exif;
    if (m == 0xE2 && p.size() >= 12 && std::memcmp(p.data(), "ICC_PROFILE\0", 12) == 0) ++icc;
    kept_markers.push_back(m);
  }
  EXPECT_EQ(jfif, 0);
  EXPECT_EQ(exif, 0);
  EXPECT_EQ(icc, 0);
  // Comment, JFXX APP0, XMP APP1, short "Exif" APP1, MPF APP2 stay in their order.
  ASSERT_GE(kept_markers.size(), 5u);
  EXPECT_EQ(std::vector<int>(kept_markers.begin(), kept_markers.begin() + 5),
            (std::vector<int>{0xFE, 0xE0, 0xE1, 0xE1, 0xE2}));
  // The scan tail is byte-identical.
  JpegLayout a = read_jpeg_segments(in), b = read_jpeg_segments(out.bytes);
  // Entropy-coded data passes through untouched, which is what keeps the rewrite free of quality
  // loss.
  EXPECT_EQ(Bytes(a.scan_tail.begin(), a.scan_tail.end()), Bytes(b.scan_tail.begin(), b.scan_tail.end()));
}

TEST(JpegPrintMetadata, RefusesDataAfterTheEndMarkerAndBrokenFrames) {
  Bytes in = make_jpeg(16, 16);
  // A byte too many and a byte too few get the same message, since in both cases the file does not
  // end with the end marker.
  Bytes trailing = in;
  trailing.push_back(0x00);
  EXPECT_EQ(decode_message([&] { add_jpeg_print_metadata(trailing, 72); }), "JPEG is truncated (no end marker)");
  Bytes cut(in.begin(), in.end() - 1);
  EXPECT_EQ(decode_message([&] { add_jpeg_print_metadata(cut, 72); }), "JPEG is truncated (no end marker)");
  Bytes png = make_png(4, 4);
  EXPECT_EQ(decode_message([&] { add_jpeg_print_metadata(png, 72); }), "Not a valid JPEG: missing SOI marker");
}

TEST(JpegPrintMetadata, ProgressiveAndGrayscaleJpegsPassAndDecodeToTheSamePixels) {
  fs::path dir = make_temp_dir("jpeg-rw");
  struct Case {
    const char* name;
    Bytes jpeg;
  };
  std::vector<Case> cases = {{"baseline", make_jpeg(200, 120)},
                             {"progressive", make_jpeg(200, 120, 3, true)},
                             {"gray", make_jpeg(90, 70, 1)}};
  // The grayscale picture goes through the same checks, so it too is expected to carry the sRGB
  // profile.
  for (auto& c : cases) {
    PrintReadyImage out = add_jpeg_print_metadata(c.jpeg, 300);
    fs::path in_file = dir / (std::string(c.name) + "-in.jpg");
    fs::path out_file = dir / (std::string(c.name) + "-out.jpg");
    write_bytes(in_file, c.jpeg);
    write_bytes(out_file, out.bytes);
    if (have_tool("djpeg")) {
      int s1 = 0, s2 = 0;
      std::string a = run_shell("djpeg -ppm " + quote(in_file), &s1);
      std::string b = run_shell("djpeg -ppm " + quote(out_file), &s2);
      EXPECT_EQ(s1, 0);
      EXPECT_EQ(s2, 0);
      EXPECT_FALSE(a.empty());
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both decoded pictures on
      // failure.
      EXPECT_TRUE(a == b) << c.name << ": pixels differ";
    }
    if (have_tool("exiftool")) {
      std::string info = run_shell("exiftool -s -JFIFVersion -ResolutionUnit -XResolution -YResolution "
                                   "-ProfileDescription " + quote(out_file));
      EXPECT_NE(info.find("JFIFVersion                     : 1.02"), std::string::npos) << info;
      EXPECT_NE(info.find("ResolutionUnit                  : inches"), std::string::npos) << info;
      EXPECT_NE(info.find("XResolution                     : 300"), std::string::npos) << info;
      EXPECT_NE(info.find("YResolution                     : 300"), std::string::npos) << info;
      EXPECT_NE(info.find("ProfileDescription              : sRGB IEC61966-2.1"), std::string::npos) << info;
      std::string icc_hash = run_shell("exiftool -icc_profile -b " + quote(out_file) + " | sha256sum");
      // The first 64 characters are the digest; sha256sum prints a name after it.
      EXPECT_EQ(icc_hash.substr(0, 64), "08f21432a209d8fcb97afea8f1e5819ede92ba573653775a623aae8acc56ee90");
    }
  }
  fs::remove_all(dir);
}

// ----- PNG -----

TEST(PngWalker, RefusesBrokenStructureWithItsReason) {
  const Bytes sig = png_signature();
  const Bytes ihdr = png_chunk("IHDR", png_ihdr(2, 2));
  // A length of 2,147,483,647 with only eight bytes behind the chunk type.
  Bytes huge_len = cat({sig, bytes_of({0x7F, 0xFF, 0xFF, 0xFF}), text_bytes("IDAT"), Bytes(8, 0)});
  // A chunk needs at least 12 bytes for length, type and CRC, so 11 leftover bytes are a truncated
  // one. The last case has exactly 12 bytes with the largest length: added in 32 bits, 0xFFFFFFFF
  // + 12 would wrap round to 11 and seem to fit.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{}, "Not a valid PNG: missing signature"},
      {Bytes(sig.begin(), sig.begin() + 7), "Not a valid PNG: missing signature"},
      {sig, "Not a valid PNG: missing IEND chunk"},
      {cat({sig, ihdr}), "Not a valid PNG: missing IEND chunk"},
      {cat({sig, ihdr, Bytes(11, 0)}), "Not a valid PNG: truncated chunk"},
      {huge_len, "Not a valid PNG: chunk runs past the end of the file"},
      {cat({sig, bytes_of({0xFF, 0xFF, 0xFF, 0xFF}), text_bytes("IDAT"), Bytes(4, 0)}),
       "Not a valid PNG: chunk runs past the end of the file"},
  };
  for (const auto& [input, message] : cases) {
    EXPECT_EQ(decode_message([&] { read_png_chunks(input); }), message);
  }
  // These go through the rewrite, not the bare walker: the chunks are well formed, and it is the
  // rewrite that demands a 13-byte IHDR in first place.
  EXPECT_EQ(decode_message([&] { add_png_print_metadata(cat({sig, png_chunk("IEND", {})}), 72); }),
            "Not a valid PNG: IHDR must come first");
  Bytes ihdr12 = png_ihdr(2, 2);
  ihdr12.pop_back();
  EXPECT_EQ(decode_message([&] { add_png_print_metadata(cat({sig, png_chunk("IHDR", ihdr12), png_chunk("IEND", {})}), 72); }),
            "Not a valid PNG: IHDR must come first");
  EXPECT_EQ(decode_message([&] {
              add_png_print_metadata(cat({sig, png_chunk("tEXt", text_bytes("a\0b")), ihdr, png_chunk("IEND", {})}), 72);
            }),
            "Not a valid PNG: IHDR must come first");
  EXPECT_EQ(decode_message([&] { add_png_print_metadata(make_png(0, 3), 72); }), "PNG has a zero dimension");
}

TEST(PngPrintMetadata, PutsColourAndResolutionRightAfterIhdrWithFreshCrcs) {
  Bytes iccp_data = cat({text_bytes("old"), bytes_of({0, 0}), Bytes(10, 3)});
  // An old resolution of 100 pixels per metre in both directions, which must not survive beside
  // the new one.
  Bytes old_phys;
  put_be32(old_phys, 100);
  put_be32(old_phys, 100);
  old_phys.push_back(1);
  // The input carries colour and resolution chunks that have to be replaced, and a text chunk with
  // a wrong CRC that has to be kept. The wrong CRC shows whether checksums are computed anew or
  // copied.
  Bytes in = make_png(30, 20, {png_chunk("iCCP", iccp_data), png_chunk("pHYs", old_phys),
                               png_chunk("tEXt", text_bytes("Software\0test"), /*bad_crc=*/true),
                               png_chunk("gAMA", bytes_of({0, 0, 0, 1}))});
  // Bytes after IEND do not make the file invalid, unlike data after a JPEG's end marker; they are
  // dropped from the output.
  Bytes trailing = in;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  PrintReadyImage out = add_png_print_metadata(trailing, 300);
  EXPECT_EQ(out.width, 30u);
  EXPECT_EQ(out.height, 20u);
  auto chunks = read_png_chunks(out.bytes);
  std::vector<std::string> types;
  // A chunk type is four letters without a terminator, hence the explicit length.
  for (const auto& c : chunks) types.emplace_back(reinterpret_cast<const char*>(c.type), 4);
  // The old iCCP is gone and gAMA and pHYs appear once each, in the new group after IHDR. The text
  // chunk keeps its place before the image data.
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "sRGB", "gAMA", "cHRM", "pHYs", "tEXt", "IDAT", "IEND"}));
  // Nothing after IEND, and every CRC is right.
  EXPECT_EQ(std::string(out.bytes.end() - 8, out.bytes.end() - 4), "IEND");
  Bytes phys(chunks[4].data.begin(), chunks[4].data.end());
  // 0x2E23 is 11811, given once for each direction; the final 1 is the unit, metres.
  EXPECT_EQ(to_hex_lower(phys.data(), phys.size()), "00002e2300002e2301");  // 11811 ppm

  fs::path dir = make_temp_dir("png-rw");
  fs::path file = dir / "page.png";
  write_bytes(file, out.bytes);
  if (have_tool("pngcheck")) {
    int status = 0;
    std::string report = run_shell("pngcheck -v " + quote(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("chunk sRGB"), std::string::npos) << report;
    EXPECT_NE(report.find("chunk gAMA"), std::string::npos) << report;
    EXPECT_NE(report.find("chunk cHRM"), std::string::npos) << report;
    EXPECT_NE(report.find("11811 pixels/meter (300 dpi)"), std::string::npos) << report;
    // Would catch the text chunk's wrong checksum if it had been copied through.
    EXPECT_EQ(report.find("CRC error"), std::string::npos) << report;
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
  }
  fs::remove_all(dir);
}

TEST(PngPrintMetadata, PixelsPerMetreRoundHalfAwayFromZero) {
  // One inch is 0.0254 m, so 300 / 0.0254 = 11811.02 gives 11811 and 150 / 0.0254 = 5905.51 goes
  // up to 5906. 254 divides exactly. The values 1 and 65535 are the ends of the dpi range that a
  // page accepts.
  const std::vector<std::pair<int, std::uint32_t>> table = {{72, 2835},   {96, 3780},    {150, 5906},     {254, 10000},
                                                            {300, 11811}, {600, 23622},  {65535, 2580118}, {1, 39}};
  for (auto [dpi, ppm] : table) EXPECT_EQ(png_pixels_per_metre(static_cast<std::uint16_t>(dpi)), ppm) << dpi;
}
