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

}  // namespace nubo
