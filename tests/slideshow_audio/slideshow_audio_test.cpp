// Staging slideshow music through the command, as the front end calls it:
// content names, copies of their own, stamps, refusals, and the built-in songs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app_fixture.hpp"
#include "core/helper_locator.hpp"
#include "core/helpers.hpp"
#include "export_sources/source_folders.hpp"
#include "slideshow_audio/slideshow_audio.hpp"

namespace nubo {
namespace {

using testing::TestApp;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

struct StageApp {
  TestApp t{false};
  TempDir music;  // the user's music folder (granted)
  StageApp() {
    set_builtin_music_folder_for_test(fs::path("/nonexistent-music"));
    // The staging steps on their own, with stand-in bytes: without the video
    // encoder no decode check runs (MusicThatCannotBeDecodedIsRefused has it).
    set_helper_folder_for_test(fs::path("/nonexistent-helpers"));
    t.grants().grant_folder(music.path().string(), false);
  }
  fs::path staging() const { return t.app->dirs.cache_dir / "slideshow-audio"; }
  Reply stage(const fs::path& p) { return t.call("slideshow_stage_audio", Json{{"path", p.string()}}); }
  fs::path staged(const fs::path& p) { return fs::path(t.ok("slideshow_stage_audio", Json{{"path", p.string()}})["path"].get<std::string>()); }
  // Staged files and stamps, without the stamps of refused files (there are none).
  std::vector<std::string> staging_entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(staging(), ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Rewrites a file in place: the same inode, new bytes (as an editor that
// saves over the file does).
void rewrite_in_place(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0) << p;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(SlideshowStageAudio, ContentNamesCopiesAndStamps) {
  StageApp s;
  const std::string song(3000, 'a');
  write_file(s.music / "Vows.MP3", song);
  write_file(s.music / "copy.mp3", song);
  write_file(s.music / "same.m4a", song);
  const std::string hash = sha256_file(s.music / "Vows.MP3");

  fs::path first = s.staged(s.music / "Vows.MP3");
  EXPECT_EQ(first, s.staging() / (hash + ".mp3"));
  // A file of its own, never the user's file.
  EXPECT_NE(stat_of(first).st_ino, stat_of(s.music / "Vows.MP3").st_ino);
  EXPECT_EQ(stat_of(first).st_nlink, 1u);
  EXPECT_EQ(sha256_file(first), hash);
  const ino_t staged_inode = stat_of(first).st_ino;

  // The stamp is renewed by every staging; staging the same music again reuses the copy.
  fs::path stamp = s.staging() / ("." + hash + ".mp3.stamp");
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stamp.c_str(), old, 0), 0);
  EXPECT_EQ(s.staged(s.music / "Vows.MP3"), first);
  EXPECT_GT(stat_of(stamp).st_mtime, 1000);
  EXPECT_EQ(stat_of(first).st_ino, staged_inode);

  // The same bytes with .mp3 share the staged file (by size and hash, no new copy); .m4a gets its own.
  EXPECT_EQ(s.staged(s.music / "copy.mp3"), first);
  EXPECT_EQ(stat_of(first).st_ino, staged_inode);
  EXPECT_EQ(s.staged(s.music / "same.m4a"), s.staging() / (hash + ".m4a"));
  EXPECT_EQ(s.staging_entries(), (std::vector<std::string>{"." + hash + ".m4a.stamp", "." + hash + ".mp3.stamp",
                                                           hash + ".m4a", hash + ".mp3"}));

  // A staged file replaced by other bytes of the same size is placed again.
  fs::remove(first);
  write_file(first, std::string(3000, 'b'));
  EXPECT_EQ(s.staged(s.music / "copy.mp3"), first);
  EXPECT_EQ(sha256_file(first), hash);
}

TEST(SlideshowStageAudio, EditingTheMusicInPlaceLeavesTheStagedCopyAlone) {
  StageApp s;
  const std::string before = "ID3 the first mix " + std::string(5000, 'x');
  const std::string after = "ID3 the final mix " + std::string(5000, 'y');
  ASSERT_EQ(before.size(), after.size());
  fs::path song = s.music / "first-dance.mp3";
  write_file(song, before);
  const ino_t song_inode = stat_of(song).st_ino;

  fs::path staged = s.staged(song);
  EXPECT_EQ(staged.filename(), sha256_hex(before) + ".mp3");
  rewrite_in_place(song, after);
  ASSERT_EQ(stat_of(song).st_ino, song_inode);
  // The staged copy keeps the bytes its name stands for.
  EXPECT_EQ(testing::read_file(staged), before);

  // The edited music is staged under its new content; the earlier copy stays as it was.
  fs::path restaged = s.staged(song);
  EXPECT_EQ(restaged.filename(), sha256_hex(after) + ".mp3");
  EXPECT_EQ(testing::read_file(restaged), after);
  EXPECT_EQ(testing::read_file(staged), before);

  // A staged file that is a hard link (as earlier versions of the program
  // left them) is not trusted: staging puts a copy of its own in its place.
  fs::path other = s.music / "waltz.mp3";
  write_file(other, "ID3 a waltz");
  fs::path old_link = s.staging() / (sha256_hex("ID3 a waltz") + ".mp3");
  ASSERT_EQ(::link(other.c_str(), old_link.c_str()), 0);
  EXPECT_EQ(s.staged(other), old_link);
  EXPECT_NE(stat_of(old_link).st_ino, stat_of(other).st_ino);
  EXPECT_EQ(stat_of(other).st_nlink, 1u);
  rewrite_in_place(other, "ID3 a polka");
  EXPECT_EQ(testing::read_file(old_link), "ID3 a waltz");
  EXPECT_EQ(testing::read_file(other), "ID3 a polka");
}

TEST(SlideshowStageAudio, TheStagedCopyStagesAsItselfOnceTheUsersFileIsOutOfReach) {
  StageApp s;
  fs::path song = s.music / "First Dance.flac";
  write_file(song, "fLaC the first dance " + std::string(4000, 'z'));
  fs::path staged = s.staged(song);
  const ino_t inode = stat_of(staged).st_ino;
  fs::path stamp = s.staging() / ("." + staged.filename().string() + ".stamp");
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stamp.c_str(), old, 0), 0);

  // The user's file gone (or its grant, after a restart): the program's own
  // copy needs no grant, answers itself without a new copy and renews its stamp.
  fs::remove(song);
  EXPECT_EQ(s.t.error_json("slideshow_stage_audio", Json{{"path", song.string()}})["code"], "not_found");
  EXPECT_EQ(s.staged(staged), staged);
  EXPECT_EQ(stat_of(staged).st_ino, inode);
  EXPECT_GT(stat_of(stamp).st_mtime, 1000);
  EXPECT_EQ(s.staging_entries(), (std::vector<std::string>{stamp.filename().string(), staged.filename().string()}));
}

TEST(SlideshowStageAudio, RefusalsLeaveNothingInTheCache) {
  StageApp s;
  TempDir elsewhere;
  write_file(s.music / "empty.mp3", "");
  write_file(s.music / "song.ogg", "OggS");
  write_file(elsewhere / "song.mp3", "ID3");
  // Sparse files: the exact limit and one byte more.
  for (auto [name, size] : {std::pair{"limit.wav", 524288000}, std::pair{"over.wav", 524288001}}) {
    std::ofstream(s.music / name).close();
    fs::resize_file(s.music / name, static_cast<std::uintmax_t>(size));
  }
  struct Case {
    fs::path path;
    std::string code, message;
  };
  const Case cases[] = {
      {s.music / "empty.mp3", "invalid_argument", "Audio file is empty: " + (s.music / "empty.mp3").string()},
      {s.music / "over.wav", "file_too_large", "Audio file is larger than 500 MB: " + (s.music / "over.wav").string()},
      {s.music / "song.ogg", "path_rejected", ""},
      {s.music / "missing.mp3", "not_found", ""},
      {elsewhere / "song.mp3", "path_rejected", "Path has not been granted by the user: " + (elsewhere / "song.mp3").string()},
      {s.music / ".." / "x.mp3", "path_rejected", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Json e = s.t.error_json("slideshow_stage_audio", Json{{"path", c.path.string()}});
    EXPECT_EQ(e["code"], c.code) << e;
    if (!c.message.empty()) {
      EXPECT_EQ(e["message"], c.message);
    }
    EXPECT_EQ(s.staging_entries(), std::vector<std::string>{});
  }
  fs::path limit = s.staged(s.music / "limit.wav");
  EXPECT_EQ(fs::file_size(limit), 524288000u);
}

// `ms` milliseconds of silence as a WAV file (8 kHz, mono, 16-bit PCM).
std::string silent_wav(std::uint32_t ms) {
  const std::uint32_t data = 8000 * 2 * ms / 1000;
  std::string out;
  auto text = [&](const char* t) { out.append(t, 4); };
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  text("RIFF"); u32(36 + data); text("WAVE");
  text("fmt "); u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
  text("data"); u32(data);
  out.append(data, '\0');
  return out;
}

// With the video encoder beside the program, music the export could not mix
// is refused when it is added, naming the file, and nothing is staged.
TEST(SlideshowStageAudio, MusicThatCannotBeDecodedIsRefused) {
  if (!fs::exists(fs::path(NUBO_BIN_DIR) / "nubo-video-encoder")) GTEST_SKIP() << "encoder not built";
  StageApp s;
  struct RealEncoder {
    RealEncoder() { set_helper_folder_for_test(NUBO_BIN_DIR); }
    ~RealEncoder() { set_helper_folder_for_test(fs::path("/nonexistent-helpers")); }
  } encoder;
  write_file(s.music / "Speech.mp3", "Dear guests, the first dance starts at nine.\n");
  write_file(s.music / "Header only.wav", silent_wav(500).substr(0, 12));
  write_file(s.music / "cover.m4a", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p'));
  for (const char* name : {"Speech.mp3", "Header only.wav", "cover.m4a"}) {
    SCOPED_TRACE(name);
    fs::path file = s.music / name;
    Json e = s.t.error_json("slideshow_stage_audio", Json{{"path", file.string()}});
    EXPECT_EQ(e["code"], "decode_failed") << e;
    EXPECT_EQ(e["message"].get<std::string>().rfind("Audio file cannot be decoded: " + file.string() + ": ", 0), 0u) << e;
    EXPECT_EQ(s.staging_entries(), std::vector<std::string>{});
  }
  // Size comes first: an empty file and one over the limit are told as such, not as undecodable music.
  write_file(s.music / "Empty.mp3", "");
  std::ofstream(s.music / "Over.wav").close();
  fs::resize_file(s.music / "Over.wav", 524288001);
  struct Sized {
    const char* name;
    const char* code;
    const char* message;
  };
  for (const Sized& c : {Sized{"Empty.mp3", "invalid_argument", "Audio file is empty: "},
                         Sized{"Over.wav", "file_too_large", "Audio file is larger than 500 MB: "}}) {
    SCOPED_TRACE(c.name);
    fs::path file = s.music / c.name;
    Json e = s.t.error_json("slideshow_stage_audio", Json{{"path", file.string()}});
    EXPECT_EQ(e["code"], c.code) << e;
    EXPECT_EQ(e["message"], c.message + file.string());
  }
  // Real music of half a second is staged as before.
  write_file(s.music / "Vows.wav", silent_wav(500));
  EXPECT_EQ(s.staged(s.music / "Vows.wav").filename(), sha256_hex(silent_wav(500)) + ".wav");
}

TEST(SlideshowStageAudio, BuiltInSongsOnlyFromTheProgramsOwnList) {
  StageApp s;
  TempDir program;
  fs::path music = program / "music";
  write_file(music / "morning-vows.mp3", "ID3 the built-in song");
  write_file(music / "not-listed.mp3", "ID3 something else");
  fs::create_symlink(s.music / "mine.mp3", music / "golden-hour.mp3");
  write_file(s.music / "mine.mp3", "ID3 the user's file");
  set_builtin_music_folder_for_test(music);

  // A listed song needs no grant (the program's folder is not granted) and is read through its staged copy.
  fs::path staged = s.staged(music / "morning-vows.mp3");
  EXPECT_EQ(staged.parent_path(), s.staging());
  EXPECT_EQ(staged.filename(), sha256_hex("ID3 the built-in song") + ".mp3");
  EXPECT_EQ(fs::path(resolve_slideshow_track((music / "morning-vows.mp3").string(), s.staging())), staged);

  // Anything else inside the music folder is refused, whatever its name says.
  for (const fs::path& p : {music / "not-listed.mp3", music / "sub" / ".." / "morning-vows.mp3",
                             music / "missing.mp3"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(s.t.error_json("slideshow_stage_audio", Json{{"path", p.string()}})["code"], "path_rejected");
  }
  // A link named like a song that leaves the folder is the user's file: it needs the user's grant.
  EXPECT_EQ(resolve_slideshow_track((music / "golden-hour.mp3").string(), s.staging()), (music / "golden-hour.mp3").string());
  EXPECT_EQ(s.staged(music / "golden-hour.mp3").filename(), sha256_hex("ID3 the user's file") + ".mp3");
  // A path outside the music folder is answered unchanged.
  EXPECT_EQ(resolve_slideshow_track((s.music / "mine.mp3").string(), s.staging()), (s.music / "mine.mp3").string());
}

TEST(SlideshowStageAudio, TheListMatchesTheInstalledSongs) {
  fs::path installed = fs::path(NUBO_BIN_DIR).parent_path() / "share" / "nubo-album" / "music";
  if (!fs::is_directory(installed)) GTEST_SKIP() << "resources not generated";
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(installed)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  std::vector<std::string> listed = builtin_song_files();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(files, listed);
}

}  // namespace
}  // namespace nubo
