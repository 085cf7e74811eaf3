/*
 * Builds the answers to custom-scheme requests, collects request headers and moves work to the
 * main thread. Text answers go through the byte version, which hands the body to WebKit without
 * another copy. Finishing a request here leaves the caller's own reference to it untouched.
 */
#include "shell/scheme_reply.hpp"

#include "core/path_safety.hpp"

namespace nubo::shell {

void post_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  // The null context is the default one. When the calling thread already owns it, the function
  // runs at once, before post_main returns; otherwise it is queued. The heap copy is deleted after
  // the run.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    // A status without a case of its own, 500 included, gets this phrase.
    default: return "Internal Server Error";
  }
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                       const HeaderList& extra) {
  // WebKit may read the body after this function returns, so the string moves to the heap and the
  // GBytes deletes it with its last reference.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  for (const auto& [k, v] : extra) soup_message_headers_append(headers, k.c_str(), v.c_str());
  // The response takes over the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops the local references; the stream holds its own on the bytes, and the response holds one
  // on the stream.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, const HeaderList& extra) {
  finish_with_bytes(request, status, "text/plain; charset=utf-8", text, extra);
}

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        auto* map = static_cast<std::map<std::string, std::string>*>(data);
        // Lower case makes differently written names meet: "X-A: 1" and "x-a: 2" end up as "1, 2"
        // under "x-a".
        std::string key = ascii_lower(name);
        auto it = map->find(key);
        if (it == map->end()) map->emplace(key, value);
        else it->second += std::string(", ") + value;
      },
      &out);
  return out;
}

std::optional<std::string> header_of(const std::map<std::string, std::string>& h, const char* name) {
  // The name is matched as given, so it has to be in lower case. A header sent empty gives an
  // empty string, not nullopt.
  auto it = h.find(name);
  if (it == h.end()) return std::nullopt;
  return it->second;
}

}  // namespace nubo::shell
