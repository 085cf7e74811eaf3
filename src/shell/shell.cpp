#include "shell/shell.hpp"

#include <iostream>

#include "app/app.hpp"
#include "core/error.hpp"

namespace nubo::shell {

int run_app(int, char**) {
  try {
    auto app = build_core_app(SetupOptions{});
    std::cerr << "Nubo Album: the window is not available in this build" << std::endl;
    return 1;
  } catch (const CommandError& e) {
    std::cerr << "error while building Nubo Album: " << e.display() << std::endl;
    return 1;
  }
}

}  // namespace nubo::shell
