/*
 * Tests which paths the program accepts: the form of a path, its extension, what it resolves to on
 * disk, whether it lies in a protected location, and whether the user has granted it. Most
 * refusals are checked through one helper that turns a thrown CommandError into a code and
 * message, so the exact wording is part of what is tested. Tests that need real links, folders or
 * files build them in a TempDir, while the others work on made-up path strings. HOME is shared by
 * the whole process, so it is changed only through a scope object that puts it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "core/error.hpp"
#include "core/path_grants.hpp"
#include "core/path_safety.hpp"
#include "temp_dir.hpp"

using namespace nubo;
using nubo::testing::TempDir;
using nubo::testing::write_file;

namespace {

// The failure of f as (code, message), or ("", "") when it succeeds.
template <class F>
std::pair<std::string, std::string> outcome(F f) {
  // Only CommandError becomes a result. Any other exception leaves the helper and fails the test,
  // so it cannot pass for an expected refusal.
  try {
    f();
    return {"", ""};
  } catch (const CommandError& e) {
    return {std::string(error_code_text(e.code())), e.message()};
  }
}

// Sets HOME for one scope, or removes it when given a null pointer, and restores the earlier state
// on destruction. The environment belongs to the process, so no other thread may read or change
// HOME meanwhile.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    // The old value is copied before setenv runs, because the pointer from getenv may not outlive
    // a change to the variable.
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value) ::setenv("HOME", value, 1);
    else ::unsetenv("HOME");
  }
  ~ScopedHome() {
    // An empty old_ stands for HOME not having been set, so the variable is removed again.
    if (old_.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

}  // namespace

TEST(PathSafety, ValidateAbsolutePath) {
  // One slash and 4095 letters make 4096 bytes, the longest path accepted; the case with one more
  // letter is refused.
  std::string max = "/" + std::string(4095, 'a');
  // An empty message marks a path that must pass. The NUL case gives its length explicitly, since
  // a string built from the bare literal would end at the NUL. Two dots are refused only as a
  // whole component, so "..x" passes.
  struct Case {
    std::string in, message;
  } cases[] = {
      {"   ", "Path is empty"},
      {"\t\xE2\x80\x83", "Path is empty"},  // an em space is white space too
      {max, ""},
      {max + "a", "Path is too long"},
      {std::string("/home/u/a\0b.jpg", 16), "Path contains a NUL byte"},
      {"photos/a.jpg", "Path must be absolute: photos/a.jpg"},
      {"/a/../b.jpg", "Path must not contain '..': /a/../b.jpg"},
      {"/home/u/..", "Path must not contain '..': /home/u/.."},
      {"/a/./b.jpg", ""},
      {"/a//b.jpg", ""},
      {"/home/u/..x/a.jpg", ""},
  };
  for (const auto& c : cases) {
    // The inner check runs only if validation does not throw. It shows that the path comes back
    // unchanged: "/a/./b.jpg" and "/a//b.jpg" are accepted but not normalised.
    auto [code, message] = outcome([&] { EXPECT_EQ(validate_absolute_path(c.in), c.in); });
    EXPECT_EQ(message, c.message) << c.in;
    if (!c.message.empty()) {
      EXPECT_EQ(code, "path_rejected");
    }
  }
}

TEST(PathSafety, Extensions) {
  const ExtensionList jpg{"jpg", "jpeg"};
  // Case is ignored and only the part after the last dot counts. A name whose only dot comes
  // first, such as ".jpg", has no extension, and neither has a path ending in a slash.
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {{"/x/photo.JPG", true}, {"/x/photo.jpeg", true}, {"/x/.jpg", false},      {"/x/jpg", false},
               {"/x/a.tar.jpg", true}, {"/x/a.", false},        {"/x/a.jpg/", false},    {"/", false},
               {"/x/a.jpgx", false},   {"/x/..", false},        {"/x/a.\xff", false}};
  for (const auto& c : cases) EXPECT_EQ(has_allowed_extension(c.path, jpg), c.allowed) << c.path;
  // An empty list allows nothing; it does not mean that every extension is welcome.
  EXPECT_FALSE(has_allowed_extension("/x/a.jpg", {}));
  EXPECT_EQ(outcome([&] { check_allowed_extension("/x/jpg", jpg); }).second,
            "File must have one of the extensions [jpg, jpeg]: /x/jpg");
  EXPECT_EQ(path_extension("/x/archive.tar.gz"), std::optional<std::string>("gz"));
  // A trailing dot gives an empty extension, which differs from none at all, as for ".profile"
  // below.
  EXPECT_EQ(path_extension("/x/a."), std::optional<std::string>(""));
  EXPECT_EQ(path_extension("/x/.profile"), std::nullopt);
}

TEST(PathSafety, ResolveExistingFileFollowsLinksAndChecksTwice) {
  TempDir dir;
  // link.jpg has an allowed name but points to this text file, so only a second extension check,
  // made after the link is resolved, can refuse it.
  write_file(dir / "a.txt", "t");
  write_file(dir / "real.jpg", "j");
  ::symlink((dir / "a.txt").c_str(), (dir / "link.jpg").c_str());
  ::symlink((dir / "real.jpg").c_str(), (dir / "alias.jpg").c_str());
  std::filesystem::create_directory(dir / "folder.jpg");
  const ExtensionList jpg{"jpg"};
  std::string base = dir.path().string();

  EXPECT_EQ(resolve_existing_file(base + "/alias.jpg", jpg), dir / "real.jpg");
  // The message names a.txt, the target, and not the link that was asked for.
  EXPECT_EQ(outcome([&] { resolve_existing_file(base + "/link.jpg", jpg); }),
            std::make_pair(std::string("path_rejected"),
                           "File must have one of the extensions [jpg]: " + base + "/a.txt"));
  // The folder's name passes the extension check, so this reaches the test for a regular file.
  EXPECT_EQ(outcome([&] { resolve_existing_file(base + "/folder.jpg", jpg); }).second,
            "Not a regular file: " + base + "/folder.jpg");
  auto missing = outcome([&] { resolve_existing_file(base + "/none.jpg", jpg); });
  EXPECT_EQ(missing.first, "not_found");
  EXPECT_EQ(missing.second, "Cannot resolve " + base + "/none.jpg: No such file or directory (os error 2)");
  EXPECT_EQ(require_folder(base + "/folder.jpg"), dir / "folder.jpg");
  EXPECT_EQ(outcome([&] { require_folder(base + "/real.jpg"); }).second, "Not a folder: " + base + "/real.jpg");
}

TEST(PathSafety, PrefixComparison) {
  // Prefixes are compared by whole components: "/usrlocal" shares its first letters with "/usr"
  // but does not lie under it.
  EXPECT_TRUE(path_starts_with_ignore_case("/USR/bin/x", "/usr"));
  EXPECT_FALSE(path_starts_with_ignore_case("/usrlocal", "/usr"));
  EXPECT_FALSE(path_starts_with_ignore_case("/usr", "/usr/bin"));
  EXPECT_TRUE(path_starts_with_exact("/home/u/A/b", "/home/u/A"));
  EXPECT_FALSE(path_starts_with_exact("/home/u/a/b", "/home/u/A"));
  // A doubled slash adds no component, so the two spellings are equal.
  EXPECT_TRUE(path_equals_exact("/home/u/b.nubo", "/home/u//b.nubo"));
  EXPECT_FALSE(path_equals_exact("/home/u/b.nubo/x", "/home/u/b.nubo"));
}

TEST(PathSafety, ProtectedLocations) {
  const std::optional<fs::path> home("/home/u");
  // These roots are exempt from the hidden-folder rule, which would otherwise refuse them for
  // ".cache" and ".local".
  const std::vector<fs::path> own{"/home/u/.cache/com.nubo.album", "/home/u/.local/share/com.nubo.album"};
  // Several rows are exceptions inside a protected area. "/run" is refused, but removable media
  // and gvfs mounts below it are allowed. The Library folder is refused except for Mobile
  // Documents and CloudStorage, and ".shortcut-targets-by-id" is accepted under CloudStorage but
  // counts as hidden under Pictures.
  struct Case {
    const char* path;
    const char* kind;  // nullptr: allowed
  } cases[] = {
      {"/Applications/X/a.jpg", "a system location"},
      {"/usr/share/a.jpg", "a system location"},
      {"/ETC/passwd", "a system location"},
      {"/proc/self/environ", "a system location"},
      {"/root/a.jpg", "a system location"},
      {"/opt/app/a.jpg", "a system location"},
      {"/run/user/1000/a.jpg", "a system location"},
      {"/run/media/u/CARD/DCIM/a.jpg", nullptr},
      {"/run/user/1000/gvfs/smb-share/a.jpg", nullptr},
      {"/home/u/Library/Preferences/a.jpg", "the user Library folder"},
      {"/home/u/Library", "the user Library folder"},
      {"/home/u/library/x.jpg", "the user Library folder"},
      {"/home/u/Library/Mobile Documents/a.jpg", nullptr},
      {"/home/u/Library/CloudStorage/Drive/a.jpg", nullptr},
      {"/home/u/Library/CloudStorage/Drive/.shortcut-targets-by-id/a.jpg", nullptr},
      {"/home/u/Pictures/.shortcut-targets-by-id/a.jpg", "a hidden folder or file"},
      {"/home/u/.hidden/a.jpg", "a hidden folder or file"},
      {"/home/u/Desktop/Tool.APP/a.jpg", "an application bundle"},
      {"/home/u/Desktop/.app", "a hidden folder or file"},
      {"/home/u/Pictures/wedding/a.jpg", nullptr},
      {"/home/u/.cache/com.nubo.album/thumbs/a.jpg", nullptr},
      // Own roots compare exactly: another case is somebody else's hidden folder.
      {"/home/u/.cache/COM.NUBO.ALBUM/a.jpg", "a hidden folder or file"},
  };
  for (const auto& c : cases) {
    auto kind = protected_location_kind(c.path, home, own);
    // A missing kind is written as "none" on both sides, so allowed and refused rows share one
    // comparison and a null pointer never becomes a string.
    EXPECT_EQ(kind ? kind->c_str() : std::string("none"), std::string(c.kind ? c.kind : "none")) << c.path;
  }
  // Without a home folder the Library test is skipped; the others still apply.
  EXPECT_EQ(protected_location_kind("/home/u/Library/a.jpg", std::nullopt, {}), std::nullopt);
  EXPECT_EQ(protected_location_kind("/home/u/.x/a.jpg", std::nullopt, {}), "a hidden folder or file");
}

TEST(PathSafety, ReadAndWriteChecksUseHome) {
  {
    ScopedHome h("/home/u");
    EXPECT_EQ(outcome([] { check_read_allowed("/home/u/Library/a.jpg"); }).second,
              "Reading files from the user Library folder is not allowed: /home/u/Library/a.jpg");
    EXPECT_EQ(outcome([] { check_write_allowed("/usr/a.jpg"); }).second,
              "Changing files in a system location is not allowed: /usr/a.jpg");
  }
  // An unset, empty or relative HOME counts as having no home folder, so the Library rule does not
  // apply. The cast gives the list one element type, which a bare nullptr beside string literals
  // would prevent.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    ScopedHome h(home);
    EXPECT_EQ(outcome([] { check_read_allowed("/home/u/Library/a.jpg"); }).second, "");
  }
}

TEST(PathSafety, WriteDestination) {
  TempDir dir;
  std::string base = dir.path().string();
  std::filesystem::create_directory(dir / "sub");
  ::symlink((dir / "sub").c_str(), (dir / "sublink").c_str());
  ::symlink((dir / "x.jpg").c_str(), (dir / "sub" / "link.jpg").c_str());
  std::filesystem::create_directory(dir / "sub" / "dir.jpg");
  // Links in the parent folder are followed, so the result names the real folder "sub". A link as
  // the last component is refused instead, even one like link.jpg whose target does not exist.
  EXPECT_EQ(check_write_destination(base + "/sublink/new.jpg", "jpg"), dir / "sub" / "new.jpg");
  EXPECT_EQ(outcome([&] { check_write_destination(base + "/sub/link.jpg", "jpg"); }).second,
            "Refusing to write through a symbolic link: " + base + "/sub/link.jpg");
  EXPECT_EQ(outcome([&] { check_write_destination(base + "/sub/dir.jpg", "jpg"); }).second,
            "Destination exists and is not a regular file: " + base + "/sub/dir.jpg");
  auto missing = outcome([&] { check_write_destination(base + "/none/a.jpg", "jpg"); });
  EXPECT_EQ(missing.first, "not_found");
  // Only the start is compared, because a reason follows the colon.
  EXPECT_EQ(missing.second.rfind("Destination folder is not available (" + base + "/none): ", 0), 0u);
  EXPECT_EQ(outcome([&] { check_write_destination(base + "/sub/a.png", "jpg"); }).second,
            "File must have one of the extensions [jpg]: " + base + "/sub/a.png");
  write_file(dir / "file", "x");
  EXPECT_EQ(outcome([&] { check_write_destination(base + "/file/a.jpg", "jpg"); }).second,
            "Destination parent is not a folder: " + base + "/file");
}

TEST(PathGrants, FileAndFolderGrants) {
  TempDir dir;
  std::filesystem::create_directories(dir / "p" / "Sao l\xC6\xB0u Nubo");
  std::filesystem::create_directories(dir / "Photos" / "Day1");
  // PhotosX shares its first letters with Photos, so it shows that a folder grant does not spread
  // to a sibling by plain text prefix.
  std::filesystem::create_directories(dir / "PhotosX");
  write_file(dir / "p" / "Album.nubo", "z");
  write_file(dir / "Photos" / "Day1" / "a.jpg", "j");
  write_file(dir / "PhotosX" / "b.jpg", "j");
  GrantSet grants;
  // Returns the refusal message, or an empty string when access is granted; w asks for write
  // access.
  auto ok = [&](const fs::path& p, bool w) { return outcome([&] { grants.ensure_path_granted(p, w); }).second; };
  const std::string denied = "Path has not been granted by the user: ";

  grants.grant_file((dir / "p" / "Album.nubo").string(), false);
  EXPECT_EQ(ok(dir / "p" / "Album.nubo", false), "");
  EXPECT_EQ(ok(dir / "p" / "Album.nubo", true), denied + (dir / "p" / "Album.nubo").string());
  // A repeated grant on one path updates the single entry. Write access is gained by the first
  // call and not lost by the later read-only one.
  grants.grant_file((dir / "p" / "Album.nubo").string(), true);
  grants.grant_file((dir / "p" / "Album.nubo").string(), false);
  EXPECT_EQ(grants.snapshot().size(), 1u);
  EXPECT_TRUE(grants.snapshot()[0].writable);
  // A file grant covers that path alone and nothing below it.
  EXPECT_EQ(ok(dir / "p" / "Album.nubo" / "x", false), denied + (dir / "p" / "Album.nubo" / "x").string());

  // Backups beside a granted project pass through the project's own grant.
  fs::path backups = dir / "p" / "Sao l\xC6\xB0u Nubo";
  EXPECT_EQ(ok(backups / "Album.backup-3.nubo", true), "");
  // Without its backup suffix this name belongs to Album.v2.nubo, which has no grant, whereas
  // "Album.backup-3.nubo" leads back to the granted Album.nubo. The suffix and the exact folder
  // name are both required, as the next checks show.
  EXPECT_EQ(ok(backups / "Album.v2.backup-3.nubo", true), denied + (backups / "Album.v2.backup-3.nubo").string());
  EXPECT_NE(ok(backups / "Other.backup-1.nubo", true), "");
  EXPECT_NE(ok(backups / "Album.nubo", true), "");
  EXPECT_NE(ok(dir / "p" / "Backups" / "Album.backup-3.nubo", true), "");

  grants.grant_folder((dir / "Photos").string(), false);
  EXPECT_EQ(ok(dir / "Photos" / "Day1" / "a.jpg", false), "");
  // The folder was granted for reading only, and files below it inherit that limit.
  EXPECT_NE(ok(dir / "Photos" / "Day1" / "a.jpg", true), "");
  EXPECT_NE(ok(dir / "PhotosX" / "b.jpg", false), "");
  // Linux file systems tell case apart: a grant on Photos does not cover PHOTOS.
  EXPECT_NE(ok(dir / "PHOTOS" / "Day1" / "a.jpg", false), "");

  // A file that does not exist yet is granted at its canonical parent.
  grants.grant_file((dir / "p" / "New.nubo").string(), true);
  EXPECT_EQ(ok(dir / "p" / "New.nubo", true), "");
}

TEST(PathGrants, RefusedGrantsAndPoisonedRegistry) {
  TempDir dir;
  std::filesystem::create_directories(dir / ".hidden");
  write_file(dir / ".hidden" / "a.jpg", "j");
  write_file(dir / "a.jpg", "j");
  GrantSet grants;
  // A refused grant throws nothing and adds no entry, so the empty snapshot is the only sign. The
  // five calls fail for a relative path, a ".." component, a hidden folder, a system location and
  // a file given as a folder.
  grants.grant_file("relative/a.jpg", true);
  grants.grant_file((dir.path().string() + "/x/../a.jpg"), true);
  grants.grant_file((dir / ".hidden" / "a.jpg").string(), true);
  grants.grant_folder("/usr", false);
  grants.grant_folder((dir / "a.jpg").string(), false);  // not a folder
  EXPECT_TRUE(grants.snapshot().empty());

  // Granted before the registry is poisoned, so the later failure cannot come from a missing
  // grant.
  grants.grant_file((dir / "a.jpg").string(), false);
  grants.poison_for_test();
  grants.grant_file((dir / "b.jpg").string(), false);  // dropped silently
  // Once poisoned, the registry refuses even a path granted earlier, and reports an internal error
  // instead of the usual denial.
  auto result = outcome([&] { grants.ensure_path_granted(dir / "a.jpg", false); });
  EXPECT_EQ(result, std::make_pair(std::string("internal"), std::string("Path grant registry is poisoned")));
}
