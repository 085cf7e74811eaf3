// The command channel of the nubo:// scheme: POST /ipc/<command> from the
// app's own page. Bodies are read and JSON arguments parsed on a worker, so a
// large or wide argument never holds up the window; the call is dispatched
// and the request finished on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/dispatcher.hpp"

namespace nubo::shell {

class IpcChannel : public std::enable_shared_from_this<IpcChannel> {
 public:
  // `is_app_view` tells whether a request came from the app's own web view.
  IpcChannel(Dispatcher& dispatcher, std::function<bool(WebKitWebView*)> is_app_view)
      : dispatcher_(dispatcher), is_app_view_(std::move(is_app_view)) {}

  // On the main thread, for a request whose path begins with /ipc/.
  void serve(WebKitURISchemeRequest* request, const std::string& encoded_name);

 private:
  // On the main thread: dispatches a call (or answers its rejection) and
  // finishes the request, releasing the reference `request` holds.
  void dispatch(WebKitURISchemeRequest* request, std::optional<Call> call, const std::string& rejection);

  Dispatcher& dispatcher_;
  std::function<bool(WebKitWebView*)> is_app_view_;
};

}  // namespace nubo::shell
