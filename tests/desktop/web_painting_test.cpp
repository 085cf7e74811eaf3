// The choice between GPU and CPU painting of the web view's layers, on
// scratch stand-ins for /dev/dri.
#include <gtest/gtest.h>

#include <glib.h>

#include "desktop/web_painting.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::TempDir;

namespace {

constexpr const char* kVar = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Removes the variable when the test ends, also when it ends early, so later tests in the same
// process do not inherit the last row's value.
struct Restore {
  ~Restore() { g_unsetenv(kVar); }
};

}  // namespace

TEST(WebPainting, CpuPaintingOnlyWithoutARenderNodeAndNeverOverAUsersChoice) {
  TempDir d;
  const auto none = d.path() / "missing";
  const auto card_only = d.path() / "card-only";
  const auto with_node = d.path() / "with-node";
  desktop_test::write_file(card_only / "card0", "");
  desktop_test::write_file(with_node / "card0", "");
  desktop_test::write_file(with_node / "renderD128", "");
  Restore restore;

  // cpu is the expected return value, and after shows whether the variable was touched. A value
  // the user has set stays as it was and decides the result, whatever nodes exist.
  struct Case {
    const char* what;
    std::filesystem::path dri;
    const char* preset;  // nullptr: unset
    bool cpu;
    const char* after;   // the variable afterwards, nullptr: unset
  } cases[] = {
      {"no /dev/dri at all", none, nullptr, true, "1"},
      {"a card but no render node", card_only, nullptr, true, "1"},
      {"a render node", with_node, nullptr, false, nullptr},
      {"the user asked for GPU painting", none, "0", false, "0"},
      {"the user asked for CPU painting", with_node, "1", true, "1"},
  };
  for (const auto& c : cases) {
    // Each row starts from its own state, since the call before may have set the variable.
    if (c.preset) g_setenv(kVar, c.preset, TRUE);
    else g_unsetenv(kVar);
    EXPECT_EQ(choose_web_painting(c.dri), c.cpu) << c.what;
    // Read only after the call, because the change to the environment is part of what is being
    // tested.
    const char* now = g_getenv(kVar);
    if (c.after) EXPECT_STREQ(now, c.after) << c.what;
    else EXPECT_EQ(now, nullptr) << c.what;
  }
}
