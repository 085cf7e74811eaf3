// Reading a record argument of a command (an object under one key): its
// fields with their types, enumerations as texts, and, for a closed record,
// the refusal of any field it does not know. Every fault rejects the call
// with the same plain texts:
//   invalid args `request` for command `<name>`: missing field `prompt`
//   invalid args `request` for command `<name>`: unknown field `x`, expected one of `a`, `b`
//   invalid args `request` for command `<name>`: invalid type: an integer, expected a string for `prompt`
//   invalid args `request` for command `<name>`: unknown variant `x`, expected one of `a`, `b`
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.hpp"

namespace nubo {

class RecordArgs {
 public:
  // The object under `key` of the call's arguments. With `closed`, a field
  // outside `fields` rejects the call.
  RecordArgs(const Call& call, std::string_view key, std::vector<std::string_view> fields, bool closed);
  // A record nested in another one (a list item, say), with the same rules.
  RecordArgs nested(const Json& value, std::string_view record_name, std::vector<std::string_view> fields) const;

  const Json& object() const { return *object_; }

  [[noreturn]] void reject(const std::string& why) const;

  // Present (null included).
  const Json& required(std::string_view field) const;
  // Absent or null: none.
  const Json* optional(std::string_view field) const;

  std::string text(std::string_view field) const;
  // Absent or null: none; otherwise an integer from 0 to 2^32 - 1.
  std::optional<std::uint32_t> optional_u32(std::string_view field) const;
  std::optional<std::uint64_t> optional_u64(std::string_view field) const;
  // A text that must be one of `variants`; answers it.
  std::string variant(std::string_view field, std::initializer_list<std::string_view> variants) const;
  // A list (absent or null: empty).
  std::vector<const Json*> optional_list(std::string_view field) const;

 private:
  RecordArgs(const Call& call, std::string key, const Json& object) : call_(&call), key_(std::move(key)), object_(&object) {}
  void check_fields(const std::vector<std::string_view>& fields) const;
  std::optional<std::uint64_t> optional_unsigned(std::string_view field, std::uint64_t max, std::string_view type) const;

  const Call* call_;
  std::string key_;
  const Json* object_;
};

// "`a`, `b`, `c`" (serde's way of listing what was expected).
std::string backtick_list(const std::vector<std::string_view>& names);

}  // namespace nubo
