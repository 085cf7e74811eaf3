// Answers to nubo:// requests, and running work on the GTK main thread: the
// small services that the page, asset and command parts of the shell share.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nubo::shell {

// Runs `fn` on the main thread (from any thread).
void post_main(std::function<void()> fn);

const char* reason_phrase(int status);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Finishes a request with these bytes; Content-Type goes into the header map
// too, or the page sees none.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
                       const HeaderList& extra = {});
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text, const HeaderList& extra = {});

// The request's headers, names in lower case, repeated ones joined with ", ".
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request);
std::optional<std::string> header_of(const std::map<std::string, std::string>& headers, const char* name);

}  // namespace nubo::shell
