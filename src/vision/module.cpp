// The vision area: subject cut-outs, face and saliency analysis, text
// recognition and the reference colour match. The first three ask the vision
// helper program; the cut-out and the analysis fall back to built-in
// heuristics when it is missing or fails.
#include <optional>

#include "app/module.hpp"
#include "core/helper_locator.hpp"
#include "core/photo_work.hpp"
#include "core/tool_runner.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "vision/color_match.hpp"
#include "vision/photo_analysis.hpp"
#include "vision/subject_cutout.hpp"
#include "vision/text_recognition.hpp"
#include "vision/vision_text.hpp"

namespace nubo {

namespace {

const ExtensionList kPhotoExtensions = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif",
                                        "arw", "cr2",  "cr3", "nef", "dng",  "raf",  "orf", "rw2"};
const ExtensionList kRasterExtensions = {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp"};

// resolve_existing_file, check_read_allowed, then a read grant.
fs::path admit_read(AppContext& ctx, const std::string& path, const ExtensionList& extensions) {
  fs::path resolved = resolve_existing_file(path, extensions);
  check_read_allowed(resolved);
  ctx.state<GrantSet>("grants")->ensure_path_granted(resolved, false);
  return resolved;
}

// The helper's path, or none when it is not installed (the failure is dropped).
std::optional<fs::path> helper_or_none() {
  try {
    return locate_helper_executable(vision::kHelperProgram, vision::kHelperLabel);
  } catch (const CommandError&) {
    return std::nullopt;
  }
}

void register_vision_commands(CommandTable& table) {
  table.add("extract_subject_cutout", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string image_path = arg_string(call, "imagePath");
    fs::path resolved = admit_read(ctx, image_path, kPhotoExtensions);
    fs::path out_folder = ctx.state<AppDirs>("appDirs")->cache_dir / "cutouts";
    return vision::subject_cutout_json(vision::run_vision_cutout(resolved, out_folder, helper_or_none()));
  });

  table.add("detect_face_and_saliency", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::string image_path = arg_string(call, "imagePath");
    fs::path resolved = admit_read(ctx, image_path, kRasterExtensions);
    // While photos are imported the analysis takes the cores they leave, and
    // what it costs is counted for the page's time left.
    auto work = ctx.try_state<PhotoWork>();
    int nice = work && work->importing() ? kAnalysisNiceDuringImport : 0;
    std::int64_t before = thread_cpu_with_children_us();
    struct Count {
      PhotoWork* work;
      std::int64_t before;
      ~Count() {
        if (work) work->analysis_cpu_us.fetch_add(thread_cpu_with_children_us() - before);
      }
    } count{work.get(), before};
    return photo_analysis_json(vision::analyze_photo_with_helper(resolved, helper_or_none(), nice));
  });

  table.add("recognize_text_in_image", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    const Json& request = arg_object(call, "request");
    auto it = request.find("pngBase64");
    if (it == request.end()) throw ArgumentRejection("invalid args `request` for command `recognize_text_in_image`: missing field `pngBase64`");
    if (!it->is_string()) throw wrong_type(call, "request.pngBase64", *it, "a string");
    fs::path work = ctx.state<AppDirs>("appDirs")->cache_dir / "import-work";
    vision::HelperLocation helper = [&]() -> vision::HelperLocation {
      try {
        return locate_helper_executable(vision::kHelperProgram, vision::kHelperLabel);
      } catch (const CommandError& e) {
        return e;
      }
    }();
    return vision::text_recognition_json(vision::recognize_text_with_helper(it->get_ref<const std::string&>(), work, helper));
  });

  table.add("compute_reference_color_match", RunMode::Task, [](Call& call, AppContext& ctx) -> Outcome {
    std::vector<std::string> references = arg_string_list(call, "referencePaths");
    std::string target = arg_string(call, "targetPath");
    for (const auto& p : references) admit_read(ctx, p, kPhotoExtensions);
    admit_read(ctx, target, kPhotoExtensions);
    return vision::color_match_json(vision::reference_color_match(references, target));
  });
}

}  // namespace

extern const Module kVisionModule{"vision", nullptr, register_vision_commands};

}  // namespace nubo
