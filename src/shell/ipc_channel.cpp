/*
 * Takes a command call from the page, checks its method and sender, reads its body and hands the
 * resulting Call to the dispatcher, whose reply finishes the request. A call with a body goes from
 * the main thread to the blocking pool and back through post_main; one without a body is
 * dispatched directly. Once serve has taken its reference on the request, each path has to finish
 * the request and then release that reference exactly once.
 */
#include "shell/ipc_channel.hpp"

#include <map>
#include <optional>

#include "core/task_runtime.hpp"
#include "desktop/scheme.hpp"
#include "shell/scheme_reply.hpp"

namespace nubo::shell {

namespace {

// Largest request body we read (the largest raw command takes 512 MB).
constexpr std::uint64_t kMaxBodyBytes = 600ull << 20;

// The reply's body moves into the response (a design file answer may be 2 GiB).
void finish_reply(WebKitURISchemeRequest* request, Reply&& reply) {
  // Error and Rejected share status 400, so the Nubo-Result header tells them apart. The request
  // must not be used after this function, which also drops the reference taken in serve.
  switch (reply.kind) {
    case Reply::Kind::Json:
      finish_with_bytes(request, 200, "application/json", std::move(reply.body), {{"Nubo-Result", "ok"}});
      break;
    case Reply::Kind::Binary:
      finish_with_bytes(request, 200, "application/octet-stream", std::move(reply.body), {{"Nubo-Result", "ok"}});
      break;
    case Reply::Kind::Error:
      finish_with_bytes(request, 400, "application/json", std::move(reply.body), {{"Nubo-Result", "error"}});
      break;
    case Reply::Kind::Rejected:
      finish_text(request, 400, reply.body, {{"Nubo-Result", "rejected"}});
      break;
  }
  g_object_unref(request);
}

}  // namespace

void IpcChannel::serve(WebKitURISchemeRequest* request, const std::string& encoded_name) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string(method) != "POST") {
    finish_text(request, 405, "Commands are called with POST", {{"Nubo-Result", "rejected"}});
    return;
  }
  auto headers = request_headers(request);
  // The view check alone does not tell which frame is calling, so the Origin and Referer headers
  // are checked as well.
  if (!is_app_view_(webkit_uri_scheme_request_get_web_view(request)) ||
      !is_same_origin_caller(header_of(headers, "origin"), header_of(headers, "referer"))) {
    finish_text(request, 403, "Refused: the call did not come from the application's page",
                {{"Nubo-Result", "rejected"}});
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // Keeps the request alive across threads. The refusals above answer before this point and so
  // release nothing.
  g_object_ref(request);
  if (!body) {
    std::string rejection;
    auto call = build_ipc_call(encoded_name, headers, std::string(), &rejection);
    dispatch(request, std::move(call), rejection);
    return;
  }
  // The body is read and its arguments parsed off the main thread; the call
  // is dispatched on it.
  std::weak_ptr<IpcChannel> weak = shared_from_this();
  // The weak pointer lets the channel go away during a long read. The references to body and
  // request travel with the task: the first is released on the worker, the second on the main
  // thread.
  blocking_pool().submit([weak, request, body, encoded_name, headers = std::move(headers)]() mutable {
    std::string bytes;
    bool too_large = false;
    char buffer[1 << 16];
    while (true) {
      gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      // Tested before appending, so the buffer stays within the limit: 600 << 20 is 629,145,600
      // bytes, and a body of exactly that size passes.
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxBodyBytes) {
        too_large = true;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(body);
    // Held by shared pointers because post_main takes a std::function, which must be copyable; the
    // call itself is moved out later.
    auto call = std::make_shared<std::optional<Call>>();
    auto rejection = std::make_shared<std::string>();
    if (!too_large) *call = build_ipc_call(encoded_name, headers, std::move(bytes), rejection.get());
    post_main([weak, request, too_large, call, rejection] {
      auto self = weak.lock();
      if (!self || too_large) {
        finish_text(request, 413, "Request body is too large", {{"Nubo-Result", "rejected"}});
        g_object_unref(request);
        return;
      }
      self->dispatch(request, std::move(*call), *rejection);
    });
  });
}

void IpcChannel::dispatch(WebKitURISchemeRequest* request, std::optional<Call> call, const std::string& rejection) {
  if (!call) {
    finish_reply(request, Reply::rejected(rejection));
    return;
  }
  // Copied before the call is moved away, as the not-found answer needs it.
  std::string name = call->name;
  bool found = dispatcher_.dispatch(std::move(*call), [request](Reply reply) {
    // Inline commands answer here on the main thread; tasks on a worker.
    auto r = std::make_shared<Reply>(std::move(reply));
    post_main([request, r] { finish_reply(request, std::move(*r)); });
  });
  // The callback must not run as well in this case, or the request would be finished and released
  // twice.
  if (!found) finish_reply(request, Reply::rejected(command_not_found_text(name)));
}

}  // namespace nubo::shell
