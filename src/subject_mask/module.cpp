// The subject mask area: masks of photos' subjects at the size an export draws them.
#include <fmt/format.h>

#include "app/module.hpp"
#include "core/helper_locator.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "export_sources/export_image.hpp"
#include "subject_mask/subject_mask.hpp"
#include "vision/vision_text.hpp"

namespace nubo {

namespace {

// Checks run in a fixed order and the first fault is thrown: not an object, an unknown field, a
// missing field, then wrong types. The lookups by key further down rely on this, since by then all
// three fields are known to be present.
PrepareSubjectMaskRequest read_mask_request(const Call& call) {
  const Json& v = require_arg(call, "request");
  auto reject = [&](const std::string& fault) {
    return ArgumentRejection(fmt::format("invalid args `request` for command `{}`: {}", call.name, fault));
  };
  if (!v.is_object()) throw reject(fmt::format("invalid type: {}, expected struct PrepareSubjectMaskRequest", json_kind_name(v)));
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() != "originalPath" && it.key() != "longEdgePx" && it.key() != "jobId") {
      throw reject(fmt::format("unknown field `{}`, expected one of `originalPath`, `longEdgePx`, `jobId`", it.key()));
    }
  }
  for (const char* k : {"originalPath", "longEdgePx", "jobId"}) {
    if (!v.contains(k)) throw reject(fmt::format("missing field `{}`", k));
  }
  if (!v["originalPath"].is_string()) throw reject(fmt::format("invalid type: {}, expected a string", json_kind_name(v["originalPath"])));
  if (!v["jobId"].is_string()) throw reject(fmt::format("invalid type: {}, expected a string", json_kind_name(v["jobId"])));
  const Json& edge = v["longEdgePx"];
  // Negative numbers and fractions fail the unsigned test, and the bound keeps the value within 32
  // bits: 4294967295 passes, 4294967296 is refused. Zero passes here.
  if (!edge.is_number_unsigned() || edge.get<std::uint64_t>() > 0xFFFFFFFFull) {
    throw reject(fmt::format("invalid value: {}, expected u32", json_dump(edge)));
  }
  return {v["originalPath"].get<std::string>(), edge.get<std::uint64_t>(), v["jobId"].get<std::string>()};
}

Outcome prepare_subject_mask(Call& call, AppContext& ctx) {
  PrepareSubjectMaskRequest request = read_mask_request(call);
  // The path is resolved first, so that the read check and the grant judge the resolved file and
  // not the text of the request.
  fs::path resolved = resolve_existing_file(request.original_path, export_source_extensions());
  check_read_allowed(resolved);
  ctx.state<GrantSet>("grants")->ensure_path_granted(resolved, false);
  // From here on the request carries the resolved path, so that the file opened for the mask is
  // the one that was just checked and granted.
  request.original_path = path_text(resolved);
  std::optional<fs::path> helper;
  try {
    helper = locate_helper_executable(vision::kHelperProgram, vision::kHelperLabel);
  } catch (const CommandError&) {
    // without the helper the cut-out comes from the built-in matte
  }
  // An empty helper is passed on as it is and does not fail the command.
  return prepared_subject_mask_json(make_subject_mask(request, ctx.state<AppDirs>("appDirs")->cache_dir, helper));
}

void register_commands(CommandTable& table) { table.add("prepare_subject_mask", RunMode::Task, prepare_subject_mask); }

}  // namespace

extern const Module kSubjectMaskModule{"subject_mask", nullptr, register_commands};

}  // namespace nubo
