// The system's file copy: a copy-on-write clone where the volume allows it
// (FICLONE on btrfs and XFS), otherwise the kernel's copy_file_range, never
// the whole file in memory; then the source's permission bits, extended
// attributes and access and modification times.
#pragma once

#include <filesystem>

namespace nubo {

enum class CopyDurability {
  None,            // the page cache holds the copy
  StartWriteback,  // writing to disk has begun; a later fsync finishes it quickly
  Sync,            // on stable storage before the call returns
};

enum class CopyTarget {
  CreateNew,  // the target must not exist (O_EXCL)
  Replace,    // a file of that name is truncated and rewritten
};

// Copies `source` to `target`. Answers 0 or the errno of the first failure;
// after a failure a target created here is removed. Extended attributes that
// the target's volume or the process may not set are skipped.
int copy_file_with_metadata(const std::filesystem::path& source, const std::filesystem::path& target,
                            CopyTarget mode = CopyTarget::CreateNew, CopyDurability durability = CopyDurability::None);

}  // namespace nubo
