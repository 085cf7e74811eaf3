// The plain-file-name rule for every file an export (or a user template)
// writes into its own folder.
#pragma once

#include <string_view>

#include "core/path_safety.hpp"

namespace nubo {

// 1 to 200 bytes, no leading ".", none of "/", ":", "\", NUL, U+0001-U+001F,
// U+007F-U+009F; else PathRejected "Invalid export file name <name>: use a
// plain name without folders". The extension must be one of `allowed` (ASCII
// case ignored); else PathRejected "Export file <name> must end in one of [a, b]".
void validate_export_file_name(std::string_view name, const ExtensionList& allowed);

}  // namespace nubo
