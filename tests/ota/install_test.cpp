// Unpacking and swapping an update: the archive checks on GNU tar's own
// listing, crafted hostile archives, the packs of a thin update and the swap.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "bundle_fixture.hpp"
#include "core/helpers.hpp"
#include "error_of.hpp"
#include "peak_memory.hpp"
#include "ota/archive_check.hpp"
#include "ota/bundle.hpp"
#include "ota/installer.hpp"
#include "ota/swap.hpp"

using namespace nubo;
using namespace nubo::ota_testing;
using nubo::testing::error_of;
using nubo::testing_support::peak_memory_growth;

namespace {

// Calls the archive checks, the swap and the update choice directly, without a server or a tool
// process. The listing tests feed text to the parsers; most swap tests put an archive into the
// staging folder of an Install, run swap_in_update and compare tree_state results from before and
// after. A refused update has to leave the installed folder unchanged, and the staging folder is
// where leftovers are allowed. Failures that a real volume seldom gives, such as a rename that
// fails halfway, are injected through RenameOps.
TEST(UpdateArchiveListing, PlainListingRules) {
  // Names are judged by whole path parts: a..b is an ordinary name while a part that is just .. is
  // refused, and nubo-albumx does not pass as nubo-album. A leading ./ is accepted before the
  // program folder but not as an entry by itself. Blanks and a carriage return around a name are
  // ignored, so a listing of blank lines counts as empty.
  struct Case {
    const char* listing;
    const char* error;  // empty: accepted
  } cases[] = {
      {"nubo-album/\nnubo-album/bin/nubo-album\nnubo-album/share/vault/a.pvault\n", ""},
      {"./nubo-album/\n./nubo-album/bin/nubo-album\n", ""},
      {"nubo-album/a..b/c\r\n", ""},
      {"  nubo-album/x  \n\n", ""},
      {"./\n./nubo-album/bin/nubo-album\n", "archive contains unexpected root entry: ./"},
      {"nubo-album/\nnubo-album/../evil\n", "archive contains parent traversal: nubo-album/../evil"},
      {"/etc/passwd\n", "archive contains absolute path: /etc/passwd"},
      {"\\windows\n", "archive contains absolute path: \\windows"},
      {"nubo-album/\nother/x\n", "archive contains unexpected root entry: other/x"},
      {"nubo-albumx/y\n", "archive contains unexpected root entry: nubo-albumx/y"},
      {"", "archive is empty"},
      {"\n  \n\r\n", "archive is empty"},
  };
  for (const auto& c : cases) {
    auto error = check_update_archive_entries(c.listing);
    EXPECT_EQ(error.value_or(""), c.error) << c.listing;
  }
}

TEST(UpdateArchiveListing, VerboseLinesOfGnuTar) {
  // Tar prints quoted names with C escapes, and the raw string keeps them as tar writes them. The
  // parser must turn \303\251 back into the two bytes c3 a9, and must not take an escaped quote
  // for the end of the name.
  auto e = parse_verbose_listing_line(R"(lrwxrwxrwx 0/0               0 2026-01-01 00:00 "nubo-album/l \"q\"" -> "../x\n\303\251")");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, 'l');
  EXPECT_EQ(e->name, "nubo-album/l \"q\"");
  EXPECT_EQ(e->link_target, "../x\n\xc3\xa9");
  e = parse_verbose_listing_line(R"(-rw-r--r-- 0/0     18253611008 2026-01-01 00:00 "nubo-album/big")");
  ASSERT_TRUE(e);
  // 17 GiB, which does not fit in 32 bits; a narrower size would wrap and slip under the limit on
  // unpacked size.
  EXPECT_EQ(e->size, 18253611008ull);
  // Hard links are listed with "link to" where symbolic links have an arrow; both must fill
  // link_target.
  e = parse_verbose_listing_line(R"(hrw-r--r-- 0/0 0 2026-01-01 00:00 "nubo-album/h" link to "nubo-album/a")");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->link_target, "nubo-album/a");
  EXPECT_FALSE(parse_verbose_listing_line("garbage"));
}

// An installed program folder with an empty staging folder beside it, ready for a test to write
// the archive. Each instance serves one update, because a swap leaves the old folder in staging.
struct Install {
  TempFolder dir;
  fs::path parent = dir / "Program Files";  // a space, as users have them
  fs::path bundle = parent / "nubo-album";
  fs::path staging;
  fs::path archive;
  std::vector<std::string> phases;

  Install() {
    write_bundle(bundle, "old");
    // The folder must exist before a test packs its archive, since the archive is written inside
    // it.
    staging = staging_folder_path(bundle);
    fs::create_directories(staging);
    archive = staging / "update.tar.gz";
  }
  ProgressSink sink() {
    // Copies each phase name into a string, as the view need not outlive the call. The sink holds
    // this, so the Install must outlive it.
    return [this](std::string_view phase, std::uint64_t, std::uint64_t) { phases.emplace_back(phase); };
  }
  // Reads the packs from disk at each call. A test that changes a pack must take the hashes first
  // if it needs the old ones.
  OtaVaultHashes installed_hashes() const {
    return {sha256_hex(read_file(bundle / "share/vault/previews.pvault")),
            sha256_hex(read_file(bundle / "share/vault/originals.pvault"))};
  }
  void swap(PackageKind kind = PackageKind::Full) {
    // Tells the caller whether the staging folder must be kept because it holds the only copy of
    // the old program. An ordinary swap has to leave it false.
    bool keep = false;
    swap_in_update(archive, staging, bundle, kind, installed_hashes(), 100, sink(), &keep);
    EXPECT_FALSE(keep);
  }
  std::string swap_error(PackageKind kind = PackageKind::Full) {
    CommandError e = error_of([&] { swap(kind); });
    return e.message();
  }
  // Everything in the parent folder but the staging folder.
  std::map<std::string, std::string> outside_staging() const {
    auto all = tree_state(parent);
    std::map<std::string, std::string> out;
    std::string stage_name = staging.filename().string();
    for (auto& [k, v] : all) {
      // The staging folder's name begins the relative path of the folder itself and of everything
      // in it, so one prefix test drops them all.
      if (k.rfind(stage_name, 0) != 0) out[k] = v;
    }
    return out;
  }
};

TEST(UpdateSwap, FullAndThinUpdatesReplaceTheWholeFolder) {
  for (PackageKind kind : {PackageKind::Full, PackageKind::Thin}) {
    Install in;
    auto old_packs = in.installed_hashes();
    TempFolder stage;
    write_bundle(stage / "nubo-album", "new", /*with_packs=*/kind == PackageKind::Full);
    // Other contents than the installed pack, so that a full update which wrongly kept the old
    // pack would fail the comparison.
    if (kind == PackageKind::Full) write_file(stage / "nubo-album/share/vault/previews.pvault", "new previews");
    pack_folder(stage.path(), in.archive);
    // Taken from the folder that was packed, so the comparison covers packing, unpacking and
    // swapping together.
    auto expected = tree_state(stage / "nubo-album");
    if (kind == PackageKind::Thin) {
      // The thin update carries the installed packs over, byte for byte.
      expected["share/vault/previews.pvault"] = old_packs.previews_sha256;
      // tree_state gives a file's sha256, so the hashes can stand in the expected tree directly.
      // The folder entry is added too, because a bundle written without packs has no share/vault.
      expected["share/vault/originals.pvault"] = old_packs.originals_sha256;
      expected["share/vault"] = "dir";
    }
    auto old_tree = tree_state(in.bundle);
    in.swap(kind);
    EXPECT_EQ(tree_state(in.bundle), expected);
    EXPECT_EQ(tree_state(in.staging / "previous"), old_tree) << "the old folder is kept aside until the end";
    EXPECT_EQ(in.phases, std::vector<std::string>{"installing"});
    EXPECT_EQ(fs::read_symlink(in.bundle / "lib/libnubo.so"), "libnubo.so.1");
    EXPECT_TRUE(fs::status(in.bundle / "bin/nubo-album").permissions() != fs::perms::none);
    // Modes are not part of tree_state, so the right to execute, without which the program could
    // not start, is checked by itself.
    EXPECT_NE(fs::status(in.bundle / "bin/nubo-album").permissions() & fs::perms::owner_exec, fs::perms::none);
  }
}

TEST(UpdateSwap, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  // These three entries are acceptable on their own, so in the cases that extend them the refusal
  // is due to what was added.
  Json base = Json::array({Json{{"name", "nubo-album/"}, {"type", "dir"}},
                           Json{{"name", "nubo-album/.nubo-bundle"}, {"data", "x"}},
                           Json{{"name", "nubo-album/bin/nubo-album"}, {"data", "#!/bin/sh\n"}}});
  auto plus = [&](Json more) {
    Json all = base;
    for (auto& e : more) all.push_back(e);
    return all;
  };
  // Links have to be resolved as the file system would do it. Read as text, sub/up/../etc stays
  // inside the folder as sub/etc. But sub/up points to .., which is nubo-album itself, so the next
  // .. leaves it. The order of entries must not matter, as a link may pass through one that comes
  // later in the archive. A loop leads nowhere and is refused with the same message as a link that
  // leads out.
  struct Case {
    const char* what;
    // Null means that no archive is crafted and plain text is written in its place.
    Json entries;
    // A prefix of the error, as the name with a line break is left open here. The count case adds
    // 49,998 files to the three base entries, which makes 50,001, one above the limit.
    std::string message;
  } cases[] = {
      {"parent traversal", plus(Json::array({Json{{"name", "nubo-album/../evil"}, {"data", "pwned"}}})),
       "Unsafe update archive: archive contains parent traversal: nubo-album/../evil"},
      {"absolute path", plus(Json::array({Json{{"name", "/tmp/evil"}, {"data", "pwned"}}})),
       "Unsafe update archive: archive contains absolute path: /tmp/evil"},
      {"another root", plus(Json::array({Json{{"name", "evil/x"}, {"data", "pwned"}}})),
       "Unsafe update archive: archive contains unexpected root entry: evil/x"},
      {"dot-slash root", Json::array({Json{{"name", "./"}, {"type", "dir"}}}),
       "Unsafe update archive: archive contains unexpected root entry: ./"},
      {"symlink out, absolute", plus(Json::array({Json{{"name", "nubo-album/l"}, {"type", "sym"}, {"link", "/etc"}}})),
       "Unsafe update archive: archive contains a link out of the program folder: nubo-album/l"},
      {"symlink out, relative",
       plus(Json::array({Json{{"name", "nubo-album/lib/l"}, {"type", "sym"}, {"link", "../../../x"}}})),
       "Unsafe update archive: archive contains a link out of the program folder: nubo-album/lib/l"},
      {"file written through a link",
       plus(Json::array({Json{{"name", "nubo-album/l"}, {"type", "sym"}, {"link", "share"}},
                         Json{{"name", "nubo-album/l/x"}, {"data", "y"}}})),
       "Unsafe update archive: archive contains an entry inside a symbolic link: nubo-album/l/x"},
      // Names the file system reads as another: "//" and inner "./" name the same entry.
      {"doubled slash through a link",
       plus(Json::array({Json{{"name", "nubo-album/l"}, {"type", "sym"}, {"link", "share"}},
                         Json{{"name", "nubo-album//l/x"}, {"data", "y"}}})),
       "Unsafe update archive: archive contains an entry inside a symbolic link: nubo-album//l/x"},
      {"inner dot through a link",
       plus(Json::array({Json{{"name", "nubo-album/l"}, {"type", "sym"}, {"link", "share"}},
                         Json{{"name", "./nubo-album/./l/x"}, {"data", "y"}}})),
       "Unsafe update archive: archive contains an entry inside a symbolic link: ./nubo-album/./l/x"},
      {"link named with an inner dot",
       plus(Json::array({Json{{"name", "nubo-album/./l"}, {"type", "sym"}, {"link", "share"}},
                         Json{{"name", "nubo-album/l/x"}, {"data", "y"}}})),
       "Unsafe update archive: archive contains an entry inside a symbolic link: nubo-album/l/x"},
      // Links followed through the archive's other links.
      {"link to a link to /etc",
       plus(Json::array({Json{{"name", "nubo-album/link1"}, {"type", "sym"}, {"link", "link2"}},
                         Json{{"name", "nubo-album/link2"}, {"type", "sym"}, {"link", "/etc"}}})),
       "Unsafe update archive: archive contains a link out of the program folder: nubo-album/link2"},
      {"file written through a chain",
       plus(Json::array({Json{{"name", "nubo-album/l1"}, {"type", "sym"}, {"link", "l2"}},
                         Json{{"name", "nubo-album/l2"}, {"type", "sym"}, {"link", "share"}},
                         Json{{"name", "nubo-album/l1/x"}, {"data", "y"}}})),
       "Unsafe update archive: archive contains an entry inside a symbolic link: nubo-album/l1/x"},
      {"climbing out only when the inner link is followed",
       plus(Json::array({Json{{"name", "nubo-album/sub/up"}, {"type", "sym"}, {"link", ".."}},
                         Json{{"name", "nubo-album/x"}, {"type", "sym"}, {"link", "sub/up/../etc"}}})),
       "Unsafe update archive: archive contains a link out of the program folder: nubo-album/x"},
      {"through a link that comes later",
       plus(Json::array({Json{{"name", "nubo-album/x"}, {"type", "sym"}, {"link", "sub/up/../../etc"}},
                         Json{{"name", "nubo-album/sub/up"}, {"type", "sym"}, {"link", ".."}}})),
       "Unsafe update archive: archive contains a link out of the program folder: nubo-album/x"},
      {"loop", plus(Json::array({Json{{"name", "nubo-album/a"}, {"type", "sym"}, {"link", "b"}},
                                 Json{{"name", "nubo-album/b"}, {"type", "sym"}, {"link", "./a"}}})),
       "Unsafe update archive: archive contains a link out of the program folder: nubo-album/a"},
      {"hard link", plus(Json::array({Json{{"name", "nubo-album/h"}, {"type", "hard"}, {"link", "nubo-album/.nubo-bundle"}}})),
       "Unsafe update archive: archive contains a hard link: nubo-album/h"},
      {"character device", plus(Json::array({Json{{"name", "nubo-album/null"}, {"type", "chr"}}})),
       "Unsafe update archive: archive contains a device: nubo-album/null"},
      {"block device", plus(Json::array({Json{{"name", "nubo-album/sda"}, {"type", "blk"}}})),
       "Unsafe update archive: archive contains a device: nubo-album/sda"},
      {"FIFO", plus(Json::array({Json{{"name", "nubo-album/fifo"}, {"type", "fifo"}}})),
       "Unsafe update archive: archive contains a FIFO: nubo-album/fifo"},
      {"name with a line break", plus(Json::array({Json{{"name", "nubo-album/a\nnubo-album/b"}, {"data", "y"}}})),
       "Unsafe update archive: archive contains a name with control characters: "},
      {"50,001 entries", plus(Json::array({Json{{"many", 50001 - 3}}})),
       "Unsafe update archive: archive has more than 50000 entries"},
      {"empty", Json::array(), "Unsafe update archive: archive is empty"},
      {"not an archive", Json(nullptr), "Update archive is corrupt"},
  };
  for (const auto& c : cases) {
    Install in;
    if (c.entries.is_null()) write_file(in.archive, "not a gzip stream");
    else craft_archive(in.archive, c.entries);
    auto before = in.outside_staging();
    std::string message = in.swap_error();
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
    EXPECT_EQ(in.outside_staging(), before) << c.what;
    // The archive is judged from its listing alone: a refusal comes before the extract folder is
    // made and before the installing phase is reported.
    EXPECT_FALSE(fs::exists(in.staging / "extract")) << c.what << ": nothing was unpacked";
    EXPECT_TRUE(in.phases.empty()) << c.what;
  }
}

TEST(UpdateSwap, LinksToLinksInsideTheProgramFolderInstall) {
  Install in;
  // share/back climbs above the program folder and comes back in by its name, which is allowed
  // because it ends inside. It then runs through bin/lib, share/current and lib to libx.so,
  // libx.so.1 and at last libx.so.1.2. It resolves only while the folder is called nubo-album. The
  // names with ./ and // check that differently written paths are matched to the same entry.
  craft_archive(in.archive,
                Json::array({Json{{"name", "nubo-album/"}, {"type", "dir"}},
                             Json{{"name", "nubo-album/.nubo-bundle"}, {"data", "nubo-album new\n"}},
                             Json{{"name", "nubo-album/bin/nubo-album"}, {"data", "#!/bin/sh\n"}},
                             Json{{"name", "nubo-album/lib/libx.so.1.2"}, {"data", "library"}},
                             Json{{"name", "nubo-album/lib/libx.so.1"}, {"type", "sym"}, {"link", "libx.so.1.2"}},
                             Json{{"name", "nubo-album/./lib/libx.so"}, {"type", "sym"}, {"link", "./libx.so.1"}},
                             Json{{"name", "nubo-album/bin/lib"}, {"type", "sym"}, {"link", "../share/current"}},
                             Json{{"name", "nubo-album/share//current"}, {"type", "sym"}, {"link", "../lib"}},
                             Json{{"name", "nubo-album/share/back"}, {"type", "sym"}, {"link", "../../nubo-album/bin/lib/libx.so"}}}));
  in.swap();
  EXPECT_EQ(read_file(in.bundle / "bin/lib/libx.so"), "library");
  EXPECT_EQ(read_file(in.bundle / "share/back"), "library");
  EXPECT_EQ(fs::canonical(in.bundle / "share/back"), fs::canonical(in.bundle / "lib/libx.so.1.2"));
  // The link's text is kept as it was in the archive, not normalised.
  EXPECT_EQ(fs::read_symlink(in.bundle / "lib/libx.so"), "./libx.so.1");
}

// An update archive of 50,000 entries: chains of 30 links each, every link
// to the next one and the last to a file. `escape` makes the last link of
// the first chain climb out through a link that comes last in the archive.
void write_chained_archive(const fs::path& archive, bool escape) {
  // The count starts at 4 for the folder, the marker, the program and the closing link up. Each
  // chain adds a file and 30 links, so 1,612 chains give 49,976 entries, just within the limit of
  // 50,000. In the escaping archive, c0/l29 points to ../up/../etc: as text that is
  // nubo-album/etc, but up is the program folder itself, so the .. after it leads out.
  static const char* script = R"PY(
import io, sys, tarfile
escape = sys.argv[2] == '1'
def add(t, name, link=None, data=b''):
    ti = tarfile.TarInfo(name)
    if link is None:
        ti.size = len(data)
        t.addfile(ti, io.BytesIO(data))
    else:
        ti.type = tarfile.SYMTYPE
        ti.linkname = link
        t.addfile(ti)
with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.GNU_FORMAT) as t:
    ti = tarfile.TarInfo('nubo-album/'); ti.type = tarfile.DIRTYPE; ti.mode = 0o755; t.addfile(ti)
    add(t, 'nubo-album/.nubo-bundle', data=b'x')
    add(t, 'nubo-album/bin/nubo-album', data=b'#!/bin/sh\n')
    count = 4
    chain = 0
    while count + 31 <= 50000:
        folder = 'nubo-album/c%d' % chain
        add(t, folder + '/file', data=b'')
        for i in range(30):
            last = i == 29
            target = 'file' if last else 'l%d' % (i + 1)
            if last and escape and chain == 0:
                target = '../up/../etc'
            add(t, '%s/l%d' % (folder, i), link=target)
        count += 31
        chain += 1
    add(t, 'nubo-album/up', link='.')
)PY";
  auto r = run_python(script, shell_quote(archive.string()) + (escape ? " 1" : " 0"));
  ASSERT_EQ(r.status, 0) << r.output;
}

// The time bound catches a check that grows with the square of the entries
// (each link followed through all the others); it leaves room for a loaded
// machine, so it is no measure of speed.
TEST(UpdateSwap, FiftyThousandChainedEntriesAreCheckedInLinearTimeAnd200MB) {
  TempFolder dir;
  for (bool escape : {false, true}) {
    fs::path archive = dir / (escape ? "escape.tar.gz" : "honest.tar.gz");
    write_chained_archive(archive, escape);
    auto check = [&] { inspect_update_archive(archive, UINT64_MAX); };
    auto started = std::chrono::steady_clock::now();
    std::string message;
    // The honest archive must pass without an exception, which leaves the message empty. Other
    // exception types are not caught and fail the test.
    try {
      check();
    } catch (const CommandError& e) {
      message = e.message();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The bad target is at the end of the chain, in l29, but the error names l0, the first link
    // whose path leads out.
    EXPECT_EQ(message, escape ? "Unsafe update archive: archive contains a link out of the program folder: nubo-album/c0/l0" : "");
    EXPECT_LT(seconds, 20.0) << (escape ? "escape" : "honest");
    // The check runs a second time for the memory figure, so that measuring it does not count
    // towards the time above.
    auto peak = peak_memory_growth(check);
    // Empty where the growth cannot be measured; the memory bound is then left out.
    if (peak) {
      EXPECT_LT(*peak, 200u << 20) << (escape ? "escape" : "honest");
    }
  }
}

TEST(UpdateSwap, SeventeenGibSparseFileIsRefusedByItsSize) {
  Install in;
  TempFolder stage;
  write_bundle(stage / "nubo-album", "new");
  // Sets the length without writing data, so the file takes up almost no disk space.
  auto r = run_shell("truncate -s 17G " + shell_quote((stage / "nubo-album/share/huge.bin").string()));
  ASSERT_EQ(r.status, 0) << r.output;
  // With --sparse tar stores the holes as a map and not as 17 GiB of zeros.
  pack_folder(stage.path(), in.archive, "--sparse");
  // The archive itself is under 1 MiB, so the refusal can only come from the unpacked size in its
  // listing.
  EXPECT_LT(fs::file_size(in.archive), 1u << 20);
  auto before = in.outside_staging();
  EXPECT_EQ(in.swap_error(), "Unsafe update archive: archive unpacks to more than 16 GiB");
  EXPECT_EQ(in.outside_staging(), before);
}

TEST(UpdateSwap, BrokenNewFoldersLeaveTheInstalledOneAlone) {
  struct Case {
    const char* what;
    // Applied to the new folder before it is packed, so each fault travels through a real archive.
    std::function<void(const fs::path& root)> change;
    PackageKind kind;
    std::string message;
  } cases[] = {
      {"no program", [](const fs::path& r) { fs::remove(r / "bin/nubo-album"); }, PackageKind::Full,
       "Extracted update is missing nubo-album binary"},
      {"program is a link",
       [](const fs::path& r) {
         // A link to a neighbouring file passes the link rules of the archive check. The update is
         // refused only because the program has to be a regular file.
         fs::rename(r / "bin/nubo-album", r / "bin/real");
         fs::create_symlink("real", r / "bin/nubo-album");
       },
       PackageKind::Full, "Extracted nubo-album binary is not a regular file"},
      {"no marker", [](const fs::path& r) { fs::remove(r / ".nubo-bundle"); }, PackageKind::Full,
       "Extracted update is missing the .nubo-bundle marker"},
      {"link resolving outside through another link",
       [](const fs::path& r) {
         // Read as text, here/.. is the program folder itself. Since here is a link to that
         // folder, the .. after it leads to the parent, outside.
         fs::create_symlink(".", r / "here");
         fs::create_symlink("here/..", r / "up");
       },
       PackageKind::Full, "Unsafe update archive: archive contains a link out of the program folder: nubo-album/up"},
  };
  for (const auto& c : cases) {
    Install in;
    TempFolder stage;
    write_bundle(stage / "nubo-album", "new", c.kind == PackageKind::Full);
    c.change(stage / "nubo-album");
    pack_folder(stage.path(), in.archive);
    auto before = tree_state(in.bundle);
    std::string message = in.swap_error(c.kind);
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_EQ(tree_state(in.bundle), before) << c.what;
  }

  // A pack that changed since the check: the copy no longer has the manifest's hash.
  Install in;
  TempFolder stage;
  write_bundle(stage / "nubo-album", "new", false);
  pack_folder(stage.path(), in.archive);
  // Hashed before the pack is changed. The test calls swap_in_update itself because Install::swap
  // would hash the changed pack and find nothing wrong.
  OtaVaultHashes expected = in.installed_hashes();
  write_file(in.bundle / "share/vault/previews.pvault", "changed meanwhile");
  auto before = tree_state(in.bundle);
  bool keep = false;
  CommandError e = error_of([&] {
    swap_in_update(in.archive, in.staging, in.bundle, PackageKind::Thin, expected, 1, in.sink(), &keep);
  });
  EXPECT_EQ(e.message(), "Vault pack previews.pvault changed during update");
  // The installed folder stays as it was just before the swap, with the changed pack still in it.
  EXPECT_EQ(tree_state(in.bundle), before);

  // A cut archive: GNU tar fails on it.
  Install cut;
  TempFolder stage2;
  write_bundle(stage2 / "nubo-album", "new");
  // Noise keeps the archive long, so that cutting it in half ends the gzip stream in the middle of
  // its data.
  write_file(stage2 / "nubo-album/share/big.bin", noise_bytes(400000));
  pack_folder(stage2.path(), cut.archive);
  fs::resize_file(cut.archive, fs::file_size(cut.archive) / 2);
  EXPECT_EQ(cut.swap_error(), "Update archive is corrupt");
}

TEST(UpdateSwap, TwoRenamesWhenTheVolumeCannotExchange) {
  struct Run {
    TempFolder dir;
    // All three lie in one temporary folder, so the real renames stay on one file system. The new
    // folder is inside staging, as it is after unpacking.
    fs::path installed = dir / "nubo-album", fresh = dir / "stage/extract/nubo-album", staging = dir / "stage";
    Run() {
      write_bundle(installed, "old");
      write_bundle(fresh, "new");
    }
  };
  // Error codes for the second and third rename; 0 lets the real rename run. The first moves the
  // old folder to previous, the second moves the new one into place, and the third brings the old
  // one back after the second has failed.
  auto ops = [](int fail_second, int fail_back) {
    RenameOps o = system_rename_ops();
    // The real rename is saved before o.rename is replaced, or the wrapper would end up calling
    // itself.
    auto real = o.rename;
    // Shared, because copies of the function must go on with one count.
    auto calls = std::make_shared<int>(0);
    // Reports that the volume cannot exchange two folders, which forces the way with two renames.
    o.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
    o.rename = [=](const fs::path& a, const fs::path& b) {
      int n = ++*calls;
      if (n == 2 && fail_second) return fail_second;
      if (n == 3 && fail_back) return fail_back;
      return real(a, b);
    };
    return o;
  };
  {
    Run r;
    auto fresh_tree = tree_state(r.fresh), old_tree = tree_state(r.installed);
    // Starts with the opposite of the expected value, so the check fails if the swap does not set
    // it.
    bool keep = true;
    swap_program_folders(r.fresh, r.installed, r.staging, ops(0, 0), &keep);
    EXPECT_FALSE(keep);
    EXPECT_EQ(tree_state(r.installed), fresh_tree);
    EXPECT_EQ(tree_state(r.staging / "previous"), old_tree);
  }
  {
    Run r;
    auto old_tree = tree_state(r.installed);
    bool keep = true;
    CommandError e = error_of([&] { swap_program_folders(r.fresh, r.installed, r.staging, ops(EACCES, 0), &keep); });
    // Only the fixed first 53 characters are compared, as the reason for the failure follows them.
    EXPECT_EQ(e.message().substr(0, 53), "Cannot move the updated Nubo Album folder into place:");
    EXPECT_FALSE(keep);
    EXPECT_EQ(tree_state(r.installed), old_tree) << "the old folder is back";
  }
  {
    Run r;
    auto old_tree = tree_state(r.installed);
    bool keep = false;
    CommandError e = error_of([&] { swap_program_folders(r.fresh, r.installed, r.staging, ops(EACCES, EIO), &keep); });
    // With both renames failed, nothing is at the installed path and the old program exists only
    // in previous. Removing the staging folder now would destroy it, so the flag must be set and
    // the message must name the place.
    EXPECT_TRUE(keep) << "the staging folder holds the only copy";
    EXPECT_NE(e.message().find((r.staging / "previous").string()), std::string::npos) << e.message();
    EXPECT_EQ(tree_state(r.staging / "previous"), old_tree);
  }
}

TEST(UpdateCheck, BundleLayoutAndPackageChoice) {
  TempFolder dir;
  // Has both the marker and a bin/ folder, the two things that make a folder count as an installed
  // copy.
  fs::path bundle = dir / "Apps/nubo-album";
  write_bundle(bundle, "old");
  fs::create_directories(dir / "dev/bin");
  write_file(dir / "dev/bin/nubo-album", "x");
  fs::create_symlink(bundle / "bin/nubo-album", dir / "launcher");
  EXPECT_EQ(bundle_for_executable(bundle / "bin/nubo-album"), fs::canonical(bundle));
  EXPECT_EQ(bundle_for_executable(dir / "launcher"), fs::canonical(bundle)) << "the link is resolved first";
  EXPECT_EQ(bundle_for_executable(dir / "dev/bin/nubo-album"), std::nullopt) << "no marker: a development build";
  EXPECT_EQ(bundle_for_executable(bundle / ".nubo-bundle"), std::nullopt) << "not in bin/";
  EXPECT_EQ(bundle_for_executable(dir / "missing"), std::nullopt);

  OtaManifest manifest;
  manifest.app_package = OtaPackage{"a", std::string(64, 'a'), 10};
  manifest.full_package = OtaPackage{"f", std::string(64, 'f'), 20};
  std::string previews = sha256_hex(read_file(bundle / "share/vault/previews.pvault"));
  std::string originals = sha256_hex(read_file(bundle / "share/vault/originals.pvault"));
  auto upper = [](std::string t) {
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  manifest.vault = {upper(previews), upper(originals)};
  auto choice = choose_update_package(manifest, bundle);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->kind, PackageKind::Thin) << "hashes in upper case still match";
  EXPECT_EQ(choose_update_package(manifest, std::nullopt)->kind, PackageKind::Full) << "not bundled";
  // One differing pack is enough to rule out the thin package, as it would carry over the wrong
  // contents.
  manifest.vault.originals_sha256 = std::string(64, '0');
  EXPECT_EQ(choose_update_package(manifest, bundle)->kind, PackageKind::Full) << "a pack differs";
  // Without a full package there is nothing to fall back on, so the result is empty and not a thin
  // update that cannot work.
  manifest.full_package.reset();
  EXPECT_FALSE(choose_update_package(manifest, bundle)) << "only the thin package, packs differ";
  // The hashes match again, which leaves the missing file as the only reason against the thin
  // package.
  manifest.vault = {previews, originals};
  fs::remove(bundle / "share/vault/originals.pvault");
  EXPECT_FALSE(choose_update_package(manifest, bundle)) << "a pack is missing";
}

// The probe runs as an unprivileged user (root may write anywhere).
TEST(UpdateCheck, WriteProbeDecidesReadOnly) {
  TempFolder dir;
  fs::path writable = dir / "open/nubo-album", locked = dir / "locked/nubo-album";
  write_bundle(writable, "x");
  write_file(locked / ".nubo-bundle", "x");
  // The unprivileged user needs execute rights here to reach the two folders below.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  // The rights that count are those of the folder around the program folder, since staging and
  // renaming happen there. The locked one can be read and entered but not written to.
  fs::permissions(dir / "open", fs::perms::all);
  fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Giving up root cannot be undone within a process, so a child does it. It answers by its exit
  // code, because a failed expectation in the child would not reach this process, and it leaves by
  // _exit so that the temporary folder is not cleaned up twice.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Groups go first: once the user id is given up, the process may no longer change them.
    // Supplementary groups are dropped because they could still grant write access. Exit code 3
    // means that this was not permitted, and the test is then skipped.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    bool ok = install_block_reason(locked) == std::optional<std::string>("read_only_volume") &&
              install_block_reason(writable) == std::nullopt;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const auto& e : fs::directory_iterator(dir / "open")) {
    EXPECT_EQ(e.path().filename().string().rfind(".nubo-ota-probe-", 0), std::string::npos) << "the probe is removed";
  }
}

TEST(UpdateSwap, DeadRunsLeaveNoStagingBehind) {
  TempFolder dir;
  fs::path bundle = dir / "nubo-album";
  write_bundle(bundle, "old");
  // A pid that cannot be running: above the kernel's limit.
  fs::path dead = dir / ".nubo-album-ota-999999999-1700000000";
  // The number after the prefix is read as the process id of the run that owns the folder. This
  // process is running, so its folder counts as in use.
  fs::path mine = dir / (".nubo-album-ota-" + std::to_string(::getpid()) + "-1700000000");
  fs::path alive = dir / ".nubo-album-ota-1-1700000000";  // init runs
  // A file one level down makes sure that a dead folder is removed with its contents.
  for (const auto& p : {dead, mine, alive}) write_file(p / "previous/x", "y");
  remove_dead_staging_folders(bundle);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(mine));
  // Init may belong to another user whom this process has no right to signal; it must still count
  // as running.
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(bundle / "bin/nubo-album"));
}

}  // namespace
