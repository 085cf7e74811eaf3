// What the two user library stores (templates, decorations and logos) share:
// the index file with its lock, the id and name rules, reading and writing
// the index.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_fields.hpp"

namespace nubo {

namespace fs = std::filesystem;

class LibraryIndexFile {
 public:
  LibraryIndexFile(fs::path path, std::string label) : path_(std::move(path)), label_(std::move(label)) {}

  const fs::path& path() const { return path_; }
  const std::string& label() const { return label_; }

  // Runs f under the store's lock; an abnormal end (anything but a
  // CommandError) marks the lock unusable: "The <label> lock is poisoned".
  template <class F>
  decltype(auto) locked(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw CommandError(ErrorCode::Internal, "The " + label_ + " lock is poisoned");
    try {
      return f();
    } catch (const CommandError&) {
      throw;
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }
  void poison_for_test() { poisoned_ = true; }

  // The index text, or none when the file does not exist; io errors as "Cannot read the <label>".
  std::optional<std::string> read_text() const;
  // index_corrupt "The <label> file <path> cannot be read (<why>). Nothing was changed."
  CommandError corrupt(const std::string& why) const;
  // Checks "version" (refusing newer ones) and answers it.
  std::uint32_t check_version(const Json& root) const;
  // Pretty JSON through the atomic writer, the folder created when missing.
  void save(const Json& index) const;

 private:
  fs::path path_;
  std::string label_;
  std::mutex mutex_;
  bool poisoned_ = false;
};

// 1 to 64 of A-Z a-z 0-9 - _; invalid_argument "Invalid library id <quoted>".
void validate_library_id(std::string_view id);
// Trimmed name of 1 to 120 code points without control characters.
std::string validate_library_name(std::string_view name, std::string_view label);
// The id quoted and escaped as messages show it.
std::string quote_library_text(std::string_view text);

// "Cannot create <path>: <reason>"
CommandError cannot_create_error(const fs::path& path, int errnum);

using IndexRecordReader = JsonFieldReader;

}  // namespace nubo
