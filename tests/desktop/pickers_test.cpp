// File pickers: reading requests, the panels they ask for, grants of what is
// chosen, and the save panel's extension rule.
#include <gtest/gtest.h>

#include "core/path_grants.hpp"
#include "desktop/picked_images.hpp"
#include "desktop/pickers.hpp"
#include "desktop_support.hpp"

using namespace nubo;
using desktop_test::TempDir;
using desktop_test::TestApp;

namespace {

// Builds by hand the Call that the two request readers take, with the payload under the single
// argument "request". The reading rules can then be tested without starting an app or showing a
// panel.
Call request_call(const char* name, Json request) {
  Call c;
  c.name = name;
  c.args = {{"request", std::move(request)}};
  return c;
}

// Chains the two steps behind an open panel: the request is read and checked first, then turned
// into a panel description. A bad request throws in the first step, so no panel is built from it.
FilePanel open_panel(Json request) { return open_panel_for(read_open_picker_request(request_call("pick_open_paths", request))); }

}  // namespace

TEST(PickerRequests, KindsAndRejections) {
  EXPECT_STREQ(read_open_picker_request(request_call("pick_open_paths", {{"kind", "photoFolder"}})).kind->name, "photoFolder");
  // A kind may be written as a plain string or as an object whose one key is the kind and whose
  // value is null. Both forms must end at the same kind entry.
  EXPECT_STREQ(read_open_picker_request(request_call("pick_open_paths", {{"kind", Json{{"fontFiles", nullptr}}}})).kind->name,
               "fontFiles");
  try {
    read_open_picker_request(request_call("pick_open_paths", {{"kind", "pictures"}}));
    // Reached only when nothing was thrown. Without it the test would pass silently, because the
    // checks on the message sit in the catch block.
    ADD_FAILURE();
  } catch (const ArgumentRejection& r) {
    // The whole list of accepted kinds is matched, in order, so adding, renaming or reordering a
    // kind means changing this text too. Using find leaves room for other words around it.
    EXPECT_NE(r.text().find("unknown variant `pictures`, expected one of `projectFile`, `photoFiles`, `photoFolder`, "
                            "`exportFolder`, `packageFolder`, `designFile`, `templateArchive`, `audioFiles`, "
                            "`logoFile`, `userAssetFiles`, `fontFiles`"),
              std::string::npos)
        << r.text();
  }
  // The kind is required: a default name alone does not make a save request.
  EXPECT_THROW(read_save_picker_request(request_call("pick_save_path", {{"defaultName", "x"}})), ArgumentRejection);
  // The string "yes" is not converted to a boolean; a value of the wrong type rejects the whole
  // request.
  EXPECT_THROW(read_open_picker_request(request_call("pick_open_paths", {{"kind", "photoFiles"}, {"multiple", "yes"}})),
               ArgumentRejection);
}

TEST(PickerPanels, MultipleTitlesAndFilters) {
  // Here multiple is what the panel must end up with, which can differ from what the request asks
  // for.
  struct Case {
    Json request;
    FilePanel::Mode mode;
    bool multiple;
  };
  // Whether the request's "multiple" counts depends on the kind. photoFiles starts at true and can
  // be turned off, and designFile starts at false and can be turned on. projectFile and
  // exportFolder stay single although true is asked, and audioFiles stays multiple although false
  // is asked.
  const Case cases[] = {
      {{{"kind", "photoFiles"}}, FilePanel::Mode::OpenFiles, true},
      {{{"kind", "photoFiles"}, {"multiple", false}}, FilePanel::Mode::OpenFiles, false},
      {{{"kind", "designFile"}}, FilePanel::Mode::OpenFiles, false},
      {{{"kind", "designFile"}, {"multiple", true}}, FilePanel::Mode::OpenFiles, true},
      {{{"kind", "projectFile"}, {"multiple", true}}, FilePanel::Mode::OpenFiles, false},
      {{{"kind", "audioFiles"}, {"multiple", false}}, FilePanel::Mode::OpenFiles, true},
      {{{"kind", "templateArchive"}}, FilePanel::Mode::OpenFiles, true},
      {{{"kind", "exportFolder"}, {"multiple", true}}, FilePanel::Mode::OpenFolder, false},
  };
  for (const auto& c : cases) {
    FilePanel p = open_panel(c.request);
    EXPECT_EQ(p.mode, c.mode) << c.request.dump();
    EXPECT_EQ(p.multiple, c.multiple) << c.request.dump();
  }
  // Texts made only of spaces or tabs count as not given: the title stays unset and the filter
  // name falls back to the kind's own, "Photos".
  FilePanel photos = open_panel({{"kind", "photoFiles"}, {"title", "   "}, {"filterName", " \t"}});
  EXPECT_FALSE(photos.title);
  EXPECT_EQ(photos.filter_name, "Photos");
  // This has to be an ASSERT: the next check builds a range up to begin() + 4, which would run
  // past the end of a shorter list.
  ASSERT_GE(photos.patterns.size(), 4u);
  // Each extension is listed in lower case and then in upper case, so that a panel matching names
  // by exact case still offers files such as IMG.JPG.
  EXPECT_EQ((std::vector<std::string>(photos.patterns.begin(), photos.patterns.begin() + 4)),
            (std::vector<std::string>{"*.jpg", "*.JPG", "*.jpeg", "*.JPEG"}));
  // Pins the total, so a format added to or dropped from the photo kind shows up here.
  EXPECT_EQ(photos.patterns.size(), 34u);
  // Texts with real content pass through unchanged, including letters outside ASCII.
  FilePanel named = open_panel({{"kind", "logoFile"}, {"title", "Chọn logo"}, {"filterName", "Ảnh"}});
  EXPECT_EQ(named.title.value_or(""), "Chọn logo");
  EXPECT_EQ(named.filter_name, "Ảnh");
  // A folder panel has no file names to filter, so its pattern list is empty.
  EXPECT_TRUE(open_panel({{"kind", "photoFolder"}}).patterns.empty());
  // Only the export folder is remembered across runs (and granted again then).
  EXPECT_EQ(open_panel({{"kind", "exportFolder"}}).remember_as, "exportFolder");
  // An empty remember_as stands for a kind whose folder is not kept between runs.
  EXPECT_EQ(open_panel({{"kind", "photoFolder"}}).remember_as, "");
  EXPECT_EQ(open_panel({{"kind", "photoFiles"}}).remember_as, "");
}

TEST(PickerPanels, SaveNames) {
  // The counterpart of open_panel for save requests: read first, then build the panel. Errors from
  // either step reach the caller.
  auto save = [](Json request) { return save_panel_for(read_save_picker_request(request_call("pick_save_path", request))); };
  // The slash and the colon each become a hyphen, so a suggested name cannot be taken for a path
  // with folders in it.
  EXPECT_EQ(save({{"kind", "projectFile"}, {"defaultName", "a/b:c"}}).current_name.value_or(""), "a-b-c");
  EXPECT_EQ(save({{"kind", "videoMp4"}}).patterns, std::vector<std::string>{"*.mp4"});
  // Each kind of save panel opens in the folder it last used.
  EXPECT_EQ(save({{"kind", "videoMp4"}}).remember_as, "videoMp4");
  EXPECT_EQ(save({{"kind", "projectFile"}}).remember_as, "projectFile");
  // A blank default name counts as absent and leaves the panel without a suggestion. It is not an
  // error, unlike "..." below.
  EXPECT_FALSE(save({{"kind", "projectFile"}, {"defaultName", "   "}}).current_name);
  // Names are cut to 120 bytes. The letters here are plain ASCII, one byte each, so 200 of them
  // come back as 120.
  std::string long_name(200, 'x');
  EXPECT_EQ(save({{"kind", "projectFile"}, {"defaultName", long_name}}).current_name->size(), 120u);
  try {
    // Three dots are not blank, yet nothing usable remains once the name is cleaned. That is
    // refused as an invalid argument instead of being dropped quietly.
    save({{"kind", "projectFile"}, {"defaultName", "..."}});
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(e.message(), "Default file name is empty");
  }
}

TEST(Pickers, ChoicesAreGrantedAsTheKindSays) {
  TestApp t;
  auto ui = t.attach_ui();
  TempDir d;
  fs::create_directories(d.path() / "export");
  fs::create_directories(d.path() / "photos");
  desktop_test::write_file(d.path() / ".hidden" / "a.jpg", "x");
  // One inner list per panel, used up in the order of the calls below; the empty list at the end
  // plays a cancelled panel. Adding or moving a call means changing this list as well.
  ui->answers = {{(d.path() / "export").string()}, {(d.path() / "photos").string()}, {(d.path() / ".hidden" / "a.jpg").string()}, {}};
  EXPECT_EQ(t.call("pick_open_paths", {{"request", {{"kind", "exportFolder"}}}}).body,
            Json::array({(d.path() / "export").string()}).dump());
  // The reply is not looked at. The call matters for the grant it leaves behind and for using up
  // the second answer.
  t.call("pick_open_paths", {{"request", {{"kind", "photoFolder"}}}});
  EXPECT_EQ(t.call("pick_open_paths", {{"request", {{"kind", "photoFiles"}}}}).body,
            Json::array({(d.path() / ".hidden" / "a.jpg").string()}).dump());
  EXPECT_EQ(t.call("pick_open_paths", {{"request", {{"kind", "photoFiles"}}}}).body, "[]");  // cancelled

  // The app's own grant set, the one the picker commands above wrote to.
  auto grants = t.ctx().state<GrantSet>("grants");
  // The flag true asks for writing. page-1.jpg does not exist, so the export folder's grant must
  // also cover files still to be created in it.
  EXPECT_NO_THROW(grants->ensure_path_granted(d.path() / "export" / "page-1.jpg", true));
  EXPECT_NO_THROW(grants->ensure_path_granted(d.path() / "photos" / "a.jpg", false));
  // A photo folder is granted for reading only, so the same path that passed with false fails with
  // true.
  EXPECT_THROW(grants->ensure_path_granted(d.path() / "photos" / "a.jpg", true), CommandError);
  // The pick did return this path to the caller, but being returned is not being granted: a file
  // in a dot folder gets no read access.
  EXPECT_THROW(grants->ensure_path_granted(d.path() / ".hidden" / "a.jpg", false), CommandError);
}

TEST(Pickers, OnlyPhotosPickedAsFilesMayBeShownAsThemselves) {
  TestApp t;
  auto ui = t.attach_ui();
  TempDir d;
  desktop_test::write_file(d.path() / "refs" / "a.jpg", "a");
  desktop_test::write_file(d.path() / "refs" / "b.jpg", "b");
  desktop_test::write_file(d.path() / "folder" / "c.jpg", "c");
  desktop_test::write_file(d.path() / "logo.png", "l");
  // Answers for the three picks below, in the same order: a photo file, a photo folder, a logo
  // file.
  ui->answers = {{(d.path() / "refs" / "a.jpg").string()}, {(d.path() / "folder").string()}, {(d.path() / "logo.png").string()}};
  t.call("pick_open_paths", {{"request", {{"kind", "photoFiles"}, {"multiple", false}}}});
  t.call("pick_open_paths", {{"request", {{"kind", "photoFolder"}}}});
  t.call("pick_open_paths", {{"request", {{"kind", "logoFile"}}}});
  auto picked = t.ctx().state<PickedImages>("pickedImages");
  EXPECT_TRUE(picked->contains(d.path() / "refs" / "a.jpg"));
  // A pick registers the one file, not its folder, so the photo next to it stays out.
  EXPECT_FALSE(picked->contains(d.path() / "refs" / "b.jpg"));
  EXPECT_FALSE(picked->contains(d.path() / "folder" / "c.jpg"));  // a folder pick grants reading, not showing
  // The logo was picked as a file too, but its kind does not enter the registry.
  EXPECT_FALSE(picked->contains(d.path() / "logo.png"));
}

TEST(Pickers, SavePathGetsItsExtensionAndNeverReplacesSilently) {
  TestApp t;
  auto ui = t.attach_ui();
  TempDir d;
  std::string typed = (d.path() / "Album").string();
  // The second answer already has the extension in capitals. The comparison ignores case, so it
  // must come back as typed and not as "Kept.NUBO.nubo".
  ui->answers = {{typed}, {(d.path() / "Kept.NUBO").string()}};
  EXPECT_EQ(t.call("pick_save_path", {{"request", {{"kind", "projectFile"}, {"defaultName", "Album"}}}}).body,
            Json(typed + ".nubo").dump());
  EXPECT_EQ(ui->panels[0].current_name.value_or(""), "Album");
  EXPECT_EQ(t.call("pick_save_path", {{"request", {{"kind", "projectFile"}}}}).body,
            Json((d.path() / "Kept.NUBO").string()).dump());
  auto grants = t.ctx().state<GrantSet>("grants");
  // The grant is for the path with the extension added, since that is the file that will be
  // written, not the one typed.
  EXPECT_NO_THROW(grants->ensure_path_granted(typed + ".nubo", true));
  // Neither target existed on disk, so there was nothing to ask about.
  EXPECT_TRUE(ui->confirmations.empty());

  // "Album" typed again while Album.nubo exists: asked first; declined, the panel comes back.
  desktop_test::write_file(typed + ".nubo", "project");
  // The first answer leads to the question, which is declined. The panel then opens again and
  // takes the empty answer, a cancel, which gives the "null" reply.
  ui->answers = {{typed}, {}};
  ui->replace_answer = false;
  EXPECT_EQ(t.call("pick_save_path", {{"request", {{"kind", "projectFile"}}}}).body, "null");
  // Exactly one question, naming the final path. The panel only saw "Album", so it could not have
  // noticed that Album.nubo exists.
  EXPECT_EQ(ui->confirmations, std::vector<std::string>{typed + ".nubo"});
  ui->answers = {{typed}};
  ui->replace_answer = true;
  EXPECT_EQ(t.call("pick_save_path", {{"request", {{"kind", "projectFile"}}}}).body, Json(typed + ".nubo").dump());
}

TEST(Pickers, WithoutAWindowTheCommandsSaySo) {
  TestApp t;
  EXPECT_EQ(t.call("pick_open_paths", {{"request", {{"kind", "photoFiles"}}}}).body,
            R"({"code":"internal","message":"pick_open_paths needs the Nubo Album window"})");
  // The request is read before the window is looked for, so a bad kind is reported as a rejected
  // argument even when no window is there.
  EXPECT_EQ(t.call("pick_save_path", {{"request", {{"kind", "nope"}}}}).kind, Reply::Kind::Rejected);
}
