#pragma once

#include <optional>
#include <string>

#include "core/dispatcher.hpp"

namespace nubo::shell {

void add_e2e_test_commands(CommandTable& table);

// A script the tests put into the page at its start, or none: with
// NUBO_E2E_TEST_COMMANDS and NUBO_E2E_SPIN_DRAWING=<layer name>, the page
// spins (never answers again) once it starts to paint a drawing of that
// name, as a drawing the engine cannot finish would hold it.
std::optional<std::string> e2e_page_script();

}  // namespace nubo::shell
