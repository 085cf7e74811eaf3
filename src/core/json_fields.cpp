/*
 * Takes typed fields out of a JSON object and throws when one does not fit. Mandatory fields go
 * through required(), while the _or_null readers treat an absent field and a null alike. Failures
 * leave through bad() as a std::runtime_error that starts with where, not as a CommandError, so
 * callers must catch or convert that type.
 */
#include "core/json_fields.hpp"

#include <fmt/format.h>

namespace nubo {

void JsonFieldReader::bad(const std::string& what) const { throw std::runtime_error(where + ": " + what); }

// The reference points into obj and lives no longer than it. On a value that is not an object
// find() reports nothing, so the complaint is a missing field unless expect_object ran first.
const Json& JsonFieldReader::required(const Json& obj, const char* key) const {
  auto it = obj.find(key);
  if (it == obj.end()) bad(fmt::format("missing field `{}`", key));
  return *it;
}

std::string JsonFieldReader::text(const Json& obj, const char* key) const {
  const Json& v = required(obj, key);
  if (!v.is_string()) bad(fmt::format("`{}` must be a string, found {}", key, json_kind_name(v)));
  return v.get<std::string>();
}

std::uint64_t JsonFieldReader::unsigned_int(const Json& obj, const char* key, std::uint64_t max) const {
  const Json& v = required(obj, key);
  std::uint64_t value = 0;
  bool ok = false;
  if (v.is_number_unsigned()) {
    value = v.get<std::uint64_t>();
    ok = true;
  } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    value = static_cast<std::uint64_t>(v.get<std::int64_t>());
    ok = true;
  }
  if (!ok || value > max) bad(fmt::format("`{}` must be an unsigned integer up to {}, found {}", key, max, json_dump(v)));
  return value;
}

std::optional<double> JsonFieldReader::number_or_null(const Json& obj, const char* key) const {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) bad(fmt::format("`{}` must be a number or null, found {}", key, json_kind_name(*it)));
  return it->get<double>();
}

std::optional<std::string> JsonFieldReader::text_or_null(const Json& obj, const char* key) const {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) bad(fmt::format("`{}` must be a string or null, found {}", key, json_kind_name(*it)));
  return it->get<std::string>();
}

void JsonFieldReader::expect_object(const Json& value) const {
  if (!value.is_object()) bad(fmt::format("expected an object, found {}", json_kind_name(value)));
}

}  // namespace nubo
