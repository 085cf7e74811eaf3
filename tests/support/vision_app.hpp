// A core application without a window for the vision command tests: its own
// cache and data folders, a granted photo folder, and a helper folder that the
// test fills (empty, a fake helper script, or the real program).
#pragma once

#include <sys/stat.h>

#include "app/app.hpp"
#include "core/helper_locator.hpp"
#include "core/path_grants.hpp"
#include "vision_test_support.hpp"

namespace vision_test {

struct VisionApp {
  TempDir root;
  fs::path photos, helpers;
  std::unique_ptr<nubo::CoreApp> app;

  VisionApp() {
    photos = root / "photos";
    helpers = root / "helpers";
    fs::create_directories(photos);
    fs::create_directories(helpers);
    nubo::SetupOptions options;
    options.cache_dir = root / "cache";
    options.data_dir = root / "data";
    options.start_background_threads = false;
    app = nubo::build_core_app(options);
    app->context.state<nubo::GrantSet>("grants")->grant_folder(photos.string(), false);
    nubo::set_helper_folder_for_test(helpers);
  }

  fs::path cache() const { return app->dirs.cache_dir; }

  // A fake helper: a shell script with this body.
  void fake_helper(const std::string& script_body) {
    auto path = helpers / "nubo-vision-helper";
    std::ofstream(path) << "#!/bin/sh\n" << script_body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  // The real helper program.
  void real_helper() { nubo::set_helper_folder_for_test(NUBO_BIN_DIR); }

  nubo::Reply call(const std::string& name, nubo::Json args) {
    nubo::Call c;
    c.name = name;
    c.args = std::move(args);
    return app->dispatcher->call_sync(std::move(c));
  }
  // The JSON answer; fails the test on an error.
  nubo::Json ok(const std::string& name, nubo::Json args) {
    auto reply = call(name, std::move(args));
    EXPECT_EQ(reply.kind, nubo::Reply::Kind::Json) << reply.body;
    if (reply.kind != nubo::Reply::Kind::Json) return nullptr;
    return nubo::Json::parse(reply.body);
  }
  // {"code","message"} of a failed call.
  nubo::Json error(const std::string& name, nubo::Json args) {
    auto reply = call(name, std::move(args));
    EXPECT_EQ(reply.kind, nubo::Reply::Kind::Error) << reply.body;
    if (reply.kind != nubo::Reply::Kind::Error) return nullptr;
    return nubo::Json::parse(reply.body);
  }
};

inline std::string q(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace vision_test
