// A running application over temporary folders, called through its own
// dispatcher as the front end calls it.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "core/path_grants.hpp"
#include "temp_dir.hpp"

namespace nubo::testing {

struct TestApp {
  TempDir home;
  std::unique_ptr<CoreApp> app;

  // The Trash of GIO goes below XDG_DATA_HOME: keep it in the temporary folder too.
  // `configure` may change the options (and write files) before the set-up runs.
  explicit TestApp(bool background_threads = true, const std::function<void(SetupOptions&)>& configure = {}) {
    ::setenv("XDG_DATA_HOME", (home / "xdg").c_str(), 1);
    std::filesystem::create_directories(home / "xdg");
    SetupOptions o;
    o.cache_dir = home / "cache";
    o.data_dir = home / "data";
    o.start_background_threads = background_threads;
    if (configure) configure(o);
    app = build_core_app(o);
  }

  Reply call(const std::string& name, Json args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    return app->dispatcher->call_sync(std::move(c));
  }
  // The result of a call that must succeed.
  Json ok(const std::string& name, Json args) {
    Reply r = call(name, std::move(args));
    EXPECT_EQ(r.kind, Reply::Kind::Json) << name << ": " << r.body;
    return parse_json_strict(r.body).value_or(Json());
  }
  // The error text of a call that must fail with a CommandError.
  std::string error(const std::string& name, Json args) {
    Reply r = call(name, std::move(args));
    EXPECT_EQ(r.kind, Reply::Kind::Error) << name << ": " << r.body;
    return r.body;
  }
  // The error of a call that must fail, as its {"code","message"} object.
  Json error_json(const std::string& name, Json args) { return parse_json_strict(error(name, std::move(args))).value_or(Json()); }
  // A raw-body call with one header.
  Reply raw(const std::string& name, const std::string& header, const std::string& value, const std::string& body) {
    Call c;
    c.name = name;
    c.raw = true;
    c.body.assign(body.begin(), body.end());
    c.headers[header] = value;
    return app->dispatcher->call_sync(std::move(c));
  }
  GrantSet& grants() { return *app->context.state<GrantSet>("grants"); }
  // GLib reads XDG_DATA_HOME once per process: ask it where its Trash is.
  std::filesystem::path trash_files() const { return std::filesystem::path(g_get_user_data_dir()) / "Trash" / "files"; }
};

}  // namespace nubo::testing
