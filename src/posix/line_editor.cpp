// The line editor over libedit: editing keys, history, completion of the
// command words, and the terminal's mode kept safe across signals. It starts
// only when TERM names a terminal that can edit (set, and not "dumb"). Each
// line reaches the console as the bytes typed and a "\n". The history is
// also kept in a file from one session to the next (history_file.h): its
// lines are read back as the editor starts, and each line is appended as it
// is read, as the bytes handed to the console. The terminal's mode is also
// restored when SIGTERM, SIGHUP, SIGQUIT or SIGTSTP come while a line is
// being edited.
//
// libedit is loaded only then (libedit.cpp): a console on a pipe or a file
// maps no library but the C library. When it cannot be loaded, or lacks one
// of the functions used here, the console reads the terminal plainly.
#include "line_editor.h"

#if BELVRAND_LINE_EDITING

#include <histedit.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string_view>

#include "blank.h"
#include "completion.h"
#include "history_file.h"
#include "interrupt.h"
#include "libedit.h"
#include "signal_guard.h"
#include "standard_streams.h"
#include "terminal_type.h"

namespace {

// libedit's functions, looked up when the editor starts (libedit.cpp).
Libedit edit;

// ---------------------------------------------------------------------------
// The terminal's mode and the editor's flags.

/// The terminal's mode when the editor started.
termios found_mode;

volatile std::sig_atomic_t window_resized = 0;
volatile std::sig_atomic_t resumed = 0;

// Safe in a signal handler: tcsetattr() is async-signal-safe.
void restore_found_mode() { tcsetattr(STDIN_FILENO, TCSANOW, &found_mode); }

// ---------------------------------------------------------------------------
// Signals that come while a line is edited, with the terminal in raw mode.

/// SIGTERM, SIGHUP, SIGQUIT: restore the terminal, then end as the signal
/// asks. The signal is blocked while its handler runs, so the raised one is
/// taken with its default action as soon as the handler returns.
void end_on_signal(int signo) {
  restore_found_mode();
  set_signal_handler(signo, SIG_DFL);
  raise(signo);
}

/// SIGTSTP (Ctrl-Z): restore the terminal, stop, and on return put the
/// editing mode back and have the line drawn again.
void stop_on_signal(int signo) {
  const int saved_errno = errno;
  termios editing_mode;
  const bool editing = tcgetattr(STDIN_FILENO, &editing_mode) == 0;
  restore_found_mode();
  set_signal_handler(signo, SIG_DFL);
  raise(signo);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signo);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until SIGCONT
  set_signal_handler(signo, stop_on_signal);
  if (editing) tcsetattr(STDIN_FILENO, TCSANOW, &editing_mode);
  resumed = 1;
  errno = saved_errno;
}

void note_resize(int) { window_resized = 1; }

// ---------------------------------------------------------------------------
// Bytes to characters and back. The editor works on wide characters in the
// locale's encoding; a byte that is not part of a valid character becomes
// one of the escapes U+DC80 to U+DCFF, which turns back into the same byte,
// so every typed byte reaches the console unchanged.

constexpr wchar_t kEscapeBase = 0xDC00;

class Decoder {
 public:
  void add(char byte) { bytes_[size_++] = byte; }

  /// Takes the next character from the bytes added so far; false when they
  /// are none or only the start of one. With `at_end`, a started character
  /// that cannot be completed gives up its first byte as an escape.
  bool take(wchar_t* out, bool at_end = false) {
    if (size_ == 0) return false;
    std::mbstate_t state{};
    const std::size_t used = std::mbrtowc(out, bytes_, size_, &state);
    std::size_t taken = used;
    if (used == static_cast<std::size_t>(-2) && size_ < sizeof bytes_ &&
        !at_end) {
      return false;
    }
    if (used == static_cast<std::size_t>(-1) ||
        used == static_cast<std::size_t>(-2)) {
      *out = kEscapeBase + static_cast<unsigned char>(bytes_[0]);
      taken = 1;
    } else if (used == 0) {
      taken = 1;  // the character NUL
    }
    size_ -= taken;
    std::memmove(bytes_, bytes_ + taken, size_);
    return true;
  }

 private:
  char bytes_[MB_LEN_MAX];
  std::size_t size_ = 0;
};

Decoder decoder;

/// Stores the bytes of `c` in `bytes` (room for MB_LEN_MAX) and returns how
/// many; none for a character the locale cannot encode.
std::size_t encode(wchar_t c, char* bytes) {
  if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
    bytes[0] = static_cast<char>(c - kEscapeBase);
    return 1;
  }
  std::mbstate_t state{};
  const std::size_t size = std::wcrtomb(bytes, c, &state);
  return size == static_cast<std::size_t>(-1) ? 0 : size;
}

/// The editor's source of characters: standard input, one byte per read as
/// the terminal delivers them. Ctrl-C comes in as SIGINT, which breaks the
/// read, and is handed to the editor as the character ^C.
int read_character(EditLine* editor, wchar_t* out) {
  for (;;) {
    if (take_interrupt()) {
      *out = L'\x03';
      return 1;
    }
    if (decoder.take(out)) return 1;
    char byte;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
      decoder.add(byte);
    } else if (n == 0) {
      return decoder.take(out, true) ? 1 : 0;
    } else if (errno != EINTR) {
      return -1;
    }
    if (window_resized) {
      window_resized = 0;
      edit.resize(editor);
    }
    if (resumed) {
      resumed = 0;
      edit.wset(editor, EL_REFRESH);
    }
  }
}

// ---------------------------------------------------------------------------
// Editing functions bound to keys.

const wchar_t* no_prompt(EditLine*) { return L""; }

/// Ctrl-C: drop the line and start a fresh one below it.
unsigned char discard_line(EditLine* editor, int) {
  const LineInfoW* line = edit.wline(editor);
  edit.cursor(editor, static_cast<int>(line->lastchar - line->cursor));
  edit.wdeletestr(editor, static_cast<int>(line->lastchar - line->buffer));
  std::fputs("^C\n", stdout);
  return CC_REDISPLAY;
}

/// Ctrl-D: the end of input on an empty line, else delete the character under
/// the cursor.
unsigned char delete_or_end(EditLine* editor, int) {
  const LineInfoW* line = edit.wline(editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_ERROR;
  edit.cursor(editor, 1);
  edit.wdeletestr(editor, 1);
  return CC_REFRESH;
}

/// Ctrl-W: delete back to the whitespace before the word, as shells do.
unsigned char rub_out_word(EditLine* editor, int) {
  const LineInfoW* line = edit.wline(editor);
  const wchar_t* start = line->cursor;
  while (start != line->buffer && is_blank(start[-1])) --start;
  while (start != line->buffer && !is_blank(start[-1])) --start;
  edit.wdeletestr(editor, static_cast<int>(line->cursor - start));
  return CC_REFRESH;
}

/// Tab: complete the command word that ends at the cursor. Inside a word, or
/// with no match, it only beeps.
unsigned char complete_word(EditLine* editor, int) {
  const LineInfoW* line = edit.wline(editor);
  const Completion completion = complete_command_word(
      std::wstring_view(line->buffer,
                        static_cast<std::size_t>(line->cursor - line->buffer)),
      std::wstring_view(line->cursor, static_cast<std::size_t>(line->lastchar -
                                                               line->cursor)));
  if (!completion.matched) return CC_ERROR;
  if (completion.insertion[0] != L'\0') {
    edit.winsertstr(editor, completion.insertion);
    return CC_REFRESH;
  }
  std::fprintf(stdout, "\n%ls\n", completion.listing);
  return CC_REDISPLAY;
}

// ---------------------------------------------------------------------------

HistoryFile history_file(write_standard_error);

class LineEditor final : public ByteSource {
 public:
  bool open() {
    editor_ = edit.init("belvrand", stdin, stdout, stderr);
    history_ = edit.history_init();
    if (editor_ == nullptr || history_ == nullptr) {
      close();
      return false;
    }
    HistEventW event;
    edit.history(history_, &event, H_SETSIZE, kHistoryLines);
    edit.history(history_, &event, H_SETUNIQUE, 1);
    edit.wset(editor_, EL_HIST, edit.history, history_);
    history_file.open_named_by_environment(recall, this);
    edit.wset(editor_, EL_EDITOR, L"emacs");
    edit.wset(editor_, EL_PROMPT, no_prompt);
    edit.wset(editor_, EL_GETCFN, read_character);
    add_function(L"belvrand-complete", L"Complete a command word",
                 complete_word, {L"^I"});
    add_function(L"belvrand-discard-line", L"Discard the line", discard_line,
                 {L"^C"});
    add_function(L"belvrand-delete-or-end",
                 L"Delete the character under the cursor, or end the input",
                 delete_or_end, {L"^D"});
    add_function(L"belvrand-rub-out-word", L"Delete the word before the cursor",
                 rub_out_word, {L"^W"});
    bind(L"vi-kill-line-prev", {L"^U"});
    // The Home, End and Delete keys as the common terminals send them.
    bind(L"ed-move-to-beg", {L"\\e[H", L"\\eOH", L"\\e[1~", L"\\e[7~"});
    bind(L"ed-move-to-end", {L"\\e[F", L"\\eOF", L"\\e[4~", L"\\e[8~"});
    bind(L"ed-delete-next-char", {L"\\e[3~"});
    return true;
  }

  void close() {
    history_file.close();
    if (editor_ != nullptr) edit.end(editor_);
    if (history_ != nullptr) edit.history_end(history_);
    editor_ = nullptr;
    history_ = nullptr;
    line_ = nullptr;
    count_ = next_ = 0;
    pending_size_ = pending_begin_ = 0;
  }

  long read(char* data, std::size_t capacity) override {
    if (capacity == 0) return 0;
    for (;;) {
      const std::size_t size = hand_over(data, capacity);
      if (size > 0) return static_cast<long>(size);
      const long status = next_line();
      if (status <= 0) return status;
    }
  }

 private:
  using Function = unsigned char (*)(EditLine*, int);

  void add_function(const wchar_t* name, const wchar_t* help, Function function,
                    std::initializer_list<const wchar_t*> keys) {
    edit.wset(editor_, EL_ADDFN, name, help, function);
    bind(name, keys);
  }

  void bind(const wchar_t* name, std::initializer_list<const wchar_t*> keys) {
    for (const wchar_t* key : keys) {
      edit.wset(editor_, EL_BIND, key, name, static_cast<wchar_t*>(nullptr));
    }
  }

  /// Stores in `data` the next bytes of the last line, as many as there are
  /// up to `capacity`, and returns how many: each character in the locale's
  /// encoding, an escape as its byte. The bytes of a character that did not
  /// fit wait in pending_.
  std::size_t hand_over(char* data, std::size_t capacity) {
    std::size_t size = 0;
    while (size < capacity && pending_begin_ < pending_size_) {
      data[size++] = pending_[pending_begin_++];
    }
    while (size < capacity && next_ < count_) {
      char bytes[MB_LEN_MAX];
      const std::size_t length = encode(line_[next_++], bytes);
      const std::size_t fit = std::min(length, capacity - size);
      std::memcpy(data + size, bytes, fit);
      size += fit;
      if (fit < length) {
        pending_size_ = length - fit;
        pending_begin_ = 0;
        std::memcpy(pending_, bytes + fit, pending_size_);
      }
    }
    return size;
  }

  /// Edits the next line, which read() then hands over. Returns its number
  /// of characters, 0 at the end of input or -errno on a failure.
  long next_line() {
    take_interrupt();  // one pressed while no line was being edited
    resumed = 0;
    int count = 0;
    const wchar_t* line = edit.wgets(editor_, &count);
    const int read_error = errno;
    std::fflush(stdout);
    restore_found_mode();
    if (line == nullptr || count <= 0) {
      return count == 0 ? 0 : -(read_error != 0 ? read_error : EIO);
    }
    // libedit keeps the line until the next one is edited.
    line_ = line;
    count_ = static_cast<std::size_t>(count);
    next_ = 0;
    pending_size_ = pending_begin_ = 0;
    remember(line, count_);
    return count;
  }

  /// Keeps a line for Up and Down, without its line end; blank lines are not
  /// kept, nor a repeat of the line before. The history takes a copy.
  void remember(const wchar_t* line, std::size_t count) {
    while (count > 0 && line[count - 1] == L'\n') --count;
    if (std::all_of(line, line + count, is_blank<wchar_t>)) return;
    wchar_t* const kept =
        static_cast<wchar_t*>(std::malloc((count + 1) * sizeof(wchar_t)));
    if (kept == nullptr) return;
    std::wmemcpy(kept, line, count);
    kept[count] = L'\0';
    HistEventW event;
    edit.history(history_, &event, H_ENTER, kept);
    std::free(kept);
    keep_in_file(line, count);
  }

  /// Appends a line to the history file as the bytes handed to the console.
  static void keep_in_file(const wchar_t* line, std::size_t count) {
    char* const bytes = static_cast<char*>(std::malloc(count * MB_LEN_MAX + 1));
    if (bytes == nullptr) return;
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
      size += encode(line[i], bytes + size);
    }
    history_file.append(bytes, size);
    std::free(bytes);
  }

  /// Enters a line of the history file into the history, as the characters
  /// that the editor would have made of its bytes.
  static void recall(void* self, const char* line, std::size_t size) {
    wchar_t* const characters =
        static_cast<wchar_t*>(std::malloc((size + 1) * sizeof(wchar_t)));
    if (characters == nullptr) return;
    Decoder bytes;
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
      bytes.add(line[i]);
      while (bytes.take(&characters[count])) ++count;
    }
    while (bytes.take(&characters[count], true)) ++count;
    characters[count] = L'\0';
    HistEventW event;
    edit.history(static_cast<LineEditor*>(self)->history_, &event, H_ENTER,
                 characters);
    std::free(characters);
  }

  EditLine* editor_ = nullptr;
  HistoryW* history_ = nullptr;
  const wchar_t* line_ = nullptr;  // the last line, its "\n" included
  std::size_t count_ = 0;          // its number of characters
  std::size_t next_ = 0;           // the first one not handed over yet
  char pending_[MB_LEN_MAX];       // the rest of a character cut short
  std::size_t pending_size_ = 0;
  std::size_t pending_begin_ = 0;
};

LineEditor line_editor;
bool line_editor_open = false;

// Standard output is a terminal that TERM says can edit. Standard input is
// checked when its mode is read.
bool terminal_can_edit() {
  return isatty(STDOUT_FILENO) != 0 && terminal_moves_cursor();
}

}  // namespace

ByteSource* open_line_editor() {
  if (line_editor_open || !terminal_can_edit() ||
      tcgetattr(STDIN_FILENO, &found_mode) != 0) {
    return nullptr;
  }
  if (!load_libedit(&edit)) return nullptr;
  // The user's character encoding, for display and cursor movement only:
  // the bytes handed to the console are the bytes typed.
  std::setlocale(LC_CTYPE, "");
  if (!line_editor.open()) return nullptr;
  for (const int signo : {SIGTERM, SIGHUP, SIGQUIT}) {
    guard_signal(signo, end_on_signal);
  }
  guard_signal(SIGTSTP, stop_on_signal);
  guard_signal(SIGWINCH, note_resize);
  line_editor_open = true;
  return &line_editor;
}

void close_line_editor() {
  if (!line_editor_open) return;
  line_editor.close();
  restore_found_mode();
  line_editor_open = false;
}

#else  // built without line editing

ByteSource* open_line_editor() { return nullptr; }
void close_line_editor() {}

#endif
