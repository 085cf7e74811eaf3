// The project package area: its setup step and its commands.
#include "app/module.hpp"

namespace nubo {

extern const Module kProjectPackageModule{"project_package", nullptr, nullptr};

}  // namespace nubo
