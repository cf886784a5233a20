// The line being edited: the keys' effects, the lines that Up recalls, and
// where each character goes on the screen.
#include "edited_line.h"

#include <algorithm>
#include <cwchar>

#include "blank.h"
#include "completion.h"

namespace {

/// `text` as the wide characters that the completion rule reads. Only
/// blanks and the letters of the command words matter to it, so a character
/// that a 16-bit wchar_t cannot hold stands as U+FFFD.
std::wstring wide(const char32_t* text, std::size_t size) {
  std::wstring result;
  result.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const char32_t c = text[i];
    // One wide character comes out for each code point, so the lengths on both sides of the cursor
    // stay the same. With a 16-bit wchar_t, U+1F600 becomes U+FFFD, which is neither a blank nor a
    // letter of a command word.
    result.push_back(c > static_cast<char32_t>(WCHAR_MAX)
                         ? static_cast<wchar_t>(0xFFFD)
                         : static_cast<wchar_t>(c));
  }
  return result;
}

// True for an empty line too, since all_of holds for no characters; remember() relies on this to
// pass over both.
bool is_blank_line(const std::u32string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](char32_t c) { return is_blank<char32_t>(c); });
}

// Both ends belong to the range. The table must stay in ascending order without overlaps, because
// cells_of() stops at the first range that begins past its character.
struct Range {
  char32_t first;
  char32_t last;
};

// The characters two cells wide: East Asian Wide and Fullwidth, and the
// emoji shown as pictures by default.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},
    {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},
    {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},
    {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

}  // namespace

// Keeps cursor_ at most text_.size() and shown_ at most recalled_.size(); the edges are tested
// before either moves. `size` is the length before the key acts.
EditOutcome EditedLine::press(EditKey key, char32_t character) {
  const std::size_t size = text_.size();
  switch (key) {
    case EditKey::kCharacter:
      insert(std::u32string(1, character));
      return EditOutcome::kChanged;
    case EditKey::kLeft:
      if (cursor_ == 0) return EditOutcome::kUnchanged;
      --cursor_;
      return EditOutcome::kChanged;
    case EditKey::kRight:
      if (cursor_ == size) return EditOutcome::kUnchanged;
      ++cursor_;
      return EditOutcome::kChanged;
    case EditKey::kHome:
      cursor_ = 0;
      return EditOutcome::kChanged;
    case EditKey::kEnd:
      cursor_ = size;
      return EditOutcome::kChanged;
    case EditKey::kBackspace:
      if (cursor_ == 0) return EditOutcome::kUnchanged;
      erase(cursor_ - 1, cursor_);
      return EditOutcome::kChanged;
    // On a line that isn't empty this is kDelete, so with the cursor at the end nothing happens
    // and the input goes on.
    case EditKey::kDeleteOrEnd:
      if (size == 0) return EditOutcome::kEnd;
      [[fallthrough]];
    case EditKey::kDelete:
      if (cursor_ == size) return EditOutcome::kUnchanged;
      erase(cursor_, cursor_ + 1);
      return EditOutcome::kChanged;
    case EditKey::kKillToEnd:
      erase(cursor_, size);
      return EditOutcome::kChanged;
    case EditKey::kKillToStart:
      erase(0, cursor_);
      return EditOutcome::kChanged;
    case EditKey::kRubOutWord: {
      // Blanks go first, then the word before them: in "ab cd  " with the cursor at 7, start moves
      // to 5, then to 3, and "ab " remains.
      std::size_t start = cursor_;
      while (start > 0 && is_blank<char32_t>(text_[start - 1])) --start;
      while (start > 0 && !is_blank<char32_t>(text_[start - 1])) --start;
      erase(start, cursor_);
      return EditOutcome::kChanged;
    }
    case EditKey::kClear:
      erase(0, size);
      return EditOutcome::kChanged;
    case EditKey::kUp:
      if (shown_ == 0) return EditOutcome::kUnchanged;
      // Saved only when leaving the line being typed. Further up, text_ holds a recalled line,
      // which would overwrite the saved one.
      if (shown_ == recalled_.size()) typed_ = text_;
      recall(shown_ - 1);
      return EditOutcome::kChanged;
    case EditKey::kDown:
      if (shown_ == recalled_.size()) return EditOutcome::kUnchanged;
      recall(shown_ + 1);
      return EditOutcome::kChanged;
    case EditKey::kComplete: {
      const Completion completion =
          complete_command_word(wide(text_.data(), cursor_),
                                wide(text_.data() + cursor_, size - cursor_));
      if (!completion.matched) return EditOutcome::kUnchanged;
      // For "s", the first Tab inserts "et", which both matches share; a second Tab has nothing to
      // insert and lists them.
      if (completion.insertion[0] != L'\0') {
        std::u32string insertion;
        for (const wchar_t* c = completion.insertion; *c != L'\0'; ++c) {
          insertion.push_back(static_cast<char32_t>(*c));
        }
        insert(insertion);
        return EditOutcome::kChanged;
      }
      listing_ = completion.listing;
      return EditOutcome::kListing;
    }
    case EditKey::kEnter:
      // text_ stays as it is for the caller to read, until start_line() empties it.
      remember(text_);
      return EditOutcome::kDone;
    case EditKey::kDrop:
      return EditOutcome::kDropped;
    case EditKey::kEndAtStart:
      // The cursor decides, not the length: a line with text also ends the input when the cursor
      // is at its start.
      if (cursor_ == 0) return EditOutcome::kEnd;
      insert(std::u32string(1, U'\x1a'));
      return EditOutcome::kChanged;
  }
  // Reached only by a value outside the enumeration, as each case above returns.
  return EditOutcome::kUnchanged;
}

void EditedLine::start_line() {
  text_.clear();
  typed_.clear();
  cursor_ = 0;
  // One past the newest line, so that the next Up recalls the newest.
  shown_ = recalled_.size();
}

void EditedLine::remember(const std::u32string& line) {
  if (is_blank_line(line) || (!recalled_.empty() && recalled_.back() == line)) {
    return;
  }
  // Dropping the oldest line shifts every index down by one, so shown_ has to be set again below.
  if (recalled_.size() == kRecalled) recalled_.erase(recalled_.begin());
  recalled_.push_back(line);
  shown_ = recalled_.size();
}

void EditedLine::insert(const std::u32string& characters) {
  text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(cursor_),
               characters.begin(), characters.end());
  cursor_ += characters.size();
}

// Removes the characters from `begin` up to but not including `end`; equal bounds remove nothing.
// The cursor lands where the gap closed.
void EditedLine::erase(std::size_t begin, std::size_t end) {
  text_.erase(begin, end - begin);
  cursor_ = begin;
}

void EditedLine::recall(std::size_t index) {
  shown_ = index;
  // A copy, so edits to a recalled line leave the history alone and are lost at the next Up or
  // Down.
  text_ = index == recalled_.size() ? typed_ : recalled_[index];
  cursor_ = text_.size();
}

// ---------------------------------------------------------------------------

int cells_of(char32_t c) {
  // Must precede the shortcut below, which would give control characters one cell.
  if (control_shown(c) != 0) return 2;
  if (c < 0x1100) return 1;
  for (const Range& range : kWide) {
    // The ranges ascend, so no later one can hold `c`: U+3040 lies between two ranges and stops
    // here with 1.
    if (c < range.first) return 1;
    if (c <= range.last) return 2;
  }
  return 1;
}

char control_shown(char32_t c) {
  // U+0000 gives @, U+0001 gives A and U+001A gives Z.
  if (c < 0x20) return static_cast<char>('@' + c);
  if (c == 0x7F) return '?';
  return 0;
}

std::vector<ScreenPlace> lay_out(const std::u32string& text, ScreenPlace start,
                                 int width) {
  std::vector<ScreenPlace> places;
  places.reserve(text.size() + 1);
  ScreenPlace at = start;
  for (const char32_t c : text) {
    const int cells = cells_of(c);
    // With 10 columns and a start at column 8, "a" takes column 8, and a wide character at 9 would
    // need 11, so it moves to column 0 of the next row. At column 0 it stays put even if wider
    // than the screen, as a new row would give no more room.
    if (at.column + cells > width && at.column > 0) {
      at.row += 1;
      at.column = 0;
    }
    places.push_back(at);
    at.column += cells;
    if (at.column >= width) {
      at.row += 1;
      at.column = 0;
    }
  }
  // Gives a cursor at the end of the line a place as well, so every value of cursor() is a valid
  // index.
  places.push_back(at);
  return places;
}
