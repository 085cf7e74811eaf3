#include "core/task_runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace nubo {

BlockingPool::BlockingPool(std::size_t max_threads, int idle_seconds)
    : max_threads_(max_threads), idle_seconds_(idle_seconds) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  idle_cv_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  // An idle thread counts as idle until it wakes and takes the lock, so two
  // tasks submitted back to back could both be handed to the same sleeper:
  // the second would wait for the first to end. A task gets an idle thread
  // only while there are at least as many sleepers as tasks waiting.
  if (idle_ >= queue_.size()) {
    cv_.notify_one();
    return;
  }
  if (threads_ < max_threads_) {
    ++threads_;
    try {
      std::thread([this] { worker(); }).detach();
    } catch (...) {
      --threads_;
      if (threads_ == 0) throw;  // nothing could ever run the task
    }
  }
}

void BlockingPool::worker() {
  set_current_thread_name("nubo-blocking");
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      bool woke = cv_.wait_for(lock, std::chrono::seconds(idle_seconds_), [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
    }
    if (queue_.empty()) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Tasks report their own failures; nothing may take the worker down.
    }
    // What the task held (a wide argument object, say) is freed before the
    // lock is taken again, so submitting never waits for it.
    task = nullptr;
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
  --threads_;
  idle_cv_.notify_all();
}

void BlockingPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

BlockingPool& blocking_pool() {
  // Never destroyed: detached workers may still be finishing at exit.
  static BlockingPool* pool = new BlockingPool();
  return *pool;
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t parallelism) {
  if (count == 0) return;
  if (parallelism == 0) parallelism = std::max(1u, std::thread::hardware_concurrency());
  parallelism = std::min(parallelism, count);
  std::atomic<std::size_t> next{0};
  std::exception_ptr first;
  std::mutex error_mutex;
  auto run = [&] {
    for (;;) {
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        body(i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!first) first = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < parallelism; ++t) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
  if (first) std::rethrow_exception(first);
}

void set_current_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace nubo
