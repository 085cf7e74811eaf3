#include "desktop/picked_images.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "core/error.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace fs = std::filesystem;

namespace {

// What the web view decodes itself; HEIC, TIFF and raw files reach the page
// as proxies from the photo import instead.
const ExtensionList& drawable_extensions() {
  static const ExtensionList list = {"jpg", "jpeg", "png", "webp", "bmp", "gif"};
  return list;
}

}  // namespace

void PickedImages::add(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return;
  char* real = ::realpath(std::string(text).c_str(), nullptr);
  if (!real) return;
  fs::path canonical(real);
  std::free(real);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!has_allowed_extension(canonical, drawable_extensions())) return;
  try {
    check_read_allowed(canonical);
    files_.write([&](auto& files) { files.insert(canonical.native()); });
  } catch (const CommandError&) {
    // A protected place, or a poisoned registry: nothing is admitted.
  }
}

bool PickedImages::contains(const fs::path& canonical) const {
  if (!has_allowed_extension(canonical, drawable_extensions())) return false;
  try {
    return files_.read([&](const auto& files) { return files.count(canonical.native()) > 0; });
  } catch (const CommandError&) {
    return false;
  }
}

}  // namespace nubo
