// A run's progress in a Windows console: one line on standard error,
// redrawn in place a few times a second and wiped when the run ends. Only
// when standard error is a console and standard output is not: the frames
// then go to a file or a pipe, and nothing else shows how far the run is.
#include "progress.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "console_control.h"
#include "progress_text.h"

namespace {

/// The line of the one run going on: runs do not nest.
struct Line {
  bool watched = false;  // standard error is a console that may show it
  std::uint64_t total = 0;
  LONGLONG started = 0;         // performance counter at the start
  double ticks_per_second = 0;  // of the performance counter
  double turn = 0;              // seconds into the run of the last drawing
  std::size_t length = 0;       // characters on the screen now
};
Line line;
// Whether standard error shows a progress line: -1 until the first run asks.
int progress_answer = -1;

double seconds_since_start() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - line.started) /
         line.ticks_per_second;
}

/// The width of the console's window now, so that a resize is followed.
std::size_t console_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0 &&
      info.srWindow.Right >= info.srWindow.Left) {
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left) +
           1;
  }
  return 80;
}

/// One WriteFile of the whole line. A failure is ignored: the line is only
/// an aid, and the run goes on as if it had been drawn.
void write_line(const char* bytes, std::size_t size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size),
            &written, nullptr);
}

// A carriage return, then the text, then spaces over what is left of a
// longer line drawn before: a console need not know the terminals' escape
// sequences.
void draw(std::uint64_t frames, double elapsed) {
  // One column fewer than the window's, so that the cursor after the text
  // never moves to the next line.
  const std::size_t width = console_columns() - 1;
  char bytes[1 + kProgressTextCapacity];
  bytes[0] = '\r';
  const std::size_t length =
      progress_text(frames, line.total, elapsed, width, bytes + 1);
  const std::size_t covered = std::max(length, std::min(line.length, width));
  std::memset(bytes + 1 + length, ' ', covered - length);
  write_line(bytes, 1 + covered);
  line.length = length;
}

}  // namespace

RunProgress::RunProgress(double frames) {
  line = Line{};
  // Asked once: the streams stay what they were at the first run, and many
  // short runs then cost no system call each.
  if (progress_answer < 0) {
    progress_answer = is_console(GetStdHandle(STD_ERROR_HANDLE)) &&
                              !is_console(GetStdHandle(STD_OUTPUT_HANDLE))
                          ? 1
                          : 0;
  }
  line.watched = frames > 0 && progress_answer == 1;
  if (!line.watched) return;
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  line.total = static_cast<std::uint64_t>(frames);
  line.started = counter.QuadPart;
  line.ticks_per_second = static_cast<double>(frequency.QuadPart);
}

RunProgress::~RunProgress() {
  if (line.length > 0) {
    // Spaces over the line, and the cursor back at its start.
    char bytes[2 + kProgressTextCapacity];
    const std::size_t length = std::min(line.length, console_columns() - 1);
    bytes[0] = '\r';
    std::memset(bytes + 1, ' ', length);
    bytes[1 + length] = '\r';
    write_line(bytes, 2 + length);
  }
  line = Line{};
}

void RunProgress::look(std::uint64_t frames) {
  if (!line.watched) return;
  const double elapsed = seconds_since_start();
  if (elapsed < kProgressFirstShow || elapsed - line.turn < kProgressRedraw) {
    return;
  }
  line.turn = elapsed;
  draw(frames, elapsed);
}
