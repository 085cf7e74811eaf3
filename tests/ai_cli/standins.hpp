// A sandbox for the AI tool tests: a fake HOME whose ~/.local/bin holds
// stand-in `codex` and `claude` scripts of each test's own, a stand-in login
// shell, a PATH of the system folders only, some variables that must never
// reach a tool, and the application over temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ai_cli/process.hpp"
#include "app_fixture.hpp"
#include "core/json.hpp"
#include "core/tool_runner.hpp"
#include "temp_dir.hpp"

namespace nubo::testing {

namespace fs = std::filesystem;

// What a command-line tool run answered: its output, errors and exit status.
inline ai_cli::CliRunOutput output(std::string out, std::string err = "", int status = 0) {
  return ai_cli::CliRunOutput{std::move(out), std::move(err), status};
}

inline std::string sh_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a program with the test's environment; its output whatever its status.
inline ToolOutput run_program(std::vector<std::string> argv, unsigned seconds = 60) {
  ToolCommand command{argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end())};
  return run_tool_with_timeout(command, seconds, argv.front());
}

// Writes an executable script.
inline fs::path write_script(const fs::path& path, const std::string& body, mode_t mode = 0755) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), mode);
  return path;
}

// The fields of a file of NUL-terminated texts.
inline std::vector<std::string> read_nul_list(const fs::path& path) {
  std::string text = read_file(path);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\0', i);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// Waits (bounded) until the file exists and is not empty.
inline bool wait_for_file(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether a live process has `needle` in its command line (pgrep -f). A
// process killed a moment ago may still be leaving: wait a bounded while.
inline bool process_remains(const std::string& needle) {
  for (int i = 0; i < 500; ++i) {
    if (run_program({"/usr/bin/pgrep", "-f", "--", needle}).status.code != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string sha256sum_of(const fs::path& path) {
  std::string out = run_program({"/usr/bin/sha256sum", "--", path.string()}).stdout_bytes;
  return out.substr(0, out.find(' '));
}

// Base64 by coreutils, as the front end would send it.
inline std::string base64_of(const std::string& bytes, const fs::path& scratch) {
  write_file(scratch, bytes);
  std::string out = run_program({"/usr/bin/base64", "-w0", scratch.string()}).stdout_bytes;
  fs::remove(scratch);
  return out;
}

// Small image files: only their leading bytes matter to the AI job checks.
inline std::string png_bytes() { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-png-fixture", 29); }
inline std::string jpg_bytes() { return std::string("\xFF\xD8\xFF\xE0-jpeg-fixture"); }
inline std::string webp_bytes() { return std::string("RIFF\x10\0\0\0WEBPVP8 -webp", 21); }

class AiCliSandbox {
 public:
  AiCliSandbox() : app_(make_app()) {}

  TestApp& app() { return *app_; }
  const fs::path& root() const { return app_->home.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path bin() const { return home() / ".local" / "bin"; }
  fs::path logs() const { return root() / "logs"; }
  fs::path log(const std::string& name) const { return logs() / name; }
  // A folder of the user's own files that no tool may touch.
  fs::path user_files() const { return home() / "Pictures"; }
  fs::path cache() const { return app_->app->dirs.cache_dir; }
  fs::path generated() const { return cache() / "generated"; }
  fs::path jobs_folder() const { return cache() / "ai-jobs"; }

  // A stand-in tool in ~/.local/bin; "$LOG" in the body is the log folder.
  fs::path tool(const std::string& name, const std::string& body) {
    return write_script(bin() / name, "LOG=" + sh_quote(logs().string()) + "\n" + body);
  }

  Reply call(const std::string& name, Json args) { return app_->call(name, std::move(args)); }
  Json ok(const std::string& name, Json args) { return app_->ok(name, std::move(args)); }
  Json error_json(const std::string& name, Json args) { return app_->error_json(name, std::move(args)); }

  // A call that runs on while the test goes on.
  std::future<Reply> start(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    Call c;
    c.name = name;
    c.args = std::move(args);
    app_->app->dispatcher->dispatch(std::move(c), [promise](Reply r) { promise->set_value(std::move(r)); });
    return future;
  }

  static Json request(const std::string& job_id, const std::string& cli, const std::string& task,
                      const std::string& prompt, Json images = Json::array(), std::uint64_t timeout_ms = 60'000) {
    Json r = Json::object();
    r["jobId"] = job_id;
    r["cli"] = cli;
    r["task"] = task;
    r["prompt"] = prompt;
    r["images"] = std::move(images);
    r["timeoutMs"] = timeout_ms;
    Json args = Json::object();
    args["request"] = std::move(r);
    return args;
  }

  static Json image(const std::string& mime, const std::string& base64) {
    Json i = Json::object();
    i["mimeType"] = mime;
    i["base64"] = base64;
    return i;
  }

 private:
  std::unique_ptr<TestApp> make_app() {
    auto app = std::make_unique<TestApp>();
    const fs::path root = app->home.path();
    fs::create_directories(root / "home" / ".local" / "bin");
    fs::create_directories(root / "home" / "Pictures");
    fs::create_directories(root / "logs");
    // The login shell answers the system folders only (the tools lie in ~/.local/bin).
    write_script(root / "login-shell",
                 "echo 'Welcome to the stand-in login shell'\n"
                 "echo started >> " + sh_quote((root / "logs" / "login-shell.starts").string()) + "\n"
                 "PATH=/usr/bin:/bin\nexport PATH\n"
                 "[ \"$1\" = -lc ] && eval \"$2\"\necho\necho 'Bye'\n");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("SHELL", (root / "login-shell").c_str(), 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    // Never passed on.
    ::setenv("NODE_OPTIONS", "--require=/nonexistent/hook.js", 1);
    ::setenv("DYLD_INSERT_LIBRARIES", "/nonexistent/lib.dylib", 1);
    ::setenv("NUBO_TEST_SECRET", "do-not-leak", 1);
    ::setenv("CLAUDE_CODE_SAFE_MODE", "0", 1);
    return app;
  }

  std::unique_ptr<TestApp> app_;
};

}  // namespace nubo::testing
