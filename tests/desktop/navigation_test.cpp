// Which navigations the window allows, and the line a refusal writes.
#include <gtest/gtest.h>

#include "desktop/navigation.hpp"

using namespace nubo;

// Checks the window's navigation rule, first as a plain yes or no from is_allowed_navigation, then
// through guard_navigation, which also writes a line to stderr when it refuses. The app's own
// origin passes with any path, query or fragment, but not with a port.
TEST(Navigation, OnlyTheAppOriginAndAboutBlankOrSrcdoc) {
  const std::pair<const char*, bool> cases[] = {
      {"nubo://localhost/index.html", true},
      {"nubo://localhost/", true},
      {"nubo://localhost/any/path?q=1#frag", true},
      {"nubo://localhost:8080/", false},
      {"nubo://localhost:80/", false},
      {"nubo://other/", false},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"about:srcdoc#x", true},
      {"about:config", false},
      {"https://example.org/", false},
      {"http://localhost/", false},
      {"http://localhost:1420/", false},
      {"http://nubo.localhost/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"blob:nubo://localhost/1234", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_navigation(url), allowed) << url;
}

TEST(Navigation, RefusalIsLoggedWithTheFullUrl) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(guard_navigation("about:blank"));
  EXPECT_FALSE(guard_navigation("https://example.invalid/away?x=1#y"));
  // The captured text must match exactly, so this also shows that the allowed about:blank wrote
  // nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Nubo Album: blocked navigation to https://example.invalid/away?x=1#y\n");
}
