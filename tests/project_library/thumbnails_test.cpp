/*
 * Checks how thumbnail text becomes PNG bytes, where those bytes are kept for each project, and
 * how an unreadable library index is set aside. Small helpers build the images and their base64 in
 * memory, so that sizes at and just over a limit can be made on demand. The storage and reset
 * tests work on a ProjectIndexStore in a temporary folder, where a project needs an index entry
 * before a thumbnail can be stored for it.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>

#include "core/error.hpp"
#include "project_library/library.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::read_file;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

std::string make_png(int w, int h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands each finished piece to this callback, and the string passed as the I/O pointer
  // collects them, so no file is needed.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t len) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), len);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One grey row serves for the whole image, since every line is the same.
  std::vector<unsigned char> row(w, 128);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The computed length counts the terminating zero: 3 bytes give 5, four characters and the zero.
  // Dropping it leaves the text alone.
  out.resize(out.size() - 1);
  return out;
}

std::pair<ErrorCode, std::string> failure(const std::string& text) {
  try {
    decode_thumbnail_png(text);
  } catch (const CommandError& e) {
    return {e.code(), e.message()};
  }
  // Reached when nothing was thrown. No test expects this pair, so input accepted by mistake fails
  // the comparison.
  return {ErrorCode::Internal, "accepted"};
}

}  // namespace

TEST(LibraryThumbnails, DecodingRules) {
  std::string png = make_png(4, 3);
  EXPECT_EQ(decode_thumbnail_png(b64(png)), png);
  EXPECT_EQ(decode_thumbnail_png("data:image/png;base64," + b64(png)), png);
  EXPECT_EQ(decode_thumbnail_png("data:image/png;base64,\n" + b64(png) + "\n"), png);
  EXPECT_EQ(decode_thumbnail_png(b64(make_png(4096, 1))).size(), make_png(4096, 1).size());

  // The prefix is matched with its case. With PNG in capitals it is not removed, and its colon is
  // not a base64 character.
  EXPECT_EQ(failure("data:image/PNG;base64," + b64(png)).first, ErrorCode::InvalidArgument);
  EXPECT_EQ(failure("data:image/PNG;base64," + b64(png)).second.rfind("Thumbnail is not valid base64: ", 0), 0u);
  EXPECT_EQ(failure(b64("\xFF\xD8\xFF\xE0 jpeg bytes")).second, "Thumbnail must be a PNG");
  // Twenty bytes hold the 8-byte signature and part of the header chunk, so the signature test
  // passes and decoding fails.
  EXPECT_EQ(failure(b64(png.substr(0, 20))).first, ErrorCode::DecodeFailed);
  EXPECT_EQ(failure(b64(png.substr(0, 20))).second.rfind("Thumbnail PNG is invalid: ", 0), 0u);
  EXPECT_EQ(failure(b64(make_png(4097, 10))).second, "Thumbnail must be between 1 and 4096 px per edge");
  // A run of A's is no PNG either, so this message shows that the length is tested before the
  // content.
  EXPECT_EQ(failure(std::string(11'184'815, 'A')).second, "Thumbnail is too large");
}

TEST(LibraryThumbnails, StoredPerProjectPath) {
  TempDir data;
  ProjectIndexStore store(data.path());
  write_file(data / "a.nubo", "z");
  write_file(data / "b.nubo", "z");
  refresh_index_entry(store, data / "a.nubo", SummaryFields{});
  refresh_index_entry(store, data / "b.nubo", SummaryFields{});
  std::string first = store_library_thumbnail(store, (data / "a.nubo").string(), make_png(2, 2));
  std::string second = store_library_thumbnail(store, (data / "a.nubo").string(), make_png(3, 3));
  std::string other = store_library_thumbnail(store, (data / "b.nubo").string(), make_png(2, 2));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  // The file name is a hash of the project's full path, which is why storing again for the same
  // project replaces the image.
  EXPECT_EQ(first, (data / "project-thumbnails" / (short_hash_hex((data / "a.nubo").string()) + ".png")).string());
  EXPECT_EQ(read_file(first), make_png(3, 3));
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "project-thumbnails"), fs::directory_iterator()), 2);
  LibraryListing l = list_library_projects(store);
  for (const auto& item : l.projects) EXPECT_TRUE(item.entry.thumbnail_path.has_value());
  try {
    store_library_thumbnail(store, "/x/c.nubo", make_png(2, 2));
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "/x/c.nubo is not in the library");
  }
}

TEST(LibraryReset, SetsACorruptIndexAside) {
  TempDir data;
  ProjectIndexStore store(data.path());
  try {
    // No index file exists yet, and that counts as readable.
    reset_corrupt_library_index(store);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.message(), "The project library is readable; nothing to reset");
  }
  // Valid JSON of another version is not treated as corrupt: the reset refuses and the file stays.
  write_file(store.index_path(), R"({"version":3})");
  EXPECT_THROW(reset_corrupt_library_index(store), CommandError);
  EXPECT_TRUE(fs::exists(store.index_path()));

  write_file(store.index_path(), "{broken");
  std::string aside = reset_corrupt_library_index(store);
  EXPECT_EQ(fs::path(aside).parent_path(), data.path());
  EXPECT_EQ(fs::path(aside).filename().string().rfind("project-index.corrupt-", 0), 0u);
  EXPECT_EQ(fs::path(aside).extension(), ".json");
  EXPECT_EQ(read_file(aside), "{broken");
  EXPECT_FALSE(fs::exists(store.index_path()));
  EXPECT_TRUE(list_library_projects(store).projects.empty());
}
