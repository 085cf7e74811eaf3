/*
 * Turns a downloaded archive into the installed program folder. swap_in_update works inside a
 * staging folder: it inspects the archive, unpacks it, checks the result, adds the vault packs to
 * a thin package, syncs the tree and then exchanges the folders. Up to that last step the
 * installed bundle is only read, so a throw on the way leaves it as it was. Staging folder names
 * carry the pid of their maker, by which a later run tells abandoned folders from those in use.
 * start_relaunch belongs after a successful swap, as it runs the program from the bundle path.
 */
#include "ota/installer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "core/tool_runner.hpp"
#include "export_sources/source_folders.hpp"
#include "ota/archive_check.hpp"
#include "ota/swap.hpp"
#include "platform/file_copy.hpp"

namespace nubo {

namespace {

constexpr std::string_view kStagingPrefix = ".nubo-album-ota-";
constexpr unsigned kUnpackTimeLimitSeconds = 3600;

// Space open to ordinary users: 1000 available blocks of 4096 bytes give 4,096,000. When the
// volume cannot be queried the answer is the largest number, so an unknown amount does not block
// the update.
std::uint64_t free_bytes_of(const fs::path& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// A pack that cannot be read counts as zero here; carry_vault_packs reports the failure when it
// tries to copy it.
std::uint64_t file_size_or_zero(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void unpack(const fs::path& archive, const fs::path& extract) {
  ToolCommand tar;
  tar.program = "/usr/bin/tar";
  // Owners and exact modes recorded in the archive are not restored: the files belong to the
  // current user and the umask applies.
  tar.args = {"--extract", "--gzip", "--no-same-owner", "--no-same-permissions",
              "--file", archive.string(), "--directory", extract.string()};
  ToolOutput out;
  try {
    out = run_tool_with_timeout(tar, kUnpackTimeLimitSeconds, "tar");
  } catch (const CommandError& e) {
    // A tar that could not be started is an I/O error and keeps its cause, without the tool
    // runner's prefix. Other failures are put down to the archive.
    std::string_view start = "Cannot start tar: ";
    if (e.message().rfind(start, 0) == 0)
      throw CommandError(ErrorCode::Io, "Cannot extract update archive: " + e.message().substr(start.size()));
    fail_invalid("Failed to extract update archive");
  }
  if (!out.status.success()) fail_invalid("Failed to extract update archive");
}

// Every file and folder of the new program on stable storage before the
// swap, so that a power cut after it never leaves a folder of empty files.
void sync_tree(const fs::path& root) {
  std::error_code ec;
  auto sync_path = [](const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    (void)full_sync_fd(fd);
    ::close(fd);
  };
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are skipped because they have no content of their own to sync; is_regular_file and
    // is_directory would follow them to their targets.
    if (it->is_symlink(ec)) continue;
    if (it->is_regular_file(ec)) sync_path(it->path(), O_RDONLY);
    else if (it->is_directory(ec)) sync_path(it->path(), O_RDONLY | O_DIRECTORY);
  }
  // The iterator yields what lies below the root but not the root itself, so its own entries are
  // synced here.
  sync_path(root, O_RDONLY | O_DIRECTORY);
}

}  // namespace

// A sibling of the bundle normally shares its volume, which the renames of the swap depend on. A
// clock set before 1970 gives 0 seconds, because a minus sign would add a second dash to the name.
fs::path staging_folder_path(const fs::path& bundle) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return bundle.parent_path() / fmt::format("{}{}-{}", kStagingPrefix, ::getpid(), secs < 0 ? 0 : secs);
}

void remove_dead_staging_folders(const fs::path& bundle) {
  fs::path parent = bundle.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(kStagingPrefix, 0) != 0) continue;
    std::string rest = name.substr(kStagingPrefix.size());
    // For the name ".nubo-album-ota-4321-1700000000" rest is "4321-1700000000" and dash is 4;
    // strtol must stop exactly there. A rest like "12x-5" is left alone, as are pids of zero or
    // below, which kill would take for process groups.
    auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    char* end_ptr = nullptr;
    long pid = std::strtol(rest.c_str(), &end_ptr, 10);
    if (end_ptr != rest.c_str() + dash || pid <= 0) continue;
    if (pid == ::getpid()) continue;  // a run of this process that could not put the old folder back
    // Signal 0 just asks whether the process exists. EPERM means that it runs under another user,
    // so ESRCH alone permits the removal.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

void carry_vault_packs(const fs::path& installed, const fs::path& fresh, const OtaVaultHashes& hashes) {
  fs::path source = installed / kBundleVaultFolder, target = fresh / kBundleVaultFolder;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) throw io_command_error("Cannot create vault folder in update", ec);
  for (auto [name, expected] : {std::pair{kPreviewsPack, &hashes.previews_sha256},
                                std::pair{kOriginalsPack, &hashes.originals_sha256}}) {
    fs::path copy = target / name;
    if (int err = copy_file_with_metadata(source / name, copy, CopyTarget::Replace, CopyDurability::Sync))
      throw io_command_error(fmt::format("Cannot copy {} into update", name), err);
    // The copy is hashed, not the source, so one check catches both an altered pack and a faulty
    // copy.
    std::string digest = sha256_file(copy);
    if (digest.size() != expected->size() || !ascii_iequals(digest, *expected))
      fail_invalid(fmt::format("Vault pack {} changed during update", name));
  }
}

void swap_in_update(const fs::path& archive, const fs::path& staging, const fs::path& bundle, PackageKind kind,
                    const OtaVaultHashes& vault, std::uint64_t size, const ProgressSink& progress, bool* keep_staging) {
  *keep_staging = false;
  std::uint64_t free_bytes = free_bytes_of(staging);
  // A thin package needs room for the copied packs as well, so they are taken off first: with 10
  // GB free and 3 GB of packs, the archive may use 7 GB. The result stops at 0 instead of
  // wrapping.
  if (kind == PackageKind::Thin) {
    std::uint64_t packs = file_size_or_zero(bundle / kBundleVaultFolder / kPreviewsPack) +
                          file_size_or_zero(bundle / kBundleVaultFolder / kOriginalsPack);
    free_bytes = free_bytes > packs ? free_bytes - packs : 0;
  }
  // Runs before tar, so that a refused archive writes nothing to the extract folder.
  inspect_update_archive(archive, free_bytes);
  progress("installing", size, size);

  fs::path extract = staging / "extract";
  std::error_code ec;
  fs::create_directories(extract, ec);
  if (ec) throw io_command_error("Cannot create extract folder", ec);
  unpack(archive, extract);

  fs::path fresh = extract / kBundleRootName;
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the program fails the regular file
  // test below.
  if (::lstat((fresh / kBundleExecutable).c_str(), &st) != 0) fail_invalid("Extracted update is missing nubo-album binary");
  if (!S_ISREG(st.st_mode)) fail_invalid("Extracted nubo-album binary is not a regular file");
  if (auto reason = check_unpacked_tree(fresh)) fail_invalid("Unsafe update archive: " + *reason);
  if (::lstat((fresh / kBundleMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    fail_invalid("Extracted update is missing the .nubo-bundle marker");
  // The packs must be in place before sync_tree, which then covers them too, and before the swap,
  // while bundle still names the old folder.
  if (kind == PackageKind::Thin) carry_vault_packs(bundle, fresh, vault);
  sync_tree(fresh);

  swap_program_folders(fresh, bundle, staging, system_rename_ops(), keep_staging);
}

void start_relaunch(const fs::path& bundle, long old_pid) {
  // The new program starts once this one has gone (a program still tearing
  // down its window would otherwise be asked to activate and the new one end).
  ToolCommand sh;
  sh.program = "/bin/sh";
  // The shell takes "--" as $0, the program as $1 and the old pid as $2. Passed as arguments, a
  // path with spaces is not split. After 100 rounds the program is started even if the old one
  // still runs.
  sh.args = {"-c",
             "i=0; while kill -0 \"$2\" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; "
             "exec \"$1\" </dev/null >/dev/null 2>&1",
             "--", (bundle / kBundleExecutable).string(), std::to_string(old_pid)};
  sh.new_session = true;
  try {
    spawn_child(sh, -1, -1, -1, "the relaunch");
  } catch (const CommandError&) {
    // The update is installed; the user starts the new version by hand.
  }
}

}  // namespace nubo
