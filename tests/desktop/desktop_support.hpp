// Shared pieces of the desktop tests: a temporary folder, a fake window shell
// and an application built without a window.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "desktop/desktop_state.hpp"
#include "temp_dir.hpp"

namespace desktop_test {

namespace fs = std::filesystem;

using TempDir = nubo::testing::TempDir;
using nubo::testing::write_file;

// A status of -1 means that no exit code was obtained: the pipe could not be opened or the shell
// did not exit normally.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs a shell command and collects its standard output.
inline RunResult run(const std::string& command) {
  RunResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  // pclose waits for the shell and returns its wait status. WEXITSTATUS has a meaning only after a
  // normal exit, hence the check first.
  int st = ::pclose(pipe);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Makes one shell word of any text. A single quote cannot be escaped inside single quotes, so it
// closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A window shell that answers panels from a queue and records what it was asked.
class FakeUi : public nubo::DesktopUi {
 public:
  // The panel is recorded even when no answer is queued; an empty queue then yields an empty list.
  std::vector<std::string> run_file_panel(const nubo::FilePanel& panel) override {
    std::lock_guard lock(mutex);
    panels.push_back(panel);
    if (answers.empty()) return {};
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  bool confirm_replace(const std::string& path) override {
    std::lock_guard lock(mutex);
    confirmations.push_back(path);
    return replace_answer;
  }
  bool has_menu_bar() override { return menu_bar; }
  void install_menu(const nubo::MenuSnapshot& menu) override {
    // Throws before recording, so installs holds only the menus that were accepted.
    if (fail_install) throw std::runtime_error("menu model refused");
    installs.push_back(menu);
  }
  void show_edit_items(const nubo::MenuSnapshot& menu) override { edit_shows.push_back(menu); }
  void show_language(nubo::MenuLocale locale) override { languages.push_back(locale); }
  void request_exit(int status) override { exits.push_back(status); }

  // Held while a panel or a confirmation is recorded and answered.
  std::mutex mutex;
  // One entry answers one panel, first in, first out; each entry is the whole list returned for
  // that panel.
  std::deque<std::vector<std::string>> answers;
  std::vector<nubo::FilePanel> panels;
  std::vector<std::string> confirmations;
  bool replace_answer = false;
  bool menu_bar = true;
  bool fail_install = false;
  std::vector<nubo::MenuSnapshot> installs;
  std::vector<nubo::MenuSnapshot> edit_shows;
  std::vector<nubo::MenuLocale> languages;
  std::vector<int> exits;
};

struct Event {
  std::string name;
  std::string payload;
};

// The application without a window, its events recorded.
struct TestApp {
  TestApp() {
    nubo::SetupOptions options;
    options.cache_dir = dir.path() / "cache";
    options.data_dir = dir.path() / "data";
    options.start_background_threads = false;
    app = nubo::build_core_app(options);
    // The sink captures this, so it must not outlive the object; the destructor takes it away.
    app->context.set_event_sink([this](const std::string& name, const std::string& payload) {
      std::lock_guard lock(events_mutex);
      events.push_back({name, payload});
    });
  }
  // Members are destroyed in reverse order, events and its mutex before app. Clearing the sink
  // first keeps an event sent during the application's shutdown from reaching destroyed members.
  ~TestApp() { app->context.set_event_sink(nullptr); }

  nubo::AppContext& ctx() { return app->context; }
  nubo::Reply call(const std::string& name, nubo::Json args = nubo::Json::object()) {
    nubo::Call c;
    c.name = name;
    c.args = std::move(args);
    return app->dispatcher->call_sync(std::move(c));
  }
  // The shell and the caller share the fake, so a test can queue answers and read the records
  // after attaching it.
  std::shared_ptr<FakeUi> attach_ui() {
    auto ui = std::make_shared<FakeUi>();
    ctx().state<nubo::DesktopShell>("desktopShell")->attach(ui);
    return ui;
  }
  // Copies and clears under one lock, so an event arriving meanwhile is neither lost nor returned
  // twice.
  std::vector<Event> take_events() {
    std::lock_guard lock(events_mutex);
    auto out = events;
    events.clear();
    return out;
  }

  // Declared before app so that it is destroyed after it: the cache and data folders exist as long
  // as the application does.
  TempDir dir;
  std::unique_ptr<nubo::CoreApp> app;
  std::mutex events_mutex;
  std::vector<Event> events;
};

}  // namespace desktop_test
