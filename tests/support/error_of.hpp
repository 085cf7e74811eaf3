// The CommandError a piece of code throws, for tests that look at its code and text.
#pragma once

#include "core/error.hpp"

namespace nubo::testing {

template <class F>
CommandError error_of(F&& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e;
  }
  return CommandError(ErrorCode::Internal, "no error");
}

}  // namespace nubo::testing
