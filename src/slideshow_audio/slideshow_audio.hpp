// Slideshow music: copies of the user's music files in the cache folder
// "slideshow-audio", named by their content, so that the front end can read
// them and the video export can mix them; and the songs that ship with the
// program, read from its own music folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_safety.hpp"

namespace nubo {

namespace fs = std::filesystem;

// mp3, m4a, aac, wav, aif, aiff, caf, flac (compared ignoring ASCII case).
const ExtensionList& slideshow_audio_extensions();

// The cache folder joined with "slideshow-audio".
fs::path slideshow_audio_folder(const fs::path& cache_dir);

// Music files are staged up to this size (500 MiB).
inline constexpr std::uint64_t kMaxStagedAudioBytes = 524'288'000;

// The file names of the built-in songs in the program's music folder.
const std::vector<std::string>& builtin_song_files();

// The canonical music folder of the installed program (<resource folder>/music),
// or none when the program has no resource folder beside it.
std::optional<fs::path> builtin_music_folder();
// Tests point the lookup at another folder (none: back to the installed one).
void set_builtin_music_folder_for_test(std::optional<fs::path> folder);

// The path to read for a requested music path: the request itself unless it
// lies in the program's music folder. There only a listed song is accepted
// (PathRejected otherwise), and the answer is its staged copy in
// `staging_folder`, which needs no grant of the user.
std::string resolve_slideshow_track(std::string_view requested, const fs::path& staging_folder);

// The size rules of music, checked before its content is looked at: an empty
// file is InvalidArgument "Audio file is empty: <path>", one larger than
// 500 MB FileTooLarge "Audio file is larger than 500 MB: <path>".
void check_music_size(const fs::path& file);

// Whether the music can be mixed into a video: the encoder's probe (`encoder`
// is nubo-video-encoder) must find an audio track and a length in the file.
// Throws DecodeFailed "Audio file cannot be decoded: <path>: <why>" when it
// does not, so that a file that only has a music file's name (a text file
// renamed .mp3) is refused before it is added or exported.
void check_music_decodes(const fs::path& encoder, const fs::path& file);

// Stages a music file: "<sha256>.<lower-case extension>" in the staging
// folder, a copy of its own (a clone where the volume allows it), so that
// editing the user's file later never changes it; renews its stamp file.
// Answers the staged path. Throws CommandError.
std::string stage_audio_file(std::string_view path, const fs::path& staging_folder);

// Whether the staged path already holds the source: a file of its own (one
// link, not the source's inode) of the same size and hash. Throws CommandError
// when the staged path cannot be examined.
bool audio_copy_is_current(const fs::path& staged, const struct stat& source, const std::string& source_hash);

// Places a copy of the source at the staged path through a temporary sibling
// (the system's file copy: a clone where the volume allows it) and a rename.
// Throws CommandError.
void place_audio_copy(const fs::path& source, const fs::path& staged);

}  // namespace nubo
