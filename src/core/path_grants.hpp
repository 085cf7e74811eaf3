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
