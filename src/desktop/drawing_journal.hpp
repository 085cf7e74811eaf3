// The drawings (decorations) the page is painting, kept in a small file of
// the data folder so that it outlives the page and the program: a page that
// stops answering or is ended while it paints, or a program killed or
// crashed meanwhile, leaves them there. Those drawings are then held: the
// page draws each as a marked placeholder without reading it, refuses the
// same drawing when it is imported again, and draws it again only when the
// user asks, one drawing at a time. The album that was open when the page or
// the program ended is kept too, so the start screen can offer it again
// without its decorations.
//
// The page marks a drawing as painting (and waits for the answer, so the
// mark is on disk before the engine starts) only while it does not know the
// drawing to paint in time; it marks it painted once a frame has passed.
// The file is rewritten whole through the atomic writer on each change.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace nubo {

// The page's key of a drawing: a hash of its markup as the layer holds it
// (`key`) and of its sanitised form (`alt`, the same drawing reached by
// another road), with its layer's name for the sentences.
struct JournalDrawing {
  std::string key;
  std::string alt;
  std::string name;
  bool operator==(const JournalDrawing&) const = default;
};

struct JournalAlbum {
  std::string path;
  std::string name;
  bool operator==(const JournalAlbum&) const = default;
};

// A drawing that was painting when the page or the program ended. `alone`:
// it was the only one, so it is known to be the one that stopped the window.
struct StoppedDrawing {
  JournalDrawing drawing;
  bool alone = false;
  bool operator==(const StoppedDrawing&) const = default;
};

// How the page or the program last ended while the page had an album open or
// drawings painting, until the page has been told: the reason word
// ("crashed", "memory", "unresponsive", "killed"), the album and the names of
// the drawings that were painting.
struct JournalEnd {
  std::string reason;
  std::optional<JournalAlbum> album;
  std::vector<std::string> drawings;
  bool operator==(const JournalEnd&) const = default;
};

struct JournalState {
  std::optional<JournalAlbum> album;
  std::vector<JournalDrawing> painting;
  std::vector<StoppedDrawing> stopped;
  std::optional<JournalEnd> ended;
  bool operator==(const JournalState&) const = default;
};

// What the page sends when it marks drawings: the album it has open (absent:
// unchanged; null: none), drawings it starts to paint and keys it painted.
struct JournalMark {
  std::optional<std::optional<JournalAlbum>> album;
  std::vector<JournalDrawing> painting;
  std::vector<std::string> painted;
};

class DrawingJournal {
 public:
  static constexpr const char* kFileName = "drawing-journal.json";
  static constexpr int kVersion = 1;
  // Held drawings kept at most (the oldest go first).
  static constexpr std::size_t kMostStopped = 200;
  // Drawings painting at once at most (a spread's decorations and the page
  // strip's thumbnails are far fewer).
  static constexpr std::size_t kMostPainting = 2000;

  explicit DrawingJournal(std::filesystem::path file) : file_(std::move(file)) {}

  // Once, when the window starts (not the developer tool): reads what the
  // last run left. Drawings still painting mean the program ended while it
  // painted them (killed, crashed or the machine stopped): they are held and
  // the end is kept for the page as "killed".
  void recover_at_start();

  // The page's view: {"stopped": [...], "ended": {...} | null}. The end is
  // told once: it is cleared here.
  Json take_for_page();
  // Applies the page's mark; writes the file when something changed. Throws
  // CommandError (invalid_argument past the bounds, io when it cannot write).
  void mark(const JournalMark& mark);
  // The user draws these again: they are no longer held.
  void release(const std::vector<std::string>& keys);

  // The shell: the page's process ended (`reason` as the page's word). The
  // drawings that were painting are held, the album is kept for the page.
  void page_lost(const std::string& reason);
  // The program quits as it should: no album is open any more.
  void closed_cleanly();
  // Whether the page is painting drawings it has not painted before (the
  // watch over the page's answers acts only then).
  bool painting() const;

  JournalState snapshot();

  // The file's text for a state, and the state read back from a text (a
  // damaged or unknown text answers an empty state; `why` tells what).
  static std::string to_text(const JournalState& state);
  static JournalState from_text(const std::string& text, std::string* why = nullptr);

 private:
  // Writes the state as it is now; the lock is held, so that the file
  // follows the changes in their order. Throws CommandError.
  void write_locked();
  // The same, for the shell's own changes: a failure is logged.
  void write_locked_or_log();
  static void hold_painting(JournalState& state, const std::string& reason);

  std::filesystem::path file_;
  std::mutex mutex_;
  JournalState state_;
  std::atomic<std::size_t> painting_count_{0};
};

// The page's mark as it comes: {"album"?: null | {path, name}, "painting"?:
// [{key, alt, name}], "painted"?: [key]}. Throws CommandError
// (invalid_argument) naming what is wrong.
JournalMark read_journal_mark(const Json& request);

// A key as the page makes it: 1 to 64 characters of 0-9, a-z and "-".
bool is_drawing_key(std::string_view key);

}  // namespace nubo
