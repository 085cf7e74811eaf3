// The export writer area: its setup step and its commands.
#include "app/module.hpp"

namespace nubo {

extern const Module kExportWriterModule{"export_writer", nullptr, nullptr};

}  // namespace nubo
