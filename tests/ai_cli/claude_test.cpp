/*
 * Runs Claude jobs against a shell script installed as "claude" in a sandbox, and feeds recorded
 * output straight to claude_result. In the job tests a request goes through ai_cli_run, the script
 * logs or floods its streams, and the test then compares the logs, the reply and the job folder.
 * One test keeps the script alive and inspects it through /proc, which ties it to Linux and to a
 * strict order: wait for the pid, read the environment, release the script, look at its
 * descriptors, cancel. The claude_result tests need no process and cover event parsing and the
 * wording of failures.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <sstream>

#include "ai_cli/claude.hpp"
#include "ai_cli/process.hpp"
#include "error_of.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::ai_cli;
using namespace nubo::testing;

namespace {

// The stand-in: logs its arguments and standard input, answers like the tool.
const char* kClaudeAnswers =
    "printf '%s\\0' \"$@\" > \"$LOG/claude.args\"\n"
    "cat > \"$LOG/claude.stdin\"\n"
    "echo 'warning: a line that is not JSON'\n"
    "echo '{\"type\":\"system\",\"subtype\":\"init\",\"model\":\"claude-stand-in-1\",\"tools\":[]}'\n"
    "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"draft\"}]}}'\n"
    "printf '%s\\n' '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"\\n  Chúc mừng!  \\n\"}'\n";

std::string python_canonical(const fs::path& file) {
  return run_program({"/usr/bin/python3", "-c",
                      "import json,sys\n"
                      "v=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'))\n"
                      "sys.stdout.write(json.dumps(v,sort_keys=True,separators=(',',':'))+'\\n')\n",
                      file.string()})
      .stdout_bytes;
}

}  // namespace

TEST(ClaudeJob, SendsNineArgumentsAndOneCanonicalMessageLine) {
  AiCliSandbox box;
  box.tool("claude", kClaudeAnswers);
  const std::string png64 = base64_of(png_bytes(), box.root() / "s");
  const std::string jpg64 = base64_of(jpg_bytes(), box.root() / "s");
  const std::string webp64 = base64_of(webp_bytes(), box.root() / "s");
  // Vietnamese, an emoji, quotes, a backslash, a tab and DEL: the line stays ASCII as Python writes it.
  const std::string prompt = "Viết lời chúc \"cưới\" 💍 cho C:\\album\tđẹp\x7f";
  // Only the WebP data is padded with white space. The expected message below holds the bare
  // webp64, so the padding must be gone before the data is sent.
  Json images = Json::array({AiCliSandbox::image("image/png", png64), AiCliSandbox::image("image/jpeg", jpg64),
                             AiCliSandbox::image("image/webp", "\n " + webp64 + " \n")});
  Reply r = box.call("ai_cli_run", AiCliSandbox::request("ai-claude", "claude", "text", "\n  " + prompt + " \n", images));
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  // The text has lost the white space around it, and the model comes from the init event. The
  // warning line that is not JSON must not spoil the parse, and the assistant's "draft" must not
  // be taken for the answer.
  EXPECT_EQ(r.body, R"({"text":"Chúc mừng!","imagePath":null,"cli":"claude","model":"claude-stand-in-1"})");

  // The script ends each argument with NUL, so an empty argument keeps its own place in the list.
  // The prompt is absent here because it travels on standard input.
  EXPECT_EQ(read_nul_list(box.log("claude.args")),
            (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format", "stream-json",
                                      "--verbose", "--tools", "", "--no-session-persistence"}));
  const std::string line = read_file(box.log("claude.stdin"));
  EXPECT_EQ(python_canonical(box.log("claude.stdin")), line);
  EXPECT_EQ(line.find_first_of("\x7f\x80\xff"), std::string::npos);
  // The tool reads one JSON message per line, so a raw line feed inside the message would split it
  // in two.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);

  // Builds one image block as the message should carry it, with the media type and the base64 data
  // under "source".
  auto item = [](const std::string& media, const std::string& data) {
    return Json{{"source", Json{{"data", data}, {"media_type", media}, {"type", "base64"}}}, {"type", "image"}};
  };
  // Order matters inside "content": the images keep the order of the request and the trimmed
  // prompt comes last.
  Json expected = {
      {"message",
       Json{{"content", Json::array({item("image/png", png64), item("image/jpeg", jpg64), item("image/webp", webp64),
                                     Json{{"text", prompt}, {"type", "text"}}})},
            {"role", "user"}}},
      {"type", "user"}};
  // A line that does not parse becomes a null Json, which fails the comparison instead of
  // throwing.
  EXPECT_EQ(parse_json_strict(line).value_or(Json()), expected);
  // The images also lie in the job folder while the tool runs; the folder is gone now.
  EXPECT_FALSE(fs::exists(box.jobs_folder() / "ai-claude"));
}

TEST(ClaudeJob, ChildSeesOnlyAllowListedVariablesSafeModeAndThreeDescriptors) {
  AiCliSandbox box;
  // The stand-in reads its message and waits; the test reads its environment
  // as the runner gave it, then lets it become a plain sleeper whose open
  // descriptors are only what it inherited (the shell keeps its script open).
  const fs::path go = box.root() / "go";
  // The pid is written under a temporary name and then renamed, so the waiting test cannot read a
  // half-written file. The final exec keeps the same pid, which lets one /proc folder serve for
  // both the shell and the sleeper.
  box.tool("claude", "cat > /dev/null\necho $$ > \"$LOG/claude.pid.tmp\"\nmv \"$LOG/claude.pid.tmp\" \"$LOG/claude.pid\"\n"
                     "while [ ! -e " + sh_quote(go.string()) + " ]; do sleep 0.05; done\nexec sleep 300\n");
  auto run = box.start("ai_cli_run", AiCliSandbox::request("ai-env", "claude", "text", "hi"));
  ASSERT_TRUE(wait_for_file(box.log("claude.pid")));
  const std::string pid_text = read_file(box.log("claude.pid"));
  const std::string pid = pid_text.substr(0, pid_text.find('\n'));
  const fs::path proc = fs::path("/proc") / pid;

  // This must happen before the go file is written: /proc shows the environment given at the last
  // exec, and exec sleep replaces it with what the shell exports.
  std::vector<std::string> environ = read_nul_list(proc / "environ");
  std::map<std::string, std::string> env;
  // Splits at the first "=", so a value may itself contain that sign.
  for (const auto& e : environ) env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  const auto& allowed = cli_environment_allow_list();
  for (const auto& [name, value] : env) {
    // PATH and CLAUDE_CODE_SAFE_MODE are accepted by name because they are set to values of the
    // runner's own, which the checks below pin.
    bool ok = name == "PATH" || name == "CLAUDE_CODE_SAFE_MODE" ||
              std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    EXPECT_TRUE(ok) << name << "=" << value;
  }
  EXPECT_EQ(env["CLAUDE_CODE_SAFE_MODE"], "1");
  EXPECT_EQ(env["HOME"], box.home().string());
  EXPECT_EQ(env["HTTPS_PROXY"], "http://127.0.0.1:9");
  // Counts cannot be negative, so a zero sum proves that all three variables are absent.
  EXPECT_EQ(env.count("NODE_OPTIONS") + env.count("DYLD_INSERT_LIBRARIES") + env.count("NUBO_TEST_SECRET"), 0u);
  const std::string path = env["PATH"];
  // With position 0, rfind can match only at the very start, so this tests for a prefix: the fixed
  // folders must come first and in this order.
  EXPECT_EQ(path.rfind("/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin:", 0), 0u) << path;
  EXPECT_NE(path.find(box.bin().string()), std::string::npos) << path;

  write_file(go, "go");
  // Polls for up to 30 seconds (3000 times 10 ms) until the process name changes, which shows that
  // the exec has happened. Looking at descriptors earlier would also find the one the shell holds
  // for its script.
  for (int i = 0; i < 3000 && read_file(proc / "comm") != "sleep\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(read_file(proc / "comm"), "sleep\n");
  // sleep may hold a locale file for a moment while it starts; an inherited
  // descriptor would stay for good.
  const std::set<std::string> standard{"0", "1", "2"};
  std::set<std::string> fds;
  // Tries for about 3 seconds and keeps the last set seen, so a failure prints the descriptors
  // that stayed. Comparing whole sets also catches a missing standard stream.
  for (int i = 0; i < 300; ++i) {
    fds.clear();
    for (const auto& e : fs::directory_iterator(proc / "fd")) fds.insert(e.path().filename().string());
    if (fds == standard) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fds, standard);
  // Its own process group.
  std::string stat = read_file(proc / "stat");
  // The process name stands in parentheses and may itself hold spaces or parentheses, so parsing
  // starts after the last ")". For "123 (sleep) S 1 123" the rest is "S 1 123": state, parent and
  // process group.
  std::string after_name = stat.substr(stat.rfind(')') + 2);
  std::istringstream fields(after_name);
  std::string state, ppid, pgrp;
  fields >> state >> ppid >> pgrp;
  // A group number equal to the pid means that the child leads its own group, so a signal to the
  // group reaches its descendants there without touching the test process.
  EXPECT_EQ(pgrp, pid);

  EXPECT_EQ(box.ok("ai_cli_cancel", Json{{"jobId", "ai-env"}}), Json(true));
  // The reply is collected before the next check, because get() waits until the cancelled job has
  // ended.
  EXPECT_EQ(run.get().body, R"({"code":"cancelled","message":"Claude Code was stopped"})");
  // A process that was killed but not yet waited for would still have its /proc folder, so this
  // also shows that it was reaped.
  EXPECT_FALSE(fs::exists(proc / "environ"));
}

TEST(ClaudeResult, ReadsEventsAsOneObjectAnArrayOrJsonLines) {
  const std::string success = R"({"type":"result","subtype":"success","is_error":false,"result":"  answer \n"})";
  struct Case {
    std::string name, out;
    std::string text;
    std::optional<std::string> model;
  };
  // The pretty object spans several lines, so reading line by line alone would not find it. In
  // JSON lines, blank, broken and plain-text lines are skipped and a trailing carriage return does
  // no harm. The choice differs by event: the first init gives the model, but the last result
  // gives the answer. A model that is not a string leaves the field empty without failing the run.
  const std::vector<Case> cases = {
      {"pretty object", "{\n  \"type\": \"result\",\n  \"subtype\": \"success\",\n  \"result\": \"one\"\n}\n", "one",
       std::nullopt},
      {"array", R"([{"type":"system","subtype":"init","model":"m1"},)" + success + "]", "answer", "m1"},
      {"lines with noise", "Update available!\n" + std::string(R"({"type":"system","subtype":"init","model":"m2"})") +
                               "\n\n{broken\n" + success + "\r\n",
       "answer", "m2"},
      {"last result counts",
       std::string(R"({"type":"result","subtype":"success","result":"first"})") + "\n" +
           R"({"type":"result","subtype":"success","result":"second"})",
       "second", std::nullopt},
      {"model not a string", R"({"type":"system","subtype":"init","model":7})" "\n" + success, "answer", std::nullopt},
      {"first init counts",
       std::string(R"({"type":"system","subtype":"init","model":"a"})") + "\n" +
           R"({"type":"system","subtype":"init","model":"b"})" + "\n" + success,
       "answer", "a"},
  };
  for (const auto& c : cases) {
    AiCliRunResult r = claude_result(output(c.out));
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.model, c.model) << c.name;
    EXPECT_EQ(r.cli, AiCliKind::Claude);
    EXPECT_FALSE(r.image_path);
  }
}

TEST(ClaudeResult, FailuresAreWordedAndClassified) {
  struct Case {
    std::string name;
    CliRunOutput out;
    ErrorCode code;
    std::string message;
  };
  // The message takes the first text that is not blank: the result, then the subtype, then a fixed
  // phrase. Standard error supplies the message when there is no result event; otherwise it only
  // helps to choose the code, as in "usage in stderr", where the message stays
  // error_during_execution. A non-zero status overrides a success event, so " partial " becomes
  // the failure text and not an answer. The 256 there is exit code 1 as wait encodes it (1 << 8).
  const std::vector<Case> cases = {
      {"nothing at all", output(""), ErrorCode::ExternalTool, "Claude Code: it exited without an answer"},
      {"no result, sign-in hint", output("not json", "Invalid session. Please run /login\n", 1),
       ErrorCode::NotSignedIn, "Claude Code: Invalid session. Please run /login"},
      {"is_error with result",
       output(R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login"})",
              "", 1),
       ErrorCode::NotSignedIn, "Claude Code: Not logged in · Please run /login"},
      {"usage in stderr",
       output(R"({"type":"result","subtype":"error_during_execution","is_error":true})", "API Error: 429 quota"),
       ErrorCode::UsageLimit, "Claude Code: error_during_execution"},
      {"other subtype", output(R"({"type":"result","subtype":"error_max_turns"})"), ErrorCode::ExternalTool,
       "Claude Code: error_max_turns"},
      {"no result nor subtype", output(R"({"type":"result","is_error":true,"result":"  "})"), ErrorCode::ExternalTool,
       "Claude Code: it reported an error"},
      {"success but non-zero exit", output(R"({"type":"result","subtype":"success","result":""})", "", 256),
       ErrorCode::ExternalTool, "Claude Code: success"},
      {"success, exit 1, result text", output(R"({"type":"result","subtype":"success","result":" partial "})", "", 256),
       ErrorCode::ExternalTool, "Claude Code: partial"},
      {"empty answer", output(R"({"type":"result","subtype":"success","result":" \n "})"), ErrorCode::ExternalTool,
       "Claude Code: it returned no answer"},
      {"result not a string", output(R"({"type":"result","subtype":"success","result":42})"), ErrorCode::ExternalTool,
       "Claude Code: it returned no answer"},
  };
  for (const auto& c : cases) {
    CommandError e = error_of([&] { claude_result(c.out); });
    EXPECT_EQ(e.code(), c.code) << c.name;
    EXPECT_EQ(e.message(), c.message) << c.name;
  }
}

TEST(ClaudeJob, FloodedStreamsEndAsTheLabelAndSixHundredCharacters) {
  AiCliSandbox box;
  // Each stream gets 40 MiB (41943040 bytes), and both are written at the same time. A runner that
  // drained one pipe to its end before the other would leave the tool blocked on a full pipe. The
  // script's wait lets the background writer finish before exit 1.
  box.tool("claude",
           "cat > /dev/null\n"
           "head -c 41943040 /dev/zero | tr '\\0' o &\n"
           "head -c 41943040 /dev/zero | tr '\\0' e >&2\nwait\nexit 1\n");
  Json e = box.error_json("ai_cli_run", AiCliSandbox::request("ai-flood", "claude", "text", "hi"));
  EXPECT_EQ(e.value("code", ""), "external_tool");
  // The flood of "o" holds no result event, so the message is taken from standard error.
  EXPECT_EQ(e.value("message", ""), "Claude Code: " + std::string(600, 'e'));
  EXPECT_FALSE(fs::exists(box.jobs_folder() / "ai-flood"));
}
