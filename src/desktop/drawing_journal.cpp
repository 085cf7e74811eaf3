/*
 * Keeps one JournalState in memory under a mutex and mirrors it to a JSON file. Marks from the
 * page move drawings in and out of the painting list; when the page is lost, or a start finds
 * drawings still painting, hold_painting turns that list into stopped drawings plus a record of
 * the end, which take_for_page hands over. recover_at_start replaces the whole state, so it has to
 * run before the first mark. An atomic count mirrors the length of the painting list, so
 * painting() can answer without the lock.
 */
#include "desktop/drawing_journal.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
#include <unordered_set>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"

namespace nubo {

namespace {

// Names are for sentences only: a layer name is at most 120 characters; the
// album's path is the page's own text, never a grant.
constexpr std::size_t kNameChars = 120;
// Compared with the path's size(), so this limit counts bytes, while kNameChars counts characters.
constexpr std::size_t kPathBytes = 4096;

Json drawing_json(const JournalDrawing& d) { return Json{{"key", d.key}, {"alt", d.alt}, {"name", d.name}}; }

Json album_json(const std::optional<JournalAlbum>& album) {
  if (!album) return Json(nullptr);
  return Json{{"path", album->path}, {"name", album->name}};
}

// The pointer leads into obj, so it is valid only while obj lives and is not changed. Null means
// the key is absent; a key holding JSON null gives a non-null pointer.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text_of(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v || !v->is_string()) throw std::runtime_error(std::string("`") + key + "` is not a text");
  return v->get<std::string>();
}

// The exceptions thrown by these readers are caught in from_text, where a single bad entry
// discards the whole document.
JournalDrawing read_drawing(const Json& v) {
  if (!v.is_object()) throw std::runtime_error("a drawing is not an object");
  JournalDrawing d{text_of(v, "key"), text_of(v, "alt"), text_of(v, "name")};
  if (!is_drawing_key(d.key) || !is_drawing_key(d.alt)) throw std::runtime_error("a drawing key is malformed");
  return d;
}

std::optional<JournalAlbum> read_album(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) throw std::runtime_error("the album is not an object");
  return JournalAlbum{text_of(v, "path"), text_of(v, "name")};
}

// Returns a reference into obj, so callers must not pass a temporary. A missing list is an error
// here, not an empty list.
const Json& list_of(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v || !v->is_array()) throw std::runtime_error(std::string("`") + key + "` is not a list");
  return *v;
}

}  // namespace

// The test for empty is needed because all_of answers true for an empty range.
bool is_drawing_key(std::string_view key) {
  return !key.empty() && key.size() <= 64 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; });
}

std::string DrawingJournal::to_text(const JournalState& s) {
  Json painting = Json::array();
  for (const auto& d : s.painting) painting.push_back(drawing_json(d));
  Json stopped = Json::array();
  for (const auto& h : s.stopped) {
    Json entry = drawing_json(h.drawing);
    entry["alone"] = h.alone;
    stopped.push_back(std::move(entry));
  }
  Json ended(nullptr);
  if (s.ended) ended = Json{{"reason", s.ended->reason}, {"album", album_json(s.ended->album)}, {"drawings", s.ended->drawings}};
  Json out{{"version", kVersion}, {"album", album_json(s.album)}, {"painting", std::move(painting)},
           {"stopped", std::move(stopped)}, {"ended", std::move(ended)}};
  return json_dump_pretty(out);
}

// All or nothing: the first exception drops everything read so far and answers an empty state.
// `why` is written only on failure, and recover_at_start takes an empty `why` as success.
JournalState DrawingJournal::from_text(const std::string& text, std::string* why) {
  JournalState s;
  JsonParseError error;
  std::optional<Json> doc = parse_json_strict(text, &error, 16);
  try {
    if (!doc) throw std::runtime_error(error.message);
    if (!doc->is_object()) throw std::runtime_error("not an object");
    const Json* version = member(*doc, "version");
    // The type is tested before get, so a version written as text or as 1.0 is refused as unknown
    // instead of being converted.
    if (!version || !version->is_number_integer() || version->get<std::int64_t>() != kVersion) {
      throw std::runtime_error("unknown version");
    }
    // An absent album reads the same as null: no album was open.
    s.album = read_album(member(*doc, "album") ? (*doc)["album"] : Json(nullptr));
    for (const Json& d : list_of(*doc, "painting")) s.painting.push_back(read_drawing(d));
    for (const Json& h : list_of(*doc, "stopped")) {
      // A missing or non-boolean `alone` counts as false, so a drawing is not blamed on its own
      // without a clear statement in the file.
      const Json* alone = member(h, "alone");
      s.stopped.push_back({read_drawing(h), alone && alone->is_boolean() && alone->get<bool>()});
    }
    const Json* ended = member(*doc, "ended");
    if (ended && !ended->is_null()) {
      if (!ended->is_object()) throw std::runtime_error("`ended` is not an object");
      JournalEnd end{text_of(*ended, "reason"), read_album(member(*ended, "album") ? (*ended)["album"] : Json(nullptr)), {}};
      for (const Json& n : list_of(*ended, "drawings")) {
        if (!n.is_string()) throw std::runtime_error("a drawing name is not a text");
        end.drawings.push_back(n.get<std::string>());
      }
      s.ended = std::move(end);
    }
    // A file over either bound is refused whole, not trimmed; exactly 2000 painting or 200 stopped
    // drawings still pass.
    if (s.painting.size() > kMostPainting || s.stopped.size() > kMostStopped) throw std::runtime_error("too many drawings");
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return {};
  }
  return s;
}

void DrawingJournal::write_locked() { atomic_write_file(file_, to_text(state_)); }

// For changes that stand in memory even if the disk refuses them. Only CommandError is caught;
// other exceptions pass through.
void DrawingJournal::write_locked_or_log() {
  try {
    write_locked();
  } catch (const CommandError& e) {
    std::cerr << "Nubo Album: cannot write the drawing journal: " << e.message() << std::endl;
  }
}

// Works on the state it is given: recover_at_start passes a local one, page_lost the live one with
// the lock held.
void DrawingJournal::hold_painting(JournalState& s, const std::string& reason) {
  std::vector<std::string> names;
  bool alone = s.painting.size() == 1;
  for (const auto& d : s.painting) {
    names.push_back(d.name);
    // A drawing already held is removed first, so its key appears once, it moves to the newest
    // end, and `alone` reflects this latest stop.
    std::erase_if(s.stopped, [&](const StoppedDrawing& h) { return h.drawing.key == d.key; });
    s.stopped.push_back({d, alone});
  }
  // New entries are at the back, so the oldest go from the front: 199 held plus 3 new make 202,
  // and the first 2 are erased.
  if (s.stopped.size() > kMostStopped) s.stopped.erase(s.stopped.begin(), s.stopped.end() - kMostStopped);
  // With neither an album nor a painting drawing there is nothing to tell, and an earlier end not
  // yet told stays. This must come before the two clearing lines below, since it copies the album.
  if (s.album || !names.empty()) s.ended = JournalEnd{reason, s.album, std::move(names)};
  s.painting.clear();
  s.album.reset();
}

void DrawingJournal::recover_at_start() {
  std::string text;
  {
    std::ifstream in(file_, std::ios::binary);
    // The state stays empty and no file is written until the first change.
    if (!in) return;  // no journal yet
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::string why;
  JournalState read = from_text(text, &why);
  if (!why.empty()) std::cerr << "Nubo Album: the drawing journal could not be read (" << why << "); it starts anew" << std::endl;
  // Only drawings left painting tell of a run that ended badly; an album
  // left open alone (a run ended by a signal after the page let go of it)
  // is nothing to tell.
  if (!read.painting.empty()) hold_painting(read, "killed");
  // No album is open at start. If drawings were painting, hold_painting has already copied the
  // album into `ended`.
  read.album.reset();
  std::lock_guard lock(mutex_);
  state_ = std::move(read);
  painting_count_ = 0;
  // Written even when nothing was held, so an unreadable file is replaced by a valid one.
  write_locked_or_log();
}

// The stopped list is only copied and stays until release, so a reloaded page gets it again;
// `ended` is handed over once.
Json DrawingJournal::take_for_page() {
  std::lock_guard lock(mutex_);
  Json stopped = Json::array();
  for (const auto& h : state_.stopped) {
    Json entry = drawing_json(h.drawing);
    entry["alone"] = h.alone;
    stopped.push_back(std::move(entry));
  }
  Json ended(nullptr);
  if (state_.ended) {
    ended = Json{{"reason", state_.ended->reason}, {"album", album_json(state_.ended->album)}, {"drawings", state_.ended->drawings}};
    state_.ended.reset();
    // Without this write the same end would be read back and told again after a restart.
    write_locked_or_log();
  }
  return Json{{"stopped", std::move(stopped)}, {"ended", std::move(ended)}};
}

// The request is checked before the lock is taken, and the change is built on a copy, so a refused
// mark leaves the state untouched.
void DrawingJournal::mark(const JournalMark& m) {
  static const std::string kBadKey = "A drawing key must have 1-64 characters of 0-9, a-z and -";
  for (const auto& d : m.painting) {
    if (!is_drawing_key(d.key) || !is_drawing_key(d.alt)) fail(ErrorCode::InvalidArgument, kBadKey);
  }
  for (const auto& k : m.painted) {
    if (!is_drawing_key(k)) fail(ErrorCode::InvalidArgument, kBadKey);
  }
  const std::string too_many = "At most " + std::to_string(kMostPainting) + " drawings are painted at once";
  if (m.painting.size() > kMostPainting || m.painted.size() > kMostPainting) fail(ErrorCode::InvalidArgument, too_many);
  // Two levels: an empty outer value leaves the album as it is, an empty inner one says that no
  // album is open.
  std::optional<std::optional<JournalAlbum>> album = m.album;
  if (album && *album) {
    JournalAlbum& a = **album;
    // The empty test must come first, because front() on an empty string is undefined.
    if (a.path.empty() || a.path.size() > kPathBytes || a.path.front() != '/') {
      fail(ErrorCode::InvalidArgument, "The album's path must be absolute and at most 4096 bytes");
    }
    a.name = truncate_chars(a.name, kNameChars);
  }
  std::lock_guard lock(mutex_);
  JournalState next = state_;
  if (album) next.album = *album;
  std::unordered_set<std::string> done(m.painted.begin(), m.painted.end());
  // Painted keys leave before new ones enter, so a key in both lists ends up painting, and
  // finished drawings free their room before the bound is checked.
  std::erase_if(next.painting, [&](const JournalDrawing& d) { return done.count(d.key) > 0; });
  for (JournalDrawing d : m.painting) {
    d.name = truncate_chars(d.name, kNameChars);
    // A key already painting, or repeated within the request, keeps its first entry along with
    // that entry's name.
    if (std::any_of(next.painting.begin(), next.painting.end(), [&](const JournalDrawing& p) { return p.key == d.key; })) continue;
    next.painting.push_back(std::move(d));
  }
  // The earlier check covered the request alone; this one covers the sum. With 1500 painting, 501
  // new drawings make 2001 and are refused.
  if (next.painting.size() > kMostPainting) fail(ErrorCode::InvalidArgument, too_many);
  // Repeating a mark that changes nothing costs no disk write.
  if (next == state_) return;
  JournalState before = std::exchange(state_, std::move(next));
  try {
    write_locked();
  } catch (...) {
    // Not on disk, so not marked: the page is told and paints without the journal.
    state_ = std::move(before);
    throw;
  }
  // Set only after the write has succeeded, so painting() does not report a mark that was rolled
  // back.
  painting_count_ = state_.painting.size();
}

// A match on either `key` or `alt` lets a drawing go. Unknown keys change nothing and cause no
// write.
void DrawingJournal::release(const std::vector<std::string>& keys) {
  std::unordered_set<std::string> gone(keys.begin(), keys.end());
  std::lock_guard lock(mutex_);
  std::size_t before = state_.stopped.size();
  std::erase_if(state_.stopped, [&](const StoppedDrawing& h) { return gone.count(h.drawing.key) || gone.count(h.drawing.alt); });
  if (state_.stopped.size() != before) write_locked();
}

void DrawingJournal::page_lost(const std::string& reason) {
  std::lock_guard lock(mutex_);
  hold_painting(state_, reason);
  painting_count_ = 0;
  write_locked_or_log();
}

// Painting drawings are dropped rather than held, so the next start does not take this exit for a
// killed run. Stopped drawings and an untold end are kept.
void DrawingJournal::closed_cleanly() {
  std::lock_guard lock(mutex_);
  painting_count_ = 0;
  if (!state_.album && state_.painting.empty()) return;
  state_.album.reset();
  state_.painting.clear();
  write_locked_or_log();
}

// Checks only shape, types and list sizes; the form of the keys and the album's path are checked
// by mark. The code after each bad() call relies on it throwing.
JournalMark read_journal_mark(const Json& request) {
  auto bad = [](const std::string& what) { fail(ErrorCode::InvalidArgument, "Invalid drawing journal mark: " + what); };
  if (!request.is_object()) bad("not an object");
  // A misspelt field is refused instead of being silently ignored.
  for (const auto& [field, value] : request.items()) {
    if (field != "album" && field != "painting" && field != "painted") bad("unknown field `" + field + "`");
  }
  auto text = [&](const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v || !v->is_string()) bad(std::string("`") + key + "` must be a text");
    return v->get<std::string>();
  };
  JournalMark m;
  if (const Json* album = member(request, "album")) {
    // The inner optional is built explicitly: assigning nullopt would empty the outer one, which
    // mark reads as "album unchanged".
    if (album->is_null()) m.album = std::optional<JournalAlbum>();
    else if (album->is_object()) m.album = JournalAlbum{text(*album, "path"), text(*album, "name")};
    else bad("`album` must be null or {path, name}");
  }
  // A null list is treated like an absent one, here and for `painted`.
  if (const Json* list = member(request, "painting"); list && !list->is_null()) {
    if (!list->is_array()) bad("`painting` must be a list");
    if (list->size() > DrawingJournal::kMostPainting) bad("more than " + std::to_string(DrawingJournal::kMostPainting) + " drawings");
    for (const Json& d : *list) {
      if (!d.is_object()) bad("a drawing must be {key, alt, name}");
      m.painting.push_back({text(d, "key"), text(d, "alt"), text(d, "name")});
    }
  }
  if (const Json* list = member(request, "painted"); list && !list->is_null()) {
    if (!list->is_array()) bad("`painted` must be a list");
    if (list->size() > DrawingJournal::kMostPainting) bad("more than " + std::to_string(DrawingJournal::kMostPainting) + " drawings");
    for (const Json& k : *list) {
      if (!k.is_string()) bad("a painted key must be a text");
      m.painted.push_back(k.get<std::string>());
    }
  }
  return m;
}

// Reads the atomic count, so the caller does not wait for a file write that holds the mutex.
bool DrawingJournal::painting() const { return painting_count_.load() > 0; }

JournalState DrawingJournal::snapshot() {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace nubo
