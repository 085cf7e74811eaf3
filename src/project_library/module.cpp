// The project library area: its setup step and its commands.
#include "app/module.hpp"

namespace nubo {

extern const Module kProjectLibraryModule{"project_library", nullptr, nullptr};

}  // namespace nubo
