// Worker pools of the process.
//
// The blocking pool is elastic: a task gets an idle thread or a new one (up to
// 512), idle threads end after a while. Long pickers, AI runs and exports never
// starve quick commands. The compute pool has one thread per core for
// data-parallel work (imports, font scans).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace nubo {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512, int idle_seconds = 10);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> task);
  // Waits until every submitted task has run (tests, shutdown).
  void wait_idle();
  std::size_t thread_count() const;

 private:
  void worker();

  std::size_t max_threads_;
  int idle_seconds_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

// The process-wide blocking pool.
BlockingPool& blocking_pool();

// Runs body(i) for i in [0, count) on up to `parallelism` threads (0: one per
// core) and waits. The first exception is rethrown after all have ended.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t parallelism = 0);

// Names the calling thread (at most 15 bytes are kept).
void set_current_thread_name(const std::string& name);

}  // namespace nubo
