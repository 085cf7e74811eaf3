// Small helpers that many areas share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nubo {

// Two lower-case hex digits per byte.
std::string to_hex_lower(std::string_view bytes);
std::string to_hex_lower(const std::uint8_t* data, std::size_t size);

// A file time as milliseconds since the epoch; 0 when unusable or before 1970.
std::uint64_t system_time_to_epoch_ms(std::int64_t seconds, std::int64_t nanoseconds);

// SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// 1 to 64 characters of A-Z, a-z, 0-9, "_" and "-".
bool is_valid_job_id(std::string_view id);
// Throws InvalidArgument "Invalid job id: <id>" when the id breaks the rule.
void check_job_id(std::string_view id);

// The first `count` Unicode scalar values of a UTF-8 text.
std::string truncate_chars(std::string_view text, std::size_t count);
// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string truncate_utf8_bytes(std::string_view text, std::size_t max_bytes);

// A user-typed name turned into a file or folder name: separators and control
// characters become "-", leading dots and white space go, at most 120
// characters and 200 bytes. Throws InvalidArgument "Name must not be empty".
std::string sanitize_file_name(std::string_view name);

// Leading and trailing white space (ASCII and Unicode) removed.
std::string trim_unicode(std::string_view text);
// Every white space character (ASCII and Unicode) removed, wherever it stands.
std::string remove_unicode_whitespace(std::string_view text);

// Percent-encoding as the front end's encodeURIComponent does it: every byte
// but A-Z, a-z, 0-9 and - _ . ! ~ * ' ( ) becomes %XX (upper-case hex).
std::string percent_encode_component(std::string_view text);

// Sizes in refusals are whole MB (MiB): the refused size rounded up and the
// limit it broke rounded down, so a size over its limit never reads as the
// limit itself ("1025 MB; at most 1024 MB", never "1024 MB; at most 1024 MB").
std::uint64_t refused_size_mb(std::uint64_t bytes);
std::uint64_t size_limit_mb(std::uint64_t bytes);

// The current time as an ISO 8601 UTC text with milliseconds ("2026-12-13T14:05:00.123Z").
std::string now_iso8601_utc();
std::string epoch_ms_to_iso8601_utc(std::uint64_t ms);

}  // namespace nubo
