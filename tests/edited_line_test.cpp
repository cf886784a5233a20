// The line being edited, key by key: the line and the cursor each key
// leaves, the lines that Up and Down recall, and where the characters go on
// the screen.
#include "edited_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A key, or a text typed a character at a time.
struct Step {
  // A key step leaves text empty, which is how press() tells it from a typed text.
  Step(EditKey key) : key(key) {}             // NOLINT: implicit on purpose
  // The text must hold at least one character: an empty one would be taken for a key step and
  // press kCharacter with no character given.
  Step(const char32_t* text) : text(text) {}  // NOLINT: implicit on purpose
  EditKey key = EditKey::kCharacter;
  std::u32string text;
};

/// Presses the steps and returns the outcome of the last key.
EditOutcome press(EditedLine* line, const std::vector<Step>& steps) {
  // Also the answer for an empty list of steps.
  EditOutcome outcome = EditOutcome::kUnchanged;
  for (const Step& step : steps) {
    if (step.text.empty()) {
      outcome = line->press(step.key);
    } else {
      for (const char32_t c : step.text) {
        // Each code point is one key press, so the outcome of a typed text is that of its last
        // character.
        outcome = line->press(EditKey::kCharacter, c);
      }
    }
  }
  return outcome;
}

/// The line with a | at the cursor, in UTF-8-free form for messages.
std::u32string with_cursor(const EditedLine& line) {
  std::u32string shown = line.text();
  // The cursor counts code points from 0 to the length of the text; at the length, the bar goes
  // after the last character.
  shown.insert(line.cursor(), 1, U'|');
  return shown;
}

// Makes a failed comparison readable: characters below 0x80 go through as they are, others as
// their code in decimal, so U+00E9 shows as <U+233>.
std::string printable(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "<U+" + std::to_string(static_cast<unsigned long>(c)) + ">";
    }
  }
  return out;
}

// Each row presses its steps on a new line, so nothing recalled or typed by another row can
// matter. The outcome is that of the last key alone; the keys before it are checked only through
// the text and cursor they lead to.
TEST(EditedLineTest, EachKeyLeavesTheLineAndTheCursor) {
  using K = EditKey;
  const struct Row {
    const char* what;
    std::vector<Step> steps;
    std::u32string after;  // the line, | at the cursor
    EditOutcome outcome;   // of the last key
  } rows[] = {
      {"typing", {U"setpower 7"}, U"setpower 7|", EditOutcome::kChanged},
      {"Left and a character inserted",
       {U"setmatrx", K::kLeft, U"i"},
       U"setmatri|x",
       EditOutcome::kChanged},
      {"Left at the start",
       {U"ab", K::kHome, K::kLeft},
       U"|ab",
       EditOutcome::kUnchanged},
      {"Right at the end", {U"ab", K::kRight}, U"ab|", EditOutcome::kUnchanged},
      {"Home, Right, End",
       {U"stmatrix 1", K::kHome, K::kRight, U"e", K::kEnd, U"3"},
       U"setmatrix 13|",
       EditOutcome::kChanged},
      {"Backspace",
       {U"setmatrix 99", K::kBackspace},
       U"setmatrix 9|",
       EditOutcome::kChanged},
      {"Backspace at the start",
       {U"ab", K::kHome, K::kBackspace},
       U"|ab",
       EditOutcome::kUnchanged},
      {"Delete under the cursor",
       {U"setmatrix 99", K::kLeft, K::kDelete},
       U"setmatrix 9|",
       EditOutcome::kChanged},
      {"Delete at the end",
       {U"ab", K::kDelete},
       U"ab|",
       EditOutcome::kUnchanged},
      {"Ctrl-K from the middle",
       {U"bonjour", K::kHome, K::kRight, K::kKillToEnd},
       U"b|",
       EditOutcome::kChanged},
      {"Ctrl-U from the middle",
       {U"bonjour", K::kLeft, K::kLeft, K::kKillToStart},
       U"|ur",
       EditOutcome::kChanged},
      {"Ctrl-W deletes the word before the cursor, blanks after it too",
       {U"setmatrix bon;jour  ", K::kRubOutWord},
       U"setmatrix |",
       EditOutcome::kChanged},
      {"Ctrl-W inside a word",
       {U"ab cdef", K::kLeft, K::kLeft, K::kRubOutWord},
       U"ab |ef",
       EditOutcome::kChanged},
      {"Esc clears the line",
       {U"bonjour", K::kLeft, K::kClear},
       U"|",
       EditOutcome::kChanged},
      {"Ctrl-D deletes under the cursor",
       {U"ab", K::kHome, K::kDeleteOrEnd},
       U"|b",
       EditOutcome::kChanged},
      {"Ctrl-D at the end of a line",
       {U"ab", K::kDeleteOrEnd},
       U"ab|",
       EditOutcome::kUnchanged},
      {"Ctrl-D on an empty line", {K::kDeleteOrEnd}, U"|", EditOutcome::kEnd},
      {"Ctrl-Z at the start of a line",
       {U"x", K::kHome, K::kEndAtStart},
       U"|x",
       EditOutcome::kEnd},
      {"Ctrl-Z elsewhere is a character",
       {U"x", K::kEndAtStart},
       U"x\x1a|",
       EditOutcome::kChanged},
      {"Ctrl-C", {U"garbage", K::kDrop}, U"garbage|", EditOutcome::kDropped},
      {"Enter",
       {U"setpower 7", K::kLeft, K::kEnter},
       U"setpower |7",
       EditOutcome::kDone},
      {"a character of two halves elsewhere is one here",
       {U"a\U0001F600b", K::kLeft, K::kLeft, K::kBackspace},
       U"|\U0001F600b",
       EditOutcome::kChanged},
      {"Tab completes one word and adds a space",
       {U"setp", K::kComplete},
       U"setpower |",
       EditOutcome::kChanged},
      {"Tab before the rest of a line adds no space",
       {U"setm 1", K::kLeft, K::kLeft, K::kComplete},
       U"setmatrix| 1",
       EditOutcome::kChanged},
      {"Tab extends to what the words share",
       {U"s", K::kComplete},
       U"set|",
       EditOutcome::kChanged},
      {"Tab lists the words that share no more",
       {U"set", K::kComplete},
       U"set|",
       EditOutcome::kListing},
      {"Tab inside a word",
       {U"bonjour", K::kLeft, K::kComplete},
       U"bonjou|r",
       EditOutcome::kUnchanged},
      {"Tab with nothing to complete",
       {U"bonjour", K::kComplete},
       U"bonjour|",
       EditOutcome::kUnchanged},
      {"Tab after an accented letter",
       {U"\u00e9 ;", K::kComplete},
       U"\u00e9 ;-)matrix |",
       EditOutcome::kChanged},
  };
  for (const Row& row : rows) {
    EditedLine line;
    // The steps must run before the next check reads the line, since press() is what changes it.
    EXPECT_EQ(press(&line, row.steps), row.outcome) << row.what;
    EXPECT_EQ(printable(with_cursor(line)), printable(row.after)) << row.what;
  }
  EditedLine line;
  press(&line, {U"set", EditKey::kComplete});
  // "set" is already all that the two words share, so Tab leaves the text alone and the candidates
  // are found here, with two spaces between them.
  EXPECT_EQ(line.listing(), L"setmatrix  setpower");
}

/// Types each line and Enter, then presses `keys`; returns the line shown.
std::u32string after_lines(const std::vector<std::u32string>& lines,
                           const std::vector<Step>& keys) {
  EditedLine line;
  for (const std::u32string& typed : lines) {
    // An empty line cannot be a text step, so End stands in for it: on an empty line it types
    // nothing, and the Enter that follows still submits a blank line.
    press(&line, {typed.empty() ? Step(EditKey::kEnd) : Step(typed.c_str()),
                  EditKey::kEnter});
    // Enter leaves the text in place, as the Enter row above shows, so without a new start the
    // next line would be typed onto the last one.
    line.start_line();
  }
  press(&line, keys);
  return with_cursor(line);
}

TEST(EditedLineTest, UpAndDownRecallTheLinesEnterKept) {
  using K = EditKey;
  // Five lines are entered but two are kept, "setmatrix 51" and one "setpower 52". The empty line,
  // the blanks and the second "setpower 52" must leave no trace, or the second Up would not reach
  // "setmatrix 51".
  const std::vector<std::u32string> typed = {U"setmatrix 51", U"", U"   ",
                                             U"setpower 52", U"setpower 52"};
  const struct Row {
    const char* what;
    std::vector<Step> keys;
    std::u32string shown;
  } rows[] = {
      {"Up is the newest line", {K::kUp}, U"setpower 52|"},
      {"no blank line nor repeat is kept", {K::kUp, K::kUp}, U"setmatrix 51|"},
      {"Up past the oldest stays there",
       {K::kUp, K::kUp, K::kUp},
       U"setmatrix 51|"},
      {"Down past the newest gives back the line being typed",
       {U"set", K::kUp, K::kUp, K::kDown, K::kDown},
       U"set|"},
      {"Down with nothing recalled", {U"ab", K::kDown}, U"ab|"},
      {"a recalled line is edited as any other",
       {K::kUp, K::kBackspace, U"3"},
       U"setpower 53|"},
  };
  // The whole history is typed again for each row, so edits to a recalled line cannot reach the
  // next row.
  for (const Row& row : rows) {
    EXPECT_EQ(printable(after_lines(typed, row.keys)), printable(row.shown))
        << row.what;
  }
}

TEST(EditedLineTest, KeepsTheNewestLinesAndNoRepeat) {
  EditedLine line;
  // Five more different lines than the limit are remembered, so numbers 0 to 4 drop out and the
  // oldest one kept is "setmatrix 5".
  for (std::size_t n = 0; n < EditedLine::kRecalled + 5; ++n) {
    const std::string text = "setmatrix " + std::to_string(n);
    line.remember(std::u32string(text.begin(), text.end()));
    // The immediate repeat must not take a place; if it did, half as many different lines would
    // fit and the front would hold a later number.
    line.remember(std::u32string(text.begin(), text.end()));
  }
  // A line of blanks that was kept would push out "setmatrix 5" and put "setmatrix 6" at the
  // front.
  line.remember(U" \t");
  line.start_line();
  ASSERT_EQ(line.recalled().size(), EditedLine::kRecalled);
  EXPECT_EQ(printable(line.recalled().front()), "setmatrix 5");
  // One Up for each kept line goes from the newest to the oldest; the extra Up below then has
  // nowhere to go and reports no change.
  for (std::size_t n = 0; n < EditedLine::kRecalled; ++n) {
    line.press(EditKey::kUp);
  }
  EXPECT_EQ(printable(line.text()), "setmatrix 5");
  EXPECT_EQ(line.press(EditKey::kUp), EditOutcome::kUnchanged);
}

// Control characters take two cells, though each is one character in the line. Several rows sit at
// the edge of a range: U+10FF is narrow just below the wide Hangul letters at U+1100, and U+1F650
// is narrow just after the emoticons.
TEST(EditedLineTest, CharactersTakeTheirCells) {
  const struct Row {
    char32_t c;
    int cells;
  } rows[] = {
      {U'a', 1},          {U'\u00e9', 1}, {U'\u20ac', 1},
      {U'\x1a', 2},       {U'\x7f', 2},   {U'\u4e16', 2},
      {U'\uac00', 2},     {U'\uff21', 2}, {U'\u3000', 2},
      {U'\U0001F600', 2}, {U'\u10ff', 1}, {U'\U0001F650', 1},
      {U'\U00020000', 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cells_of(row.c), row.cells) << static_cast<unsigned long>(row.c);
  }
  // The shown character is the code with bit 0x40 flipped: 0x1A becomes 0x5A, "Z", and 0x7F
  // becomes 0x3F, "?". A result of 0 means the character is not a control and is shown as itself.
  EXPECT_EQ(control_shown(U'\x1a'), 'Z');
  EXPECT_EQ(control_shown(U'\x7f'), '?');
  EXPECT_EQ(control_shown(U'a'), 0);
}

TEST(EditedLineTest, LongLinesWrapAndWideCharactersStayWhole) {
  // Writes each place as row:column. The layout has one place more than the text has characters:
  // the last is where the cursor stands after the text.
  const auto places = [](const std::u32string& text, ScreenPlace start,
                         int width) {
    std::string shown;
    for (const ScreenPlace& place : lay_out(text, start, width)) {
      shown +=
          std::to_string(place.row) + ":" + std::to_string(place.column) + " ";
    }
    return shown;
  };
  // Three cells fill row 0, so "d" starts row 1; the sixth place, 1:2, is the cursor after "e".
  EXPECT_EQ(places(U"abcde", {0, 0}, 3), "0:0 0:1 0:2 1:0 1:1 1:2 ");
  EXPECT_EQ(places(U"abc", {0, 0}, 3), "0:0 0:1 0:2 1:0 ")
      << "a full row goes on at the start of the next";
  // The text need not start at the left edge: "a" takes the last cell of row 2, and "b" goes to
  // the start of row 3.
  EXPECT_EQ(places(U"ab", {2, 2}, 3), "2:2 3:0 3:1 ");
  // With "a" in column 0 only one cell is left, so the wide character moves to row 1 and fills it;
  // "b" then begins row 2.
  EXPECT_EQ(places(U"a\u4e16b", {0, 0}, 2), "0:0 1:0 2:0 2:1 ")
      << "a wide character that does not fit begins the next row";
  // Two wide characters fill the four cells exactly, so the cursor after them goes to row 1.
  EXPECT_EQ(places(U"\u4e16\u4e16", {0, 0}, 4), "0:0 0:2 1:0 ");
  // The control character starts at column 1 and takes two cells, which puts the cursor at column
  // 3.
  EXPECT_EQ(places(U"a\x1a", {0, 0}, 80), "0:0 0:1 0:3 ");
}

}  // namespace
