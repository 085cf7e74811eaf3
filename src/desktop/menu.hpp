// The native menu bar as a tree of plain descriptions (the window shell turns
// it into a GMenu), the checks of the recent-project list, and what a chosen
// menu item does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/dispatcher.hpp"
#include "desktop/desktop_state.hpp"

namespace nubo {

struct MenuNode {
  enum class Kind { Command, Platform, Separator, Submenu };
  Kind kind = Kind::Command;
  // Command items: the item id sent to the page. Platform items: one of
  // "about", "cut", "copy", "paste", "fullscreen", "minimize", "zoom", "front".
  std::string id;
  std::string label;
  std::string accel;  // GTK accelerator ("<Control>s"); empty: none
  // Further keys that choose the item without being shown in the menu (the
  // keypad's keys, the shifted "+" of the Zoom In key).
  std::vector<std::string> more_accels;
  bool enabled = true;
  bool window_menu = false;
  std::vector<MenuNode> children;
};

inline constexpr std::size_t kMaxRecentItems = 20;

// The five submenus in the snapshot's language.
std::vector<MenuNode> build_menu_model(const MenuSnapshot& menu);

// The Edit items that act on what has the page's focus, in menu order:
// "cut", "copy", "paste" (platform items) and "select-all" (a command item).
// Each has an action of its own, so the page can have them greyed as the
// focus moves without a rebuild of the menu bar.
const std::vector<std::string_view>& edit_menu_item_ids();
bool is_edit_menu_item(std::string_view id);

// The four Edit items of the snapshot, each enabled unless the focused region
// does not answer it (or its feature has not landed).
std::vector<MenuNode> edit_menu_items(const MenuSnapshot& menu);

// Checks the ids for set_edit_menu (the Edit items the focused region answers:
// each one of edit_menu_item_ids, at most once) and answers the other Edit
// items, in menu order; throws CommandError otherwise.
std::vector<std::string> unanswered_edit_items(const std::vector<std::string>& answered);

// The ids of the command items that simply reach the page as "menu:command".
const std::vector<std::string_view>& plain_menu_command_ids();

// Checks and cleans the list for set_recent_menu; throws CommandError.
std::vector<RecentMenuItem> check_recent_items(const std::vector<RecentMenuItem>& items);

// Checks the ids for set_menu_unavailable: each one of the plain menu command
// ids, at most once; throws CommandError otherwise.
std::vector<std::string> check_unavailable_ids(const std::vector<std::string>& ids);
std::vector<std::string> read_menu_ids(const Call& call, std::string_view key);

// "vi" / "en", as text or as an object with that one key; rejects the call
// with the reader's variant message otherwise.
MenuLocale read_menu_locale(const Call& call, std::string_view key);
std::vector<RecentMenuItem> read_recent_items(const Call& call, std::string_view key);

// Rebuilds the menu bar from the current state when the window has one.
// Throws Internal "Cannot rebuild the menu: ..." when building fails.
void rebuild_menu(AppContext& ctx, const MenuSnapshot& snapshot);

// True when quitting is allowed now; otherwise sends "app:quit-requested".
bool ask_quit_guard(AppContext& ctx);

// A chosen menu item (main thread). "quit" goes to `quit`.
void handle_menu_event(AppContext& ctx, std::string_view id, const std::function<void()>& quit);

}  // namespace nubo
