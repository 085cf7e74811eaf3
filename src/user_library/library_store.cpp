/*
 * Reads, checks and writes the index file of a user library, and holds the id and name rules its
 * records obey. A store reads the text, parses it itself, passes the root to check_version and
 * wraps its own findings with corrupt, so that one wording covers every kind of damage. None of
 * these methods takes the lock; a caller that reads, changes and saves has to do so inside one
 * locked call.
 */
#include "user_library/library_store.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo {

std::optional<std::string> LibraryIndexFile::read_text() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    // errno is copied before anything else can change it; a 0 becomes EIO further down, so the
    // error still carries a reason.
    int err = errno;
    if (err == ENOENT) return std::nullopt;
    throw io_command_error("Cannot read the " + label_, err ? err : EIO);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

CommandError LibraryIndexFile::corrupt(const std::string& why) const {
  return CommandError(ErrorCode::IndexCorrupt, fmt::format("The {} file {} cannot be read ({}). Nothing was changed.",
                                                           label_, path_text(path_), why));
}

std::uint32_t LibraryIndexFile::check_version(const Json& root) const {
  const Json* v = root.is_object() && root.contains("version") ? &root["version"] : nullptr;
  if (!v) throw corrupt(root.is_object() ? "missing field `version`" : "expected an object");
  std::uint64_t version = 0;
  // Both integer forms of the JSON value are taken, while -1, 1.0 and "1" fall through to the
  // refusal. Versions 0 and 1 pass.
  if (v->is_number_unsigned()) version = v->get<std::uint64_t>();
  else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) version = static_cast<std::uint64_t>(v->get<std::int64_t>());
  else throw corrupt("`version` must be an unsigned integer, found " + json_dump(*v));
  if (version > 0xFFFFFFFFull) throw corrupt("`version` is out of range");
  if (version > 1) {
    throw CommandError(ErrorCode::UnsupportedFormatVersion,
                       fmt::format("The {} was written by a newer Nubo Album (version {}).", label_, version));
  }
  return static_cast<std::uint32_t>(version);
}

void LibraryIndexFile::save(const Json& index) const {
  fs::path parent = path_.parent_path();
  // A bare file name has an empty parent, and there is no folder to create then.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw cannot_create_error(parent, ec.value());
  }
  atomic_write_file(path_, json_dump_pretty(index));
}

std::string quote_library_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      i += 2;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

void validate_library_id(std::string_view id) {
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) ok = false;
  }
  if (!ok) fail_invalid("Invalid library id " + quote_library_text(utf8_lossy(id)));
}

std::string validate_library_name(std::string_view name, std::string_view label) {
  std::string trimmed = trim_unicode(name);
  if (trimmed.empty()) fail_invalid(fmt::format("{} must not be empty", label));
  // The limit counts characters, not bytes: the name is cut to 120 and is too long if that made it
  // shorter. A name of 120 three-byte letters has 360 bytes and passes.
  if (truncate_chars(trimmed, 120).size() != trimmed.size()) {
    fail_invalid(fmt::format("{} is longer than {} characters", label, 120));
  }
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(trimmed[i]);
    bool c1 = c == 0xC2 && i + 1 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(trimmed[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) fail_invalid(fmt::format("{} must not contain control characters", label));
  }
  return trimmed;
}

CommandError cannot_create_error(const fs::path& path, int errnum) {
  return io_command_error("Cannot create " + path_text(path), errnum);
}

}  // namespace nubo
