// secret-tool, another client of the Secret Service, reading and writing the
// program's keyring items as an outside program would (inside the private
// keyring session of keyring_session.hpp).
#pragma once

#include <string>

#include "core/tool_runner.hpp"
#include "shell_check.hpp"

namespace nubo::testing {

// The item's secret as secret-tool prints it; empty when there is none.
inline std::string secret_tool_lookup(const std::string& item) {
  return run_tool_with_timeout(
             ToolCommand{"secret-tool", {"lookup", "service", "com.nubo.album", "account", item}}, 20, "secret-tool")
      .stdout_bytes;
}

// Stores the secret under the item (service "com.nubo.album", account = item).
inline void secret_tool_store(const std::string& item, const std::string& secret) {
  ToolOutput out = run_tool_with_timeout(
      ToolCommand{"bash",
                  {"-c", "printf '%s' " + quoted(secret) + " | secret-tool store --label='Nubo test' service com.nubo.album account " +
                             item}},
      20, "secret-tool");
  if (!out.status.success()) throw std::runtime_error("secret-tool store failed: " + out.stderr_bytes);
}

}  // namespace nubo::testing
