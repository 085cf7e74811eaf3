#include <gtest/gtest.h>

#include <set>

#include "app/app.hpp"
#include "core/dispatcher.hpp"

using namespace nubo;

namespace {

Call json_call(std::string name, Json args = Json::object()) {
  Call c;
  c.name = std::move(name);
  c.args = std::move(args);
  return c;
}

}  // namespace

TEST(CommandTable, KnowsTheNinetyNineNamesAndRegistersOnlyThose) {
  const auto& known = known_commands();
  ASSERT_EQ(known.size(), 99u);
  std::set<std::string> names;
  int inline_count = 0;
  for (const auto& k : known) {
    names.insert(std::string(k.name));
    if (k.mode == RunMode::Inline) ++inline_count;
  }
  EXPECT_EQ(names.size(), 99u);
  EXPECT_EQ(inline_count, 7);

  CommandTable table = build_command_table();
  std::vector<std::string> registered, missing;
  for (const auto& k : known) {
    const CommandSpec* spec = table.find(k.name);
    if (!spec) {
      missing.push_back(std::string(k.name));
      continue;
    }
    registered.push_back(std::string(k.name));
    EXPECT_EQ(spec->mode, k.mode) << k.name;
  }
  // Nothing outside the list is ever registered.
  for (const auto& n : table.names()) EXPECT_TRUE(names.count(n)) << n;
  std::string report;
  for (const auto& n : missing) report += n + " ";
  RecordProperty("registered", static_cast<int>(registered.size()));
  RecordProperty("not_yet_registered", report);
  std::cout << registered.size() << " of 99 commands registered; not yet: " << report << "\n";
}

TEST(Dispatcher, RejectsUnknownNamesExactly) {
  AppContext ctx;
  Dispatcher d(build_command_table(), ctx);
  for (std::string name : {"Get_App_Paths", "get_app_paths ", "get_app", ""}) {
    Reply r = d.call_sync(json_call(name));
    EXPECT_EQ(r.kind, Reply::Kind::Rejected);
    EXPECT_EQ(r.body, "Command " + name + " not found");
  }
}
