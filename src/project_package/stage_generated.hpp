// `project_stage_generated`: an image the AI assistants produced, sent by the
// front end as a raw body with its extension in the "x-nubo-ext" header, is
// stored once under its digest in the cache folder "generated", so that a
// spread can place it by path and the user library can adopt it later.
#pragma once

#include "core/dispatcher.hpp"

namespace nubo {

void register_stage_generated(CommandTable& table);

}  // namespace nubo
