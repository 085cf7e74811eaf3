/*
 * Finds a photo's rating and colour label in XMP text. Sidecar files are tried first, then the
 * packet in the photo's own JPEG header, and the first source with a usable rating or label
 * supplies the whole answer; sources are not merged. The text is searched rather than parsed as
 * XML: prefixes bound to the XMP basic namespace are collected, then attributes or simple elements
 * with those prefixes are looked up, decoded and mapped. Sources that cannot be read are skipped,
 * so the result may be empty.
 */
#include "photo_import/xmp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "core/utf8.hpp"

namespace nubo {

namespace {

// 16 MiB, or 16777216 bytes. Larger sidecars are skipped whole, not cut short.
constexpr std::uint64_t kMaxSidecarBytes = 16u << 20;

// Answers the index of the first non-space, or the text's size. It advances by whole code points,
// so a multi-byte space such as U+3000 is not split.
std::size_t skip_white(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t n;
    char32_t c = code_point_at(s, i, &n);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    i += n;
  }
  return i;
}

bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Character references: the five entities and numeric references.
std::string decode_refs(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    auto semi = s.find(';', i + 1);
    // A body of more than 10 characters is no reference. The '&' is then copied as plain text and
    // scanning goes on right after it.
    if (semi == std::string_view::npos || semi - i - 1 > 10) {
      out.push_back(s[i++]);
      continue;
    }
    std::string_view body = s.substr(i + 1, semi - i - 1);
    std::optional<std::string> rep;
    if (body == "lt") rep = "<";
    else if (body == "gt") rep = ">";
    else if (body == "amp") rep = "&";
    else if (body == "quot") rep = "\"";
    else if (body == "apos") rep = "'";
    else if (body.size() >= 2 && body[0] == '#') {
      bool hex = body[1] == 'x' || body[1] == 'X';
      std::string_view digits = body.substr(hex ? 2 : 1);
      std::uint32_t v = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10 : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) { ok = false; break; }
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Tested after each digit, so `v` is at most 0x10FFFF before the next multiplication and
        // cannot overflow 32 bits.
        if (v > 0x10FFFF) { ok = false; break; }
      }
      // Surrogates have no valid UTF-8 form, so such a reference stays in the text as written.
      if (ok && !(v >= 0xD800 && v <= 0xDFFF)) {
        std::string u;
        // Encodes the code point as UTF-8. For &#xE9; the second case gives 0xC0 | 3 = 0xC3 and
        // 0x80 | 0x29 = 0xA9.
        if (v < 0x80) u.push_back(static_cast<char>(v));
        else if (v < 0x800) { u.push_back(static_cast<char>(0xC0 | (v >> 6))); u.push_back(static_cast<char>(0x80 | (v & 0x3F))); }
        else if (v < 0x10000) { u.push_back(static_cast<char>(0xE0 | (v >> 12))); u.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F))); u.push_back(static_cast<char>(0x80 | (v & 0x3F))); }
        else { u.push_back(static_cast<char>(0xF0 | (v >> 18))); u.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F))); u.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F))); u.push_back(static_cast<char>(0x80 | (v & 0x3F))); }
        rep = u;
      }
    }
    if (rep) {
      out += *rep;
      // Continues behind the semicolon, so output is not decoded twice: &amp;lt; becomes &lt; and
      // not a '<'.
      i = semi + 1;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// Builds a key for comparing labels. The root locale keeps lowercasing independent of the user's
// language, and NFC makes composed and decomposed accents equal. If normalisation fails, the
// lowercase text is used as it is.
std::string lower_nfc(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString n = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = n;
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool valid_prefix(std::string_view p) {
  if (p.empty()) return false;
  for (char c : p)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

std::optional<double> parse_decimal(std::string_view s) {
  // from_chars does not accept a leading plus sign, so "+3" needs it removed.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c == 'x' || c == 'X') return std::nullopt;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "4 stars" gives none. "inf" and "nan" do parse, which is why
  // the caller tests for a finite value.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string> read_all(const std::filesystem::path& p, int* err) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    // Stops just past the limit and returns the oversized data; the caller's size test then drops
    // it.
    if (data.size() > kMaxSidecarBytes) break;
  }
  ::close(fd);
  return data;
}

}  // namespace

std::string_view color_label_text(ColorLabel l) {
  switch (l) {
    case ColorLabel::Red: return "red";
    case ColorLabel::Yellow: return "yellow";
    case ColorLabel::Green: return "green";
    case ColorLabel::Blue: return "blue";
    case ColorLabel::Purple: return "purple";
  }
  return "red";
}

std::optional<std::string> read_quoted_value(std::string_view text) {
  std::size_t i = skip_white(text, 0);
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
  char q = text[i];
  // The closing quote must be of the same kind as the opening one, so an apostrophe may stand
  // inside double quotes. References are left undecoded.
  auto end = text.find(q, i + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(i + 1, end - i - 1));
}

// Prefix order goes before text order: a match for the first prefix wins even if another prefix's
// value stands earlier. An empty value counts as found and ends the search.
std::optional<std::string> find_xmp_value(std::string_view text, const std::vector<std::string>& prefixes, std::string_view name) {
  for (const auto& prefix : prefixes) {
    std::string needle = prefix + ":" + std::string(name);
    for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
      if (pos == 0) continue;
      char before = text[pos - 1];
      std::size_t after = pos + needle.size();
      std::optional<std::string> value;
      // Attribute form, such as xmp:Rating="4". The '=' must follow the name, which rules out
      // longer names like xmp:RatingPercent.
      if (is_tag_space(before)) {
        std::size_t i = skip_white(text, after);
        if (i < text.size() && text[i] == '=') value = read_quoted_value(text.substr(i + 1));
      } else if (before == '<') {
        // Element form, such as <xmp:Rating>4</xmp:Rating>. Self-closing tags and content with
        // nested tags give no value, and the search moves to the next hit.
        if (after < text.size() && (is_tag_space(text[after]) || text[after] == '>')) {
          auto gt = text.find('>', after);
          if (gt != std::string_view::npos && text[gt - 1] != '/') {
            std::string end_tag = "</" + needle;
            auto close = text.find(end_tag, gt + 1);
            if (close != std::string_view::npos) {
              std::string_view content = text.substr(gt + 1, close - gt - 1);
              if (content.find('<') == std::string_view::npos) value = std::string(content);
            }
          }
        }
      }
      // Trimmed after decoding, so spaces written as references go too.
      if (value) return trim_unicode(decode_refs(*value));
    }
  }
  return std::nullopt;
}

std::optional<ColorLabel> color_label_from_text(std::string_view label) {
  std::string key = lower_nfc(trim_unicode(label));
  struct Entry {
    const char* text;
    ColorLabel label;
  };
  static const Entry table[] = {
      {"red", ColorLabel::Red}, {"select", ColorLabel::Red}, {"đỏ", ColorLabel::Red},
      {"yellow", ColorLabel::Yellow}, {"second", ColorLabel::Yellow}, {"vàng", ColorLabel::Yellow},
      {"green", ColorLabel::Green}, {"approved", ColorLabel::Green}, {"xanh lá", ColorLabel::Green}, {"xanh lá cây", ColorLabel::Green},
      {"blue", ColorLabel::Blue}, {"review", ColorLabel::Blue}, {"xanh lam", ColorLabel::Blue}, {"xanh dương", ColorLabel::Blue},
      {"purple", ColorLabel::Purple}, {"to do", ColorLabel::Purple}, {"tím", ColorLabel::Purple},
  };
  for (const auto& e : table)
    if (key == lower_nfc(e.text)) return e.label;
  return std::nullopt;
}

std::optional<XmpRatingLabel> read_xmp_rating_label(std::string_view text) {
  // "xmp" is looked up first, even if the text does not declare it.
  std::vector<std::string> prefixes = {"xmp"};
  std::size_t pos = 0;
  while ((pos = text.find("xmlns:", pos)) != std::string_view::npos) {
    std::size_t start = pos + 6;
    auto eq = text.find('=', start);
    if (eq == std::string_view::npos) break;
    std::string prefix = trim_unicode(text.substr(start, eq - start));
    auto value = read_quoted_value(text.substr(eq + 1));
    // The declared prefix is free to differ, so the namespace decides. Duplicates are left out to
    // avoid searching twice.
    if (value && *value == kXmpBasicNamespace && valid_prefix(prefix) &&
        std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
      prefixes.push_back(prefix);
    // Resumes just behind "xmlns:", so the loop moves forward even when the declaration was
    // unusable.
    pos = start;
  }
  XmpRatingLabel r;
  if (auto v = find_xmp_value(text, prefixes, "Rating")) {
    if (auto d = parse_decimal(trim_unicode(*v)); d && std::isfinite(*d)) {
      double rounded = std::round(*d);
      // Rounds, then tests the range without clamping: 3.5 becomes 4 and 5.4 becomes 5, but 5.5
      // becomes 6 and leaves the rating unset. -1 is accepted.
      if (rounded >= -1 && rounded <= 5) r.rating = static_cast<int>(rounded);
    }
  }
  if (auto v = find_xmp_value(text, prefixes, "Label")) r.label = color_label_from_text(*v);
  // None tells the caller to try its next source; a label alone is enough to stop there.
  if (!r.rating && !r.label) return std::nullopt;
  return r;
}

std::vector<std::filesystem::path> xmp_sidecar_candidates(const std::filesystem::path& photo) {
  std::vector<std::filesystem::path> out;
  std::filesystem::path full = photo;
  full += ".xmp";
  out.push_back(full);
  std::filesystem::path replaced = photo;
  auto ext = path_extension(photo);
  if (ext) {
    std::string s = photo.string();
    // The extension's size excludes the dot: for a.jpg three characters go, "a." stays, and the
    // result is a.xmp. The candidate a.jpg.xmp comes before it.
    replaced = s.substr(0, s.size() - ext->size()) + "xmp";
  } else {
    replaced = full;
  }
  if (replaced != full) out.push_back(replaced);
  return out;
}

namespace {

// Walks a JPEG's header segments through `read_at(offset, count, out)` and
// answers the XMP text of the first APP1 packet with the XMP signature.
template <class ReadAt>
std::optional<std::string> walk_jpeg_for_xmp(ReadAt&& read_at) {
  // `read_at` must deliver exactly `count` bytes or answer false. The first two bytes, FF D8, turn
  // away files that are not JPEG.
  std::string buf;
  if (!read_at(0, 2, buf) || static_cast<unsigned char>(buf[0]) != 0xFF || static_cast<unsigned char>(buf[1]) != 0xD8) return std::nullopt;
  const std::string signature = std::string(kXmpBasicNamespace) + std::string(1, '\0');
  std::uint64_t p = 2;
  // Bounds the work on odd input; markers without a payload count as well.
  for (int markers = 0; markers < 64; ++markers) {
    if (!read_at(p, 1, buf) || static_cast<unsigned char>(buf[0]) != 0xFF) return std::nullopt;
    ++p;
    unsigned char m;
    // A marker may be preceded by extra FF fill bytes; the first other byte is its code.
    for (;;) {
      if (!read_at(p, 1, buf)) return std::nullopt;
      ++p;
      m = static_cast<unsigned char>(buf[0]);
      if (m != 0xFF) break;
    }
    // End of image or start of scan: the header segments are over.
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    // These markers stand alone, with no length field to read.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (!read_at(p, 2, buf)) return std::nullopt;
    // Big-endian, and it counts its own two bytes. With 01 00 the length is 256: 254 payload bytes
    // start at p + 2 and the next marker is at p + 256.
    std::size_t len = (static_cast<unsigned char>(buf[0]) << 8) | static_cast<unsigned char>(buf[1]);
    if (len < 2) return std::nullopt;
    // Requires text beyond the 29-byte signature. APP1 is also used for Exif, so a segment with
    // another signature is passed over.
    if (m == 0xE1 && len - 2 > 29) {
      if (!read_at(p + 2, len - 2, buf)) return std::nullopt;
      if (std::string_view(buf).substr(0, 29) == signature) return buf.substr(29);
    }
    p += len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> jpeg_xmp_packet(std::string_view d) {
  return walk_jpeg_for_xmp([&](std::uint64_t off, std::size_t n, std::string& out) {
    // The offset is tested first, so the subtraction cannot wrap around.
    if (off > d.size() || n > d.size() - off) return false;
    out.assign(d.substr(off, n));
    return true;
  });
}

XmpRatingLabel read_photo_rating_label(const std::filesystem::path& photo) {
  for (const auto& side : xmp_sidecar_candidates(photo)) {
    struct stat st {};
    if (::stat(side.c_str(), &st) != 0) {
      // A missing sidecar is normal and stays silent; other errors are logged and the next
      // candidate is tried.
      if (errno != ENOENT) std::fprintf(stderr, "Nubo Album: cannot read XMP sidecar %s: %s\n", path_text(side).c_str(), system_error_text(errno).c_str());
      continue;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxSidecarBytes) continue;
    int err = 0;
    auto data = read_all(side, &err);
    if (!data) {
      if (err != ENOENT) std::fprintf(stderr, "Nubo Album: cannot read XMP sidecar %s: %s\n", path_text(side).c_str(), system_error_text(err).c_str());
      continue;
    }
    // Repeats the limit because the file may have grown since stat.
    if (data->size() > kMaxSidecarBytes) continue;
    if (auto r = read_xmp_rating_label(utf8_lossy(*data))) return *r;
  }
  // A JPEG's own packet: only its header segments are read.
  int fd = ::open(photo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  auto packet = walk_jpeg_for_xmp([&](std::uint64_t off, std::size_t n, std::string& out) {
    out.resize(n);
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so it is repeated until `n` are in. End of file or
    // an error answers false, which ends the walk without a packet.
    while (got < n) {
      ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(off + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  });
  ::close(fd);
  if (packet) {
    if (auto r = read_xmp_rating_label(utf8_lossy(*packet))) return *r;
  }
  return {};
}

}  // namespace nubo
