#include "slideshow_audio/slideshow_audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/json.hpp"
#include "core/tool_runner.hpp"
#include "desktop/cache_purge.hpp"
#include "desktop/resources.hpp"
#include "export_sources/source_folders.hpp"
#include "platform/file_copy.hpp"

namespace nubo {

namespace {

std::mutex g_music_mutex;
std::optional<fs::path> g_music_override;
bool g_music_overridden = false;

// The path after the checks every music file passes: an existing regular file
// with an audio extension, outside the protected locations.
fs::path resolve_music_file(std::string_view text) {
  fs::path resolved = resolve_existing_file(text, slideshow_audio_extensions());
  check_read_allowed(resolved);
  return resolved;
}

void write_stamp(const fs::path& staged) {
  fs::path stamp = stamp_file_path(staged);
  int fd = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw io_command_error("Cannot write " + path_text(stamp), errno);
  // Truncating an empty file need not touch its time everywhere: set it outright.
  if (::futimens(fd, nullptr) != 0) {
    int err = errno;
    ::close(fd);
    throw io_command_error("Cannot write " + path_text(stamp), err);
  }
  ::close(fd);
}

struct stat music_file_stat(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw cannot_stat_error(path_text(file), errno);
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) fail(ErrorCode::InvalidArgument, "Audio file is empty: " + path_text(file));
  if (size > kMaxStagedAudioBytes) {
    fail(ErrorCode::FileTooLarge, fmt::format("Audio file is larger than {} MB: {}", 500, path_text(file)));
  }
  return st;
}

// Steps shared by the user's files and the built-in songs, from the resolved path on.
std::string stage_resolved(const fs::path& source, const fs::path& staging_folder) {
  struct stat st = music_file_stat(source);
  auto ext = path_extension(source);
  if (!ext) fail(ErrorCode::PathRejected, "No extension: " + path_text(source));
  std::error_code ec;
  fs::create_directories(staging_folder, ec);
  if (ec) throw io_command_error("Cannot create " + path_text(staging_folder), ec);

  std::string hash = sha256_file(source);
  fs::path staged = staging_folder / (hash + "." + ascii_lower(*ext));
  // The front end stages the program's own copy again when the user's file
  // can no longer be read (grants last one run): it is its own staged file.
  const bool is_own_copy = staged == source;
  if (!is_own_copy && !audio_copy_is_current(staged, st, hash)) place_audio_copy(source, staged);
  write_stamp(staged);
  return path_text(staged);
}

}  // namespace

const ExtensionList& slideshow_audio_extensions() {
  static const ExtensionList list = {"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac"};
  return list;
}

fs::path slideshow_audio_folder(const fs::path& cache_dir) { return cache_dir / "slideshow-audio"; }

const std::vector<std::string>& builtin_song_files() {
  // The songs that resources/generate_music.sh writes.
  static const std::vector<std::string> files = {
      "morning-vows.mp3",   "velvet-waltz.mp3",       "garden-promise.mp3",     "golden-hour.mp3",
      "silk-and-ivory.mp3", "starlight-serenade.mp3", "first-dance-breeze.mp3", "warm-embrace.mp3",
      "eternal-bloom.mp3",  "sunset-aisle.mp3",
  };
  return files;
}

std::optional<fs::path> builtin_music_folder() {
  std::optional<fs::path> folder;
  {
    std::lock_guard lock(g_music_mutex);
    if (g_music_overridden) {
      folder = g_music_override;
    } else if (auto resources = locate_resource_folder()) {
      folder = *resources / "music";
    }
  }
  if (!folder) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(*folder, ec);
  if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
  return canonical;
}

void set_builtin_music_folder_for_test(std::optional<fs::path> folder) {
  std::lock_guard lock(g_music_mutex);
  g_music_overridden = folder.has_value();
  g_music_override = std::move(folder);
}

std::string resolve_slideshow_track(std::string_view requested, const fs::path& staging_folder) {
  auto music = builtin_music_folder();
  if (!music) return std::string(requested);
  // Only a clean absolute path can name a song; anything else is the user's
  // file and meets the ordinary checks later.
  fs::path path;
  try {
    path = fs::path(validate_absolute_path(requested));
  } catch (const CommandError&) {
    return std::string(requested);
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) {
    // A missing file that would lie in the music folder is no song either.
    if (!path_starts_with_exact(path, *music)) return std::string(requested);
    fail(ErrorCode::PathRejected, "Not a built-in song: " + path_text(path));
  }
  if (!path_starts_with_exact(canonical, *music)) return std::string(requested);
  const auto& songs = builtin_song_files();
  bool listed = canonical.parent_path() == *music &&
                std::find(songs.begin(), songs.end(), canonical.filename().string()) != songs.end();
  struct stat st {};
  if (!listed || ::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(ErrorCode::PathRejected, "Not a built-in song: " + path_text(path));
  }
  return stage_resolved(canonical, staging_folder);
}

void check_music_size(const fs::path& file) { music_file_stat(file); }

void check_music_decodes(const fs::path& encoder, const fs::path& file) {
  auto refuse = [&](const std::string& why) {
    fail(ErrorCode::DecodeFailed, fmt::format("Audio file cannot be decoded: {}: {}", path_text(file), why));
  };
  ToolCommand command;
  command.program = encoder.string();
  command.args = {"probe", file.string()};
  command.max_output_bytes = 1u << 20;
  ToolOutput run = run_tool_with_timeout(command, 60, "Audio probe");
  if (!run.status.success()) {
    std::string said = trim_unicode(run.stderr_bytes);
    refuse(said.empty() ? "the probe exited with " + run.status.describe() : said);
  }
  auto summary = parse_json_strict(trim_unicode(run.stdout_bytes));
  if (!summary || !summary->is_object()) refuse("the probe's answer is unreadable");
  auto audio = summary->find("audio");
  if (audio == summary->end() || !audio->is_object()) refuse("it has no audio track");
  auto length = summary->find("durationMs");
  // The mix places each music item by the file's length.
  if (length == summary->end() || !length->is_number() || !(length->get<double>() > 0)) refuse("its length is unknown");
}

std::string stage_audio_file(std::string_view path, const fs::path& staging_folder) {
  return stage_resolved(resolve_music_file(path), staging_folder);
}

bool audio_copy_is_current(const fs::path& staged, const struct stat& source, const std::string& source_hash) {
  struct stat st {};
  if (::stat(staged.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw cannot_stat_error(path_text(staged), errno);
  }
  if (!S_ISREG(st.st_mode)) return false;
  // Only a file of its own holds the music for good. A hard link (the user's
  // file itself, or one that an earlier version of the program staged) changes
  // whenever that file is edited in place, so it is replaced by a copy.
  if (st.st_nlink != 1 || (st.st_dev == source.st_dev && st.st_ino == source.st_ino)) return false;
  if (st.st_size != source.st_size) return false;
  return sha256_file(staged) == source_hash;
}

void place_audio_copy(const fs::path& source, const fs::path& staged) {
  fs::path temp = create_temp_sibling(staged);
  // A clone where the volume allows it (it shares blocks until either side is
  // written), else the kernel's copy: never a hard link to the user's file.
  if (int err = copy_file_with_metadata(source, temp, CopyTarget::CreateNew)) {
    ::unlink(temp.c_str());
    throw io_command_error(fmt::format("Cannot copy {} into the audio cache", path_text(source)), err);
  }
  if (::rename(temp.c_str(), staged.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw io_command_error("Cannot move " + path_text(staged), err);
  }
}

}  // namespace nubo
