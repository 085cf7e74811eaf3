// Claude Code: one non-interactive run per text job, the user message as
// streamed JSON on standard input, the answer read from its streamed events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai_cli/jobs.hpp"

namespace nubo::ai_cli {

// The nine arguments after the executable (the eighth is empty: no tools).
const std::vector<std::string>& claude_arguments();

// One compact JSON line with sorted keys and ASCII escapes, and a line feed:
// {"message":{"content":[images..., {"text","type":"text"}],"role":"user"},"type":"user"}
std::string claude_user_message(const std::string& prompt, const std::vector<JobImage>& images);

// The events of standard output: one object, the elements of one array, or
// else every line that parses as JSON.
std::vector<Json> parse_claude_events(std::string_view stdout_bytes);

// The answer of a finished run, or the classified failure (thrown).
AiCliRunResult claude_result(const CliRunOutput& output);

AiCliRunResult run_claude_job(const JobRun& run);

}  // namespace nubo::ai_cli
