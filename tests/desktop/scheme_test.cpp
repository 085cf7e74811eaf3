// The nubo:// scheme's pure parts: the asset path confined to the scope
// folders, byte ranges, the caller check and building a command call.
#include <gtest/gtest.h>

#include "desktop/scheme.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::TempDir;

namespace {

// Encodes a file path as one URL path segment. Everything outside the unreserved characters is
// escaped, the slashes too, so "/a b" becomes "/%2Fa%20b".
std::string enc(const std::string& s) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  // The unsigned type matters: bytes of UTF-8 letters are negative in a signed char, which isalnum
  // does not accept and which would give a negative index into hex.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The upper four bits give the first digit and the lower four the second: byte 0xC3 becomes
      // "%C3".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // This slash opens the URL path and is separate from the path's own first slash, which is
  // already encoded as %2F.
  return "/" + out;
}

}  // namespace

TEST(AssetPath, ServesScopeFilesOnly) {
  TempDir d;
  fs::path proxies = d.path() / "cache" / "proxies";
  fs::path deep = proxies / "a" / "b" / "c";
  desktop_test::write_file(deep / "x.jpg", "jpg");
  desktop_test::write_file(d.path() / "cache" / "proxy-meta" / "m.json", "{}");
  desktop_test::write_file(d.path() / "data" / "fonts" / "f.ttf", "ttf");
  desktop_test::write_file(d.path() / "cache" / "thumbs" / "t.jpg", "t");
  // The three links cover the possible targets: a system file, a file in the other scope folder,
  // and a folder outside the scope.
  fs::create_symlink("/etc/passwd", proxies / "passwd.jpg");
  fs::create_symlink(d.path() / "cache" / "thumbs" / "t.jpg", proxies / "inside.jpg");
  fs::create_symlink(d.path() / "cache" / "proxy-meta", proxies / "meta-dir");
  // The name starts with the same letters as "proxies". Comparing paths as plain strings would let
  // it in; whole path parts have to be compared.
  desktop_test::write_file(d.path() / "cache" / "proxies-evil" / "e.jpg", "e");
  // Only these two folders are served. Their parent and the folder proxy-meta beside them are not.
  std::vector<fs::path> scope = {proxies, d.path() / "cache" / "thumbs"};

  // Gives the resolved path as text, or "refused", so that a failed check prints what came back.
  auto ok = [&](const std::string& encoded) {
    auto r = resolve_asset_path(encoded, scope);
    return std::holds_alternative<fs::path>(r) ? std::get<fs::path>(r).string() : std::string("refused");
  };
  auto status = [&](const std::string& encoded) {
    auto r = resolve_asset_path(encoded, scope);
    return std::holds_alternative<AssetRefusal>(r) ? std::get<AssetRefusal>(r).status : 200;
  };
  EXPECT_EQ(ok(enc((deep / "x.jpg").string())), (deep / "x.jpg").string());
  EXPECT_EQ(ok((deep / "x.jpg").string()), (deep / "x.jpg").string());  // unencoded slashes work too
  // The target of this link lies in the other scope folder, so it is served, and under its real
  // path instead of the link's.
  EXPECT_EQ(ok(enc((proxies / "inside.jpg").string())), (d.path() / "cache" / "thumbs" / "t.jpg").string());
  EXPECT_EQ(status(enc((d.path() / "cache" / "proxy-meta" / "m.json").string())), 403);
  EXPECT_EQ(status(enc((d.path() / "data" / "fonts" / "f.ttf").string())), 403);
  EXPECT_EQ(status(enc((proxies / "passwd.jpg").string())), 403);
  // The file name is ordinary; it is the folder on the way that is a link out of the scope.
  EXPECT_EQ(status(enc((proxies / "meta-dir" / "m.json").string())), 403);
  EXPECT_EQ(status(enc((d.path() / "cache" / "proxies-evil" / "e.jpg").string())), 403);
  // The climb out is spelled with escapes here and plainly in the next check; both must be refused
  // alike.
  EXPECT_EQ(status(enc(proxies.string()) + "%2F%2e%2e%2Fproxy-meta%2Fm.json"), 403);
  EXPECT_EQ(status(enc(proxies.string()) + "/../proxy-meta/m.json"), 403);
  // After decoding, a zero byte stands between ".jpg" and ".png". C calls would stop there and see
  // another name than the one checked, so the request counts as malformed.
  EXPECT_EQ(status(enc((deep / "x.jpg").string()) + "%00.png"), 400);
  EXPECT_EQ(status("/%zz"), 400);
  EXPECT_EQ(status(enc(deep.string())), 404);          // a folder
  EXPECT_EQ(status(enc(proxies.string())), 403);       // the scope folder itself
  // Inside the scope a missing file is 404, whereas an existing file outside it is 403.
  EXPECT_EQ(status(enc((proxies / "none.jpg").string())), 404);
  // Without a leading slash the decoded text is not an absolute path, and it is answered as not
  // found.
  EXPECT_EQ(status("relative%2Fx.jpg"), 404);
  // The question mark is added after encoding and so starts a query, which is dropped before the
  // file is looked up.
  EXPECT_EQ(ok(enc((deep / "x.jpg").string()) + "?v=2"), (deep / "x.jpg").string());
}

TEST(AssetPath, ServesAPickedPictureAsThatVeryFileOnly) {
  TempDir d;
  fs::path proxies = d.path() / "cache" / "proxies";
  fs::create_directories(proxies);
  fs::path photos = d.path() / "photos";
  desktop_test::write_file(photos / "picked.jpg", "jpg");
  desktop_test::write_file(photos / "Picked.PNG", "png");
  desktop_test::write_file(photos / "neighbour.jpg", "jpg");
  desktop_test::write_file(photos / "notes.txt", "txt");
  desktop_test::write_file(photos / "swapped.jpg", "jpg");
  desktop_test::write_file(photos / ".hidden" / "h.jpg", "jpg");
  desktop_test::write_file(photos / "raw.nef", "nef");
  fs::create_directories(photos / "folder.jpg");
  fs::create_symlink(photos / "picked.jpg", photos / "link-to-picked.jpg");
  fs::create_symlink("/etc/passwd", photos / "passwd.jpg");
  std::vector<fs::path> scope = {proxies};

  PickedImages picked;
  // Files that must not be served are added on purpose: a text file, a raw photo, a file in a dot
  // folder, a folder with a picture's name and a link to a system file. The test looks only at
  // what is served in the end, not at which step turns them away.
  for (const char* name : {"picked.jpg", "Picked.PNG", "notes.txt", "swapped.jpg", ".hidden/h.jpg", "raw.nef",
                           "folder.jpg", "passwd.jpg"}) {
    picked.add((photos / name).string());
  }
  // A relative path and a file that does not exist must be taken without an error and open
  // nothing.
  picked.add("relative/picked.jpg");
  picked.add((photos / "none.jpg").string());
  // Swapped for a link to an unpicked file after the pick.
  fs::remove(photos / "swapped.jpg");
  // neighbour.jpg was not picked, so the registered name alone must not be enough to serve what
  // the link now leads to.
  fs::create_symlink(photos / "neighbour.jpg", photos / "swapped.jpg");

  // Without the second argument no registry is used. 200 means the path asked for came back
  // unchanged, and 500 is this test's own mark for a request that was served under a different
  // path.
  auto status = [&](const fs::path& p, const PickedImages* with = nullptr) {
    auto r = resolve_asset_path(enc(p.string()), scope, with);
    if (auto* refusal = std::get_if<AssetRefusal>(&r)) return refusal->status;
    return std::get<fs::path>(r) == p ? 200 : 500;
  };
  struct Case {
    const char* name;
    int expected;
  };
  // Picked.PNG shows that the extension is compared without regard to case. none.jpg was added but
  // does not exist, which gives 404, while existing files that may not be shown give 403.
  const Case cases[] = {
      {"picked.jpg", 200},       {"Picked.PNG", 200},        {"link-to-picked.jpg", 500},  // served as the file it names
      {"neighbour.jpg", 403},    {"notes.txt", 403},         {"swapped.jpg", 403},
      {".hidden/h.jpg", 403},    {"raw.nef", 403},           {"passwd.jpg", 403},
      {"folder.jpg", 403},       {"none.jpg", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(status(photos / c.name, &picked), c.expected) << c.name;
  // Checks what the 500 in the table stood for: the link was not picked itself, but it leads to a
  // picked file and is answered with that file's path.
  auto linked = resolve_asset_path(enc((photos / "link-to-picked.jpg").string()), scope, &picked);
  ASSERT_TRUE(std::holds_alternative<fs::path>(linked));
  EXPECT_EQ(std::get<fs::path>(linked), photos / "picked.jpg");
  // Without the registry the picked file is outside the served folders like any other.
  EXPECT_EQ(status(photos / "picked.jpg"), 403);
  // Being picked does not excuse a malformed address; the zero byte is still refused with 400.
  auto nul = resolve_asset_path(enc((photos / "picked.jpg").string()) + "%00.jpg", scope, &picked);
  ASSERT_TRUE(std::holds_alternative<AssetRefusal>(nul));
  EXPECT_EQ(std::get<AssetRefusal>(nul).status, 400);
}

TEST(ByteRanges, FormsOfTheRangeHeader) {
  // Both ends are inclusive, and they are compared only in rows that expect a satisfiable range.
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeResult result;
    std::uint64_t first, last;
  };
  // With 10 bytes the last offset is 9. "bytes=-4" means the last four, 10 - 4 = 6 up to 9; "-40"
  // is more than there is and starts at 0; an end of 100 is cut to 9. A start at 10 or a suffix of
  // 0 covers no byte and is unsatisfiable. Reversed ends, several ranges, another unit or letters
  // give None.
  const Case cases[] = {
      {"bytes=0-3", 10, RangeResult::Satisfiable, 0, 3},
      {"bytes=2-", 10, RangeResult::Satisfiable, 2, 9},
      {"bytes=-4", 10, RangeResult::Satisfiable, 6, 9},
      {"bytes=-40", 10, RangeResult::Satisfiable, 0, 9},
      {"bytes=5-100", 10, RangeResult::Satisfiable, 5, 9},
      {"Bytes=1-1", 10, RangeResult::Satisfiable, 1, 1},
      {"bytes=10-", 10, RangeResult::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeResult::Unsatisfiable, 0, 0},
      {"bytes=4-2", 10, RangeResult::None, 0, 0},
      {"bytes=0-1,3-4", 10, RangeResult::None, 0, 0},
      {"items=0-1", 10, RangeResult::None, 0, 0},
      {"bytes=a-b", 10, RangeResult::None, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r{};
    EXPECT_EQ(parse_range_header(c.header, c.size, &r), c.result) << c.header;
    if (c.result == RangeResult::Satisfiable) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

TEST(IpcCalls, OnlyTheAppsOwnPage) {
  using O = std::optional<std::string>;
  // The first argument is a bare origin and the second a full page address; one of them is enough
  // to recognise the page.
  EXPECT_TRUE(is_same_origin_caller(std::nullopt, O("nubo://localhost/index.html")));
  EXPECT_TRUE(is_same_origin_caller(O("nubo://localhost"), std::nullopt));
  // A caller that names neither is accepted, so only a value that is present and foreign leads to
  // refusal.
  EXPECT_TRUE(is_same_origin_caller(std::nullopt, std::nullopt));
  EXPECT_FALSE(is_same_origin_caller(O("https://evil.test"), std::nullopt));
  // Browsers send the literal text "null" for pages with an opaque origin; it must not be mistaken
  // for a missing value.
  EXPECT_FALSE(is_same_origin_caller(O("null"), std::nullopt));
  // The app's address appears here only in the path of another site, so it has to be matched from
  // the start of the text.
  EXPECT_FALSE(is_same_origin_caller(std::nullopt, O("https://evil.test/nubo://localhost/")));
  // The host has to end after "localhost"; a plain prefix test would accept this longer name.
  EXPECT_FALSE(is_same_origin_caller(std::nullopt, O("nubo://localhost.evil/")));
}

TEST(IpcCalls, JsonAndRawCalls) {
  std::string rejection;
  auto json = build_ipc_call("get_app_paths", {{"content-type", "application/json"}}, R"({"a":1})", &rejection);
  ASSERT_TRUE(json);
  EXPECT_FALSE(json->raw);
  EXPECT_EQ(json->args.dump(), R"({"a":1})");
  // Commands without arguments may send an empty body, which is read as an empty object and not as
  // broken JSON.
  auto empty = build_ipc_call("confirm_quit", {}, "", &rejection);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->args.is_object());
  // The octet-stream content type makes the call raw: the body is kept as bytes and is not parsed.
  auto raw = build_ipc_call("export_write_image",
                            {{"content-type", "application/octet-stream"}, {"nubo-export", "%7B%7D"}}, "\x01\x02", &rejection);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->raw);
  EXPECT_EQ(raw->body, (Bytes{1, 2}));
  // Header names are found whatever their case, and the value is handed over still encoded, for
  // the command to decode.
  EXPECT_EQ(raw->header("NUBO-EXPORT").value_or(""), "%7B%7D");
  // The command name comes from a URL, so its escapes are decoded: "%20" ends up as a trailing
  // space.
  auto spaced = build_ipc_call("export_begin%20", {}, "{}", &rejection);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->name, "export_begin ");
  // Valid JSON is not enough, as the arguments have to be an object at the top level.
  EXPECT_FALSE(build_ipc_call("x", {}, "[1]", &rejection));
  EXPECT_NE(rejection.find("expected an object"), std::string::npos);
  // Many parsers silently keep one of two equal keys; here the duplicate refuses the call, so the
  // meaning of a request stays unambiguous.
  EXPECT_FALSE(build_ipc_call("x", {}, R"({"a":1,"a":2})", &rejection));
  // A body of 600 opening brackets must end in an ordinary refusal, not in a parser that recurses
  // until the stack runs out.
  std::string deep(600, '[');
  EXPECT_FALSE(build_ipc_call("x", {}, deep, &rejection));
}
