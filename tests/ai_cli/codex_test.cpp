/*
 * Runs Codex jobs against a shell script installed as "codex" and checks what it was given and
 * what is made of its files, events and exit status. Most tests go through run_codex, which puts a
 * logging prefix before the case's own script and returns the reply as one flat object. Text jobs
 * take their answer from last.txt or the event stream, while image jobs look for a picture in the
 * job folder and store it under its digest. The tables give each case a new sandbox, because the
 * logs, job folder and generated images live there. codex_failure is also called directly for the
 * choice of its text.
 */
#include <gtest/gtest.h>

#include "ai_cli/codex.hpp"
#include "error_of.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::ai_cli;
using namespace nubo::testing;

namespace {

// Image jobs append this to the prompt after an empty line. The tests compare it word for word, so
// a change of the wording in the runner has to be repeated here.
const char* kInstruction =
    "Use your image generation tool to create exactly one image. Save it as a PNG file named output.png in the "
    "current working folder. Do not create other files. Reply only with the file name.";

// Logs the arguments and where its standard input comes from.
const char* kLogCall =
    "printf '%s\\0' \"$@\" > \"$LOG/codex.args\"\n"
    "readlink /proc/$$/fd/0 > \"$LOG/codex.stdin\"\n";

// A real JPEG made by cjpeg from a small gradient.
std::string real_jpeg(const fs::path& scratch) {
  // A binary PPM header: 16 by 8 pixels with a highest value of 255, followed by three raw bytes
  // per pixel.
  std::string ppm = "P6\n16 8\n255\n";
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // The largest values are 15 * 16 = 240 and 7 * 32 = 224, so both fit in a byte. The braces
      // append exactly three chars, including the zero bytes at which a C string would end.
      ppm += {static_cast<char>(x * 16), static_cast<char>(y * 32), '\x80'};
    }
  write_file(scratch, ppm);
  std::string jpeg = run_program({"/usr/bin/cjpeg", "-quality", "90", scratch.string()}).stdout_bytes;
  fs::remove(scratch);
  return jpeg;
}

// Errors go into ec instead of being thrown, so a folder that does not exist gives an empty set.
// The checks that nothing was stored therefore hold whether or not the folder was ever created.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.insert(it->path().filename().string());
  }
  return out;
}

// The script runs in the job folder, so a body can write last.txt or output.png by bare name. The
// added replyKind tells an answer from an error, and a body that does not parse still gives an
// object holding that key.
Json run_codex(AiCliSandbox& box, const std::string& task, const std::string& body, Json images = Json::array()) {
  box.tool("codex", std::string(kLogCall) + body);
  Reply r = box.call("ai_cli_run", AiCliSandbox::request("ai-codex", "codex", task, "Vẽ một vòng hoa", images));
  Json out = parse_json_strict(r.body).value_or(Json());
  out["replyKind"] = r.kind == Reply::Kind::Json ? "result" : "error";
  return out;
}

}  // namespace

TEST(CodexJob, TextJobArgumentsAndAnswerFromLastTxt) {
  AiCliSandbox box;
  const std::string png64 = base64_of(png_bytes(), box.root() / "s");
  const std::string jpg64 = base64_of(jpg_bytes(), box.root() / "s");
  Json r = run_codex(box, "text",
                     "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"from events\"}}'\n"
                     "printf 'from last.txt\\n\\n' > last.txt\n",
                     Json::array({AiCliSandbox::image("image/png", png64), AiCliSandbox::image("image/jpeg", jpg64)}));
  EXPECT_EQ(r["replyKind"], "result") << r;
  // Both sources hold an answer here; last.txt wins over the agent message, and its trailing line
  // feeds are trimmed.
  EXPECT_EQ(r["text"], "from last.txt");
  EXPECT_EQ(r["cli"], "codex");
  EXPECT_TRUE(r["model"].is_null());
  const std::string job = (box.jobs_folder() / "ai-codex").string();
  // Input files are numbered from 1 in request order and take their extension from the media type.
  // The "--" ends the options, so a prompt that begins with a dash cannot be read as one.
  EXPECT_EQ(read_nul_list(box.log("codex.args")),
            (std::vector<std::string>{"exec", "--skip-git-repo-check", "--json", "-c", "approval_policy=never", "-s",
                                      "read-only", "-C", job, "-o", job + "/last.txt", "-i", job + "/input-1.png", "-i",
                                      job + "/input-2.jpg", "--", "Vẽ một vòng hoa"}));
  EXPECT_EQ(read_file(box.log("codex.stdin")), "/dev/null\n");
}

TEST(CodexJob, TextAnswersAndFailures) {
  struct Case {
    std::string name, body, code, text_or_message;
  };
  // Deliberately unfinished: each case adds the quoted text and then closes the two objects and
  // the shell quote.
  const std::string agent = "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":";
  std::string long_err;
  for (int i = 0; i < 50; ++i) long_err += "line " + std::to_string(i) + std::string(93, '.') + "\n";  // 5,000 chars
  // An empty code marks a case that must succeed, with the last field as its text. A last.txt that
  // is blank, not UTF-8 or a link gives way to the events; opening the linked FIFO would block, as
  // it has no writer. The notice about standard input never counts as a reason. A turn.failed
  // event fails the job even with exit 0 and a filled last.txt, and its message goes before an
  // earlier error event.
  const std::vector<Case> cases = {
      {"last agent message", agent + "\"first\"}}'\n" + agent + "\" second \"}}'\n" + agent + "\"  \"}}'\n", "",
       "second"},
      {"last.txt blank, events answer", "echo '  ' > last.txt\n" + agent + "\"ok\"}}'\n", "", "ok"},
      {"last.txt not UTF-8", "printf 'caf\\351' > last.txt\n" + agent + "\"events\"}}'\n", "", "events"},
      {"last.txt a link to a FIFO", "mkfifo pipe\nln -s pipe last.txt\n" + agent + "\"events\"}}'\n", "", "events"},
      {"no answer, exit 0", "echo 'Reading additional input from stdin...' >&2\n", "external_tool",
       "Codex: it returned no answer"},
      {"exit 1, only the stdin notice", "echo 'Reading additional input from stdin...' >&2\nexit 1\n", "external_tool",
       "Codex: it exited with an error"},
      {"turn failed with usage limit, exit 0",
       "echo done > last.txt\n"
       "echo '{\"type\":\"turn.failed\",\"error\":{\"message\":\"You have hit your usage limit\"}}'\n",
       "usage_limit", "Codex: You have hit your usage limit"},
      {"failure list joined",
       "echo '{\"type\":\"error\",\"message\":\"Reconnecting... 1/5\"}'\n"
       "echo '{\"type\":\"turn.failed\",\"error\":{\"message\":\"stream disconnected\"}}'\nexit 1\n",
       "external_tool", "Codex: stream disconnected; Reconnecting... 1/5"},
      {"stderr keeps its last 600 characters", "printf %s " + sh_quote(long_err) + " >&2\nexit 1\n", "external_tool",
       "Codex: " + long_err.substr(long_err.size() - 601, 600)},
      {"sign-in hint in stderr", "echo 'Error: unauthorized (401)' >&2\nexit 1\n", "not_signed_in",
       "Codex: Error: unauthorized (401)"},
  };
  for (const auto& c : cases) {
    AiCliSandbox box;
    Json r = run_codex(box, "text", c.body);
    if (c.code.empty()) {
      EXPECT_EQ(r["replyKind"], "result") << c.name << r;
      EXPECT_EQ(r.value("text", ""), c.text_or_message) << c.name;
    } else {
      EXPECT_EQ(r["replyKind"], "error") << c.name;
      EXPECT_EQ(r.value("code", ""), c.code) << c.name;
      EXPECT_EQ(r.value("message", ""), c.text_or_message) << c.name;
    }
  }
}

TEST(CodexJob, JpegSavedAsOutputPngIsStoredUnderItsDigestAsJpg) {
  AiCliSandbox box;
  const std::string jpeg = real_jpeg(box.root() / "gradient.ppm");
  // Makes sure that cjpeg really produced a JPEG; with an empty file the checks below would fail
  // for a misleading reason.
  ASSERT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  write_file(box.root() / "picture.jpg", jpeg);
  Json r = run_codex(box, "image", "cp " + sh_quote((box.root() / "picture.jpg").string()) +
                                       " output.png\necho output.png > last.txt\n");
  ASSERT_EQ(r["replyKind"], "result") << r;
  const fs::path stored = r["imagePath"].get<std::string>();
  EXPECT_EQ(stored.parent_path(), box.generated());
  // The extension follows the content and not the name output.png that the tool used.
  EXPECT_EQ(stored.extension(), ".jpg");
  // The file name is the SHA-256 digest of the stored bytes, so it can be recomputed from the file
  // itself.
  EXPECT_EQ(sha256sum_of(stored) + ".jpg", stored.filename().string());
  EXPECT_EQ(read_file(stored), jpeg);
  EXPECT_EQ(r["text"], "output.png");

  std::vector<std::string> args = read_nul_list(box.log("codex.args"));
  // Index 6 is the value after "-s". A text job gets read-only there, but an image job has to
  // write its picture into the folder.
  EXPECT_EQ(args[6], "workspace-write");
  EXPECT_EQ(args.back(), std::string("Vẽ một vòng hoa\n\n") + kInstruction);
  EXPECT_EQ(args[args.size() - 2], "--");
}

TEST(CodexJob, ImageResultsFoundCheckedAndRefused) {
  // With an empty code the case must succeed, and message then holds the expected extension
  // without its dot, or nothing when the extension is not checked.
  struct Case {
    std::string name, body, code, message;
    bool with_input = false;
  };
  // A single image under another name is accepted, but with two and no output.png there is no
  // telling which is meant. The input picture placed in the folder does not count as a result. The
  // 70 MB file (73400320 = 70 * 1024 * 1024) holds only zeros, so file_too_large instead of
  // decode_failed shows that size is checked before content. A non-zero exit fails the job even
  // when a valid signature was saved.
  const std::vector<Case> cases = {
      {"another name, .JPEG", "printf '\\377\\330\\377\\340jpeg' > Wreath.JPEG\n", "", ""},
      {"a PNG named .webp is stored as png", "printf '\\211PNG\\r\\n\\032\\n-png' > wreath.webp\n", "", "png"},
      {"two images, no output.png",
       "printf '\\211PNG\\r\\n\\032\\n1' > a.png\nprintf '\\211PNG\\r\\n\\032\\n2' > b.png\n", "external_tool",
       "Codex finished without saving output.png"},
      {"only the input image", "", "external_tool", "Codex finished without saving output.png", true},
      {"not an image", "echo 'I cannot draw' > output.png\n", "decode_failed",
       "The file Codex saved is not a PNG, JPEG or WebP image"},
      {"a folder named output.png", "mkdir output.png\n", "external_tool", "The generated image is not a regular file"},
      {"70 MB", "truncate -s 73400320 output.png\n", "file_too_large", "The generated image is larger than 64 MB"},
      {"exit 1 although saved", "printf '\\211PNG\\r\\n\\032\\n' > output.png\necho 'boom' >&2\nexit 1\n",
       "external_tool", "Codex: boom"},
  };
  for (const auto& c : cases) {
    AiCliSandbox box;
    Json images = Json::array();
    if (c.with_input) images.push_back(AiCliSandbox::image("image/png", base64_of(png_bytes(), box.root() / "s")));
    Json r = run_codex(box, "image", c.body, images);
    if (c.code.empty()) {
      ASSERT_EQ(r["replyKind"], "result") << c.name << r;
      const fs::path stored = r["imagePath"].get<std::string>();
      EXPECT_EQ(sha256sum_of(stored), stored.stem().string()) << c.name;
      if (!c.message.empty()) {
        EXPECT_EQ(stored.extension(), "." + c.message) << c.name;
      }
      // The script writes neither last.txt nor events, so an image job succeeds without any text.
      EXPECT_EQ(r["text"], "") << c.name;
    } else {
      EXPECT_EQ(r.value("code", ""), c.code) << c.name;
      EXPECT_EQ(r.value("message", ""), c.message) << c.name;
      // A refused picture must leave nothing behind in the generated folder, not even a partial
      // copy.
      EXPECT_TRUE(names_in(box.generated()).empty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(box.jobs_folder() / "ai-codex")) << c.name;
  }
}

TEST(CodexJob, OutputLinkedToAPhotoOutsideIsNeverRead) {
  for (const std::string link_kind : {"file", "dangling"}) {
    AiCliSandbox box;
    const fs::path photo = box.user_files() / "bride.jpg";
    write_file(photo, jpg_bytes());
    // The dangling link matters because a check that follows links would report output.png as
    // missing. The same message for both kinds shows that the link itself is examined.
    const std::string target = link_kind == "file" ? photo.string() : (box.root() / "nothing.png").string();
    Json r = run_codex(box, "image", "ln -s " + sh_quote(target) + " output.png\n");
    EXPECT_EQ(r.value("code", ""), "external_tool") << link_kind;
    EXPECT_EQ(r.value("message", ""), "The generated image is not a regular file") << link_kind;
    // Had the link been followed, a copy of the photo would now lie in the generated folder.
    EXPECT_TRUE(names_in(box.generated()).empty());
    EXPECT_EQ(read_file(photo), jpg_bytes());
  }
}

TEST(CodexJob, FloodedStreamsEndAsTheLabelAndTheLastSixHundredCharacters) {
  AiCliSandbox box;
  // Standard error gets 41943039 letters and one line feed, 40 MiB in all. The line feed must be
  // trimmed before the last 600 characters are taken, or only 599 letters would remain.
  Json r = run_codex(box, "text",
                     "head -c 41943040 /dev/zero | tr '\\0' o &\n"
                     "(head -c 41943039 /dev/zero | tr '\\0' e; echo) >&2\nwait\nexit 1\n");
  EXPECT_EQ(r.value("code", ""), "external_tool");
  EXPECT_EQ(r.value("message", ""), "Codex: " + std::string(600, 'e'));
}

TEST(CodexFailure, StderrLinesKeptAndTextChosen) {
  // Carriage returns, blank lines and the notice are dropped before the rest is joined. Only the
  // outer ends of the joined text are trimmed, so the two spaces after "warn: x" stay.
  CommandError e = codex_failure(false, {}, "\r\n  \nReading additional input from stdin...\r\n  warn: x  \r\nlast\n");
  EXPECT_EQ(e.message(), "Codex: warn: x  \nlast");
  // Standard error still helps to choose the code when the failure list supplies the message:
  // "quota" gives UsageLimit but does not appear in "a; b".
  EXPECT_EQ(codex_failure(true, {"a", "b"}, "quota").code(), ErrorCode::UsageLimit);
  EXPECT_EQ(codex_failure(true, {"a", "b"}, "quota").message(), "Codex: a; b");
}

TEST(CodexJob, LongestPromptTravelsWholeInItsArgument) {
  AiCliSandbox box;
  // 102,400 is not a multiple of three: 34,133 characters fill 102,399 bytes and one "x" fills the
  // last. With the instruction added, the argument stays below the 128 KiB that Linux usually
  // allows for a single one.
  std::string prompt;
  while (prompt.size() + 3 <= 102'400) prompt += "ữ";  // three bytes each
  prompt += std::string(102'400 - prompt.size(), 'x');
  box.tool("codex", std::string(kLogCall) + "printf '\\211PNG\\r\\n\\032\\n' > output.png\n");
  // The space and line feed around the prompt are trimmed, so the argument checked below starts
  // with the prompt's first character.
  Json r = box.ok("ai_cli_run", AiCliSandbox::request("ai-long", "codex", "image", " " + prompt + "\n"));
  EXPECT_TRUE(r["imagePath"].is_string()) << r;
  EXPECT_EQ(read_nul_list(box.log("codex.args")).back(), prompt + "\n\n" + kInstruction);
}
