// What the user handed over: picked, opened, dropped, or a project of the
// library. Held in memory for the life of the process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/guarded.hpp"

namespace nubo {

namespace fs = std::filesystem;

struct PathGrant {
  fs::path path;  // canonical
  bool is_folder = false;
  bool writable = false;
};

class GrantSet {
 public:
  GrantSet() : grants_("Path grant registry") {}

  void grant_path(const fs::path& canonical, bool is_folder, bool writable);
  // Silently ignores paths that do not qualify.
  void grant_file(std::string_view path, bool writable);
  void grant_folder(std::string_view path, bool writable);
  // Read access to one file that an opened album names. While a folder on
  // its way is absent (a drive not plugged in), the grant is kept for the
  // path the file will have when that folder is back: the deepest folder
  // that exists, resolved, followed by the rest of the name as written. A
  // link made later on that rest resolves elsewhere and is not covered.
  // Silently ignores paths that do not qualify.
  void grant_referenced_file(std::string_view path);
  // Throws PathRejected "Path has not been granted by the user: <path>".
  void ensure_path_granted(const fs::path& canonical, bool needs_write) const;

  std::vector<PathGrant> snapshot() const;
  void poison_for_test() { grants_.poison_for_test(); }

 private:
  struct Entries {
    std::vector<PathGrant> list;  // insertion order
    // Normalised path -> writable, one map per kind, so that a check costs a
    // few lookups however many grants there are.
    std::unordered_map<std::string, bool> files;
    std::unordered_map<std::string, bool> folders;
  };
  RwGuarded<Entries> grants_;
};

}  // namespace nubo
