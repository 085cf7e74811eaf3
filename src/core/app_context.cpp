#include "core/app_context.hpp"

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
  for (const auto& hook : hooks) hook();
}

}  // namespace nubo
