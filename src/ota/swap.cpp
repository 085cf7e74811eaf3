/*
 * Exchanges the new and the installed program folder by renaming, without copying files. The steps
 * run through RenameOps, whose errno results decide between the single exchange, the fallback with
 * two renames and the way back. The paths must share one volume, because a rename cannot cross
 * volumes.
 */
#include "ota/swap.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/path_safety.hpp"

namespace nubo {

RenameOps system_rename_ops() {
  RenameOps ops;
  ops.exchange = [](const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  ops.rename = [](const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  return ops;
}

void swap_program_folders(const fs::path& fresh, const fs::path& installed, const fs::path& staging,
                          const RenameOps& ops, bool* keep_staging) {
  *keep_staging = false;
  fs::path previous = staging / "previous";
  int err = ops.exchange(fresh, installed);
  if (err == 0) {
    // The old folder now stands where the new one was unpacked.
    ops.rename(fresh, previous);
    // The renames changed entries of the parent folder, so that folder is synced to let the swap
    // outlast a power cut.
    sync_parent_folder(installed);
    return;
  }
  // These three codes are taken to mean that the exchange is unsupported. On any other error the
  // fallback is not tried, and both folders stand where they were.
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
    throw io_command_error("Cannot move the updated Nubo Album folder into place", err);

  // A volume without the exchange: two renames, the old folder put back on failure.
  if (int aside = ops.rename(installed, previous))
    throw io_command_error("Cannot move the current Nubo Album folder aside", aside);
  int in_place = ops.rename(fresh, installed);
  if (in_place == 0) {
    sync_parent_folder(installed);
    return;
  }
  // With the old folder back, the staging folder holds nothing unique, so keep_staging stays
  // false.
  if (ops.rename(previous, installed) == 0)
    throw io_command_error("Cannot move the updated Nubo Album folder into place", in_place);
  *keep_staging = true;
  // The code and the start of the message come from the failed move, not from the failed attempt
  // to undo it.
  CommandError first = io_command_error("Cannot move the updated Nubo Album folder into place", in_place);
  throw CommandError(first.code(), fmt::format("{}. The previous version could not be put back either: it is kept in {}; "
                                               "move that folder to {} by hand",
                                               first.message(), path_text(previous), path_text(installed)));
}

}  // namespace nubo
