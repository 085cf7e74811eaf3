// The desktop shell: GTK 3 window with the WebKitGTK web view over the core.
#pragma once

namespace nubo::shell {

// Builds the application and runs the event loop; answers the exit status.
int run_app(int argc, char** argv);

}  // namespace nubo::shell
