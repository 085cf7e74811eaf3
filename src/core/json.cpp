/*
 * Reads JSON text into an ordered_json under strict rules, writes it back as text, and checks or
 * repairs UTF-8. The nlohmann parser sends its events to StrictBuilder, which keeps a stack of the
 * open containers and places each value in the innermost one, while a MemberIndex for each open
 * object finds repeated keys. A broken rule stores a message and returns false, which stops the
 * parser. parse_json_strict passes that message to its caller, and parse_json_or_fail throws it as
 * a CommandError.
 */
#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"

namespace nubo {

namespace {

using Members = Json::object_t::Container;

// Gives the vector beneath the ordered map. Appending to it directly skips the map's search for an
// equal key, so the caller must rule out duplicates. A value that is not an object makes get_ref
// throw.
Members& members_of(Json& object) { return object.get_ref<Json::object_t&>(); }

// The members of one open object, for the duplicate test: a short object is
// searched, a wide one gets an open-addressing table of member positions, so
// an object of n members costs O(n) to read, never O(n^2).
class MemberIndex {
 public:
  // The vector must outlive the index. Members are remembered by position, not by address, because
  // appending can move them.
  explicit MemberIndex(Members* members) : members_(members) {}

  // The last member was just appended: false when an earlier one has its key.
  bool admit_last() {
    const std::size_t last = members_->size() - 1;
    if (slots_.empty()) {
      // Up to 16 members are compared one by one. The 17th builds a table of 64 slots and enters
      // the 16 earlier ones, whose keys are already known to differ.
      if (last < kScanLimit) {
        const std::string& key = (*members_)[last].first;
        for (std::size_t i = 0; i < last; ++i) {
          if ((*members_)[i].first == key) return false;
        }
        return true;
      }
      grow(kScanLimit * 4);
      for (std::size_t i = 0; i < last; ++i) insert(i);
    }
    // Growing comes before the insert, so the table stays at most half full: 64 slots serve 32
    // members, and the 33rd doubles them to 128.
    if ((last + 1) * 2 > slots_.size()) grow(slots_.size() * 2);
    return insert(last);
  }

 private:
  static constexpr std::size_t kScanLimit = 16;
  struct Slot {
    std::uint32_t position = 0;  // member index + 1; 0 when free
    // Kept so that growing need not hash the keys again and most unequal keys are told apart
    // without comparing strings.
    std::uint32_t hash = 0;
  };

  static std::uint32_t hash_of(const std::string& key) {
    return static_cast<std::uint32_t>(std::hash<std::string>{}(key));
  }
  // False when a member with the same key is there already.
  bool insert(std::size_t member) {
    const std::string& key = (*members_)[member].first;
    const std::uint32_t h = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    // Linear probing; the mask wraps the index because the size is a power of two. The loop has no
    // end test of its own and relies on a free slot being there.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.position == 0) {
        s.position = static_cast<std::uint32_t>(member + 1);
        s.hash = h;
        return true;
      }
      if (s.hash == h && (*members_)[s.position - 1].first == key) return false;
    }
  }
  void grow(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    const std::size_t mask = size - 1;
    // The entries are known to have different keys, so each one just takes the next free slot. On
    // the first call the old table is empty and nothing is moved.
    for (const Slot& s : old) {
      if (s.position == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].position != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  Members* members_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
};

// A SAX handler that builds an ordered_json while enforcing the strict rules.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail_with("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    // The member goes in at once (its value follows); a repeated key ends the read.
    Members& members = members_of(*f.value);
    // The null holds the place until place() fills it. The key has been moved out of k, so the
    // message below reads it from the new member.
    members.emplace_back(std::move(k), nullptr);
    if (!f.index->admit_last()) return fail_with(fmt::format("duplicate key \"{}\"", members.back().first));
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (message_.empty()) message_ = ex.what();
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& message() const { return message_; }

 private:
  // One open container. The pointer stays valid because a parent gains no further element until
  // this frame has been popped, and only then can its storage move.
  struct Frame {
    Json* value;
    std::unique_ptr<MemberIndex> index;  // objects only
  };

  bool fail_with(std::string m) {
    // The first message is kept, as it names the cause.
    if (message_.empty()) message_ = std::move(m);
    return false;
  }
  // Stores a finished value or a newly opened container and returns where it now lives. With no
  // open container it becomes the root, in an object it fills the member key() has just appended,
  // and in an array it goes to the end.
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back().value;
    if (parent.is_object()) {
      Json& slot = members_of(parent).back().second;
      slot = std::move(v);
      return &slot;
    }
    parent.push_back(std::move(v));
    return &parent.back();
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    // Tested before anything is placed: with a limit of 2, "[[" is accepted and a third "[" is
    // refused. Scalars do not count as a level.
    if (static_cast<int>(stack_.size()) >= max_depth_) {
      return fail_with(fmt::format("nesting deeper than {} levels", max_depth_));
    }
    Json* placed = place(std::move(v));
    Frame f{placed, nullptr};
    if (placed->is_object()) f.index = std::make_unique<MemberIndex>(&members_of(*placed));
    stack_.push_back(std::move(f));
    return true;
  }

  int max_depth_;
  Json root_;
  std::vector<Frame> stack_;
  std::string message_;
};

}  // namespace

std::optional<Json> parse_json_strict(std::string_view text, JsonParseError* error, int max_depth) {
  StrictBuilder builder(max_depth);
  bool ok = false;
  try {
    // The last argument makes the parser refuse anything but white space after the value.
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    ok = false;
    // An exception thrown during the read, such as a failed allocation, is reported like a parse
    // failure and does not reach the caller.
    if (error) error->message = ex.what();
    return std::nullopt;
  }
  if (!ok) {
    if (error) error->message = builder.message().empty() ? "invalid JSON" : builder.message();
    return std::nullopt;
  }
  return builder.take();
}

Json parse_json_or_fail(std::string_view text, int code, std::string_view prefix) {
  JsonParseError err;
  auto v = parse_json_strict(text, &err);
  // code must hold the number of an ErrorCode. The prefix is joined without a separator, so it has
  // to bring its own.
  if (!v) throw CommandError(static_cast<ErrorCode>(code), std::string(prefix) + err.message);
  return std::move(*v);
}

void json_append_member(Json& object, std::string key, Json value) {
  // A null value turns into an object first; any other kind that is not an object makes members_of
  // throw.
  if (object.is_null()) object = Json::object();
  members_of(object).emplace_back(std::move(key), std::move(value));
}

std::string json_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string json_dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string_view json_kind_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a floating-point number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value";
  }
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t utf8_seq_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses forms longer than the character needs: C0 AF decodes to 0x2F, which fits in one byte.
  // The next test refuses surrogates and values beyond the Unicode range.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Valid runs are copied whole; each byte that starts no valid sequence becomes U+FFFD.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_seq_len(s, i);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(s.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    // Only one byte is skipped, so the bytes after it are judged afresh: E2 82 41 becomes two
    // U+FFFD and then "A".
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  return out;
}

std::string utf8_lossy_moved(std::string&& s) {
  // Valid text costs one scan and no copy; only invalid text is scanned again and rebuilt.
  if (is_valid_utf8(s)) return std::move(s);
  return utf8_lossy(std::string_view(s));
}

}  // namespace nubo
