/*
 * Checks how a star rating and a colour label are read from XMP text, and which source wins when a
 * photo has several. The scanner is tested on strings in a table first, then the lookup on real
 * files: two possible sidecars and the packet inside a JPEG. Both kinds of result are flattened by
 * describe to short text such as "5/red" so that they can be compared in one step.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "image_fixtures.hpp"
#include "imaging_engine/image.hpp"
#include "photo_import/xmp.hpp"

using namespace nubo;
using fixtures::run;
using fixtures::shell_quote;

namespace {

// "none" means that the scanner returned nothing at all, while "-" marks one missing half, as in
// "4/-".
std::string describe(const std::optional<XmpRatingLabel>& r) {
  if (!r) return "none";
  std::string s = r->rating ? std::to_string(*r->rating) : "-";
  s += "/";
  s += r->label ? std::string(color_label_text(*r->label)) : "-";
  return s;
}

// A prefix other than xmp counts when it is bound to this namespace, as the xap and my-p rows
// show.
const std::string kNs = "http://ns.adobe.com/xap/1.0/";

}  // namespace

TEST(XmpScanner, RatingAndLabelTable) {
  struct Case {
    std::string text, expected;
  };
  // Ratings from -1 to 5 are kept after rounding: 2.5 becomes 3, while 6 and -1.5 give nothing.
  // Labels are matched by word, in English or Vietnamese, regardless of case and of how accents
  // are composed. Character references are decoded first, so X&#97;nh lam reads as Xanh lam and
  // gives blue.
  std::vector<Case> cases = {
      {"<rdf:Description xmp:Rating=\"5\" xmp:Label=\"Select\"/>", "5/red"},
      {"<rdf:Description xmp:Rating='4'/>", "4/-"},
      {"<x><xmp:Label>  Approved  </xmp:Label></x>", "-/green"},
      {"<d xmlns:xap=\"" + kNs + "\" xap:Rating=\"3\"/>", "3/-"},
      {"<d xmlns:my-p = '" + kNs + "'><my-p:Rating>2</my-p:Rating></d>", "2/-"},
      {"<d xmlns:bad!=\"" + kNs + "\" bad!:Rating=\"3\"/>", "none"},
      {"<d xmp:Rating=\"-1\"/>", "-1/-"},
      {"<d xmp:Rating=\"2.5\"/>", "3/-"},
      {"<d xmp:Rating=\"-1.5\"/>", "none"},
      {"<d xmp:Rating=\"6\"/>", "none"},
      {"<d xmp:Rating=\"abc\"/>", "none"},
      {"<d xmp:Rating=\" 4 \"/>", "4/-"},
      {"<d xmp:RatingPercent=\"80\"/>", "none"},
      {"<d xmp:Label=\"Orange\"/>", "none"},
      {"<d xmp:Label=\"X&#97;nh lam\"/>", "-/blue"},
      {"<d xmp:Label=\"to do\" xmp:Rating=\"0\"/>", "0/purple"},
      {"<x><xmp:Label/><xmp:Label>Second</xmp:Label></x>", "-/yellow"},
      {"<x><xmp:Label>a<b/></xmp:Label></x>", "none"},
      {"xmp:Rating=\"5\"", "none"},                       // at the very start: not taken
      {"<d\txmp:Rating\n=\n'1'/>", "1/-"},
      {"<d xmp:Label=\"\xC4\x90\xE1\xBB\x8E\"/>", "-/red"},  // "ĐỎ" upper case, precomposed
      {"<d xmp:Label=\"Xanh la\xCC\x81 ca\xCC\x82y\"/>", "-/green"},  // NFD
      {"<d xmp:Label=\"T\xC3\xADm\"/>", "-/purple"},
      {"<d xmp:Label=\"xanh d\xC6\xB0\xC6\xA1ng\"/>", "-/blue"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(read_xmp_rating_label(c.text)), c.expected) << c.text;
  // Leading blanks are skipped and text after the closing quote is ignored. A value without an
  // opening or a closing quote yields nothing.
  EXPECT_EQ(read_quoted_value("  'abc' rest").value_or("?"), "abc");
  EXPECT_FALSE(read_quoted_value("abc").has_value());
  EXPECT_FALSE(read_quoted_value("\"open").has_value());
}

TEST(XmpSidecars, OrderSizeLimitAndEmbeddedPacket) {
  fixtures::TempDir dir;
  fs::path photo = dir / "photo.cr2";
  fixtures::write_file(photo, "not a real raw");
  fixtures::write_file(dir / "photo.cr2.xmp", "<d xmp:Rating='4'/>");
  fixtures::write_file(dir / "photo.xmp", "<d xmp:Rating='2'/>");
  EXPECT_EQ(xmp_sidecar_candidates(photo).size(), 2u);
  // The sidecar with the full file name, photo.cr2.xmp, comes before photo.xmp, so 4 wins over 2.
  // The fallback 99 lies outside the rating range, so a missing rating cannot pass for a real one.
  EXPECT_EQ(read_photo_rating_label(photo).rating.value_or(99), 4);
  // A first sidecar with nothing usable lets the second speak (never merged).
  fixtures::write_file(dir / "photo.cr2.xmp", "<d xmp:Label='Orange'/>");
  EXPECT_EQ(read_photo_rating_label(photo).rating.value_or(99), 2);
  // Over 16 MiB: ignored.
  fixtures::write_file(dir / "photo.cr2.xmp", "<d xmp:Rating='5'/>" + std::string(17u << 20, ' '));
  // 17u << 20 adds 17 MiB of spaces after a valid rating of 5, so size is the only reason to pass
  // over the first sidecar, and the second answers 2.
  EXPECT_EQ(read_photo_rating_label(photo).rating.value_or(99), 2);

  // A JPEG with a packet written by exiftool and no sidecar.
  if (!fixtures::have_tool("exiftool")) GTEST_SKIP() << "exiftool missing";
  fs::path jpg = dir / "p.jpg";
  run("convert -size 8x8 xc:white " + shell_quote(jpg.string()));
  int st = 0;
  run("exiftool -q -overwrite_original -XMP-xmp:Rating=3 -XMP-xmp:Label=Review " + shell_quote(jpg.string()), &st);
  ASSERT_EQ(st, 0);
  auto r = read_photo_rating_label(jpg);
  EXPECT_EQ(describe(r), "3/blue");
  // Sidecars written by exiftool take precedence.
  fs::path blank = dir / "blank.jpg";
  run("convert -size 8x8 xc:white " + shell_quote(blank.string()));
  // The sidecar is made from a different photo, so p.jpg keeps its embedded 3/blue and -1/red can
  // only come from p.xmp.
  run("exiftool -q -o " + shell_quote((dir / "p.xmp").string()) + " -XMP-xmp:Rating=-1 -XMP-xmp:Label=Red " + shell_quote(blank.string()), &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(describe(read_photo_rating_label(jpg)), "-1/red");
  // A TIFF with embedded XMP and no sidecar gets nothing.
  fs::path tif = dir / "t.tif";
  run("convert -size 8x8 xc:white " + shell_quote(tif.string()));
  run("exiftool -q -overwrite_original -XMP-xmp:Rating=3 " + shell_quote(tif.string()));
  // The lookup returns a record with both halves empty, hence "-/-" and not "none".
  EXPECT_EQ(describe(read_photo_rating_label(tif)), "-/-");
}

TEST(XmpSidecars, UnreadableSidecarIsReportedAndSkipped) {
  fixtures::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  fs::path photo = dir / "photo.cr2";
  fixtures::write_file(photo, "x");
  fixtures::write_file(dir / "photo.cr2.xmp", "<d xmp:Rating='4'/>");
  fixtures::write_file(dir / "photo.xmp", "<d xmp:Rating='2'/>");
  ::chmod((dir / "photo.cr2.xmp").c_str(), 0);
  ::chmod((dir / "photo.xmp").c_str(), 0644);
  ::chmod(photo.c_str(), 0644);
  // Returns everything as one string, because under root this runs in another process and only the
  // text comes back.
  auto body = [&] {
    // Standard error goes into a pipe of our own so the child can report it.
    int fds[2];
    if (::pipe(fds) != 0) return std::string("pipe failed");
    int saved = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    int rating = read_photo_rating_label(photo).rating.value_or(99);
    ::dup2(saved, 2);
    // The pipe's write end was closed and descriptor 2 has been restored, so no writer is left.
    // The read below therefore ends at once, even if nothing was printed.
    std::string err;
    char buf[1024];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) err.assign(buf, static_cast<size_t>(n));
    return std::to_string(rating) + "|" + err;
  };
  // Root can read a file whatever its mode, so under root the body has to run as an unprivileged
  // user for mode 0 to have an effect.
  std::optional<std::string> out = ::geteuid() == 0 ? fixtures::run_unprivileged(body) : std::optional<std::string>(body());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "2|Nubo Album: cannot read XMP sidecar " + (dir / "photo.cr2.xmp").string() + ": Permission denied (os error 13)\n");
}
