// The desktop shell: one GTK window with a WebKitGTK web view showing the
// embedded front end from nubo://localhost, the command channel (/ipc/), the
// asset path (/asset/), events, the native menu, file panels, opened and
// dropped files and the quit guard.
#include "shell/shell.hpp"
#include "shell/colour_chooser.hpp"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iostream>
#include <mutex>
#include <sys/stat.h>

#include "app/app.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "core/task_runtime.hpp"
#include "core/tool_runner.hpp"
#include "desktop/app_info.hpp"
#include "desktop/desktop_state.hpp"
#include "desktop/drawing_journal.hpp"
#include "desktop/file_table.hpp"
#include "desktop/menu.hpp"
#include "desktop/navigation.hpp"
#include "desktop/open_files.hpp"
#include "desktop/page_loss.hpp"
#include "desktop/pickers.hpp"
#include "desktop/resources.hpp"
#include "desktop/scheme.hpp"
#include "desktop/web_painting.hpp"
#include "desktop/window_memory.hpp"
#include "shell/e2e_commands.hpp"
#include "shell/event_hub.hpp"
#include "shell/ipc_channel.hpp"
#include "shell/scheme_reply.hpp"

namespace nubo {
const FileTable& frontend_file_table();  // generated from the built front end
}

namespace nubo::shell {

namespace {

// ----- main-thread services -----

void post_idle(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string escape_mnemonic(const std::string& label) {
  std::string out;
  for (char c : label) {
    if (c == '_') out += "__";
    else out += c;
  }
  return out;
}

// Turns on a web view feature by its identifier when this WebKitGTK has it.
// The 2D canvas `filter` sits behind "CanvasFilters", off by default; where it
// still draws nothing, the front end's own check finds that out.
void enable_feature_if_offered(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      break;
    }
  }
  webkit_feature_list_unref(features);
}

// ----- the shell -----

class Shell : public DesktopUi, public std::enable_shared_from_this<Shell> {
 public:
  Shell(std::unique_ptr<CoreApp> core, AppInfo info, bool automation)
      : core_(std::move(core)), info_(std::move(info)), automation_(automation) {
    ipc_ = std::make_shared<IpcChannel>(*core_->dispatcher, [this](WebKitWebView* v) { return v == view_; });
    scope_ = asset_scope_folders(core_->dirs);
    resources_ = locate_resource_folder();
    if (!resources_) std::cerr << "Nubo Album: the resource folder is not installed beside the program" << std::endl;
  }

  int run(int argc, char** argv);

  // DesktopUi
  std::vector<std::string> run_file_panel(const FilePanel& panel) override;
  bool confirm_replace(const std::string& path) override;
  bool has_menu_bar() override { return menubar_ != nullptr; }
  void install_menu(const MenuSnapshot& menu) override;
  void show_edit_items(const MenuSnapshot& menu) override;
  void show_language(MenuLocale locale) override;
  std::vector<std::string> visible_menu_titles();
  Json window_colors();
  void request_exit(int status) override;

  AppContext& ctx() { return core_->context; }
  void on_menu_item(const std::string& id);
  void on_platform_item(const std::string& kind);
  void exit_request_without_status();
  void quit_requested();

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n, const gchar* hint, gpointer self);
  static void on_query_end(GtkApplication*, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static void on_automation_session_gone(gpointer, GObject*);
  static void on_view_close(WebKitWebView*, gpointer self);
  void end_automation();
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer self);
  bool window_english();
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  void show_page_stopped(PageLossReason reason);
  void start_page_again(PageLossReason reason);
  static gboolean on_answer_watch(gpointer self);
  static void on_page_answer(GObject* view, GAsyncResult* result, gpointer page);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint info,
                                    guint time, gpointer self);
  static gboolean on_unix_signal(gpointer self);
  void finish_drop(GdkDragContext* context);

  void ensure_window();
  void place_window();
  void remember_placement();
  void schedule_memory_write();
  void write_memory_now();
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  void build_web_context();
  void deliver_event(const std::string& name, const std::string& payload);
  void serve_page(WebKitURISchemeRequest* request, const std::string& path);
  void serve_asset(WebKitURISchemeRequest* request, const std::string& encoded);
  void serve_resource(WebKitURISchemeRequest* request, const ResourceRequest& resource);
  void serve_file(WebKitURISchemeRequest* request, const fs::path& file, const HeaderList& extra = {});
  void install_actions();

  std::unique_ptr<CoreApp> core_;
  std::shared_ptr<IpcChannel> ipc_;
  AppInfo info_;
  bool automation_;
  std::vector<fs::path> scope_;
  std::optional<fs::path> resources_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  // The one menu model of the window's menu bar: a new language or recent
  // list refills it, since the bar keeps following the model it was built from.
  GMenu* menubar_ = nullptr;
  bool quitting_ = false;
  int exit_status_ = 0;
  // The web process ended on its own: whether the page is started again, and
  // the window's own notice while it is left stopped (the view is kept aside).
  PageLossGuard page_loss_;
  std::optional<PageLossGuard::Clock::time_point> page_lost_at_;
  GtkWidget* stopped_notice_ = nullptr;
  guint inhibit_cookie_ = 0;
  std::mutex panel_mutex_;
  // drag and drop
  bool drag_active_ = false;
  bool dropping_ = false;
  bool leave_pending_ = false;
  std::vector<std::string> drag_paths_;  // of the drag over the window
  Json drag_position_ = Json{{"x", 0}, {"y", 0}};
  GdkDragContext* finished_drag_ = nullptr;  // compared only, never dereferenced
  // What the window remembers between runs (main thread only).
  DesktopMemory memory_;
  fs::path memory_file_;
  guint memory_timer_ = 0;
  bool maximized_ = false;
  bool fullscreen_ = false;
  // The shell's own watch over the web processes' memory, and when it last
  // ended one (steady clock, 0: not since the last page loss was told).
  std::atomic<std::int64_t> memory_ended_at_{0};
  std::unique_ptr<WebMemoryWatchdog> memory_watchdog_;
  // The drawings the page paints, and the watch over its answers while it
  // paints drawings it has not painted before (main thread).
  std::shared_ptr<DrawingJournal> journal_;
  PageAnswerWatch answer_watch_;
  guint answer_timer_ = 0;
  bool ended_unanswering_ = false;
  unsigned answer_page_ = 0;  // counts the pages, so an answer for a page gone is not taken for the new one
};

std::shared_ptr<Shell> g_shell;

// ----- window and web view -----

void Shell::build_web_context() {
  fs::path data_dir = core_->dirs.data_dir / "webkit-data";
  fs::path cache_dir = core_->dirs.cache_dir / "webkit-cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // A runaway page (a drawing that costs gigabytes) ends at a memory limit
  // instead of taking the machine; the window then says so and starts it again.
  std::optional<unsigned> test_limit;
  if (automation_ && g_getenv("NUBO_E2E_TEST_COMMANDS")) {
    if (const char* mib = g_getenv("NUBO_E2E_WEB_MEMORY_LIMIT_MIB")) test_limit = static_cast<unsigned>(std::strtoul(mib, nullptr, 10));
  }
  auto pages = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
  auto page_size = static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE));
  WebMemoryLimits limits = web_memory_limits(pages * page_size, test_limit);
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, limits.limit_mib);
  // Highest first: each threshold must stay below the one above it as set.
  webkit_memory_pressure_settings_set_kill_threshold(pressure, limits.kill);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, limits.strict);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, limits.conservative);
  webkit_memory_pressure_settings_set_poll_interval(pressure, limits.poll_seconds);
  // The engine measures on the page's own main thread, which a runaway
  // drawing keeps busy: the shell's watch ends a page at the same limit
  // within a short step of it.
  const std::uint64_t limit_bytes = std::uint64_t(limits.limit_mib) << 20;
  memory_watchdog_ = std::make_unique<WebMemoryWatchdog>(
      limit_bytes, static_cast<int>(getpid()), [this, limit_mib = limits.limit_mib](int pid, std::uint64_t resident) {
        memory_ended_at_.store(std::max<std::int64_t>(1, PageLossGuard::Clock::now().time_since_epoch().count()));
        std::cerr << "Nubo Album: web process " << pid << " took " << (resident >> 20) << " MiB, past its memory limit of "
                  << limit_mib << " MiB; it was ended" << std::endl;
      });
  web_context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, &Shell::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
  }
}

// The theme's background colour: the window and the web view show it from
// the first frame, so no light frame flashes before the page paints.
constexpr GdkRGBA kThemeBackground{10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
constexpr const char* kWindowCss = "window, .background { background-color: #0a0a0a; }";

void Shell::ensure_window() {
  if (window_) return;
  // A dark application: the menu bar and panels follow the dark variant.
  if (GtkSettings* gtk_settings = gtk_settings_get_default()) {
    g_object_set(gtk_settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  window_ = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window_), window_english() ? info_.window.title_en : info_.window.title);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GdkGeometry geometry{};
  geometry.min_width = info_.window.min_width;
  geometry.min_height = info_.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  place_window();
  gtk_window_set_icon_name(GTK_WINDOW(window_), info_.identity.package_name);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&Shell::on_delete_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&Shell::on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&Shell::on_window_state), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* hub = webkit_user_script_new(kEventHubScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, hub);
  webkit_user_script_unref(hub);
  WebKitUserScript* geometry_guard = webkit_user_script_new(
      kWindowGeometryGuardScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, geometry_guard);
  webkit_user_script_unref(geometry_guard);
  if (automation_) {
    if (std::optional<std::string> test_script = e2e_page_script()) {
      WebKitUserScript* script = webkit_user_script_new(test_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
  }
  const std::string graphics = graphics_note_script(gl_is_software_only("/dev/dri"));
  WebKitUserScript* note = webkit_user_script_new(graphics.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, note);
  webkit_user_script_unref(note);

  WebKitSettings* settings = webkit_settings_new();
  // The web inspector is for development builds only.
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  if (g_getenv("NUBO_WEB_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  enable_feature_if_offered(settings, "CanvasFilters");
  // Photos are graded through WebGL2; it needs accelerated compositing, which stays on.
  webkit_settings_set_enable_webgl(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  webkit_web_view_set_background_color(view_, &kThemeBackground);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Shell::on_context_menu), this);
  g_signal_connect(view_, "run-color-chooser", G_CALLBACK(&Shell::on_run_color_chooser), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated), this);
  if (automation_) g_signal_connect(view_, "close", G_CALLBACK(&Shell::on_view_close), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&Shell::on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&Shell::on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&Shell::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&Shell::on_drag_data_received), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  answer_timer_ = g_timeout_add(250, &Shell::on_answer_watch, this);
  std::string start = std::string(kAppOrigin) + "/" + info_.window.page;
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// The first start fits the monitor's work area; later starts come back at
// the remembered size and place (moved onto a monitor when it left them).
void Shell::place_window() {
  memory_file_ = core_->dirs.data_dir / kDesktopMemoryFile;
  memory_ = read_desktop_memory(memory_file_);
  // The export folder the user chose in an earlier run stays writable, as it
  // was when chosen, so the export dialog can offer it again.
  if (auto it = memory_.save_folders.find(kRememberedExportFolder); it != memory_.save_folders.end()) {
    std::error_code ec;
    if (fs::is_directory(it->second, ec)) {
      if (auto grants = ctx().try_state<GrantSet>()) grants->grant_folder(it->second, true);
    }
  }
  std::vector<ScreenRect> areas;
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    auto add = [&](GdkMonitor* monitor) {
      GdkRectangle r{};
      gdk_monitor_get_workarea(monitor, &r);
      if (r.width > 0 && r.height > 0) areas.push_back(ScreenRect{r.x, r.y, r.width, r.height});
    };
    if (primary) add(primary);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor && monitor != primary) add(monitor);
    }
  }
  WindowSize minimum{info_.window.min_width, info_.window.min_height};
  ScreenRect rect;
  if (memory_.window) {
    rect = restored_window_rect(memory_.window->rect, minimum, areas);
  } else if (!areas.empty()) {
    rect = first_window_rect({info_.window.width, info_.window.height}, minimum, areas.front());
  } else {
    rect = ScreenRect{0, 0, info_.window.width, info_.window.height};
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), rect.width, rect.height);
  if (memory_.window || !areas.empty()) gtk_window_move(GTK_WINDOW(window_), rect.x, rect.y);
  if (memory_.window && memory_.window->maximized) gtk_window_maximize(GTK_WINDOW(window_));
}

// The restored size and place, while the window is neither maximized nor full screen.
void Shell::remember_placement() {
  if (!window_ || !gtk_widget_get_realized(window_)) return;
  WindowPlacement placement = memory_.window.value_or(WindowPlacement{});
  if (!maximized_ && !fullscreen_) {
    gtk_window_get_size(GTK_WINDOW(window_), &placement.rect.width, &placement.rect.height);
    gtk_window_get_position(GTK_WINDOW(window_), &placement.rect.x, &placement.rect.y);
  }
  placement.maximized = maximized_;
  if (placement.rect.width <= 0 || placement.rect.height <= 0) return;
  if (memory_.window == placement) return;
  memory_.window = placement;
  schedule_memory_write();
}

void Shell::schedule_memory_write() {
  if (memory_timer_) g_source_remove(memory_timer_);
  memory_timer_ = g_timeout_add(
      500,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<Shell*>(self_ptr);
        self->memory_timer_ = 0;
        self->write_memory_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Shell::write_memory_now() {
  if (memory_timer_) {
    g_source_remove(memory_timer_);
    memory_timer_ = 0;
  }
  if (memory_file_.empty()) return;
  try {
    write_desktop_memory(memory_file_, memory_);
  } catch (const std::exception& e) {
    std::cerr << "Nubo Album: the window's size and folders could not be remembered: " << e.what() << std::endl;
  }
}

gboolean Shell::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
  static_cast<Shell*>(self_ptr)->remember_placement();
  return FALSE;
}

gboolean Shell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  self->remember_placement();
  return FALSE;
}

void Shell::deliver_event(const std::string& name, const std::string& payload) {
  if (!view_) return;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, kEmitFunctionBody, -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        g_clear_error(&error);  // a failed send is ignored
      },
      nullptr);
}

// ----- scheme -----

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  const char* uri_text = webkit_uri_scheme_request_get_uri(request);
  GUri* uri = g_uri_parse(uri_text, G_URI_FLAGS_ENCODED, nullptr);
  if (!uri || !g_uri_get_host(uri) || std::string(g_uri_get_host(uri)) != kAppHost || g_uri_get_port(uri) != -1) {
    if (uri) g_uri_unref(uri);
    finish_text(request, 404, "Not found");
    return;
  }
  std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";
  g_uri_unref(uri);
  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_c ? method_c : "GET";
  if (path.rfind(kIpcPrefix, 0) == 0) {
    self->ipc_->serve(request, path.substr(kIpcPrefix.size()));
    return;
  }
  if (method != "GET" && method != "HEAD") {
    finish_text(request, 405, "Method not allowed");
    return;
  }
  if (path.rfind(kAssetPrefix, 0) == 0) {
    self->serve_asset(request, path.substr(kAssetPrefix.size() - 1));
    return;
  }
  if (auto resource = resource_request_outside_table(path, frontend_file_table())) {
    self->serve_resource(request, *resource);
    return;
  }
  self->serve_page(request, path);
}

void Shell::serve_page(WebKitURISchemeRequest* request, const std::string& path) {
  auto key = table_key_for_request_path(path);
  const FileTable& table = frontend_file_table();
  const FileTableEntry* entry = key ? table.find(*key) : nullptr;
  if (!entry) {
    finish_text(request, 404, "Not found");
    return;
  }
  std::string bytes;
  try {
    bytes = table.decode(*entry);
  } catch (const std::exception& e) {
    std::cerr << "Nubo Album: " << e.what() << std::endl;
    finish_text(request, 500, "Cannot decode the page");
    return;
  }
  HeaderList extra;
  if (std::string(entry->key) == "/index.html") {
    extra.emplace_back("Content-Security-Policy", info_.content_security_policy);
  }
  extra.emplace_back("Cache-Control", "no-cache");
  finish_with_bytes(request, 200, entry->mime, std::move(bytes), extra);
}

void Shell::serve_asset(WebKitURISchemeRequest* request, const std::string& encoded) {
  auto picked = core_->context.try_state<PickedImages>();
  auto resolved = resolve_asset_path(encoded, scope_, picked.get());
  if (auto* refusal = std::get_if<AssetRefusal>(&resolved)) {
    finish_text(request, refusal->status, reason_phrase(refusal->status));
    return;
  }
  serve_file(request, std::get<fs::path>(resolved));
}

void Shell::serve_resource(WebKitURISchemeRequest* request, const ResourceRequest& resource) {
  if (!resources_) {
    finish_text(request, 404, reason_phrase(404));
    return;
  }
  auto resolved = resolve_resource_path(resource.rest, *resources_ / std::string(resource.area));
  if (auto* refusal = std::get_if<AssetRefusal>(&resolved)) {
    finish_text(request, refusal->status, reason_phrase(refusal->status));
    return;
  }
  // A built-in song also tells the page where the installed file is: the
  // page names it by that path in the slideshow (percent-encoded, as
  // encodeURIComponent writes it).
  HeaderList extra;
  if (resource.area == "music") {
    extra.emplace_back("Nubo-Path", percent_encode_component(path_text(std::get<fs::path>(resolved))));
  }
  serve_file(request, std::get<fs::path>(resolved), extra);
}

// A resolved regular file, whole (streamed) or the byte range asked for.
void Shell::serve_file(WebKitURISchemeRequest* request, const fs::path& file, const HeaderList& extra) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    finish_text(request, 404, "Not Found");
    return;
  }
  auto headers = request_headers(request);
  std::string mime = mime_for_path(file.string());
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  ByteRange range{};
  RangeResult rr = RangeResult::None;
  if (auto h = header_of(headers, "range")) rr = parse_range_header(*h, size, &range);
  if (rr == RangeResult::Unsatisfiable) {
    ::close(fd);
    finish_text(request, 416, "Range Not Satisfiable", {{"Content-Range", "bytes */" + std::to_string(size)}});
    return;
  }
  if (rr == RangeResult::Satisfiable) {
    std::uint64_t length = range.last - range.first + 1;
    std::string bytes(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(range.first + done));
      if (n <= 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    HeaderList partial = {{"Accept-Ranges", "bytes"},
                          {"Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.first + done - (done ? 1 : 0)) + "/" +
                                                std::to_string(size)}};
    partial.insert(partial.end(), extra.begin(), extra.end());
    finish_with_bytes(request, 206, mime, std::move(bytes), partial);
    return;
  }
  // The whole file, streamed by WebKit from the open descriptor.
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Content-Type", mime.c_str());
  soup_message_headers_append(out, "Accept-Ranges", "bytes");
  for (const auto& [name, value] : extra) soup_message_headers_append(out, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ----- navigation, context menu, web process -----

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = req ? webkit_uri_request_get_uri(req) : "";
  bool allowed = guard_navigation(uri ? uri : "");
  if (!allowed || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // the app never opens a second window
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

// The window's language as the page last set it (Vietnamese until then).
bool Shell::window_english() {
  try {
    return ctx().state<MenuState>("menuState")->copy().locale == MenuLocale::En;
  } catch (...) {
    return false;
  }
}

gboolean Shell::on_run_color_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, gpointer self) {
  return run_colour_chooser(view, request, static_cast<Shell*>(self)->window_english());
}

gboolean Shell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Only editing items stay; navigation, reload, downloads and the inspector go.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
#ifndef NDEBUG
        break;
#endif
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

// The page is started again on the start screen, with the reason in its
// address: it says what happened and does not open the album that was open,
// whose last autosave is kept. A page that ends again soon after is left
// stopped, with the window's own notice, so a fault does not repeat in a loop.
void Shell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  // A process the shell's memory watch killed reads as crashed to the engine.
  std::int64_t watch_ended = self->memory_ended_at_.exchange(0);
  if (reason == WEBKIT_WEB_PROCESS_CRASHED && watch_ended != 0 &&
      PageLossGuard::Clock::now() - PageLossGuard::Clock::time_point(PageLossGuard::Clock::duration(watch_ended)) <
          std::chrono::seconds(5)) {
    reason = WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  }
  // One the answer watch ended reads as ended through the API.
  bool unanswering = std::exchange(self->ended_unanswering_, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  self->answer_watch_.reset();
  ++self->answer_page_;
  const char* text = unanswering                                           ? "stopped answering"
                     : reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                         : "terminated by the application";
  std::cerr << "Nubo Album: web content process ended: " << text << std::endl;
  if ((reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && !unanswering) || self->quitting_) return;
  self->page_lost_at_ = PageLossGuard::Clock::now();
  self->ctx().page_lost();
  PageLossReason why = unanswering                                            ? PageLossReason::Unresponsive
                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageLossReason::ExceededMemory
                                                                            : PageLossReason::Crashed;
  // The drawings it was painting are held from now on.
  if (self->journal_) self->journal_->page_lost(page_loss_word(why));
  if (self->page_loss_.restart_after_loss(PageLossGuard::Clock::now())) {
    std::string start = page_after_loss(std::string(kAppOrigin) + "/" + self->info_.window.page, why);
    webkit_web_view_load_uri(self->view_, start.c_str());
  } else {
    std::cerr << "Nubo Album: the page ended again soon after it was started again; it is left stopped" << std::endl;
    self->show_page_stopped(why);
  }
}

// While the page paints drawings it has not painted before, it is asked for
// a trivial answer (in a script world of its own, so the page's globals are
// left alone); one that gives none for ten seconds is ended, and started
// again as after a crash, with its drawings held.
gboolean Shell::on_answer_watch(gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (!self->view_ || self->stopped_notice_ || self->quitting_) return G_SOURCE_CONTINUE;
  bool painting = self->journal_ && self->journal_->painting();
  PageAnswerWatch::Step step = self->answer_watch_.look(PageAnswerWatch::Clock::now(), painting);
  if (step.ask) {
    webkit_web_view_evaluate_javascript(self->view_, "0", -1, "nubo-answer-watch", nullptr, nullptr,
                                        &Shell::on_page_answer, GUINT_TO_POINTER(self->answer_page_));
  }
  if (step.end && !self->ended_unanswering_) {
    std::cerr << "Nubo Album: the page gave no answer for " << PageAnswerWatch::kSilence.count()
              << " s while it painted drawings; it was ended" << std::endl;
    self->ended_unanswering_ = true;
    webkit_web_view_terminate_web_process(self->view_);
  }
  return G_SOURCE_CONTINUE;
}

void Shell::on_page_answer(GObject* view, GAsyncResult* result, gpointer page) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) g_object_unref(value);
  g_clear_error(&error);
  // An error is an answer too (a navigation dropped the question), unless the page that was asked is gone.
  if (g_shell && GPOINTER_TO_UINT(page) == g_shell->answer_page_) g_shell->answer_watch_.answered();
}

void Shell::show_page_stopped(PageLossReason reason) {
  if (stopped_notice_ || !window_ || !view_) return;
  PageStoppedTexts t = page_stopped_texts(reason, window_english());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_size_request(box, 520, -1);
  GtkWidget* title = gtk_label_new(nullptr);
  char* markup = g_markup_printf_escaped("<span size='large' weight='bold'>%s</span>", t.title.c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  GtkWidget* message = gtk_label_new(t.message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 64);
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* again = gtk_button_new_with_label(t.start_again.c_str());
  GtkWidget* quit = gtk_button_new_with_label(t.quit.c_str());
  gtk_box_pack_start(GTK_BOX(buttons), again, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), quit, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), message, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(again), "nubo-reason", GINT_TO_POINTER(static_cast<int>(reason)));
  g_signal_connect(again, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer) {
                     auto why = static_cast<PageLossReason>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "nubo-reason")));
                     if (g_shell) g_shell->start_page_again(why);
                   }),
                   nullptr);
  g_signal_connect(quit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                     if (g_shell) g_shell->request_exit(0);
                   }),
                   nullptr);
  // The view is kept aside, with its process gone, until the page starts again.
  g_object_ref(view_);
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);
  gtk_widget_grab_focus(again);
  stopped_notice_ = box;
}

void Shell::start_page_again(PageLossReason reason) {
  if (!stopped_notice_) return;
  gtk_widget_destroy(stopped_notice_);
  stopped_notice_ = nullptr;
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_unref(view_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  page_loss_.started_by_user(PageLossGuard::Clock::now());
  std::string start = page_after_loss(std::string(kAppOrigin) + "/" + info_.window.page, reason);
  webkit_web_view_load_uri(view_, start.c_str());
}

// ----- automation (WebKitWebDriver) -----

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "nubo-album");
  webkit_application_info_set_version(info, 0, 3, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_automation_create_web_view), self_ptr);
  // The web context lets the session go when the driver deletes it or the
  // driver itself goes away.
  g_object_weak_ref(G_OBJECT(session), &Shell::on_automation_session_gone, nullptr);
}

void Shell::on_automation_session_gone(gpointer, GObject*) {
  if (g_shell) g_shell->end_automation();
}

// The driver closes its browsing context (the main view) as it deletes the session.
void Shell::on_view_close(WebKitWebView*, gpointer self_ptr) { static_cast<Shell*>(self_ptr)->end_automation(); }

// A window the driver started has no one left to drive it once the session
// is over: it ends, without the quit guard (no one could answer it). The
// helpers go first, as the driver may kill this process any moment now and
// a killed process could no longer take them along.
void Shell::end_automation() {
  if (!automation_ || quitting_) return;
  if (!g_getenv("NUBO_E2E_OUTLIVE_PAGE_LOSS") || !g_getenv("NUBO_E2E_TEST_COMMANDS")) {
    kill_registered_child_groups();
    request_exit(0);
    return;
  }
  // A test that started the program itself: the engine ends the automation
  // session when the page's process ends, just before it tells the view; the
  // window goes on then (it starts the page again) and a driver attaches
  // anew. Decided once the view was told.
  std::weak_ptr<Shell> weak = weak_from_this();
  post_idle([weak] {
    auto self = weak.lock();
    if (!self || self->quitting_) return;
    if (self->page_lost_at_ && PageLossGuard::Clock::now() - *self->page_lost_at_ < std::chrono::seconds(2)) {
      std::cerr << "Nubo Album: the automation session ended with the page; the window goes on" << std::endl;
      return;
    }
    kill_registered_child_groups();
    self->request_exit(0);
  });
}

WebKitWebView* Shell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->ensure_window();
  return self->view_;
}

// ----- drag and drop -----

gboolean Shell::on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->leave_pending_ = false;
  self->drag_position_ = Json{{"x", x}, {"y", y}};
  if (context != self->finished_drag_) self->finished_drag_ = nullptr;
  if (self->drag_active_) self->ctx().emit("shell:drag-over", Json{{"position", self->drag_position_}});
  return FALSE;  // WebKit handles the drag as usual
}

void Shell::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  // GTK sends "drag-leave" just before "drag-drop": wait a moment before
  // telling the page that the drag went away.
  self->leave_pending_ = true;
  std::weak_ptr<Shell> weak = self->shared_from_this();
  g_timeout_add(
      120,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<std::weak_ptr<Shell>*>(data);
        if (auto s = w->lock()) {
          if (s->leave_pending_ && !s->dropping_ && s->drag_active_) {
            s->drag_active_ = false;
            s->leave_pending_ = false;
            s->drag_paths_.clear();
            s->ctx().emit("shell:drag-leave", Json(nullptr));
          }
        }
        delete w;
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Shell>(weak));
}

gboolean Shell::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->dropping_ = true;
  self->leave_pending_ = false;
  self->drag_position_ = Json{{"x", x}, {"y", y}};
  // WebKit asked for the data while the drag moved and does not ask again:
  // the paths it got then are the ones dropped. Without them yet, the drop
  // completes when "drag-data-received" brings them.
  if (!self->drag_paths_.empty()) self->finish_drop(context);
  return FALSE;
}

void Shell::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                  guint, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (context == self->finished_drag_) return;  // this drag was already dropped
  std::vector<std::string> uris;
  if (gchar** list = data ? gtk_selection_data_get_uris(data) : nullptr) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  std::vector<std::string> paths = local_paths_from_uris(uris);
  if (self->dropping_) {
    if (!paths.empty()) self->drag_paths_ = std::move(paths);
    self->finish_drop(context);
    return;
  }
  if (!self->drag_active_ && !paths.empty()) {
    self->drag_active_ = true;
    self->drag_paths_ = paths;
    self->ctx().emit("shell:drag-enter", Json{{"paths", paths}, {"position", self->drag_position_}});
  }
}

void Shell::finish_drop(GdkDragContext* context) {
  dropping_ = false;
  drag_active_ = false;
  finished_drag_ = context;
  std::vector<std::string> paths = std::move(drag_paths_);
  drag_paths_.clear();
  if (paths.empty()) return;
  if (auto grants = ctx().try_state<GrantSet>()) grant_dropped_paths(*grants, paths);
  ctx().emit("shell:drag-drop", Json{{"paths", paths}, {"position", drag_position_}});
}

// ----- menu -----

void Shell::install_actions() {
  GSimpleAction* menu = g_simple_action_new("menu", G_VARIANT_TYPE_STRING);
  g_signal_connect(menu, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer) {
                     if (g_shell && parameter) g_shell->on_menu_item(g_variant_get_string(parameter, nullptr));
                   }),
                   nullptr);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(menu));
  g_object_unref(menu);

  GSimpleAction* disabled = g_simple_action_new("disabled", nullptr);
  g_simple_action_set_enabled(disabled, FALSE);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(disabled));
  g_object_unref(disabled);

  // Select All has an action of its own (not a target of "menu"), so that it
  // can be greyed alone as the page's focus moves.
  GSimpleAction* select_all = g_simple_action_new("select-all", nullptr);
  g_signal_connect(select_all, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer) {
                     if (g_shell) g_shell->on_menu_item("select-all");
                   }),
                   nullptr);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(select_all));
  g_object_unref(select_all);

  // A greyed Edit item's key lands here and does nothing: a disabled action
  // would let the key through to the web view, which would act on it itself.
  GSimpleAction* inert = g_simple_action_new("edit-inert", G_VARIANT_TYPE_STRING);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(inert));
  g_object_unref(inert);

  for (const char* kind : {"about", "cut", "copy", "paste", "fullscreen", "minimize", "zoom", "front"}) {
    GSimpleAction* action = g_simple_action_new(kind, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer) {
                       if (g_shell) g_shell->on_platform_item(g_action_get_name(G_ACTION(a)));
                     }),
                     nullptr);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
  }

  // The desktop's "Quit" (and Ctrl+Q through the menu) go through the quit guard.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer) {
                     if (g_shell) g_shell->quit_requested();
                   }),
                   nullptr);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));
  g_object_unref(quit);
}

namespace {

// An Edit item's action follows the item's enabled flag; its key goes to the
// action while enabled and to "edit-inert" while not.
void apply_edit_item(GtkApplication* app, const MenuNode& node) {
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), node.id.c_str());
  if (G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), node.enabled);
  const char* accels[] = {node.accel.c_str(), nullptr};
  const char* none[] = {nullptr};
  std::string own = "app." + node.id;
  std::string inert = "app.edit-inert::" + node.id;
  gtk_application_set_accels_for_action(app, own.c_str(), node.enabled ? accels : none);
  gtk_application_set_accels_for_action(app, inert.c_str(), node.enabled ? none : accels);
}

GMenuItem* edit_item(GtkApplication* app, const MenuNode& node) {
  std::string action = "app." + node.id;
  GMenuItem* item = g_menu_item_new(escape_mnemonic(node.label).c_str(), action.c_str());
  // The key stays shown while the item is greyed and its key moved away.
  g_menu_item_set_attribute(item, "accel", "s", node.accel.c_str());
  apply_edit_item(app, node);
  return item;
}

GMenuItem* platform_item(GtkApplication* app, const MenuNode& node) {
  std::string action = "app." + node.id;
  GMenuItem* item = g_menu_item_new(escape_mnemonic(node.label).c_str(), action.c_str());
  if (!node.accel.empty()) {
    const char* accels[] = {node.accel.c_str(), nullptr};
    gtk_application_set_accels_for_action(app, action.c_str(), accels);
  }
  return item;
}

GMenuItem* command_item(GtkApplication* app, const MenuNode& node) {
  GMenuItem* item = g_menu_item_new(escape_mnemonic(node.label).c_str(), nullptr);
  if (node.enabled) {
    g_menu_item_set_action_and_target_value(item, "app.menu", g_variant_new_string(node.id.c_str()));
  } else {
    g_menu_item_set_detailed_action(item, "app.disabled");
  }
  if (!node.accel.empty()) {
    // A disabled item's key goes to the page, which tells the user why
    // nothing happens; an earlier build's accelerator is taken back.
    g_menu_item_set_attribute(item, "accel", "s", node.accel.c_str());
    std::string detailed = "app.menu::" + node.id;
    // The shown key first, then the further keys of the same item.
    std::vector<const char*> accels = {node.accel.c_str()};
    for (const auto& key : node.more_accels) accels.push_back(key.c_str());
    accels.push_back(nullptr);
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app, detailed.c_str(), node.enabled ? accels.data() : none);
  }
  return item;
}

void append_nodes(GtkApplication* app, GMenu* menu, const std::vector<MenuNode>& nodes) {
  GMenu* section = g_menu_new();
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const auto& node : nodes) {
    if (node.kind == MenuNode::Kind::Separator) {
      flush();
    } else if (node.kind == MenuNode::Kind::Submenu) {
      GMenu* sub = g_menu_new();
      append_nodes(app, sub, node.children);
      g_menu_append_submenu(section, escape_mnemonic(node.label).c_str(), G_MENU_MODEL(sub));
      g_object_unref(sub);
    } else {
      GMenuItem* item = is_edit_menu_item(node.id)                ? edit_item(app, node)
                        : node.kind == MenuNode::Kind::Platform ? platform_item(app, node)
                                                                : command_item(app, node);
      g_menu_append_item(section, item);
      g_object_unref(item);
    }
  }
  flush();
  g_object_unref(section);
}

}  // namespace

void Shell::install_menu(const MenuSnapshot& snapshot) {
  if (!app_) throw std::runtime_error("the application does not exist yet");
  if (menubar_) {
    g_menu_remove_all(menubar_);
    append_nodes(app_, menubar_, build_menu_model(snapshot));
    return;
  }
  menubar_ = g_menu_new();
  append_nodes(app_, menubar_, build_menu_model(snapshot));
  gtk_application_set_menubar(app_, G_MENU_MODEL(menubar_));
}

void Shell::show_language(MenuLocale locale) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), locale == MenuLocale::En ? info_.window.title_en : info_.window.title);
}

void Shell::show_edit_items(const MenuSnapshot& snapshot) {
  if (!app_) return;
  for (const auto& node : edit_menu_items(snapshot)) apply_edit_item(app_, node);
}

namespace {

void find_menu_bar(GtkWidget* widget, gpointer found) {
  auto** bar = static_cast<GtkWidget**>(found);
  if (*bar) return;
  if (GTK_IS_MENU_BAR(widget)) {
    *bar = widget;
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), find_menu_bar, found);
  }
}

}  // namespace

std::vector<std::string> Shell::visible_menu_titles() {
  std::vector<std::string> titles;
  GtkWidget* bar = nullptr;
  if (window_) gtk_container_forall(GTK_CONTAINER(window_), find_menu_bar, &bar);
  if (!bar) return titles;
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* it = items; it; it = it->next) {
    if (!GTK_IS_MENU_ITEM(it->data)) continue;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(it->data));
    if (label) titles.emplace_back(label);
  }
  g_list_free(items);
  return titles;
}

namespace {

std::string hex_colour(const GdkRGBA& c) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
  return text;
}

}  // namespace

Json Shell::window_colors() {
  Json out = Json::object();
  if (view_) {
    GdkRGBA c{};
    webkit_web_view_get_background_color(view_, &c);
    out["webView"] = hex_colour(c);
  }
  if (window_) {
    GdkRGBA c{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_background_color(gtk_widget_get_style_context(window_), GTK_STATE_FLAG_NORMAL, &c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    out["window"] = hex_colour(c);
  }
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  }
  out["preferDark"] = dark ? true : false;
  return out;
}

void Shell::on_menu_item(const std::string& id) {
  handle_menu_event(ctx(), id, [this] { ask_quit_guard(ctx()); });
}

void Shell::on_platform_item(const std::string& kind) {
  if (kind == "about") {
    bool english = false;
    try {
      english = ctx().state<MenuState>("menuState")->copy().locale == MenuLocale::En;
    } catch (...) {
    }
    gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", info_.identity.product_name, "version",
                          info_.identity.version, "comments",
                          english ? "Wedding album design studio" : "Studio thiết kế album cưới", "copyright",
                          english ? "© Nubo Album. All rights reserved." : "© Nubo Album. Bảo lưu mọi quyền.",
                          "logo-icon-name", info_.identity.package_name, nullptr);
  } else if (kind == "cut" && view_) {
    webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT);
  } else if (kind == "copy" && view_) {
    webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
  } else if (kind == "paste" && view_) {
    webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
  } else if (kind == "fullscreen" && window_) {
    GdkWindow* w = gtk_widget_get_window(window_);
    if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(GTK_WINDOW(window_));
    else gtk_window_fullscreen(GTK_WINDOW(window_));
  } else if (kind == "minimize" && window_) {
    gtk_window_iconify(GTK_WINDOW(window_));
  } else if (kind == "zoom" && window_) {
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) gtk_window_unmaximize(GTK_WINDOW(window_));
    else gtk_window_maximize(GTK_WINDOW(window_));
  } else if (kind == "front" && window_) {
    gtk_window_present(GTK_WINDOW(window_));
  }
}

// ----- file panels -----

std::vector<std::string> Shell::run_file_panel(const FilePanel& panel) {
  std::lock_guard one_at_a_time(panel_mutex_);
  auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
  auto future = promise->get_future();
  std::weak_ptr<Shell> weak = shared_from_this();
  post_main([weak, panel, promise] {
    auto self = weak.lock();
    if (!self) {
      promise->set_value({});
      return;
    }
    GtkFileChooserAction action = panel.mode == FilePanel::Mode::Save         ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : panel.mode == FilePanel::Mode::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        panel.title ? panel.title->c_str() : nullptr, self->window_ ? GTK_WINDOW(self->window_) : nullptr, action,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, panel.multiple ? TRUE : FALSE);
    if (panel.mode == FilePanel::Mode::OpenFolder && !panel.remember_as.empty()) {
      // A remembered folder panel opens in the folder chosen last time, so
      // choosing it again is one click.
      auto it = self->memory_.save_folders.find(panel.remember_as);
      std::error_code ec;
      if (it != self->memory_.save_folders.end() && fs::is_directory(it->second, ec)) {
        gtk_file_chooser_set_current_folder(chooser, it->second.c_str());
      }
    }
    if (panel.mode == FilePanel::Mode::Save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!panel.remember_as.empty()) {
        const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
        std::string start = save_panel_start_folder(self->memory_, panel.remember_as, pictures ? pictures : "",
                                                    g_get_home_dir());
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
      }
      if (panel.current_name) gtk_file_chooser_set_current_name(chooser, panel.current_name->c_str());
    }
    if (!panel.patterns.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, panel.filter_name.c_str());
      for (const auto& p : panel.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    struct PanelAnswer {
      std::shared_ptr<std::promise<std::vector<std::string>>> promise;
      std::weak_ptr<Shell> shell;
      std::string remember_as;
      bool folder;
    };
    auto* holder = new PanelAnswer{promise, weak, panel.remember_as, panel.mode == FilePanel::Mode::OpenFolder};
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto* answer = static_cast<PanelAnswer*>(data);
          std::vector<std::string> paths;
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
            for (GSList* f = files; f; f = f->next) {
              if (char* path = g_file_get_path(G_FILE(f->data))) {  // non-local choices are dropped
                paths.emplace_back(path);
                g_free(path);
              }
            }
            g_slist_free_full(files, g_object_unref);
          }
          auto self = answer->shell.lock();
          if (self && !answer->remember_as.empty() && !paths.empty()) {
            // A folder panel remembers the folder chosen, a save panel the
            // folder of the file.
            self->memory_.save_folders[answer->remember_as] =
                answer->folder ? paths.front() : fs::path(paths.front()).parent_path().string();
            self->write_memory_now();
          }
          answer->promise->set_value(std::move(paths));
          // The response arrives while GTK is still delivering the click or
          // key press that answered the dialog; dropping the last reference
          // here would destroy the dialog's widgets under that event (GTK
          // then reports "gtk_widget_event: assertion
          // 'WIDGET_REALIZED_FOR_EVENT' failed"). Release it once the event
          // is done.
          g_idle_add(
              +[](gpointer dialog) -> gboolean {
                g_object_unref(dialog);
                return G_SOURCE_REMOVE;
              },
              d);
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<PanelAnswer*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return future.get();
}

bool Shell::confirm_replace(const std::string& path) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  std::weak_ptr<Shell> weak = shared_from_this();
  post_main([weak, path, promise] {
    auto self = weak.lock();
    if (!self) {
      promise->set_value(false);
      return;
    }
    bool english = false;
    try {
      english = self->ctx().state<MenuState>("menuState")->copy().locale == MenuLocale::En;
    } catch (...) {
    }
    std::string name = fs::path(path).filename().string();
    GtkWidget* dialog = gtk_message_dialog_new(
        self->window_ ? GTK_WINDOW(self->window_) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        english ? "“%s” already exists. Replace it?" : "“%s” đã tồn tại. Thay thế tệp này?", name.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), english ? "Cancel" : "Hủy", GTK_RESPONSE_CANCEL,
                           english ? "Replace" : "Thay thế", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    auto* holder = new std::shared_ptr<std::promise<bool>>(promise);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          (*static_cast<std::shared_ptr<std::promise<bool>>*>(data))->set_value(response == GTK_RESPONSE_ACCEPT);
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<bool>>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  });
  return future.get();
}

// ----- quit -----

void Shell::request_exit(int status) {
  std::weak_ptr<Shell> weak = weak_from_this();
  post_idle([weak, status] {
    auto self = weak.lock();
    if (!self || !self->app_) return;
    self->exit_status_ = status;
    self->quitting_ = true;
    if (self->inhibit_cookie_) {
      gtk_application_uninhibit(self->app_, self->inhibit_cookie_);
      self->inhibit_cookie_ = 0;
    }
    g_application_quit(G_APPLICATION(self->app_));
  });
}

gboolean Shell::on_delete_event(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  // Without a page there is nobody to ask: what was autosaved is all there is.
  if (self->stopped_notice_) {
    self->request_exit(0);
    return TRUE;
  }
  return ask_quit_guard(self->ctx()) ? FALSE : TRUE;
}

void Shell::exit_request_without_status() {
  if (window_ && !stopped_notice_ && !ask_quit_guard(ctx())) return;
  request_exit(0);
}

void Shell::quit_requested() {
  if (stopped_notice_) request_exit(0);
  else ask_quit_guard(ctx());
}

gboolean Shell::on_unix_signal(gpointer) {
  if (g_shell) g_shell->exit_request_without_status();
  return G_SOURCE_CONTINUE;
}

void Shell::on_query_end(GtkApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  auto guard = self->ctx().try_state<QuitGuard>();
  if (guard && guard->allowed()) return;
  if (!self->inhibit_cookie_) {
    self->inhibit_cookie_ = gtk_application_inhibit(self->app_, self->window_ ? GTK_WINDOW(self->window_) : nullptr,
                                                    GTK_APPLICATION_INHIBIT_LOGOUT, "Saving your album");
  }
  ask_quit_guard(self->ctx());
}

// ----- application -----

void Shell::on_startup(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->install_actions();
  // The icon comes from the icon theme once installed; run from the build
  // tree it is found in the share/icons folder beside the resources.
  if (self->resources_) {
    fs::path icons = self->resources_->parent_path() / "icons";
    if (fs::is_directory(icons)) gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
  }
  gtk_window_set_default_icon_name(self->info_.identity.package_name);
  // The native menu from the initial state; a failure stops the start.
  try {
    self->install_menu(self->ctx().state<MenuState>("menuState")->copy());
  } catch (const CommandError& e) {
    std::cerr << "error while building Nubo Album: " << e.debug() << std::endl;
    std::exit(1);
  } catch (const std::exception& e) {
    std::cerr << "error while building Nubo Album: " << e.what() << std::endl;
    std::exit(1);
  }
  // The quit hook: logout and shutdown ask the page first.
  g_signal_connect(self->app_, "query-end", G_CALLBACK(&Shell::on_query_end), self);
}

void Shell::on_activate(GApplication*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->ensure_window();
  gtk_window_present(GTK_WINDOW(self->window_));
}

void Shell::on_open(GApplication*, GFile** files, gint n, const gchar*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->ensure_window();
  std::vector<std::string> uris;
  for (gint i = 0; i < n; ++i) {
    char* uri = g_file_get_uri(files[i]);
    uris.emplace_back(uri);
    g_free(uri);
  }
  handle_open_request(self->ctx(), uris);
  gtk_window_present(GTK_WINDOW(self->window_));
}

int Shell::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  app_ = gtk_application_new(info_.identity.identifier, flags);
  g_object_set(app_, "register-session", TRUE, nullptr);
  g_signal_connect(app_, "startup", G_CALLBACK(&Shell::on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(&Shell::on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(&Shell::on_open), this);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, &Shell::on_unix_signal, this);

  // Events go to the page from any thread through the main loop.
  std::weak_ptr<Shell> weak = shared_from_this();
  ctx().set_event_sink([weak](const std::string& name, const std::string& payload) {
    post_main([weak, name, payload] {
      if (auto self = weak.lock()) self->deliver_event(name, payload);
    });
  });
  ctx().state<DesktopShell>("desktopShell")->attach(shared_from_this());
  // What the last run left painting is held before the page asks.
  journal_ = ctx().try_state<DrawingJournal>();
  if (journal_) journal_->recover_at_start();

  // The web context exists before the loop runs, so that an automation
  // request arriving early finds automation allowed.
  gtk_init(nullptr, nullptr);
  build_web_context();
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  quitting_ = true;
  if (answer_timer_) g_source_remove(answer_timer_);
  answer_timer_ = 0;
  if (journal_) journal_->closed_cleanly();
  memory_watchdog_.reset();
  if (window_) {
    remember_placement();
    write_memory_now();
  }
  kill_registered_child_groups();
  ctx().state<DesktopShell>("desktopShell")->attach(nullptr);
  ctx().set_event_sink(nullptr);
  if (window_) gtk_widget_destroy(window_);
  g_object_unref(app_);
  return status != 0 ? status : exit_status_;
}

// Whether another Nubo Album owns the application's name on the session bus.
// Asked before anything is set up; without a bus the answer is no.
bool another_instance_runs(const char* identifier) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", identifier),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return owned;
}

// 8 MiB stack for building the application context, as the start-up requires.
AppInfo build_app_info_on_large_stack() {
  AppInfo info;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* out) -> void* {
    *static_cast<AppInfo*>(out) = generate_app_info();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &info) != 0) {
    std::cerr << "unable to create thread with 8MiB stack" << std::endl;
    std::abort();
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return info;
}

}  // namespace

int run_app(int argc, char** argv) {
  // Before any thread starts: the web processes inherit the environment.
  choose_web_painting();
  AppInfo info = build_app_info_on_large_stack();
  // --automation lets WebKitWebDriver drive this window; it is not a file to open.
  bool automation = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  // WebKitWebDriver discards the program's output; end-to-end tests keep it.
  if (automation) {
    if (const char* log = g_getenv("NUBO_E2E_STDERR")) {
      if (std::freopen(log, "a", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    }
  }
  // One program per desktop session. A second launch hands its files (or
  // the activation) to the running one over D-Bus and ends, before any
  // folder or shared state is touched here. (Two launches at the same moment
  // both set up; GApplication still lets only one of them run.)
  if (another_instance_runs(info.identity.identifier)) {
    GApplication* launcher = g_application_new(
        info.identity.identifier, GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_IS_LAUNCHER));
    int status = g_application_run(launcher, static_cast<int>(args.size()), args.data());
    g_object_unref(launcher);
    return status;
  }
  std::unique_ptr<CoreApp> core;
  try {
    core = build_core_app(SetupOptions{});
  } catch (const CommandError& e) {
    std::cerr << "error while building Nubo Album: " << e.debug() << std::endl;
    return 1;
  }
  if (automation && g_getenv("NUBO_E2E_TEST_COMMANDS")) {
    // The IPC benchmark compares the command channel with a loopback HTTP
    // server answering the same bytes; only this test mode may reach it.
    if (const char* peer = g_getenv("NUBO_E2E_BENCH_PEER")) {
      std::string& csp = info.content_security_policy;
      auto at = csp.find("connect-src 'self'");
      if (at != std::string::npos) csp.insert(at + std::strlen("connect-src 'self'"), std::string(" ") + peer);
    }
    CommandTable table = build_command_table();
    add_e2e_test_commands(table);
    // The titles the window's menu bar shows (the widgets, not the model).
    table.add("e2e_menubar_titles", RunMode::Inline, [](Call&, AppContext&) -> Outcome {
      return Json(g_shell ? g_shell->visible_menu_titles() : std::vector<std::string>{});
    });
    // The colours the window and the web view paint before the page does.
    table.add("e2e_window_colors", RunMode::Inline, [](Call&, AppContext&) -> Outcome {
      return g_shell ? g_shell->window_colors() : Json(nullptr);
    });
    core->dispatcher = std::make_unique<Dispatcher>(std::move(table), core->context);
  }
  g_shell = std::make_shared<Shell>(std::move(core), std::move(info), automation);
  int status = g_shell->run(static_cast<int>(args.size()), args.data());
  g_shell.reset();
  return status;
}

}  // namespace nubo::shell
