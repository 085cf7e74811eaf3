// The swap of the program folder: one atomic exchange of the new and the
// installed folder where the volume supports it, else two renames with the
// old folder put back when the second fails. The old folder is never deleted
// here: it ends in the staging folder as "previous".
#pragma once

#include <filesystem>
#include <functional>

namespace nubo {

namespace fs = std::filesystem;

// The system calls, replaceable by tests. Each answers 0 or an errno.
struct RenameOps {
  std::function<int(const fs::path& a, const fs::path& b)> exchange;  // renameat2(RENAME_EXCHANGE)
  std::function<int(const fs::path& from, const fs::path& to)> rename;
};

RenameOps system_rename_ops();

// Puts `fresh` at `installed` and the old folder at <staging>/previous.
// Throws the I/O errors "Cannot move the current Nubo Album folder aside: ..."
// (nothing changed) and "Cannot move the updated Nubo Album folder into place: ..."
// (the old folder is back). When the old folder cannot be put back either,
// *keep_staging is set and the message names where it is kept.
void swap_program_folders(const fs::path& fresh, const fs::path& installed, const fs::path& staging,
                          const RenameOps& ops, bool* keep_staging);

}  // namespace nubo
