// The embedded file table: every built file decodes byte-identical, lookups
// are exact, and the stored streams are plain Brotli (checked with the brotli tool).
#include <gtest/gtest.h>

#include <random>

#include "desktop/app_info.hpp"
#include "desktop/file_table.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::quote;
using desktop_test::run;
using desktop_test::TempDir;

namespace {

// The fixed seed gives the same bytes on every call, which the comparison of two builds relies on.
// Random bytes hardly compress, so they set a floor for the size of the packed data.
std::string noise(std::size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The mix covers a long repetitive text, incompressible data, a non-ASCII text, nested folders and
// an empty file, which must still get an entry of its own.
void make_dist(const fs::path& dist) {
  desktop_test::write_file(dist / "index.html", "<!doctype html><script type=module src=/assets/index-AbC12345.js></script>");
  desktop_test::write_file(dist / "assets" / "index-AbC12345.js", std::string(100000, 'a') + "console.log(1)");
  desktop_test::write_file(dist / "assets" / "index-AbC12345.css", "body{margin:0}");
  desktop_test::write_file(dist / "fonts" / "montserrat" / "montserrat-latin-wght-normal.woff2", noise(50000));
  desktop_test::write_file(dist / "fonts" / "montserrat" / "LICENSE.txt", "OFL");
  desktop_test::write_file(dist / "COPYRIGHT-NOTICE.txt", "© Nubo Album");
  desktop_test::write_file(dist / "empty.txt", "");
}

}  // namespace

TEST(FileTable, EveryFileDecodesByteIdenticalAndLookupsAreExact) {
  TempDir d;
  make_dist(d.path() / "dist");
  PackedTable packed = pack_in_memory(d.path() / "dist", 5);
  FileTable table(packed.entries.data(), packed.entries.size(),
                  reinterpret_cast<const std::uint8_t*>(packed.blob.data()), packed.blob.size());
  EXPECT_EQ(packed.keys, (std::vector<std::string>{"/COPYRIGHT-NOTICE.txt", "/assets/index-AbC12345.css",
                                                   "/assets/index-AbC12345.js", "/empty.txt",
                                                   "/fonts/montserrat/LICENSE.txt",
                                                   "/fonts/montserrat/montserrat-latin-wght-normal.woff2",
                                                   "/index.html"}));
  // A default-constructed iterator marks the end. Walking the folder instead of the keys also
  // finds a file that the packer left out.
  for (auto it = fs::recursive_directory_iterator(d.path() / "dist"); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    // Builds the key as the packer does: the path relative to dist, with forward slashes and one
    // in front.
    std::string key = "/" + fs::relative(it->path(), d.path() / "dist").generic_string();
    const FileTableEntry* e = table.find(key);
    // ASSERT and not EXPECT, because the entry is dereferenced below.
    ASSERT_NE(e, nullptr) << key;
    std::ifstream in(it->path(), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(table.decode(*e), raw) << key;
  }
  // The sources exceed 150000 bytes, of which 50000 are noise. The limit thus leaves under 10000
  // for everything else, which holds only if the 100000 letters are really compressed.
  EXPECT_LT(packed.blob.size(), 60000u);  // text compresses; the noise does not
  // Compares pointers: the root is the very same entry as the index page, not a copy.
  EXPECT_EQ(table.find("/"), table.find("/index.html"));
  // Keys are compared as text. Dot segments are not resolved, and a key without its leading slash
  // is not found.
  EXPECT_EQ(table.find("/assets/../index.html"), nullptr);
  EXPECT_EQ(table.find("/missing.js"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);
  EXPECT_STREQ(table.find("/assets/index-AbC12345.js")->mime, "text/javascript");
  EXPECT_STREQ(table.find("/index.html")->mime, "text/html; charset=utf-8");
  EXPECT_STREQ(table.find("/fonts/montserrat/montserrat-latin-wght-normal.woff2")->mime, "font/woff2");

  // A damaged stream is an error, never a short page.
  std::string damaged = packed.blob;
  const FileTableEntry* js = table.find("/assets/index-AbC12345.js");
  // A XOR with a non-zero value is certain to change the byte, here one in the middle of the
  // script's stream.
  damaged[js->offset + js->compressed_size / 2] ^= 0x5a;
  FileTable broken(packed.entries.data(), packed.entries.size(), reinterpret_cast<const std::uint8_t*>(damaged.data()),
                   damaged.size());
  // The entry comes from the intact table; its offset and size fit the damaged copy too, since
  // only one byte differs.
  EXPECT_THROW(broken.decode(*js), std::runtime_error);
}

TEST(FileTable, BuildOutputIsDeterministicAndPlainBrotli) {
  if (run("command -v brotli >/dev/null").status != 0) GTEST_SKIP() << "brotli tool missing";
  TempDir d;
  make_dist(d.path() / "dist");
  pack_file_table(d.path() / "dist", d.path() / "a.bin", d.path() / "a.cpp");
  pack_file_table(d.path() / "dist", d.path() / "b.bin", d.path() / "b.cpp");
  // cmp exits with 0 only if the files are equal in every byte; a time or a folder order that
  // found its way into the data would show here.
  EXPECT_EQ(run("cmp " + quote((d.path() / "a.bin").string()) + " " + quote((d.path() / "b.bin").string())).status, 0);
  PackedTable packed = pack_in_memory(d.path() / "dist");
  // Each entry's slice, from offset over compressed_size bytes, must be a complete stream that an
  // independent decoder can read by itself.
  for (const auto& e : packed.entries) {
    fs::path slice = d.path() / "slice.br";
    desktop_test::write_file(slice, packed.blob.substr(e.offset, e.compressed_size));
    // "same" is printed only if cmp finds no difference. substr(1) drops the key's leading slash,
    // because joining an absolute path with "/" would replace the temporary folder instead of
    // extending it.
    auto out = run("brotli -d -c " + quote(slice.string()) + " | cmp - " +
                   quote((d.path() / "dist" / std::string(e.key).substr(1)).string()) + " && echo same");
    EXPECT_EQ(out.output, "same\n") << e.key;
  }
  std::ifstream in(d.path() / "a.cpp");
  std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The generated source pulls the packed data in through the assembler's .incbin and spells out
  // the keys as text.
  EXPECT_NE(src.find(".incbin"), std::string::npos);
  EXPECT_NE(src.find("\"/index.html\""), std::string::npos);
}

TEST(FileTable, AMissingFrontEndBuildIsAClearError) {
  TempDir d;
  try {
    // The dist folder does not exist yet. The error has to name the command that creates it, since
    // this is what a developer meets on a fresh checkout.
    pack_in_memory(d.path() / "dist");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("npm run build"), std::string::npos) << e.what();
  }
  // Now the folder exists and has a file, but a build without its start page is refused as well.
  desktop_test::write_file(d.path() / "dist" / "assets" / "x.js", "1");
  EXPECT_THROW(pack_in_memory(d.path() / "dist"), std::runtime_error);  // no index.html
}

TEST(FileTable, RequestPathsBecomeKeys) {
  EXPECT_EQ(table_key_for_request_path("/"), "/index.html");
  // The query and the fragment are cut off before the lookup, so ?x=1#y does not matter.
  EXPECT_EQ(table_key_for_request_path("/index.html?x=1#y"), "/index.html");
  // Percent escapes are decoded, since keys hold the plain file names.
  EXPECT_EQ(table_key_for_request_path("/fonts/a%20b.woff2"), "/fonts/a b.woff2");
  // A broken escape gives no key at all, and so does an encoded NUL on the next line.
  EXPECT_FALSE(table_key_for_request_path("/a%zz"));
  EXPECT_FALSE(table_key_for_request_path("/a%00b"));
}

TEST(AppInfo, ContentSecurityPolicyAndWindow) {
  AppInfo info = generate_app_info();
  // The whole policy is compared as one string, so a change to any source, or to the order of the
  // directives, has to be made here too.
  EXPECT_EQ(info.content_security_policy,
            "base-uri 'self'; connect-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost data: blob:; "
            "default-src 'self'; font-src 'self' data:; form-action 'none'; frame-src 'none'; img-src 'self' asset: "
            "http://asset.localhost data: blob:; media-src 'self' asset: http://asset.localhost data: blob:; "
            "object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:");
  EXPECT_STREQ(info.identity.identifier, "com.nubo.album");
  EXPECT_STREQ(info.identity.version, "0.3.0");
  EXPECT_STREQ(info.window.label, "main");
  // Only the start of the title is fixed; what follows the name may change.
  EXPECT_EQ(std::string(info.window.title).rfind("Nubo Album", 0), 0u);
  EXPECT_EQ(info.window.width, 1440);
  EXPECT_EQ(info.window.height, 900);
  EXPECT_EQ(info.window.min_width, 1200);
  EXPECT_EQ(info.window.min_height, 720);
}
