#include "core/path_grants.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

bool covers(const PathGrant& g, const fs::path& path) {
  return g.is_folder ? path_starts_with_exact(path, g.path) : path_equals_exact(path, g.path);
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

}  // namespace

void GrantSet::grant_path(const fs::path& canonical, bool is_folder, bool writable) {
  if (grants_.poisoned()) return;
  try {
    grants_.write([&](std::vector<PathGrant>& list) {
      for (auto& g : list) {
        if (g.is_folder == is_folder && path_equals_exact(g.path, canonical)) {
          if (writable) g.writable = true;
          return;
        }
      }
      list.push_back(PathGrant{canonical, is_folder, writable});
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
  bool ok = grants_.read([&](const std::vector<PathGrant>& list) {
    for (const auto& g : list) {
      if (needs_write && !g.writable) continue;
      if (covers(g, path)) return true;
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
    fs::path project = project_folder / (base.substr(0, pos) + ".nubo");
    for (const auto& g : list) {
      if (needs_write && !g.writable) continue;
      if (!g.is_folder && path_equals_exact(project, g.path)) return true;
    }
    return false;
  });
  if (!ok) throw CommandError(ErrorCode::PathRejected, "Path has not been granted by the user: " + path_text(path));
}

std::vector<PathGrant> GrantSet::snapshot() const {
  return grants_.read([](const std::vector<PathGrant>& list) { return list; });
}

}  // namespace nubo
