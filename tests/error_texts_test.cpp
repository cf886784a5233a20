// The texts of the stream and history file errors: a number without a text
// is said with its digits, and every text is plain ASCII and no other
// error's. The texts that a user meets are checked where they are met: a
// full disk, a closed pipe and no standard output in EndToEndTest, the
// history file's faults in HistoryFileTest and HistoryTest.
#include "error_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

// The number keeps its sign and all its digits: INT_MIN gives the longest text here, 18 characters
// before the terminating zero.
TEST(ErrorTextTest, AnyOtherNumberIsSaidWithIt) {
  const struct Row {
    int error;
    const char* text;
  } rows[] = {
      {0, "erreur 0"},
      {4321, "erreur 4321"},
      {INT_MAX, "erreur 2147483647"},
      {-7, "erreur -7"},
      {INT_MIN, "erreur -2147483648"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(error_text(row.error), row.text) << row.error;
  }
}

TEST(ErrorTextTest, EveryTextIsPlainAsciiAndItsOwn) {
  // Every number that any of the platforms gives an errno value.
  std::set<std::string> texts;
  for (int error = 1; error < 256; ++error) {
    const std::string text = error_text(error);
    // An empty text would pass the byte loop below without a single check, so it ends the test
    // here.
    ASSERT_FALSE(text.empty()) << error;
    for (const char c : text) {
      // Holds whether char is signed or not: byte 0xE9 is either -23, below the space, or 233,
      // above '~'.
      EXPECT_TRUE(c >= ' ' && c <= '~')
          << error << ": " << text << " holds byte "
          << static_cast<int>(static_cast<unsigned char>(c));
    }
    // Numbers without a text of their own fall back to "erreur N", which differs by number
    // already, so only the worded texts enter the set.
    if (text != "erreur " + std::to_string(error)) {
      // insert reports false when the text is already there, so the failure names the higher of
      // the two numbers sharing it.
      EXPECT_TRUE(texts.insert(text).second)
          << error << ": " << text << " is another error's text";
    }
  }
}

}  // namespace
