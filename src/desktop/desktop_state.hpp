// Shared state of the desktop frame: files the system asked us to open, the
// native menu's language and recent projects, the quit permission, and the
// link to the window shell for the commands that need the GTK main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.hpp"

namespace nubo {

// ----- opened files -----

struct PendingOpenFiles {
  Guarded<std::vector<std::string>> paths{"Open-file queue"};
};

// ----- quit guard -----

struct QuitGuard {
  std::atomic<bool> allow_quit{false};
  bool allowed() const { return allow_quit.load(std::memory_order_acquire); }
  void allow() { allow_quit.store(true, std::memory_order_seq_cst); }
};

// ----- native menu -----

enum class MenuLocale { Vi, En };

struct RecentMenuItem {
  std::string path;
  std::string title;
  bool operator==(const RecentMenuItem&) const = default;
};

struct MenuSnapshot {
  std::vector<RecentMenuItem> recent;
  MenuLocale locale = MenuLocale::Vi;
  // Command items of features that have not landed yet: shown disabled,
  // with "(not available yet)" after their label.
  std::vector<std::string> unavailable;
  // Edit items ("select-all", "cut", "copy", "paste") that the page's focused
  // region does not answer: shown disabled, and their keys do nothing.
  std::vector<std::string> edit_unanswered;
};

struct MenuState {
  Guarded<MenuSnapshot> state{"Menu state"};
  // Copies the state; throws Internal "Menu state is poisoned".
  MenuSnapshot copy() {
    return state.with([](MenuSnapshot& s) { return s; });
  }
};

// ----- the window shell, as the commands see it -----

// What a file panel shows (built from a picker request).
struct FilePanel {
  enum class Mode { OpenFiles, OpenFolder, Save };
  Mode mode = Mode::OpenFiles;
  bool multiple = false;
  std::optional<std::string> title;     // none: the toolkit's default title
  std::string filter_name;              // empty: no filter (folder panels)
  std::vector<std::string> patterns;    // "*.jpg", "*.JPG", ...
  std::optional<std::string> current_name;  // save panels: the proposed name
  std::string remember_as;  // save panels: the kind whose last folder the panel opens in
};

class DesktopUi {
 public:
  virtual ~DesktopUi() = default;
  // Called on a worker: shows the panel on the main thread and waits until it
  // closes. Answers the chosen local paths; empty when cancelled. Panels are
  // shown one after the other.
  virtual std::vector<std::string> run_file_panel(const FilePanel& panel) = 0;
  // Called on a worker: asks whether an existing file may be replaced.
  virtual bool confirm_replace(const std::string& path) = 0;
  // Main thread: whether a menu bar is installed.
  virtual bool has_menu_bar() = 0;
  // Main thread: builds and installs the whole menu bar; throws
  // std::runtime_error with the toolkit's description on failure.
  virtual void install_menu(const MenuSnapshot& menu) = 0;
  // Main thread: enables or disables the Edit items (and their keys) as the
  // menu's `edit_unanswered` says, without rebuilding the menu bar.
  virtual void show_edit_items(const MenuSnapshot& menu) = 0;
  // Main thread: the window's own words (its title) in the page's language.
  virtual void show_language(MenuLocale locale) = 0;
  // Any thread: ends the application with this status once the current
  // request has been answered.
  virtual void request_exit(int status) = 0;
};

// Registered by setup; the window shell plugs its DesktopUi in at run time.
// Without a window (nubo-cmd, tests) it stays empty.
class DesktopShell {
 public:
  void attach(std::shared_ptr<DesktopUi> ui) {
    std::lock_guard lock(mutex_);
    ui_ = std::move(ui);
  }
  std::shared_ptr<DesktopUi> ui() const {
    std::lock_guard lock(mutex_);
    return ui_;
  }
  // The UI, or an Internal error "<command> needs the Nubo Album window".
  std::shared_ptr<DesktopUi> require(const std::string& command) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<DesktopUi> ui_;
};

}  // namespace nubo
