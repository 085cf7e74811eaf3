// Shared pieces of the usage statistics tests: an application over temporary
// folders with a scripted account session, a fake account server that answers
// by script, and readers of the queue file.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "fake_http.hpp"
#include "scripted_session.hpp"
#include "temp_dir.hpp"
#include "usage_telemetry/upload_worker.hpp"
#include "usage_telemetry/usage_store.hpp"

namespace nubo::testing {

// An account server that answers the n-th request with the n-th scripted
// answer (the last one repeats) and records every request.
class FakeAccountServer {
 public:
  struct Answer {
    int status;
    std::string body;
  };
  explicit FakeAccountServer(std::vector<Answer> script)
      : script_(std::move(script)), server_([this](const httplib::Request&, httplib::Response& res) {
          std::size_t n;
          {
            std::lock_guard lock(mutex_);
            n = served_++;
          }
          const Answer& a = script_[std::min(n, script_.size() - 1)];
          res.status = a.status;
          res.set_content(a.body, "application/json");
        }) {}

  std::string origin() const { return server_.origin(); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  std::vector<Answer> script_;
  std::mutex mutex_;
  std::size_t served_ = 0;
  FakeHttpServer server_;
};

struct ScriptedSessionHolder {
  std::shared_ptr<ScriptedAccountSession> session = std::make_shared<ScriptedAccountSession>();
};

// The program's set-up over temporary folders, with its account server and a
// scripted session (signed out unless `signed_in`).
struct TelemetryApp : ScriptedSessionHolder, TestApp {
  // `seed` writes files into the data folder before the program starts.
  explicit TelemetryApp(const std::string& origin = "http://127.0.0.1:9", bool start_up_pass = false,
                        bool signed_in = false, const std::function<void(const std::filesystem::path&)>& seed = {})
      : TestApp(start_up_pass, [&](SetupOptions& o) {
          if (!signed_in) session->device.reset();
          o.account_origin = origin;
          o.account_session = session;
          if (seed) seed(*o.data_dir);
        }) {}
  ~TelemetryApp() { wait(); }

  Json record(Json deltas) { return ok("telemetry_record_usage", {{"deltas", std::move(deltas)}}); }
  // Waits for the upload passes that calls started.
  void wait() { EXPECT_TRUE(wait_for_usage_passes(app->context, std::chrono::seconds(120))); }

  UsageTelemetryStore& store() { return *app->context.state<UsageTelemetryStore>("store"); }
  std::filesystem::path telemetry_dir() const { return home / "data" / "telemetry"; }
  std::filesystem::path queue_file() const { return telemetry_dir() / "usage-queue.json"; }
  Json queue() const { return parse_json_strict(read_file(queue_file())).value_or(Json()); }
};

// A batch as tests write it into a queue.
inline QueuedUsageBatch batch(const std::string& id, const std::string& day,
                              std::map<std::string, std::uint64_t> deltas, bool attempted = false) {
  return QueuedUsageBatch{id, day, std::string(kUsageProductId), std::move(deltas), attempted};
}

}  // namespace nubo::testing
