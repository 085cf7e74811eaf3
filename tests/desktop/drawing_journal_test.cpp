// The drawing journal: drawings marked painting outlive the page and the
// program (a new journal object on the same file is the next run), are held
// when the page is lost or the program ended meanwhile, with the album that
// was open told once; drawings painted in time leave no trace; the page's
// marks are checked; a damaged file starts anew.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <fstream>

#include "core/error.hpp"
#include "desktop/drawing_journal.hpp"
#include "error_of.hpp"
#include "temp_dir.hpp"

using nubo::CommandError;
using nubo::DrawingJournal;
using nubo::ErrorCode;
using nubo::Json;
using nubo::JournalAlbum;
using nubo::JournalDrawing;
using nubo::JournalEnd;
using nubo::JournalMark;
using nubo::JournalState;
using nubo::read_journal_mark;

namespace {

// Gives each drawing two distinct keys from one text: "a1" gets the alt "a1-s". Tests can then
// address it by either one.
JournalDrawing drawing(const std::string& key, const std::string& name) { return {key, key + "-s", name}; }

// Each of these three builders fills one field of the mark and leaves the others at their
// defaults, so one call to mark() changes one thing.
JournalMark painting(std::vector<JournalDrawing> drawings) {
  JournalMark m;
  m.painting = std::move(drawings);
  return m;
}

JournalMark painted(std::vector<std::string> keys) {
  JournalMark m;
  m.painted = std::move(keys);
  return m;
}

// The mark's album is an optional within an optional. Passing a value here sets the outer one, so
// an empty argument means "album closed" and not "album unchanged".
JournalMark album(std::optional<JournalAlbum> a) {
  JournalMark m;
  m.album = std::move(a);
  return m;
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ampersand and the Vietnamese letter check that names and paths pass through the file and the
// page's JSON unchanged.
const JournalAlbum kAlbum{"/home/u/Albums/Vy & Bao.nubo", "Vy & Bảo"};

}  // namespace

TEST(DrawingJournal, DrawingsPaintedInTimeLeaveNothingHeld) {
  nubo::testing::TempDir dir;
  auto file = dir / DrawingJournal::kFileName;
  DrawingJournal journal(file);
  journal.recover_at_start();
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before the page marks something";
  journal.mark(album(kAlbum));
  journal.mark(painting({drawing("a1", "Hoa văn"), drawing("b2", "Lá")}));
  EXPECT_TRUE(journal.painting());
  journal.mark(painted({"a1"}));
  EXPECT_TRUE(journal.painting());
  // "b2" was the last one painting, so the journal is idle now. The key "zz" was never marked and
  // is passed over without an error.
  journal.mark(painted({"b2", "zz"}));
  EXPECT_FALSE(journal.painting());
  // Ends this run properly while the album is still set; the next run must therefore find no end
  // to tell.
  journal.closed_cleanly();

  // The first object is still alive, but the second learns of its work only through the file.
  DrawingJournal next(file);
  next.recover_at_start();
  Json told = next.take_for_page();
  EXPECT_EQ(told["stopped"], Json::array());
  EXPECT_TRUE(told["ended"].is_null());
}

TEST(DrawingJournal, APageLostWhilePaintingHoldsItsDrawingsAndTellsTheAlbumOnce) {
  nubo::testing::TempDir dir;
  DrawingJournal journal(dir / DrawingJournal::kFileName);
  journal.recover_at_start();
  journal.mark(album(kAlbum));
  journal.mark(painting({drawing("k1", "Xoắn")}));
  // Moves what was painting to the held drawings and records the end with its reason, the open
  // album and the drawing names.
  journal.page_lost("unresponsive");
  EXPECT_FALSE(journal.painting()) << "the new page paints nothing yet";

  Json told = journal.take_for_page();
  ASSERT_EQ(told["stopped"].size(), 1u);
  // "alone" is true because k1 was the only drawing in progress when the page went.
  EXPECT_EQ(told["stopped"][0], (Json{{"key", "k1"}, {"alt", "k1-s"}, {"name", "Xoắn"}, {"alone", true}}));
  EXPECT_EQ(told["ended"], (Json{{"reason", "unresponsive"},
                                 {"album", {{"path", kAlbum.path}, {"name", kAlbum.name}}},
                                 {"drawings", {"Xoắn"}}}));
  // Taking clears the end but not the held drawings, so a second call differs only in "ended".
  Json again = journal.take_for_page();
  EXPECT_TRUE(again["ended"].is_null()) << "told once";
  EXPECT_EQ(again["stopped"].size(), 1u) << "held until the user draws it again";

  // Two painting together: neither is known to be the one.
  journal.mark(painting({drawing("m1", "A"), drawing("m2", "B")}));
  journal.page_lost("memory");
  Json both = journal.take_for_page();
  // k1 is still held from the first loss and stays at index 0; m1 and m2 follow in the order they
  // were marked.
  ASSERT_EQ(both["stopped"].size(), 3u);
  EXPECT_EQ(both["stopped"][1]["alone"], false);
  EXPECT_EQ(both["stopped"][2]["alone"], false);
  EXPECT_TRUE(both["ended"]["album"].is_null()) << "the album was let go with the first page";
  EXPECT_EQ(both["ended"]["drawings"], (Json{"A", "B"}));

  // Drawn again by the user, by either of its keys.
  journal.release({"k1", "m2-s"});
  // "k1" matched a key and "m2-s" the alt of m2, so of the three held drawings only m1 is left.
  Json left = journal.take_for_page();
  ASSERT_EQ(left["stopped"].size(), 1u);
  EXPECT_EQ(left["stopped"][0]["key"], "m1");
}

// The program killed (SIGKILL) while its page paints: a child process marks
// drawings and is killed; the next run holds them and tells the album.
TEST(DrawingJournal, AProgramKilledWhilePaintingLeavesItsDrawingsHeldForTheNextRun) {
  nubo::testing::TempDir dir;
  auto file = dir / DrawingJournal::kFileName;
  // The pipe tells the parent when the child has made its marks. Killing earlier could hit the
  // child before the journal is written.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must not run on into the rest of the test, so this branch ends in pause() and,
  // should a signal wake it, in _exit(), which skips the exit handlers and destructors inherited
  // from the test program.
  if (child == 0) {
    DrawingJournal journal(file);
    journal.recover_at_start();
    journal.mark(album(kAlbum));
    journal.mark(painting({drawing("f00d", "Khung"), drawing("beef", "Nơ")}));
    journal.mark(painted({"beef"}));
    char one = 1;
    (void)!write(ready[1], &one, 1);
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes read() return 0 and the
  // assertion fail; otherwise the read would wait for ever.
  close(ready[1]);
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  // SIGKILL cannot be caught, so neither closed_cleanly() nor a destructor runs in the child.
  // Whatever the next run knows was already in the file when mark() returned.
  kill(child, SIGKILL);
  // Waits until the child is really gone before its file is opened again, and leaves no zombie
  // behind.
  waitpid(child, nullptr, 0);

  DrawingJournal next(file);
  next.recover_at_start();
  EXPECT_FALSE(next.painting());
  Json told = next.take_for_page();
  ASSERT_EQ(told["stopped"].size(), 1u);
  EXPECT_EQ(told["stopped"][0]["key"], "f00d");
  // Two drawings were started, but beef was painted before the kill, so f00d counts as the only
  // one in progress.
  EXPECT_EQ(told["stopped"][0]["alone"], true);
  // The child named no reason; recovery itself supplies "killed" when a run ended with drawings
  // still painting.
  EXPECT_EQ(told["ended"]["reason"], "killed");
  EXPECT_EQ(told["ended"]["album"]["path"], kAlbum.path);
  EXPECT_EQ(told["ended"]["drawings"], (Json{"Khung"}));

  // A run after that one, quit as it should, has nothing more to tell.
  next.closed_cleanly();
  // The end was taken by the run before, and that run closed cleanly. The held drawing still
  // carries over, since only a release takes it away.
  DrawingJournal third(file);
  third.recover_at_start();
  Json later = third.take_for_page();
  EXPECT_TRUE(later["ended"].is_null());
  EXPECT_EQ(later["stopped"].size(), 1u);
}

TEST(DrawingJournal, AnAlbumLeftOpenWithNothingPaintingIsNothingToTell) {
  nubo::testing::TempDir dir;
  auto file = dir / DrawingJournal::kFileName;
  {
    DrawingJournal journal(file);
    journal.mark(album(kAlbum));  // then the program is gone without closing
  }
  DrawingJournal next(file);
  next.recover_at_start();
  // The run did end without closing, but an end is recorded only if something was painting.
  EXPECT_TRUE(next.take_for_page()["ended"].is_null());
  EXPECT_FALSE(next.snapshot().album) << "the new page opens its own album";
}

TEST(DrawingJournal, HeldDrawingsAreBoundedTheOldestGoingFirst) {
  nubo::testing::TempDir dir;
  auto file = dir / DrawingJournal::kFileName;
  JournalState full;
  // Fills the journal to its limit with d0, d1 and so on, oldest first. Writing the text directly
  // saves one mark and one page loss for each entry.
  for (std::size_t i = 0; i < DrawingJournal::kMostStopped; ++i) full.stopped.push_back({drawing("d" + std::to_string(i), "n"), true});
  nubo::testing::write_file(file, DrawingJournal::to_text(full));
  DrawingJournal journal(file);
  journal.recover_at_start();
  ASSERT_EQ(journal.snapshot().stopped.size(), DrawingJournal::kMostStopped);
  // Five more losses push out the five oldest, d0 to d4, and leave d5 at the front.
  for (std::size_t i = DrawingJournal::kMostStopped; i < DrawingJournal::kMostStopped + 5; ++i) {
    journal.mark(painting({drawing("d" + std::to_string(i), "n")}));
    journal.page_lost("crashed");
  }
  // The same drawing lost again is held once, as the newest.
  journal.mark(painting({drawing("d100", "n")}));
  journal.page_lost("crashed");
  JournalState s = journal.snapshot();
  ASSERT_EQ(s.stopped.size(), DrawingJournal::kMostStopped);
  // The front is still d5 because d100 was already held and only moved to the back; a new key
  // would have pushed d5 out. This needs a kMostStopped of at least 96, so that d100 is among the
  // drawings held by then.
  EXPECT_EQ(s.stopped.front().drawing.key, "d5");
  EXPECT_EQ(s.stopped.back().drawing.key, "d100");
  EXPECT_EQ(std::count_if(s.stopped.begin(), s.stopped.end(), [](const auto& h) { return h.drawing.key == "d100"; }), 1);
}

TEST(DrawingJournal, ThePagesMarksAreCheckedBeforeAnythingIsKept) {
  // The message is only a part of the full error text, looked up with find().
  struct Case {
    const char* what;
    Json request;
    const char* message;
  };
  const std::vector<Case> cases{
      {"not an object", Json::array(), "not an object"},
      {"unknown field", Json{{"paint", Json::array()}}, "unknown field `paint`"},
      {"album not a record", Json{{"album", "x"}}, "`album` must be null or {path, name}"},
      {"album without a name", Json{{"album", {{"path", "/a.nubo"}}}}, "`name` must be a text"},
      {"painting not a list", Json{{"painting", Json::object()}}, "`painting` must be a list"},
      {"drawing without alt", Json{{"painting", {{{"key", "a"}, {"name", "n"}}}}}, "`alt` must be a text"},
      {"painted key a number", Json{{"painted", {5}}}, "a painted key must be a text"},
  };
  for (const Case& c : cases) {
    // read_journal_mark() checks the shape of the request: known fields, right types, nothing left
    // out. The values themselves are checked later by mark().
    CommandError error = nubo::testing::error_of([&] { read_journal_mark(c.request); });
    EXPECT_EQ(error.code(), ErrorCode::InvalidArgument) << c.what;
    EXPECT_NE(error.message().find(c.message), std::string::npos) << c.what << ": " << error.message();
  }
  // The three cases must stay apart: a record opens an album, null closes it, and an absent field
  // changes nothing.
  JournalMark closed = read_journal_mark(Json{{"album", nullptr}});
  ASSERT_TRUE(closed.album.has_value());
  EXPECT_FALSE(closed.album->has_value()) << "null closes the album";
  EXPECT_FALSE(read_journal_mark(Json::object()).album.has_value()) << "absent leaves it as it is";

  nubo::testing::TempDir dir;
  DrawingJournal journal(dir / DrawingJournal::kFileName);
  struct Refused {
    const char* what;
    JournalMark mark;
  };
  // These marks have the right shape but values that mark() refuses. The long key has 65
  // characters, one past the limit, and the last case has one drawing more than kMostPainting.
  std::vector<Refused> refused{
      {"a key with a capital", painting({{"Abc", "abc", "n"}})},
      {"a key past 64 characters", painting({{std::string(65, 'a'), "abc", "n"}})},
      {"an empty alt", painting({{"abc", "", "n"}})},
      {"a path that is not absolute", album(JournalAlbum{"Albums/a.nubo", "a"})},
      {"a painted key with a slash", painted({"../x"})},
      {"too many at once", painting(std::vector<JournalDrawing>(DrawingJournal::kMostPainting + 1, drawing("a", "n")))},
  };
  for (const Refused& r : refused) {
    CommandError error = nubo::testing::error_of([&] { journal.mark(r.mark); });
    EXPECT_EQ(error.code(), ErrorCode::InvalidArgument) << r.what << ": " << error.message();
  }
  // Checked after all the refusals, so a mark that was kept in part by any of them would show
  // here.
  EXPECT_EQ(journal.snapshot(), JournalState{}) << "nothing was kept";
  // A long name is cut, not refused.
  journal.mark(painting({drawing("long", std::string(300, 'x'))}));
  // The 300 characters are plain ASCII, so the 120 counted here are bytes and characters alike.
  EXPECT_EQ(journal.snapshot().painting.at(0).name.size(), 120u);
}

TEST(DrawingJournal, ADamagedFileStartsAnewAndAFailedWriteKeepsNothing) {
  nubo::testing::TempDir dir;
  auto file = dir / DrawingJournal::kFileName;
  // In turn: broken JSON, another version, a refused key in an otherwise good record, a field of
  // the wrong type, and an empty file. Each is dropped whole; nothing is rescued from the readable
  // parts.
  for (const std::string& text :
       {std::string("{not json"), std::string(R"({"version":2,"album":null,"painting":[],"stopped":[],"ended":null})"),
        std::string(R"({"version":1,"album":null,"painting":[{"key":"../x","alt":"a","name":"n"}],"stopped":[],"ended":null})"),
        std::string(R"({"version":1,"album":null,"painting":"x","stopped":[],"ended":null})"), std::string()}) {
    nubo::testing::write_file(file, text);
    DrawingJournal journal(file);
    journal.recover_at_start();
    EXPECT_EQ(journal.snapshot(), JournalState{}) << text;
    // recover_at_start() also replaces the file, so the damage is not met again on the next start.
    EXPECT_EQ(DrawingJournal::from_text(read_all(file)), JournalState{}) << "rewritten readable: " << text;
  }
  // What is written reads back the same.
  JournalState s;
  // Every field is filled, with both values of "alone", so a field missed by either to_text() or
  // from_text() breaks the equality below.
  s.album = kAlbum;
  s.painting = {drawing("p1", "Một")};
  s.stopped = {{drawing("s1", "Hai"), true}, {drawing("s2", "Ba"), false}};
  s.ended = JournalEnd{"killed", kAlbum, {"Một"}};
  EXPECT_EQ(DrawingJournal::from_text(DrawingJournal::to_text(s)), s);

  // A journal that cannot be written (its folder is a file): the mark fails
  // and nothing is marked, so the page knows it paints without the journal.
  nubo::testing::write_file(dir / "not-a-folder", "x");
  // A regular file where the folder should be makes the write fail for root too, which mode bits
  // would not.
  DrawingJournal journal(dir / "not-a-folder" / DrawingJournal::kFileName);
  CommandError error = nubo::testing::error_of([&] { journal.mark(painting({drawing("w1", "n")})); });
  EXPECT_EQ(error.code(), ErrorCode::Io) << error.message();
  // The state in memory must follow the file: had the mark been kept after the failed write,
  // painting() would be true here.
  EXPECT_FALSE(journal.painting());
  EXPECT_TRUE(journal.snapshot().painting.empty());
}
