// Pictures the user picked in an open panel, which the page may show through
// the asset path (the assistant's font sample and reference designs). Only
// the exact files picked, by their resolved path, and only kinds the web view
// draws itself; a folder pick admits nothing, and neither does a grant from
// an opened album or a drop.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/guarded.hpp"

namespace nubo {

class PickedImages {
 public:
  // Records a chosen file: resolved, a regular file with a picture extension
  // the page can draw, outside protected places. Others are ignored.
  void add(std::string_view path);
  // Whether `canonical` (already resolved) is one of the recorded files.
  bool contains(const std::filesystem::path& canonical) const;

 private:
  RwGuarded<std::unordered_set<std::string>> files_{"Picked image registry"};
};

}  // namespace nubo
