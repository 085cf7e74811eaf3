/*
 * Hands a path to GIO's g_file_trash and turns a failure into a CommandError; GLib's message is
 * copied into a string first, because freeing the GError frees it too.
 */
#include "platform/trash.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"

namespace nubo {

void move_paths_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return;
  std::string reason = error ? error->message : "unknown failure";
  if (error) g_error_free(error);
  throw CommandError(ErrorCode::ExternalTool, fmt::format("Cannot move {} to the Trash: {}", path_text(path), reason));
}

}  // namespace nubo
