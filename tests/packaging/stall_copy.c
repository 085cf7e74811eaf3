// Preloaded into a program under test (LD_PRELOAD) so that it can be killed
// while a file copy is under way: the first piece of the data is copied, the
// file named by NUBO_STALL_MARKER is created to say so, and the call never
// returns. Clones are refused, so every copy goes through copy_file_range or
// sendfile. Without NUBO_STALL_MARKER the calls pass straight through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <unistd.h>

enum { kFirstPiece = 65536 };

static void stall(void) {
  const char* marker = getenv("NUBO_STALL_MARKER");
  int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  for (;;) pause();
}

ssize_t copy_file_range(int in, off64_t* in_off, int out, off64_t* out_off, size_t len, unsigned int flags) {
  ssize_t (*real)(int, off64_t*, int, off64_t*, size_t, unsigned int);
  *(void**)&real = dlsym(RTLD_NEXT, "copy_file_range");
  if (!getenv("NUBO_STALL_MARKER")) return real(in, in_off, out, out_off, len, flags);
  ssize_t n = real(in, in_off, out, out_off, len < kFirstPiece ? len : kFirstPiece, flags);
  if (n <= 0) return n;  // the caller falls back to sendfile
  stall();
  return n;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  ssize_t (*real)(int, int, off_t*, size_t);
  *(void**)&real = dlsym(RTLD_NEXT, "sendfile");
  if (!getenv("NUBO_STALL_MARKER")) return real(out, in, offset, count);
  ssize_t n = real(out, in, offset, count < kFirstPiece ? count : kFirstPiece);
  if (n <= 0) return n;
  stall();
  return n;
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
  ssize_t (*real)(int, int, off64_t*, size_t);
  *(void**)&real = dlsym(RTLD_NEXT, "sendfile64");
  if (!getenv("NUBO_STALL_MARKER")) return real(out, in, offset, count);
  ssize_t n = real(out, in, offset, count < kFirstPiece ? count : kFirstPiece);
  if (n <= 0) return n;
  stall();
  return n;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == FICLONE && getenv("NUBO_STALL_MARKER")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(int, unsigned long, ...);
  *(void**)&real = dlsym(RTLD_NEXT, "ioctl");
  return real(fd, request, arg);
}
