// libpng reports a fatal error by calling its error function, which must not
// return: the trap keeps the library's text and jumps back to the caller's
// setjmp(png_jmpbuf(png)). Pass the ErrorText as the error pointer.
#pragma once

#include <cstdio>

#include <png.h>

namespace nubo::png_trap {

struct ErrorText {
  char message[256] = {0};
  // The library's text, or `fallback` when it gave none.
  const char* or_else(const char* fallback) const { return message[0] ? message : fallback; }
};

inline void fail(png_structp png, png_const_charp msg) {
  auto* text = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(text->message, sizeof text->message, "%s", msg);
  png_longjmp(png, 1);
}
inline void quiet(png_structp, png_const_charp) {}

}  // namespace nubo::png_trap
