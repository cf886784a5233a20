// error_text() in glibc's words, for the platforms whose C library words
// errors otherwise (Windows's msvcrt, WASI's libc, whose texts are musl's):
// every build reports a failure with the same bytes.
#include <cerrno>

#include "standard_streams.h"

// glibc's strerror() texts, for the errors that the streams report.
const char* error_text(int error) {
  switch (error) {
    case ENOSPC:
      return "No space left on device";
    case EPIPE:
      return "Broken pipe";
    case EBADF:
      return "Bad file descriptor";
    case ENOMEM:
      return "Cannot allocate memory";
    case EINVAL:
      return "Invalid argument";
    case EIO:
      return "Input/output error";
    case EACCES:
      return "Permission denied";
    case EISDIR:
      return "Is a directory";
    case EAGAIN:
      return "Resource temporarily unavailable";
    default: {
      // glibc's words for a number it has no text for, composed by hand: no
      // formatting library is pulled in for them.
      static char unknown[32] = "Unknown error ";
      constexpr int kPrefix = sizeof "Unknown error " - 1;
      char digits[12];
      int count = 0;
      unsigned magnitude = static_cast<unsigned>(error);
      if (error < 0) magnitude = 0u - magnitude;
      do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      char* out = unknown + kPrefix;
      if (error < 0) *out++ = '-';
      while (count > 0) *out++ = digits[--count];
      *out = '\0';
      return unknown;
    }
  }
}
