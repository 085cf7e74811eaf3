// Program folders and update archives on disk for the installer's tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/helpers.hpp"
#include "ota_test_support.hpp"

namespace nubo::ota_testing {

// A program folder "<parent>/nubo-album" with a stub program, the marker, a
// private library with its link, and the two packs. `tag` makes versions differ.
inline void write_bundle(const fs::path& root, const std::string& tag, bool with_packs = true) {
  write_file(root / ".nubo-bundle", "nubo-album " + tag + "\n");
  write_file(root / "bin/nubo-album", "#!/bin/sh\necho " + tag + "\n");
  fs::permissions(root / "bin/nubo-album", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  write_file(root / "bin/nubo-video-encoder", "encoder " + tag);
  write_file(root / "lib/libnubo.so.1", noise_bytes(3000, tag.size()));
  std::error_code ec;
  fs::create_symlink("libnubo.so.1", root / "lib/libnubo.so", ec);
  write_file(root / "share/nubo-album/luts/film.cube", "LUT " + tag);
  if (with_packs) {
    write_file(root / "share/vault/previews.pvault", "previews pack " + noise_bytes(5000, 7));
    write_file(root / "share/vault/originals.pvault", "originals pack " + noise_bytes(9000, 8));
  }
}

// "relative path -> sha256" of every file and "-> target" of every link: a
// folder's whole state, for comparing before and after. A file with more than
// one name (the developer tool linked in as a folder's program) is known by
// its inode and size: hashing that large executable each time would cost
// seconds and say nothing more.
inline std::map<std::string, std::string> tree_state(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) {
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0 && st.st_nlink > 1)
        out[rel] = "inode " + std::to_string(st.st_ino) + ", " + std::to_string(st.st_size) + " bytes";
      else
        out[rel] = sha256_hex(read_file(it->path()));
    }
    else if (it->is_directory()) out[rel] = "dir";
  }
  return out;
}

// tar -czf archive -C stage nubo-album, the way a release is packed.
inline void pack_folder(const fs::path& stage, const fs::path& archive, const std::string& extra = "") {
  auto r = run_shell("tar " + extra + " -czf " + shell_quote(archive.string()) + " -C " + shell_quote(stage.string()) +
                     " nubo-album");
  ASSERT_EQ(r.status, 0) << r.output;
}

// An archive that GNU tar would never write, from a JSON list of entries
// {"name", "type": file|dir|sym|hard|chr|blk|fifo, "data", "link"}, or
// {"many": N} for N empty files below "nubo-album/".
inline void craft_archive(const fs::path& archive, const Json& entries) {
  static const char* script = R"PY(
import io, json, sys, tarfile
spec = json.loads(sys.argv[2])
with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.GNU_FORMAT) as t:
    def add(e):
        kind = e.get('type', 'file')
        ti = tarfile.TarInfo(e['name'])
        ti.mode = 0o755 if kind in ('dir',) else 0o644
        if kind == 'file':
            data = e.get('data', 'x').encode()
            ti.size = len(data)
            t.addfile(ti, io.BytesIO(data))
            return
        ti.type = {'dir': tarfile.DIRTYPE, 'sym': tarfile.SYMTYPE, 'hard': tarfile.LNKTYPE,
                   'chr': tarfile.CHRTYPE, 'blk': tarfile.BLKTYPE, 'fifo': tarfile.FIFOTYPE}[kind]
        ti.linkname = e.get('link', '')
        t.addfile(ti)
    for e in spec:
        if 'many' in e:
            for i in range(e['many']):
                add({'name': 'nubo-album/f%d' % i, 'data': ''})
        else:
            add(e)
)PY";
  auto r = run_python(script, shell_quote(archive.string()) + " " + shell_quote(json_dump(entries)));
  ASSERT_EQ(r.status, 0) << r.output;
}

}  // namespace nubo::ota_testing
