// An account session whose answers the test sets: the device hash, a list of
// tokens handed out in turn (the last one repeats; none = nobody signed in),
// what refresh answers, and counters of the calls.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "account_api/account_api.hpp"
#include "core/error.hpp"

namespace nubo::testing {

class ScriptedAccountSession : public AccountSession {
 public:
  std::optional<std::string> device = "0f3a9c";
  std::deque<std::optional<std::string>> tokens{std::string("tok1")};
  bool token_lookup_fails = false;
  bool refresh_succeeds = true;
  std::atomic<int> token_calls{0};
  std::atomic<int> refresh_calls{0};

  std::string device_hash() override {
    if (!device) throw CommandError(ErrorCode::NotSignedIn, "NOT_SIGNED_IN");
    return *device;
  }
  std::optional<std::string> session_token() override {
    std::lock_guard lock(mutex_);
    ++token_calls;
    if (token_lookup_fails) throw CommandError(ErrorCode::Keychain, "Keychain read failed: 2 (test)");
    if (tokens.empty()) return std::nullopt;
    std::optional<std::string> t = tokens.front();
    if (tokens.size() > 1) tokens.pop_front();
    return t;
  }
  bool refresh() override {
    ++refresh_calls;
    return refresh_succeeds;
  }

 private:
  std::mutex mutex_;
};

}  // namespace nubo::testing
