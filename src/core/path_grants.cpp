#include "core/path_grants.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

// "/a/b/c" with repeated separators and "." components folded away; grants and
// checks compare these texts byte for byte.
std::string normalise(const fs::path& p) {
  std::string out;
  const std::string& s = p.native();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == '/') ++i;
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string_view part(s.data() + i, j - i);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = j;
  }
  return out.empty() ? "/" : out;
}

bool has_dotdot(const fs::path& p) {
  for (const auto& c : p) {
    if (c == "..") return true;
  }
  return false;
}

std::optional<fs::path> realpath_of(const fs::path& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  fs::path out(r);
  std::free(r);
  return out;
}

bool lookup(const std::unordered_map<std::string, bool>& map, const std::string& key, bool needs_write) {
  auto it = map.find(key);
  return it != map.end() && (!needs_write || it->second);
}

}  // namespace

void GrantSet::grant_path(const fs::path& canonical, bool is_folder, bool writable) {
  if (grants_.poisoned()) return;
  try {
    grants_.write([&](Entries& e) {
      std::string key = normalise(canonical);
      auto& map = is_folder ? e.folders : e.files;
      auto [it, inserted] = map.try_emplace(key, writable);
      if (!inserted) {
        if (writable && !it->second) {
          it->second = true;
          for (auto& g : e.list) {
            if (g.is_folder == is_folder && normalise(g.path) == key) g.writable = true;
          }
        }
        return;
      }
      e.list.push_back(PathGrant{canonical, is_folder, writable});
    });
  } catch (const CommandError&) {
    // A poisoned registry takes no new grants.
  }
}

void GrantSet::grant_file(std::string_view text, bool writable) {
  if (text.empty() || text.front() != '/') return;
  fs::path path{std::string(text)};
  if (has_dotdot(path)) return;
  fs::path target;
  if (auto canonical = realpath_of(path)) {
    target = *canonical;
  } else {
    // A file that does not exist yet ("save as"): canonical parent + name.
    if (!path.has_filename()) return;
    std::string name = path.filename().string();
    if (name == "." || name == "..") return;
    auto parent = realpath_of(path.parent_path());
    if (!parent) return;
    target = *parent / name;
  }
  try {
    check_read_allowed(target);
  } catch (const CommandError&) {
    return;
  }
  grant_path(target, false, writable);
}

void GrantSet::grant_referenced_file(std::string_view text) {
  if (text.empty() || text.front() != '/') return;
  fs::path path{std::string(text)};
  if (has_dotdot(path)) return;
  std::vector<std::string> parts;
  for (const auto& c : path.relative_path()) {
    if (!c.empty() && c != ".") parts.push_back(c.string());
  }
  if (parts.empty()) return;
  // The longest leading part that resolves; "/" always does.
  std::size_t kept = parts.size();
  std::optional<fs::path> base;
  for (;; --kept) {
    fs::path prefix("/");
    for (std::size_t i = 0; i < kept; ++i) prefix /= parts[i];
    if ((base = realpath_of(prefix)) || kept == 0) break;
  }
  if (!base) return;
  fs::path target = *base;
  for (std::size_t i = kept; i < parts.size(); ++i) target /= parts[i];
  try {
    check_read_allowed(target);
  } catch (const CommandError&) {
    return;
  }
  grant_path(target, false, false);
}

void GrantSet::grant_folder(std::string_view text, bool writable) {
  if (text.empty()) return;
  auto canonical = realpath_of(fs::path(std::string(text)));
  if (!canonical) return;
  struct stat st {};
  if (::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  try {
    check_read_allowed(*canonical);
  } catch (const CommandError&) {
    return;
  }
  grant_path(*canonical, true, writable);
}

void GrantSet::ensure_path_granted(const fs::path& path, bool needs_write) const {
  if (is_under_app_owned_root(path)) return;
  bool ok = grants_.read([&](const Entries& e) {
    std::string key = normalise(path);
    if (lookup(e.files, key, needs_write)) return true;
    // Folder grants: the path itself and each of its ancestors.
    for (std::string prefix = key;;) {
      if (lookup(e.folders, prefix, needs_write)) return true;
      auto slash = prefix.rfind('/');
      if (slash == std::string::npos || prefix == "/") break;
      prefix = slash == 0 ? "/" : prefix.substr(0, slash);
    }
    // A backup copy "<stem>.backup-<slot>.nubo" in "Sao lưu Nubo" beside a granted project file.
    fs::path folder = path.parent_path();
    if (!path.has_filename() || folder.empty() || folder == path) return false;
    if (folder.filename().string() != "Sao l\xC6\xB0u Nubo") return false;
    fs::path project_folder = folder.parent_path();
    if (project_folder.empty() || project_folder == folder) return false;
    std::string name = path.filename().string();
    if (!is_valid_utf8(name) || name.size() < 5 || name.compare(name.size() - 5, 5, ".nubo") != 0) return false;
    std::string base = name.substr(0, name.size() - 5);
    auto pos = base.rfind(".backup-");
    if (pos == std::string::npos) return false;
    return lookup(e.files, normalise(project_folder / (base.substr(0, pos) + ".nubo")), needs_write);
  });
  if (!ok) throw CommandError(ErrorCode::PathRejected, "Path has not been granted by the user: " + path_text(path));
}

std::vector<PathGrant> GrantSet::snapshot() const {
  return grants_.read([](const Entries& e) { return e.list; });
}

}  // namespace nubo
