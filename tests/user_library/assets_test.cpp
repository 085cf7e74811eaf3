/*
 * Runs the user asset commands (import, list, rename, delete, save generated) against a test app
 * and checks both the answers and what lands on disk. The asset tests each build their own Assets
 * fixture, write source files into a granted pictures folder and then send commands, so the order
 * of calls inside a test matters: later checks depend on entries that earlier calls left. The
 * shared state is index.json and the image files stored in the same data folder. The last test
 * calls the id and name validators directly, without an app.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

#include "app/app.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "user_library/library_store.hpp"
#include "user_library/user_assets.hpp"
#include "app_fixture.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

// The image is one flat grey tone, so calls that differ only in shade give different files and
// therefore different content hashes.
std::string png_bytes(int w, int h, unsigned char shade) {
  std::string out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> pixels(std::size_t(w) * h, shade);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the needed size; the second call then writes into a
  // buffer of that length. The row stride 0 stands for rows packed without gaps, which is how
  // pixels is laid out.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  return out;
}

struct Assets : nubo::testing::TestApp {
  fs::path pictures = home / "pictures";
  Assets() {
    fs::create_directories(pictures);
    // Without this grant an import from the folder would be refused, as the ungranted file in
    // RefusedImportsChangeNothing shows. The folder has to lie under home, which the base class
    // has already set up when pictures is initialised.
    grants().grant_folder(pictures.string(), false);
  }
  Json import(std::vector<std::string> paths, const char* kind) {
    return ok("user_asset_import", {{"request", {{"paths", paths}, {"kind", kind}}}});
  }
  fs::path index() { return home / "data" / "user-assets" / "index.json"; }
};

}  // namespace

TEST(UserAssets, ImportStoresByContentAndKind) {
  Assets a;
  std::string png = png_bytes(30, 20, 10);
  write_file(a.pictures / "Hoa cưới.png", png);
  write_file(a.pictures / "copy.png", png);
  Json first = a.import({(a.pictures / "Hoa cưới.png").string(), (a.pictures / "copy.png").string()}, "element");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], first[1]);  // one content, one entry
  // The name comes from the first path that brought the content, without its extension; copy.png
  // adds nothing.
  EXPECT_EQ(first[0]["name"], "Hoa cưới");
  EXPECT_EQ(first[0]["widthPx"], 30);
  EXPECT_EQ(first[0]["format"], "png");
  std::string sha = sha256_hex(png);
  // The id is the kind, a hyphen and the first 24 of the 64 hex digits of the SHA-256, while the
  // stored file is named by the full digest. The source name plays no part in either.
  EXPECT_EQ(first[0]["id"], "element-" + sha.substr(0, 24));
  EXPECT_EQ(first[0]["path"], (a.home / "data" / "user-assets" / "elements" / (sha + ".png")).string());
  EXPECT_EQ(read_file(first[0]["path"].get<std::string>()), png);

  // The same content with another kind is a second asset; with the same kind, the old one comes back.
  Json logo = a.import({(a.pictures / "copy.png").string()}, "logo");
  EXPECT_EQ(logo[0]["id"], "logo-" + sha.substr(0, 24));
  Json again = a.import({(a.pictures / "copy.png").string()}, "element");
  // copy.png is answered with the older name, which shows that the existing entry is returned and
  // not rewritten.
  EXPECT_EQ(again[0]["name"], "Hoa cưới");

  // The content decides the format: JPEG bytes named .png become a .jpg asset.
  ASSERT_EQ(std::system(("convert -size 8x6 xc:red 'jpeg:" + (a.pictures / "photo.png").string() + "'").c_str()), 0);
  Json jpeg = a.import({(a.pictures / "photo.png").string()}, "lettering");
  EXPECT_EQ(jpeg[0]["format"], "jpeg");
  EXPECT_EQ(fs::path(jpeg[0]["path"].get<std::string>()).extension(), ".jpg");

  // The index is what the store writes: version 1, pretty, the entries in order of addition.
  Json index = Json::parse(read_file(a.index()));
  EXPECT_EQ(index["version"], 1);
  // Five paths went in over four calls, but the element pair and its repeat share one entry, so
  // element, logo and lettering make three.
  EXPECT_EQ(index["assets"].size(), 3u);
  EXPECT_EQ(read_file(a.index()), json_dump_pretty(index));
}

TEST(UserAssets, RefusedImportsChangeNothing) {
  Assets a;
  write_file(a.pictures / "a.png", png_bytes(4, 4, 1));
  write_file(a.pictures / "b.png", png_bytes(4, 4, 2));
  write_file(a.pictures / "bad.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
  // One bad file spoils the whole call: a.png and b.png are valid and come first, yet nothing of
  // them may remain once bad.svg is refused.
  Reply bad = a.call("user_asset_import",
                     {{"request", {{"paths", {(a.pictures / "a.png").string(), (a.pictures / "b.png").string(),
                                              (a.pictures / "bad.svg").string()}},
                                   {"kind", "element"}}}});
  EXPECT_EQ(bad.kind, Reply::Kind::Error);
  EXPECT_NE(bad.body.find((a.pictures / "bad.svg").string() + ": "), std::string::npos) << bad.body;
  EXPECT_FALSE(fs::exists(a.index()));
  EXPECT_FALSE(fs::exists(a.home / "data" / "user-assets" / "elements"));

  Reply none = a.call("user_asset_import", {{"request", {{"paths", Json::array()}, {"kind", "logo"}}}});
  EXPECT_EQ(none.body, R"({"code":"invalid_argument","message":"Import 1–500 files at a time"})");
  Reply kind = a.call("user_asset_import", {{"request", {{"paths", {(a.pictures / "a.png").string()}}, {"kind", "Logo"}}}});
  // Kinds are matched with their exact case. A value that does not fit the request is Rejected, a
  // different reply kind from the Error of a command that ran and failed.
  EXPECT_EQ(kind.kind, Reply::Kind::Rejected);
  EXPECT_NE(kind.body.find("unknown variant `Logo`"), std::string::npos);

  // Size limit: exactly 40 MiB passes the size test, one byte more does not.
  std::string big = png_bytes(4, 4, 3);
  // 40 MiB is 40 × 1,048,576 = 41,943,040 bytes, so this is the smallest size over the limit. The
  // message says 41 MB because the size is rounded up; rounded down it would claim that 40 MB is
  // over 40 MB.
  big.resize(41'943'041, '\0');
  write_file(a.pictures / "big.png", big);
  Reply too_big = a.call("user_asset_import", {{"request", {{"paths", {(a.pictures / "big.png").string()}}, {"kind", "logo"}}}});
  EXPECT_EQ(too_big.body, R"({"code":"file_too_large","message":")" + (a.pictures / "big.png").string() +
                              R"( is 41 MB; decorations and logos are limited to 40 MB"})");
  // Not granted.
  TempDir elsewhere;
  write_file(elsewhere / "x.png", png_bytes(2, 2, 9));
  Reply denied = a.call("user_asset_import", {{"request", {{"paths", {(elsewhere / "x.png").string()}}, {"kind", "logo"}}}});
  EXPECT_NE(denied.body.find("has not been granted"), std::string::npos);
}

TEST(UserAssets, ListRenameDeleteAndGenerated) {
  Assets a;
  write_file(a.pictures / "one.png", png_bytes(3, 3, 1));
  write_file(a.pictures / "two.png", png_bytes(3, 3, 2));
  Json one = a.import({(a.pictures / "one.png").string()}, "logo")[0];
  Json two = a.import({(a.pictures / "two.png").string()}, "logo")[0];
  Json list = a.ok("user_asset_list", {{"kind", "logo"}});
  ASSERT_EQ(list.size(), 2u);
  // The index keeps entries in order of addition, so the listing is the reverse of the stored
  // order.
  EXPECT_EQ(list[0]["id"], two["id"]);  // newest first
  EXPECT_EQ(a.ok("user_asset_list", {{"kind", "element"}}), Json::array());

  EXPECT_EQ(a.ok("user_asset_rename", {{"id", one["id"]}, {"name", "  Logo studio  "}})["name"], "Logo studio");
  // White space at the ends is trimmed, but a control character inside the name is refused rather
  // than dropped.
  EXPECT_EQ(a.call("user_asset_rename", {{"id", one["id"]}, {"name", "a\tb"}}).body,
            R"({"code":"invalid_argument","message":"Asset name must not contain control characters"})");
  // A well-formed id that names nothing is not_found, while one with characters that ids cannot
  // hold, such as ../x below, is an invalid argument.
  EXPECT_EQ(a.call("user_asset_rename", {{"id", "logo-none"}, {"name", "x"}}).body,
            R"({"code":"not_found","message":"No asset \"logo-none\""})");
  EXPECT_EQ(a.call("user_asset_delete", {{"id", "../x"}}).body,
            R"({"code":"invalid_argument","message":"Invalid library id \"../x\""})");

  std::string path = one["path"].get<std::string>();
  EXPECT_EQ(a.ok("user_asset_delete", {{"id", one["id"]}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(path));
  // Deleting moves the stored image to the trash under its own file name.
  EXPECT_TRUE(fs::exists(a.trash_files() / fs::path(path).filename()));
  // A missing image must not block the deletion, or its entry would stay in the list with nothing
  // behind it.
  fs::remove(two["path"].get<std::string>());
  EXPECT_EQ(a.ok("user_asset_delete", {{"id", two["id"]}}), Json(nullptr));  // file already gone
  EXPECT_EQ(Json::parse(read_file(a.index()))["assets"], Json::array());

  // Generated images are adopted only from the app's own folder.
  fs::path generated = a.home / "cache" / "generated" / "ai-1.png";
  write_file(generated, png_bytes(5, 5, 7));
  // A blank name falls back to the file's stem, ai-1, whereas validate_library_name refuses a
  // blank one.
  Json adopted = a.ok("user_asset_save_generated",
                      {{"request", {{"path", generated.string()}, {"name", " \t "}, {"kind", "element"}}}});
  EXPECT_EQ(adopted["name"], "ai-1");
  EXPECT_TRUE(fs::exists(generated));
  // The grant on the pictures folder does not help here, because this command goes by the
  // generated folder instead.
  Reply outside = a.call("user_asset_save_generated",
                         {{"request", {{"path", (a.pictures / "two.png").string()}, {"name", "x"}, {"kind", "logo"}}}});
  EXPECT_EQ(outside.body,
            R"({"code":"path_rejected","message":"Generated asset must live inside the app generated folder"})");
}

TEST(UserAssets, IndexRules) {
  Assets a;
  fs::create_directories(a.index().parent_path());
  std::string sha(64, 'a');
  // The width is passed as raw JSON text so that a case can hold a value such as -1.
  auto entry = [&](const std::string& id, const std::string& file, const std::string& w) {
    return R"({"id":")" + id + R"(","kind":"logo","name":"n","fileName":")" + file + R"(","widthPx":)" + w +
           R"(,"heightPx":1,"format":"png","sha256":")" + sha + R"(","importedMs":1,"extra":true})";
  };
  // Read leniently (version 0, extra keys), written back strictly.
  write_file(a.index(), R"({"version":0,"assets":[)" + entry("logo-1", sha + ".png", "2") + "]}");
  Json list = a.ok("user_asset_list", {{"kind", "logo"}});
  ASSERT_EQ(list.size(), 1u);
  // The rename forces a write, which raises the version to 1 and drops the unknown key.
  a.ok("user_asset_rename", {{"id", "logo-1"}, {"name", "m"}});
  Json written = Json::parse(read_file(a.index()));
  EXPECT_EQ(written["version"], 1);
  EXPECT_FALSE(written["assets"][0].contains("extra"));

  // In order: an empty file, an array at the top, a missing version, a negative width, a file name
  // that climbs out of the folder, and an id with a slash. One bad entry is enough to refuse the
  // whole index.
  for (const std::string& bad : {std::string(""), std::string("[]"), std::string(R"({"assets":[]})"),
                                 R"({"version":1,"assets":[)" + entry("logo-1", sha + ".png", "-1") + "]}",
                                 R"({"version":1,"assets":[)" + entry("logo-1", "../../x.png", "1") + "]}",
                                 R"({"version":1,"assets":[)" + entry("a/b", sha + ".png", "1") + "]}"}) {
    write_file(a.index(), bad);
    Reply r = a.call("user_asset_list", {{"kind", "logo"}});
    EXPECT_NE(r.body.find(R"("code":"index_corrupt","message":"The decoration and logo library file )"), std::string::npos)
        << bad << " -> " << r.body;
    // A damaged index is reported and left byte for byte as it was, not replaced by an empty one.
    EXPECT_EQ(read_file(a.index()), bad);
  }
  // The assets key is absent here, yet the answer is about the version, so the version has to be
  // judged before the rest of the shape.
  write_file(a.index(), R"({"version":2})");
  EXPECT_EQ(a.call("user_asset_list", {{"kind", "logo"}}).body,
            R"({"code":"unsupported_format_version","message":"The decoration and logo library was written by a newer Nubo Album (version 2)."})");
}

TEST(LibraryNames, IdAndNameRules) {
  EXPECT_NO_THROW(validate_library_id(std::string(64, 'a')));
  for (std::string bad : {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a/b"), std::string("ả")}) {
    EXPECT_THROW(validate_library_id(bad), CommandError) << bad;
  }
  EXPECT_EQ(quote_library_text("a\"b\\c\td\x01"), "\"a\\\"b\\\\c\\td\\u{1}\"");
  // The bytes E3 80 80 are the ideographic space U+3000 and C2 A0 is the no-break space U+00A0;
  // both count as white space but are trimmed only at the ends. The literals are split because a
  // hex escape swallows each hex digit that follows, and the c of the next word is one.
  EXPECT_EQ(validate_library_name("\xE3\x80\x80 Hoa\xC2\xA0" "cưới \t", "Asset name"), "Hoa\xC2\xA0" "cưới");
  std::string n120;
  // This letter takes more than one byte in UTF-8, so 120 of them pass only when the limit counts
  // characters and not bytes.
  for (int i = 0; i < 120; ++i) n120 += "ư";
  EXPECT_EQ(validate_library_name(n120, "Template name"), n120);
  try {
    validate_library_name(n120 + "x", "Template name");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Template name is longer than 120 characters");
  }
  try {
    // Trimming comes before the check for emptiness, so a name made of white space alone counts as
    // empty.
    validate_library_name(" \t\xE3\x80\x80", "Group name");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Group name must not be empty");
  }
}
