/*
 * Turns a command call into a file dialog and the user's choice into a JSON answer. A call's
 * "request" object is first checked against a table of kinds, the resulting request is translated
 * into a FilePanel, and the panel is then run through DesktopUi. Requests point at entries of the
 * static kind tables, so the panel and pick steps read the kind's rules straight from there.
 * Chosen paths are recorded in the context's GrantSet, when there is one, before they are
 * answered.
 */
#include "desktop/pickers.hpp"

#include <sys/stat.h>

#include <cctype>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_grants.hpp"
#include "desktop/picked_images.hpp"
#include "core/path_safety.hpp"

namespace nubo {

namespace {

using M = OpenPickerKindInfo::Multiple;

// Missing text and text that trims to nothing count the same, so a blank title or filter name
// falls back to the default instead of reaching the panel.
bool is_blank(const std::optional<std::string>& s) { return !s || trim_unicode(*s).empty(); }

// The result points into `kinds`, so that vector must outlive the request; both callers pass a
// function-local static table. An unknown or missing kind throws, so the callers store the pointer
// without a null check.
template <class Info>
const Info* read_kind(const Call& call, const Json& request, const std::vector<Info>& kinds) {
  auto it = request.find("kind");
  if (it == request.end()) {
    throw ArgumentRejection(fmt::format("invalid args `request` for command `{}`: missing field `kind`", call.name));
  }
  std::string text;
  if (it->is_string()) {
    text = it->template get<std::string>();
  } else if (it->is_object() && it->size() == 1) {
    // A kind may also come as an object with one key: {"projectFile": null} reads as
    // "projectFile", and the value under the key is ignored.
    text = it->begin().key();
  } else {
    throw wrong_type(call, "request", *it, "a kind");
  }
  for (const auto& k : kinds) {
    if (text == k.name) return &k;
  }
  // The list of accepted names is built from the table itself, so the message follows when a kind
  // is added: "one of `projectFile`, `templateArchive`, `videoMp4`" for the save panels.
  std::string expected = "one of ";
  for (std::size_t i = 0; i < kinds.size(); ++i) expected += fmt::format("{}`{}`", i ? ", " : "", kinds[i].name);
  throw ArgumentRejection(
      fmt::format("invalid args `request` for command `{}`: unknown variant `{}`, expected {}", call.name, text, expected));
}

// An absent key and an explicit null both mean "not given"; a value of another type rejects the
// call rather than being converted.
std::optional<std::string> read_opt_text(const Call& call, const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw wrong_type(call, "request", *it, "a string");
  return it->get<std::string>();
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative char values,
  // which bytes outside ASCII can be.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// With `upper_too`, {"jpg"} gives "*.jpg" and "*.JPG"; without it, just "*.jpg". The extensions
// are expected without a leading dot.
std::vector<std::string> patterns_for(const std::vector<std::string>& extensions, bool upper_too) {
  std::vector<std::string> out;
  for (const auto& e : extensions) {
    out.push_back("*." + e);
    if (upper_too) out.push_back("*." + ascii_upper(e));
  }
  return out;
}

}  // namespace

// Each row gives name, folder, filter name, extensions, multiple and writable, in that order.
// Names are matched exactly, case included, and "photoFiles" and "exportFolder" are also compared
// as text further down, so renaming either here means changing those places too. `writable`
// decides the kind of grant a chosen path receives.
const std::vector<OpenPickerKindInfo>& open_picker_kinds() {
  static const std::vector<OpenPickerKindInfo> kinds = {
      {"projectFile", false, "Nubo Album", {"nubo"}, M::Never, true},
      {"photoFiles", false, "Photos",
       {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp", "heic", "heif", "arw", "cr2", "cr3", "nef", "dng", "raf",
        "orf", "rw2"},
       M::UnlessFalse, false},
      {"photoFolder", true, nullptr, {}, M::Never, false},
      {"exportFolder", true, nullptr, {}, M::Never, true},
      {"packageFolder", true, nullptr, {}, M::Never, true},
      {"designFile", false, "Design", {"psd", "psb", "ai", "pdf"}, M::OnlyIfTrue, false},
      {"templateArchive", false, "Nubo Template", {"nubo-tpl"}, M::UnlessFalse, false},
      {"audioFiles", false, "Audio", {"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac"}, M::Always, false},
      {"logoFile", false, "Logo", {"png", "jpg", "jpeg", "webp"}, M::Never, false},
      {"userAssetFiles", false, "PNG / SVG", {"png", "jpg", "jpeg", "webp", "svg"}, M::Always, false},
      {"fontFiles", false, "Fonts", {"ttf", "otf", "ttc", "otc"}, M::Always, false},
  };
  return kinds;
}

// The extension has no leading dot: it is used to build the panel's pattern and is appended, after
// a dot, to a chosen name that lacks it.
const std::vector<SavePickerKindInfo>& save_picker_kinds() {
  static const std::vector<SavePickerKindInfo> kinds = {
      {"projectFile", "Nubo Album", "nubo"},
      {"templateArchive", "Nubo Template", "nubo-tpl"},
      {"videoMp4", "MP4", "mp4"},
  };
  return kinds;
}

OpenPickerRequest read_open_picker_request(const Call& call) {
  const Json& request = arg_object(call, "request");
  OpenPickerRequest r;
  r.kind = read_kind(call, request, open_picker_kinds());
  // `multiple` stays unset when missing or null, because open_panel_for has to tell "not given"
  // from an explicit false.
  auto it = request.find("multiple");
  if (it != request.end() && !it->is_null()) {
    if (!it->is_boolean()) throw wrong_type(call, "request", *it, "a boolean");
    r.multiple = it->get<bool>();
  }
  r.title = read_opt_text(call, request, "title");
  r.filter_name = read_opt_text(call, request, "filterName");
  return r;
}

SavePickerRequest read_save_picker_request(const Call& call) {
  const Json& request = arg_object(call, "request");
  SavePickerRequest r;
  r.kind = read_kind(call, request, save_picker_kinds());
  r.default_name = read_opt_text(call, request, "defaultName");
  r.title = read_opt_text(call, request, "title");
  r.filter_name = read_opt_text(call, request, "filterName");
  return r;
}

FilePanel open_panel_for(const OpenPickerRequest& request) {
  const auto& kind = *request.kind;
  FilePanel panel;
  if (!is_blank(request.title)) panel.title = request.title;
  // Folder panels return early: they take one folder, and neither a filter name nor patterns are
  // set, even if the request carries a filter name.
  if (kind.folder) {
    panel.mode = FilePanel::Mode::OpenFolder;
    panel.multiple = false;
    // Compared as string_view because comparing two const char* values would compare addresses,
    // not text.
    if (std::string_view(kind.name) == kRememberedExportFolder) panel.remember_as = kind.name;
    return panel;
  }
  panel.mode = FilePanel::Mode::OpenFiles;
  // The kind's rule outranks the request. With `multiple` not given, photoFiles allows several
  // files and designFile one; for audioFiles even an explicit false is ignored, and for logoFile
  // an explicit true.
  switch (kind.multiple) {
    case M::Never: panel.multiple = false; break;
    case M::UnlessFalse: panel.multiple = request.multiple.value_or(true); break;
    case M::OnlyIfTrue: panel.multiple = request.multiple.value_or(false); break;
    case M::Always: panel.multiple = true; break;
  }
  panel.filter_name = is_blank(request.filter_name) ? kind.filter_name : *request.filter_name;
  panel.patterns = patterns_for(kind.extensions, true);
  return panel;
}

FilePanel save_panel_for(const SavePickerRequest& request) {
  FilePanel panel;
  panel.mode = FilePanel::Mode::Save;
  // Every save kind is remembered under its own name, whereas among the open panels just the
  // export folder is.
  panel.remember_as = request.kind->name;
  if (!is_blank(request.title)) panel.title = request.title;
  // A blank default name is no error and leaves the panel without a suggestion. A name that has
  // text but is refused by the sanitizer fails the command, with this message in place of the
  // sanitizer's own.
  if (!is_blank(request.default_name)) {
    try {
      panel.current_name = sanitize_file_name(*request.default_name);
    } catch (const CommandError&) {
      fail(ErrorCode::InvalidArgument, "Default file name is empty");
    }
  }
  panel.filter_name = is_blank(request.filter_name) ? request.kind->filter_name : *request.filter_name;
  panel.patterns = patterns_for({request.kind->extension}, false);
  return panel;
}

// A cancelled panel that returns no paths gives an empty array, not null. The answer keeps the
// order in which the panel listed the paths.
Json pick_open_paths(AppContext& ctx, DesktopUi& ui, const OpenPickerRequest& request) {
  FilePanel panel = open_panel_for(request);
  std::vector<std::string> chosen = ui.run_file_panel(panel);
  auto grants = ctx.try_state<GrantSet>();
  // Chosen photos may also be shown by the page as they are (a picture picked
  // for an assistant tool), through the asset path.
  auto shown = std::string_view(request.kind->name) == "photoFiles" ? ctx.try_state<PickedImages>() : nullptr;
  Json out = Json::array();
  for (const auto& p : chosen) {
    // Without a GrantSet in the context the paths are still answered, but nothing is granted. A
    // folder kind needs a folder grant, and the kind's `writable` flag is passed on in both cases.
    if (grants) {
      if (request.kind->folder) {
        grants->grant_folder(p, request.kind->writable);
      } else {
        grants->grant_file(p, request.kind->writable);
      }
    }
    if (shown) shown->add(p);
    out.push_back(path_text(fs::path(p)));
  }
  return out;
}

Json pick_save_path(AppContext& ctx, DesktopUi& ui, const SavePickerRequest& request) {
  FilePanel panel = save_panel_for(request);
  const std::string ext = request.kind->extension;
  // Another round happens just when the user declines to replace a file; any other outcome
  // returns.
  while (true) {
    std::vector<std::string> chosen = ui.run_file_panel(panel);
    // Cancelling answers null, also in a later round, so nothing is granted for a name that was
    // declined before.
    if (chosen.empty()) return Json(nullptr);
    std::string path = chosen.front();
    // The kind's extension is added, not substituted: for projectFile, "trip" becomes "trip.nubo"
    // and "trip.txt" becomes "trip.txt.nubo".
    if (!has_allowed_extension(fs::path(path), {ext})) {
      path += "." + ext;
      // The panel confirmed replacing only the name the user typed: a file
      // under the extended name is never replaced without asking.
      struct stat st {};
      // lstat does not follow links, so a symbolic link under that name counts as existing even
      // when its target is missing.
      if (::lstat(path.c_str(), &st) == 0 && !ui.confirm_replace(path)) {
        // The panel reopens with the extended name. If the user accepts it as it stands, the
        // extension is already there and the panel's own question about replacing applies.
        panel.current_name = fs::path(path).filename().string();
        continue;
      }
    }
    // The grant comes after the extension is settled, so it covers the very path that is answered;
    // it is writable because the caller is about to save there.
    if (auto grants = ctx.try_state<GrantSet>()) grants->grant_file(path, true);
    return Json(path_text(fs::path(path)));
  }
}

}  // namespace nubo
