// The font scanner area: the font library's scan, reading a known font's
// bytes, and importing font files.
#include "app/module.hpp"
#include "core/path_grants.hpp"
#include "font_scanner/font_library.hpp"
#include "font_scanner/font_scan.hpp"

namespace nubo {

namespace {

Outcome scan_system_and_custom_fonts(Call& call, AppContext& ctx) {
  std::vector<std::string> extra;
  if (optional_arg(call, "extraDirs")) extra = arg_string_list(call, "extraDirs");
  auto grants = ctx.state<GrantSet>("grants");
  auto dirs = ctx.state<AppDirs>("dirs");
  auto store = ctx.state<FontIndexStore>("fontIndex");
  std::vector<fs::path> extra_folders = check_extra_font_folders(extra, *grants);
  return scan_fonts(*store, font_scan_roots(*dirs, extra_folders));
}

Outcome read_font_file(Call& call, AppContext& ctx) {
  std::string path = arg_string(call, "path");
  return read_library_font(*ctx.state<FontIndexStore>("fontIndex"), path);
}

Outcome font_import_files(Call& call, AppContext& ctx) {
  std::vector<std::string> paths = arg_string_list(call, "paths");
  auto grants = ctx.state<GrantSet>("grants");
  auto dirs = ctx.state<AppDirs>("dirs");
  return import_font_files(*ctx.state<FontIndexStore>("fontIndex"), *dirs, *grants, paths);
}

void register_commands(CommandTable& t) {
  t.add("scan_system_and_custom_fonts", RunMode::Task, scan_system_and_custom_fonts);
  t.add("read_font_file", RunMode::Task, read_font_file);
  t.add("font_import_files", RunMode::Task, font_import_files);
}

}  // namespace

// The font index store itself is registered by the user library's setup.
extern const Module kFontScannerModule{"font_scanner", nullptr, register_commands};

}  // namespace nubo
