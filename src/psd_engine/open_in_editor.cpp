#include "psd_engine/open_in_editor.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "core/error.hpp"
#include "core/path_safety.hpp"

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

bool launch(GAppInfo* app, const std::filesystem::path& file, GError** error) {
  GFile* target = g_file_new_for_path(file.c_str());
  bool started = false;
  if (G_IS_DESKTOP_APP_INFO(app)) {
    char* uri = g_file_get_uri(target);
    GList* uris = g_list_append(nullptr, uri);
    started = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                        detach_from_our_session, nullptr, nullptr, nullptr, error);
    g_list_free_full(uris, g_free);
  } else {
    GList* files = g_list_append(nullptr, target);
    started = g_app_info_launch(app, files, nullptr, error);
    g_list_free(files);
  }
  g_object_unref(target);
  return started;
}

}  // namespace

std::string open_psd_in_editor(const std::filesystem::path& file) {
  std::vector<AppInfoPtr> editors = psd_editors();
  if (editors.empty()) {
    throw CommandError(ErrorCode::NotFound, "No application opens PSD files: install Photoshop or another PSD editor");
  }
  std::string last_failure;
  for (const auto& app : editors) {
    GError* error = nullptr;
    if (launch(app.get(), file, &error)) return app_name(app.get());
    last_failure = fmt::format("{}: {}", app_name(app.get()), error ? error->message : "it did not start");
    if (error) g_error_free(error);
  }
  throw CommandError(ErrorCode::ExternalTool, fmt::format("Photoshop or another PSD editor could not open {}: {}",
                                                          path_text(file), last_failure));
}

}  // namespace nubo
