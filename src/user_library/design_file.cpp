/*
 * Reads a whole design file into memory once its path, size and first bytes have passed their
 * checks. The cheap checks come first: a size limit is tested from one status call, then the
 * signature from eight bytes, and only then is the rest read. Those eight bytes become the start
 * of the result, since the descriptor has already moved past them. Failures leave as exceptions,
 * and the descriptor is closed on the way out.
 */
#include "user_library/design_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/helpers.hpp"

namespace nubo {

namespace {

// Caps only the first reservation; the read loop below can still grow the buffer up to the file
// limit.
constexpr std::size_t kInitialReserve = 16u * 1024u * 1024u;

// Closes the descriptor on every way out.
struct FileDescriptor {
  // -1 means nothing is open, so a failed open leads to no close.
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// read() until `want` bytes or the end of the file; -1 with errno on failure.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t want) {
  std::size_t have = 0;
  while (have < want) {
    ssize_t n = ::read(fd, into + have, want - have);
    if (n < 0) {
      // A signal interrupted the call before any data arrived; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return -1;
    }
    // A result shorter than `want` therefore means that the end of the file was reached.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

bool begins_with(const std::uint8_t* head, std::size_t count, std::string_view prefix) {
  // The count is tested first, so bytes beyond those read are not compared; an empty file simply
  // does not match.
  return count >= prefix.size() && std::memcmp(head, prefix.data(), prefix.size()) == 0;
}

}  // namespace

const ExtensionList& design_file_extensions() {
  static const ExtensionList list{"psd", "psb", "ai", "pdf"};
  return list;
}

void check_design_file_size(const std::filesystem::path& path, std::uint64_t size) {
  // Exactly 2147483648 bytes still pass; one more fails.
  if (size > kMaxDesignFileBytes) {
    fail(ErrorCode::FileTooLarge,
         fmt::format("{} is {} MB; design files are limited to 2 GB", path_text(path), refused_size_mb(size)));
  }
}

// The extension is compared in lower case, so "PSD" is judged like "psd". An extension outside the
// four leaves `ok` false and fails as well.
void check_design_signature(const std::filesystem::path& path, const std::uint8_t* head, std::size_t count) {
  std::string ext = ascii_lower(path_extension(path).value_or(""));
  std::string shown = path_text(path);
  if (ext == "ai") {
    if (begins_with(head, count, "%PDF-")) return;
    fail(ErrorCode::DecodeFailed, shown +
                                      " was saved without PDF compatibility; re-save it in Illustrator with "
                                      "\"Create PDF Compatible File\"");
  }
  // Both formats share the letters 8BPS and differ in the two-byte big-endian version after them:
  // 1 for psd, 2 for psb. A psb file renamed to .psd is therefore refused.
  static constexpr std::uint8_t kPsd[] = {'8', 'B', 'P', 'S', 0, 1};
  static constexpr std::uint8_t kPsb[] = {'8', 'B', 'P', 'S', 0, 2};
  bool ok = false;
  if (ext == "psd") ok = count >= 6 && std::memcmp(head, kPsd, 6) == 0;
  if (ext == "psb") ok = count >= 6 && std::memcmp(head, kPsb, 6) == 0;
  if (ext == "pdf") ok = begins_with(head, count, "%PDF-");
  if (!ok) fail(ErrorCode::DecodeFailed, fmt::format("{} is not a valid .{} file", shown, ext));
}

std::vector<std::uint8_t> read_design_bytes(std::string_view text, std::optional<std::uint64_t> max_bytes) {
  std::filesystem::path path = resolve_existing_file(text, design_file_extensions());
  check_read_allowed(path);
  std::string shown = path_text(path);

  FileDescriptor file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) throw io_command_error("Cannot open " + shown, errno);
  struct stat st {};
  // The size is taken from the open descriptor, not from the path, so it belongs to the very file
  // that is read below.
  if (::fstat(file.fd, &st) != 0) throw cannot_stat_error(shown, errno);
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // One status call is all an oversized file costs.
  check_design_file_size(path, size);
  // Tested after the general limit, so a file over both limits gets the 2 GB message.
  if (max_bytes && size > *max_bytes) {
    fail(ErrorCode::FileTooLarge, fmt::format("{} is {} MB; this import takes files up to {} MB", shown,
                                              refused_size_mb(size), size_limit_mb(*max_bytes)));
  }

  std::uint8_t head[8];
  ssize_t got = read_fully(file.fd, head, sizeof head);
  if (got < 0) throw io_command_error("Cannot read " + shown, errno);
  check_design_signature(path, head, static_cast<std::size_t>(got));

  // The file may have grown since its size was taken: read on to the limit
  // and one byte more, so that growth past the limit is seen.
  constexpr std::uint64_t kReadCap = kMaxDesignFileBytes + 1;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(size, 8), kInitialReserve)));
  // (read_fully never answers more than it was asked for; the bound says so to the compiler)
  bytes.assign(head, head + std::min(static_cast<std::size_t>(got), sizeof head));
  // Fewer than eight bytes mean that the file has already ended, and the loop is not needed.
  if (static_cast<std::size_t>(got) == sizeof head) {
    std::size_t have = bytes.size();
    for (;;) {
      if (have == bytes.size()) {
        if (have >= kReadCap) break;
        // For a 5000-byte file the first step grows from 8 to 5001 bytes. After 5000 are read one
        // byte is still free, so the next read can report the end without another growth. Doubling
        // matters only when the file turns out longer than its size said.
        std::uint64_t next = std::max<std::uint64_t>({static_cast<std::uint64_t>(have) * 2, size + 1, 4096});
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(next, kReadCap)));
      }
      ssize_t n = ::read(file.fd, bytes.data() + have, bytes.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw io_command_error("Cannot read " + shown, errno);
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    // Cuts off the unused room behind the last byte read.
    bytes.resize(have);
  }
  if (bytes.size() > kMaxDesignFileBytes) {
    fail(ErrorCode::FileTooLarge, shown + " grew past 2 GB while it was read");
  }
  return bytes;
}

std::vector<std::uint8_t> read_design_file(const GrantSet& grants, std::string_view path,
                                           std::optional<std::uint64_t> max_bytes) {
  std::filesystem::path resolved = resolve_existing_file(path, design_file_extensions());
  check_read_allowed(resolved);
  // The grant is tested on the resolved path, before the file is opened. read_design_bytes itself
  // asks for no grant.
  grants.ensure_path_granted(resolved, false);
  return read_design_bytes(path, max_bytes);
}

}  // namespace nubo
