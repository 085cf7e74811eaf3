// What an update archive may hold before anything of it is unpacked: one
// root folder "nubo-album" with folders, regular files and symbolic links
// that stay inside it; at most 50,000 entries and 16 GiB (and no more than
// the volume has free). GNU tar's own listing is the judge of names and types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nubo {

inline constexpr std::size_t kArchiveMaxEntries = 50'000;
inline constexpr std::uint64_t kArchiveMaxBytes = 16ull << 30;

// The listing as one path per line (trimmed; blank lines skipped): an error
// text for the first absolute path, ".." piece or entry outside the root
// folder, or "archive is empty"; none when every entry passes.
std::optional<std::string> check_update_archive_entries(std::string_view listing);

// One entry of a verbose listing ("tar -tv --quoting-style=c --numeric-owner").
struct ArchiveEntry {
  char type = '-';            // '-', 'd', 'l', 'h', 'c', 'b', 'p', ...
  std::uint64_t size = 0;     // regular files
  std::string name;           // decoded
  std::string link_target;    // 'l' and 'h'
};

// Parses one line of that listing; none when it does not have that form.
std::optional<ArchiveEntry> parse_verbose_listing_line(std::string_view line);

// Checks entries one after the other.
class ArchiveEntryChecker {
 public:
  // `free_bytes`: what the volume of the unpack folder has free.
  explicit ArchiveEntryChecker(std::uint64_t free_bytes) : free_bytes_(free_bytes) {}
  // An error text for the first entry that may not be unpacked.
  std::optional<std::string> add(const ArchiveEntry& entry);
  // After the last entry: "archive is empty" when nothing was counted, or
  // the first symbolic link (in archive order) that, followed through the
  // archive's other links, lands outside the root folder or loops.
  std::optional<std::string> finish();
  std::uint64_t bytes_needed() const { return bytes_needed_; }

 private:
  struct Link {
    std::string target;
    std::string shown;  // the entry as messages quote it
    enum class State { Open, Resolving, Inside, Outside } state = State::Open;
    std::string lands;  // where it leads, normalised, once Inside
  };
  bool resolve_link(const std::string& name, int depth);

  std::uint64_t free_bytes_;
  std::size_t count_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t bytes_needed_ = 0;
  std::unordered_map<std::string, Link> links_;  // symbolic link entries by normalised name
  std::vector<std::string> link_order_;          // their names in archive order
};

// Lists the archive with GNU tar and checks every entry; kills the listing at
// the first refusal. Throws InvalidArgument "Update archive is corrupt" when
// tar fails, "Unsafe update archive: <reason>" for a refused entry, and the
// I/O error "Cannot inspect update archive: ..." when tar cannot be started.
void inspect_update_archive(const std::filesystem::path& archive, std::uint64_t free_bytes);

// After unpacking: every item of the tree is a folder, a regular file or a
// symbolic link whose target resolves inside `root`. An error text or none.
std::optional<std::string> check_unpacked_tree(const std::filesystem::path& root);

}  // namespace nubo
