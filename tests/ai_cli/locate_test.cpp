/*
 * Checks how a tool's executable is found: folders are gathered from the login shell's PATH, a
 * fixed list, the home folder and the application's PATH, then searched in order for the first
 * file that may be used. Building the list and parsing the shell's output are tested with plain
 * values. Other tests set SHELL or HOME for the whole test process and put them back through
 * EnvRestore. A LoginShellPath object keeps its first answer, even a failed one, so each test that
 * needs one makes its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "ai_cli/locate.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::ai_cli;
using namespace nubo::testing;

namespace {

// Compares text because fs::path treats repeated slashes as one: `/opt//x` equals `/opt/x` as a
// path, and a changed spelling would go unnoticed.
std::vector<std::string> dir_texts(const CliSearchLocations& l) {
  std::vector<std::string> out;
  for (const auto& d : l.dirs) out.push_back(d.string());
  return out;
}

// Field <n> (from 1) of the user's entry in the user database, by getent.
std::string passwd_field(int n) {
  std::string line = run_program({"/usr/bin/getent", "passwd", std::to_string(::getuid())}).stdout_bytes;
  std::size_t start = 0;
  // Steps over n - 1 colons, so field 6 is the home folder and field 7 the shell. The shell is the
  // last field and ends at the newline, which is why the search below looks for either character.
  for (int i = 1; i < n; ++i) start = line.find(':', start) + 1;
  std::size_t end = line.find_first_of(":\n", start);
  return line.substr(start, end - start);
}

// Must be created before the first change to the variables it names, as it saves their values at
// that point. Restoring in the destructor also covers a test that leaves early through a failed
// ASSERT.
class EnvRestore {
 public:
  explicit EnvRestore(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      // Copies the text, since the pointer from getenv may no longer be valid after a later
      // setenv. An unset variable is kept apart from an empty one, so it ends up unset again.
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvRestore() {
    for (auto& [n, v] : saved_) {
      if (v) ::setenv(n.c_str(), v->c_str(), 1);
      else ::unsetenv(n.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(CliSearchLocations, LoginPathFirstThenFixedHomeAndAppFoldersWithoutDuplicates) {
  SearchInputs in;
  // The empty entry and `.` are dropped, as is `bin` further down, because they are not absolute.
  // `/usr/bin/` and `/usr/./local/bin` name folders already listed. `/home/ana/tools//` is new and
  // keeps its spelling, and `/home/ana/tools` after it counts as the same folder.
  in.login_path = "/opt/homebrew/bin:/usr/bin::.";
  in.home = "/home/ana";
  in.app_path = "/usr/bin/:bin:/usr/./local/bin:/home/ana/tools//:/home/ana/tools";
  CliSearchLocations l = build_search_locations(in);
  EXPECT_EQ(dir_texts(l), (std::vector<std::string>{
                              "/opt/homebrew/bin", "/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/sbin",
                              "/home/linuxbrew/.linuxbrew/bin", "/snap/bin", "/home/ana/.npm-global/bin",
                              "/home/ana/.local/bin", "/home/ana/.bun/bin", "/home/ana/tools//"}));

  // Without a login PATH and a home, only the fixed folders and the app's PATH.
  CliSearchLocations bare = build_search_locations(SearchInputs{std::nullopt, std::nullopt, "//opt//x/"});
  std::vector<std::string> expect = fixed_tool_folders();
  expect.push_back("//opt//x/");
  EXPECT_EQ(dir_texts(bare), expect);
}

TEST(CliSearchLocations, LoginShellOutputBetweenItsMarkers) {
  // Startup files may print text of their own, so only what lies between the first start marker
  // and the end marker after it counts, trimmed. Blank text or markers in the wrong order give no
  // path. The lone byte C3 is incomplete UTF-8 and becomes the replacement character, EF BF BD.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Welcome!\n__NUBO_PATH_START__/a:/b__NUBO_PATH_END__\nBye\n", "/a:/b"},
      {"__NUBO_PATH_START__  /a:/b \n__NUBO_PATH_END__", "/a:/b"},
      {"__NUBO_PATH_START____NUBO_PATH_END__", std::nullopt},
      {"__NUBO_PATH_START__ \t __NUBO_PATH_END__", std::nullopt},
      {"__NUBO_PATH_END__/a__NUBO_PATH_START__/b", std::nullopt},
      {"/usr/bin:/bin", std::nullopt},
      {"__NUBO_PATH_START__/a__NUBO_PATH_END__/b__NUBO_PATH_END__", "/a"},
      {"__NUBO_PATH_START__/caf\xC3__NUBO_PATH_END__", "/caf\xEF\xBF\xBD"},
  };
  for (const auto& [out, path] : cases) EXPECT_EQ(parse_login_shell_output(out), path) << out;
}

TEST(CliSearchLocations, ShellAndHomeFallBackToTheUserDatabase) {
  EnvRestore restore({"SHELL", "HOME"});
  const std::string db_shell = passwd_field(7), db_home = passwd_field(6);
  ASSERT_FALSE(db_shell.empty());
  // An empty value and names that are not absolute paths are passed over in favour of the user
  // database.
  for (const char* value : {"", "zsh", "bin/zsh"}) {
    ::setenv("SHELL", value, 1);
    EXPECT_EQ(login_shell_program(), db_shell) << value;
  }
  ::unsetenv("SHELL");
  EXPECT_EQ(login_shell_program(), db_shell);
  ::setenv("SHELL", "/bin/dash", 1);
  EXPECT_EQ(login_shell_program(), "/bin/dash");

  ::unsetenv("HOME");
  EXPECT_EQ(user_home_folder(), fs::path(db_home));
  ::setenv("HOME", "", 1);
  EXPECT_EQ(user_home_folder(), fs::path(db_home));
  ::setenv("HOME", "/elsewhere", 1);
  EXPECT_EQ(user_home_folder(), fs::path("/elsewhere"));
}

TEST(LocateCli, SkipsUnsafeCandidatesAndKeepsLinksAsFound) {
  TempDir dir;
  const fs::path attacker = dir / "attacker", plain = dir / "plain", good = dir / "good", tools = dir / "tools";
  for (const auto& d : {attacker, plain, good, tools}) fs::create_directories(d);
  // Writable by others, owned by another user, not executable, a folder, group-writable: all skipped.
  write_script(attacker / "codex", "echo attacker\n", 0777);
  write_script(attacker / "claude", "echo attacker\n", 0755);
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown((attacker / "claude").c_str(), 65534, 65534), 0);
  write_script(plain / "codex", "echo plain\n", 0644);
  fs::create_directories(plain / "claude");
  write_script(tools / "codex", "echo tool\n", 0775);
  // Accepted: a link to an executable script (the link's own path is kept).
  write_script(tools / "real-claude", "echo claude\n", 0700);
  fs::create_symlink(tools / "real-claude", good / "claude");
  // Execute permission for the owner is enough; the file need not be readable to be found.
  write_script(good / "codex", "echo codex\n", 0100);

  CliSearchLocations l;
  // The usable folder comes last, so each candidate before it has to be refused for the test to
  // pass. A folder that does not exist must not stop the search.
  l.dirs = {dir / "missing", attacker, plain, tools, good};
  auto codex = locate_cli(l, AiCliKind::Codex);
  auto claude = locate_cli(l, AiCliKind::Claude);
  ASSERT_TRUE(codex && claude);
  EXPECT_EQ(codex->executable, good / "codex");
  EXPECT_EQ(claude->executable, good / "claude");
  // The search path holds all the folders in order, including the missing one and those whose
  // files were refused.
  const std::string joined = (dir / "missing").string() + ":" + attacker.string() + ":" + plain.string() + ":" +
                             tools.string() + ":" + good.string();
  EXPECT_EQ(codex->search_path, joined);

  // A folder whose name holds ":" cannot be written in PATH.
  const fs::path odd = dir / "a:b";
  fs::create_directories(odd);
  write_script(odd / "claude", "echo odd\n");
  CliSearchLocations with_colon;
  with_colon.dirs = {odd};
  // The tool is found, but its folder is left out of the search path, where `a:b` would read as
  // two entries. Nothing else remains, so the fixed default is used.
  EXPECT_EQ(locate_cli(with_colon, AiCliKind::Claude)->search_path, "/usr/bin:/bin");
  with_colon.dirs = {dir / "missing"};
  EXPECT_EQ(locate_cli(with_colon, AiCliKind::Codex), std::nullopt);
}

TEST(LoginShellPath, HangingShellIsKilledAtFourSecondsAndAskedOnce) {
  TempDir dir;
  EnvRestore restore({"SHELL"});
  const fs::path starts = dir / "starts";
  const fs::path shell = write_script(dir / "slow-login-shell",
                                      "echo started >> " + sh_quote(starts.string()) + "\nsleep 600\n");
  ::setenv("SHELL", shell.c_str(), 1);
  LoginShellPath probe;
  // Each caller writes its own slot, and the join comes before the slots are read. Whichever of
  // the first two calls comes first starts the shell; the other has to wait for the same answer.
  // The third asks after the failure and must not start the shell again.
  std::optional<std::string> seen[3];
  std::thread waiting([&] { seen[0] = probe.get(); });
  seen[1] = probe.get();
  waiting.join();
  seen[2] = probe.get();
  for (const auto& s : seen) EXPECT_EQ(s, std::nullopt);
  EXPECT_EQ(read_file(starts), "started\n");
  EXPECT_FALSE(process_remains(shell.string()));
}

TEST(LoginShellPath, AnswersTheShellsPathOnce) {
  TempDir dir;
  EnvRestore restore({"SHELL"});
  const fs::path starts = dir / "starts";
  // Prints text before and after the evaluated command, as a login shell's startup files may; only
  // the path between the markers may come back.
  const fs::path shell = write_script(dir / "login-shell",
                                      "echo started >> " + sh_quote(starts.string()) +
                                          "\necho 'Last login: today'\nPATH=/from/login:/usr/bin\n"
                                          "[ \"$1\" = -lc ] && eval \"$2\"\necho '(motd)'\n");
  ::setenv("SHELL", shell.c_str(), 1);
  LoginShellPath probe;
  EXPECT_EQ(probe.get(), "/from/login:/usr/bin");
  // Answered from the kept value, as the single line in the starts file confirms.
  EXPECT_EQ(probe.get(), "/from/login:/usr/bin");
  EXPECT_EQ(read_file(starts), "started\n");
}
