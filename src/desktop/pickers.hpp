// The open and save panels behind pick_open_paths and pick_save_path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/dispatcher.hpp"
#include "desktop/desktop_state.hpp"

namespace nubo {

// The folder panel whose last choice is remembered across runs (and granted
// again at start): where exports go.
inline constexpr const char* kRememberedExportFolder = "exportFolder";

struct OpenPickerKindInfo {
  const char* name;
  bool folder;
  const char* filter_name;  // null for folders
  std::vector<std::string> extensions;
  enum class Multiple { Never, UnlessFalse, OnlyIfTrue, Always } multiple;
  bool writable;
};

struct SavePickerKindInfo {
  const char* name;
  const char* filter_name;
  const char* extension;
};

const std::vector<OpenPickerKindInfo>& open_picker_kinds();
const std::vector<SavePickerKindInfo>& save_picker_kinds();

struct OpenPickerRequest {
  const OpenPickerKindInfo* kind = nullptr;
  std::optional<bool> multiple;
  std::optional<std::string> title;
  std::optional<std::string> filter_name;
};

struct SavePickerRequest {
  const SavePickerKindInfo* kind = nullptr;
  std::optional<std::string> default_name;
  std::optional<std::string> title;
  std::optional<std::string> filter_name;
};

// Read the "request" argument; reject the call with the reader's messages.
OpenPickerRequest read_open_picker_request(const Call& call);
SavePickerRequest read_save_picker_request(const Call& call);

// The panels the requests ask for. The save panel fails with InvalidArgument
// "Default file name is empty" when the default name sanitises to nothing.
FilePanel open_panel_for(const OpenPickerRequest& request);
FilePanel save_panel_for(const SavePickerRequest& request);

// The whole commands over a DesktopUi (worker thread).
Json pick_open_paths(AppContext& ctx, DesktopUi& ui, const OpenPickerRequest& request);
Json pick_save_path(AppContext& ctx, DesktopUi& ui, const SavePickerRequest& request);

}  // namespace nubo
