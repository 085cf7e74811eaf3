// Each area of the core plugs into the program through one Module: a setup
// step (stores and states it registers, in the program's setup order) and the
// commands it adds to the table.
#pragma once

#include "core/app_context.hpp"
#include "core/app_paths.hpp"
#include "core/dispatcher.hpp"

namespace nubo {

struct Module {
  const char* name;
  void (*setup)(AppContext& context, const AppDirs& dirs);  // may be null
  void (*register_commands)(CommandTable& table);           // may be null
};

// The areas in setup order.
const std::vector<const Module*>& all_modules();

}  // namespace nubo
