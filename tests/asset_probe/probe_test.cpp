/*
 * Feeds SVG and raster bytes to inspect_asset_image and compares the outcome as one line of text:
 * kind and size when the file is accepted, error code and message when it is refused. The probe
 * helper turns both outcomes into that form, so most tests are tables of input and expected text,
 * and a changed word in an error message breaks rows here. Some SVG tables hold whole files,
 * others only a body or a prolog that the loop joins to a shared root. The raster test builds its
 * images in memory and with the external convert command, which the machine running it must have.
 */
#include <gtest/gtest.h>

#include "asset_probe/probe.hpp"
#include "core/error.hpp"
#include "image_fixtures.hpp"
#include "imaging_engine/image.hpp"

using namespace nubo;
using fixtures::run;
using fixtures::shell_quote;

namespace {

// "Svg 10x20" or the error's code and message.
std::string probe(const std::string& bytes, bool svg = true) {
  // Only CommandError is turned into text. Another exception type leaves this helper and fails the
  // test that called it, so a probe that breaks in an unplanned way cannot pass as a refusal.
  try {
    AssetImageInfo i = inspect_asset_image(bytes, svg);
    // The names stand in the order of the AssetImageKind values, because the value itself is the
    // index. A kind added to the enum or moved in it needs the same change here.
    static const char* kinds[] = {"Png", "Jpeg", "Webp", "Svg"};
    return std::string(kinds[static_cast<int>(i.kind)]) + " " + std::to_string(i.width) + "x" + std::to_string(i.height);
  } catch (const CommandError& e) {
    return std::string(error_code_text(e.code())) + ": " + e.message();
  }
}

// Builds the whole expected text from the reason alone, so the tables below stay short. The first
// word is the code text of ErrorCode::InvalidArgument; a file that is merely unreadable answers
// decode_failed instead and is written out in full.
std::string unsafe(const std::string& reason) { return "invalid_argument: The SVG contains " + reason + "; remove it and import again"; }

}  // namespace

// Rows are complete files, including ones cut off in the middle, so the scan is also tested on
// what it does when the text ends early. The reason must match too: a row refused for another
// cause than the one listed fails.
TEST(AssetProbeSvg, SafetyScanTable) {
  struct Case {
    std::string svg, expected;
  };
  // Rows meant to pass share one root size, so a single expected text serves them. Width and
  // height differ, which would show the two being swapped.
  const std::string ok = "Svg 10x20";
  // Several values are refused only because the scan looks past their spelling. In
  // "java&#115;cript:1" the reference 115 is the letter s, so the decoded value reads
  // javascript:1, and the row with a space inside the word is refused as well. Names count in any
  // case for event handlers (ONCLICK) and for the closing STYLE tag. The UTF-16 row gives its
  // length, 10, because the literal holds zero bytes and would otherwise end after the third byte.
  std::vector<Case> cases = {
      {"<?xml version=\"1.0\"?><svg width=\"10\" height=\"20\"/>", ok},
      {"<?xml-stylesheet href=\"a.css\"?><svg width=\"10\" height=\"20\"/>", unsafe("a processing instruction")},
      {"<!ENTITY x \"y\"><svg width=\"10\" height=\"20\"/>", unsafe("a DOCTYPE or XML declaration")},
      {"<svg width=\"10\" height=\"20\"><!-- <script> anything --></svg>", ok},
      {"<svg width=\"10\" height=\"20\"><!-- open", unsafe("an unclosed comment")},
      {"<svg width=\"10\" height=\"20\"><a href=\"#x\"/></svg>", unsafe("disallowed element <a>")},
      {"<svg width=\"10\" height=\"20\"><image/></svg>", unsafe("disallowed element <image>")},
      {"<svg width=\"10\" height=\"20\"><script>1</script></svg>", unsafe("disallowed element <script>")},
      {"<svg width=\"10\" height=\"20\"><foreignObject/></svg>", unsafe("disallowed element <foreignObject>")},
      {"<svg width=\"10\" height=\"20\"><svg:rect/><Rect/></svg>", ok},
      {"<svg width=\"10\" height=\"20\" onload=\"x()\"/>", unsafe("an event handler attribute")},
      {"<svg width=\"10\" height=\"20\"><g ONCLICK='x'/></svg>", unsafe("an event handler attribute")},
      {"<svg width=\"10\" height=\"20\"><rect fill=\"url(#g)\"/><rect fill=\"url('#g')\"/></svg>", ok},
      {"<svg width=\"10\" height=\"20\"><rect fill=\"url(b.svg#g)\"/></svg>", unsafe("an unsafe attribute value")},
      {"<svg width=\"10\" height=\"20\"><rect style=\"background:url(a.png)\"/></svg>", unsafe("an unsafe attribute value")},
      {"<svg width=\"10\" height=\"20\"><rect style=\"behavior:expression(1)\"/></svg>", unsafe("an unsafe attribute value")},
      {"<svg width=\"10\" height=\"20\"><rect x=\"java&#115;cript:1\"/></svg>", unsafe("an unsafe attribute value")},
      {"<svg width=\"10\" height=\"20\"><rect x=\"java script:1\"/></svg>", unsafe("an unsafe attribute value")},
      {"<svg width=\"10\" height=\"20\"><rect x=\"a\\62\"/></svg>", unsafe("an unsafe attribute value")},
      {"<svg width=\"10\" height=\"20\"><use xlink:href=\"#s\"/></svg>", ok},
      {"<svg width=\"10\" height=\"20\"><use href=\"b.svg#s\"/></svg>", unsafe("an external or scripted href")},
      {"<svg width=\"10\" height=\"20\"><use href=\"data:image/png;base64,AA\"/></svg>", unsafe("an external or scripted href")},
      {"<svg width=\"10\" height=\"20\"><use href=\" \"/></svg>", unsafe("an external or scripted href")},
      {"<svg width=\"10\" height=\"20\"><style>@import url(#x);</style></svg>", unsafe("unsafe CSS inside <style>")},
      {"<svg width=\"10\" height=\"20\"><style>.a{fill:red}</STYLE></svg>", ok},
      {"<svg width=\"10\" height=\"20\"><style/></svg>", ok},
      {"<svg width=\"10\" height=\"20\"><style>.a{}", unsafe("an unclosed <style> element")},
      {"<svg width=\"10\" height=\"20\"><![CDATA[ javascript:x ]]></svg>", unsafe("unsafe CSS or script inside CDATA")},
      {"<svg width=\"10\" height=\"20\"><![CDATA[ open", unsafe("an unclosed CDATA section")},
      {"<svg width=\"10\" height=\"20\"><rect x=\"1", unsafe("an unclosed attribute value")},
      {"<svg width=\"10\" height=\"20\"><rect x=\"1\"", ok},  // cut off after the root: not an error
      {"<svg width=\"10\" height=\"20\"></svg", unsafe("an unclosed tag")},
      {"\xEF\xBB\xBF<svg width=\"10\" height=\"20\"/>", ok},
      {std::string("\xFF\xFE<\0s\0v\0g\0", 10), "decode_failed: The SVG is not UTF-8 text"},
      {"<html/>", "decode_failed: The file has no <svg> element"},
      {"<SVG width=\"10\" height=\"20\"", "decode_failed: The <svg> tag is not closed"},
  };
  // The input is printed with a failure, as the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(probe(c.svg), c.expected) << c.svg;
}

// The DOCTYPE line drawing programs write declares nothing and is read past;
// one whose internal subset declares anything (entities, attribute defaults
// such as an onload this scan would never see) is refused, and so is one an
// HTML parser would end early and read on as markup.
TEST(AssetProbeSvg, APlainDoctypeIsReadPastAndOneThatDeclaresIsRefused) {
  // A complete root follows the DOCTYPE in each row. An accepted row therefore proves that the
  // scan found the end of the DOCTYPE and went on to read the size behind it.
  const std::string root = "<svg width=\"10\" height=\"20\"/>";
  // Two refusals are kept apart: this one for a DOCTYPE whose internal subset holds declarations,
  // the next for one whose form is broken. An internal subset with nothing but white space in it
  // is neither, and passes.
  const std::string subset = unsafe("a DOCTYPE that declares entities or an internal subset");
  const std::string malformed = unsafe("a malformed DOCTYPE");
  struct Case {
    std::string doctype, expected;
  };
  // The form is checked strictly: after PUBLIC two quoted identifiers are needed, after SYSTEM
  // one. In "svg[ ]x]" the subset closes at the first bracket, and the x behind it makes the row
  // malformed rather than a subset. The row with <img> has its > inside quotes, where XML reads on
  // but an HTML parser ends the DOCTYPE. "<!DOCTYPE svg" has no end of its own, so the text of the
  // root runs straight into it.
  std::vector<Case> cases = {
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">", "Svg 10x20"},
      {"<?xml version=\"1.0\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20010904//EN\"\n"
       "\"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n", "Svg 10x20"},
      {"<!DOCTYPE svg>", "Svg 10x20"},
      {"<!DOCTYPE svg SYSTEM 'svg11.dtd' >", "Svg 10x20"},
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\" [\n]>", "Svg 10x20"},  // as Illustrator writes it
      {"<!DOCTYPE svg [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]>", subset},
      {"<!DOCTYPE svg SYSTEM \"a.dtd\" [<!ATTLIST svg onload CDATA #FIXED \"alert(1)\">]>", subset},
      {"<!DOCTYPE svg[ ]x]>", malformed},
      {"<!DOCTYPE svg SYSTEM \"><img src=x onerror=alert(1)>\">", malformed},
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\">", malformed},  // no system identifier
      {"<!DOCTYPE svg SYSTEM unquoted.dtd>", malformed},
      {"<!DOCTYPE>", malformed},
      {"<!DOCTYPEsvg>", malformed},
      {"<!DOCTYPE svg", malformed},
      {"<!doctype svg>", unsafe("a DOCTYPE or XML declaration")},  // XML knows only the capitals
  };
  for (const auto& c : cases) EXPECT_EQ(probe(c.doctype + root), c.expected) << c.doctype;
}

// A drawing program's bookkeeping in its own namespace draws and runs
// nothing, in an XML or an HTML parser: it is no reason to refuse a file. A
// prefix counts as the program's only while every declaration of it names a
// namespace no engine acts on; what is unsafe anywhere stays refused.
TEST(AssetProbeSvg, AnEditorsBookkeepingIsNotRefused) {
  // Begins with a space so that it can be put directly behind another attribute or the tag name.
  const std::string ns =
      " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
      " xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\""
      " xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""
      " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cc=\"http://creativecommons.org/ns#\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  // The root tag is left open on purpose: the sample below adds attributes of its own before
  // closing it, while the table adds only the ">".
  const std::string open = "<svg width=\"10\" height=\"20\"" + ns;
  // One file with the editor's elements, attributes and metadata together. The export-filename
  // holds backslashes, which are refused in a plain attribute (the "a\62" row above) but pass here
  // because the attribute's prefix is bound to the editor's namespace.
  const std::string inkscape =
      open + " inkscape:version=\"1.2\" sodipodi:docname=\"leaf.svg\""
             " inkscape:export-filename=\"C:\\Users\\Lan\\leaf.png\" inkscape:export-xdpi=\"96\">"
             "<defs><inkscape:path-effect effect=\"spiro\" id=\"pe1\" is_visible=\"true\"/>"
             "<inkscape:perspective sodipodi:type=\"inkscape:persp3d\" inkscape:vp_x=\"0 : 125 : 1\"/>"
             "<marker id=\"arrow\" orient=\"auto\" style=\"overflow:visible\"><path d=\"M0 0L5 5\"/></marker></defs>"
             "<sodipodi:namedview pagecolor=\"#ffffff\" inkscape:zoom=\"1\"><inkscape:grid type=\"xygrid\"/>"
             "<sodipodi:guide position=\"0,10\" orientation=\"1,0\"/></sodipodi:namedview>"
             "<metadata><rdf:RDF><cc:Work rdf:about=\"\"><dc:format>image/svg+xml</dc:format>"
             "<dc:type rdf:resource=\"http://purl.org/dc/dcmitype/StillImage\"/></cc:Work></rdf:RDF></metadata>"
             "<path d=\"M0 0L10 10\" inkscape:path-effect=\"#pe1\" inkscape:original-d=\"M0 0L10 10\""
             " sodipodi:nodetypes=\"cc\" inkscape:connector-curvature=\"0\" style=\"marker-end:url(#arrow)\"/></svg>";
  EXPECT_EQ(probe(inkscape), "Svg 10x20");

  const std::string close = "</svg>";
  struct Case {
    std::string body, expected;
  };
  // An element is named in the error by the part after its last colon, so a:b:note is reported as
  // <note> although a is bound to urn:tool. In the row with two <g> elements the answer is
  // <script>, not <note>: x:note still passes while x is bound to urn:tool alone, and the later
  // binding to the SVG namespace ends that. The XHTML address is recognised in spite of its
  // capitals and outer spaces. In the last row the element itself binds inkscape anew, and that
  // counts before the element is judged.
  std::vector<Case> cases = {
      // The same prefixes bound to the namespaces the engines act on.
      {"<ink:script xmlns:ink=\"http://www.w3.org/2000/svg\">1</ink:script>", unsafe("disallowed element <script>")},
      {"<h:iframe xmlns:h=\" HTTP://www.W3.org/1999/xhtml \"/>", unsafe("disallowed element <iframe>")},
      {"<g xmlns:x=\"urn:tool\"><x:note/></g><g xmlns:x=\"http://www.w3.org/2000/svg\"><x:script/></g>",
       unsafe("disallowed element <script>")},
      {"<tool:note/>", unsafe("disallowed element <note>")},  // a prefix declared nowhere
      {"<a:b:note xmlns:a=\"urn:tool\"/>", unsafe("disallowed element <note>")},
      // What is unsafe stays refused inside the bookkeeping and on it.
      {"<sodipodi:namedview><script>1</script></sodipodi:namedview>", unsafe("disallowed element <script>")},
      {"<sodipodi:namedview onload=\"alert(1)\"/>", unsafe("an event handler attribute")},
      {"<inkscape:thing xlink:href=\"https://x/a.svg\"/>", unsafe("an external or scripted href")},
      {"<foreignObject inkscape:label=\"x\"/>", unsafe("disallowed element <foreignObject>")},
      {"<rect inkscape:label=\"a\\b\" style=\"fill:u\\72l(a.png)\"/>", unsafe("an unsafe attribute value")},
      {"<rect xml:space=\"a\\b\"/>", unsafe("an unsafe attribute value")},
      {"<inkscape:style>.a{background:url(a.png)}</inkscape:style>", "Svg 10x20"},  // not a style sheet
      {"<inkscape:note xmlns:inkscape=\"http://www.w3.org/1999/xhtml\"/>", unsafe("disallowed element <note>")},
  };
  // The body goes inside the root, where the editor's prefixes are already declared. A row that
  // declares a prefix again adds to those declarations.
  for (const auto& c : cases) EXPECT_EQ(probe(open + ">" + c.body + close), c.expected) << c.body;
}

// Markup that an XML parser and an HTML parser read differently: what one
// takes for a comment or style text, the other runs.
TEST(AssetProbeSvg, MarkupAnHtmlParserReadsDifferentlyIsRefused) {
  // Fragments are placed inside this root and closed by the loop, so the root itself gives no
  // reason for a refusal.
  const std::string head = "<svg width=\"10\" height=\"20\">";
  // Harmless as comment or style text, but an element with an event handler once a parser takes it
  // for markup. The rows below differ in what hides it.
  const std::string img = "<img src=x onerror=alert(1)>";
  const std::string comment = unsafe("a comment that an HTML parser reads differently");
  struct Case {
    std::string body, expected;
  };
  // Inside <style> it is the "<" that counts: the child selector .a>.b passes, with or without
  // CDATA, while a tag or a comment is refused. image-set and cross-fade can load a picture from a
  // plain string, without url(, so they have to be found by name. That search ignores case and
  // comes after references are decoded: &#45; is a hyphen, which makes cross&#45;fade the same as
  // cross-fade.
  std::vector<Case> cases = {
      {"<!-->" + img + "-->", comment},         // HTML: an empty comment, then the <img>
      {"<!--->" + img + "-->", comment},        // the same with one dash
      {"<!-- --!>" + img + " -->", comment},   // HTML ends the comment at --!>
      {"<!-- a -- b -->", comment},             // "--" inside: not XML either
      {"<!-- a --->", comment},
      {"<style>" + img + "</style>", unsafe("markup inside <style>")},
      {"<style>.a{fill:red}<!-- x --></style>", unsafe("markup inside <style>")},
      {"<style><![CDATA[ .a > .b { fill: red } ]]></style>", "Svg 10x20"},
      {"<style><![CDATA[ .a{} </style>", unsafe("an unclosed CDATA section")},
      {"<style>.a>.b{fill:red}</style>", "Svg 10x20"},
      {"<style>.a{background:image-set(\"https://x/a.png\" 1x)}</style>", unsafe("unsafe CSS inside <style>")},
      {"<style>.a{background:-webkit-image-set('a.png' 1x)}</style>", unsafe("unsafe CSS inside <style>")},
      {"<rect style=\"fill:cross-fade('a.png', 'b.png', 50%)\"/>", unsafe("an unsafe attribute value")},
      {"<rect style=\"fill: Image-Set( 'a.png' 1x )\"/>", unsafe("an unsafe attribute value")},
      {"<rect style=\"fill:cross&#45;fade('a.png')\"/>", unsafe("an unsafe attribute value")},
      {"<!-- an honest comment - with a dash -->", "Svg 10x20"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe(head + c.body + "</svg>"), c.expected) << c.body;
}

// Sizes are in pixels at 96 to the inch, and a side that is absent is worked out from the viewBox.
// For width 2in and viewBox 10 by 5 the width is 2 * 96 = 192 and the height 192 * 5 / 10 = 96.
TEST(AssetProbeSvg, SizeFromWidthHeightAndViewBox) {
  struct Case {
    std::string attrs, expected;
  };
  // Results are rounded and held to at least 1: 1cm is 37.8 and gives 38, 3.5mm is 13.2 and gives
  // 13, 2.5 gives 3, and 0.4 gives 1. A percentage, 10em and 1E3 do not count as lengths, so the
  // row with the last two falls back to its viewBox, 4 by 2. One side without a viewBox is not
  // enough. An attribute name must match whole, or xwidth would give 5.
  std::vector<Case> cases = {
      {"width=\"2in\" viewBox=\"0 0 10 5\"", "Svg 192x96"},
      {"height=\"50\" viewBox=\"0 0 200 100\"", "Svg 100x50"},
      {"viewBox=\"0,0,300,150\"", "Svg 300x150"},
      {"width=\"100%\"", "decode_failed: The SVG has neither width/height nor a viewBox"},
      {"width=\"100\"", "decode_failed: The SVG has neither width/height nor a viewBox"},
      {"width=\"0.4\" height=\"0.4\"", "Svg 1x1"},
      {"width=\"10em\" height=\"1E3\" viewBox=\"0 0 4 2\"", "Svg 4x2"},
      {"width=\"12pt\" height=\"1cm\"", "Svg 16x38"},
      {"width=\"2.5\" height=\"3.5mm\"", "Svg 3x13"},
      {"xwidth=\"5\" width=\"7\" height=\"9\"", "Svg 7x9"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe("<svg " + c.attrs + "/>"), c.expected) << c.attrs;
  // A negative length and one too large for a double give no value, not zero or infinity, so the
  // caller can tell them from a real size.
  EXPECT_FALSE(parse_svg_length("-5").has_value());
  EXPECT_FALSE(parse_svg_length("1e999").has_value());
  // Text between the numbers is skipped rather than ending the list: the x is dropped and 3 is
  // still read.
  EXPECT_EQ(view_box_numbers(" 1, 2 x 3 "), (std::vector<double>{1, 2, 3}));
  // Hex 6A and decimal 106 are both the letter j, and a plus sign before the digits is accepted.
  // What names no character, such as an unknown name, a negative number or the surrogate D800,
  // stays exactly as written.
  EXPECT_EQ(decode_character_references("&#x6A;&#+106;&colon;&bogus;&#-1;&#xD800;"), "jj:&bogus;&#-1;&#xD800;");
}

// With the flag false the format is read from the bytes; no file name reaches the probe, so an
// extension plays no part.
TEST(AssetProbeRaster, FormatsFromTheirHeaders) {
  fixtures::TempDir dir;
  // Unequal sides, so that width and height read in the wrong order would show.
  Image im = Image::blank(7, 5, 3);
  EXPECT_EQ(probe(encode_png(im), false), "Png 7x5");
  EXPECT_EQ(probe(encode_jpeg(im, 80), false), "Jpeg 7x5");
  // The SVG flag decides which check runs.
  EXPECT_EQ(probe(encode_png(im), true), "decode_failed: The SVG is not UTF-8 text");
  // These files come from the convert command. Of the four only WebP is accepted; the others are
  // recognised, and the message names the format found. Bytes that match no known format give None
  // in the same place, as the check after the loop shows.
  for (auto [ext, expected] : std::vector<std::pair<std::string, std::string>>{
           {"webp", "Webp 7x5"},
           {"gif", "decode_failed: Unsupported image content (Some(Gif)); use PNG, JPEG, WebP or SVG"},
           {"tif", "decode_failed: Unsupported image content (Some(Tiff)); use PNG, JPEG, WebP or SVG"},
           {"bmp", "decode_failed: Unsupported image content (Some(Bmp)); use PNG, JPEG, WebP or SVG"}}) {
    // The extension matters only to convert, which chooses the output format by it.
    fs::path p = dir / ("x." + ext);
    run("convert -size 7x5 xc:red " + shell_quote(p.string()));
    EXPECT_EQ(probe(fixtures::read_file(p), false), expected) << ext;
  }
  EXPECT_EQ(probe("random bytes here", false), "decode_failed: Unsupported image content (None); use PNG, JPEG, WebP or SVG");
  // A PNG header claiming 30,001 pixels is refused without decoding.
  std::string big = encode_png(Image::blank(1, 1, 3));
  // A PNG starts with 8 signature bytes, then 4 of chunk length and 4 of chunk type, so the width
  // stands at bytes 16 to 19, highest byte first. 30001 is 117 * 256 + 49, which gives the bytes
  // 0, 0, 117, 49.
  big[16] = 0; big[17] = 0; big[18] = static_cast<char>(30001 >> 8); big[19] = static_cast<char>(30001 & 255);
  std::string r = probe(big, false);
  // rfind with position 0 tests only whether the text starts this way. What follows the colon is
  // the decoder's own wording and is not fixed here.
  EXPECT_EQ(r.rfind("decode_failed: Cannot decode the image: ", 0), 0u) << r;
}
