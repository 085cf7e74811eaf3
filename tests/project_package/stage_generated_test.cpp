// `project_stage_generated`: the header and body rules in their order, the
// file named by its digest (checked with sha256sum), a damaged copy replaced,
// and the same image staged twice by the real program written once (strace).
#include <gtest/gtest.h>

#include <sstream>

#include "app_fixture.hpp"
#include "core/helpers.hpp"
#include "core/tool_runner.hpp"
#include "shell_check.hpp"

using namespace nubo;
using namespace nubo::testing;

namespace {

// The explicit length keeps the zero bytes, at which a plain C string would end. The 23 characters
// written plus the literal's own closing zero byte make 24.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR staged", 24);
// A bare 12-byte header: RIFF, the little-endian size 4, which covers just the four bytes of WEBP,
// and nothing after it.
const std::string kWebp("RIFF\x04\0\0\0WEBP", 12);

// Without `raw` the body argument is ignored and the call's body stays empty; without `ext` the
// header is left out altogether rather than sent empty.
Reply stage(TestApp& t, std::optional<std::string> ext, const std::string& body, bool raw = true) {
  Call c;
  c.name = "project_stage_generated";
  c.raw = raw;
  if (raw) c.body.assign(body.begin(), body.end());
  if (ext) c.headers["x-nubo-ext"] = *ext;
  return t.app->dispatcher->call_sync(std::move(c));
}

}  // namespace

TEST(StageGenerated, ChecksTheHeaderThenTheBodyThenTheImage) {
  TestApp t(false);
  const std::string missing = R"({"code":"invalid_argument","message":"Missing the x-nubo-ext request header"})";
  const std::string not_raw =
      R"({"code":"invalid_argument","message":"project_stage_generated expects a raw (Uint8Array/ArrayBuffer) body"})";
  struct Case {
    std::string name;
    std::optional<std::string> ext;
    std::string body;
    bool raw;
    std::string error;  // empty: staged
  };
  // Cases that break two rules fix the order: a JSON call without the header is told about the
  // header, not the body. A value with a control byte or a non-ASCII byte gets the same answer as
  // no header, while a blank or tab at an end is kept and quoted back, so the value is not
  // trimmed.
  const std::vector<Case> cases = {
      {"JSON call without the header", std::nullopt, "", false, missing},
      {"JSON call with the header", "png", "", false, not_raw},
      {"no header", std::nullopt, kPng, true, missing},
      {"control byte", std::string("png\x01"), kPng, true, missing},
      {"non-ASCII", "p\xC3\xA9g", kPng, true, missing},
      {"blank before", " png", kPng, true,
       R"({"code":"invalid_argument","message":"x-nubo-ext must be png, jpg or webp, got \" png\""})"},
      {"tab after", "png\t", kPng, true,
       R"({"code":"invalid_argument","message":"x-nubo-ext must be png, jpg or webp, got \"png\\t\""})"},
      {"jpeg", "jpeg", "\xFF\xD8\xFF\xE0", true,
       R"({"code":"invalid_argument","message":"x-nubo-ext must be png, jpg or webp, got \"jpeg\""})"},
      {"empty", "png", "", true, R"({"code":"invalid_argument","message":"The image is empty"})"},
      {"PNG sent as jpg", "jpg", kPng, true, R"({"code":"decode_failed","message":"The bytes are not a JPG image"})"},
      {"PNG in capitals", "PNG", kPng, true, ""},
      {"12-byte WebP", "webp", kWebp, true, ""},
      {"JPEG", "JpG", "\xFF\xD8\xFF", true, ""},
  };
  const fs::path folder = t.app->dirs.cache_dir / "generated";
  for (const auto& c : cases) {
    Reply r = stage(t, c.ext, c.body, c.raw);
    if (!c.error.empty()) {
      EXPECT_EQ(r.body, c.error) << c.name;
      continue;
    }
    ASSERT_EQ(r.kind, Reply::Kind::Json) << c.name << ": " << r.body;
    Json staged = Json::parse(r.body);
    std::string digest = sha256_hex(c.body);
    // Capitals are accepted in the header, but the file name takes the lower-case form. Reading
    // `*c.ext` needs a value, which each accepted case has.
    std::string ext = c.ext == "PNG" ? "png" : c.ext == "JpG" ? "jpg" : *c.ext;
    EXPECT_EQ(json_dump(staged), json_dump(Json{{"path", (folder / (digest + "." + ext)).string()},
                                                {"sha256", digest},
                                                {"byteLength", c.body.size()}}))
        << c.name;
  }
  // Each file's name is its own digest, as sha256sum computes it.
  std::istringstream sums(shell("cd " + quoted(folder.string()) + " && sha256sum *"));
  int files = 0;
  // Reading with `>>` splits at white space, which works because a staged name is a digest and an
  // extension. The 64 characters are a SHA-256 in hex.
  for (std::string digest, name; sums >> digest >> name; ++files) {
    EXPECT_EQ(name.substr(0, 64), digest.substr(digest.find_first_not_of('*')));
  }
  // One file for each accepted case, all with different bytes. The shell's `*` would also pick up
  // a visible file left by a refused case and raise the count.
  EXPECT_EQ(files, 3);

  // A damaged file under the right name is replaced by the right bytes.
  const fs::path png_path = folder / (sha256_hex(kPng) + ".png");
  // The name still matches the digest of `kPng`, so a check that the file exists would keep these
  // 7 bytes; the content has to be compared.
  write_file(png_path, "damaged");
  ASSERT_EQ(stage(t, "png", kPng).kind, Reply::Kind::Json);
  EXPECT_EQ(read_file(png_path), kPng);
}

TEST(StageGenerated, TheSameImageStagedTwiceIsOnePathAndOneWrite) {
  TempDir run;
  write_file(run / "image.png", kPng);
  const std::string line = json_dump(Json{{"command", "project_stage_generated"},
                                          {"bodyFile", (run / "image.png").string()},
                                          {"headers", Json{{"x-nubo-ext", "png"}}}});
  // Both calls go to one run of the program, so the second finds what the first staged.
  write_file(run / "script.jsonl", line + "\n" + line + "\n");
  // Only renames and links are traced, the calls that can put a finished file under its name; `-f`
  // follows child processes and threads too. `cd` comes first because `$PWD`, the trace and the
  // script are all relative to the scratch folder.
  std::string script = "cd " + quoted(run.path().string()) +
                       " && XDG_CACHE_HOME=\"$PWD/cache\" XDG_DATA_HOME=\"$PWD/data\" strace -f -qq -o trace.txt "
                       "-e trace=rename,renameat,renameat2,link,linkat " +
                       quoted(std::string(NUBO_BIN_DIR) + "/nubo-cmd") + " --script script.jsonl";
  std::istringstream out(shell(script));
  std::string first, second;
  std::getline(out, first);
  std::getline(out, second);
  // This has to stop the test: the parse below skips exactly these 8 characters.
  ASSERT_EQ(first.rfind("result: ", 0), 0u) << first;
  EXPECT_EQ(first, second);
  Json staged = Json::parse(first.substr(8));
  const std::string path = staged["path"].get<std::string>();
  EXPECT_EQ(path, (run / "cache" / "com.nubo.album" / "generated" / (sha256_hex(kPng) + ".png")).string());
  EXPECT_EQ(read_file(path), kPng);

  // One rename onto the staged file, from the first call only.
  std::istringstream trace(read_file(run / "trace.txt"));
  int writes = 0;
  for (std::string l; std::getline(trace, l);) {
    // The quotes around the path make it match as a whole argument, so a temporary name that
    // merely begins with it is not counted.
    if (l.find("\"" + path + "\"") != std::string::npos) ++writes;
  }
  EXPECT_EQ(writes, 1) << read_file(run / "trace.txt");
}
