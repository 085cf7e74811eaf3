// Reading the records of our own index files: every field checked for its
// JSON type and range, and a failure that names the record and the field.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.hpp"

namespace nubo {

// Throws std::runtime_error("<where>: <what>"); callers turn it into their
// index_corrupt message.
struct JsonFieldReader {
  std::string where;

  [[noreturn]] void bad(const std::string& what) const;
  const Json& required(const Json& obj, const char* key) const;
  std::string text(const Json& obj, const char* key) const;
  // Only JSON integers from 0 to max: no fractions, exponents or negatives.
  std::uint64_t unsigned_int(const Json& obj, const char* key, std::uint64_t max) const;
  // Absent or null: none.
  std::optional<double> number_or_null(const Json& obj, const char* key) const;
  std::optional<std::string> text_or_null(const Json& obj, const char* key) const;
  // The value must be an object (of a list, say).
  void expect_object(const Json& value) const;
};

}  // namespace nubo
