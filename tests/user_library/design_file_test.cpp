// Design files read for the front end: the signature table, the size limit,
// and the command's refusals and answers through the real program (nubo-cmd).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/tool_runner.hpp"
#include "user_library/design_file.hpp"
#include "error_of.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::error_of;
using nubo::testing::TempDir;
using nubo::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Follows the path in the message for an .ai file that does not start with the PDF signature. The
// other extensions get the plain "is not a valid" text instead.
const std::string kIllustratorHint =
    " was saved without PDF compatibility; re-save it in Illustrator with \"Create PDF Compatible File\"";

// Builds the 26 bytes of a Photoshop file header: the signature, the version as a two-byte
// big-endian number, then zeros. Version 1 belongs to .psd and 2 to .psb. The explicit length 5
// keeps the zero byte, the high half of the version, which a plain C string would lose.
std::string psd_head(int version) { return std::string("8BPS\0", 5) + static_cast<char>(version) + std::string(20, '\0'); }

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned because a negative char shifted right would index before the
  // digits. For example 0xE2 gives e and then 2.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

TEST(DesignFile, SignatureByExtension) {
  struct Case {
    const char* name;
    std::string head;
    std::string error;  // after the path; empty when accepted
  };
  // The extension is matched without regard to case and decides which signature is wanted. A .psd
  // head with version 2 is refused and so is a .psb head with version 1, and a head cut off before
  // the version byte is refused too. For PDF the five bytes %PDF- are enough, and four are not.
  const std::vector<Case> cases = {
      {"a.psd", psd_head(1), ""},
      {"a.PSD", psd_head(1), ""},
      {"a.psb", psd_head(2), ""},
      {"a.psd", psd_head(2), " is not a valid .psd file"},
      {"a.psb", psd_head(1), " is not a valid .psb file"},
      {"a.Psd", std::string("8BPS\0", 5), " is not a valid .psd file"},
      {"a.psd", "%PDF-1.7", " is not a valid .psd file"},
      {"a.pdf", "%PDF-1.4", ""},
      {"a.pdf", "%PDF-", ""},
      {"a.PDF", "%PDF", " is not a valid .pdf file"},
      {"a.pdf", "", " is not a valid .pdf file"},
      {"a.pdf", "8BPS\0\1", " is not a valid .pdf file"},
      {"a.ai", "%PDF-1.6", ""},
      {"a.AI", "%PDF-1.6", ""},
      {"a.ai", "%!PS-Adobe-3.0", kIllustratorHint},
      {"a.ai", "%PDF", kIllustratorHint},
  };
  for (const Case& c : cases) {
    fs::path path = fs::path("/home/user/Designs") / c.name;
    // The checker gets at most the first 8 bytes, together with their real count, so a shorter or
    // empty head must be refused by its length and not read past its end.
    std::string head = c.head.substr(0, 8);
    CommandError e = error_of([&] {
      check_design_signature(path, reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    });
    // error_of also returns an error object when nothing was thrown, with the message "no error",
    // so accepted and refused heads go through the same call.
    if (c.error.empty()) {
      EXPECT_EQ(e.message(), "no error") << c.name << " " << hex(c.head);
    } else {
      EXPECT_EQ(e.code(), ErrorCode::DecodeFailed) << c.name;
      EXPECT_EQ(e.message(), path.string() + c.error) << c.name << " " << hex(c.head);
    }
  }
}

TEST(DesignFile, SizeLimitIsTwoGibibytesInclusive) {
  fs::path path("/home/user/Designs/big.psb");
  // This is 2 × 1024 × 1024 × 1024, the largest size that still passes.
  EXPECT_NO_THROW(check_design_file_size(path, 2147483648ULL));
  struct Case {
    std::uint64_t size;
    const char* mb;
  };
  // A size over the limit never reads as the limit: MB rounded up.
  for (const Case& c : {Case{2147483649ULL, "2049"}, Case{3221225472ULL + 1048575, "3073"}, Case{1ULL << 40, "1048576"}}) {
    // Worked through with 1,048,576 bytes to the MB: one byte over 2048 MB gives 2049, 3072 MB
    // plus 1,048,575 bytes gives 3073, and 2 to the power 40 is exactly 1048576 MB and gets no
    // extra one.
    CommandError e = error_of([&] { check_design_file_size(path, c.size); });
    EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
    EXPECT_EQ(e.message(), path.string() + " is " + c.mb + " MB; design files are limited to 2 GB");
  }
}

// The edge cases through one nubo-cmd script with a granted folder.
TEST(DesignFile, CommandThroughTheProgram) {
  TempDir home;
  fs::path designs = home / "Designs";
  fs::path elsewhere = home / "Elsewhere";
  // Zero bytes and non-ASCII bytes in the two samples make sure that the command returns binary
  // content unchanged.
  const std::string psd = psd_head(1) + std::string("\x01\x02\x03", 3);
  const std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj <<>> endobj\n%%EOF\n";
  write_file(designs / "Upper.PSD", psd);
  // The version does not match the extension here, nor in the next file, which holds version 1
  // under .psb.
  write_file(designs / "layered.psd", psd_head(2));
  write_file(designs / "wide.psb", psd);
  write_file(designs / "short.pdf", "%PDF");
  write_file(designs / "page.pdf", pdf);
  write_file(designs / "postscript.ai", "%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator\n");
  write_file(designs / "artwork.ai", pdf);
  write_file(designs / "drawing.svg", "<svg/>");
  write_file(designs / "photo.png", "\x89PNG");
  write_file(designs / "notes.txt", psd);
  write_file(designs / ".hidden.pdf", pdf);
  // The link has an allowed extension and its target even holds valid PSD bytes. The refusal names
  // notes.txt, so the rule applies to the resolved path and not to the name that was asked for.
  fs::create_symlink(designs / "notes.txt", designs / "link.psd");
  write_file(elsewhere / "valid.pdf", pdf);
  // A sparse file one byte over the limit: refused from its size, never read.
  write_file(designs / "huge.pdf", "%PDF-1.7\n");
  // Growing the file with truncate leaves a hole, so the 2 GB take up almost no disk space on file
  // systems with sparse files.
  ASSERT_EQ(::truncate((designs / "huge.pdf").c_str(), 2147483649LL), 0);

  struct Case {
    fs::path path;
    std::string code;     // empty: the bytes are answered
    std::string message;  // or the bytes
  };
  const std::string d = designs.string();
  // The script is built from this table in the same order, and the answers are matched to it by
  // position.
  const std::vector<Case> cases = {
      {designs / "Upper.PSD", "", psd},
      {designs / "page.pdf", "", pdf},
      {designs / "artwork.ai", "", pdf},
      {designs / "layered.psd", "decode_failed", d + "/layered.psd is not a valid .psd file"},
      {designs / "wide.psb", "decode_failed", d + "/wide.psb is not a valid .psb file"},
      {designs / "short.pdf", "decode_failed", d + "/short.pdf is not a valid .pdf file"},
      {designs / "postscript.ai", "decode_failed", d + "/postscript.ai" + kIllustratorHint},
      {designs / "drawing.svg", "path_rejected",
       "File must have one of the extensions [psd, psb, ai, pdf]: " + d + "/drawing.svg"},
      {designs / "photo.png", "path_rejected",
       "File must have one of the extensions [psd, psb, ai, pdf]: " + d + "/photo.png"},
      {designs / "link.psd", "path_rejected",
       "File must have one of the extensions [psd, psb, ai, pdf]: " + d + "/notes.txt"},
      {designs / ".hidden.pdf", "path_rejected",
       "Reading files from a hidden folder or file is not allowed: " + d + "/.hidden.pdf"},
      {designs / "missing.pdf", "not_found", ""},
      {elsewhere / "valid.pdf", "path_rejected",
       "Path has not been granted by the user: " + (elsewhere / "valid.pdf").string()},
      {designs / "huge.pdf", "file_too_large", d + "/huge.pdf is 2049 MB; design files are limited to 2 GB"},
  };

  std::string script;
  for (const Case& c : cases) {
    script += json_dump(Json{{"command", "read_design_file"}, {"args", {{"path", c.path.string()}}}}) + "\n";
  }
  write_file(home / "script.jsonl", script);
  ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd",
                  {"--grant", designs.string(), "--binary-hex", "--script", (home / "script.jsonl").string()}};
  // The home and XDG folders point into the temporary folder, which keeps the program away from
  // the data of the user who runs the tests.
  cmd.env = std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_CACHE_HOME", (home / "cache").string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"XDG_CONFIG_HOME", (home / "config").string()},
                                               {"PATH", "/usr/bin:/bin"}};
  ToolOutput out = run_tool_with_timeout(cmd, 60, "nubo-cmd");
  // Some calls fail, so the tool's status is 1; every line is checked below.
  ASSERT_TRUE(out.status.exited && out.status.code == 1) << out.stderr_bytes;

  std::vector<std::string> lines;
  std::string rest = out.stdout_bytes;
  // Takes one line at a time off the front of the output; text after the last newline is not
  // counted as a line.
  for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1)) {
    // Event lines can come between answers and belong to no case, so keeping them would shift the
    // pairing below.
    if (rest.compare(0, 6, "event:") != 0) lines.push_back(rest.substr(0, at));
  }
  // Must stop the test on a mismatch, since the loop indexes lines by the position of the case.
  ASSERT_EQ(lines.size(), cases.size()) << out.stdout_bytes;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& line = lines[i];
    if (c.code.empty()) {
      ASSERT_EQ(line.rfind("result: ", 0), 0u) << c.path << ": " << line;
      // The 8 characters are the "result: " prefix. A line that is not valid JSON becomes a null
      // value, so the comparisons fail with the path named and nothing is thrown here.
      Json answer = parse_json_strict(line.substr(8)).value_or(Json());
      EXPECT_EQ(answer["binaryBytes"], c.message.size()) << c.path;
      EXPECT_EQ(answer["hex"], hex(c.message)) << c.path;
    } else {
      ASSERT_EQ(line.rfind("error: ", 0), 0u) << c.path << ": " << line;
      Json error = parse_json_strict(line.substr(7)).value_or(Json());
      EXPECT_EQ(error["code"], c.code) << c.path;
      // The row for missing.pdf gives no message, so only its code is compared.
      if (!c.message.empty()) {
        EXPECT_EQ(error["message"], c.message) << c.path;
      }
    }
  }
}

TEST(DesignFile, TheCallersLimitRefusesFromTheSizeAlone) {
  TempDir home;
  // The header's 26 bytes plus 974 of filler make a round 1000, which the limits in the table sit
  // on and just below.
  const std::string psd = psd_head(1) + std::string(1000 - psd_head(1).size(), 'x');  // 1000 bytes
  write_file(home / "page.psd", psd);
  // A sparse file one byte over 1 GiB: refused from its status, never read.
  write_file(home / "big.psb", psd_head(2));
  ASSERT_EQ(::truncate((home / "big.psb").c_str(), (1LL << 30) + 1), 0);
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_bytes;
    std::string error;  // empty: the bytes are answered
  };
  const std::string big = (home / "big.psb").string();
  // The limit is inclusive: 1000 bytes pass a limit of 1000. In the messages the size is rounded
  // up and the limit down, so 1000 bytes against 999 read as 1 MB against 0 MB, and one byte over
  // 1 GiB reads as 1025 against 1024. That file is still under the general 2 GB limit, so the
  // refusal can only come from the caller's.
  const Case cases[] = {
      {"page.psd", std::nullopt, ""},
      {"page.psd", 1000, ""},
      {"page.psd", 999, (home / "page.psd").string() + " is 1 MB; this import takes files up to 0 MB"},
      {"big.psb", 1ull << 30, big + " is 1025 MB; this import takes files up to 1024 MB"},
  };
  for (const auto& c : cases) {
    std::string path = (home / c.name).string();
    if (c.error.empty()) {
      // Equal sizes show that the whole file is returned and not just the head that was checked.
      EXPECT_EQ(read_design_bytes(path, c.max_bytes).size(), fs::file_size(path)) << c.name;
    } else {
      auto e = error_of([&] { read_design_bytes(path, c.max_bytes); });
      EXPECT_EQ(e.code(), ErrorCode::FileTooLarge) << c.name;
      EXPECT_EQ(e.message(), c.error) << c.name;
    }
  }
}
