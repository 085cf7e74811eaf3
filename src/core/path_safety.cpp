#include "core/path_safety.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"

namespace nubo {

namespace {

[[noreturn]] void reject(std::string message) { throw CommandError(ErrorCode::PathRejected, std::move(message)); }

bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) { *len = 1; return true; }
  // Multi-byte white space: U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  auto starts = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  static const std::string_view seqs[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                          "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto seq : seqs) {
    if (starts(seq)) { *len = seq.size(); return true; }
  }
  if (i + 2 < s.size() + 0 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    unsigned char d = static_cast<unsigned char>(s[i + 2]);
    if (d >= 0x80 && d <= 0x8A) { *len = 3; return true; }
  }
  return false;
}

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    if (!is_unicode_space_at(s, i, &len)) return false;
    i += len;
  }
  return true;
}

// Components of an absolute or relative path as fs::path yields them, without
// the empty trailing component that "a/" produces.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    if (s.empty()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

bool plain_name(const std::string& c) { return c != "/" && c != "." && c != ".."; }

std::vector<fs::path> g_own_roots;
std::once_flag g_own_roots_once;

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::string validate_absolute_path(std::string_view text) {
  if (is_blank(text)) reject("Path is empty");
  if (text.size() > 4096) reject("Path is too long");
  if (text.find('\0') != std::string_view::npos) reject("Path contains a NUL byte");
  std::string shown = utf8_lossy(text);
  if (text.front() != '/') reject("Path must be absolute: " + shown);
  for (const auto& c : fs::path(std::string(text))) {
    if (c == "..") reject("Path must not contain '..': " + shown);
  }
  return std::string(text);
}

std::optional<std::string> path_extension(const fs::path& path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  // A path ending in "/" names a folder: fs::path gives an empty filename.
  if (!path.has_filename()) return std::nullopt;
  const std::string& name = parts.back();
  if (!plain_name(name)) return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_allowed_extension(const fs::path& path, const ExtensionList& allowed) {
  auto ext = path_extension(path);
  if (!ext || allowed.empty() || !is_valid_utf8(*ext)) return false;
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return ascii_iequals(a, *ext); });
}

void check_allowed_extension(const fs::path& path, const ExtensionList& allowed) {
  if (has_allowed_extension(path, allowed)) return;
  std::string list;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i) list += ", ";
    list += allowed[i];
  }
  reject(fmt::format("File must have one of the extensions [{}]: {}", list, path_text(path)));
}

fs::path canonicalize_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) throw io_command_error("Cannot resolve " + path_text(path), errno);
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

fs::path resolve_existing_file(std::string_view text, const ExtensionList& allowed) {
  fs::path path(validate_absolute_path(text));
  check_allowed_extension(path, allowed);
  fs::path canonical = canonicalize_path(path);
  check_allowed_extension(canonical, allowed);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) throw cannot_stat_error(path_text(canonical), errno);
  if (!S_ISREG(st.st_mode)) reject("Not a regular file: " + path_text(canonical));
  return canonical;
}

fs::path require_folder(std::string_view text) {
  fs::path path(validate_absolute_path(text));
  fs::path canonical = canonicalize_path(path);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) reject("Not a folder: " + path_text(canonical));
  return canonical;
}

namespace {
template <class Eq>
bool starts_with_components(const fs::path& path, const fs::path& prefix, Eq eq) {
  auto a = components(path);
  auto b = components(prefix);
  if (b.empty() || a.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    bool root_a = a[i] == "/", root_b = b[i] == "/";
    if (root_a || root_b) {
      if (root_a != root_b) return false;
      continue;
    }
    if (!plain_name(a[i]) || !plain_name(b[i])) return false;
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}
}  // namespace

bool path_starts_with_ignore_case(const fs::path& path, const fs::path& prefix) {
  return starts_with_components(path, prefix, [](const std::string& x, const std::string& y) {
    return ascii_iequals(utf8_lossy(x), utf8_lossy(y));
  });
}

bool path_starts_with_exact(const fs::path& path, const fs::path& prefix) {
  return starts_with_components(path, prefix, [](const std::string& x, const std::string& y) { return x == y; });
}

bool path_equals_exact(const fs::path& a, const fs::path& b) {
  return components(a).size() == components(b).size() && path_starts_with_exact(a, b);
}

void set_app_owned_roots(std::vector<fs::path> roots) {
  std::call_once(g_own_roots_once, [&] { g_own_roots = std::move(roots); });
}

const std::vector<fs::path>& app_owned_roots() { return g_own_roots; }

bool is_under_app_owned_root(const fs::path& path) {
  for (const auto& root : g_own_roots) {
    if (path_starts_with_exact(path, root)) return true;
  }
  return false;
}

std::optional<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || home[0] != '/') return std::nullopt;
  return fs::path(home);
}

namespace {
// realpath of <home>/Library (itself when it cannot be resolved), looked up
// once per home folder: every check and every grant asks, a load that grants
// thousands of photos too.
fs::path resolved_library_folder(const fs::path& written) {
  static std::mutex mutex;
  static std::unordered_map<std::string, fs::path>* cache = new std::unordered_map<std::string, fs::path>();
  {
    std::lock_guard lock(mutex);
    auto it = cache->find(written.native());
    if (it != cache->end()) return it->second;
  }
  fs::path resolved = written;
  if (char* r = ::realpath(written.c_str(), nullptr)) {
    resolved = r;
    std::free(r);
  }
  std::lock_guard lock(mutex);
  cache->emplace(written.native(), resolved);
  return resolved;
}
}  // namespace

std::optional<std::string> protected_location_kind(const fs::path& path, const std::optional<fs::path>& home,
                                                   const std::vector<fs::path>& own_roots) {
  for (const auto& root : own_roots) {
    if (path_starts_with_exact(path, root)) return std::nullopt;
  }
  // The macOS list, plus the places of a Linux system that hold no user files.
  static const char* const kSystem[] = {
      "/System", "/Applications", "/bin", "/sbin", "/usr", "/etc", "/var", "/dev", "/private/etc", "/private/var",
      "/Library/LaunchAgents", "/Library/LaunchDaemons", "/proc", "/sys", "/boot", "/root", "/lib", "/lib32",
      "/lib64", "/libx32", "/snap", "/opt", "/run"};
  for (const char* prefix : kSystem) {
    if (!path_starts_with_ignore_case(path, prefix)) continue;
    // Removable media and the user's gvfs / document portal mounts live below /run.
    if (std::string_view(prefix) == "/run") {
      auto parts = components(path);
      if (parts.size() >= 3 && parts[2] == "media") continue;
      if (parts.size() >= 5 && parts[2] == "user" && (parts[4] == "gvfs" || parts[4] == "doc")) continue;
    }
    return std::string("a system location");
  }
  bool in_cloud_storage = false;
  if (home) {
    fs::path written = *home / "Library";
    fs::path resolved = resolved_library_folder(written);
    for (const fs::path& lib : {written, resolved}) {
      if (!path_starts_with_ignore_case(path, lib)) continue;
      auto parts = components(path);
      std::size_t depth = components(lib).size();
      if (parts.size() <= depth) return std::string("the user Library folder");
      const std::string& first = parts[depth];
      if (!is_valid_utf8(first)) return std::string("the user Library folder");
      if (ascii_iequals(first, "Mobile Documents")) break;
      if (ascii_iequals(first, "cloudstorage")) {
        in_cloud_storage = true;
        break;
      }
      return std::string("the user Library folder");
    }
  }
  for (const auto& c : components(path)) {
    if (!plain_name(c)) continue;
    if (c[0] == '.') {
      if (in_cloud_storage && c == ".shortcut-targets-by-id") continue;
      return std::string("a hidden folder or file");
    }
    if (c.size() > 4 && ascii_lower(c.substr(c.size() - 4)) == ".app") return std::string("an application bundle");
  }
  return std::nullopt;
}

void check_read_allowed(const fs::path& path) {
  if (auto kind = protected_location_kind(path, home_folder(), app_owned_roots())) {
    reject(fmt::format("Reading files from {} is not allowed: {}", *kind, path_text(path)));
  }
}

void check_write_allowed(const fs::path& path) {
  if (auto kind = protected_location_kind(path, home_folder(), app_owned_roots())) {
    reject(fmt::format("Changing files in {} is not allowed: {}", *kind, path_text(path)));
  }
}

fs::path check_write_destination(std::string_view text, std::string_view allowed_extension) {
  fs::path path(validate_absolute_path(text));
  check_allowed_extension(path, {std::string(allowed_extension)});
  std::string shown = utf8_lossy(text);
  auto parts = components(path);
  if (!path.has_filename() || parts.empty() || !plain_name(parts.back())) reject("Path has no file name: " + shown);
  fs::path parent = path.parent_path();
  if (parent.empty()) reject("Path has no parent folder: " + shown);
  fs::path canonical_parent;
  {
    char* r = ::realpath(parent.c_str(), nullptr);
    if (!r) throw io_command_error(fmt::format("Destination folder is not available ({})", path_text(parent)), errno);
    canonical_parent = r;
    std::free(r);
  }
  struct stat st {};
  if (::stat(canonical_parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reject("Destination parent is not a folder: " + path_text(canonical_parent));
  }
  fs::path target = canonical_parent / path.filename();
  check_write_allowed(target);
  struct stat lst {};
  if (::lstat(target.c_str(), &lst) == 0) {
    if (S_ISLNK(lst.st_mode)) reject("Refusing to write through a symbolic link: " + path_text(target));
    if (!S_ISREG(lst.st_mode)) reject("Destination exists and is not a regular file: " + path_text(target));
  }
  return target;
}

}  // namespace nubo
