// The native menu: texts in both languages, the recent-project checks, the
// commands that change it and what a chosen item does.
#include <gtest/gtest.h>

#include "desktop/menu.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::TestApp;

namespace {

// Checks the menu from three sides: the model built from a MenuSnapshot, the commands that change
// the stored MenuState, and the handler for a chosen item. Model tests flatten the tree into
// strings, so a menu can be compared as a list. Command tests send calls through TestApp, then
// look at what the attached UI recorded and at a copy of the state. Event tests drain events with
// take_events, which must also run after setup so that old events are not counted. Poisoning the
// state is the last step in the tests that do it.
void flatten(const std::vector<MenuNode>& nodes, std::vector<std::string>& out) {
  for (const auto& n : nodes) {
    switch (n.kind) {
      case MenuNode::Kind::Separator: out.push_back("---"); break;
      case MenuNode::Kind::Submenu:
        // The bracketed label and the closing "[/]" keep the nesting visible in a flat list, so an
        // item that moves to another menu changes the result even when its own text stays the
        // same.
        out.push_back("[" + n.label + "]");
        flatten(n.children, out);
        out.push_back("[/]");
        break;
      default:
        // The accelerator's bar is written even when there is none: "about" ends in a bare "|",
        // and a disabled item without a key has two bars in a row, as in "clear-recent|Clear
        // Menu||disabled".
        out.push_back(n.id + "|" + n.label + "|" + n.accel + (n.enabled ? "" : "|disabled"));
    }
  }
}

// Builds the model anew from the snapshot. Command tests pass in the snapshot the UI received, so
// they check the texts that snapshot leads to, not just its fields.
std::vector<std::string> flat(const MenuSnapshot& m) {
  std::vector<std::string> out;
  flatten(build_menu_model(m), out);
  return out;
}

}  // namespace

TEST(MenuModel, EnglishTextsIdsAndAccelerators) {
  MenuSnapshot m;
  m.locale = MenuLocale::En;
  // The whole list is compared, so order, separators and nesting count too. With no recent
  // projects, the submenu holds a disabled placeholder and "clear-recent" is disabled as well.
  std::vector<std::string> expected = {
      "[Nubo Album]", "about|About Nubo Album|", "check-for-updates|Check for Updates…|", "---",
      "preferences|Preferences…|<Control>comma", "---", "quit|Quit Nubo Album|<Control>q", "[/]",
      "[File]", "new-project|New Project|<Control>n", "open-project|Open…|<Control>o", "[Open Recent]",
      "open-recent-empty|No Recent Projects||disabled", "---", "clear-recent|Clear Menu||disabled", "[/]", "---",
      "save|Save|<Control>s", "save-as|Save As…|<Control><Shift>s", "package-project|Package Project…|", "---",
      "export|Export…|<Control>e", "[/]",
      "[Edit]", "undo|Undo|<Control>z", "redo|Redo|<Control><Shift>z", "---", "cut|Cut|<Control>x",
      "copy|Copy|<Control>c", "paste|Paste|<Control>v", "select-all|Select All|<Control>a", "[/]",
      "[View]", "actual-size|Actual Print Size|<Control>1", "fit|Fit|<Control>0", "zoom-in|Zoom In|<Control>equal",
      "zoom-out|Zoom Out|<Control>minus", "---", "fullscreen|Enter Full Screen|F11", "[/]",
      "[Window]", "minimize|Minimize|", "zoom|Zoom|", "---", "front|Bring All to Front|", "[/]",
  };
  EXPECT_EQ(flat(m), expected);
}

TEST(MenuModel, VietnameseTextsWithRecentItems) {
  // No locale is set here, so this also pins Vietnamese as the snapshot's default language.
  MenuSnapshot m;
  // Recent items get ids from their zero-based position, so the second becomes "open-recent:1".
  // The "&" and "_" must come through in the label unchanged.
  m.recent = {{"/home/u/A.nubo", "Cưới Minh & Ngọc"}, {"/home/u/B.nubo", "my_album"}};
  auto f = flat(m);
  // Looks up single entries, so order and separators are not checked here; the English test does
  // that.
  std::vector<std::string> expected_subset = {
      "[Nubo Album]", "about|Giới thiệu Nubo Album|", "check-for-updates|Kiểm tra cập nhật…|",
      "preferences|Tùy chọn…|<Control>comma", "quit|Thoát Nubo Album|<Control>q", "[Tệp]",
      "new-project|Dự án mới|<Control>n", "open-project|Mở…|<Control>o", "[Mở gần đây]",
      "open-recent:0|Cưới Minh & Ngọc|", "open-recent:1|my_album|", "clear-recent|Xóa danh sách|",
      "save|Lưu|<Control>s", "save-as|Lưu thành…|<Control><Shift>s", "package-project|Đóng gói dự án…|",
      "export|Xuất…|<Control>e", "[Sửa]", "undo|Hoàn tác|<Control>z", "redo|Làm lại|<Control><Shift>z",
      "cut|Cắt|<Control>x", "copy|Sao chép|<Control>c", "paste|Dán|<Control>v",
      "select-all|Chọn tất cả|<Control>a", "[Xem]", "actual-size|Kích thước in thật|<Control>1",
      "fit|Vừa khung nhìn|<Control>0", "zoom-in|Phóng to|<Control>equal", "zoom-out|Thu nhỏ|<Control>minus",
      "fullscreen|Vào chế độ toàn màn hình|F11", "[Cửa sổ]", "minimize|Thu xuống thanh tác vụ|",
      "zoom|Phóng cửa sổ|", "front|Đưa tất cả ra trước|",
  };
  for (const auto& item : expected_subset) {
    EXPECT_NE(std::find(f.begin(), f.end(), item), f.end()) << item;
  }
  EXPECT_EQ(std::find(f.begin(), f.end(), "open-recent-empty|Chưa có dự án gần đây||disabled"), f.end());
  // The flat strings do not carry window_menu, so the flag is read from the node itself. This
  // relies on the Window menu being the last top-level one.
  auto window = build_menu_model(m).back();
  EXPECT_TRUE(window.window_menu);
}

TEST(CheckRecentItems, CleansTitlesAndRefusesBadItems) {
  auto one = [](std::string path, std::string title) { return std::vector<RecentMenuItem>{{path, title}}; };
  // Each control character becomes one space and the ends are trimmed, but inner runs are not
  // collapsed: DEL and the two-byte U+0085 leave two spaces before the "x". The upper-case
  // extension passes and the path keeps its case.
  auto cleaned = check_recent_items(one("/home/u/ALBUM.NUBO", "  Line\nbreak\x7f\xc2\x85x  "));
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(cleaned[0].path, "/home/u/ALBUM.NUBO");
  EXPECT_EQ(cleaned[0].title, "Line break  x");

  // 250 characters of two bytes make 500 bytes. The result of 400 bytes shows that the limit
  // counts characters; a limit of 200 bytes would have left 100 of them.
  std::string long_title;
  for (int i = 0; i < 250; ++i) long_title += "ư";
  EXPECT_EQ(check_recent_items(one("/a.nubo", long_title))[0].title.size(), 400u);  // 200 two-byte characters

  struct Case {
    std::vector<RecentMenuItem> items;
    ErrorCode code;
    std::string message;
  };
  // One more than the limit. The items are valid and identical, so the count is what gets refused.
  std::vector<RecentMenuItem> too_many(21, RecentMenuItem{"/a.nubo", "A"});
  // The blank path and the blank title are not empty as passed in; they count as empty because
  // whitespace is stripped before the check.
  std::vector<Case> cases = {
      {too_many, ErrorCode::InvalidArgument, "At most 20 recent projects"},
      {one("/home/u/a.zip", "A"), ErrorCode::PathRejected, "Recent item is not a .nubo file: /home/u/a.zip"},
      {one("\t \n", "A"), ErrorCode::PathRejected, "Path is empty"},
      {one("/a.nubo", "\t  \t"), ErrorCode::InvalidArgument, "Recent item title must not be empty"},
  };
  for (const auto& c : cases) {
    try {
      check_recent_items(c.items);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  try {
    check_recent_items(one("relative/a.nubo", "A"));
    ADD_FAILURE();
  } catch (const CommandError& e) {
    // rfind with position 0 tests for a prefix, so the rest of the message is left open.
    EXPECT_EQ(e.message().rfind("Path must be absolute", 0), 0u) << e.message();
  }
}

TEST(MenuCommands, LocaleAndRecentListRebuildOrFailWithoutChange) {
  TestApp t;
  auto ui = t.attach_ui();
  auto fr = t.call("set_menu_locale", {{"locale", "fr"}});
  // Rejected means the arguments could not be read as the command's types. A value that can be
  // read but is refused by a rule gives Error with a JSON code and message, as the long recent
  // list does below.
  EXPECT_EQ(fr.kind, Reply::Kind::Rejected);
  EXPECT_NE(fr.body.find("unknown variant `fr`, expected `vi` or `en`"), std::string::npos) << fr.body;
  EXPECT_TRUE(ui->installs.empty());

  // The locale may also come as an object with the variant's name as key and null as value, not
  // just as a plain string.
  EXPECT_EQ(t.call("set_menu_locale", {{"locale", Json{{"en", nullptr}}}}).body, "null");
  ASSERT_EQ(ui->installs.size(), 1u);
  EXPECT_EQ(ui->installs.back().locale, MenuLocale::En);
  // The window's title follows as well.
  EXPECT_EQ(ui->languages, std::vector<MenuLocale>{MenuLocale::En});

  Json items = Json::array();
  items.push_back({{"path", "/home/u/A.nubo"}, {"title", "A"}});
  EXPECT_EQ(t.call("set_recent_menu", {{"items", items}}).body, "null");
  Json many = Json::array();
  for (int i = 0; i < 21; ++i) many.push_back({{"path", "/x.nubo"}, {"title", "X"}});
  auto refused = t.call("set_recent_menu", {{"items", many}});
  EXPECT_EQ(refused.kind, Reply::Kind::Error);
  EXPECT_EQ(refused.body, R"({"code":"invalid_argument","message":"At most 20 recent projects"})");
  // The refused list of 21 must not replace or clear the one accepted before it, so the single
  // item is still there.
  auto state = t.ctx().state<MenuState>("menuState")->copy();
  ASSERT_EQ(state.recent.size(), 1u);
  EXPECT_EQ(state.recent[0].path, "/home/u/A.nubo");

  // Makes the UI refuse the next menu, so the reply must carry the UI's own reason behind the
  // command's text.
  ui->fail_install = true;
  auto broken = t.call("set_menu_locale", {{"locale", "vi"}});
  EXPECT_EQ(broken.body, R"({"code":"internal","message":"Cannot rebuild the menu: menu model refused"})");

  t.ctx().state<MenuState>("menuState")->state.poison_for_test();
  EXPECT_EQ(t.call("set_menu_locale", {{"locale", "en"}}).body,
            R"({"code":"internal","message":"Menu state is poisoned"})");
}

TEST(MenuCommands, UnavailableItemsShowDisabledWithTheirReason) {
  TestApp t;
  auto ui = t.attach_ui();
  EXPECT_EQ(t.call("set_menu_unavailable", {{"ids", Json::array({"export", "package-project"})}}).body, "null");
  ASSERT_EQ(ui->installs.size(), 1u);
  auto f = flat(ui->installs.back());
  // An unavailable item keeps its accelerator and gets the reason added to its label. The last two
  // rows were not listed and must stay as they were.
  for (const char* item : {"export|Xuất… (chưa có trong phiên bản này)|<Control>e|disabled",
                           "package-project|Đóng gói dự án… (chưa có trong phiên bản này)||disabled",
                           "save|Lưu|<Control>s", "check-for-updates|Kiểm tra cập nhật…|"}) {
    EXPECT_NE(std::find(f.begin(), f.end(), item), f.end()) << item;
  }
  // A new language keeps the list.
  t.call("set_menu_locale", {{"locale", "en"}});
  // The reason is worded in the new language too, so the label has to be built from the stored ids
  // and not from the earlier text.
  f = flat(ui->installs.back());
  EXPECT_NE(std::find(f.begin(), f.end(), "export|Export… (not available yet)|<Control>e|disabled"), f.end());

  struct Case {
    Json ids;
    std::string body;
  };
  // "quit" is an item in the menu, yet it cannot be made unavailable. A repeated id refuses the
  // whole call instead of being merged.
  std::vector<Case> refused = {
      {Json::array({"quit"}), R"({"code":"invalid_argument","message":"Not a menu command: quit"})"},
      {Json::array({"export", "export"}), R"({"code":"invalid_argument","message":"Menu command listed twice: export"})"},
  };
  for (const auto& c : refused) EXPECT_EQ(t.call("set_menu_unavailable", {{"ids", c.ids}}).body, c.body);
  EXPECT_EQ(t.call("set_menu_unavailable", {{"ids", Json::array({1})}}).kind, Reply::Kind::Rejected);
  // None of the three refused calls may have touched the list from the first one.
  EXPECT_EQ(t.ctx().state<MenuState>("menuState")->copy().unavailable,
            (std::vector<std::string>{"export", "package-project"}));

  // A call replaces the whole list, so an empty one makes the items available again and removes
  // the note from their labels.
  EXPECT_EQ(t.call("set_menu_unavailable", {{"ids", Json::array()}}).body, "null");
  f = flat(ui->installs.back());
  EXPECT_NE(std::find(f.begin(), f.end(), "export|Export…|<Control>e"), f.end());
}

TEST(MenuCommands, EditItemsFollowTheFocusWithoutARebuild) {
  TestApp t;
  auto ui = t.attach_ui();
  auto edit_flags = [](const MenuSnapshot& m) {
    std::vector<std::string> out;
    for (const auto& n : edit_menu_items(m)) out.push_back(n.id + (n.enabled ? "" : "|disabled"));
    return out;
  };

  // The photo library's grid answers Select All and Copy: Cut and Paste grey out, and no rebuild runs.
  EXPECT_EQ(t.call("set_edit_menu", {{"answered", Json::array({"copy", "select-all"})}}).body, "null");
  EXPECT_TRUE(ui->installs.empty());
  ASSERT_EQ(ui->edit_shows.size(), 1u);
  // The result follows the menu's order, whatever order the ids were sent in. Undo and Redo are
  // not among these items.
  EXPECT_EQ(edit_flags(ui->edit_shows.back()),
            (std::vector<std::string>{"cut|disabled", "copy", "paste|disabled", "select-all"}));

  // A rebuild for another language keeps the greyed items, with their keys shown.
  t.call("set_menu_locale", {{"locale", "en"}});
  auto f = flat(ui->installs.back());
  for (const char* item : {"cut|Cut|<Control>x|disabled", "copy|Copy|<Control>c", "paste|Paste|<Control>v|disabled",
                           "select-all|Select All|<Control>a"}) {
    EXPECT_NE(std::find(f.begin(), f.end(), item), f.end()) << item;
  }

  struct Case {
    Json answered;
    std::string body;
  };
  // "undo" sits in the Edit menu but is not one of the four items that follow the focus. The two
  // "paste" entries are kept apart to show that repeats are found even when not adjacent.
  std::vector<Case> refused = {
      {Json::array({"undo"}), R"({"code":"invalid_argument","message":"Not an Edit menu item: undo"})"},
      {Json::array({"paste", "copy", "paste"}),
       R"({"code":"invalid_argument","message":"Edit menu item listed twice: paste"})"},
  };
  for (const auto& c : refused) EXPECT_EQ(t.call("set_edit_menu", {{"answered", c.answered}}).body, c.body);
  EXPECT_EQ(t.call("set_edit_menu", {{"answered", Json::array({true})}}).kind, Reply::Kind::Rejected);
  EXPECT_EQ(t.call("set_edit_menu", Json::object()).kind, Reply::Kind::Rejected);
  // The state holds the complement of what was sent: "copy" and "select-all" were answered, so
  // "cut" and "paste" are stored. The refused calls left it alone.
  EXPECT_EQ(t.ctx().state<MenuState>("menuState")->copy().edit_unanswered,
            (std::vector<std::string>{"cut", "paste"}));

  // A dialog with the focus answers nothing; a text field answers all four.
  t.call("set_edit_menu", {{"answered", Json::array()}});
  EXPECT_EQ(edit_flags(ui->edit_shows.back()),
            (std::vector<std::string>{"cut|disabled", "copy|disabled", "paste|disabled", "select-all|disabled"}));
  t.call("set_edit_menu", {{"answered", Json::array({"select-all", "cut", "copy", "paste"})}});
  EXPECT_EQ(edit_flags(ui->edit_shows.back()), (std::vector<std::string>{"cut", "copy", "paste", "select-all"}));
  // One show for each of the three accepted calls; neither the refusals nor the language change
  // added any.
  EXPECT_EQ(ui->edit_shows.size(), 3u);
}

TEST(MenuEvents, ItemsReachThePageOrTheQuitGuard) {
  TestApp t;
  auto ui = t.attach_ui();
  Json items = Json::array();
  for (const char* p : {"/home/u/a.nubo", "/home/u/b.nubo", "/home/u/c.nubo"}) items.push_back({{"path", p}, {"title", "T"}});
  t.call("set_recent_menu", {{"items", items}});
  // Drops whatever the setup sent, so the counts below cover the menu events alone.
  t.take_events();

  int quits = 0;
  auto quit = [&] { ++quits; };
  // Index 2 is the third path, c.nubo. The next three ids, an index past the end, one that is no
  // number and the placeholder, must be ignored without an event.
  handle_menu_event(t.ctx(), "open-recent:2", quit);
  handle_menu_event(t.ctx(), "open-recent:7", quit);
  handle_menu_event(t.ctx(), "open-recent:x", quit);
  handle_menu_event(t.ctx(), "open-recent-empty", quit);
  handle_menu_event(t.ctx(), "save", quit);
  handle_menu_event(t.ctx(), "quit", quit);
  auto events = t.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "menu:command");
  // The page gets the plain id and the path looked up in the state, not the index.
  EXPECT_EQ(events[0].payload, R"({"id":"open-recent","path":"/home/u/c.nubo"})");
  EXPECT_EQ(events[1].payload, R"({"id":"save"})");
  EXPECT_EQ(quits, 1);

  // Setting the recent list already installed a menu, so the check below compares against this
  // count.
  std::size_t installs = ui->installs.size();
  handle_menu_event(t.ctx(), "clear-recent", quit);
  EXPECT_TRUE(t.ctx().state<MenuState>("menuState")->copy().recent.empty());
  EXPECT_EQ(ui->installs.size(), installs + 1);
  events = t.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, R"({"id":"clear-recent"})");

  t.ctx().state<MenuState>("menuState")->state.poison_for_test();
  // "save" needs nothing from the recent list, yet with a poisoned state it is not passed on
  // either.
  handle_menu_event(t.ctx(), "save", quit);
  EXPECT_TRUE(t.take_events().empty());
}

TEST(QuitGuard, AsksThePageUntilConfirmQuit) {
  TestApp t;
  auto ui = t.attach_ui();
  // False means the app must not quit yet. Asking twice sends two events, so an unanswered request
  // does not silence the next one.
  EXPECT_FALSE(ask_quit_guard(t.ctx()));
  EXPECT_FALSE(ask_quit_guard(t.ctx()));
  auto events = t.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "app:quit-requested");
  EXPECT_EQ(events[0].payload, "null");
  EXPECT_EQ(t.call("confirm_quit").body, "null");
  EXPECT_EQ(ui->exits, std::vector<int>{0});
  // Once confirmed, the guard lets the quit through and no longer asks the page.
  EXPECT_TRUE(ask_quit_guard(t.ctx()));
  EXPECT_TRUE(t.take_events().empty());
}
