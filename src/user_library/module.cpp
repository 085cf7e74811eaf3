// The user library area: its setup step and its commands.
#include "app/module.hpp"

namespace nubo {

extern const Module kUserLibraryModule{"user_library", nullptr, nullptr};

}  // namespace nubo
