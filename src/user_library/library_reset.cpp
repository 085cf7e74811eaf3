/*
 * Moves an index that cannot be parsed aside, so that the next read finds no file and starts from
 * an empty library. Both resets pass their store's index file and read call to one template, which
 * reads and renames under the store's lock. A successful read ends in a refusal, and the file
 * stays where it is.
 */
#include "user_library/library_reset.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "project_library/project_index.hpp"

namespace nubo {

fs::path corrupt_index_backup_path(const fs::path& index_path, std::uint64_t now_ms) {
  std::string name = index_path.filename().string();
  std::string stem = "index";
  // A leading dot starts no extension: "index.json" gives the stem "index", ".json" stays whole,
  // and an empty or non-UTF-8 name falls back to "index".
  if (!name.empty() && is_valid_utf8(name)) {
    auto dot = name.rfind('.');
    stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  }
  return index_path.parent_path() / fmt::format("{}.corrupt-{}.json", stem, now_ms);
}

namespace {

template <class Read>
fs::path reset_library_index(LibraryIndexFile& index, Read&& read) {
  return index.locked([&] {
    try {
      read();
    } catch (const CommandError& e) {
      // An io failure or an index from a newer version must not cost the user the file, so only
      // corruption leads to the rename.
      if (e.code() != ErrorCode::IndexCorrupt) throw;
      fs::path backup = corrupt_index_backup_path(index.path(), now_epoch_ms());
      if (std::rename(index.path().c_str(), backup.c_str()) != 0) {
        throw io_command_error("Cannot back up the " + index.label(), errno);
      }
      return backup;
    }
    fail_invalid(fmt::format("The {} is readable; nothing to reset", index.label()));
  });
}

}  // namespace

fs::path reset_template_index(UserTemplateStore& store) {
  return reset_library_index(store.index_file(), [&] { store.read_index(); });
}

fs::path reset_asset_index(UserAssetStore& store) {
  return reset_library_index(store.index_file(), [&] { store.read_index(); });
}

}  // namespace nubo
