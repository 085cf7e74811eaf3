// Random identifiers from the kernel's random source.
#pragma once

#include <string>

namespace nubo {

// A random (version 4) UUID in its 36-character lower-case form. Throws
// Internal when the random source fails.
std::string random_uuid_v4();

}  // namespace nubo
