// Standard input and output over WASI's fd_read and fd_write, and standard
// error. The bytes pass as they are. WASI's error codes are the errno values
// of its C library, which error_texts.cpp words.
#include "standard_streams.h"

#include <wasi/api.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr __wasi_fd_t kInput = 0;
constexpr __wasi_fd_t kOutput = 1;
constexpr __wasi_fd_t kError = 2;

/// Blocks until `fd` is ready for `type`, for descriptors that the host left
/// in non-blocking mode. False when the host cannot wait for it: the caller
/// then reports the failure rather than spin.
bool wait_ready(__wasi_fd_t fd, __wasi_eventtype_t type) {
  __wasi_subscription_t subscription{};
  subscription.u.tag = type;
  if (type == __WASI_EVENTTYPE_FD_READ) {
    subscription.u.u.fd_read.file_descriptor = fd;
  } else {
    subscription.u.u.fd_write.file_descriptor = fd;
  }
  __wasi_event_t event{};
  __wasi_size_t events = 0;
  return __wasi_poll_oneoff(&subscription, &event, 1, &events) == 0 &&
         events == 1 && event.error == 0;
}

/// The errno value that Linux gives for `error`. A WASI host refuses what a
/// descriptor's rights do not allow with NOTCAPABLE: reading a directory,
/// where Linux says EISDIR, or writing a descriptor open only for reading and
/// the other way round, where it says EBADF.
__wasi_errno_t linux_error(__wasi_fd_t fd, __wasi_errno_t error) {
  if (error != __WASI_ERRNO_NOTCAPABLE) return error;
  __wasi_fdstat_t status{};
  if (__wasi_fd_fdstat_get(fd, &status) == 0 &&
      status.fs_filetype == __WASI_FILETYPE_DIRECTORY) {
    return __WASI_ERRNO_ISDIR;
  }
  return __WASI_ERRNO_BADF;
}

/// Writes all `size` bytes at `data` to `fd`; returns 0 or the error.
__wasi_errno_t write_all(__wasi_fd_t fd, const char* data, std::size_t size) {
  while (size > 0) {
    const __wasi_ciovec_t piece{reinterpret_cast<const std::uint8_t*>(data),
                                size};
    __wasi_size_t n = 0;
    const __wasi_errno_t error = __wasi_fd_write(fd, &piece, 1, &n);
    if (error == 0) {
      if (n == 0) return __WASI_ERRNO_IO;  // would only spin
      data += n;
      size -= n;
    } else if (error == __WASI_ERRNO_AGAIN) {
      if (!wait_ready(fd, __WASI_EVENTTYPE_FD_WRITE)) return error;
    } else if (error != __WASI_ERRNO_INTR) {
      return linux_error(fd, error);
    }
  }
  return 0;
}

}  // namespace

long StandardInput::read(char* data, std::size_t capacity) {
  const __wasi_iovec_t space{reinterpret_cast<std::uint8_t*>(data), capacity};
  for (;;) {
    __wasi_size_t n = 0;
    const __wasi_errno_t error = __wasi_fd_read(kInput, &space, 1, &n);
    if (error == 0) return static_cast<long>(n);
    if (error == __WASI_ERRNO_INTR) continue;
    if (error != __WASI_ERRNO_AGAIN ||
        !wait_ready(kInput, __WASI_EVENTTYPE_FD_READ)) {
      return -static_cast<long>(linux_error(kInput, error));
    }
  }
}

int StandardOutput::write(const char* data, std::size_t size) {
  return write_all(kOutput, data, size);
}

// The page's worker counts a run's frames in the writes that hold them.
bool runs_written_apart() { return true; }

// A terminal, or the page's terminal, is a character device to WASI.
bool standard_input_is_interactive() {
  __wasi_fdstat_t status{};
  return __wasi_fd_fdstat_get(kInput, &status) == 0 &&
         status.fs_filetype == __WASI_FILETYPE_CHARACTER_DEVICE;
}

void write_standard_error(const char* text) {
  write_all(kError, text, std::strlen(text));
}
