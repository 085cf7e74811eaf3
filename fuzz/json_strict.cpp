// The strict JSON reader over arbitrary text, against nlohmann's own reader:
// what the strict one takes, the plain one takes too and reads the same; what
// only the plain one takes must hold a repeated key or nest too deep.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace {

// Whether the text repeats a key in one object, told by a reader of our own
// kind that keeps every key (nlohmann's DOM keeps only the last).
struct KeyWatcher : nlohmann::json_sax<nubo::Json> {
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!open.back().insert(k).second) repeated = true;
    return true;
  }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool end_array() override {
    open.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = nubo::parse_json_strict(text, nullptr, 64);
  KeyWatcher watcher;
  bool plain_ok = false;
  try {
    plain_ok = nubo::Json::sax_parse(text.begin(), text.end(), &watcher, nubo::Json::input_format_t::json, true);
  } catch (const std::exception&) {
    plain_ok = false;
  }
  if (strict) {
    if (!plain_ok || watcher.repeated) std::abort();
    auto plain = nubo::Json::parse(text);
    if (nubo::json_dump(*strict) != nubo::json_dump(plain)) std::abort();
  } else if (plain_ok && !watcher.repeated) {
    // Only the depth limit may refuse a text without repeated keys.
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
      if (in_string) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        deepest = std::max(deepest, ++depth);
      } else if (c == ']' || c == '}') {
        --depth;
      }
    }
    if (deepest <= 64) std::abort();
  }
  return 0;
}
