// Whether each AI command-line tool is installed, where, which version, and
// whether the user is signed in to it: `ai_cli_detect`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ai_cli/locate.hpp"
#include "ai_cli/process.hpp"
#include "core/json.hpp"

namespace nubo::ai_cli {

inline constexpr auto kProbeTimeLimit = std::chrono::seconds(8);

struct AiCliStatus {
  AiCliKind id = AiCliKind::Codex;
  std::optional<std::string> path;
  std::optional<std::string> version;
  bool signed_in = false;
  std::string detail;

  // {"id", "path", "version", "signedIn", "detail"} in this order.
  Json to_json() const;
};

// The first line (split at line feeds) that is not blank, trimmed.
std::optional<std::string> first_nonblank_line(std::string_view bytes);

// The sign-in state from the output of `codex login status` / `claude auth status`.
void read_codex_sign_in(const CliRunOutput& output, AiCliStatus& status);
void read_claude_sign_in(const CliRunOutput& output, AiCliStatus& status);

// Locates one tool and runs its version and sign-in probes.
AiCliStatus probe_cli(const CliSearchLocations& locations, AiCliKind kind,
                      std::chrono::milliseconds time_limit = kProbeTimeLimit);

// Both tools probed side by side: [Codex, Claude Code].
Json detect_ai_clis();

}  // namespace nubo::ai_cli
