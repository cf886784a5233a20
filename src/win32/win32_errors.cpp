// Windows error codes mapped to errno values; error_texts.cpp words them.
#include "win32_errors.h"

#include <cerrno>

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
