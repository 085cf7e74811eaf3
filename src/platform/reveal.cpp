/*
 * Asks the desktop's file manager to show a path and falls back to opening its folder with a
 * command. reveal_path_in_file_manager turns the path into a file URI and tries
 * show_items_over_dbus; if that answers false, open_folder spawns the opener and waits for it.
 * Only the fallback can throw, so a D-Bus failure stays silent. The opener command is the one
 * shared state, guarded by a mutex.
 */
#include "platform/reveal.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>
#include <gio/gio.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"

extern char** environ;

namespace nubo {

namespace {

std::mutex g_opener_mutex;
std::vector<std::string> g_opener;

// Returns a copy, so the lock is not held while the program runs.
std::vector<std::string> folder_opener() {
  std::lock_guard lock(g_opener_mutex);
  if (g_opener.empty()) return {"gio", "open", "--"};
  return g_opener;
}

std::string file_uri(const fs::path& path) {
  GError* error = nullptr;
  // Fails for a path that is not absolute; callers see that as an empty string.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    if (error) g_error_free(error);
    return {};
  }
  std::string out(uri);
  g_free(uri);
  return out;
}

// FileManager1.ShowItems on the session bus; false when there is no bus or no
// file manager that answers.
bool show_items_over_dbus(const std::string& uri) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    if (error) g_error_free(error);
    return false;
  }
  // A private connection per call: the shared bus singleton would outlive a
  // change of the session address and cannot be closed.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection) {
    if (error) g_error_free(error);
    return false;
  }
  // The "^as" in the format reads a null-terminated array of C strings, so the closing nullptr is
  // required. The call waits at most 10 seconds.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // An error reply from the bus or a timeout also gives a null reply, which sends the caller to
  // the folder opener.
  bool ok = reply != nullptr;
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return ok;
}

// Runs the folder opener with the application's standard streams and waits.
void open_folder(const fs::path& folder, const fs::path& shown) {
  std::string uri = file_uri(folder);
  if (uri.empty()) fail(ErrorCode::ExternalTool, fmt::format("File manager could not reveal {}", path_text(shown)));
  std::vector<std::string> command = folder_opener();
  command.push_back(uri);
  std::vector<char*> argv;
  // argv points into the strings of command, so command must not change or go out of scope before
  // the spawn.
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno.
  int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) fail(ErrorCode::ExternalTool, "Cannot run open: " + system_error_text(rc));
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) break;
    // A signal can interrupt the wait while the child still runs; giving up here would leave it
    // unreaped.
    if (errno == EINTR) continue;
    fail(ErrorCode::ExternalTool, "Cannot run open: " + system_error_text(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(ErrorCode::ExternalTool, fmt::format("File manager could not reveal {}", path_text(shown)));
  }
}

}  // namespace

void set_folder_opener_for_test(std::vector<std::string> command) {
  std::lock_guard lock(g_opener_mutex);
  g_opener = std::move(command);
}

void reveal_path_in_file_manager(const fs::path& path) {
  std::string uri = file_uri(path);
  if (!uri.empty() && show_items_over_dbus(uri)) return;
  // "/a/b.jpg" opens "/a"; the root has no relative part and opens itself.
  fs::path folder = path.has_relative_path() ? path.parent_path() : path;
  open_folder(folder.empty() ? fs::path("/") : folder, path);
}

}  // namespace nubo
