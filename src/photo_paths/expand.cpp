/*
 * Expands chosen files and folders into one flat list of photo paths without duplicates. Each
 * chosen path is resolved first; a file goes straight to add_photo_file, a folder through
 * walk_folder, which recurses and feeds the same function. One WalkState is shared by the whole
 * call, so the limits and the duplicate check span all chosen paths together. Going over a limit
 * or failing to read a folder throws and abandons the list.
 */
#include "photo_paths/expand.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/image_tool.hpp"

namespace nubo {

namespace {

struct WalkState {
  ExpandedPhotoPaths out;
  // Holds the same paths as out.files, for a quick duplicate test while the vector keeps the
  // order.
  std::set<std::string> listed;
  std::size_t walked = 0;
};

void add_photo_file(WalkState& s, const fs::path& path) {
  std::string name = path.filename().string();
  if (!name.empty() && name[0] == '.') return;
  if (!has_allowed_extension(path, photo_extensions())) {
    ++s.out.skipped_count;
    return;
  }
  const std::string& bytes = path.native();
  // Tested before the limit, so a repeated path does not fail a list that is exactly full.
  if (s.listed.count(bytes)) return;
  if (s.out.files.size() >= kMaxExpandedFiles)
    fail_invalid(fmt::format("The selection contains more than {} photos", kMaxExpandedFiles));
  s.listed.insert(bytes);
  s.out.files.push_back(bytes);
}

void count_walked(WalkState& s) {
  if (++s.walked > kMaxWalkedEntries) fail_invalid(fmt::format("Folder scan exceeded the {}-entry safety limit", kMaxWalkedEntries));
}

// One folder at `depth` (the chosen folder is depth 0); its entries are at depth + 1.
void walk_folder(WalkState& s, const fs::path& folder, int depth) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw io_command_error(fmt::format("Cannot read {}", path_text(folder)), errno);
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  // readdir answers null both at the end and on an error; only errno tells them apart, so it is
  // cleared before each call and saved before closedir can change it.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({name, e->d_type});
    errno = 0;
  }
  int read_err = errno;
  int fd = ::dirfd(dir);
  if (read_err) {
    ::closedir(dir);
    throw io_command_error(fmt::format("Cannot read {}", path_text(folder)), read_err);
  }
  // readdir gives no fixed order; sorting by name bytes makes the result repeatable.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::vector<std::pair<fs::path, unsigned char>> resolved;
  for (auto& e : entries) {
    unsigned char type = e.type;
    // Some file systems do not report a type. The lookup must not follow links, so that a link is
    // ignored here just as when readdir names it.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        ::closedir(dir);
        throw io_command_error(fmt::format("Cannot read {}", path_text(folder / e.name)), err);
      }
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    }
    resolved.emplace_back(folder / e.name, type);
  }
  ::closedir(dir);
  // The folder is closed by now, so deep recursion does not hold one descriptor per level. entries
  // and resolved share their indexes.
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const auto& [path, type] = resolved[i];
    if (entries[i].name[0] == '.') continue;  // hidden: neither counted nor entered
    count_walked(s);
    if (type == DT_REG) {
      add_photo_file(s, path);
    } else if (type == DT_DIR) {
      // With a limit of 32, folders at depths 0 to 31 are read; one at depth 32 is counted as
      // walked but its contents are not.
      if (depth + 1 < kMaxWalkDepth) walk_folder(s, path, depth + 1);
      else if (depth + 1 == kMaxWalkDepth) {
        // A folder at the deepest level is listed but not entered.
      }
    }
    // links, pipes, devices: nothing
  }
}

fs::path admit(const GrantSet* grants, const std::string& text) {
  fs::path p(validate_absolute_path(text));
  fs::path canon;
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) throw io_command_error(fmt::format("Cannot resolve {}", text), errno);
  canon = r;
  std::free(r);
  check_read_allowed(canon);
  if (grants) grants->ensure_path_granted(canon, false);
  return canon;
}

}  // namespace

ExpandedPhotoPaths expand_photo_paths(const GrantSet& grants, const std::vector<std::string>& paths) {
  for (const auto& text : paths) admit(&grants, text);
  if (paths.empty() || paths.size() > kMaxChosenPaths) fail_invalid(fmt::format("paths must contain 1-{} entries", kMaxChosenPaths));
  WalkState s;
  for (const auto& text : paths) {
    fs::path canon = admit(nullptr, text);
    struct stat st {};
    if (::stat(canon.c_str(), &st) != 0) throw io_command_error(fmt::format("Cannot stat {}", path_text(canon)), errno);
    if (S_ISREG(st.st_mode)) {
      add_photo_file(s, canon);
    } else if (S_ISDIR(st.st_mode)) {
      count_walked(s);  // the chosen folder itself
      walk_folder(s, canon, 0);
    } else {
      // A chosen pipe or device counts as skipped, unlike one met inside a folder.
      ++s.out.skipped_count;
    }
  }
  // A member is not moved implicitly on return; without std::move the list would be copied.
  return std::move(s.out);
}

Json expanded_photo_paths_json(const ExpandedPhotoPaths& r) {
  Json files = Json::array();
  // JSON text must be UTF-8, while a Linux file name can hold other bytes.
  for (const auto& f : r.files) files.push_back(utf8_lossy(f));
  Json j = Json::object();
  j["files"] = std::move(files);
  j["skippedCount"] = r.skipped_count;
  return j;
}

}  // namespace nubo
