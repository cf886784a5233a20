// Standard input and output over ReadFile and WriteFile, and standard
// error. The handles are used as they are, with no C runtime and so
// no text mode: no CR/LF translation, and byte 0x1A is a byte like any other.
#include "standard_streams.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console_control.h"
#include "win32_errors.h"

namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMostPerCall = 1u << 30;

// At a console: whether the last byte read was '\n'.
bool at_line_start = true;

}  // namespace

long StandardInput::read(char* data, std::size_t capacity) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const DWORD size = static_cast<DWORD>(std::min(capacity, kMostPerCall));
  for (;;) {
    DWORD n = 0;
    if (ReadFile(input, data, size, &n, nullptr) != 0) {
      if (n == 0 || !is_console(input)) {
        // At a console nothing read means a line that began with Ctrl-Z,
        // or a Ctrl-C that cancelled the read: that one is not the end.
        if (n == 0 && is_console(input) && console_read_was_interrupted()) {
          continue;
        }
        return static_cast<long>(n);
      }
      // Windows ends the input at a console line that begins with Ctrl-Z
      // itself; wine hands the line over, and it is taken as the end here.
      if (at_line_start && data[0] == '\x1a') return 0;
      at_line_start = data[n - 1] == '\n';
      return static_cast<long>(n);
    }
    const DWORD error = GetLastError();
    // The writer of a pipe has closed it: the end of input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    if (error == ERROR_OPERATION_ABORTED && is_console(input) &&
        console_read_was_interrupted()) {
      continue;
    }
    return -errno_for_windows_error(error);
  }
}

int StandardOutput::write(const char* data, std::size_t size) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(size, kMostPerCall));
    if (WriteFile(output, data, chunk, &n, nullptr) == 0) {
      return errno_for_windows_error(GetLastError());
    }
    if (n == 0) return EIO;  // would only spin
    data += n;
    size -= n;
  }
  return 0;
}

// The frames go out in whole blocks: nothing here tells them apart.
bool runs_written_apart() { return false; }

bool standard_input_is_interactive() {
  return is_console(GetStdHandle(STD_INPUT_HANDLE));
}

void write_standard_error(const char* text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  for (std::size_t size = std::strlen(text); size > 0;) {
    DWORD n = 0;
    if (WriteFile(error, text, static_cast<DWORD>(std::min(size, kMostPerCall)),
                  &n, nullptr) == 0 ||
        n == 0) {
      return;
    }
    text += n;
    size -= n;
  }
}
