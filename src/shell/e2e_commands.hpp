#pragma once

#include "core/dispatcher.hpp"

namespace nubo::shell {

void add_e2e_test_commands(CommandTable& table);

}  // namespace nubo::shell
