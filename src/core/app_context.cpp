#include "core/app_context.hpp"

#include <iostream>

namespace nubo {

void AppContext::emit(std::string_view name, const Json& payload) const {
  EventSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(std::string(name), json_dump(payload));
}

void AppContext::set_event_sink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void AppContext::on_page_lost(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  page_lost_hooks_.push_back(std::move(hook));
}

void AppContext::page_lost() const {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(mutex_);
    hooks = page_lost_hooks_;
  }
  // Called from the window's signal handler: a clean-up that fails is logged
  // and the others still run.
  for (const auto& hook : hooks) {
    try {
      hook();
    } catch (const std::exception& e) {
      std::cerr << "Nubo Album: a clean-up after the page was lost failed: " << e.what() << std::endl;
    }
  }
}

}  // namespace nubo
