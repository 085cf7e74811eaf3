// Shared state behind a lock that remembers when a holder unwound abnormally.
//
// `with` runs a function under the lock. An exception other than CommandError
// leaving the function poisons the lock (the state may be half-changed); every
// later `with` then throws the Internal "<name> is poisoned" error. A
// CommandError is an ordinary failure and leaves the lock healthy.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace nubo {

namespace detail {

// Runs f(value) for a holder of the lock; anything but a CommandError leaving
// f poisons it.
template <class F, class T>
decltype(auto) run_or_poison(std::atomic<bool>& poisoned, F& f, T& value) {
  try {
    return f(value);
  } catch (const CommandError&) {
    throw;
  } catch (...) {
    poisoned = true;
    throw;
  }
}

}  // namespace detail

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(std::string name, Args&&... args) : name_(std::move(name)), value_(std::forward<Args>(args)...) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw poisoned_error(name_);
    return detail::run_or_poison(poisoned_, f, value_);
  }

  // Runs f only when the lock is healthy; answers false when it is poisoned.
  template <class F>
  bool with_if_healthy(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    detail::run_or_poison(poisoned_, f, value_);
    return true;
  }

  bool poisoned() const { return poisoned_.load(); }
  const std::string& name() const { return name_; }
  // Tests use this to simulate a holder that died.
  void poison_for_test() { poisoned_ = true; }

 private:
  std::string name_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

// The same with a reader-writer lock.
template <class T>
class RwGuarded {
 public:
  template <class... Args>
  explicit RwGuarded(std::string name, Args&&... args) : name_(std::move(name)), value_(std::forward<Args>(args)...) {}

  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    if (poisoned_) throw poisoned_error(name_);
    return f(static_cast<const T&>(value_));
  }

  template <class F>
  decltype(auto) write(F&& f) {
    std::unique_lock lock(mutex_);
    if (poisoned_) throw poisoned_error(name_);
    return detail::run_or_poison(poisoned_, f, value_);
  }

  bool poisoned() const { return poisoned_.load(); }
  void poison_for_test() { poisoned_ = true; }

 private:
  std::string name_;
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace nubo
