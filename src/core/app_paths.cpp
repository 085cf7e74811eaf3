/*
 * Works out where the application keeps its cache and data, creates the folder tree there and
 * describes it to callers. The environment lookups only compute paths; prepare_app_folders creates
 * the tree and returns both roots in canonical form. The two listings at the end join names to
 * those roots without touching the disk. Subfolder names are repeated as literals, so a rename
 * must be made in each place.
 */
#include "core/app_paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/error.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

// A relative or empty variable counts as unset. With HOME=/home/u and no XDG_CACHE_HOME, the cache
// root is /home/u/.cache/ plus kAppIdentifier.
fs::path xdg_folder(const char* variable, const char* fallback_below_home, const char* what) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return fs::path(value) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    throw CommandError(ErrorCode::Internal,
                       std::string("No app ") + what + " folder: neither " + variable + " nor HOME is an absolute path");
  }
  return fs::path(home) / fallback_below_home / kAppIdentifier;
}

void create_folder(const fs::path& path, bool private_root) {
  std::error_code ec;
  // Missing parents get default permissions; the application's roots are private.
  fs::create_directories(path, ec);
  // The folder's presence decides, not ec, so one that already exists or that another process just
  // made is accepted, as is a link to a folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Mode 0755 has 055 under this mask and is tightened to 0700; 0700 is left alone.
    if (private_root && (st.st_mode & 077) != 0) ::chmod(path.c_str(), 0700);
    return;
  }
  int err = ec ? ec.value() : ENOTDIR;
  // Something other than a folder at the path is reported as EEXIST, whatever create_directories
  // said.
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) err = EEXIST;
  throw io_command_error("Cannot create " + path_text(path), err);
}

// The path must exist already, as realpath fails otherwise; its allocated result is freed here.
fs::path resolve(const fs::path& p, const char* what) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) throw io_command_error(std::string("Cannot resolve ") + what + " folder", errno);
  fs::path out(r);
  std::free(r);
  return out;
}

}  // namespace

fs::path resolve_cache_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache", "cache"); }
fs::path resolve_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share", "data"); }

AppDirs prepare_app_folders(const fs::path& cache, const fs::path& data) {
  // Roots come first, so they are tightened before anything is created inside them.
  create_folder(cache, true);
  create_folder(data, true);
  const std::pair<const fs::path*, const char*> subfolders[] = {
      {&cache, "proxies"},        {&cache, "thumbs"},         {&cache, "proxy-meta"},  {&cache, "import-work"},
      {&cache, "cutouts"},        {&cache, "psd-extract"},    {&data, "project-thumbnails"},
      {&cache, "export-sources"}, {&cache, "slideshow-audio"}, {&cache, "generated"},  {&data, "fonts"},
      {&cache, "video-export"},   {&data, "user-templates"},  {&data, "user-assets"},
  };
  for (const auto& [root, name] : subfolders) create_folder(*root / name, false);
  AppDirs dirs{resolve(cache, "cache"), resolve(data, "data")};
  std::vector<fs::path> roots{dirs.data_dir};
  if (char* r = ::realpath(dirs.data_dir.c_str(), nullptr)) {
    roots.emplace_back(r);
    std::free(r);
  }
  roots.push_back(dirs.cache_dir);
  if (char* r = ::realpath(dirs.cache_dir.c_str(), nullptr)) {
    roots.emplace_back(r);
    std::free(r);
  }
  // Reached only once the whole tree exists, since any failure above throws.
  set_app_owned_roots(std::move(roots));
  return dirs;
}

Json app_paths_json(const AppDirs& d) {
  Json j = Json::object();
  j["cacheDir"] = path_text(d.cache_dir);
  j["dataDir"] = path_text(d.data_dir);
  j["proxyDir"] = path_text(d.cache_dir / "proxies");
  j["thumbDir"] = path_text(d.cache_dir / "thumbs");
  j["cutoutDir"] = path_text(d.cache_dir / "cutouts");
  j["psdExtractDir"] = path_text(d.cache_dir / "psd-extract");
  j["projectThumbnailDir"] = path_text(d.data_dir / "project-thumbnails");
  j["exportSourceDir"] = path_text(d.cache_dir / "export-sources");
  j["customFontDir"] = path_text(d.data_dir / "fonts");
  return j;
}

// Leaves out proxy-meta, import-work, video-export and fonts, though they are created too.
std::vector<fs::path> asset_scope_folders(const AppDirs& d) {
  return {d.cache_dir / "proxies",        d.cache_dir / "thumbs",          d.cache_dir / "cutouts",
          d.cache_dir / "psd-extract",    d.cache_dir / "export-sources",  d.cache_dir / "slideshow-audio",
          d.cache_dir / "generated",      d.data_dir / "project-thumbnails", d.data_dir / "user-templates",
          d.data_dir / "user-assets"};
}

}  // namespace nubo
