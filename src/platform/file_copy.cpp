/*
 * Copies one regular file inside the kernel, then its metadata. copy_file_with_metadata opens both
 * files and runs the steps in a fixed order: data, extended attributes, permission bits, times,
 * and last the requested durability. The first error skips the steps after it and becomes the
 * answer. Fd closes the descriptors on each way out.
 */
#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/atomic_writer.hpp"

namespace nubo {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The data, by clone or by the kernel's copy; answers 0 or errno.
int copy_data(int in, int out, off_t size) {
  // A clone shares the source's blocks and covers the whole file at once. Any failure just leads
  // to the copy below.
  if (::ioctl(out, FICLONE, in) == 0) return 0;
  off_t done = 0;
  bool use_range = true;
  while (done < size) {
    // At most 1 GiB per call: 2.5 GiB asks for 1, 1 and 0.5 GiB if each call copies in full.
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - done, off_t{1} << 30));
    ssize_t n;
    if (use_range) {
      n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) && done == 0) {
        use_range = false;  // another volume or an older kernel: sendfile does the same in the kernel
        continue;
      }
    } else {
      // Null offsets make both calls use and advance the descriptors' own positions, so a short
      // copy resumes where it stopped.
      n = ::sendfile(out, in, nullptr, want);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // the source became shorter while it was copied
    done += n;
  }
  return 0;
}

// Extended attributes the target can take; answers 0 or errno of a real failure.
int copy_xattrs(int in, int out) {
  ssize_t len = ::flistxattr(in, nullptr, 0);
  if (len < 0) return (errno == ENOTSUP || errno == EPERM) ? 0 : errno;
  if (len == 0) return 0;
  std::vector<char> names(static_cast<std::size_t>(len));
  // The names arrive as one block, each ended by a NUL. If the list grew since it was measured,
  // this fails with ERANGE and the copy fails too.
  len = ::flistxattr(in, names.data(), names.size());
  if (len < 0) return (errno == ENOTSUP || errno == EPERM) ? 0 : errno;
  std::vector<char> value;
  for (ssize_t i = 0; i < len;) {
    const char* name = names.data() + i;
    // Steps past the name and its NUL: for "user.a" and "user.bc" i goes 0, 7, 15.
    i += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
    ssize_t vlen = ::fgetxattr(in, name, nullptr, 0);
    if (vlen < 0) continue;
    value.resize(static_cast<std::size_t>(vlen));
    vlen = ::fgetxattr(in, name, value.data(), value.size());
    if (vlen < 0) continue;
    if (::fsetxattr(out, name, value.data(), static_cast<std::size_t>(vlen), 0) != 0) {
      if (errno == ENOTSUP || errno == EPERM || errno == E2BIG || errno == ERANGE || errno == EACCES) continue;
      return errno;
    }
  }
  return 0;
}

}  // namespace

int copy_file_with_metadata(const std::filesystem::path& source, const std::filesystem::path& target, CopyTarget mode,
                            CopyDurability durability) {
  Fd in;
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return errno;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode == CopyTarget::CreateNew ? O_EXCL : O_TRUNC);
  Fd out;
  // A new file stays private to its owner until fchmod below sets the source's bits.
  out.fd = ::open(target.c_str(), flags, 0600);
  if (out.fd < 0) return errno;
  int err = copy_data(in.fd, out.fd, st.st_size);
  if (!err) err = copy_xattrs(in.fd, out.fd);
  if (!err && ::fchmod(out.fd, st.st_mode & 07777) != 0) err = errno;
  if (!err) {
    // Set after the data, because writing would move the modification time to now.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0) err = errno;
  }
  if (!err && durability == CopyDurability::Sync) err = full_sync_fd(out.fd);
  if (!err && durability == CopyDurability::StartWriteback) (void)::sync_file_range(out.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (err) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(target.c_str());
  }
  return err;
}

}  // namespace nubo
