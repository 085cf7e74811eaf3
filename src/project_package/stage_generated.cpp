#include "project_package/stage_generated.hpp"

#include <algorithm>

#include "core/app_paths.hpp"
#include "core/error.hpp"
#include "generated_images/generated_images.hpp"

namespace nubo {

namespace {

// The extension from the "x-nubo-ext" header: visible ASCII and tabs only,
// letters lowered, nothing trimmed.
std::string generated_image_extension(const Call& call) {
  std::optional<std::string> value = call.header("x-nubo-ext");
  bool visible = value && std::all_of(value->begin(), value->end(), [](char ch) {
                   auto c = static_cast<unsigned char>(ch);
                   return c == '\t' || (c >= 32 && c <= 126);
                 });
  if (!visible) fail_invalid("Missing the x-nubo-ext request header");
  std::string extension = *value;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

void register_stage_generated(CommandTable& table) {
  table.add("project_stage_generated", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    // The header is checked before the body, as the front end's two faults are told apart.
    std::string extension = generated_image_extension(call);
    const Bytes& body = raw_body(call);
    auto dirs = ctx.state<AppDirs>("appDirs");
    std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    return store_generated_image(extension, bytes, generated_images_folder(*dirs)).to_json();
  });
}

}  // namespace nubo
