// A template import killed at any moment (SIGKILL, no chance to clean up):
// after the next start the library lists either no new template or a whole
// one, and no temporary is left anywhere in it. The real program (nubo-cmd)
// does the import, in a process of its own that the test kills.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_test_support.hpp"
#include "core/json.hpp"
#include "imaging_engine/image.hpp"
#include "raw_zip.hpp"

using namespace nubo;
using namespace nubo::testing_support;

namespace {

using Clock = std::chrono::steady_clock;

struct Library {
  TempFolder home;
  fs::path work = home / "work";
  fs::path root = home / "xdg-data" / "com.nubo.album" / "user-templates";

  // Starts nubo-cmd with one call; its output goes to `out`.
  pid_t start(const std::string& command, const Json& args, const fs::path& out,
              const fs::path& err = "/dev/null") const {
    std::string tool = std::string(NUBO_BIN_DIR) + "/nubo-cmd";
    std::string grant = work.string() + ":w", json = json_dump(args);
    std::string cache = (home / "xdg-cache").string(), data = (home / "xdg-data").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ::dup2(fd, 1);
      ::dup2(err_fd, 2);
      ::execl(tool.c_str(), "nubo-cmd", "--grant", grant.c_str(), command.c_str(), json.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  // Runs one call to its end; answers its output line, or how it ended and
  // what it printed on stderr when it printed nothing.
  std::string run(const std::string& command, const Json& args) const {
    fs::path out = work / "out.txt", err = work / "err.txt";
    pid_t pid = start(command, args, out, err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string answer = read_file(out);
    if (!answer.empty()) return answer;
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status));
    return "(no output; " + how + ") " + read_file(err);
  }
};

// Every name below `root` that begins with a dot: staging folders and temporaries.
std::vector<std::string> temporaries(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename().string().starts_with(".")) out.push_back(fs::relative(e.path(), root).string());
  }
  return out;
}

}  // namespace

TEST(TemplateImportKill, EveryKillLeavesNoTemplateOrAWholeOne) {
  Library lib;
  fs::create_directories(lib.work);
  // Six 1 MiB images (a PNG header, then noise), stored.
  std::map<std::string, std::string> files;
  std::vector<RawEntry> entries = {
      raw_entry("meta.json",
                json_dump(Json{{"format", "nubo-template-archive"}, {"version", 1}, {"name", "Killed"},
                               {"pageMode", "single"}, {"widthMm", 200.0}, {"heightMm", 200.0},
                               {"previewFile", "p0.png"}}),
                true),
      raw_entry("template.json", R"({"format":"nubo-template","pageMode":"single","version":1})", true)};
  for (int i = 0; i < 6; ++i) {
    std::string name = "p" + std::to_string(i) + ".png";
    files[name] = encode_png(Image::blank(8, 8, 3)) + noise_bytes(1u << 20, static_cast<unsigned>(i + 1));
    entries.push_back(raw_entry(name, files[name]));
  }
  fs::path archive = lib.work / "killed.nubo-tpl";
  write_file(archive, raw_zip(entries));
  const Json args = {{"archivePath", archive.string()}};

  // One import to its end: how long a whole run takes.
  auto t0 = Clock::now();
  std::string first = lib.run("user_template_import_archive", args);
  const auto whole = Clock::now() - t0;
  ASSERT_EQ(first.rfind("result: ", 0), 0u) << first;

  // And how long a start alone takes (a listing): kills before it see nothing.
  t0 = Clock::now();
  lib.run("user_template_list", Json::object());
  auto start = (Clock::now() - t0) * 7 / 10;

  // Kills spread over the import, until 50 imports were killed while running.
  // The first runs may have been slow on a busy machine: an import that ends
  // before its kill brings the window earlier and narrows it, so the kills
  // keep landing inside runs.
  int kills = 0, attempts = 0, finished = 0, left_behind = 0;
  std::set<std::string> whole_ones;
  auto span = whole > start ? whole - start : Clock::duration::zero();
  for (; kills < 50 && attempts < 200; ++attempts) {
    auto delay = start + span * ((attempts * 37) % 100) / 100;
    pid_t pid = lib.start("user_template_import_archive", args, lib.work / "killed.txt");
    std::this_thread::sleep_for(delay);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ++kills;
      if (!temporaries(lib.root).empty()) ++left_behind;
      span = std::min<Clock::duration>(span * 21 / 20, whole > start ? whole - start : Clock::duration::zero());
    } else {
      ++finished;
      start = start * 4 / 5;
      span = span * 4 / 5;
    }

    // The next start (any command) sweeps; then the library must be whole.
    std::string listed = lib.run("user_template_list", Json::object());
    ASSERT_EQ(listed.rfind("result: ", 0), 0u) << listed;
    Json list = *parse_json_strict(listed.substr(8));
    for (const auto& item : list) {
      if (!whole_ones.insert(item["id"].get<std::string>()).second) continue;  // seen whole before
      fs::path folder = lib.root / item["id"].get<std::string>();
      ASSERT_TRUE(fs::exists(folder / "template.json")) << "attempt " << attempts << ": " << folder;
      for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(fs::exists(folder / name)) << "attempt " << attempts << ": " << name << " missing in " << folder;
        ASSERT_TRUE(read_file(folder / name) == bytes) << "attempt " << attempts << ": " << name << " differs";
      }
      EXPECT_EQ(item["previewPath"], (folder / "p0.png").string());
    }
    auto left = temporaries(lib.root);
    ASSERT_TRUE(left.empty()) << "attempt " << attempts << " left " << left.front();
  }
  EXPECT_GE(kills, 50) << "only " << kills << " of " << attempts << " imports were still running when killed (a whole import took "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count() << " ms, the kills came from "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(start).count() << " ms)";
  std::cout << "[          ] " << kills << " kills (" << left_behind << " left temporaries for the next start), "
            << finished << " imports finished, " << whole_ones.size() << " templates listed, each whole\n";
  RecordProperty("kills", kills);
  RecordProperty("finished", finished);
}
