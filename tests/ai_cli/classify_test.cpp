/*
 * Pins how classify_cli_failure turns a tool's failure text and its context into one CommandError.
 * The first test runs a phrase table in which either text can decide the code, while the second
 * looks at the message, which is built from the label and the failure text alone. The function is
 * called directly, so no process or sandbox is involved.
 */
#include <gtest/gtest.h>

#include "ai_cli/classify.hpp"

using namespace nubo;
using namespace nubo::ai_cli;

TEST(ClassifyCliFailure, PhrasesChooseTheCodeInEitherText) {
  struct Case {
    std::string failure, context;
    ErrorCode code;
  };
  // Letter case is ignored for ASCII only, so full-width letters match nothing. A phrase must lie
  // whole within one text: "usage" as failure and "limit" as context stay ExternalTool.
  const std::vector<Case> cases = {
      {"You've hit your USAGE LIMIT for today", "", ErrorCode::UsageLimit},
      {"it exited with an error", "429: RATE LIMIT exceeded", ErrorCode::UsageLimit},  // the context counts too
      {"quota exceeded; not logged in", "", ErrorCode::UsageLimit},                     // usage wins
      {"Too Many Requests", "", ErrorCode::UsageLimit},
      {"Claude AI usage Limit Reached|1760000000", "", ErrorCode::UsageLimit},
      {"You have reached your limit", "", ErrorCode::UsageLimit},
      {"Not logged in · Please run /login", "", ErrorCode::NotSignedIn},
      {"run /login first", "", ErrorCode::NotSignedIn},
      {"error", "authenticationFailed", ErrorCode::NotSignedIn},
      {"401 Unauthorized", "", ErrorCode::NotSignedIn},
      {"OAuth token_revoked", "", ErrorCode::NotSignedIn},
      {"Invalid API key · Fix external API key", "", ErrorCode::NotSignedIn},
      {"Your token expired, please sign in again", "", ErrorCode::NotSignedIn},
      {"These limits apply", "", ErrorCode::ExternalTool},
      {"Reconnecting... waiting for network", "", ErrorCode::ExternalTool},
      {"\xEF\xBC\xB1\xEF\xBC\xB5\xEF\xBC\xAF\xEF\xBC\xB4\xEF\xBC\xA1", "", ErrorCode::ExternalTool},  // full-width QUOTA
      {"usage\nlimit", "", ErrorCode::ExternalTool},  // a phrase broken by the joining line feed does not count
      {"usage", "limit", ErrorCode::ExternalTool},
  };
  for (const auto& c : cases) {
    CommandError e = classify_cli_failure("Codex", c.failure, c.context);
    EXPECT_EQ(e.code(), c.code) << c.failure << " | " << c.context;
  }
}

TEST(ClassifyCliFailure, MessageHoldsTheTrimmedFailureCutTo600Characters) {
  CommandError plain = classify_cli_failure("Codex", "it exited with an error", "");
  EXPECT_EQ(plain.code(), ErrorCode::ExternalTool);
  EXPECT_EQ(plain.message(), "Codex: it exited with an error");

  // 1,000 two-byte characters: 600 characters (1,200 bytes) are kept.
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += "\xC3\xA9";
  // Trimming has to come before the cut, or the leading space and line feed would use up two of
  // the 600 characters.
  CommandError cut = classify_cli_failure("Claude Code", " \n" + long_text + "\t", "ignored context");
  EXPECT_EQ(cut.message(), "Claude Code: " + long_text.substr(0, 1200));

  // U+3000, the ideographic space, is trimmed like an ASCII space, and an empty failure still
  // yields the label, colon and space.
  EXPECT_EQ(classify_cli_failure("Codex", " \u3000 ", "").message(), "Codex: ");
}
