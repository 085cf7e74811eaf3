/*
 * Finds the install folder of the running program and decides whether and with what it can be
 * updated. The folder found from the executable is the input of the other checks:
 * install_block_reason tries whether its parent can be written, and choose_update_package compares
 * the installed packs with the manifest to pick the thin or the full package. Failed file checks
 * become plain answers (none, false or a reason) instead of exceptions.
 */
#include "ota/bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/path_safety.hpp"
#include "export_sources/source_folders.hpp"

namespace nubo {

std::optional<fs::path> bundle_for_executable(const fs::path& exe) {
  std::error_code ec;
  fs::path canonical = fs::canonical(exe, ec);
  if (ec) return std::nullopt;
  fs::path bin = canonical.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  fs::path bundle = bin.parent_path();
  if (bundle.empty() || bundle == bin) return std::nullopt;
  struct stat st {};
  if (::stat((bundle / kBundleMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return bundle;
}

std::optional<fs::path> current_app_bundle() { return bundle_for_executable("/proc/self/exe"); }

bool installed_vault_matches(const fs::path& bundle, const OtaVaultHashes& hashes) {
  fs::path vault = bundle / kBundleVaultFolder;
  // A CommandError while hashing counts as a mismatch, so an unreadable pack leads to the full
  // package instead of an error.
  auto matches = [](const fs::path& file, const std::string& expected) {
    try {
      std::string digest = sha256_file(file);
      return digest.size() == expected.size() && ascii_iequals(digest, expected);
    } catch (const CommandError&) {
      return false;
    }
  };
  return matches(vault / kPreviewsPack, hashes.previews_sha256) &&
         matches(vault / kOriginalsPack, hashes.originals_sha256);
}

std::optional<std::string> install_block_reason(const fs::path& bundle) {
  fs::path parent = bundle.parent_path();
  if (parent.empty() || parent == bundle) return std::string("read_only_volume");
  struct statvfs vfs {};
  if (::statvfs(parent.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return std::string("read_only_volume");
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  fs::path probe = parent / fmt::format(".nubo-ota-probe-{}-{}", ::getpid(), nanos < 0 ? 0 : nanos);
  // Creating a file also finds missing permissions, which the mount flag tested above does not
  // show; a failed statvfs is left to this test too.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::string("read_only_volume");
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

std::string_view package_kind_text(PackageKind kind) { return kind == PackageKind::Thin ? "thin" : "full"; }

std::optional<PackageChoice> choose_update_package(const OtaManifest& manifest, const std::optional<fs::path>& bundle) {
  // The order matters: the bundle is tested before it is dereferenced, and the packs are hashed
  // only when a thin package is offered at all.
  if (bundle && manifest.app_package && installed_vault_matches(*bundle, manifest.vault))
    return PackageChoice{PackageKind::Thin, *manifest.app_package};
  if (manifest.full_package) return PackageChoice{PackageKind::Full, *manifest.full_package};
  return std::nullopt;
}

}  // namespace nubo
