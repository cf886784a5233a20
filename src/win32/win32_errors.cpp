// Windows error codes mapped to errno values and glibc's texts.
#include "win32_errors.h"

#include <cerrno>
#include <cstdio>

#include "standard_streams.h"

int errno_for_windows_error(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    // A pipe whose reader has gone, seen from the writer.
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    // No handle, or one not open for this direction: Linux says EBADF when
    // a descriptor is closed or opened the other way.
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// glibc's strerror() texts, for the errors that these streams report.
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
    default: {
      // glibc's words for a number it has no text for.
      static char unknown[32];
      std::snprintf(unknown, sizeof unknown, "Unknown error %d", error);
      return unknown;
    }
  }
}
