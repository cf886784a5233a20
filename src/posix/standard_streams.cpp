// Standard input and output over read(2) and write(2), and standard error.
#include "standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

/// Blocks until `fd` is ready, for descriptors left in non-blocking mode.
void wait_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  // No time limit; when poll() fails for another reason, this returns too and the caller's next
  // read or write meets the error.
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Returns the count of bytes read, 0 at the end of input, or a negated errno; a signal only
// restarts the read.
long StandardInput::read(char* data, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, data, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_ready(STDIN_FILENO, POLLIN);
    } else if (errno != EINTR) {
      return -errno;
    }
  }
}

int StandardOutput::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      // A write may be partial: when 1000 of 4096 bytes go out, the next turn sends the remaining
      // 3096.
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_ready(STDOUT_FILENO, POLLOUT);
    } else if (n < 0 && errno != EINTR) {
      // Positive here, unlike the negated errno of read().
      return errno;
    }
  }
  return 0;
}

// The frames go out in whole blocks: nothing here tells them apart.
bool runs_written_apart() { return false; }

bool standard_input_is_interactive() { return isatty(STDIN_FILENO) != 0; }

void write_standard_error(const char* text) {
  for (std::size_t size = std::strlen(text); size > 0;) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    // Any failure but EINTR drops the rest of the text, and the caller is not told.
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}
