#include "asset_probe/probe.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/path_safety.hpp"
#include "imaging_engine/image.hpp"
#include "core/utf8.hpp"

namespace nubo {

namespace {

bool tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::optional<double> parse_f64(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Rust-style parsing gives an infinite value for an overflowing number.
    return (s[0] == '-') ? -HUGE_VAL : HUGE_VAL;
  }
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

[[noreturn]] void unsafe(const std::string& reason) {
  fail(ErrorCode::InvalidArgument, fmt::format("The SVG contains {}; remove it and import again", reason));
}

bool element_allowed(const std::string& lower) {
  static const char* const names[] = {"svg", "g", "defs", "symbol", "use", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
                                      "lineargradient", "radialgradient", "stop", "clippath", "mask", "pattern", "text", "tspan",
                                      "textpath", "filter", "fegaussianblur", "feoffset", "feflood", "fecomposite", "femerge",
                                      "femergenode", "feblend", "fecolormatrix", "fedropshadow", "femorphology", "style", "title",
                                      "desc", "metadata", "marker"};
  for (const char* n : names)
    if (lower == n) return true;
  return false;
}

std::string local_name(std::string_view name) {
  auto colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Inside an SVG <style> an HTML parser reads markup, not text: an
// <img onerror> there leaves the SVG and runs. CSS needs no "<", so only
// CDATA sections (text to both parsers) may hold one.
void check_style_markup(std::string_view css) {
  std::size_t pos = 0;
  while ((pos = css.find('<', pos)) != std::string_view::npos) {
    if (css.substr(pos, 9) != "<![CDATA[") unsafe("markup inside <style>");
    auto close = css.find("]]>", pos + 9);
    if (close == std::string_view::npos) unsafe("an unclosed CDATA section");
    pos = close + 3;
  }
}

// The namespaces a web engine acts on. An element or attribute in any other
// namespace (a drawing program's bookkeeping: sodipodi:namedview,
// inkscape:path-effect, inkscape:export-filename, RDF metadata) is an inert
// node to both an XML and an HTML parser: it draws nothing and runs nothing,
// and the page's sanitiser drops it. Compared loosely (case, white space), so
// a near miss still counts as live.
bool namespace_is_live(std::string_view uri) {
  static const char* const live[] = {"http://www.w3.org/2000/svg",           "http://www.w3.org/1999/xhtml",
                                     "http://www.w3.org/1998/math/mathml",   "http://www.w3.org/1999/xlink",
                                     "http://www.w3.org/xml/1998/namespace", "http://www.w3.org/2000/xmlns/",
                                     "http://www.w3.org/1999/xsl/transform", "http://www.w3.org/2001/xinclude",
                                     "http://www.w3.org/2001/xml-events"};
  std::string u = ascii_lower(trim_unicode(decode_character_references(uri)));
  if (u.empty()) return true;
  for (const char* n : live)
    if (u == n) return true;
  return false;
}

// The prefix of a qualified name ("inkscape" of "inkscape:label"); empty when
// the name has none or is not a namespace-well-formed name (two colons).
std::string_view name_prefix(std::string_view name) {
  auto colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || name.find(':', colon + 1) != std::string_view::npos) return {};
  return name.substr(0, colon);
}

// The prefixes declared so far. A prefix is inert while every declaration of
// it seen so far names a namespace the engines ignore: a name can only be
// bound by a declaration on its own element or an ancestor, all of which come
// before it in the text (its own tag's are read before it is judged).
class PrefixBindings {
 public:
  void declare(std::string_view prefix, std::string_view uri) {
    bool foreign = !namespace_is_live(uri);
    auto [it, fresh] = inert_.try_emplace(std::string(prefix), foreign);
    if (!fresh) it->second = it->second && foreign;
  }
  bool inert(std::string_view qualified_name) const {
    std::string_view prefix = name_prefix(qualified_name);
    if (prefix.empty()) return false;
    auto it = inert_.find(std::string(prefix));
    return it != inert_.end() && it->second;
  }

 private:
  std::map<std::string, bool> inert_;
};

// After "<!DOCTYPE" at `p`: the line a drawing program writes before the root
// (a name, then an optional public or system identifier), which declares
// nothing; an empty internal subset ("[ ]", as Illustrator writes it) is
// read past. Anything inside the subset can declare entities or attribute
// defaults (an onload this scan would never see) and is refused. So is a
// literal holding "<" or ">": an HTML parser ends the DOCTYPE at a ">" inside
// quotes and reads what follows as markup, which this scan would have
// skipped. Answers the position after the closing ">".
std::size_t skip_doctype(std::string_view t, std::size_t p) {
  const char* malformed = "a malformed DOCTYPE";
  const char* subset = "a DOCTYPE that declares entities or an internal subset";
  auto spaces = [&](std::size_t& q) {
    std::size_t from = q;
    while (q < t.size() && tag_space(t[q])) ++q;
    return q > from;
  };
  auto literal = [&](std::size_t& q) {
    if (q >= t.size() || (t[q] != '"' && t[q] != '\'')) unsafe(malformed);
    auto end = t.find(t[q], q + 1);
    if (end == std::string_view::npos) unsafe(malformed);
    std::string_view content = t.substr(q + 1, end - q - 1);
    if (content.find_first_of("<>") != std::string_view::npos) unsafe(malformed);
    q = end + 1;
  };
  std::size_t q = p;
  if (!spaces(q)) unsafe(malformed);
  std::size_t name = q;
  while (q < t.size() && !tag_space(t[q]) && t[q] != '>' && t[q] != '[') ++q;
  if (q == name) unsafe(malformed);
  bool spaced = spaces(q);
  std::string_view keyword = t.substr(q, 6);
  if (spaced && (keyword == "PUBLIC" || keyword == "SYSTEM")) {
    q += 6;
    if (!spaces(q)) unsafe(malformed);
    literal(q);
    if (keyword == "PUBLIC") {
      if (!spaces(q)) unsafe(malformed);
      literal(q);
    }
    spaces(q);
  }
  if (q < t.size() && t[q] == '[') {
    ++q;
    spaces(q);
    if (q >= t.size() || t[q] != ']') unsafe(subset);
    ++q;
    spaces(q);
  }
  if (q >= t.size() || t[q] != '>') unsafe(malformed);
  return q + 1;
}

void svg_scan(std::string_view t) {
  PrefixBindings prefixes;
  std::size_t i = 0;
  for (;;) {
    std::size_t lt = t.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= t.size()) return;
    std::size_t p = lt + 1;
    std::string_view rest = t.substr(p);
    if (rest.substr(0, 3) == "!--") {
      auto end = t.find("-->", p + 3);
      if (end == std::string_view::npos) unsafe("an unclosed comment");
      // An HTML parser ends "<!-->" and "<!--->" at once and a comment at
      // "--!>", where XML reads on to "-->": what one hides the other runs.
      // XML allows no "--" inside a comment, so such a comment is refused.
      std::string_view inner = t.substr(p + 3, end - p - 3);
      if (inner.starts_with(">") || inner.starts_with("->") || inner.find("--") != std::string_view::npos ||
          inner.ends_with("-")) {
        unsafe("a comment that an HTML parser reads differently");
      }
      i = end + 3;
      continue;
    }
    if (rest.substr(0, 8) == "![CDATA[") {
      auto end = t.find("]]>", p + 8);
      if (end == std::string_view::npos) unsafe("an unclosed CDATA section");
      if (!svg_text_is_safe(t.substr(p + 8, end - p - 8))) unsafe("unsafe CSS or script inside CDATA");
      i = end + 3;
      continue;
    }
    if (rest.substr(0, 8) == "!DOCTYPE") {
      i = skip_doctype(t, p + 8);
      continue;
    }
    if (rest[0] == '!') unsafe("a DOCTYPE or XML declaration");
    if (rest[0] == '?') {
      auto end = t.find("?>", p + 1);
      if (end == std::string_view::npos) unsafe("an unclosed processing instruction");
      std::string_view content = t.substr(p + 1, end - p - 1);
      std::size_t k = 0;
      while (k < content.size()) {
        std::size_t n;
        if (!is_white(code_point_at(content, k, &n))) break;
        k += n;
      }
      std::size_t w = k;
      while (w < content.size()) {
        std::size_t n;
        if (is_white(code_point_at(content, w, &n))) break;
        w += n;
      }
      if (!ascii_iequals(content.substr(k, w - k), "xml")) unsafe("a processing instruction");
      i = end + 2;
      continue;
    }
    if (rest[0] == '/') {
      auto end = t.find('>', p);
      if (end == std::string_view::npos) unsafe("an unclosed tag");
      i = end + 1;
      continue;
    }
    // A start tag: its attributes are read first, so that the namespaces it
    // declares count for its own name; then the name and each attribute are
    // judged in text order.
    std::size_t q = p;
    while (q < t.size() && !tag_space(t[q]) && t[q] != '/' && t[q] != '>') ++q;
    std::string_view qname = t.substr(p, q - p);
    struct Attribute {
      std::string_view name;
      std::string value;
    };
    std::vector<Attribute> attributes;
    bool self_closing = false, cut_off = false, unclosed = false;
    for (;;) {
      while (q < t.size() && (tag_space(t[q]) || (t[q] == '/' && !(q + 1 < t.size() && t[q + 1] == '>')))) ++q;
      if (q >= t.size()) { cut_off = true; break; }  // the text ends inside the tag: not an error
      if (t[q] == '/') { self_closing = true; q += 2; break; }
      if (t[q] == '>') { ++q; break; }
      std::size_t a = q;
      while (q < t.size() && !tag_space(t[q]) && t[q] != '/' && t[q] != '=' && t[q] != '>') ++q;
      Attribute attribute{t.substr(a, q - a), {}};
      while (q < t.size() && tag_space(t[q])) ++q;
      if (q < t.size() && t[q] == '=') {
        ++q;
        while (q < t.size() && tag_space(t[q])) ++q;
        if (q < t.size() && (t[q] == '"' || t[q] == '\'')) {
          char quote = t[q];
          auto end = t.find(quote, q + 1);
          if (end == std::string_view::npos) {
            attributes.push_back(std::move(attribute));
            unclosed = true;
            break;
          }
          attribute.value = std::string(t.substr(q + 1, end - q - 1));
          q = end + 1;
        } else {
          std::size_t v = q;
          while (q < t.size() && !tag_space(t[q]) && t[q] != '>') ++q;
          attribute.value = std::string(t.substr(v, q - v));
        }
      }
      if (name_prefix(attribute.name) == "xmlns") prefixes.declare(attribute.name.substr(6), attribute.value);
      attributes.push_back(std::move(attribute));
    }
    const bool inert = prefixes.inert(qname);
    std::string name = local_name(qname);
    std::string lname = ascii_lower(name);
    if (!inert && !element_allowed(lname)) unsafe(fmt::format("disallowed element <{}>", name));
    for (std::size_t k = 0; k < attributes.size(); ++k) {
      const Attribute& attribute = attributes[k];
      std::string aname = ascii_lower(local_name(attribute.name));
      if (aname.size() >= 2 && aname.compare(0, 2, "on") == 0) unsafe("an event handler attribute");
      if (unclosed && k + 1 == attributes.size()) unsafe("an unclosed attribute value");
      if (aname == "href") {
        std::string target = trim_unicode(decode_character_references(attribute.value));
        if (target.empty() || target[0] != '#') unsafe("an external or scripted href");
      } else if (!prefixes.inert(attribute.name) && !svg_text_is_safe(attribute.value)) {
        // A drawing program's own attribute is not CSS: a Windows path with
        // backslashes in inkscape:export-filename draws and runs nothing.
        unsafe("an unsafe attribute value");
      }
    }
    if (cut_off) return;
    if (lname == "style" && !inert && !self_closing) {
      std::string lower = ascii_lower(t.substr(q));
      auto end = lower.find("</style");
      if (end == std::string::npos) unsafe("an unclosed <style> element");
      std::string_view css = t.substr(q, end);
      if (!svg_text_is_safe(css)) unsafe("unsafe CSS inside <style>");
      check_style_markup(css);
      q += end;
    }
    i = q;
  }
}

}  // namespace

std::string decode_character_references(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    std::string_view rest = s.substr(i + 1);
    bool done = false;
    static const std::pair<const char*, const char*> named[] = {{"lt;", "<"}, {"gt;", ">"}, {"amp;", "&"}, {"quot;", "\""}, {"apos;", "'"}, {"colon;", ":"}};
    for (const auto& [n, r] : named) {
      std::string_view nv(n);
      if (rest.substr(0, nv.size()) == nv) {
        out += r;
        i += 1 + nv.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (!rest.empty() && rest[0] == '#') {
      std::size_t k = 1;
      bool hex = k < rest.size() && (rest[k] == 'x' || rest[k] == 'X');
      if (hex) ++k;
      if (k < rest.size() && rest[k] == '+') ++k;
      std::size_t start = k;
      std::uint64_t v = 0;
      bool overflow = false;
      while (k < rest.size()) {
        char c = rest[k];
        int d = (c >= '0' && c <= '9') ? c - '0' : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10 : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) break;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (v > 0x10FFFF) overflow = true;
        ++k;
      }
      if (k > start && k < rest.size() && rest[k] == ';' && !overflow && !(v >= 0xD800 && v <= 0xDFFF)) {
        append_utf8(out, static_cast<char32_t>(v));
        i += 1 + k + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

bool svg_text_is_safe(std::string_view text) {
  if (text.find('\\') != std::string_view::npos) return false;
  std::string decoded = decode_character_references(text);
  std::string t;
  for (std::size_t i = 0; i < decoded.size();) {
    std::size_t n;
    char32_t c = code_point_at(decoded, i, &n);
    bool drop = c < 0x21 || c == 0x7F || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    if (!drop) t.append(decoded, i, n);
    i += n;
  }
  t = ascii_lower(t);
  // image-set() and cross-fade() load images from plain strings, without url().
  for (const char* needle : {"javascript:", "vbscript:", "expression(", "data:", "@import", "image-set(", "cross-fade("})
    if (t.find(needle) != std::string::npos) return false;
  std::size_t pos = 0;
  while ((pos = t.find("url(", pos)) != std::string::npos) {
    auto close = t.find(')', pos + 4);
    if (close == std::string::npos) return false;
    std::string_view inner = std::string_view(t).substr(pos + 4, close - pos - 4);
    while (!inner.empty() && (inner.front() == '"' || inner.front() == '\'')) inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == '"' || inner.back() == '\'')) inner.remove_suffix(1);
    if (inner.empty() || inner[0] != '#') return false;
    pos = close + 1;
  }
  return true;
}

std::optional<std::string> svg_attribute_value(std::string_view tag, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = tag.find(name, pos)) != std::string_view::npos) {
    std::size_t after = pos + name.size();
    bool counts = false;
    if (pos > 0) {
      // The character before must be white space.
      std::size_t k = pos - 1;
      while (k > 0 && (static_cast<unsigned char>(tag[k]) & 0xC0) == 0x80) --k;
      std::size_t n;
      if (is_white(code_point_at(tag, k, &n))) {
        std::size_t j = after;
        while (j < tag.size()) {
          std::size_t m;
          if (!is_white(code_point_at(tag, j, &m))) break;
          j += m;
        }
        if (j < tag.size() && tag[j] == '=') {
          counts = true;
          ++j;
          while (j < tag.size()) {
            std::size_t m;
            if (!is_white(code_point_at(tag, j, &m))) break;
            j += m;
          }
          if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) return std::nullopt;
          char quote = tag[j];
          auto end = tag.find(quote, j + 1);
          if (end == std::string_view::npos) return std::nullopt;
          return std::string(tag.substr(j + 1, end - j - 1));
        }
      }
    }
    (void)counts;
    pos = after;
  }
  return std::nullopt;
}

std::optional<double> parse_svg_length(std::string_view text) {
  std::string t = trim_unicode(text);
  std::size_t k = 0;
  while (k < t.size() && ((t[k] >= '0' && t[k] <= '9') || t[k] == '+' || t[k] == '-' || t[k] == '.' || t[k] == 'e')) ++k;
  if (k == 0) return std::nullopt;
  auto num = parse_f64(std::string_view(t).substr(0, k));
  if (!num) return std::nullopt;
  std::string unit = trim_unicode(std::string_view(t).substr(k));
  double factor;
  if (unit.empty() || unit == "px") factor = 1;
  else if (unit == "pt") factor = 1.3333333333333333;
  else if (unit == "pc") factor = 16;
  else if (unit == "mm") factor = 3.7795275590551185;
  else if (unit == "cm") factor = 37.79527559055118;
  else if (unit == "in") factor = 96;
  else return std::nullopt;
  double v = *num * factor;
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

std::vector<double> view_box_numbers(std::string_view text) {
  std::vector<double> out;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) {
      if (auto v = parse_f64(piece)) out.push_back(*v);
      piece.clear();
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    char32_t c = code_point_at(text, i, &n);
    if (c == ',' || is_white(c)) flush();
    else piece.append(text.substr(i, n));
    i += n;
  }
  flush();
  return out;
}

AssetImageInfo inspect_asset_image(std::string_view bytes, bool treat_as_svg) {
  if (!treat_as_svg) {
    ImageFormat f = guess_image_format(bytes.substr(0, 64));
    AssetImageKind kind;
    switch (f) {
      case ImageFormat::Png: kind = AssetImageKind::Png; break;
      case ImageFormat::Jpeg: kind = AssetImageKind::Jpeg; break;
      case ImageFormat::WebP: kind = AssetImageKind::Webp; break;
      default: {
        std::string found = f == ImageFormat::Unknown ? "None" : fmt::format("Some({})", image_format_name(f));
        fail(ErrorCode::DecodeFailed, fmt::format("Unsupported image content ({}); use PNG, JPEG, WebP or SVG", found));
      }
    }
    try {
      ImageHeader h = read_image_header(f, bytes);
      return {kind, h.width, h.height};
    } catch (const DecodeError& e) {
      fail(ErrorCode::DecodeFailed, fmt::format("Cannot decode the image: {}", e.message));
    }
  }
  std::string_view t = bytes;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  if (!is_valid_utf8(t)) fail(ErrorCode::DecodeFailed, "The SVG is not UTF-8 text");
  std::string lower = ascii_lower(t);
  auto svg_pos = lower.find("<svg");
  if (svg_pos == std::string::npos) fail(ErrorCode::DecodeFailed, "The file has no <svg> element");
  svg_scan(t);
  auto gt = t.find('>', svg_pos);
  if (gt == std::string_view::npos) fail(ErrorCode::DecodeFailed, "The <svg> tag is not closed");
  std::string_view tag = t.substr(svg_pos, gt - svg_pos);
  std::optional<double> w, h;
  if (auto v = svg_attribute_value(tag, "width")) w = parse_svg_length(*v);
  if (auto v = svg_attribute_value(tag, "height")) h = parse_svg_length(*v);
  std::optional<std::pair<double, double>> vb;
  if (auto v = svg_attribute_value(tag, "viewBox")) {
    auto n = view_box_numbers(*v);
    if (n.size() == 4 && n[2] > 0 && n[3] > 0) vb = std::make_pair(n[2], n[3]);
  }
  double W, H;
  if (w && h) { W = *w; H = *h; }
  else if (w && vb) { W = *w; H = *w * vb->second / vb->first; }
  else if (h && vb) { W = *h * vb->first / vb->second; H = *h; }
  else if (vb) { W = vb->first; H = vb->second; }
  else fail(ErrorCode::DecodeFailed, "The SVG has neither width/height nor a viewBox");
  auto clamp_px = [](double v) -> std::uint32_t {
    double r = std::isnan(v) ? 1 : (v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
    if (!(r >= 1)) r = 1;
    if (r > 4294967295.0) r = 4294967295.0;
    return static_cast<std::uint32_t>(r);
  };
  return {AssetImageKind::Svg, clamp_px(W), clamp_px(H)};
}

}  // namespace nubo
