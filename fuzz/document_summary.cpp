// The document summary reader over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "project_package/project_archive.hpp"
#include "project_package/project_load.hpp"

// A CommandError from the summary reader counts as a normal refusal, while the path scan runs
// outside the try, so an exception from it ends the fuzz run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    (void)nubo::read_document_summary(text);
  } catch (const nubo::CommandError&) {
  }
  (void)nubo::document_reference_paths(text);
  return 0;
}
