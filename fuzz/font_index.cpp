// The font index reader over arbitrary text: every answer is a whole index or
// none, an index it accepts is written back and read again unchanged, and
// written within a byte limit it is still read back whole, without the files
// left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "user_library/font_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto files = nubo::parse_font_index(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!files) return 0;
  std::vector<std::pair<std::string, nubo::IndexedFontFile>> list(files->begin(), files->end());
  auto again = nubo::parse_font_index(nubo::serialize_font_index(list));
  if (!again || again->size() != files->size()) __builtin_trap();
  for (const auto& [path, file] : *files) {
    auto it = again->find(path);
    if (it == again->end() || it->second.faces.size() != file.faces.size() || it->second.modified_ms != file.modified_ms) __builtin_trap();
  }
  std::vector<std::size_t> left_out;
  std::uint64_t limit = 24 + size / 2;  // the empty index, then half the input
  std::string bounded = nubo::serialize_font_index(list, limit, &left_out);
  auto fitted = nubo::parse_font_index(bounded);
  if (bounded.size() > limit || !fitted || fitted->size() + left_out.size() != list.size()) __builtin_trap();
  for (std::size_t i : left_out) {
    if (fitted->count(list[i].first)) __builtin_trap();
  }
  return 0;
}
