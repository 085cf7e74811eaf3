// open_in_photoshop through the real program (nubo-cmd) with a desktop of its
// own: scratch XDG folders holding test desktop entries whose program records
// the file it was started with. GIO reads these folders once per process, so
// every call runs in a fresh nubo-cmd.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/tool_runner.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;
namespace fs = std::filesystem;

namespace {

struct ScratchDesktop {
  TempDir home;
  fs::path applications() const { return home / "data" / "applications"; }
  fs::path received(const std::string& id) const { return home / ("received-" + id); }

  // An application declaring `mime_types`; its program appends each argument
  // to received(id). A program that cannot start is a script whose
  // interpreter is missing: it exists and is executable, but never runs. One
  // that `fails` starts, takes nothing and ends at once with status 3.
  void add_app(const std::string& id, const std::string& name, const std::string& mime_types,
               bool can_start = true, bool fails = false) const {
    fs::path program = home / "bin" / id;
    write_file(program, std::string(can_start ? "#!/bin/sh" : "#!/nonexistent/interpreter") + (fails ? "\nexit 3" : "") +
                            "\nfor f in \"$@\"; do printf '%s\\n' \"$f\" >> '" + received(id).string() + "'; done\n");
    fs::permissions(program, fs::perms::owner_all);
    write_file(applications() / (id + ".desktop"), "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                                                       program.string() + " %F\nMimeType=" + mime_types + "\n");
  }
  void set_default(const std::string& mime_type, const std::string& id) const {
    write_file(home / "config" / "mimeapps.list", "[Default Applications]\n" + mime_type + "=" + id + ".desktop\n");
  }

  // One call through a fresh program; its one output line. The applications'
  // types are indexed first, as package installs do.
  std::string call(const fs::path& psd, const std::vector<std::string>& grants) const {
    ToolOutput index = run_tool_with_timeout({"update-desktop-database", {applications().string()}}, 30,
                                             "update-desktop-database");
    EXPECT_TRUE(index.status.success()) << index.stderr_bytes;
    std::vector<std::string> args;
    for (const auto& g : grants) args.insert(args.end(), {"--grant", g});
    args.insert(args.end(), {"open_in_photoshop", "{\"psdPath\":\"" + psd.string() + "\"}"});
    ToolCommand cmd{std::string(NUBO_BIN_DIR) + "/nubo-cmd", args};
    // Only the scratch folders: no editor installed on this machine is seen.
    cmd.env = std::map<std::string, std::string>{
        {"HOME", home.path().string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_DIRS", (home / "system-data").string()},
        {"XDG_CONFIG_DIRS", (home / "system-config").string()},
        {"PATH", "/usr/bin:/bin"}};
    std::string out = run_tool_with_timeout(cmd, 60, "nubo-cmd").stdout_bytes;
    return out.substr(0, out.find('\n'));
  }
};

// The recorded arguments once the launched program has written them (it runs
// on its own after the launch).
std::string wait_for_file(const fs::path& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return read_file(path);
}

}  // namespace

TEST(OpenInPhotoshop, TheDefaultEditorReceivesTheCheckedFile) {
  ScratchDesktop d;
  d.add_app("other-editor", "Other Editor", "image/vnd.adobe.photoshop;");
  d.add_app("test-psd-editor", "Test PSD Editor", "image/vnd.adobe.photoshop;image/png;");
  d.set_default("image/vnd.adobe.photoshop", "test-psd-editor");
  fs::path exports = d.home / "Exports";
  write_file(exports / "Spread 1.PSB", "8BPS");
  write_file(exports / "Spread 1.png", "png");
  write_file(exports / "Spread 1.pdf", "pdf");
  write_file(d.home / "Elsewhere" / "Spread 2.psd", "8BPS");

  // Refused before anything is launched: other file types, ungranted files.
  struct Refused {
    fs::path path;
    std::string output;
  };
  for (const Refused& r : {
           Refused{exports / "Spread 1.png",
                   "error: {\"code\":\"path_rejected\",\"message\":\"File must have one of the extensions [psd, psb]: " +
                       (exports / "Spread 1.png").string() + "\"}"},
           Refused{exports / "Spread 1.pdf",
                   "error: {\"code\":\"path_rejected\",\"message\":\"File must have one of the extensions [psd, psb]: " +
                       (exports / "Spread 1.pdf").string() + "\"}"},
           Refused{d.home / "Elsewhere" / "Spread 2.psd",
                   "error: {\"code\":\"path_rejected\",\"message\":\"Path has not been granted by the user: " +
                       (d.home / "Elsewhere" / "Spread 2.psd").string() + "\"}"},
       }) {
    EXPECT_EQ(d.call(r.path, {exports.string()}), r.output);
  }

  // A PSB with an upper-case extension goes to the default editor, by name.
  EXPECT_EQ(d.call(exports / "Spread 1.PSB", {exports.string()}), "result: \"Test PSD Editor\"");
  EXPECT_EQ(wait_for_file(d.received("test-psd-editor")), (exports / "Spread 1.PSB").string() + "\n");
  EXPECT_FALSE(fs::exists(d.received("other-editor")));
}

TEST(OpenInPhotoshop, WithoutADefaultAnEditorDeclaringTheTypeIsUsed) {
  ScratchDesktop d;
  d.add_app("viewer", "Picture Viewer", "image/png;image/jpeg;");
  d.add_app("layered-editor", "Layered Editor", "image/vnd.adobe.photoshop;");
  d.set_default("image/png", "viewer");
  write_file(d.home / "Exports" / "album.psd", "8BPS");

  EXPECT_EQ(d.call(d.home / "Exports" / "album.psd", {(d.home / "Exports").string()}), "result: \"Layered Editor\"");
  EXPECT_EQ(wait_for_file(d.received("layered-editor")), (d.home / "Exports" / "album.psd").string() + "\n");
  EXPECT_FALSE(fs::exists(d.received("viewer")));
}

TEST(OpenInPhotoshop, NoApplicationForPsdFilesIsNotFound) {
  ScratchDesktop d;
  d.add_app("viewer", "Picture Viewer", "image/png;image/jpeg;");
  d.set_default("image/png", "viewer");
  write_file(d.home / "Exports" / "album.psd", "8BPS");

  EXPECT_EQ(d.call(d.home / "Exports" / "album.psd", {(d.home / "Exports").string()}),
            "error: {\"code\":\"not_found\",\"message\":\"No application opens PSD files: install Photoshop or "
            "another PSD editor\"}");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(d.received("viewer")));
}

// The desktop starts an editor through a launcher that always starts, so an
// editor whose program cannot run is only seen by its exit: the next editor
// declaring the type gets the file, and with none left the call fails.
TEST(OpenInPhotoshop, AnEditorThatCannotStartIsPassedOver) {
  struct Case {
    const char* label;
    bool other_editor;
  };
  for (const Case& c : {Case{"another editor declares the type", true}, Case{"no other editor", false}}) {
    SCOPED_TRACE(c.label);
    ScratchDesktop d;
    d.add_app("broken-editor", "Broken Editor", "image/vnd.adobe.photoshop;", false);
    if (c.other_editor) d.add_app("layered-editor", "Layered Editor", "image/vnd.adobe.photoshop;");
    d.set_default("image/vnd.adobe.photoshop", "broken-editor");
    fs::path psd = d.home / "Exports" / "album.psd";
    write_file(psd, "8BPS");

    std::string out = d.call(psd, {(d.home / "Exports").string()});
    if (c.other_editor) {
      EXPECT_EQ(out, "result: \"Layered Editor\"");
      EXPECT_EQ(wait_for_file(d.received("layered-editor")), psd.string() + "\n");
    } else {
      // The failure names the editor that was tried last and the file. The
      // desktop's launcher ran and ended at once: its program could not run.
      EXPECT_EQ(out.rfind("error: {\"code\":\"external_tool\",\"message\":\"Broken Editor started but closed at once (", 0), 0u)
          << out;
      EXPECT_NE(out.find(") without opening " + psd.string() + "\"}"), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(d.received("broken-editor")));
  }
}

// An editor that starts and gives up at once is named at the head of the
// message, so that the window can say which program closed.
TEST(OpenInPhotoshop, AnEditorThatClosesAtOnceIsNamed) {
  ScratchDesktop d;
  d.add_app("quitting-editor", "Quitting Editor", "image/vnd.adobe.photoshop;", true, true);
  d.set_default("image/vnd.adobe.photoshop", "quitting-editor");
  fs::path psd = d.home / "Exports" / "album.psd";
  write_file(psd, "8BPS");
  EXPECT_EQ(d.call(psd, {(d.home / "Exports").string()}),
            "error: {\"code\":\"external_tool\",\"message\":\"Quitting Editor started but closed at once (exit status: 3) "
            "without opening " + psd.string() + "\"}");
  EXPECT_FALSE(fs::exists(d.received("quitting-editor")));
}
