// A run's progress at a terminal: one line on standard error, redrawn in
// place a few times a second and erased when the run ends. Only when
// standard error is a terminal that can take it and standard output is not:
// the frames then go to a file or a pipe, and nothing else shows how far
// the run is.
#include "progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "progress_text.h"
#include "signal_guard.h"
#include "terminal_type.h"

namespace {

// The signals that end the program at their default action while a line
// may be on the screen. With standard input a terminal the console catches
// Ctrl-C itself and stops the run; otherwise it ends as any filter does.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

/// The line of the one run going on: runs do not nest.
struct Line {
  bool watched = false;  // standard error may show it
  bool guarded = false;  // the ending signals erase it: see guard_line()
  bool guarding[kSignalCount] = {};  // which of them
  std::uint64_t total = 0;
  double started = 0;  // seconds on the monotonic clock
  double turn = 0;     // seconds into the run of the last drawing, or of
                       // the last one skipped in the background
};
Line line;
// Whether standard error shows a progress line: -1 until the first run asks.
int progress_answer = -1;
// Whether the line is on the screen now; the signal handler reads it too.
volatile sig_atomic_t line_on_screen = 0;

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// Standard error a terminal that moves its cursor, and standard output not
/// one: a line there would be among the frames.
bool progress_wanted() {
  return isatty(STDERR_FILENO) != 0 && isatty(STDOUT_FILENO) == 0 &&
         terminal_moves_cursor();
}

/// Whether the program has the terminal. A job sent to the background draws
/// nothing, and its line is left to the shell, which has moved on below it.
/// A terminal that is not the program's own has no foreground to ask about.
bool in_foreground() {
  const pid_t group = tcgetpgrp(STDERR_FILENO);
  return group < 0 || group == getpgrp();
}

/// The terminal's width now, so that a resize is followed.
std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

constexpr char kErase[] = "\r\x1b[K";

/// Erases the line, then lets the signal end the program as it would have:
/// the action is back to the default (SA_RESETHAND) and the signal, blocked
/// in here, comes again once the handler returns.
void erase_and_end(int signal_number) {
  if (line_on_screen != 0 && in_foreground()) {
    const ssize_t written = write(STDERR_FILENO, kErase, sizeof kErase - 1);
    static_cast<void>(written);
  }
  raise(signal_number);
}

/// At the first drawing: the signals that would end the program at their
/// default action erase the line first, so that the terminal is left as it
/// was. A signal that is caught or ignored keeps its action.
void guard_line() {
  line.guarded = true;
  for (int i = 0; i < kSignalCount; ++i) {
    line.guarding[i] =
        guard_signal(kEndingSignals[i], erase_and_end, SA_RESETHAND);
  }
}

/// Puts back the default action of the signals that guard_line() took and
/// that still erase the line: the console may have caught Ctrl-C again since
/// (a run ends by re-arming its handler), and that action stays.
void unguard_line() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (line.guarding[i]) unguard_signal(kEndingSignals[i], erase_and_end);
  }
}

/// One write(2) of the whole line. A failure is ignored: the line is only an
/// aid, and the run goes on as if it had been drawn.
void write_line(const char* bytes, std::size_t size) {
  while (write(STDERR_FILENO, bytes, size) < 0 && errno == EINTR) {
  }
}

// A carriage return, then the text, then erase to the end of the line, which
// takes away the end of a longer line drawn before.
void draw(std::uint64_t frames, double elapsed) {
  const char kEraseToEnd[] = "\x1b[K";
  char bytes[1 + kProgressTextCapacity + sizeof kEraseToEnd];
  bytes[0] = '\r';
  // One column fewer than the terminal's, so that the cursor after the text
  // never moves to the next line.
  std::size_t size = 1 + progress_text(frames, line.total, elapsed,
                                       terminal_columns() - 1, bytes + 1);
  std::memcpy(bytes + size, kEraseToEnd, sizeof kEraseToEnd - 1);
  size += sizeof kEraseToEnd - 1;
  if (!line.guarded) guard_line();
  write_line(bytes, size);
  line_on_screen = 1;
}

}  // namespace

RunProgress::RunProgress(double frames) {
  line = Line{};
  // Asked once: the streams and TERM stay what they were at the first run,
  // and many short runs then cost no system call each.
  if (progress_answer < 0) progress_answer = progress_wanted() ? 1 : 0;
  line.watched = frames > 0 && progress_answer == 1;
  if (!line.watched) return;
  line.total = static_cast<std::uint64_t>(frames);
  line.started = now_seconds();
}

RunProgress::~RunProgress() {
  unguard_line();
  if (line_on_screen != 0 && in_foreground()) {
    write_line(kErase, sizeof kErase - 1);
  }
  line = Line{};
  line_on_screen = 0;
}

void RunProgress::look(std::uint64_t frames) {
  if (!line.watched) return;
  const double elapsed = now_seconds() - line.started;
  if (elapsed < kProgressFirstShow || elapsed - line.turn < kProgressRedraw) {
    return;
  }
  line.turn = elapsed;
  if (in_foreground()) {
    draw(frames, elapsed);
  } else {
    line_on_screen = 0;
  }
}
