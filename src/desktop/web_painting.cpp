/*
 * Chooses between CPU and GPU painting for WebKit by looking for a render node, passes the choice
 * on through the process environment, and builds the script that tells the page.
 */
#include "desktop/web_painting.hpp"

#include <glib.h>

#include <cstring>
#include <system_error>

namespace nubo {

namespace {
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}

bool gl_is_software_only(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  // A folder that cannot be read ends the loop at once and counts as having no render node.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return false;
  }
  return true;
}

bool choose_web_painting(const std::filesystem::path& dri_dir) {
  // A value already set decides alone: "0" answers false, any other text true.
  if (const char* set = g_getenv(kCpuPainting)) return std::strcmp(set, "0") != 0;
  if (!gl_is_software_only(dri_dir)) return false;
  g_setenv(kCpuPainting, "1", FALSE);
  return true;
}

std::string graphics_note_script(bool software_gl) {
  return std::string("Object.defineProperty(window, '__nuboGraphics', { value: Object.freeze({ softwareGl: ") +
         (software_gl ? "true" : "false") + " }), writable: false, configurable: false });";
}

}  // namespace nubo
