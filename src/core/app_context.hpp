// The application's shared state: one value per type, registered once during
// setup and looked up by handlers; and the event channel to the front end.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace nubo {

class AppContext {
 public:
  using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

  // Registers a state of type T. A state of that type registered earlier stays
  // and the new one is discarded; answers the one that is registered.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(value));
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The registered state of type T, or null.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The registered state of type T; a missing one rejects the call (see
  // dispatcher.hpp) with a text that names the state.
  template <class T>
  std::shared_ptr<T> state(std::string_view what) const;

  // Sends an event to the front end; from any thread. Without a sink the event
  // is dropped (a failed send is ignored).
  void emit(std::string_view name, const Json& payload) const;
  void set_event_sink(EventSink sink);

  // Work the page started and would finish (a video export waiting for its
  // frames) is dropped through these hooks when the page is gone for good:
  // its web process ended and a fresh page was loaded in its place.
  void on_page_lost(std::function<void()> hook);
  void page_lost() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
  EventSink sink_;
  std::vector<std::function<void()>> page_lost_hooks_;
};

}  // namespace nubo
