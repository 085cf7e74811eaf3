/*
 * Guards the per-job folders of prepared export sources and hashes files. Writers of one job share
 * a mutex through SourceWriteGuard, while a clear takes the same mutex exclusively, marks the job
 * id and then deletes the folder. The guard locks first and looks for the mark second, so a write
 * is either finished before the deletion starts or refused. The marks and the table of mutexes
 * live in one process-wide object with a lock of its own.
 */
#include "export_sources/source_folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/app_context.hpp"
#include "core/app_paths.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo {

fs::path export_sources_folder(const AppDirs& dirs) { return export_sources_folder(dirs.cache_dir); }
fs::path export_sources_folder(const fs::path& cache_dir) { return cache_dir / "export-sources"; }

void check_export_source_job_id(std::string_view job_id) {
  if (!is_valid_job_id(job_id)) {
    fail(ErrorCode::InvalidArgument, fmt::format("jobId must match ^[A-Za-z0-9_-]{{1,64}}$, got {}", job_id));
  }
}

namespace {

// Jobs whose sources were cleared (the newest 4,096; ids are never reused),
// and one lock per job between its writers and its clear.
struct ClearedSources {
  std::mutex lock;
  std::set<std::string, std::less<>> cleared;
  std::deque<std::string> order;
  // Weak, so a job's mutex lives just as long as some guard or clear holds it.
  std::map<std::string, std::weak_ptr<std::shared_mutex>, std::less<>> writers;

  bool is_cleared(std::string_view id) {
    std::lock_guard guard(lock);
    return cleared.count(id) > 0;
  }
  void mark(std::string_view id) {
    std::lock_guard guard(lock);
    // A second clear of the same id stops here, which keeps one queue entry per id in the set.
    if (!cleared.insert(std::string(id)).second) return;
    order.emplace_back(id);
    // The 4,097th id pushes out the oldest mark; set and queue shrink together.
    if (order.size() > 4096) {
      cleared.erase(order.front());
      order.pop_front();
    }
  }
  std::shared_ptr<std::shared_mutex> writer_lock(std::string_view id) {
    std::lock_guard guard(lock);
    // Sweeps the mutexes nobody holds any more, so the table does not grow with each job ever
    // seen.
    for (auto it = writers.begin(); it != writers.end();) it = it->second.expired() ? writers.erase(it) : std::next(it);
    auto& slot = writers[std::string(id)];
    // Empty for a new slot, and also when the last holder let go after the sweep.
    auto held = slot.lock();
    if (!held) {
      held = std::make_shared<std::shared_mutex>();
      slot = held;
    }
    return held;
  }
};

ClearedSources& cleared_sources() {
  static ClearedSources instance;
  return instance;
}

[[noreturn]] void fail_cleared(std::string_view job_id) {
  fail(ErrorCode::Cancelled, fmt::format("The export that asked for {}'s sources has ended", job_id));
}

}  // namespace

struct SourceWriteGuard::Held {
  // Declared before the lock: members are destroyed in reverse, so the unlock comes before the
  // mutex can go.
  std::shared_ptr<std::shared_mutex> mutex;
  std::shared_lock<std::shared_mutex> lock;
};

SourceWriteGuard::SourceWriteGuard(std::string_view job_id) : held_(std::make_unique<Held>()) {
  held_->mutex = cleared_sources().writer_lock(job_id);
  held_->lock = std::shared_lock(*held_->mutex);
  // Asked under the shared lock, since a clear could otherwise slip in between the answer and the
  // write. The throw destroys held_ and so releases the lock.
  if (cleared_sources().is_cleared(job_id)) fail_cleared(job_id);
}

SourceWriteGuard::~SourceWriteGuard() = default;

void SourceWriteGuard::check(std::string_view job_id) {
  if (cleared_sources().is_cleared(job_id)) fail_cleared(job_id);
}

void remove_export_sources_of_job(const fs::path& sources_folder, std::string_view job_id) {
  check_export_source_job_id(job_id);
  // Writes under way end first; later ones are refused.
  auto writers = cleared_sources().writer_lock(job_id);
  std::unique_lock exclusive(*writers);
  // Marked before the deletion, so the job stays refused even when the deletion fails.
  cleared_sources().mark(job_id);
  const fs::path folder = sources_folder / std::string(job_id);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw io_command_error("Cannot remove " + path_text(folder), ec);
  }
}

void remove_export_sources_logged(const AppContext& context, std::string_view job_id) {
  if (!is_valid_job_id(job_id)) return;
  auto dirs = context.try_state<AppDirs>();
  if (!dirs || dirs->cache_dir.empty()) return;
  try {
    remove_export_sources_of_job(export_sources_folder(*dirs), job_id);
  } catch (const CommandError& e) {
    std::cerr << fmt::format("Nubo Album: cannot remove export sources of {}: {}", job_id, e.display()) << std::endl;
  }
}

std::string sha256_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_command_error("Cannot open " + path_text(path), errno);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> block(1u << 20);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close() may overwrite errno.
      int err = errno;
      ::close(fd);
      throw io_command_error("Cannot read " + path_text(path), err);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return to_hex_lower(digest, len);
}

}  // namespace nubo
