// The vision area: its setup step and its commands.
#include "app/module.hpp"

namespace nubo {

extern const Module kVisionModule{"vision", nullptr, nullptr};

}  // namespace nubo
