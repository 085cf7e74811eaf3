/*
 * Builds the menu bar as a tree of nodes from a MenuSnapshot, vets the lists that change that
 * snapshot, and acts on the id of a chosen item. For a command such as set_recent_menu, the
 * arguments pass a read function for their JSON shape, then a check function for their meaning,
 * and then enter the shared MenuState, whose copy rebuild_menu hands to the window. In the other
 * direction, handle_menu_event turns an item's id into a call of the quit callback or a
 * "menu:command" event for the page. The ids tie both directions together: one changed in the
 * builder must change in the id lists and the handler too.
 */
#include "desktop/menu.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

// One label in both languages, as pointers to string literals; the node builders copy the chosen
// one into the node's own label.
struct Text {
  const char* en;
  const char* vi;
};

MenuNode command(const MenuSnapshot& m, std::string id, Text t, std::string accel = "") {
  MenuNode n;
  n.kind = MenuNode::Kind::Command;
  n.id = std::move(id);
  n.label = m.locale == MenuLocale::En ? t.en : t.vi;
  n.accel = std::move(accel);
  // The loop does not stop at a match, so an id listed twice would get the note appended twice.
  // check_unavailable_ids rejects duplicates, which keeps it to one.
  for (const auto& missing : m.unavailable) {
    if (missing == n.id) {
      n.enabled = false;
      n.label += m.locale == MenuLocale::En ? " (not available yet)" : " (chưa có trong phiên bản này)";
    }
  }
  return n;
}

// Goes through command() to share the label, key and availability handling, then overrides the
// kind.
MenuNode platform(const MenuSnapshot& m, std::string kind, Text t, std::string accel = "") {
  MenuNode n = command(m, std::move(kind), t, std::move(accel));
  n.kind = MenuNode::Kind::Platform;
  return n;
}

MenuNode separator() {
  MenuNode n;
  n.kind = MenuNode::Kind::Separator;
  return n;
}

// A submenu gets no id, so the unavailable list cannot grey it; only its children carry ids.
MenuNode submenu(const MenuSnapshot& m, Text t, std::vector<MenuNode> children) {
  MenuNode n;
  n.kind = MenuNode::Kind::Submenu;
  n.label = m.locale == MenuLocale::En ? t.en : t.vi;
  n.children = std::move(children);
  return n;
}

bool is_blank_char(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Control characters (below 32, and 127-159) become spaces; trimmed; 200 characters.
std::string clean_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative without this cast, pass the
    // test for c < 32 and turn accented letters into spaces.
    unsigned char c = static_cast<unsigned char>(title[i]);
    if (c < 32 || c == 127) {
      out.push_back(' ');
    } else if (c == 0xC2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(title[i + 1]) <= 0x9F) {
      out.push_back(' ');  // U+0080..U+009F
      // Skips the second byte of the pair, which would otherwise stay behind as invalid UTF-8. The
      // bytes 41 C2 85 42 come out as "A B".
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  // Trimming follows the replacement, so control characters at either end vanish too and a title
  // made only of them becomes empty. Cutting comes last, so the trimmed blanks do not count
  // towards the 200.
  std::string trimmed = trim_unicode(out);
  (void)is_blank_char;
  return truncate_chars(trimmed, 200);
}

// Words the expected values for an error message: two names give "`vi` or `en`", three give "one
// of `a`, `b`, `c`".
std::string variant_expectation(const std::vector<std::string_view>& names) {
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  return out;
}

}  // namespace

std::vector<MenuNode> build_menu_model(const MenuSnapshot& m) {
  std::vector<MenuNode> bar;

  bar.push_back(submenu(m, {"Nubo Album", "Nubo Album"},
                        {
                            platform(m, "about", {"About Nubo Album", "Giới thiệu Nubo Album"}),
                            command(m, "check-for-updates", {"Check for Updates…", "Kiểm tra cập nhật…"}),
                            separator(),
                            command(m, "preferences", {"Preferences…", "Tùy chọn…"}, "<Control>comma"),
                            separator(),
                            command(m, "quit", {"Quit Nubo Album", "Thoát Nubo Album"}, "<Control>q"),
                        }));

  // The id holds the item's position, not its path: the third project is "open-recent:2".
  // handle_menu_event looks that number up in the stored list, so both must keep the same order.
  // The title is the user's own text, hence no translation.
  std::vector<MenuNode> recent;
  for (std::size_t i = 0; i < m.recent.size(); ++i) {
    MenuNode item;
    item.kind = MenuNode::Kind::Command;
    item.id = "open-recent:" + std::to_string(i);
    item.label = m.recent[i].title;
    recent.push_back(std::move(item));
  }
  // Placeholder for an empty list. Its id has no colon after "open-recent", so handle_menu_event
  // does not take it for a project.
  if (m.recent.empty()) {
    MenuNode empty = command(m, "open-recent-empty", {"No Recent Projects", "Chưa có dự án gần đây"});
    empty.enabled = false;
    recent.push_back(std::move(empty));
  }
  recent.push_back(separator());
  MenuNode clear = command(m, "clear-recent", {"Clear Menu", "Xóa danh sách"});
  clear.enabled = !m.recent.empty();
  recent.push_back(std::move(clear));

  bar.push_back(submenu(m, {"File", "Tệp"},
                        {
                            command(m, "new-project", {"New Project", "Dự án mới"}, "<Control>n"),
                            command(m, "open-project", {"Open…", "Mở…"}, "<Control>o"),
                            submenu(m, {"Open Recent", "Mở gần đây"}, std::move(recent)),
                            separator(),
                            command(m, "save", {"Save", "Lưu"}, "<Control>s"),
                            command(m, "save-as", {"Save As…", "Lưu thành…"}, "<Control><Shift>s"),
                            command(m, "package-project", {"Package Project…", "Đóng gói dự án…"}),
                            separator(),
                            command(m, "export", {"Export…", "Xuất…"}, "<Control>e"),
                        }));

  std::vector<MenuNode> edit = {
      command(m, "undo", {"Undo", "Hoàn tác"}, "<Control>z"),
      command(m, "redo", {"Redo", "Làm lại"}, "<Control><Shift>z"),
      separator(),
  };
  // The last four items come from edit_menu_items so that the full bar and a focus change grey
  // them by the same rule.
  for (auto& item : edit_menu_items(m)) edit.push_back(std::move(item));
  bar.push_back(submenu(m, {"Edit", "Sửa"}, std::move(edit)));

  // The zoom keys also answer on the keypad, whether Num Lock is on (KP_1,
  // KP_0) or off (KP_End, KP_Insert), and Zoom In also as Ctrl with "+"
  // (Shift and "=" on most keyboards).
  auto more = [](MenuNode node, std::vector<std::string> keys) {
    node.more_accels = std::move(keys);
    return node;
  };
  bar.push_back(submenu(m, {"View", "Xem"},
                        {
                            more(command(m, "actual-size", {"Actual Print Size", "Kích thước in thật"}, "<Control>1"),
                                 {"<Control>KP_1", "<Control>KP_End"}),
                            more(command(m, "fit", {"Fit", "Vừa khung nhìn"}, "<Control>0"),
                                 {"<Control>KP_0", "<Control>KP_Insert"}),
                            more(command(m, "zoom-in", {"Zoom In", "Phóng to"}, "<Control>equal"),
                                 {"<Control>KP_Add", "<Control>plus", "<Control><Shift>equal"}),
                            more(command(m, "zoom-out", {"Zoom Out", "Thu nhỏ"}, "<Control>minus"),
                                 {"<Control>KP_Subtract"}),
                            separator(),
                            platform(m, "fullscreen", {"Enter Full Screen", "Vào chế độ toàn màn hình"}, "F11"),
                        }));

  MenuNode window = submenu(m, {"Window", "Cửa sổ"},
                            {
                                platform(m, "minimize", {"Minimize", "Thu xuống thanh tác vụ"}),
                                platform(m, "zoom", {"Zoom", "Phóng cửa sổ"}),
                                separator(),
                                platform(m, "front", {"Bring All to Front", "Đưa tất cả ra trước"}),
                            });
  window.window_menu = true;
  bar.push_back(std::move(window));
  return bar;
}

// The order matters: unanswered_edit_items returns its result in this order.
const std::vector<std::string_view>& edit_menu_item_ids() {
  static const std::vector<std::string_view> ids = {"cut", "copy", "paste", "select-all"};
  return ids;
}

bool is_edit_menu_item(std::string_view id) {
  const auto& ids = edit_menu_item_ids();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<MenuNode> edit_menu_items(const MenuSnapshot& m) {
  std::vector<MenuNode> items = {
      platform(m, "cut", {"Cut", "Cắt"}, "<Control>x"),
      platform(m, "copy", {"Copy", "Sao chép"}, "<Control>c"),
      platform(m, "paste", {"Paste", "Dán"}, "<Control>v"),
      command(m, "select-all", {"Select All", "Chọn tất cả"}, "<Control>a"),
  };
  // This step only switches items off. A "select-all" that command() greyed as unavailable stays
  // grey even when the focused region answers it.
  for (auto& item : items) {
    if (std::find(m.edit_unanswered.begin(), m.edit_unanswered.end(), item.id) != m.edit_unanswered.end()) {
      item.enabled = false;
    }
  }
  return items;
}

std::vector<std::string> unanswered_edit_items(const std::vector<std::string>& answered) {
  for (std::size_t i = 0; i < answered.size(); ++i) {
    if (!is_edit_menu_item(answered[i])) fail(ErrorCode::InvalidArgument, "Not an Edit menu item: " + answered[i]);
    // Searches only the entries before this one. For "copy", "copy" the second pass looks at entry
    // 0 alone, finds it and fails; a search of the whole list would find each entry itself.
    if (std::find(answered.begin(), answered.begin() + static_cast<std::ptrdiff_t>(i), answered[i]) !=
        answered.begin() + static_cast<std::ptrdiff_t>(i)) {
      fail(ErrorCode::InvalidArgument, "Edit menu item listed twice: " + answered[i]);
    }
  }
  // Collects the complement: "copy" and "cut" answered gives "paste" and "select-all". An empty
  // input is valid and gives all four.
  std::vector<std::string> out;
  for (auto id : edit_menu_item_ids()) {
    if (std::find(answered.begin(), answered.end(), id) == answered.end()) out.emplace_back(id);
  }
  return out;
}

// Serves both check_unavailable_ids and handle_menu_event. A new command item needs its id here,
// or choosing it sends nothing. "quit", "clear-recent" and the recent projects are left out
// because the handler has branches of their own for them, so they cannot be marked unavailable
// either.
const std::vector<std::string_view>& plain_menu_command_ids() {
  static const std::vector<std::string_view> ids = {
      "new-project", "open-project", "save",    "save-as", "package-project", "export",   "undo",    "redo",
      "select-all",  "preferences",  "check-for-updates", "actual-size", "fit", "zoom-in", "zoom-out",
  };
  return ids;
}

// Works on a copy and throws at the first bad item, so set_recent_menu, which calls this before
// touching the state, keeps the old list on failure. Twenty items pass, 21 fail. Order is kept and
// repeated paths are accepted.
std::vector<RecentMenuItem> check_recent_items(const std::vector<RecentMenuItem>& items) {
  if (items.size() > kMaxRecentItems) {
    fail(ErrorCode::InvalidArgument, fmt::format("At most {} recent projects", kMaxRecentItems));
  }
  std::vector<RecentMenuItem> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    validate_absolute_path(item.path);
    if (!has_allowed_extension(fs::path(item.path), {"nubo"})) {
      fail(ErrorCode::PathRejected, "Recent item is not a .nubo file: " + item.path);
    }
    std::string title = clean_title(item.title);
    // Tested after cleaning, so a title of nothing but tabs or line breaks is refused as well.
    if (title.empty()) fail(ErrorCode::InvalidArgument, "Recent item title must not be empty");
    out.push_back(RecentMenuItem{item.path, std::move(title)});
  }
  return out;
}

std::vector<std::string> check_unavailable_ids(const std::vector<std::string>& ids) {
  const auto& known = plain_menu_command_ids();
  std::vector<std::string> out;
  for (const auto& id : ids) {
    if (std::find(known.begin(), known.end(), id) == known.end()) {
      fail(ErrorCode::InvalidArgument, "Not a menu command: " + id);
    }
    // Looks in the ids accepted so far, so a hit means a repeat.
    if (std::find(out.begin(), out.end(), id) != out.end()) {
      fail(ErrorCode::InvalidArgument, "Menu command listed twice: " + id);
    }
    out.push_back(id);
  }
  return out;
}

// Checks the JSON shape only; the callers pass the result to unanswered_edit_items or
// check_unavailable_ids for the meaning. An empty array is fine and gives an empty list.
std::vector<std::string> read_menu_ids(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_array()) throw wrong_type(call, key, v, "a sequence");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) throw wrong_type(call, key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

MenuLocale read_menu_locale(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  std::string text;
  if (v.is_string()) {
    // Matching is exact, so "EN" is an unknown variant. In the object form just the key counts:
    // {"en": null} reads as English, whatever the value.
    text = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1) {
    text = v.begin().key();
  } else {
    throw wrong_type(call, key, v, "enum MenuLocale");
  }
  if (text == "vi") return MenuLocale::Vi;
  if (text == "en") return MenuLocale::En;
  // For "fr" sent to set_menu_locale as `locale`, the text ends in "unknown variant `fr`, expected
  // `vi` or `en`".
  throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: unknown variant `{}`, expected {}", key,
                                      call.name, text, variant_expectation({"vi", "en"})));
}

std::vector<RecentMenuItem> read_recent_items(const Call& call, std::string_view key) {
  const Json& v = require_arg(call, key);
  if (!v.is_array()) throw wrong_type(call, key, v, "a sequence");
  std::vector<RecentMenuItem> out;
  for (const auto& item : v) {
    if (!item.is_object()) throw wrong_type(call, key, item, "struct RecentMenuItem");
    RecentMenuItem r;
    // With both fields absent, "path" is the one reported, as it is tried first. Further fields in
    // the object are ignored.
    for (const char* field : {"path", "title"}) {
      auto it = item.find(field);
      if (it == item.end()) {
        throw ArgumentRejection(
            fmt::format("invalid args `{}` for command `{}`: missing field `{}`", key, call.name, field));
      }
      if (!it->is_string()) throw wrong_type(call, key, *it, "a string");
      (std::string_view(field) == "path" ? r.path : r.title) = it->get<std::string>();
    }
    out.push_back(std::move(r));
  }
  return out;
}

void rebuild_menu(AppContext& ctx, const MenuSnapshot& snapshot) {
  auto shell = ctx.try_state<DesktopShell>();
  auto ui = shell ? shell->ui() : nullptr;
  // No shell, no window or no menu bar is not an error: the state has already changed, and the
  // commands must also work without a window.
  if (!ui || !ui->has_menu_bar()) return;
  try {
    ui->install_menu(snapshot);
  } catch (const std::exception& e) {
    fail(ErrorCode::Internal, std::string("Cannot rebuild the menu: ") + e.what());
  }
}

bool ask_quit_guard(AppContext& ctx) {
  auto guard = ctx.try_state<QuitGuard>();
  // A missing guard counts as not allowed, so the page is asked. The confirm_quit command calls
  // allow() on this same guard.
  if (guard && guard->allowed()) return true;
  ctx.emit("app:quit-requested", Json(nullptr));
  return false;
}

void handle_menu_event(AppContext& ctx, std::string_view id, const std::function<void()>& quit) {
  auto menu = ctx.try_state<MenuState>();
  if (!menu) return;
  MenuSnapshot snapshot;
  // The copy is taken before the id is looked at, so a failure here stops every item, "quit"
  // included.
  try {
    snapshot = menu->copy();
  } catch (const CommandError&) {
    return;  // poisoned: the event is ignored
  }
  if (id == "quit") {
    // Calling an empty std::function would throw, so a missing callback is skipped.
    if (quit) quit();
    return;
  }
  if (id == "clear-recent") {
    MenuSnapshot after;
    bool healthy = false;
    try {
      healthy = menu->state.with_if_healthy([&](MenuSnapshot& s) {
        s.recent.clear();
        // Copied inside the callback, so the rebuild below uses exactly the cleared state without
        // going back to the shared one.
        after = s;
      });
    } catch (const CommandError&) {
    }
    if (healthy) {
      // A failed rebuild is swallowed so that the page still receives the "clear-recent" event
      // below.
      try {
        rebuild_menu(ctx, after);
      } catch (const CommandError&) {
      }
    }
    ctx.emit("menu:command", Json{{"id", "clear-recent"}});
    return;
  }
  constexpr std::string_view recent_prefix = "open-recent:";
  // substr clamps its length, so an id shorter than the prefix simply fails to match.
  if (id.substr(0, recent_prefix.size()) == recent_prefix) {
    std::string_view digits = id.substr(recent_prefix.size());
    std::size_t index = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // from_chars stops at the first character that is not a digit, so the end pointer must be
    // checked too: "open-recent:3x" parses 3 but is dropped. A number too large for size_t sets
    // ec.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return;
    // Guards the lookup below against a number past the end of the current list, such as one from
    // a menu built when the list was longer.
    if (index >= snapshot.recent.size()) return;
    Json payload = Json::object();
    payload["id"] = "open-recent";
    payload["path"] = snapshot.recent[index].path;
    ctx.emit("menu:command", payload);
    return;
  }
  // An id that matches nothing here, such as a platform item's, ends without an event.
  for (auto known : plain_menu_command_ids()) {
    if (id == known) {
      ctx.emit("menu:command", Json{{"id", std::string(id)}});
      return;
    }
  }
}

}  // namespace nubo
