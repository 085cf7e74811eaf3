// libjpeg reports a fatal error by calling error_exit, which must not return:
// the trap jumps back to the setjmp of the caller with the library's text.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace nubo::jpeg_trap {

struct ErrorTrap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

inline void error_exit(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  std::longjmp(trap->jump, 1);
}
inline void silent(j_common_ptr, int) {}

// Clears cinfo and makes the trap its error manager; warnings stay silent.
// The caller still calls setjmp(trap.jump) before the first libjpeg call.
template <class Info>
void install(Info& cinfo, ErrorTrap& trap) {
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = error_exit;
  trap.mgr.emit_message = silent;
  trap.message[0] = 0;
}

}  // namespace nubo::jpeg_trap
