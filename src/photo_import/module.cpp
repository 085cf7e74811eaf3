// The photo import area: its setup step and its commands.
#include "app/module.hpp"

namespace nubo {

extern const Module kPhotoImportModule{"photo_import", nullptr, nullptr};

}  // namespace nubo
