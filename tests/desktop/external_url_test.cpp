// External links: our WHATWG-subset parser against Node's URL parser, the
// allow-list, and the opener (a stub recording its command).
#include <gtest/gtest.h>

#include "desktop/external_url.hpp"
#include "desktop_support.hpp"

using namespace nubo;

namespace {

// One list for both sides: our parser receives it as an argument and the Node script has it
// written in, so the two cannot drift apart.
const std::vector<std::string> kAllowed = {kAccountPortalHost, kProductSiteHost};

// allowed and href are filled only for a valid input; for the others they keep their defaults.
struct Oracle {
  bool valid = false;
  bool allowed = false;
  std::string href;
};

// Node's WHATWG parser decides the same question for a table of inputs.
std::vector<Oracle> node_oracle(const std::vector<std::string>& inputs) {
  // A JSON text is also a JavaScript expression, so dump() takes care of the quotes, backslashes
  // and control characters in the inputs.
  Json list = inputs;
  std::string script =
      "const hosts = " + Json(kAllowed).dump() + "; const inputs = " + list.dump() +
      "; console.log(JSON.stringify(inputs.map((t) => { let u; try { u = new URL(t.trim()); } catch { return "
      "{valid:false}; } return {valid:true, href:u.href, allowed: u.protocol === 'https:' && hosts.includes(u.hostname) "
      "&& u.port === '' && u.username === '' && u.password === ''}; })))";
  // The script goes through a file, so only its path needs quoting for the shell.
  desktop_test::TempDir d;
  desktop_test::write_file(d.path() / "oracle.js", script);
  auto r = desktop_test::run("node " + desktop_test::quote((d.path() / "oracle.js").string()));
  std::vector<Oracle> out;
  // An empty result means Node is missing or failed; the caller skips the test on it.
  if (r.status != 0) return out;
  for (const auto& j : Json::parse(r.output)) {
    Oracle o;
    o.valid = j["valid"].get<bool>();
    if (o.valid) {
      o.allowed = j["allowed"].get<bool>();
      o.href = j["href"].get<std::string>();
    }
    out.push_back(o);
  }
  return out;
}

}  // namespace

TEST(ExternalUrl, AgreesWithNodesUrlParser) {
  const std::vector<std::string> inputs = {
      "  https://portal.nuboalbum.app/account?tab=credits#top  ",
      "HTTPS://Portal.NUBOALBUM.app/a?b#c",
      "https://portal.nuboalbum.app:443/",
      "https://portal.nuboalbum.app:8443/",
      "http://portal.nuboalbum.app/",
      "https://user@portal.nuboalbum.app/",
      "https://user:pw@nuboalbum.app/",
      "https://@nuboalbum.app/x",
      "https://portal.nuboalbum.app\\@evil.test/",
      "https:\\\\nuboalbum.app\\x\\y",
      "https:nuboalbum.app/path",
      "https://nuboalbum.app/a/../b/./c/%2e%2E/d",
      "https://nubo\talbum.app/p\nq",
      "https://nuboalbum.app/a b?c d#e f",
      "https://nuboalbum.app/ư?q=ư#ư",
      "https://evil.test/nuboalbum.app",
      "https://nuboalbum.app.evil.test/",
      "https://NUBOALBUM.APP./",
      "https://xn--nboalbum-m2a.app/",
      "https://nüboalbum.app/",
      "https://127.0.0.1/",
      "two words",
      "javascript:alert(1)",
      "mailto:help@nuboalbum.app",
      "https://",
      "https://nuboalbum.app:99999/",
      "https://nuboalbum.app:abc/",
      "file:///etc/passwd",
  };
  auto oracle = node_oracle(inputs);
  if (oracle.empty()) GTEST_SKIP() << "node is not available";
  // Results are matched to inputs by index below, which is sound only if the counts agree.
  ASSERT_EQ(oracle.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& in = inputs[i];
    // Each input either returns an address or throws, and both ways are held against Node, so a
    // link wrongly accepted shows as well as one wrongly refused. Port 443 passes because the
    // parser drops the default port for https, leaving u.port empty; 8443 stays and is refused.
    try {
      std::string href = check_external_url(in, kAllowed);
      EXPECT_TRUE(oracle[i].allowed) << in << " allowed here, refused by Node";
      EXPECT_EQ(href, oracle[i].href) << in;
    } catch (const CommandError& e) {
      EXPECT_FALSE(oracle[i].allowed) << in << " refused here: " << e.message();
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
      if (!oracle[i].valid) {
        EXPECT_EQ(e.message(), "Invalid external URL: " + in) << in;
      } else {
        EXPECT_EQ(e.message(), "External URL is not in the allow-list: " + in) << in;
      }
    }
  }
}

TEST(ExternalUrl, OpensOnlyAllowedLinksThroughGioOpen) {
  std::vector<ToolCommand> started;
  // Stands in for starting the program: it records the command and returns a default ToolOutput,
  // which counts as success.
  auto ok = [&](const ToolCommand& c) {
    started.push_back(c);
    return ToolOutput{};
  };
  open_external_url("  https://Portal.nuboalbum.app/a b  ", ok);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "/usr/bin/gio");
  // The opener gets the parsed address and not the text as typed: outer spaces trimmed, host in
  // lower case, inner space as %20. The "--" ends the options, so what follows is taken as an
  // argument.
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"open", "--", "https://portal.nuboalbum.app/a%20b"}));

  EXPECT_THROW(open_external_url("https://evil.test/", ok), CommandError);
  // The count is still 1: the allow-list is checked before any command is started.
  EXPECT_EQ(started.size(), 1u);

  // The program starts but exits with 4; the code must appear in the error.
  auto failing = [](const ToolCommand&) {
    ToolOutput out;
    out.status.code = 4;
    return out;
  };
  try {
    open_external_url("https://nuboalbum.app/", failing);
    // Reached only if nothing was thrown, which is a failure here.
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
    EXPECT_EQ(e.message(), "Browser opener exited with exit status: 4");
  }
  // Fails as a program that cannot be started would. The opener swaps the "Cannot start gio open"
  // part for its own wording and keeps the system's reason.
  auto missing = [](const ToolCommand&) -> ToolOutput {
    throw CommandError(ErrorCode::ExternalTool, "Cannot start gio open: No such file or directory (os error 2)");
  };
  try {
    open_external_url("https://nuboalbum.app/", missing);
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "Cannot launch browser: No such file or directory (os error 2)");
  }
}
