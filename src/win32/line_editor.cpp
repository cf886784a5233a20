// Line editing at a Windows console: the console's own cooked mode edits the
// line (arrows, Home, End, Backspace, history with Up, Down and F7), and Tab
// wakes the read up, as cmd.exe has it, to complete the command words. Each
// line reaches the console as the bytes ReadFile would give for it: its
// characters in the console's input code page, then "\r\n". A line that
// begins with Ctrl-Z ends the input. The console's modes are restored when
// the editor closes, and by the control handler on Ctrl-Break, on closing
// the window and on the Ctrl-C that ends a run that cannot stop.
#include "line_editor.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "completion.h"
#include "console_control.h"
#include "interrupt.h"
#include "win32_errors.h"

namespace {

// Characters asked for per read; a longer line comes in several reads.
constexpr DWORD kReadCapacity = 4096;

constexpr wchar_t kEndOfInput = L'\x1a';  // Ctrl-Z

/// Writes `text` at the console's cursor.
void show(HANDLE output, std::wstring_view text) {
  DWORD written = 0;
  WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr);
}

/// Where the console's cursor is, or false when that cannot be told.
bool cursor_position(HANDLE output, COORD* position) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info) == 0) return false;
  *position = info.dwCursorPosition;
  return true;
}

class ConsoleLineReader final : public ByteSource {
 public:
  bool open(HANDLE input, HANDLE output) {
    input_ = input;
    output_ = output;
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    if (GetConsoleMode(input, &input_mode) == 0 ||
        GetConsoleMode(output, &output_mode) == 0) {
      return false;
    }
    save_console_modes(input, output);
    // Cooked mode: the console edits and echoes the line, and Ctrl-C is a
    // control event rather than a character.
    SetConsoleMode(input, input_mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_PROCESSED_INPUT);
    SetConsoleMode(output, output_mode | ENABLE_PROCESSED_OUTPUT);
    return true;
  }

  long read(char* data, std::size_t capacity) override {
    if (handed_ == bytes_.size()) {
      const long status = next_piece();
      if (status <= 0) return status;
    }
    const std::size_t size = std::min(capacity, bytes_.size() - handed_);
    std::memcpy(data, bytes_.data() + handed_, size);
    handed_ += size;
    return static_cast<long>(size);
  }

 private:
  /// Reads the next line, or the next part of a long one, into bytes_.
  /// Returns its size, 0 at the end of input or -errno on a failure.
  long next_piece() {
    if (at_line_start_) take_interrupt();  // one pressed between lines
    std::wstring text;
    const long status = read_console(&text);
    if (status <= 0) return status;
    if (at_line_start_ && text.front() == kEndOfInput) return 0;
    at_line_start_ = text.back() == L'\n';
    bytes_.assign(
        static_cast<std::size_t>(WideCharToMultiByte(
            GetConsoleCP(), 0, text.data(), static_cast<int>(text.size()),
            nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(GetConsoleCP(), 0, text.data(),
                        static_cast<int>(text.size()), &bytes_[0],
                        static_cast<int>(bytes_.size()), nullptr, nullptr);
    handed_ = 0;
    return static_cast<long>(bytes_.size());
  }

  /// The next line from the console, up to Enter and its "\r\n" or as much as
  /// fills the buffer, each Tab in it completed. Returns the number of
  /// characters, 0 at the end of input, or -errno.
  long read_console(std::wstring* text) {
    std::wstring typed;  // the line so far, handed back to the console
    COORD start{};
    bool know_start = cursor_position(output_, &start);
    for (;;) {
      std::wstring buffer(kReadCapacity, L'\0');
      const std::size_t initial = typed.copy(&buffer[0], kReadCapacity - 1);
      CONSOLE_READCONSOLE_CONTROL control{};
      control.nLength = sizeof control;
      control.nInitialChars = static_cast<ULONG>(initial);
      control.dwCtrlWakeupMask = 1u << L'\t';
      DWORD n = 0;
      if (ReadConsoleW(input_, &buffer[0], kReadCapacity, &n, &control) == 0) {
        const DWORD error = GetLastError();
        if (error != ERROR_OPERATION_ABORTED ||
            !console_read_was_interrupted()) {
          return -errno_for_windows_error(error);
        }
        n = 0;
      } else if (n == 0 && !console_read_was_interrupted()) {
        return 0;
      }
      if (n == 0) {
        // Ctrl-C cancelled the read and the console dropped the line: a
        // fresh one starts below.
        show(output_, L"^C\r\n");
        typed.clear();
        know_start = cursor_position(output_, &start);
        continue;
      }
      buffer.resize(n);
      const std::size_t tab = buffer.find(L'\t');
      if (tab == std::wstring::npos) {
        *text = buffer;
        return static_cast<long>(n);
      }
      const std::wstring_view before(buffer.data(), tab);
      std::wstring_view after(buffer.data() + tab + 1, n - tab - 1);
      while (!after.empty() && (after.back() == L'\n' || after.back() == L'\r'))
        after.remove_suffix(1);
      const Completion completion = complete_command_word(before, after);
      std::wstring line(before);
      line += completion.insertion;
      line += after;
      if (know_start) {
        // The line is drawn again where it started, over what the console
        // echoed.
        SetConsoleCursorPosition(output_, start);
        if (completion.listing[0] != L'\0') {
          show(output_, std::wstring(before) + std::wstring(after));
          erase_after_cursor(buffer.size() + 8);
          show(output_, std::wstring(L"\r\n") + completion.listing + L"\r\n");
          know_start = cursor_position(output_, &start);
        }
        show(output_, line);
        erase_after_cursor(buffer.size() + 8);
      } else {
        show(output_, completion.insertion);  // at the cursor, if at the end
      }
      typed = line;
    }
  }

  /// Blanks `count` character cells from the cursor on, leaving the cursor
  /// where it is.
  void erase_after_cursor(std::size_t count) {
    COORD at{};
    if (!cursor_position(output_, &at)) return;
    DWORD written = 0;
    FillConsoleOutputCharacterW(output_, L' ', static_cast<DWORD>(count), at,
                                &written);
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::string bytes_;       // the bytes of the last piece read
  std::size_t handed_ = 0;  // how many of them the console has had
  bool at_line_start_ = true;
};

ConsoleLineReader line_reader;
bool line_reader_open = false;

}  // namespace

ByteSource* open_line_editor() {
  if (line_reader_open) return nullptr;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(input) || !is_console(output)) return nullptr;
  if (!line_reader.open(input, output)) return nullptr;
  line_reader_open = true;
  return &line_reader;
}

void close_line_editor() {
  if (!line_reader_open) return;
  restore_console_modes();
  line_reader_open = false;
}
