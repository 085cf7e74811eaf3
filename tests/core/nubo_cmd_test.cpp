/*
 * Runs the nubo-cmd program as a child process and checks the text it prints, first for single
 * calls and then for a script. The helper gives the child its own home, cache and data folders
 * inside a TempDir, so the expected paths can be worked out in advance.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/tool_runner.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

std::string run_cmd(const TempDir& home, std::vector<std::string> args) {
  ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd", std::move(args)};
  // HOME and the XDG folders must lie under the same TempDir the test uses, because the expected
  // cacheDir is built from its cache folder.
  cmd.env = std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_CACHE_HOME", (home / "cache").string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"PATH", "/usr/bin:/bin"}};
  return run_tool_with_timeout(cmd, 30, "nubo-cmd").stdout_bytes;
}

}  // namespace

TEST(NuboCmd, OneCallAndScripts) {
  TempDir home;
  std::string cache = (home / "cache" / "com.nubo.album").string();
  EXPECT_EQ(run_cmd(home, {"export_Begin", "{}"}), "rejected: Command export_Begin not found\n");
  std::string paths = run_cmd(home, {"get_app_paths", "{}"});
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(paths.rfind("result: {\"cacheDir\":\"" + cache + "\",", 0), 0u) << paths;

  // A bad argument is the command's own invalid_argument error, not a rejection.
  EXPECT_EQ(run_cmd(home, {"project_library_forget", R"({"paths":[]})"}),
            "error: {\"code\":\"invalid_argument\",\"message\":\"No projects given\"}\n");
  EXPECT_EQ(run_cmd(home, {"project_library_forget", R"({"paths":"x"})"}).rfind("rejected: invalid args `paths`", 0), 0u);

  // Later calls see earlier results through $N.key.
  write_file(home / "script.jsonl",
             "{\"command\":\"get_app_paths\",\"args\":{}}\n"
             "\n"
             "{\"command\":\"no_such\",\"args\":{\"x\":\"$1.thumbDir\"}}\n"
             "{\"command\":\"get_app_paths\",\"args\":{\"ignored\":\"$1.cacheDir/x\"}}\n");
  std::string out = run_cmd(home, {"--script", (home / "script.jsonl").string()});
  auto first_nl = out.find('\n');
  ASSERT_NE(first_nl, std::string::npos);
  // The length runs from one newline to the next, so the piece keeps its closing newline.
  EXPECT_EQ(out.substr(first_nl + 1, out.find('\n', first_nl + 1) - first_nl),
            "rejected: Command no_such not found\n");
  // Four script lines give three output lines: the blank one prints nothing, and the rejected one
  // does not stop the script.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}
