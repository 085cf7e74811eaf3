/*
 * Exercises revealing a path in the desktop's file manager, first directly and then through the
 * `reveal_in_finder` command. Two routes are observed: a D-Bus ShowItems call, caught by a fake
 * service on a private bus, and a fallback program, replaced by a shell script that logs its
 * arguments. The helpers redirect process-wide state (an environment variable and the configured
 * opener) in their constructors and put it back in their destructors, so they must be alive around
 * the reveal call. The fake service runs on its own thread and shares its recorded URIs with the
 * test under a mutex.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "export_test_support.hpp"
#include "platform/reveal.hpp"

using namespace nubo;
using namespace nubo::ewtest;

namespace {

// A folder opener stub that records its arguments instead of starting a file manager.
struct OpenerStub {
  // Members initialise in declaration order, and script and log are built from dir, so dir has to
  // stay first.
  fs::path dir = make_temp_dir("opener");
  fs::path script = dir / "opener.sh";
  fs::path log = dir / "calls.txt";
  explicit OpenerStub(int exit_code = 0) {
    // The temporary stream closes at the end of this statement, before the script can be run.
    // printf repeats its format for every argument, so the arguments `--` and a URI are logged as
    // two lines.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << quote(log) << "\nexit " << exit_code << "\n";
    fs::permissions(script, fs::perms::owner_all);
    set_folder_opener_for_test({script.string(), "--"});
  }
  ~OpenerStub() {
    set_folder_opener_for_test({});
    fs::remove_all(dir);
  }
  // The log exists once the script has run, so an empty string means that the opener was not
  // called.
  std::string calls() const { return fs::exists(log) ? as_string(read_bytes(log)) : ""; }
};

// Points the session bus at an address for the life of the object.
struct SessionBus {
  std::string old;
  // Tells a variable that was unset from one set to an empty string, so the destructor restores
  // the right state.
  bool had = false;
  explicit SessionBus(const std::string& address) {
    if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      // Copied before setenv, which may invalidate the pointer that getenv returned.
      old = v;
      had = true;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SessionBus() {
    if (had) ::setenv("DBUS_SESSION_BUS_ADDRESS", old.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

// Needs an absolute path, because GLib returns null for a relative one. Special characters are
// escaped: `run me.sh` ends in `run%20me.sh`. GLib allocates the result, hence the copy and
// g_free.
std::string uri_of(const fs::path& p) {
  gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out(u);
  g_free(u);
  return out;
}

// A private bus daemon with a fake file manager that records ShowItems calls.
class FakeFileManager {
 public:
  FakeFileManager() {
    dir_ = make_temp_dir("dbus");
    fs::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    // With --fork the command returns while the daemon keeps running. Its output is read as the
    // address on the first line and the process id on the second; without an address the
    // constructor stops early, leaving ok_ false and no thread started.
    std::string out = run_shell("dbus-daemon --config-file=" + quote(config) + " --fork --print-address=1 --print-pid=1");
    std::istringstream lines(out);
    std::getline(lines, address_);
    std::string pid;
    std::getline(lines, pid);
    pid_ = pid.empty() ? 0 : std::stoi(pid);
    if (address_.empty()) return;
    std::promise<bool> ready;
    auto ready_future = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    // Blocks until serve reports, so a test that sees ok() can call the fake service at once.
    ok_ = ready_future.get();
  }
  ~FakeFileManager() {
    if (loop_) {
      g_main_loop_quit(loop_);
    }
    // Joining before the kill lets serve close its connection while the bus still exists. The
    // thread is not joinable if the daemon gave no address.
    if (thread_.joinable()) thread_.join();
    // The check matters because kill with pid 0 would signal the test's own process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    // The daemon removes its socket while it exits: tolerate the race.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }
  // Returns a copy made under the lock, since on_call appends from the serve thread.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    if (std::string(method) == "ShowItems") {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      // `as` allocates an iterator that must be freed, while `&s` lends pointers into params;
      // push_back copies each URI into a string.
      g_variant_get(params, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(self->mutex_);
      while (g_variant_iter_next(iter, "&s", &uri)) self->calls_.push_back(uri);
      g_variant_iter_free(iter);
    }
    // Replies after the URIs are stored, so a caller that waits for the answer finds them in
    // calls(). A null value is sent as an empty tuple.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve(std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread default at registration, so this push
    // must come before the object is registered for on_call to run in this thread's loop.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool registered = false;
    if (connection) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
          "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
          "</method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {nullptr}};
      registered = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                     node->interfaces[0], &vtable, this, nullptr, nullptr) != 0;
      // The name is requested after the object is registered, so a client that finds the name also
      // finds the object behind it.
      GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      registered = registered && reply;
      if (reply) g_variant_unref(reply);
      g_dbus_node_info_unref(node);
    }
    // Reached on failed connections too; otherwise the constructor would wait forever.
    ready.set_value(registered);
    if (registered) g_main_loop_run(loop_);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop_);
    g_main_context_unref(context);
  }

  fs::path dir_;
  std::string address_;
  int pid_ = 0;
  std::thread thread_;
  // Created by serve on its thread and used by the destructor to end the loop.
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace

TEST(Reveal, AsksTheFileManagerOverDbusAndNeverOpensTheFile) {
  if (!have_tool("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeFileManager fm;
  ASSERT_TRUE(fm.ok()) << "private bus or fake file manager did not start";
  // Declared after fm, so it is destroyed first and the old address is back before the daemon
  // stops.
  SessionBus bus(fm.address());
  OpenerStub opener;
  fs::path dir = make_temp_dir("reveal");
  fs::path script = dir / "run me.sh";
  // Running this script would create `executed`, which makes an accidental launch visible.
  std::ofstream(script) << "#!/bin/sh\ntouch " << quote(dir / "executed") << "\n";
  fs::permissions(script, fs::perms::owner_all);
  reveal_path_in_file_manager(script);
  EXPECT_EQ(fm.calls(), (std::vector<std::string>{uri_of(script)}));
  EXPECT_EQ(opener.calls(), "");
  EXPECT_FALSE(fs::exists(dir / "executed"));
  fs::remove_all(dir);
}

TEST(Reveal, WithoutAFileManagerOpensTheContainingFolder) {
  fs::path dir = make_temp_dir("reveal-fallback");
  fs::path file = dir / "page 1.jpg";
  write_bytes(file, {1});
  // No socket exists at this path, so the D-Bus route fails and the opener is used.
  SessionBus bus("unix:path=" + (dir / "no-bus").string());
  {
    OpenerStub opener;
    reveal_path_in_file_manager(file);
    // The URI is that of the folder, not of the file; `--` comes from the stub's configured
    // command.
    EXPECT_EQ(opener.calls(), "--\n" + uri_of(dir) + "\n");
  }
  {
    // The opener starts but exits with 3, and the error names the requested file rather than its
    // folder.
    OpenerStub failing(3);
    try {
      reveal_path_in_file_manager(file);
      FAIL();
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
      EXPECT_EQ(e.message(), "File manager could not reveal " + file.string());
    }
  }
  // Here the program cannot be started at all, which gives a different message from a non-zero
  // exit.
  set_folder_opener_for_test({(dir / "missing-opener").string()});
  try {
    reveal_path_in_file_manager(file);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::ExternalTool);
    // rfind with position 0 is a prefix test, so the text after it may vary.
    EXPECT_EQ(e.message().rfind("Cannot run open: No such file or directory", 0), 0u) << e.message();
  }
  // No OpenerStub is alive here to reset the opener.
  set_folder_opener_for_test({});
  fs::remove_all(dir);
}

TEST(Reveal, CommandChecksThePathAndItsGrant) {
  fs::path dir = make_temp_dir("reveal-cmd");
  write_bytes(dir / "a.jpg", {1});
  fs::create_directories(dir / ".hidden");
  write_bytes(dir / ".hidden" / "b.jpg", {1});
  SessionBus bus("unix:path=" + (dir / "no-bus").string());
  OpenerStub opener;
  // The file exists, so the rejection comes from the missing grant alone.
  ErrorReply ungranted = err(call_json("reveal_in_finder", {{"path", (dir / "a.jpg").string()}}));
  EXPECT_EQ(ungranted.code, "path_rejected");
  EXPECT_EQ(ungranted.message, "Path has not been granted by the user: " + (dir / "a.jpg").string());
  TestApp::get().grants().grant_folder(dir.string(), false);
  EXPECT_EQ(ok(call_json("reveal_in_finder", {{"path", (dir / "a.jpg").string()}})), Json(nullptr));
  // One logged call shows that the earlier rejected request did not reach the opener.
  EXPECT_EQ(opener.calls(), "--\n" + uri_of(dir) + "\n");
  // Inside the granted folder a missing file is reported as not_found, not as a grant problem.
  ErrorReply missing = err(call_json("reveal_in_finder", {{"path", (dir / "gone.jpg").string()}}));
  EXPECT_EQ(missing.code, "not_found");
  EXPECT_EQ(missing.message.rfind("Cannot resolve " + (dir / "gone.jpg").string() + ": ", 0), 0u);
  // The grant on the parent folder does not extend to a file under a dot directory, even though it
  // exists.
  EXPECT_EQ(err(call_json("reveal_in_finder", {{"path", (dir / ".hidden" / "b.jpg").string()}})).code, "path_rejected");
  EXPECT_EQ(err(call_json("reveal_in_finder", {{"path", "relative.jpg"}})).code, "path_rejected");
  fs::remove_all(dir);
}
