/*
 * Runs tool detection at three depths: the ai_cli_detect command in a sandbox, the sign-in readers
 * and probe_cli called directly, and the nubo-cmd program as a process of its own. Shell scripts
 * stand in for the tools; they branch on their first argument and can append what they saw to log
 * files, which the tests read back once the call has returned. Some tests write a new script under
 * the same tool name between probes, so a probe has to run the tool again for its answer. The last
 * test needs root, because it gives a file to another user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ai_cli/detect.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::ai_cli;
using namespace nubo::testing;

namespace {

// Pairs the output of one finished run with the status a reader should make of it. The detail is
// compared for signed-out cases too, since it is the text that explains them.
struct SignInCase {
  std::string name;
  CliRunOutput out;
  bool signed_in;
  std::string detail;
};

// Takes the reader as a function pointer, so the Codex and Claude tables share one loop. A fresh
// status for each case keeps a value set by one case from passing the next.
void check_sign_in(void (*read)(const CliRunOutput&, AiCliStatus&), const std::vector<SignInCase>& cases) {
  for (const auto& c : cases) {
    AiCliStatus s;
    read(c.out, s);
    EXPECT_EQ(s.signed_in, c.signed_in) << c.name;
    EXPECT_EQ(s.detail, c.detail) << c.name;
  }
}

// The body of a stand-in that runs one command for `--version` and another for its sign-in check.
std::string answering(const std::string& version_body, const std::string& status_body) {
  // Both bodies run inside a `case` branch, so they may hold several commands, and an `exit` in
  // one ends the script with that status. The `*)` branch takes any first argument other than
  // `--version`, which covers both `login status` and `auth status`.
  return "case \"$1\" in\n--version) " + version_body + " ;;\n*) " + status_body + " ;;\nesac\n";
}

}  // namespace

TEST(AiCliDetect, NeitherToolInstalled) {
  AiCliSandbox box;
  Reply r = box.call("ai_cli_detect", Json::object());
  // Compared as raw text, so the key order and the explicit nulls count as well. A missing tool is
  // an entry in the list, not an error of the command.
  EXPECT_EQ(r.body,
            R"([{"id":"codex","path":null,"version":null,"signedIn":false,"detail":"Codex is not installed"},)"
            R"({"id":"claude","path":null,"version":null,"signedIn":false,"detail":"Claude Code is not installed"}])");
}

TEST(AiCliDetect, BothToolsProbedWithTheirOwnArguments) {
  AiCliSandbox box;
  // The logging stands before the `case`, so both runs append to it. The version output starts
  // with a blank line and a line of blanks; the expected version is the first line with text,
  // trimmed of its spaces and carriage return, and `more` is dropped. The sign-in line goes to
  // stderr and must still be found.
  box.tool("codex", "printf '%s\\0' \"$@\" >> \"$LOG/codex.args\"\npwd >> \"$LOG/codex.cwd\"\n" +
                        answering("printf '\\n  \\r\\ncodex-cli 0.99.0  \\r\\nmore\\n'",
                                  "echo 'Logged in using ChatGPT' >&2"));
  // Exits with 9 before answering unless the variable is 1, so the expected version and sign-in
  // show that both runs received it.
  box.tool("claude", "printf '%s\\0' \"$@\" >> \"$LOG/claude.args\"\n"
                     "[ \"$CLAUDE_CODE_SAFE_MODE\" = 1 ] || exit 9\n" +
                         answering("echo '2.1.0 (Claude Code)'",
                                   "echo '{\"loggedIn\":true,\"authMethod\":\"oauth\",\"subscriptionType\":\"pro\"}'"));
  Json r = box.ok("ai_cli_detect", Json::object());
  Json expected = Json::array();
  expected.push_back(Json{{"id", "codex"}, {"path", (box.bin() / "codex").string()}, {"version", "codex-cli 0.99.0"},
                          {"signedIn", true}, {"detail", "Logged in using ChatGPT"}});
  expected.push_back(Json{{"id", "claude"}, {"path", (box.bin() / "claude").string()},
                          {"version", "2.1.0 (Claude Code)"}, {"signedIn", true}, {"detail", "oauth (pro)"}});
  EXPECT_EQ(r, expected);
  // Arguments are appended with a NUL after each, so two runs read as one flat list: `--version`
  // from the first, `login` and `status` from the second.
  EXPECT_EQ(read_nul_list(box.log("codex.args")), (std::vector<std::string>{"--version", "login", "status"}));
  EXPECT_EQ(read_nul_list(box.log("claude.args")), (std::vector<std::string>{"--version", "auth", "status"}));
  const char* tmp = std::getenv("TMPDIR");
  const std::string work = tmp && *tmp ? tmp : "/tmp";
  // One line for each of the two runs: both start in the temporary folder, not in the folder the
  // test was started from.
  EXPECT_EQ(read_file(box.log("codex.cwd")), work + "\n" + work + "\n");
}

TEST(AiCliDetect, CodexSignInLine) {
  // The third argument is a wait status, where exit code 1 is 1 * 256 = 256. Signed in needs both
  // a matching line, in upper or lower case, and exit code 0. Stderr is read only when stdout is
  // blank: `Hello` on stdout hides `Logged in` on stderr.
  check_sign_in(read_codex_sign_in, {
      {"signed in", output("\n  Logged in using an API key - sk-***\n"), true, "Logged in using an API key - sk-***"},
      {"not logged in, exit 1", output("Not logged in\n", "", 256), false, "Not logged in"},
      {"signed-in line but exit 1", output("Logged in using ChatGPT\n", "", 256), false, "Logged in using ChatGPT"},
      {"stderr only", output(" \n", "LOGGED IN using ChatGPT\n"), true, "LOGGED IN using ChatGPT"},
      {"stdout first", output("Hello\n", "Logged in\n"), false, "Hello"},
      {"nothing", output(""), false, ""},
  });
}

TEST(AiCliDetect, ClaudeSignInJson) {
  // Here the JSON decides and not the exit code: `loggedIn` true with status 256 is still signed
  // in. It must be a real boolean in an object. A method that is not a string falls back to
  // `signed in`, so 3 with `max` gives `signed in (max)`. Output of another shape becomes the
  // detail, with stderr ahead of stdout.
  check_sign_in(read_claude_sign_in, {
      {"oauth pro", output(R"({"loggedIn":true,"authMethod":"oauth","subscriptionType":"pro"})"), true, "oauth (pro)"},
      {"oauth", output(R"({"loggedIn": true, "authMethod": "oauth"})" "\n", "", 256), true, "oauth"},
      {"method not a string", output(R"({"loggedIn":true,"authMethod":3,"subscriptionType":"max"})"), true,
       "signed in (max)"},
      {"no method", output(R"({"loggedIn":true})"), true, "signed in"},
      {"logged out", output(R"({"loggedIn":false,"authMethod":"none"})", "", 256), false, "Not logged in"},
      {"plain text", output("You are logged in\n", "warning: config unreadable\n"), false, "warning: config unreadable"},
      {"loggedIn as text", output(R"({"loggedIn":"true"})"), false, R"({"loggedIn":"true"})"},
      {"an array", output("[true]"), false, "[true]"},
      {"nothing", output(""), false, "The sign-in state could not be read"},
  });
}

TEST(AiCliDetect, HangingVersionRunIsKilledAndTheSignInStillAsked) {
  AiCliSandbox box;
  // The child runs in the background and inherits the script's output, so ending the shell alone
  // would leave it alive. Its own file gives it a path by which it can be looked for afterwards.
  const fs::path lingerer = write_script(box.root() / "version-child", "while :; do sleep 1; done\n");
  box.tool("codex", answering(sh_quote(lingerer.string()) + " & while :; do sleep 1; done",
                              "echo 'Not logged in' >&2; exit 1"));
  // The one-second limit holds for each run separately: the version run uses up its own, and the
  // sign-in run still has time to answer.
  AiCliStatus s = probe_cli(cli_search_locations(), AiCliKind::Codex, std::chrono::seconds(1));
  EXPECT_EQ(s.version, std::nullopt);
  EXPECT_FALSE(s.signed_in);
  EXPECT_EQ(s.detail, "Not logged in");
  EXPECT_FALSE(process_remains(lingerer.string()));

  // A hanging sign-in run: its failure is the detail.
  box.tool("codex", answering("echo v1", "while :; do sleep 1; done"));
  AiCliStatus hung = probe_cli(cli_search_locations(), AiCliKind::Codex, std::chrono::seconds(1));
  EXPECT_EQ(hung.version, "v1");
  EXPECT_EQ(hung.detail, "Codex did not finish within 1 s");

  // A version run that fails leaves no version.
  box.tool("codex", answering("echo v2; exit 3", "echo 'Logged in'"));
  // The exit code outweighs the output: `v2` was printed, but exit 3 discards it. The sign-in
  // answer does not depend on the version run.
  AiCliStatus failed = probe_cli(cli_search_locations(), AiCliKind::Codex);
  EXPECT_EQ(failed.version, std::nullopt);
  EXPECT_TRUE(failed.signed_in);
}

// The whole program in a process of its own (the login shell is asked once
// per process): an attacker's folder comes first in the login shell's PATH,
// and a login shell that hangs.
TEST(AiCliDetect, ProgramSkipsUnsafeToolsFirstInThePathAndAsksAHangingLoginShellOnce) {
  TempDir root;
  const fs::path home = root / "home", attacker = root / "attacker", good = root / "good", logs = root / "logs";
  for (const auto& d : {home, attacker, good, logs}) fs::create_directories(d);
  // Either script would leave a marker in the logs folder if it were started, which tells a
  // skipped tool from one that ran and was ignored. This one is refused for its mode, the next for
  // its owner.
  write_script(attacker / "codex", "echo attacker > " + sh_quote((logs / "attacker").string()) + "\n", 0777);
  write_script(attacker / "claude", "echo attacker > " + sh_quote((logs / "attacker").string()) + "\n");
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown((attacker / "claude").c_str(), 65534, 65534), 0);
  write_script(good / "codex", answering("echo codex-cli 1.0", "echo 'Logged in using ChatGPT'"));
  write_script(good / "claude", answering("echo '2.0 (Claude Code)'", "echo '{\"loggedIn\":false}'; exit 1"));

  // Runs the commands of a script file in a new process. HOME points to an empty folder, so no
  // tool can turn up below it, and the cache and data folders stay inside the temporary root.
  auto run_cmd = [&](const fs::path& shell, const std::string& script, const std::string& path) {
    write_file(root / "script.jsonl", script);
    ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd", {"--script", (root / "script.jsonl").string()}};
    cmd.env = std::map<std::string, std::string>{{"HOME", home.string()},
                                                 {"XDG_CACHE_HOME", (root / "cache").string()},
                                                 {"XDG_DATA_HOME", (root / "data").string()},
                                                 {"PATH", path},
                                                 {"SHELL", shell.string()}};
    return run_tool_with_timeout(cmd, 120, "nubo-cmd").stdout_bytes;
  };
  const std::string detect = "{\"command\":\"ai_cli_detect\",\"args\":{}}\n";
  const std::string found =
      "result: [{\"id\":\"codex\",\"path\":\"" + (good / "codex").string() +
      "\",\"version\":\"codex-cli 1.0\",\"signedIn\":true,\"detail\":\"Logged in using ChatGPT\"},"
      "{\"id\":\"claude\",\"path\":\"" + (good / "claude").string() +
      "\",\"version\":\"2.0 (Claude Code)\",\"signedIn\":false,\"detail\":\"Not logged in\"}]\n";

  // Called as `-lc <command>`, it evaluates the command with its own PATH. The application's PATH
  // below holds only system folders, so finding the tools in `good` shows that the login shell's
  // answer was used.
  const fs::path login = write_script(root / "login-shell",
                                      "PATH=" + sh_quote(attacker.string() + ":" + good.string() + ":/usr/bin:/bin") +
                                          "\n[ \"$1\" = -lc ] && eval \"$2\"\n");
  EXPECT_EQ(run_cmd(login, detect, "/usr/bin:/bin"), found);
  EXPECT_FALSE(fs::exists(logs / "attacker"));

  // A login shell that never answers: killed at 4 s, not asked again; the
  // tools are then found through the application's PATH.
  const fs::path starts = logs / "login-starts";
  const fs::path hanging = write_script(root / "hanging-login-shell",
                                        "echo started >> " + sh_quote(starts.string()) + "\nsleep 600\n");
  // Two detections in one process give the result twice but only one line in the starts file, so
  // the second reuses the failed answer.
  EXPECT_EQ(run_cmd(hanging, detect + detect, good.string() + ":/usr/bin:/bin"), found + found);
  EXPECT_EQ(read_file(starts), "started\n");
  EXPECT_FALSE(process_remains(hanging.string()));
}
