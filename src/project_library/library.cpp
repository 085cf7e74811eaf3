/*
 * Changes and queries the project index, and checks and stores project thumbnails. Each change
 * reads the index, edits that copy and writes it back within a single store.locked call, and
 * checks that fail throw before write_index, so the stored index stays as it was. Projects are
 * matched by the exact text of their path, folders by their id. A thumbnail passes through
 * decode_thumbnail_png, which judges the bytes, before store_library_thumbnail saves them and
 * links them to the project.
 */
#include "project_library/library.hpp"

#include <png.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "core/atomic_writer.hpp"
#include "core/error.hpp"
#include "core/helpers.hpp"
#include "core/path_safety.hpp"

namespace nubo {

std::string short_hash_hex(std::string_view text) { return sha256_hex(text).substr(0, 16); }

std::string validate_folder_name(std::string_view name) {
  std::string trimmed = trim_unicode(name);
  if (trimmed.empty()) fail_invalid("Folder name must not be empty");
  // Truncation changes the byte size only if there was something to cut off, so unequal sizes mean
  // more than 120 characters.
  if (truncate_chars(trimmed, 120).size() != trimmed.size()) fail_invalid("Folder name is too long");
  return trimmed;
}

// Removes the entries from the index and leaves the project files alone. Unknown and repeated
// paths do no harm: for the paths a, a and x with only a in the index, one entry goes and the
// result is 1.
std::size_t forget_library_projects(ProjectIndexStore& store, const std::vector<std::string>& paths) {
  std::set<std::string> wanted(paths.begin(), paths.end());
  return store.locked([&] {
    ProjectIndexFile index = store.read_index();
    std::size_t before = index.projects.size();
    std::erase_if(index.projects, [&](const ProjectIndexEntry& e) { return wanted.count(e.path) > 0; });
    store.write_index(index);
    return before - index.projects.size();
  });
}

// Works for all the paths or for none. An empty folder_id takes the projects out of their folder;
// a given one must exist in the index.
std::size_t move_projects_to_folder(ProjectIndexStore& store, const std::vector<std::string>& paths,
                                    const std::optional<std::string>& folder_id) {
  std::set<std::string> wanted(paths.begin(), paths.end());
  return store.locked([&] {
    ProjectIndexFile index = store.read_index();
    if (folder_id && std::none_of(index.folders.begin(), index.folders.end(),
                                  [&](const ProjectFolder& f) { return f.id == *folder_id; })) {
      fail(ErrorCode::NotFound, fmt::format("No folder {}", *folder_id));
    }
    std::size_t count = 0;
    for (auto& e : index.projects) {
      if (!wanted.count(e.path)) continue;
      e.folder_id = folder_id;
      ++count;
    }
    // Must stay ahead of write_index: with three paths of which two are known, count is 2 and the
    // edited copy is dropped unsaved.
    if (count != paths.size()) fail(ErrorCode::NotFound, "One or more projects are not in the library");
    store.write_index(index);
    return count;
  });
}

// Returns a copy of the listing's item, since the listing itself ends with this call. A miss is an
// Internal error here, whereas require_library_project answers NotFound.
ProjectLibraryItem find_library_project(ProjectIndexStore& store, const fs::path& path) {
  std::string text = path_text(path);
  LibraryListing listing = list_library_projects(store);
  for (auto& item : listing.projects) {
    if (item.entry.path == text) return item;
  }
  fail(ErrorCode::Internal, fmt::format("{} vanished from the library", text));
}

void require_library_project(ProjectIndexStore& store, const fs::path& path) {
  std::string text = path_text(path);
  // Only the read is done under locked; the search runs on the copy. The answer therefore
  // describes the moment of the read, and store_library_thumbnail looks the entry up again before
  // it writes.
  ProjectIndexFile index = store.locked([&] { return store.read_index(); });
  for (const auto& e : index.projects) {
    if (e.path == text) return;
  }
  fail(ErrorCode::NotFound, fmt::format("{} is not in the project library", text));
}

ProjectFolder create_library_folder(ProjectIndexStore& store, std::string_view name) {
  std::string trimmed = validate_folder_name(name);
  return store.locked([&] {
    ProjectIndexFile index = store.read_index();
    ProjectFolder folder;
    folder.created_ms = now_epoch_ms();
    // The folder count is part of the hashed text, so a second folder of the same name created in
    // the same millisecond still gets another id.
    folder.id = "folder_" + short_hash_hex(fmt::format("{}:{}:{}", trimmed, folder.created_ms, index.folders.size()));
    folder.name = trimmed;
    index.folders.push_back(folder);
    store.write_index(index);
    return folder;
  });
}

// The id stays the same, so projects that refer to the folder need no change.
ProjectFolder rename_library_folder(ProjectIndexStore& store, const std::string& folder_id, std::string_view name) {
  std::string trimmed = validate_folder_name(name);
  return store.locked([&] {
    ProjectIndexFile index = store.read_index();
    auto it = std::find_if(index.folders.begin(), index.folders.end(),
                           [&](const ProjectFolder& f) { return f.id == folder_id; });
    if (it == index.folders.end()) fail(ErrorCode::NotFound, fmt::format("No folder {}", folder_id));
    it->name = trimmed;
    ProjectFolder result = *it;
    store.write_index(index);
    return result;
  });
}

void delete_library_folder(ProjectIndexStore& store, const std::string& folder_id) {
  store.locked([&] {
    ProjectIndexFile index = store.read_index();
    std::size_t removed = std::erase_if(index.folders, [&](const ProjectFolder& f) { return f.id == folder_id; });
    if (removed == 0) fail(ErrorCode::NotFound, fmt::format("No folder {}", folder_id));
    // Projects outlive their folder. Clearing the reference in the same write keeps entries from
    // pointing at an id that is gone.
    for (auto& e : index.projects) {
      if (e.folder_id == folder_id) e.folder_id.reset();
    }
    store.write_index(index);
  });
}

namespace {

// Read position in a borrowed buffer, which must outlive the libpng read. pos never passes size.
struct PngSource {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // libpng expects exactly length bytes. png_error does not return, so the copy below runs only
  // when they are all there.
  if (src->pos + length > src->size) png_error(png, "the PNG data ends early");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

struct PngHeaderError {
  std::string message;
};

// Throws nothing itself: libpng forbids this handler to return, so it jumps back to the setjmp in
// png_size, which raises the exception. The text is copied first because png_size destroys the
// read struct before using it.
void png_error_to_exception(png_structp png, png_const_charp message) {
  auto* err = static_cast<PngHeaderError*>(png_get_error_ptr(png));
  err->message = message;
  longjmp(png_jmpbuf(png), 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Width and height from the PNG header, or an error text.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
  PngHeaderError err;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_to_exception, png_ignore_warning);
  png_infop info = png_create_info_struct(png);
  PngSource src{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  std::uint32_t w = 0, h = 0;
  // setjmp gives 0 on the first pass; a libpng error comes back here with 1. Both structs are
  // released before fail leaves the function.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail(ErrorCode::DecodeFailed, fmt::format("Thumbnail PNG is invalid: {}", err.message));
  }
  // Dimensions are checked below against our own limit, not libpng's.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &src, png_read_from_memory);
  // Reads the chunks ahead of the image data, which is enough for the dimensions; no pixels are
  // decoded.
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return {w, h};
}

}  // namespace

std::string decode_thumbnail_png(std::string_view text) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  if (text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  std::string trimmed = trim_unicode(text);
  if (trimmed.size() > 11'184'814) fail_invalid("Thumbnail is too large");
  // Room for any remainder: 10 characters give a buffer of 9 bytes, and 10 characters carry at
  // most 7.
  std::string bytes(trimmed.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so a line break inside the text is refused. Because an
  // end pointer is passed, libsodium does not treat leftover input as an error; the comparison
  // with the end of the text does that.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), trimmed.data(), trimmed.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != trimmed.data() + trimmed.size()) {
    std::size_t at = end ? static_cast<std::size_t>(end - trimmed.data()) : 0;
    fail_invalid(fmt::format("Thumbnail is not valid base64: invalid input at offset {}", at));
  }
  bytes.resize(len);
  static const unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) fail_invalid("Thumbnail must be a PNG");
  auto [w, h] = png_size(bytes);
  if (w == 0 || h == 0 || w > 4096 || h > 4096) fail_invalid("Thumbnail must be between 1 and 4096 px per edge");
  return bytes;
}

std::string store_library_thumbnail(ProjectIndexStore& store, const std::string& path_text_value,
                                    const std::string& png) {
  // The name depends on the path alone, so a new thumbnail for a project replaces its previous
  // file.
  fs::path target = store.thumbnail_dir() / (short_hash_hex(path_text_value) + ".png");
  std::string target_text = path_text(target);
  return store.locked([&] {
    ProjectIndexFile index = store.read_index();
    auto it = std::find_if(index.projects.begin(), index.projects.end(),
                           [&](const ProjectIndexEntry& e) { return e.path == path_text_value; });
    if (it == index.projects.end()) fail(ErrorCode::NotFound, fmt::format("{} is not in the library", path_text_value));
    std::error_code ec;
    fs::create_directories(store.thumbnail_dir(), ec);
    if (ec) throw io_command_error("Cannot create thumbnail folder", ec);
    // The file is written after the entry was found, so an unknown project leaves no image behind,
    // and before the index, so the index never names an image that could not be written.
    atomic_write_file(target, png);
    it->thumbnail_path = target_text;
    store.write_index(index);
    return target_text;
  });
}

std::string reset_corrupt_library_index(ProjectIndexStore& store) {
  return store.locked([&] {
    try {
      store.read_index();
    } catch (const CommandError& e) {
      // Only a corrupt index may be moved away; other errors, such as a failed read, go on to the
      // caller with the file in place.
      if (e.code() != ErrorCode::IndexCorrupt) throw;
      // Staying in the same folder keeps the rename on one file system, and the time in the name
      // keeps earlier set-aside copies apart.
      fs::path aside = store.index_path().parent_path() / fmt::format("project-index.corrupt-{}.json", now_epoch_ms());
      if (::rename(store.index_path().c_str(), aside.c_str()) != 0) {
        throw io_command_error("Cannot back up the project library", errno);
      }
      return path_text(aside);
    }
    // Reached only when read_index succeeded, so a working library cannot be reset.
    fail_invalid("The project library is readable; nothing to reset");
  });
}

}  // namespace nubo
