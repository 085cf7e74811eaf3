#include "psd_engine/open_in_editor.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "core/tool_runner.hpp"

namespace nubo {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;

// The default application first, then the others that declare the type, in
// the desktop's order, each once.
std::vector<AppInfoPtr> psd_editors() {
  std::vector<AppInfoPtr> editors;
  auto add = [&](GAppInfo* app) {
    AppInfoPtr owned(app);
    for (const auto& known : editors) {
      if (g_app_info_equal(known.get(), app)) return;
    }
    editors.push_back(std::move(owned));
  };
  if (GAppInfo* preferred = g_app_info_get_default_for_type(kPsdContentType, FALSE)) add(preferred);
  GList* all = g_app_info_get_all_for_type(kPsdContentType);
  for (GList* item = all; item; item = item->next) add(G_APP_INFO(g_object_ref(item->data)));
  g_list_free_full(all, g_object_unref);
  return editors;
}

std::string app_name(GAppInfo* app) {
  const char* name = g_app_info_get_name(app);
  if (name && *name) return name;
  const char* id = g_app_info_get_id(app);
  return id ? id : "";
}

// Runs in the launched editor before it starts: a session of its own, so that
// the editor outlives this program and no signal sent to our process group
// (a terminal's Ctrl+C, a runner ending its children) reaches it.
void detach_from_our_session(gpointer) { ::setsid(); }

// How long a started editor is watched: a program that cannot run (a script
// whose interpreter is missing, a library that cannot be loaded) ends within
// this time, while an editor that took the file is still running or has
// handed the file to its running instance and exited with success.
constexpr auto kStartWatch = std::chrono::milliseconds(1000);

void remember_pid(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<pid_t*>(data) = pid; }

// Watches a started editor for kStartWatch: its exit status when it ended
// with a failure in that time, nothing when it is still running or ended with
// success. One still running is waited for on a thread of its own, so it
// leaves no zombie behind once it ends.
std::optional<ExitStatus> failed_start(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + kStartWatch;
  for (;;) {
    int raw = 0;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;  // not ours to watch (reaped elsewhere)
    if (r == pid) {
      ExitStatus status;
      status.exited = WIFEXITED(raw);
      status.code = status.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
      return status.success() ? std::nullopt : std::optional<ExitStatus>(status);
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::thread([pid] {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

// Why an editor did not take the file: it could not be started, or it
// started and ended with a failure right away.
struct LaunchFailure {
  bool started = false;
  std::string why;
};

// Starts the editor with the file. Answers nothing when it took the file, or
// why it did not. The desktop starts programs through a launcher whose own
// start always succeeds, so only the child's exit tells a program that
// cannot run.
std::optional<LaunchFailure> launch(GAppInfo* app, const std::filesystem::path& file) {
  GError* error = nullptr;
  GFile* target = g_file_new_for_path(file.c_str());
  bool started = false;
  pid_t pid = 0;
  if (G_IS_DESKTOP_APP_INFO(app)) {
    char* uri = g_file_get_uri(target);
    GList* uris = g_list_append(nullptr, uri);
    started = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(app), uris, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        detach_from_our_session, nullptr, remember_pid, &pid, &error);
    g_list_free_full(uris, g_free);
  } else {
    GList* files = g_list_append(nullptr, target);
    started = g_app_info_launch(app, files, nullptr, &error);
    g_list_free(files);
  }
  g_object_unref(target);
  if (!started) {
    std::string why = error ? error->message : "it did not start";
    if (error) g_error_free(error);
    return LaunchFailure{false, why};
  }
  if (pid > 0) {
    if (auto status = failed_start(pid)) return LaunchFailure{true, status->describe()};
  }
  return std::nullopt;
}

}  // namespace

std::string open_psd_in_editor(const std::filesystem::path& file) {
  std::vector<AppInfoPtr> editors = psd_editors();
  if (editors.empty()) {
    throw CommandError(ErrorCode::NotFound, "No application opens PSD files: install Photoshop or another PSD editor");
  }
  std::string last_failure;
  for (const auto& app : editors) {
    auto failure = launch(app.get(), file);
    if (!failure) return app_name(app.get());
    // An editor that ran and gave up is named first in the message, so the
    // window can say which program it was.
    last_failure = failure->started
                       ? fmt::format("{} started but closed at once ({}) without opening {}", app_name(app.get()),
                                     failure->why, path_text(file))
                       : fmt::format("Photoshop or another PSD editor could not open {}: {}: {}", path_text(file),
                                     app_name(app.get()), failure->why);
  }
  throw CommandError(ErrorCode::ExternalTool, last_failure);
}

}  // namespace nubo
