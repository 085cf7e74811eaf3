/*
 * Stores generated images in temporary folders and checks what is left on disk. A store is
 * expected to check extension, size and leading bytes before it creates anything, then to write
 * the bytes under their SHA-256 digest, so equal bytes lead to the same path. The tests recompute
 * the digest from the stored file, use the inode to tell a kept file from a rewritten one, and put
 * wrong bytes or a link in its place to see them replaced.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_of.hpp"
#include "generated_images/generated_images.hpp"
#include "standins.hpp"

using namespace nubo;
using namespace nubo::testing;

namespace {

// A store request and the error it must raise. The message is compared whole, so the escaping of
// the quoted extension counts too.
struct Refusal {
  std::string ext;
  std::string bytes;
  ErrorCode code;
  std::string message;
};

}  // namespace

TEST(StoreGeneratedImage, RefusesBadExtensionsEmptyAndMismatchedBytes) {
  TempDir dir;
  // The extension must match exactly: no trimming, no change of case, no `jpeg` for `jpg`. A PNG
  // needs its whole 8-byte signature, so the first 7 bytes are refused. A WebP needs `RIFF` and
  // then `WEBP` at offset 8, and a 4-byte input must be handled without reading past its end. The
  // explicit length 12 keeps the NUL bytes, at which the literal would otherwise be cut off.
  const std::vector<Refusal> cases = {
      {"jpeg", jpg_bytes(), ErrorCode::InvalidArgument, "x-nubo-ext must be png, jpg or webp, got \"jpeg\""},
      {" png", png_bytes(), ErrorCode::InvalidArgument, "x-nubo-ext must be png, jpg or webp, got \" png\""},
      {"PNG", png_bytes(), ErrorCode::InvalidArgument, "x-nubo-ext must be png, jpg or webp, got \"PNG\""},
      {"p\"n\\g\t", png_bytes(), ErrorCode::InvalidArgument,
       "x-nubo-ext must be png, jpg or webp, got \"p\\\"n\\\\g\\t\""},
      {"png", "", ErrorCode::InvalidArgument, "The image is empty"},
      {"jpg", png_bytes(), ErrorCode::DecodeFailed, "The bytes are not a JPG image"},
      {"png", png_bytes().substr(0, 7), ErrorCode::DecodeFailed, "The bytes are not a PNG image"},
      {"webp", std::string("RIFF\0\0\0\0WEBX", 12), ErrorCode::DecodeFailed, "The bytes are not a WEBP image"},
      {"webp", "RIFF", ErrorCode::DecodeFailed, "The bytes are not a WEBP image"},
  };
  for (const auto& c : cases) {
    CommandError e = error_of([&] { store_generated_image(c.ext, c.bytes, dir / "generated"); });
    EXPECT_EQ(e.code(), c.code) << c.message;
    EXPECT_EQ(e.message(), c.message);
  }
  // Nothing was written, not even the folder.
  EXPECT_FALSE(fs::exists(dir / "generated"));
}

TEST(StoreGeneratedImage, OneByteOverTheLimitIsRefusedBeforeAnyWork) {
  TempDir dir;
  std::string big(kMaxGeneratedImageBytes + 1, '\0');
  // Overwrites three bytes in place, so the length stays one over the limit. With a JPEG start,
  // only the size can be the reason for the refusal.
  big.replace(0, 3, "\xFF\xD8\xFF");
  CommandError e = error_of([&] { store_generated_image("jpg", big, dir / "generated"); });
  EXPECT_EQ(e.code(), ErrorCode::FileTooLarge);
  // 256 MB and one byte is reported as 257 MB: the size is rounded up, so the message never reads
  // as if the image were within the limit.
  EXPECT_EQ(e.message(), "The image is 257 MB; at most 256 MB is allowed");
  EXPECT_FALSE(fs::exists(dir / "generated"));
}

TEST(StoreGeneratedImage, NamesFilesByTheirDigestAndWritesSameBytesOnce) {
  TempDir dir;
  const fs::path folder = dir / "cache" / "generated";  // created with its parents
  const std::string webp("RIFF\x01\x02\x03\x04WEBP", 12);
  StagedImage staged = store_generated_image("webp", webp, folder);
  EXPECT_EQ(staged.byte_length, 12u);
  EXPECT_EQ(staged.path, folder / (staged.sha256 + ".webp"));
  EXPECT_EQ(sha256sum_of(staged.path), staged.sha256);
  EXPECT_EQ(read_file(staged.path), webp);
  EXPECT_EQ(json_dump(staged.to_json()),
            "{\"path\":\"" + staged.path.string() + "\",\"sha256\":\"" + staged.sha256 + "\",\"byteLength\":12}");

  // The same bytes again: the same file, untouched (a rewrite would bring a new inode).
  struct stat before {}, after {};
  ::stat(staged.path.c_str(), &before);
  StagedImage again = store_generated_image("webp", webp, folder);
  ::stat(staged.path.c_str(), &after);
  EXPECT_EQ(again.path, staged.path);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A damaged file of the same name and length is replaced by the right bytes.
  write_file(staged.path, std::string("RIFF\x01\x02\x03\x05WEBP", 12));
  // One byte differs and the length is still 12, so the name and size match; only a look at the
  // content shows that the file must be written again.
  store_generated_image("webp", webp, folder);
  EXPECT_EQ(sha256sum_of(staged.path), staged.sha256);

  // A link in place of the file is replaced; what it pointed to is left alone.
  const fs::path photo = dir / "photo.webp";
  write_file(photo, webp);
  fs::remove(staged.path);
  fs::create_symlink(photo, staged.path);
  // The link leads to the right bytes, so a comparison that follows it would find nothing to do.
  // The path itself has to be examined.
  store_generated_image("webp", webp, folder);
  EXPECT_FALSE(fs::is_symlink(staged.path));
  // symlink_status does not follow links, so this holds only for a real file at that path.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staged.path)));
  EXPECT_EQ(read_file(photo), webp);

  // Only the stored files remain: no temporaries.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  // Four stores of the same bytes, two of them replacing what was there, end in one name.
  EXPECT_EQ(names, std::set<std::string>{staged.sha256 + ".webp"});
}

TEST(StoreGeneratedImage, FolderThatCannotBeCreated) {
  TempDir dir;
  // A plain file in the parent's place makes creating the folder fail for root as well, which a
  // folder without write permission would not.
  write_file(dir / "file", "x");
  CommandError e = error_of([&] { store_generated_image("png", png_bytes(), dir / "file" / "generated"); });
  EXPECT_EQ(e.code(), ErrorCode::Io);
  EXPECT_EQ(e.message(), "Cannot create " + (dir / "file" / "generated").string() + ": Not a directory (os error 20)");
}

TEST(ImageKinds, SniffedFromLeadingBytes) {
  // Three bytes are enough for a JPEG and two are not. AVI shares the `RIFF` start with WebP, so
  // the four bytes at offset 8 decide.
  EXPECT_EQ(sniff_image_kind(png_bytes()), "png");
  EXPECT_EQ(sniff_image_kind(jpg_bytes()), "jpg");
  EXPECT_EQ(sniff_image_kind("\xFF\xD8\xFF"), "jpg");
  EXPECT_EQ(sniff_image_kind(webp_bytes()), "webp");
  EXPECT_EQ(sniff_image_kind("\xFF\xD8"), std::nullopt);
  EXPECT_EQ(sniff_image_kind(std::string("RIFF\0\0\0\0AVI LIST", 16)), std::nullopt);
  EXPECT_EQ(sniff_image_kind(""), std::nullopt);
  EXPECT_EQ(image_kind_media_type("png"), "image/png");
  EXPECT_EQ(image_kind_media_type("jpg"), "image/jpeg");
  EXPECT_EQ(image_kind_media_type("webp"), "image/webp");
}
