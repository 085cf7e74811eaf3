#include "core/record_args.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace nubo {

std::string backtick_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view n : names) out += fmt::format("{}`{}`", out.empty() ? "" : ", ", n);
  return out;
}

RecordArgs::RecordArgs(const Call& call, std::string_view key, std::vector<std::string_view> fields, bool closed)
    : call_(&call), key_(key), object_(&arg_object(call, key)) {
  if (closed) check_fields(fields);
}

RecordArgs RecordArgs::nested(const Json& value, std::string_view record_name,
                              std::vector<std::string_view> fields) const {
  if (!value.is_object()) {
    reject(fmt::format("invalid type: {}, expected struct {}", json_kind_name(value), record_name));
  }
  RecordArgs inner(*call_, key_, value);
  inner.check_fields(fields);
  return inner;
}

void RecordArgs::check_fields(const std::vector<std::string_view>& fields) const {
  for (auto it = object_->begin(); it != object_->end(); ++it) {
    if (std::find(fields.begin(), fields.end(), it.key()) == fields.end()) {
      reject(fmt::format("unknown field `{}`, expected one of {}", it.key(), backtick_list(fields)));
    }
  }
}

void RecordArgs::reject(const std::string& why) const {
  throw ArgumentRejection(fmt::format("invalid args `{}` for command `{}`: {}", key_, call_->name, why));
}

const Json& RecordArgs::required(std::string_view field) const {
  auto it = object_->find(std::string(field));
  if (it == object_->end()) reject(fmt::format("missing field `{}`", field));
  return *it;
}

const Json* RecordArgs::optional(std::string_view field) const {
  auto it = object_->find(std::string(field));
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

std::string RecordArgs::text(std::string_view field) const {
  const Json& v = required(field);
  if (!v.is_string()) reject(fmt::format("invalid type: {}, expected a string for `{}`", json_kind_name(v), field));
  return v.get<std::string>();
}

std::optional<std::uint64_t> RecordArgs::optional_unsigned(std::string_view field, std::uint64_t max,
                                                           std::string_view type) const {
  const Json* v = optional(field);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= max) return v->get<std::uint64_t>();
  if (v->is_number_integer() && !v->is_number_unsigned() && v->get<std::int64_t>() >= 0 &&
      static_cast<std::uint64_t>(v->get<std::int64_t>()) <= max) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  if (v->is_number_integer()) {
    reject(fmt::format("invalid value: integer `{}`, expected {} for `{}`", json_dump(*v), type, field));
  }
  reject(fmt::format("invalid type: {}, expected {} for `{}`", json_kind_name(*v), type, field));
}

std::optional<std::uint32_t> RecordArgs::optional_u32(std::string_view field) const {
  auto v = optional_unsigned(field, 0xFFFF'FFFFull, "u32");
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint64_t> RecordArgs::optional_u64(std::string_view field) const {
  return optional_unsigned(field, UINT64_MAX, "u64");
}

std::string RecordArgs::variant(std::string_view field, std::initializer_list<std::string_view> variants) const {
  std::string value = text(field);
  if (std::find(variants.begin(), variants.end(), value) == variants.end()) {
    reject(fmt::format("unknown variant `{}`, expected one of {}", value,
                       backtick_list(std::vector<std::string_view>(variants.begin(), variants.end()))));
  }
  return value;
}

std::vector<const Json*> RecordArgs::optional_list(std::string_view field) const {
  std::vector<const Json*> out;
  const Json* v = optional(field);
  if (!v) return out;
  if (!v->is_array()) reject(fmt::format("invalid type: {}, expected a sequence for `{}`", json_kind_name(*v), field));
  for (const Json& item : *v) out.push_back(&item);
  return out;
}

}  // namespace nubo
