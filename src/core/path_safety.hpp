// Checks that every user path passes before a command reads or writes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

namespace fs = std::filesystem;

using ExtensionList = std::vector<std::string>;  // bare, lower case: {"nubo"}, {"jpg", "jpeg"}

// Clean absolute path text: not blank, at most 4096 bytes, no NUL, starts with
// "/", no ".." component. Answers the text unchanged.
std::string validate_absolute_path(std::string_view text);

// The extension after the last dot of the last component ("" when there is none).
std::optional<std::string> path_extension(const fs::path& path);
bool has_allowed_extension(const fs::path& path, const ExtensionList& allowed);
void check_allowed_extension(const fs::path& path, const ExtensionList& allowed);

// realpath(); fails with "Cannot resolve <path>: ..." (NotFound when missing).
fs::path canonicalize_path(const fs::path& path);

// The canonical path of an existing regular file with an allowed extension.
fs::path resolve_existing_file(std::string_view text, const ExtensionList& allowed);
// The canonical path of an existing folder.
fs::path require_folder(std::string_view text);

// Component-wise prefix test, ASCII case ignored (for refusals only).
bool path_starts_with_ignore_case(const fs::path& path, const fs::path& prefix);
// Component-wise prefix test, bytes compared exactly (grants and own roots).
bool path_starts_with_exact(const fs::path& path, const fs::path& prefix);
// Both paths end at the same component and every component is equal (exact).
bool path_equals_exact(const fs::path& a, const fs::path& b);

// The application's own folders; set once by the setup, empty before.
void set_app_owned_roots(std::vector<fs::path> roots);  // later calls are ignored
const std::vector<fs::path>& app_owned_roots();
bool is_under_app_owned_root(const fs::path& path);

// "a system location", "the user Library folder", "a hidden folder or file",
// "an application bundle", or none.
std::optional<std::string> protected_location_kind(const fs::path& path, const std::optional<fs::path>& home,
                                                   const std::vector<fs::path>& own_roots);

void check_read_allowed(const fs::path& path);
void check_write_allowed(const fs::path& path);

// The path a new or replaced file is written to: canonical parent + file name.
fs::path check_write_destination(std::string_view text, std::string_view allowed_extension);

// The HOME folder when it is set, not empty and absolute.
std::optional<fs::path> home_folder();

// ASCII lower case.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Path as display text (invalid UTF-8 replaced).
std::string path_text(const fs::path& path);

}  // namespace nubo
