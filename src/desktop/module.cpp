// The desktop frame's states and commands: opened files, the quit guard, the
// native menu, file pickers and external links. Commands that need the window
// reach it through DesktopShell; without a window they fail clearly.
#include "app/module.hpp"
#include "core/error.hpp"
#include "desktop/desktop_state.hpp"
#include "desktop/drawing_journal.hpp"
#include "desktop/external_url.hpp"
#include "desktop/menu.hpp"
#include "desktop/message_language.hpp"
#include "desktop/picked_images.hpp"
#include "desktop/pickers.hpp"

namespace nubo {

std::shared_ptr<DesktopUi> DesktopShell::require(const std::string& command) const {
  auto ui = this->ui();
  if (!ui) fail(ErrorCode::Internal, command + " needs the Nubo Album window");
  return ui;
}

namespace {

void setup_desktop(AppContext& ctx, const AppDirs& dirs) {
  ctx.manage(std::make_shared<PendingOpenFiles>());
  ctx.manage(std::make_shared<MenuState>());
  ctx.manage(std::make_shared<QuitGuard>());
  ctx.manage(std::make_shared<DesktopShell>());
  ctx.manage(std::make_shared<PickedImages>());
  // Read and written only by the window's commands and the shell: the
  // developer tool, which sets up the same folders, leaves the file alone.
  ctx.manage(std::make_shared<DrawingJournal>(dirs.data_dir / DrawingJournal::kFileName));
}

// Changes the menu state under its lock, then rebuilds the bar from the new copy.
template <class Change>
Outcome change_menu(AppContext& ctx, Change&& change) {
  auto menu = ctx.state<MenuState>("menuState");
  MenuSnapshot copy = menu->state.with([&](MenuSnapshot& s) {
    change(s);
    return s;
  });
  rebuild_menu(ctx, copy);
  return Json(nullptr);
}

void register_desktop_commands(CommandTable& table) {
  table.add("take_pending_open_files", RunMode::Inline, [](Call&, AppContext& ctx) -> Outcome {
    auto pending = ctx.state<PendingOpenFiles>("pendingOpenFiles");
    std::vector<std::string> taken = pending->paths.with([](std::vector<std::string>& list) {
      std::vector<std::string> out;
      out.swap(list);
      return out;
    });
    return Json(taken);
  });

  table.add("confirm_quit", RunMode::Inline, [](Call&, AppContext& ctx) -> Outcome {
    ctx.state<QuitGuard>("quitGuard")->allow();
    if (auto shell = ctx.try_state<DesktopShell>()) {
      if (auto ui = shell->ui()) ui->request_exit(0);
    }
    return Json(nullptr);
  });

  table.add("set_menu_locale", RunMode::Inline, [](Call& call, AppContext& ctx) -> Outcome {
    MenuLocale locale = read_menu_locale(call, "locale");
    Outcome out = change_menu(ctx, [&](MenuSnapshot& s) { s.locale = locale; });
    // The window's title and the toolkit's dialogs follow the page; without a
    // window (nubo-cmd, tests) the process's messages are left alone.
    if (auto shell = ctx.try_state<DesktopShell>()) {
      if (auto ui = shell->ui()) {
        ui->show_language(locale);
        apply_message_language(locale);
      }
    }
    return out;
  });

  table.add("set_recent_menu", RunMode::Inline, [](Call& call, AppContext& ctx) -> Outcome {
    auto items = check_recent_items(read_recent_items(call, "items"));
    return change_menu(ctx, [&](MenuSnapshot& s) { s.recent = items; });
  });

  table.add("set_menu_unavailable", RunMode::Inline, [](Call& call, AppContext& ctx) -> Outcome {
    auto ids = check_unavailable_ids(read_menu_ids(call, "ids"));
    return change_menu(ctx, [&](MenuSnapshot& s) { s.unavailable = ids; });
  });

  // The Edit items the page's focused region answers; the others are greyed
  // and their keys do nothing. Sent as the focus moves: no menu rebuild.
  table.add("set_edit_menu", RunMode::Inline, [](Call& call, AppContext& ctx) -> Outcome {
    auto unanswered = unanswered_edit_items(read_menu_ids(call, "answered"));
    auto menu = ctx.state<MenuState>("menuState");
    MenuSnapshot copy = menu->state.with([&](MenuSnapshot& s) {
      s.edit_unanswered = unanswered;
      return s;
    });
    if (auto shell = ctx.try_state<DesktopShell>()) {
      auto ui = shell->ui();
      if (ui && ui->has_menu_bar()) ui->show_edit_items(copy);
    }
    return Json(nullptr);
  });

  table.add("pick_open_paths", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    OpenPickerRequest request = read_open_picker_request(call);
    auto ui = ctx.state<DesktopShell>("desktopShell")->require(call.name);
    return pick_open_paths(ctx, *ui, request);
  });

  table.add("pick_save_path", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    SavePickerRequest request = read_save_picker_request(call);
    auto ui = ctx.state<DesktopShell>("desktopShell")->require(call.name);
    return pick_save_path(ctx, *ui, request);
  });

  // The drawings the page paints, kept so that one that stops the window is
  // held the next time (see drawing_journal.hpp).
  table.add("drawing_journal_read", RunMode::Task, [](Call&, AppContext& ctx) -> Outcome {
    return ctx.state<DrawingJournal>("drawingJournal")->take_for_page();
  });

  table.add("drawing_journal_mark", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    JournalMark mark = read_journal_mark(require_arg(call, "request"));
    ctx.state<DrawingJournal>("drawingJournal")->mark(mark);
    return Json(nullptr);
  });

  table.add("drawing_journal_release", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::vector<std::string> keys = arg_string_list(call, "keys");
    for (const auto& key : keys) {
      if (!is_drawing_key(key)) fail(ErrorCode::InvalidArgument, "A drawing key must have 1-64 characters of 0-9, a-z and -");
    }
    ctx.state<DrawingJournal>("drawingJournal")->release(keys);
    return Json(nullptr);
  });

  table.add("open_external_url", RunMode::Task, [](Call& call, AppContext&) -> Outcome {
    open_external_url(arg_string(call, "url"), run_url_opener);
    return Json(nullptr);
  });
}

}  // namespace

extern const Module kDesktopModule{"desktop", setup_desktop, register_desktop_commands};

}  // namespace nubo
