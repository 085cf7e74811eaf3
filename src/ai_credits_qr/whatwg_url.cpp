/*
 * Parses an address the way browsers do and writes it back in normalised form. parse_whatwg_url
 * decodes and cleans the text, then Parser walks it one code point at a time through a state
 * machine, filling a WhatwgUrl. Hosts are handed to parse_host, which sorts them into IPv6, IPv4,
 * domain or opaque host. There is no base address, so a relative one is refused, and any failure
 * gives an empty optional rather than a partial result. href() joins the parts again without
 * further encoding, as they were encoded during parsing.
 */
#include "ai_credits_qr/whatwg_url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace nubo {

namespace {

using CodePoints = std::u32string;
// Lies above the highest code point, 0x10FFFF, so it cannot be confused with input. The encode
// sets would count it as a character to encode, so states test for it before they encode.
constexpr char32_t kEof = 0xFFFFFFFF;

// ----- code point classes -----

bool ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char32_t c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool ascii_alnum(char32_t c) { return ascii_alpha(c) || ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
// Valid only for a character that has passed ascii_hex or a narrower digit test; others give
// meaningless numbers. 'F' and 'f' both give 15.
int hex_value(char32_t c) {
  if (ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a' + 10);
}
bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Percent-encode sets.
bool in_c0_control_set(char32_t c) { return c <= 0x1F || c > 0x7E; }
bool in_fragment_set(char32_t c) { return in_c0_control_set(c) || one_of(c, U" \"<>`"); }
bool in_query_set(char32_t c) { return in_c0_control_set(c) || one_of(c, U" \"#<>"); }
bool in_special_query_set(char32_t c) { return in_query_set(c) || c == '\''; }
bool in_path_set(char32_t c) { return in_query_set(c) || one_of(c, U"?`{}"); }
bool in_userinfo_set(char32_t c) { return in_path_set(c) || one_of(c, U"/:;=@[\\]^|"); }

// The length is given explicitly because the text starts with a NUL, at which a plain literal
// would end as an empty set. It must be kept in step when a character is added.
bool forbidden_host(char32_t c) { return one_of(c, std::u32string_view(U"\0\t\n\r #/:<>?@[\\]^|", 17)); }
bool forbidden_domain(char32_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

using EncodeSet = bool (*)(char32_t);

// Encodes each UTF-8 byte of the code point: U+00E9 becomes "%C3%A9".
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
  std::string bytes;
  append_utf8(bytes, c);
  if (!set(c)) {
    out += bytes;
    return;
  }
  for (unsigned char b : bytes) out += fmt::format("%{:02X}", b);
}

std::string encode_all(const CodePoints& in, EncodeSet set) {
  std::string out;
  for (char32_t c : in) percent_encode(out, c, set);
  return out;
}

// Invalid bytes are replaced first, so the loop reads well-formed UTF-8 and can step by the length
// of each code point.
CodePoints decode_utf8(std::string_view bytes) {
  std::string valid = utf8_lossy(bytes);
  CodePoints out;
  for (std::size_t i = 0; i < valid.size();) {
    std::size_t len = 1;
    out.push_back(code_point_at(valid, i, &len));
    i += len;
  }
  return out;
}

// ----- hosts -----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(const CodePoints& in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // Holds the index just after the "::", where the pieces to be moved to the end begin. A second
    // "::" finds it set and is refused.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four digits are taken, so value fits 16 bits. A fifth digit is then neither ':' nor
    // the end, and the address is refused.
    while (length < 4 && ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so the pointer returns
      // to read them as decimal. The tail fills two pieces, hence the limit of 6 for the first
      // one.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!ascii_digit(at(p))) return std::nullopt;
        while (ascii_digit(at(p))) {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!v4) v4 = number;
          else if (*v4 == 0) return std::nullopt;
          else v4 = *v4 * 10 + number;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece, which starts at zero: 1 and 2 give 0x0102. The
        // index moves on after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the "::" to the end, last one first, and leaves zeros in the gap. For
    // "1::2", compress is 2 and piece 3, so one swap exchanges pieces 7 and 2.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // Starting from a length of 1 leaves a single zero piece uncompressed, and the strict
    // comparison keeps the first of two equal runs.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A preceding piece has already written one colon, so only a run at the start needs both:
      // 1,0,0,0,0,0,0,2 gives "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", a[i]);
    if (i != 7) out += ":";
  }
  return out + "]";
}

// An IPv4 part: decimal, 0x-hex or 0-octal; a value beyond 2^32 saturates.
std::optional<std::uint64_t> parse_ipv4_number(std::u32string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char32_t c : s) {
    bool digit = radix == 16 ? ascii_hex(c) : radix == 10 ? ascii_digit(c) : (c >= '0' && c <= '7');
    if (!digit) return std::nullopt;
    // The cap of 2^40 keeps the next multiplication far below the 64-bit limit, yet is above the
    // largest range parse_ipv4 accepts, so an overlong number is still refused.
    value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(hex_value(c)), 1ull << 40);
  }
  return value;
}

// Gives at least one part, and an empty one for each missing label: "a." gives "a" and "". The
// views point into the caller's text, which must outlive them.
std::vector<std::u32string_view> split_dots(std::u32string_view s) {
  std::vector<std::u32string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::u32string_view::npos ? std::u32string_view::npos : dot - start));
    if (dot == std::u32string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::u32string_view s) {
  std::vector<std::u32string_view> parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::u32string_view last = parts.back();
  // Digits alone are enough, even if they are no valid number. A host ending in "08" thus goes to
  // parse_ipv4 and fails there, instead of passing as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::u32string_view s) {
  std::vector<std::u32string_view> parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the others leave. In "127.1" two numbers leave three
  // bytes, so the last must be below 2^24, and the result is 127.0.0.1. A single number may fill
  // all 32 bits.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v4 += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (v4 >> 24) & 255, (v4 >> 16) & 255, (v4 >> 8) & 255, v4 & 255);
}

// Opened once, even with several threads, and kept for the life of the process. If opening fails
// the null result also stays, and names that need it are refused.
const UIDNA* uts46() {
  static UIDNA* idna = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    UErrorCode err = U_ZERO_ERROR;
    idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &err);
    if (U_FAILURE(err)) idna = nullptr;
  });
  return idna;
}

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off, as URLs use it.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool plain_ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain_ascii) {
    std::string lower = domain;
    for (char& c : lower) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    // The added dot lets one search find the prefix in the first label too. Names with such a
    // label go through ICU, which checks the encoded part; other ASCII names only need lower case.
    bool punycode = ("." + lower).find(".xn--") != std::string::npos;
    if (!punycode) return lower;
  }
  const UIDNA* idna = uts46();
  if (!idna) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  while (true) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the buffer grows to that and the
      // conversion runs again with fresh error and info values.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err)) return std::nullopt;
    // These errors concern empty labels, lengths and hyphens, which are tolerated here; any other
    // reported error refuses the name.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                  UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    if (out.empty()) return std::nullopt;
    return out;
  }
}

// Bracketed text must be IPv6 for every scheme. Without a special scheme the rest is kept as an
// opaque host, with its case unchanged and no IPv4 reading. For special schemes it is
// percent-decoded, converted to ASCII and checked, in that order.
std::optional<std::string> parse_host(const CodePoints& in, bool special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(in.substr(1, in.size() - 2));
    if (!v6) return std::nullopt;
    return serialize_ipv6(*v6);
  }
  if (!special) {
    if (std::any_of(in.begin(), in.end(), forbidden_host)) return std::nullopt;
    return encode_all(in, in_c0_control_set);
  }
  // Percent-decode the UTF-8 bytes, then read them as UTF-8 again.
  std::string bytes;
  for (char32_t c : in) append_utf8(bytes, c);
  std::string decoded;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only one round is decoded: "%65xample" gives "example", but "%2541" gives "%41", whose '%'
    // is then refused. Decoding before the check also catches a hidden separator such as "%2F".
    if (bytes[i] == '%' && i + 2 < bytes.size() && ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        ascii_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      decoded.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                          hex_value(static_cast<unsigned char>(bytes[i + 2]))));
      i += 2;
    } else {
      decoded.push_back(bytes[i]);
    }
  }
  std::string domain = utf8_lossy(decoded);
  if (domain.rfind("\xEF\xBB\xBF", 0) == 0) domain.erase(0, 3);  // a BOM is dropped
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  CodePoints ascii_points = decode_utf8(*ascii);
  if (std::any_of(ascii_points.begin(), ascii_points.end(), forbidden_domain)) return std::nullopt;
  // Tested after the conversion to ASCII, so digits that were percent-encoded or turn into ASCII
  // digits there are seen as IPv4 too.
  if (ends_in_a_number(ascii_points)) return parse_ipv4(ascii_points);
  return ascii;
}

// ----- the parser -----

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// With normalized set only "C:" counts; otherwise "C|" does as well.
bool windows_drive_letter(std::u32string_view s, bool normalized) {
  return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool equals_ignoring_case(std::u32string_view a, std::u32string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char32_t x, char32_t y) { return ascii_lower(x) == ascii_lower(y); });
}

bool single_dot(std::u32string_view s) { return s == U"." || equals_ignoring_case(s, U"%2e"); }
bool double_dot(std::u32string_view s) {
  return s == U".." || equals_ignoring_case(s, U".%2e") || equals_ignoring_case(s, U"%2e.") ||
         equals_ignoring_case(s, U"%2e%2e");
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Holds one parse from start to end. The flags, buffer and position are not reset, so each input
// needs a new object, which run() uses once.
class Parser {
 public:
  explicit Parser(CodePoints in) : in_(std::move(in)) {}

  std::optional<WhatwgUrl> run() {
    // A run at the end of the input may move the pointer back: the machine
    // stops only when a run leaves it on the end.
    for (p_ = 0;; ++p_) {
      // A false step refuses the whole address. Steps move the pointer back only after the
      // scheme's colon has been passed, so the unsigned position does not drop below zero.
      if (!step(at(p_))) return std::nullopt;
      if (p_ >= in_.size()) break;
    }
    return url_;
  }

 private:
  char32_t at(std::size_t i) const { return i < in_.size() ? in_[i] : kEof; }
  bool remaining_starts_with(char32_t c) const { return at(p_ + 1) == c; }
  bool special() const { return is_special(url_.scheme); }
  // Moves the pointer back one place (the loop then advances onto the same code point).
  void back() { --p_; }

  void shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 && windows_drive_letter(decode_utf8(url_.path[0]), true)) return;
    if (!url_.path.empty()) url_.path.pop_back();
  }

  bool step(char32_t c) {
    switch (state_) {
      case State::SchemeStart:
        if (ascii_alpha(c)) {
          buffer_.push_back(ascii_lower(c));
          state_ = State::Scheme;
          return true;
        }
        return false;  // no scheme, and there is no base URL
      case State::Scheme:
        if (ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(ascii_lower(c));
          return true;
        }
        if (c != ':') return false;
        for (char32_t s : buffer_) url_.scheme.push_back(static_cast<char>(s));
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::File;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          state_ = State::PathOrAuthority;
          ++p_;
        } else {
          url_.opaque_path = true;
          url_.path = {""};
          state_ = State::OpaquePath;
        }
        return true;
      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) ++p_;
        else back();
        return true;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          back();
        }
        return true;
      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          back();
        }
        return true;
      case State::Authority:
        if (c == '@') {
          // Only the last '@' ends the user info; an earlier one turns out to belong to it and is
          // put back encoded. "a@b@host" gives the user name "a%40b".
          if (at_sign_seen_) buffer_ = U"%40" + buffer_;
          at_sign_seen_ = true;
          for (char32_t b : buffer_) {
            // The first colon separates name from password and is dropped. Later ones are encoded:
            // "u:p:q@host" gives the password "p%3Aq".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode(password_token_seen_ ? url_.password : url_.username, b, in_userinfo_set);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          // The buffer held the host, not user info, so the pointer returns to just before it and
          // the loop steps onto its first code point. The buffer must still hold one entry per
          // code point read, or the jump would miss.
          p_ -= buffer_.size() + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(c);
        }
        return true;
      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          auto host = parse_host(buffer_, special());
          if (!host) return false;
          url_.host = std::move(host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          back();
          if (special() && buffer_.empty()) return false;
          auto host = parse_host(buffer_, special());
          if (!host) return false;
          url_.host = std::move(host);
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(c);
        }
        return true;
      case State::Port:
        if (ascii_digit(c)) {
          buffer_.push_back(c);
          return true;
        }
        if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            std::uint64_t port = 0;
            for (char32_t d : buffer_) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so a long row of digits cannot overflow. Leading zeros
              // are harmless.
              if (port > 65535) return false;
            }
            auto def = default_port(url_.scheme);
            url_.port = def && *def == port ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(port));
            buffer_.clear();
          }
          state_ = State::PathStart;
          back();
          return true;
        }
        return false;
      case State::File:
        url_.host = "";
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else {
          state_ = State::Path;
          back();
        }
        return true;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          state_ = State::Path;
          back();
        }
        return true;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          back();
          if (windows_drive_letter(buffer_, false)) {
            state_ = State::Path;  // the buffer becomes the first path segment
          } else if (buffer_.empty()) {
            url_.host = "";
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, true);
            if (!host) return false;
            url_.host = *host == "localhost" ? std::string() : *host;
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(c);
        }
        return true;
      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') back();
        } else if (c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') back();
        }
        return true;
      case State::Path: {
        bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (double_dot(buffer_)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment behind, which keeps the
            // closing slash: "/a/b/.." becomes "/a/". In the middle it leaves nothing: "/a/./b"
            // becomes "/a/b".
            if (!slash) url_.path.emplace_back();
          } else if (single_dot(buffer_) && !slash) {
            url_.path.emplace_back();
          } else if (!single_dot(buffer_)) {
            // "C|" is stored as "C:", the form shorten_path recognises.
            if (url_.scheme == "file" && url_.path.empty() && windows_drive_letter(buffer_, false)) buffer_[1] = ':';
            url_.path.push_back(encoded_path_segment());
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_.push_back(c);
        }
        return true;
      }
      case State::OpaquePath:
        if (c == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          percent_encode(url_.path[0], c, in_c0_control_set);
        }
        return true;
      case State::Query:
        if (c == '#' || c == kEof) {
          *url_.query += encode_all(buffer_, special() ? in_special_query_set : in_query_set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_.push_back(c);
        }
        return true;
      case State::Fragment:
        if (c != kEof) percent_encode(*url_.fragment, c, in_fragment_set);
        return true;
    }
    return false;
  }

  // The path buffer is kept raw until its segment ends, so that "%2e" dot
  // segments are recognised; each code point is then encoded on its own.
  std::string encoded_path_segment() const { return encode_all(buffer_, in_path_set); }

  CodePoints in_;
  std::size_t p_ = 0;
  State state_ = State::SchemeStart;
  CodePoints buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  WhatwgUrl url_;
};

}  // namespace

std::optional<WhatwgUrl> parse_whatwg_url(std::string_view text) {
  CodePoints in = decode_utf8(text);
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  std::size_t start = 0, end = in.size();
  while (start < end && in[start] <= 0x20) ++start;
  while (end > start && in[end - 1] <= 0x20) --end;
  CodePoints cleaned;
  for (std::size_t i = start; i < end; ++i) {
    if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') cleaned.push_back(in[i]);
  }
  return Parser(std::move(cleaned)).run();
}

std::string WhatwgUrl::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += path.empty() ? std::string() : path[0];
  } else {
    // Without a host, an empty first segment would make the output start with "//" after the
    // scheme and be read back as a host. The path "", "x" is therefore written "a:/.//x", which
    // parses to the same segments.
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const std::string& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace nubo
