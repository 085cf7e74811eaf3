// Recording usage counts: the two commands, the settings file and the queue
// file with their reading rules. Nobody is signed in here, so the upload
// passes that the commands start end before sending.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/tool_runner.hpp"
#include "telemetry_support.hpp"

using namespace nubo;
using namespace nubo::testing;

// Counts of one day add up in a single batch as long as it has not been attempted, and a record
// with nothing to count returns false.
TEST(UsageRecording, CountsGoIntoTheOpenBatchOfTheDay) {
  TelemetryApp t;
  // Nothing to count: no folder, no file.
  EXPECT_EQ(t.record(Json::object()), false);
  EXPECT_EQ(t.record({{"albumsExported", 0}, {"spreadsExported", 0}, {"photosExported", 0}, {"videosExported", 0}}),
            false);
  // A null count is accepted and treated as nothing to count.
  EXPECT_EQ(t.record({{"photosExported", nullptr}}), false);
  t.wait();
  // Not even the folder is made until there is something to store.
  EXPECT_FALSE(std::filesystem::exists(t.telemetry_dir()));

  EXPECT_EQ(t.record({{"photosExported", 3}, {"albumsExported", 0}}), true);
  EXPECT_EQ(t.record({{"photosExported", 4}, {"spreadsExported", 2}}), true);
  Json q = t.queue();
  ASSERT_EQ(q.size(), 1u) << q.dump();
  EXPECT_EQ(q[0]["dayYmd"], utc_day_today());
  EXPECT_EQ(q[0]["product_id"], "nubo-album");
  // 3 and 4 photos add up to 7. The albums count of zero gets no entry, and the names stand in
  // ascending order whatever order the calls used.
  EXPECT_EQ(json_dump(q[0]["deltas"]), R"({"photos_exported":7,"spreads_exported":2})");
  EXPECT_EQ(q[0]["attempted"], false);
  // Members in their fixed order, written compact.
  std::string text = read_file(t.queue_file());
  EXPECT_EQ(text.find(R"([{"batchId":")"), 0u) << text;
  EXPECT_NE(text.find(R"(","dayYmd":")" + utc_day_today() + R"(","product_id":"nubo-album","deltas":{)"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(},"attempted":false}])")) << text;
}

TEST(UsageRecording, CountsAreLimitedAndDaysKeptApart) {
  TempDir d;
  UsageTelemetryStore store(d / "telemetry" / "usage-queue.json");
  // Reads the file directly and does not take the store's lock, so it can also be used further
  // down while the test holds that lock.
  auto deltas_of = [&](std::size_t i) { return json_dump(parse_json_strict(read_file(store.queue_path())).value()[i]["deltas"]); };

  EXPECT_TRUE(record_usage(store, UsageDeltas{700'000, 0, 0, 0}, "2026-03-07"));
  // One record of 700,000 is cut to the limit of 500,000.
  EXPECT_EQ(deltas_of(0), R"({"albums_exported":500000})");
  EXPECT_TRUE(record_usage(store, UsageDeltas{0, 0, 499'999, 0}, "2026-03-07"));
  // 499,999 and 10 would make 500,009; the running total is cut to the limit too.
  EXPECT_TRUE(record_usage(store, UsageDeltas{0, 0, 10, 0}, "2026-03-07"));
  // The largest 32-bit count on top of a full counter. In 32-bit arithmetic 500,000 plus
  // 4,294,967,295 would wrap to 499,999, so the unchanged 500,000 shows that the sum does not
  // wrap.
  EXPECT_TRUE(record_usage(store, UsageDeltas{4'294'967'295u, 0, 0, 0}, "2026-03-07"));
  EXPECT_EQ(deltas_of(0), R"({"albums_exported":500000,"photos_exported":500000})");

  // The next UTC day opens a batch of its own.
  EXPECT_TRUE(record_usage(store, UsageDeltas{0, 1, 0, 1}, "2026-03-08"));
  std::lock_guard lock(store.mutex);
  auto q = read_usage_queue(store);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].day_ymd, "2026-03-08");
  EXPECT_EQ(deltas_of(1), R"({"spreads_exported":1,"videos_exported":1})");
  EXPECT_NE(q[0].batch_id, q[1].batch_id);
}

TEST(UsageRecording, AnAttemptedBatchTakesNoMoreCounts) {
  TempDir d;
  UsageTelemetryStore store(d / "telemetry" / "usage-queue.json");
  {
    std::lock_guard lock(store.mutex);
    // Seeds a batch of the same day that is already attempted, so only the flag can keep the new
    // counts out of it.
    write_usage_queue(store, {batch("11111111-1111-4111-8111-111111111111", "2026-03-07", {{"photos_exported", 3}}, true)});
  }
  EXPECT_TRUE(record_usage(store, UsageDeltas{0, 0, 5, 0}, "2026-03-07"));
  EXPECT_TRUE(record_usage(store, UsageDeltas{0, 0, 1, 0}, "2026-03-07"));
  std::lock_guard lock(store.mutex);
  auto q = read_usage_queue(store);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].deltas, (std::map<std::string, std::uint64_t>{{"photos_exported", 3}}));
  EXPECT_TRUE(q[0].attempted);
  // The first record opens a new batch and the second joins it, 5 and 1 making 6; the attempted
  // batch in front keeps its 3.
  EXPECT_EQ(q[1].deltas, (std::map<std::string, std::uint64_t>{{"photos_exported", 6}}));
  EXPECT_FALSE(q[1].attempted);
}

TEST(UsageRecording, TheSettingFileDecidesAndTheSwitchWritesIt) {
  // The brackets balance, so the text is broken only by its depth, and it is no object in either
  // case.
  std::string nested = std::string(600, '[') + std::string(600, ']');
  struct Case {
    std::string config;
    bool records;
  };
  // Only a well-formed object whose `enabled` is the JSON value false switches counting off.
  // Anything else leaves it on: another type, a missing member, cut-off text, text after the
  // object, and even a repeated `enabled` that says false both times.
  const std::vector<Case> cases = {
      {R"({"enabled":false})", false},
      {" \n{\"enabled\" : false, \"other\": 1}\t", false},
      {R"({"enabled":"false"})", true},
      {R"({"enabled":0})", true},
      {R"({"enabled":null})", true},
      {"{}", true},
      {"[false]", true},
      {"false", true},
      {R"({"enabled":false,"enabled":false})", true},
      {R"({"enabled":false} {})", true},
      {"{\"enabled\":fal", true},
      {nested, true},
      {"", true},
  };
  for (const auto& c : cases) {
    TelemetryApp t;
    write_file(t.telemetry_dir() / "config.json", c.config);
    EXPECT_EQ(t.record({{"videosExported", 1}}), c.records) << c.config;
    // With the switch off a record must leave no queue file behind.
    EXPECT_EQ(std::filesystem::exists(t.queue_file()), c.records) << c.config;
    EXPECT_EQ(read_file(t.telemetry_dir() / "config.json"), c.config) << "a record never rewrites the setting";
  }

  // The switch replaces a broken setting file.
  TelemetryApp t;
  write_file(t.telemetry_dir() / "config.json", "{\"enabled\":false,\"enabled\":");
  // The broken setting counts as switched on, so this record is stored and gives a queue to
  // compare with later.
  t.record({{"photosExported", 2}});
  std::string before = read_file(t.queue_file());
  // The command answers with the new state, so false here means that it worked.
  EXPECT_EQ(t.ok("telemetry_set_enabled", {{"enabled", false}}), false);
  EXPECT_EQ(read_file(t.telemetry_dir() / "config.json"), R"({"enabled":false})");
  EXPECT_EQ(t.record({{"photosExported", 5}}), false);
  // Switching off stops new counts but keeps those already queued.
  EXPECT_EQ(read_file(t.queue_file()), before);
  EXPECT_FALSE(load_telemetry_config(t.store()));
  EXPECT_EQ(t.ok("telemetry_set_enabled", {{"enabled", true}}), true);
  EXPECT_EQ(read_file(t.telemetry_dir() / "config.json"), R"({"enabled":true})");
  EXPECT_TRUE(load_telemetry_config(t.store()));
  // The command is stricter than the file: the text "false" is refused, not read as a setting.
  EXPECT_EQ(t.call("telemetry_set_enabled", {{"enabled", "false"}}).kind, Reply::Kind::Rejected);
}

TEST(UsageRecording, QueueFileReadingRules) {
  const std::string good =
      R"({"batchId":"a","dayYmd":"2026-03-07","product_id":"nubo-album","deltas":{"photos_exported":3},"attempted":true})";
  const std::string no_attempted = R"({"batchId":"b","dayYmd":"2026-03-07","product_id":"nubo-album","deltas":{}})";
  // Puts one more member into a record that is valid without it, so the result depends on that
  // member alone.
  auto with = [](const std::string& member) {
    return R"([{"batchId":"c","dayYmd":"2026-03-07","product_id":"nubo-album","deltas":{"x":1})" + member + "}]";
  };
  struct Case {
    std::string name;
    std::string text;
    std::size_t batches;
  };
  // A file is taken whole or not at all: one bad record gives zero batches even next to a good
  // one. A missing `attempted` and unknown members are allowed, but `attempted` must be a boolean
  // when present. Counts must be whole numbers within 32 bits: 4294967295 passes, while 4294967296
  // and 1.0 do not.
  const std::vector<Case> cases = {
      {"two records", "[" + good + "," + no_attempted + "]", 2},
      {"white space around", " \n[" + good + "]\n ", 1},
      {"unknown member", with(R"(,"note":{"deep":[1]})"), 1},
      {"count at the 32-bit limit", R"([{"batchId":"c","dayYmd":"d","product_id":"p","deltas":{"x":4294967295}}])", 1},
      {"empty array", "[]", 0},
      {"garbage", "not json at all", 0},
      {"an object", "{" + good.substr(1), 0},
      {"record without deltas", R"([{"batchId":"c","dayYmd":"d","product_id":"p"}])", 0},
      {"one bad record among good ones", "[" + good + R"(,{"batchId":1,"dayYmd":"d","product_id":"p","deltas":{}}])", 0},
      {"negative count", R"([{"batchId":"c","dayYmd":"d","product_id":"p","deltas":{"x":-1}}])", 0},
      {"fractional count", R"([{"batchId":"c","dayYmd":"d","product_id":"p","deltas":{"x":1.0}}])", 0},
      {"count past 32 bits", R"([{"batchId":"c","dayYmd":"d","product_id":"p","deltas":{"x":4294967296}}])", 0},
      {"attempted not a boolean", with(R"(,"attempted":"yes")"), 0},
      {"attempted null", with(R"(,"attempted":null)"), 0},
      {"duplicate member", with(R"(,"batchId":"again")"), 0},
      {"text after the array", "[" + good + "] []", 0},
      {"nested too deep", std::string(600, '[') + std::string(600, ']'), 0},
      {"not UTF-8", "[\"\xFF\"]", 0},
  };
  // Only the number of batches is compared, so a rejected file and an empty array look the same
  // here.
  for (const auto& c : cases) EXPECT_EQ(parse_usage_queue(c.text).size(), c.batches) << c.name;

  // The next record replaces a corrupt file with a queue of one batch.
  TelemetryApp t;
  write_file(t.queue_file(), "{corrupt");
  EXPECT_EQ(t.record({{"spreadsExported", 1}}), true);
  Json q = t.queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(json_dump(q[0]["deltas"]), R"({"spreads_exported":1})");
}

TEST(UsageRecording, TheQueueKeepsTheNewestHundredBatches) {
  TempDir d;
  UsageTelemetryStore store(d / "telemetry" / "usage-queue.json");
  std::vector<QueuedUsageBatch> full;
  // All hundred are attempted and of an earlier day, so the next record cannot join one of them
  // and has to open batch 101.
  for (int i = 0; i < 100; ++i) full.push_back(batch("id-" + std::to_string(i), "2026-01-01", {{"photos_exported", 1}}, true));
  {
    std::lock_guard lock(store.mutex);
    write_usage_queue(store, full);
  }
  EXPECT_TRUE(record_usage(store, UsageDeltas{1, 0, 0, 0}, "2026-01-02"));
  std::lock_guard lock(store.mutex);
  auto q = read_usage_queue(store);
  ASSERT_EQ(q.size(), 100u);
  // With 101 batches the oldest, id-0, is dropped from the front even though it was never
  // delivered; the new one stands at the back.
  EXPECT_EQ(q.front().batch_id, "id-1");
  EXPECT_EQ(q.back().day_ymd, "2026-01-02");
}

TEST(UsageRecording, BatchIdsAreRandomVersion4Uuids) {
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant
  // bits of a standard UUID.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_batch_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // A set drops repeats, so 200 entries mean that no id came twice.
  EXPECT_EQ(seen.size(), 200u);

  // Python's uuid module agrees, on the id as the queue file holds it; jq
  // reads the counter names in ascending order.
  TelemetryApp t;
  // The names are given in descending order, so the ascending order checked at the end cannot come
  // from the call.
  t.record({{"videosExported", 1}, {"spreadsExported", 2}, {"photosExported", 3}, {"albumsExported", 4}});
  std::string file = t.queue_file().string();
  ToolOutput id = run_tool_with_timeout(ToolCommand{"jq", {"-r", ".[0].batchId", file}}, 20, "jq");
  // jq ends its output with a line break, which would make the comparison in Python fail.
  std::string batch_id = id.stdout_bytes.substr(0, id.stdout_bytes.find('\n'));
  ToolOutput py = run_tool_with_timeout(
      ToolCommand{"/usr/bin/python3",
                  {"-c", "import uuid,sys; u=uuid.UUID(sys.argv[1]); assert u.version==4 and str(u)==sys.argv[1]",
                   batch_id}},
      20, "python3");
  EXPECT_TRUE(py.status.success()) << batch_id << " " << py.stderr_bytes;
  // `keys_unsorted` gives the names as they stand in the file; plain `keys` would sort them and
  // prove nothing.
  ToolOutput keys = run_tool_with_timeout(ToolCommand{"jq", {"-c", ".[0].deltas|keys_unsorted", file}}, 20, "jq");
  EXPECT_EQ(keys.stdout_bytes, "[\"albums_exported\",\"photos_exported\",\"spreads_exported\",\"videos_exported\"]\n");
}

TEST(UsageRecording, ArgumentsAreACountRecordOfUnsigned32BitIntegers) {
  TelemetryApp t;
  // One case for each kind of refusal: a negative number, a fraction, a value one past 32 bits, a
  // string, the queue file's spelling of a name, an unknown member next to a good one, and an
  // array in place of the record.
  for (Json deltas : {Json{{"albumsExported", -1}}, Json{{"albumsExported", 1.5}}, Json{{"albumsExported", 4294967296}},
                      Json{{"albumsExported", "3"}}, Json{{"albums_exported", 3}}, Json{{"photosExported", 1}, {"path", "/x"}},
                      Json::array()}) {
    Reply r = t.call("telemetry_record_usage", {{"deltas", deltas}});
    EXPECT_EQ(r.kind, Reply::Kind::Rejected) << deltas.dump() << " " << r.body;
  }
  EXPECT_EQ(t.call("telemetry_record_usage", Json::object()).kind, Reply::Kind::Rejected);
  Reply r = t.call("telemetry_record_usage", {{"deltas", {{"fileName", "a.jpg"}}}});
  // The whole text is compared, so the names and their order in the message are fixed too.
  EXPECT_EQ(r.body,
            "invalid args `deltas` for command `telemetry_record_usage`: unknown field `fileName`, expected one of "
            "`albumsExported`, `spreadsExported`, `photosExported`, `videosExported`");
  // Refused calls stop before the store is touched.
  EXPECT_FALSE(std::filesystem::exists(t.telemetry_dir()));
  // The largest 32-bit count is a valid argument; it is cut to the store's limit only when it is
  // recorded.
  EXPECT_EQ(t.record({{"albumsExported", 4294967295}}), true);
}

TEST(UsageRecording, AFolderThatCannotBeMadeFailsTheCommands) {
  TelemetryApp t;
  // A plain file under the folder's name makes creating the folder fail for every user, which
  // taking away write permission would not do for root.
  write_file(t.telemetry_dir(), "a file where the folder belongs");
  for (auto [name, args] : {std::pair<std::string, Json>{"telemetry_record_usage", {{"deltas", {{"photosExported", 1}}}}},
                            std::pair<std::string, Json>{"telemetry_set_enabled", {{"enabled", false}}}}) {
    Reply r = t.call(name, args);
    ASSERT_EQ(r.kind, Reply::Kind::Error) << r.body;
    Json e = parse_json_strict(r.body).value();
    // Finding the text at position 0 means that the message starts with it. What follows is left
    // open, as the reason comes from the system.
    EXPECT_EQ(e["message"].get<std::string>().rfind("Cannot create telemetry folder: ", 0), 0u) << r.body;
  }
  // The failed commands must not remove or overwrite what stands in the folder's place.
  EXPECT_EQ(read_file(t.telemetry_dir()), "a file where the folder belongs");
}
