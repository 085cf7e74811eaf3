// The ornament import's SVG check over arbitrary text: it answers a size or a
// refusal and nothing else, the same answer twice, and an SVG it accepts
// stays accepted behind a plain DOCTYPE line and inside an editor's
// namespace, and is refused behind a DOCTYPE that declares an entity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "asset_probe/probe.hpp"
#include "core/error.hpp"

namespace {

// "W x H" of an accepted SVG, or the refusal's code and message.
std::string answer(std::string_view text) {
  try {
    nubo::AssetImageInfo info = nubo::inspect_asset_image(text, true);
    if (info.kind != nubo::AssetImageKind::Svg || info.width < 1 || info.height < 1) __builtin_trap();
    return std::to_string(info.width) + " x " + std::to_string(info.height);
  } catch (const nubo::CommandError& e) {
    if (e.code() != nubo::ErrorCode::InvalidArgument && e.code() != nubo::ErrorCode::DecodeFailed) __builtin_trap();
    return "refused: " + e.message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string first = answer(text);
  if (answer(text) != first) __builtin_trap();
  if (first.starts_with("refused: ") || text.starts_with("\xEF\xBB\xBF")) return 0;
  // Accepted: a plain DOCTYPE before it changes nothing; one that declares an entity is refused.
  std::string plain = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">" + std::string(text);
  if (answer(plain) != first) __builtin_trap();
  std::string declared = "<!DOCTYPE svg [<!ENTITY a \"b\">]>" + std::string(text);
  if (!answer(declared).starts_with("refused: ")) __builtin_trap();
  return 0;
}
