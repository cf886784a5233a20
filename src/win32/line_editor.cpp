// The line editor at a Windows console: the console's key events read with
// ReadConsoleInputW, their characters taken by their Unicode value, and the
// line drawn with the console's own calls. What the keys do to the line is
// edited_line.h's; the history is kept in a file from one session to the
// next (history_file.h). Each line reaches the console as the bytes that
// the console's own line input gives for it: its characters in the
// console's input code page, then "\r\n".
//
// Processed input stays on, so that Ctrl-C comes through the control handler
// (interrupt.cpp), which also wakes the reader up: it drops the line being
// typed, and during a run stops it as before. The console's modes are
// restored when the editor closes, and by the control handler on
// Ctrl-Break, on closing the window and on the Ctrl-C that ends a run that
// cannot stop.
#include "line_editor.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console_control.h"
#include "edited_line.h"
#include "history_file.h"
#include "interrupt.h"
#include "standard_streams.h"
#include "win32_errors.h"

namespace {

// ---------------------------------------------------------------------------
// Characters: the console's UTF-16, the editor's code points, the history's
// UTF-8.

bool is_high_half(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_half(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

/// The character of the two halves `high` and `low`.
char32_t joined(wchar_t high, wchar_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
         (static_cast<char32_t>(low) - 0xDC00);
}

void append_utf16(char32_t c, std::wstring* out) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

std::wstring utf16_of(const std::u32string& text) {
  std::wstring out;
  out.reserve(text.size() + 2);
  for (const char32_t c : text) append_utf16(c, &out);
  return out;
}

/// The code points of `text`, each pair of halves joined into one.
std::u32string code_points_of(const wchar_t* text, std::size_t size) {
  std::u32string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (is_high_half(text[i]) && i + 1 < size && is_low_half(text[i + 1])) {
      out.push_back(joined(text[i], text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char32_t>(text[i]));
    }
  }
  return out;
}

/// `text` in the code page `page`, as WideCharToMultiByte makes it.
std::string encoded(const std::wstring& text, UINT page) {
  const int size =
      WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()),
                          nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()),
                        &bytes[0], size, nullptr, nullptr);
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Keys.

/// The keys known by their virtual key code.
struct NamedKey {
  WORD code;
  EditKey edit;
};
constexpr NamedKey kNamedKeys[] = {
    {VK_LEFT, EditKey::kLeft},     {VK_RIGHT, EditKey::kRight},
    {VK_HOME, EditKey::kHome},     {VK_END, EditKey::kEnd},
    {VK_UP, EditKey::kUp},         {VK_DOWN, EditKey::kDown},
    {VK_DELETE, EditKey::kDelete}, {VK_BACK, EditKey::kBackspace},
    {VK_TAB, EditKey::kComplete},  {VK_RETURN, EditKey::kEnter},
    {VK_ESCAPE, EditKey::kClear},
};

/// The control keys known by the character they type, as a terminal sends
/// them too.
struct ControlKey {
  wchar_t c;
  EditKey edit;
};
constexpr ControlKey kControlKeys[] = {
    {0x01, EditKey::kHome},         // Ctrl-A
    {0x03, EditKey::kDrop},         // Ctrl-C, where it is not a signal
    {0x04, EditKey::kDeleteOrEnd},  // Ctrl-D
    {0x05, EditKey::kEnd},          // Ctrl-E
    {0x08, EditKey::kBackspace},    // Ctrl-H
    {0x09, EditKey::kComplete},     // Ctrl-I
    {0x0A, EditKey::kEnter},        // Ctrl-J
    {0x0B, EditKey::kKillToEnd},    // Ctrl-K
    {0x0D, EditKey::kEnter},        // Ctrl-M
    {0x15, EditKey::kKillToStart},  // Ctrl-U
    {0x17, EditKey::kRubOutWord},   // Ctrl-W
    {0x1A, EditKey::kEndAtStart},   // Ctrl-Z
    {0x1B, EditKey::kClear},        // Esc
    {0x7F, EditKey::kBackspace},    // DEL, as some terminals send Backspace
};

/// The editing key of a key pressed, or false for one that edits nothing
/// (Shift alone, a function key, another control key). `*unit` is its
/// UTF-16 unit for a character.
bool editing_key(const KEY_EVENT_RECORD& key, EditKey* edit, wchar_t* unit) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.code == key.wVirtualKeyCode) {
      *edit = named.edit;
      return true;
    }
  }
  const wchar_t c = key.uChar.UnicodeChar;
  for (const ControlKey& control : kControlKeys) {
    if (control.c == c) {
      *edit = control.edit;
      return true;
    }
  }
  if (c < 0x20) return false;
  *edit = EditKey::kCharacter;
  *unit = c;
  return true;
}

// ---------------------------------------------------------------------------

HistoryFile history_file(write_standard_error);

class ConsoleLineEditor final : public ByteSource {
 public:
  bool open(HANDLE input, HANDLE output) {
    input_ = input;
    output_ = output;
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleMode(input, &input_mode) == 0 ||
        GetConsoleMode(output, &output_mode) == 0 ||
        GetConsoleScreenBufferInfo(output, &info) == 0) {
      return false;
    }
    save_console_modes(input, output);
    // Key events, with Ctrl-C a control event rather than a key, and the
    // window's changes of size.
    SetConsoleMode(
        input,
        (input_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                        ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
            ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
    SetConsoleMode(output, output_mode | ENABLE_PROCESSED_OUTPUT |
                               ENABLE_WRAP_AT_EOL_OUTPUT);
    history_file.open_named_by_environment(recall, this);
    return true;
  }

  void close() { history_file.close(); }

  long read(char* data, std::size_t capacity) override {
    if (handed_ == bytes_.size()) {
      const long status = next_line();
      if (status <= 0) return status;
    }
    const std::size_t size = std::min(capacity, bytes_.size() - handed_);
    std::memcpy(data, bytes_.data() + handed_, size);
    handed_ += size;
    return static_cast<long>(size);
  }

 private:
  /// Edits the next line into bytes_. Returns its size, 0 at the end of
  /// input or -errno on a failure.
  long next_line() {
    take_interrupt();  // one pressed while no line was being edited
    line_.start_line();
    start_new_line();
    for (;;) {
      INPUT_RECORD record;
      const long status = next_record(&record);
      if (status < 0) return status;
      if (status == 0) {
        // Ctrl-C: the line is dropped, and a fresh one starts below.
        drop_line();
        continue;
      }
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        follow_new_width();
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      wchar_t unit = 0;
      EditKey edit = EditKey::kCharacter;
      if (!key.bKeyDown) {
        // A character typed with Alt and the keypad comes as Alt goes up.
        if (key.wVirtualKeyCode != VK_MENU || key.uChar.UnicodeChar == 0) {
          continue;
        }
        unit = key.uChar.UnicodeChar;
      } else if (!editing_key(key, &edit, &unit)) {
        continue;
      }
      for (WORD n = std::max<WORD>(key.wRepeatCount, 1); n > 0; --n) {
        long done = 0;
        if (take_key(edit, unit, &done)) return done;
      }
    }
  }

  /// Applies one key. True when the line is done, with what next_line()
  /// returns in `*status`.
  bool take_key(EditKey edit, wchar_t unit, long* status) {
    if (edit == EditKey::kCharacter) {
      if (is_high_half(unit)) {
        high_half_ = unit;
        return false;
      }
      char32_t c = unit;
      if (is_low_half(unit) && high_half_ != 0) c = joined(high_half_, unit);
      high_half_ = 0;
      line_.press(EditKey::kCharacter, c);
      stale_ = true;  // drawn once the keys read so far are taken
      return false;
    }
    high_half_ = 0;
    switch (line_.press(edit)) {
      case EditOutcome::kChanged:
        stale_ = true;
        return false;
      case EditOutcome::kUnchanged:
        return false;
      case EditOutcome::kListing:
        draw();
        show_below(line_.listing());
        draw();
        return false;
      case EditOutcome::kDropped:
        drop_line();
        return false;
      case EditOutcome::kEnd:
        draw();
        *status = 0;
        return true;
      case EditOutcome::kDone:
        break;
    }
    // Enter: the cursor goes to the end of the line, and below it.
    line_.press(EditKey::kEnd);
    stale_ = true;
    draw();
    show(L"\r\n");
    const std::wstring text = utf16_of(line_.text());
    const std::string utf8 = encoded(text, CP_UTF8);
    history_file.append(utf8.data(), utf8.size());
    bytes_ = encoded(text + L"\r\n", GetConsoleCP());
    handed_ = 0;
    *status = static_cast<long>(bytes_.size());
    return true;
  }

  /// The next input record, waiting for one. Returns 1, 0 for a Ctrl-C, or
  /// -errno.
  long next_record(INPUT_RECORD* record) {
    if (pending_.empty()) {
      if (stale_) draw();
      const HANDLE ctrl_c = interrupt_event();
      const HANDLE handles[] = {input_, ctrl_c};
      const DWORD count = ctrl_c != nullptr ? 2 : 1;
      for (;;) {
        if (take_interrupt()) return 0;
        const DWORD woken =
            WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) continue;  // take_interrupt() sees it
        if (woken != WAIT_OBJECT_0) {
          return -errno_for_windows_error(GetLastError());
        }
        INPUT_RECORD records[256];
        DWORD n = 0;
        if (ReadConsoleInputW(input_, records, 256, &n) == 0) {
          return -errno_for_windows_error(GetLastError());
        }
        if (n == 0) continue;
        pending_.assign(records, records + n);
        std::reverse(pending_.begin(), pending_.end());
        break;
      }
    }
    *record = pending_.back();
    pending_.pop_back();
    return 1;
  }

  // -------------------------------------------------------------------------
  // Drawing.

  /// Writes `text` at the console's cursor.
  void show(const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()),
                  &written, nullptr);
  }

  bool screen(CONSOLE_SCREEN_BUFFER_INFO* info) {
    return GetConsoleScreenBufferInfo(output_, info) != 0 &&
           info->dwSize.X > 0 && info->dwSize.Y > 0;
  }

  /// The line begins where the cursor is.
  void start_new_line() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screen(&info)) return;
    start_ = info.dwCursorPosition;
    width_ = info.dwSize.X;
    drawn_ = {0, start_.X};
    stale_ = false;
    high_half_ = 0;
  }

  /// Writes `text` on the rows below the line, and starts a new line below.
  void show_below(const std::wstring& text) {
    move_to(drawn_);
    show(L"\r\n" + text + L"\r\n");
    start_new_line();
    stale_ = true;
  }

  /// Ctrl-C: "^C" after the line, which is dropped, and a fresh one below.
  void drop_line() {
    draw();
    move_to(drawn_);
    show(L"^C\r\n");
    line_.start_line();
    start_new_line();
  }

  void move_to(ScreenPlace place) {
    SetConsoleCursorPosition(output_,
                             COORD{static_cast<SHORT>(place.column),
                                   static_cast<SHORT>(start_.Y + place.row)});
  }

  /// Draws the line from its start, blanks what is left of the one drawn
  /// before, and puts the cursor at its place. Rows are made at the bottom
  /// of the screen's buffer where the line needs them.
  void draw() {
    stale_ = false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screen(&info)) return;
    width_ = info.dwSize.X;
    const std::u32string& text = line_.text();
    const std::vector<ScreenPlace> places =
        lay_out(text, ScreenPlace{0, start_.X}, width_);
    const int rows = std::max(places.back().row, drawn_.row) + 1;
    const int below = start_.Y + rows - info.dwSize.Y;
    if (below > 0) {
      // The buffer scrolls up as many rows as the line needs below it.
      SetConsoleCursorPosition(output_,
                               COORD{0, static_cast<SHORT>(info.dwSize.Y - 1)});
      show(std::wstring(static_cast<std::size_t>(below), L'\n'));
      start_.Y = static_cast<SHORT>(std::max(start_.Y - below, 0));
    }
    // Row by row, each from its first character's place.
    std::size_t i = 0;
    while (i < text.size()) {
      const int row = places[i].row;
      std::wstring cells;
      const std::size_t first = i;
      for (; i < text.size() && places[i].row == row; ++i) {
        if (const char shown = control_shown(text[i])) {
          cells.push_back(L'^');
          cells.push_back(static_cast<wchar_t>(shown));
        } else {
          append_utf16(text[i], &cells);
        }
      }
      move_to(places[first]);
      show(cells);
    }
    // Blanks from the line's end to the end of the one drawn before.
    const ScreenPlace end = places.back();
    const long old_cells =
        static_cast<long>(drawn_.row) * width_ + drawn_.column;
    const long new_cells = static_cast<long>(end.row) * width_ + end.column;
    if (old_cells > new_cells) {
      DWORD written = 0;
      FillConsoleOutputCharacterW(output_, L' ',
                                  static_cast<DWORD>(old_cells - new_cells),
                                  COORD{static_cast<SHORT>(end.column),
                                        static_cast<SHORT>(start_.Y + end.row)},
                                  &written);
    }
    drawn_ = end;
    move_to(places[line_.cursor()]);
  }

  /// After the window's width has changed: where the line now starts, from
  /// the cursor, which the console has kept at its character; then the
  /// line drawn again.
  void follow_new_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!screen(&info) || info.dwSize.X == width_) return;
    const long old_cells =
        static_cast<long>(drawn_.row) * width_ + drawn_.column;
    width_ = info.dwSize.X;
    if (start_.X >= width_) start_.X = 0;
    const std::vector<ScreenPlace> places =
        lay_out(line_.text(), ScreenPlace{0, start_.X}, width_);
    start_.Y = static_cast<SHORT>(
        std::max(info.dwCursorPosition.Y - places[line_.cursor()].row, 0));
    // Every cell that the line may have taken before is blanked.
    DWORD written = 0;
    FillConsoleOutputCharacterW(output_, L' ',
                                static_cast<DWORD>(old_cells + width_), start_,
                                &written);
    drawn_ = {0, start_.X};
    draw();
  }

  // -------------------------------------------------------------------------

  /// Enters a line of the history file for Up, as the characters of its
  /// UTF-8 (a byte that is not UTF-8 as U+FFFD).
  static void recall(void* self, const char* line, std::size_t size) {
    const int count = MultiByteToWideChar(CP_UTF8, 0, line,
                                          static_cast<int>(size), nullptr, 0);
    if (count <= 0) return;
    std::wstring text(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line, static_cast<int>(size), &text[0],
                        count);
    static_cast<ConsoleLineEditor*>(self)->line_.remember(
        code_points_of(text.data(), text.size()));
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  EditedLine line_;
  std::vector<INPUT_RECORD> pending_;  // read and not yet taken, last first
  wchar_t high_half_ = 0;              // the first half of a character
  COORD start_{};                      // where the line begins
  int width_ = 80;                     // the buffer's width when drawn
  ScreenPlace drawn_;                  // the end of the line as drawn
  bool stale_ = false;                 // the line changed since drawn
  std::string bytes_;                  // the bytes of the last line
  std::size_t handed_ = 0;             // how many of them the console has had
};

ConsoleLineEditor line_editor;
bool line_editor_open = false;

}  // namespace

ByteSource* open_line_editor() {
  if (line_editor_open) return nullptr;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(input) || !is_console(output)) return nullptr;
  if (!line_editor.open(input, output)) return nullptr;
  line_editor_open = true;
  return &line_editor;
}

void close_line_editor() {
  if (!line_editor_open) return;
  line_editor.close();
  restore_console_modes();
  line_editor_open = false;
}
