/*
 * Decides whether a link may be opened and hands it to the desktop's opener. parse_web_url splits
 * the text and rebuilds a normalised href from the parts; check_external_url compares those parts
 * with the allowed hosts and returns the rebuilt href, not the text it was given.
 * open_external_url runs that href through the opener passed to it and turns failures into
 * ExternalTool errors. The functions share no mutable state.
 */
#include "desktop/external_url.hpp"

#include <algorithm>
#include <cctype>

#include <glib.h>

#include "core/error.hpp"
#include "core/helpers.hpp"

namespace nubo {

namespace {

// Expects the scheme already in lower case, as does default_port.
bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<int> default_port(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

const char* kHex = "0123456789ABCDEF";

// The high four bits come first: a space, 0x20, gives digits 2 and 0, so "%20".
void percent_encode_into(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Percent-encodes the bytes of one part by its encode set.
std::string encode_part(std::string_view in, std::string_view extra) {
  // "%" is in none of the sets passed here, so existing escapes are not encoded twice. Bytes
  // outside 0x20 to 0x7E are encoded one by one: "é" in UTF-8 becomes "%C3%A9".
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x20 || c > 0x7E || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      percent_encode_into(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass only: "%2541" becomes "%41" and is not decoded further. A "%" without two hex digits
// after it is kept as it stands.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && hexval(in[i + 1]) >= 0 && hexval(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexval(in[i + 1]) * 16 + hexval(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

bool is_single_dot(std::string_view s) {
  // The longest form is "%2e", three characters; anything longer becomes an empty string, which
  // matches neither form.
  std::string l = s.size() <= 3 ? std::string(s) : std::string();
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
  return l == "." || l == "%2e";
}

bool is_double_dot(std::string_view s) {
  // Six characters is the length of "%2e%2e", the longest form.
  std::string l = s.size() <= 6 ? std::string(s) : std::string();
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The host's last label is a number: WHATWG treats such a host as IPv4 (or fails).
bool ends_in_number(const std::string& host) {
  // One trailing dot is ignored, so "a.10" and "a.10." both count as ending in a number, as does
  // "a.0x1f". A bare "0x" also counts, since all_of is true for no digits.
  std::string h = host;
  if (!h.empty() && h.back() == '.') h.pop_back();
  auto dot = h.rfind('.');
  std::string last = dot == std::string::npos ? h : h.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); })) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::all_of(last.begin() + 2, last.end(), [](unsigned char c) { return std::isxdigit(c); });
  }
  return false;
}

}  // namespace

std::optional<ParsedUrl> parse_web_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string in;
  for (char c : text.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  }
  // Scheme.
  if (in.empty() || !std::isalpha(static_cast<unsigned char>(in[0]))) return std::nullopt;
  // There is no base URL to resolve against, so text without a scheme is refused: "name/x" stops
  // at the slash and fails the colon test below.
  std::size_t i = 1;
  while (i < in.size() && (std::isalnum(static_cast<unsigned char>(in[i])) || in[i] == '+' || in[i] == '-' || in[i] == '.')) ++i;
  if (i >= in.size() || in[i] != ':') return std::nullopt;
  ParsedUrl url;
  url.scheme = in.substr(0, i);
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string rest = in.substr(i + 1);
  // These return with an empty host and host_is_domain false, and href is not normalised beyond
  // the scheme's case.
  if (!is_special(url.scheme) || url.scheme == "file") {
    url.href = url.scheme + ":" + rest;
    return url;
  }
  // Special schemes ignore any number of slashes and backslashes before the authority.
  std::size_t p = 0;
  while (p < rest.size() && (rest[p] == '/' || rest[p] == '\\')) ++p;
  // A backslash ends the authority just like a slash, so "name\x" has the host "name" and the tail
  // "\x".
  std::size_t end = rest.find_first_of("/\\?#", p);
  if (end == std::string::npos) end = rest.size();
  std::string authority = rest.substr(p, end - p);
  std::string tail = rest.substr(end);
  // Userinfo: everything before the last "@".
  auto at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first colon separates the two, so "u:p:q" gives the user "u" and the password "p%3Aq".
    auto colon = userinfo.find(':');
    url.username = encode_part(userinfo.substr(0, colon), " \"#<>?`{}/:;=@[\\]^|");
    if (colon != std::string::npos) url.password = encode_part(userinfo.substr(colon + 1), " \"#<>?`{}/:;=@[\\]^|");
  }
  // Host and port.
  std::string host_text = authority;
  std::string port_text;
  bool has_port = false;
  // Brackets are handled first, because the colons inside an IPv6 literal must not be taken for
  // the port separator.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host_text = authority.substr(0, close + 1);
    std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    // For "a:b:80" this leaves "a:b" as the host, which is refused later because of its colon.
    auto colon = authority.rfind(':');
    if (colon != std::string::npos) {
      host_text = authority.substr(0, colon);
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
  }
  if (host_text.empty()) return std::nullopt;
  // A colon with nothing after it counts as no port.
  if (has_port && !port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    std::string digits = port_text;
    // Leading zeros go but one digit stays: "00080" becomes "80" and "000" becomes "0". The length
    // test below then keeps stol within range however long the input is.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 5 || std::stol(digits) > 65535) return std::nullopt;
    int port = static_cast<int>(std::stol(digits));
    // A default port is dropped, so https with 443 written out passes the no-port test in
    // check_external_url.
    if (default_port(url.scheme) != port) url.port = port;
  }
  if (host_text[0] == '[') {
    url.host = host_text;  // an IPv6 literal: never a domain
    std::transform(url.host.begin(), url.host.end(), url.host.begin(), [](unsigned char c) { return std::tolower(c); });
  } else {
    // Decoded before the comparison, so a host written with escapes is matched by its real name:
    // "%6Euboalbum.app" becomes "nuboalbum.app".
    std::string decoded = percent_decode(host_text);
    // Decoding can yield arbitrary bytes. With an explicit length GLib also refuses an embedded
    // NUL, at which c_str() below would otherwise cut the name short.
    if (!g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr)) return std::nullopt;
    // GLib returns an allocated string or null; it is copied and then released with g_free.
    gchar* ascii = g_hostname_to_ascii(decoded.c_str());
    if (!ascii) return std::nullopt;
    std::string host = ascii;
    g_free(ascii);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host.empty()) return std::nullopt;
    // Checked after decoding, so an escaped delimiter such as "%2F" cannot end up in the host as a
    // slash.
    for (unsigned char c : host) {
      if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos) {
        return std::nullopt;
      }
    }
    url.host = host;
    url.host_is_domain = !ends_in_number(host);
  }
  // Path, query, fragment.
  std::string path_part = tail, query, fragment;
  // The flags keep an empty query or fragment apart from an absent one: a lone "?" at the end
  // stays in href.
  bool has_query = false, has_fragment = false;
  // The fragment is cut off before the query is looked for, since a "?" after "#" belongs to the
  // fragment: "/a#b?c" has no query.
  auto hash = path_part.find('#');
  if (hash != std::string::npos) {
    has_fragment = true;
    fragment = path_part.substr(hash + 1);
    path_part = path_part.substr(0, hash);
  }
  auto q = path_part.find('?');
  if (q != std::string::npos) {
    has_query = true;
    query = path_part.substr(q + 1);
    path_part = path_part.substr(0, q);
  }
  // Only the path is converted; backslashes in the query and fragment stay.
  std::replace(path_part.begin(), path_part.end(), '\\', '/');
  std::vector<std::string> segments;
  if (!path_part.empty()) {
    // A non-empty path part starts with a slash here, because the authority ended at a slash or
    // backslash, so dropping one character is right.
    std::string body = path_part.substr(1);  // after the first "/"
    std::size_t start = 0;
    while (true) {
      auto slash = body.find('/', start);
      std::string seg = body.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      bool last = slash == std::string::npos;
      // "/a/b/../c" goes through [a], [a, b], [a] to [a, c]. At the root there is nothing to pop,
      // so "/../x" becomes "/x".
      if (is_double_dot(seg)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment, which keeps the closing slash:
        // "/a/b/.." becomes "/a/".
        if (last) segments.emplace_back();
      } else if (is_single_dot(seg)) {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(encode_part(seg, " \"#<>?`{}"));
      }
      if (last) break;
      start = slash + 1;
    }
  }
  std::string path = "/";
  // The path already begins with "/", so the separator is added from the second segment on;
  // without segments it stays "/".
  for (std::size_t k = 0; k < segments.size(); ++k) path += (k ? "/" : "") + segments[k];
  url.href = url.scheme + "://";
  if (!url.username.empty() || !url.password.empty()) {
    url.href += url.username;
    if (!url.password.empty()) url.href += ":" + url.password;
    url.href += "@";
  }
  url.href += url.host;
  if (url.port) url.href += ":" + std::to_string(*url.port);
  url.href += path;
  // Query and fragment have their own sets: a single quote is encoded only in the query, a
  // backtick only in the fragment.
  if (has_query) url.href += "?" + encode_part(query, " \"#<>'");
  if (has_fragment) url.href += "#" + encode_part(fragment, " \"<>`");
  return url;
}

std::string check_external_url(std::string_view url, const std::vector<std::string>& allowed_hosts) {
  std::string trimmed = trim_unicode(url);
  auto parsed = parse_web_url(trimmed);
  if (!parsed) fail(ErrorCode::InvalidArgument, "Invalid external URL: " + std::string(url));
  // The host must equal an entry exactly, so a subdomain of an allowed host is refused unless it
  // is listed itself. Ports other than 443 and any non-empty user name or password are refused
  // too.
  bool allowed = parsed->scheme == "https" && parsed->host_is_domain && !parsed->port && parsed->username.empty() &&
                 parsed->password.empty() &&
                 std::find(allowed_hosts.begin(), allowed_hosts.end(), parsed->host) != allowed_hosts.end();
  if (!allowed) fail(ErrorCode::InvalidArgument, "External URL is not in the allow-list: " + std::string(url));
  return parsed->href;
}

void open_external_url(std::string_view url, const UrlOpener& opener) {
  // Runs before the command is built, so a refused URL throws without starting the opener.
  std::string href = check_external_url(url, {kAccountPortalHost, kProductSiteHost});
  ToolCommand command;
  command.program = "/usr/bin/gio";
  // The href is one argument of its own, and "--" ends the options, so it is not read as one.
  command.args = {"open", "--", href};
  ToolOutput out;
  try {
    out = opener(command);
  } catch (const CommandError& e) {
    std::string reason = e.message();
    // Removes the runner's own opening words so that the message does not say twice that the start
    // failed. The match depends on the name "gio open" that run_url_opener passes; other messages
    // are kept whole.
    constexpr std::string_view start_prefix = "Cannot start gio open: ";
    if (reason.rfind(start_prefix, 0) == 0) reason.erase(0, start_prefix.size());
    fail(ErrorCode::ExternalTool, "Cannot launch browser: " + reason);
  }
  // Reached when the opener did run: an unsuccessful status is an error of its own, apart from a
  // failure to start.
  if (!out.status.success()) fail(ErrorCode::ExternalTool, "Browser opener exited with " + out.status.describe());
}

// If this name changes, start_prefix in open_external_url has to change with it.
ToolOutput run_url_opener(const ToolCommand& command) { return run_tool_with_timeout(command, 30, "gio open"); }

}  // namespace nubo
