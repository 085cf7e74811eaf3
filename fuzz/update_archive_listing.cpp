// GNU tar's listings of an update archive over arbitrary text: the plain
// listing's rules, and the verbose lines through the entry checker.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ota/archive_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)nubo::check_update_archive_entries(text);
  nubo::ArchiveEntryChecker checker(1ull << 40);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto entry = nubo::parse_verbose_listing_line(text.substr(start, end - start))) {
      if (checker.add(*entry)) break;
    }
    start = end + 1;
  }
  (void)checker.finish();
  return 0;
}
