// The line being edited at a console, apart from what reads the keys and what
// draws: a key in, the line and its cursor out, with the lines that Up and
// Down recall. Characters are Unicode code points, so that one that a
// platform's text holds as two halves is one character here, moved over and
// deleted as one. win32/line_editor.cpp reads the keys and draws the line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "line_editor.h"  // kHistoryLines

/// The editing keys, by what they do.
enum class EditKey {
  kCharacter,    // inserts the character at the cursor
  kLeft,         // Left
  kRight,        // Right
  kHome,         // Home, Ctrl-A
  kEnd,          // End, Ctrl-E
  kBackspace,    // deletes the character before the cursor
  kDelete,       // deletes the character under the cursor
  kDeleteOrEnd,  // Ctrl-D: the end of input on an empty line, else kDelete
  kKillToEnd,    // Ctrl-K
  kKillToStart,  // Ctrl-U
  kRubOutWord,   // Ctrl-W: back to the blank before the word
  kClear,        // Esc: the whole line
  kUp,           // the line before in the history
  kDown,         // the line after, and last the line that was being typed
  kComplete,     // Tab
  kEnter,        // hands the line over
  kDrop,         // Ctrl-C: drops the line being typed
  kEndAtStart,   // Ctrl-Z: the end of input at the line's start, else typed
};

/// What a key leaves the reader to do.
enum class EditOutcome {
  kChanged,    // the line or the cursor changed: draw it
  kUnchanged,  // nothing to do (Tab inside a word, Left at the start)
  kListing,    // Tab found several words: list them (listing()) below
  kDone,       // Enter: the line is text()
  kDropped,    // Ctrl-C: the line was dropped
  kEnd,        // the end of input
};

class EditedLine {
 public:
  /// Lines that Up and Down recall, the oldest dropped first.
  static constexpr std::size_t kRecalled = kHistoryLines;

  /// Applies `key`, with `character` for kCharacter.
  EditOutcome press(EditKey key, char32_t character = 0);

  /// The line, and the cursor as the number of characters before it.
  const std::u32string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  /// After kListing: the words that Tab found, two spaces between them.
  const std::wstring& listing() const { return listing_; }

  /// Starts an empty line, after kDone or kDropped.
  void start_line();

  /// Keeps `line` for Up and Down, as Enter keeps a line: not when it is
  /// blank or repeats the newest line.
  void remember(const std::u32string& line);
  const std::vector<std::u32string>& recalled() const { return recalled_; }

 private:
  void insert(const std::u32string& characters);
  void erase(std::size_t begin, std::size_t end);
  void recall(std::size_t index);

  std::u32string text_;
  std::size_t cursor_ = 0;
  std::wstring listing_;
  std::vector<std::u32string> recalled_;
  std::size_t shown_ = 0;  // the line of recalled_ shown; its size: text_'s own
  std::u32string typed_;   // the line being typed, while a recalled one shows
};

/// The cells that a character takes on the screen: 2 for the wide and
/// fullwidth characters of East Asian scripts and for emoji, 1 for the rest.
/// A control character is shown as ^ and a letter (control_shown), 2 cells.
int cells_of(char32_t c);

/// The letter after ^ that shows the control character `c` (^A for U+0001,
/// ^? for U+007F), or 0 when `c` is not one.
char control_shown(char32_t c);

/// Where a character begins on the screen: its row from the row that the
/// line starts on, and its column.
struct ScreenPlace {
  int row = 0;
  int column = 0;
};

/// The places of each character of `text` drawn from `start` on a screen
/// `width` cells wide, and last the place after the line (`text.size() + 1`
/// places). A character that does not fit at the end of a row begins the
/// next one; a row filled to its end goes on at the start of the next.
std::vector<ScreenPlace> lay_out(const std::u32string& text, ScreenPlace start,
                                 int width);
