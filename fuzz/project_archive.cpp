// The project file opener over arbitrary bytes: directory checks, manifest
// rules, the document and its summary, and embedded entry reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "project_package/project_archive.hpp"

// The opener takes a path, so the input goes into an anonymous memory file reached through
// /proc/self/fd. The descriptor stays open until every read is done, because the path depends on
// it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = ::memfd_create("nubo-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    nubo::OpenedProjectArchive archive = nubo::open_project_archive(path);
    // Each read has its own try, so a refused manifest or document does not keep the later reads
    // from running.
    try {
      (void)nubo::read_project_archive(archive);
    } catch (const nubo::CommandError&) {
    }
    try {
      (void)nubo::read_document_summary(nubo::read_archive_entry_text(archive, nubo::kDocumentEntry, 1 << 20));
    } catch (const nubo::CommandError&) {
    }
    int n = 0;
    for (const auto& e : archive.embedded()) {
      // Reads at most 64 embedded entries, which bounds the time one input can take.
      if (n++ == 64) break;
      try {
        (void)nubo::read_archive_entry(archive, e.name, 1 << 20);
      } catch (const nubo::CommandError&) {
      }
    }
  } catch (const nubo::CommandError&) {
  }
  ::close(fd);
  return 0;
}
