// Shell pipelines through which tests check results with outside tools
// (jq, base64, cmp, zbarimg, strace ...).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/tool_runner.hpp"

namespace nubo::testing {

// Runs the script with bash and answers its standard output; a failing
// script fails the test, showing the script and its standard error.
inline std::string shell(const std::string& script, int seconds = 120) {
  ToolOutput out = run_tool_with_timeout(ToolCommand{"bash", {"-c", script}}, seconds, "bash");
  EXPECT_TRUE(out.status.success()) << script << "\n" << out.stderr_bytes;
  return out.stdout_bytes;
}

// The text as one single-quoted shell word.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace nubo::testing
