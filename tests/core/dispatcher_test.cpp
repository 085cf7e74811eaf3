/*
 * Checks the path of a command from its name to its reply, along with the parts that path rests
 * on. The real table is compared with the list of known names; the other dispatcher tests use a
 * small table whose handlers return a value, return bytes or throw, and look at the kind and body
 * of the reply. A refused call is answered in plain text, a failed one as JSON with code and
 * message. The rest covers the thread pool, percent-encoded headers, the guarded state and the
 * page-lost callbacks. Several tests block pool threads on purpose and must release them before
 * waiting for the pool to be idle.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/app.hpp"
#include "core/dispatcher.hpp"

using namespace nubo;

namespace {

// Makes a call with JSON arguments. With none given they are an empty object, so a handler that
// needs a key reports that key as missing.
Call json_call(std::string name, Json args = Json::object()) {
  Call c;
  c.name = std::move(name);
  c.args = std::move(args);
  return c;
}

}  // namespace

// The list of known names and the table built at start are two separate sources, and both state
// how a command runs. A name the table lacks is only reported; a name it has beyond the list, or a
// differing mode, fails the test.
TEST(CommandTable, KnowsTheHundredAndEightNamesAndRegistersOnlyThose) {
  const auto& known = known_commands();
  ASSERT_EQ(known.size(), 108u);
  // A set drops repeats, so its size equals the length of the list only if no name occurs twice.
  std::set<std::string> names;
  int inline_count = 0;
  for (const auto& k : known) {
    names.insert(std::string(k.name));
    if (k.mode == RunMode::Inline) ++inline_count;
  }
  EXPECT_EQ(names.size(), 108u);
  EXPECT_EQ(inline_count, 9);

  CommandTable table = build_command_table();
  std::vector<std::string> registered, missing;
  for (const auto& k : known) {
    const CommandSpec* spec = table.find(k.name);
    if (!spec) {
      // Not a failure: the name goes into the report, and the loop moves on before spec is used,
      // since it is null here.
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
  // Recorded properties go into googletest's XML report, where the state can be read without the
  // console output.
  RecordProperty("registered", static_cast<int>(registered.size()));
  RecordProperty("not_yet_registered", report);
  std::cout << registered.size() << " of 104 commands registered; not yet: " << report << "\n";
}

// Names must match to the letter: capitals, a trailing space and a mere beginning of a name are
// unknown. The name is repeated unchanged in the answer, so the empty one gives two spaces between
// "Command" and "not".
TEST(Dispatcher, RejectsUnknownNamesExactly) {
  AppContext ctx;
  Dispatcher d(build_command_table(), ctx);
  for (std::string name : {"Get_App_Paths", "get_app_paths ", "get_app", ""}) {
    Reply r = d.call_sync(json_call(name));
    EXPECT_EQ(r.kind, Reply::Kind::Rejected);
    EXPECT_EQ(r.body, "Command " + name + " not found");
  }
}

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/guarded.hpp"
#include "core/task_runtime.hpp"

namespace {

CommandTable test_table(std::atomic<int>* ran) {
  CommandTable t;
  // The argument is read before the counter goes up, so a call refused for its arguments leaves
  // the counter unchanged. The test of refusals depends on this order.
  t.add("cancel_photo_import", RunMode::Inline, [ran](Call& c, AppContext&) -> Outcome {
    std::string id = arg_string(c, "jobId");
    ++*ran;
    return Json(id == "known");
  });
  t.add("export_cancel", RunMode::Task, [ran](Call& c, AppContext&) -> Outcome {
    ++*ran;
    return Json(arg_string(c, "jobId"));
  });
  // The body is asked for before the header. A JSON call without the header is therefore told that
  // a raw body is expected, not that the header is missing.
  t.add("export_write_file", RunMode::Task, [](Call& c, AppContext&) -> Outcome {
    const Bytes& body = raw_body(c);
    Json meta = read_export_meta(c);
    meta["size"] = body.size();
    return meta;
  });
  // An ordinary exception carries no code and is answered as "internal", with its text behind
  // "Background task failed: ". The CommandError in the next handler keeps its own code and
  // message.
  t.add("export_finish", RunMode::Task, [](Call&, AppContext&) -> Outcome { throw std::runtime_error("disk gone"); });
  t.add("export_build_pdf", RunMode::Task, [](Call&, AppContext&) -> Outcome {
    throw CommandError(ErrorCode::FileTooLarge, "The PDF is larger than 2 GB");
  });
  t.add("project_read_embedded", RunMode::Task, [](Call&, AppContext&) -> Outcome { return Bytes{1, 2, 3}; });
  return t;
}

// Makes a call with bytes as its body. Its arguments travel in the headers, since the body has no
// room for them.
Call raw_call(std::string name, std::string body, std::map<std::string, std::string> headers) {
  Call c;
  c.name = std::move(name);
  c.raw = true;
  c.body.assign(body.begin(), body.end());
  c.headers = std::move(headers);
  return c;
}

}  // namespace

// Both refusals must name the command and the key, because that text is what the caller has to
// find the mistake with.
TEST(Dispatcher, ArgumentRejectionsAreTextsAndRunNothing) {
  std::atomic<int> ran{0};
  AppContext ctx;
  Dispatcher d(test_table(&ran), ctx);
  Reply missing = d.call_sync(json_call("cancel_photo_import", Json::object()));
  EXPECT_EQ(missing.kind, Reply::Kind::Rejected);
  EXPECT_NE(missing.body.find("command cancel_photo_import missing required key jobId"), std::string::npos);
  Reply typed = d.call_sync(json_call("cancel_photo_import", {{"jobId", 5}}));
  EXPECT_EQ(typed.kind, Reply::Kind::Rejected);
  EXPECT_NE(typed.body.find("jobId"), std::string::npos);
  EXPECT_NE(typed.body.find("cancel_photo_import"), std::string::npos);
  EXPECT_NE(typed.body.find("invalid type: an integer, expected a string"), std::string::npos);
  // Zero after two calls shows that neither handler got past reading its argument.
  EXPECT_EQ(ran, 0);
  // Keys a handler does not declare are ignored.
  Reply extra = d.call_sync(json_call("cancel_photo_import", {{"jobId", "known"}, {"other", [] { return 1; }()}}));
  EXPECT_EQ(extra.kind, Reply::Kind::Json);
  EXPECT_EQ(extra.body, "true");
}

// The first half shows that an inline command answers on the spot, the second that it still does
// so when the pool is busy.
TEST(Dispatcher, InlineAnswersBeforeReturningAndTasksLater) {
  std::atomic<int> ran{0};
  AppContext ctx;
  Dispatcher d(test_table(&ran), ctx);
  // A plain bool is enough, and capturing it by reference is sound, because the callback of an
  // inline command has finished when dispatch returns.
  bool answered = false;
  EXPECT_TRUE(d.dispatch(json_call("cancel_photo_import", {{"jobId", "x"}}), [&](Reply r) {
    answered = true;
    EXPECT_EQ(r.body, "false");
  }));
  EXPECT_TRUE(answered);

  // Every pool thread busy with long bodies: inline commands keep answering.
  std::promise<void> release;
  // A promise hands out its future once. The shared form can be copied into the eight waiting
  // bodies, and one set_value lets them all go.
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  // The loop after this one waits until all eight have started, so the pool must give them eight
  // threads at the same time; otherwise the test would stand still there.
  for (int i = 0; i < 8; ++i) {
    blocking_pool().submit([gate, &started] {
      ++started;
      gate.wait();
    });
  }
  while (started < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Reply quick = d.call_sync(json_call("cancel_photo_import", {{"jobId", "known"}}));
  EXPECT_EQ(quick.body, "true");
  // A task still gets a thread of its own while the others wait.
  Reply task = d.call_sync(json_call("export_cancel", {{"jobId", "j1"}}));
  EXPECT_EQ(task.body, "\"j1\"");
  // Must come before wait_idle, which would never return while the eight bodies wait at the gate.
  // Waiting for idle in turn keeps started alive until the last of them is done with it.
  release.set_value();
  blocking_pool().wait_idle();
}

// The fault looked for is a race between waking a thread and counting it as free, which does not
// show on every run. Hence the 200 rounds, each with a new pool.
TEST(BlockingPool, TwoTasksSubmittedTogetherNeverShareOneSleepingThread) {
  // One sleeping thread, then a long task and a quick one submitted back to
  // back: the quick one must not wait behind the long one.
  for (int round = 0; round < 200; ++round) {
    BlockingPool pool;
    // An empty task, waited for, leaves the pool with a thread that has nothing to do. That is the
    // state the two submissions below start from.
    pool.submit([] {});
    pool.wait_idle();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> quick;
    auto quick_ran = quick.get_future();
    pool.submit([gate] { gate.wait(); });
    pool.submit([&quick] { quick.set_value(); });
    bool in_time = quick_ran.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The gate opens before the result is checked. ASSERT_TRUE leaves the function at once, and a
    // failed round would otherwise leave the long task waiting for good.
    release.set_value();
    // If the quick task was late it still has to run before this round ends, because it writes to
    // a promise that lives on this stack.
    if (!in_time) quick_ran.wait();
    pool.wait_idle();
    ASSERT_TRUE(in_time) << "round " << round << ": the quick task waited for the long one";
  }
}

// Exact texts are compared, so the order of the keys, code before message, is tested too. A
// handler that returns bytes gets its three bytes back raw, not as a JSON array.
TEST(Dispatcher, FailuresBecomeErrorAnswers) {
  std::atomic<int> ran{0};
  AppContext ctx;
  Dispatcher d(test_table(&ran), ctx);
  EXPECT_EQ(d.call_sync(json_call("export_finish", {{"jobId", "a"}})).body,
            R"({"code":"internal","message":"Background task failed: disk gone"})");
  Reply typed = d.call_sync(json_call("export_build_pdf"));
  EXPECT_EQ(typed.kind, Reply::Kind::Error);
  EXPECT_EQ(typed.body, R"({"code":"file_too_large","message":"The PDF is larger than 2 GB"})");
  Reply bytes = d.call_sync(json_call("project_read_embedded"));
  EXPECT_EQ(bytes.kind, Reply::Kind::Binary);
  EXPECT_EQ(bytes.body, std::string("\1\2\3", 3));
}

TEST(Dispatcher, LargeBinaryAnswersArriveWhole) {
  // Sizes around the point where answers are moved over in steps, and one
  // that ends inside a step and inside a page.
  for (std::size_t size : {std::size_t(64u << 20) - 1, std::size_t(64u << 20), std::size_t(100u << 20) + 4097}) {
    Bytes bytes(size);
    // The values change along the array, so a piece that is lost, repeated or put in the wrong
    // place makes the comparison fail; a constant fill would hide it.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    // The copy is taken first, since the bytes are moved into the reply on the next line.
    std::string expected(bytes.begin(), bytes.end());
    Reply reply = Reply::binary(std::move(bytes));
    EXPECT_EQ(reply.kind, Reply::Kind::Binary);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two texts of many
    // megabytes.
    EXPECT_TRUE(reply.body == expected) << size;
  }
}

TEST(RawBodies, MetaHeaderDecoding) {
  std::atomic<int> ran{0};
  AppContext ctx;
  Dispatcher d(test_table(&ran), ctx);
  // The header decodes to {"jobId":"j+k"}: %2B is the plus sign, and hex digits count in either
  // case, as %7d shows. The size 4 comes from the body "abcd".
  Reply ok = d.call_sync(raw_call("export_write_file", "abcd", {{"nubo-export", "%7B%22jobId%22%3A%22j%2Bk%22%7d"}}));
  EXPECT_EQ(ok.body, R"({"jobId":"j+k","size":4})");
  // The rows fail at successive steps: no header, an escape cut short, a digit that is not hex,
  // and an escape that is well formed but yields a byte no UTF-8 text can hold.
  struct Case {
    std::map<std::string, std::string> headers;
    std::string message;
  } cases[] = {
      {{}, "Missing the nubo-export request header"},
      {{{"nubo-export", "%7"}}, "Malformed percent-encoding in nubo-export"},
      {{{"nubo-export", "%G1"}}, "Malformed percent-encoding in nubo-export"},
      {{{"nubo-export", "%FF"}}, "nubo-export header is not UTF-8"},
  };
  for (const auto& c : cases) {
    Reply r = d.call_sync(raw_call("export_write_file", "x", c.headers));
    EXPECT_EQ(r.body, R"({"code":"invalid_argument","message":")" + c.message + "\"}");
  }
  // "%7B" decodes without fault to a single brace and fails only as JSON. The parser's words
  // follow the colon, so just the start of the answer is compared.
  Reply brace = d.call_sync(raw_call("export_write_file", "x", {{"nubo-export", "%7B"}}));
  EXPECT_EQ(brace.body.rfind(R"({"code":"invalid_argument","message":"Invalid nubo-export header: )", 0), 0u);
  // A value with bytes outside visible ASCII counts as empty, which is not JSON.
  Reply odd = d.call_sync(raw_call("export_write_file", "x", {{"nubo-export", "{\"a\":\"\xC3\xA9\"}"}}));
  EXPECT_EQ(odd.body.rfind(R"({"code":"invalid_argument","message":"Invalid nubo-export header: )", 0), 0u);
  // A JSON body sent to a raw command.
  Reply json_to_raw = d.call_sync(json_call("export_write_file", {{"jobId", "a"}}));
  EXPECT_EQ(json_to_raw.body,
            R"({"code":"invalid_argument","message":"export_write_file expects a raw (Uint8Array/ArrayBuffer) body"})");
  // A plus sign stays a plus sign. Reading it as a space, as form data does, would change names
  // such as j+k.
  EXPECT_EQ(parse_export_meta_header("a+b"), "a+b");
  EXPECT_EQ(parse_export_meta_header("%7b%7B"), "{{");
}

// A CommandError is an expected answer and leaves the state usable; any other exception may have
// stopped a change halfway, so the state is refused from then on.
TEST(GuardedState, PoisonedOnlyByAbnormalEnds) {
  // The name given here appears in the message of the later refusal, which is how a log tells one
  // state from another.
  Guarded<int> state("Import job registry", 0);
  EXPECT_THROW(state.with([](int&) -> int { throw CommandError(ErrorCode::NotFound, "x"); }), CommandError);
  // The result 1 shows that the call before, which threw, neither locked the state for good nor
  // changed its value.
  EXPECT_EQ(state.with([](int& v) { return ++v; }), 1);
  EXPECT_THROW(state.with([](int&) -> int { throw std::runtime_error("bug"); }), std::runtime_error);
  try {
    // Even a call that only reads is refused now, and the exception comes before the function
    // passed in has run.
    state.with([](int& v) { return v; });
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::Internal);
    EXPECT_EQ(e.message(), "Import job registry is poisoned");
  }
}

// The page-lost clean-ups run from the window's signal handler: one that
// throws is logged and the later ones still run, and nothing escapes.
TEST(AppContextPageLost, AFailingCleanUpDoesNotStopTheOthers) {
  AppContext ctx;
  std::vector<int> ran;
  ctx.on_page_lost([&] { ran.push_back(1); });
  ctx.on_page_lost([&] {
    ran.push_back(2);
    throw std::runtime_error("registry is poisoned");
  });
  ctx.on_page_lost([&] { ran.push_back(3); });
  EXPECT_NO_THROW(ctx.page_lost());
  // The 2 is in the list because that callback records itself before it throws. The order is the
  // order of registration.
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}
