// Finding the helper programs that ship beside the main program.
#pragma once

#include <filesystem>
#include <string_view>

namespace nubo {

// The folder joined with `program` when it is a regular file beside the
// running executable; throws HelperUnavailable "The <label> is not installed at <path>".
std::filesystem::path locate_helper_executable(std::string_view program, std::string_view label);

// Tests may point the lookup at another folder (the build's bin/ folder).
void set_helper_folder_for_test(const std::filesystem::path& folder);

}  // namespace nubo
