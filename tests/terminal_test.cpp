// Word reading and integer entry over in-memory input.
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "memory_streams.h"

namespace {

// Every case is read with the input handed over whole and in small pieces.
const std::size_t kPieceSizes[] = {1, 2, 7, 1 << 20};

// The text ends at the first zero byte, so tests whose words may hold a NUL byte build the string
// from a length instead.
std::string word_text(const signed char* word) {
  return reinterpret_cast<const char*>(word);
}

/// Reads every remaining word; each is given as its text before the zero byte.
std::vector<std::string> remaining_words() {
  std::vector<std::string> words;
  signed char word[256];
  // read_word returns the length of the word, so the 0 it gives at the end of input ends the loop.
  while (terminal().read_word(word, sizeof word))
    words.push_back(word_text(word));
  return words;
}

TEST(WordReaderTest, SplitsOnEveryWhitespaceAndCutsLongWords) {
  // The tests read into 256 bytes: 255 characters and the zero byte. A word of 300 therefore loses
  // its last 45 characters, and they must not come back as a second word.
  const std::string long_word(300, 'w');
  const std::string cut(255, 'w');
  struct Row {
    const char* what;
    std::string input;
    std::vector<std::string> words;
  } rows[] = {
      {"empty input", "", {}},
      {"whitespace only", " \t\n\r\v\f ", {}},
      {"every whitespace separates",
       "a b\tc\nd\re\vf\fg",
       {"a", "b", "c", "d", "e", "f", "g"}},
      {"leading and trailing whitespace", "\n\n  word  \n", {"word"}},
      {"last word without line end", "one two", {"one", "two"}},
      {"high bytes and controls are word bytes",
       "\x80\xff\x01 \x7f",
       {"\x80\xff\x01", "\x7f"}},
      {"control bytes inside long words",
       "ab\x01"
       "cdefghijklmnopqrstu v\x02wxyz0123456789",
       {"ab\x01"
        "cdefghijklmnopqrstu",
        "v\x02wxyz0123456789"}},
      {"long word keeps 255 characters", long_word + " next", {cut, "next"}},
      {"long word at end of input", long_word, {cut}},
      {"exactly 255 characters", cut + "\n!", {cut, "!"}},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : kPieceSizes) {
      // The source, the sink and the terminal over them are made anew for each piece size, so no
      // buffered byte or failure passes from one case to the next.
      MemorySource source(row.input, piece);
      MemorySink sink;
      ScopedMemoryTerminal scope(&source, &sink);
      EXPECT_EQ(remaining_words(), row.words)
          << row.what << ", piece " << piece;
    }
  }
}

TEST(WordReaderTest, NulByteIsPartOfTheWord) {
  // The length is given because a string made from the literal alone would end at the NUL byte,
  // after "a".
  MemorySource source(std::string("a\0b c", 5));
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  signed char word[256];
  ASSERT_TRUE(terminal().read_word(word, sizeof word));
  // Four bytes are compared: a, NUL, b and the zero byte that ends the word. The space ended the
  // word and the NUL did not.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(word), 4),
            std::string("a\0b\0", 4));
}

TEST(WordReaderTest, ShorterWordLeavesTheTailOfTheLongerOne) {
  MemorySource source("setmatrix zz");
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  signed char word[256] = {};
  ASSERT_TRUE(terminal().read_word(word, sizeof word));
  ASSERT_TRUE(terminal().read_word(word, sizeof word));
  // The second word writes only z, z and a zero byte over "set"; "matrix" and its own zero byte
  // stay at positions 3 to 9. Clearing the rest of the buffer would break this.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(word), 10),
            std::string("zz\0matrix\0", 10));
}

TEST(WordReaderTest, ReturnsTheNumberOfCharactersStored) {
  // Lengths on the 16-byte path, past it, up to and beyond the buffer; a NUL
  // byte counts as a character of the word.
  const std::string words[] = {"x",
                               std::string(15, 'x'),
                               std::string(16, 'x'),
                               std::string(40, 'x'),
                               std::string("a\0b", 3),
                               std::string(255, 'x'),
                               std::string(300, 'x'),
                               "xx"};
  std::string input;
  for (const std::string& word : words) {
    // Words of even length are followed by a line end and the others by a space, so both
    // separators come after short and long words.
    input += word + (word.size() % 2 == 0 ? "\n" : " ");
  }
  for (std::size_t piece : kPieceSizes) {
    MemorySource source(input, piece);
    MemorySink sink;
    ScopedMemoryTerminal scope(&source, &sink);
    signed char word[256];
    for (const std::string& expected : words) {
      // The word of 300 must return 255, and the next call must return 2 for "xx": the 45
      // characters cut off are consumed with their word.
      EXPECT_EQ(terminal().read_word(word, sizeof word),
                std::min<std::size_t>(expected.size(), 255))
          << "a word of " << expected.size() << ", piece " << piece;
    }
    EXPECT_EQ(terminal().read_word(word, sizeof word), 0u)
        << "the end of input, piece " << piece;
  }
}

TEST(WordReaderTest, FlushesOutputBeforeEveryRead) {
  // With one byte in each piece, "b" is not yet buffered when the first word ends. The second
  // read_word has to go back to the source, and the output must be flushed before it does.
  MemorySource source("a b", 1);
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  terminal().put_text("before");
  signed char word[256];
  ASSERT_TRUE(terminal().read_word(word, sizeof word));
  EXPECT_EQ(sink.bytes(), "before");
  terminal().put_text(" after");
  EXPECT_EQ(sink.bytes(), "before") << "no read, so nothing flushed yet";
  ASSERT_TRUE(terminal().read_word(word, sizeof word));
  EXPECT_EQ(sink.bytes(), "before after");
}

TEST(WordReaderTest, RandomBytesSplitLikeThePlainRule) {
  // Words of every length between runs of whitespace, over the bytes next to
  // the whitespace ones, with and without the high bit: each processor reads
  // them on its own path (16 bytes at a time on SSE2, 8-byte chunks in either
  // byte order, byte by byte).
  const std::string word_bytes("\0\x08\x0e\x1f!a\x7f\x80\x89\x8d\xa0\xff", 12);
  const std::string spaces(" \t\n\v\f\r");
  // The seed is fixed, so every run builds the same input and a failure can be repeated.
  std::mt19937 random(9);
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    // About one word in eight may have up to 299 bytes, which passes the cut at 255; the others
    // stay below 24. A length of 0 adds no word and only joins two runs of whitespace.
    const std::size_t length =
        random() % 8 == 0 ? random() % 300 : random() % 24;
    for (std::size_t n = 0; n < length; ++n)
      input += word_bytes[random() % word_bytes.size()];
    for (std::size_t n = 1 + random() % 3; n > 0; --n)
      input += spaces[random() % spaces.size()];
  }
  // The plain rule: the runs of bytes that are not whitespace, cut to 255.
  std::vector<std::string> expected;
  std::string run;
  for (const char c : input + " ") {
    if (spaces.find(c) == std::string::npos) {
      run += c;
    } else if (!run.empty()) {
      // The cut is made once the run is complete: a run of 299 bytes gives one word of 255, and
      // the other 44 are dropped instead of starting another word.
      expected.push_back(run.substr(0, 255));
      run.clear();
    }
  }
  for (std::size_t piece : kPieceSizes) {
    MemorySource source(input, piece);
    MemorySink sink;
    ScopedMemoryTerminal scope(&source, &sink);
    std::vector<std::string> words;
    signed char word[256];
    while (const std::size_t length = terminal().read_word(word, sizeof word)) {
      // The zero byte must stand right after the length returned. It cannot be searched for,
      // because the words themselves may hold NUL bytes.
      ASSERT_EQ(word[length], 0) << "piece " << piece;
      // Built from the length, as word_text() would stop at the first NUL byte of the word.
      words.emplace_back(reinterpret_cast<const char*>(word), length);
    }
    EXPECT_EQ(words, expected) << "piece " << piece;
  }
}

TEST(IntegerEntryTest, ReadsSignBasePrefixAndClamps) {
  // No row stores 77, so finding it afterwards means that the entry left the setting alone.
  constexpr std::int32_t kOld = 77;  // the setting before the entry
  struct Row {
    const char* input;
    std::int32_t value;
    std::vector<std::string> rest;  // the words left after the entry
    bool failed;
  } rows[] = {
      {"40", 40, {}, false},
      {" \n\t 40 next", 40, {"next"}, false},
      {"-5", -5, {}, false},
      {"+7", 7, {}, false},
      {"010", 8, {}, false},
      {"0x10", 16, {}, false},
      {"0XfF", 255, {}, false},
      {"-0x10", -16, {}, false},
      {"0", 0, {}, false},
      {"-0", 0, {}, false},
      {"08", 0, {"8"}, false},
      {"00x1", 0, {"x1"}, false},
      {"12abc", 12, {"abc"}, false},
      {"0x1g", 1, {"g"}, false},
      {"2147483647", 2147483647, {}, false},
      {"2147483648", 2147483647, {}, false},
      {"-2147483648", INT32_MIN, {}, false},
      {"-2147483649", INT32_MIN, {}, false},
      {"0x7fffffff", 2147483647, {}, false},
      {"0x80000000", 2147483647, {}, false},
      {"-0x80000000", INT32_MIN, {}, false},
      // Fifteen characters at most, sign and prefix included.
      {"9999999999999996", 2147483647, {"6"}, false},
      {"-999999999999999", INT32_MIN, {"9"}, false},
      {"000000000000001 5", 1, {"5"}, false},
      {"0000000000000001", 0, {"1"}, false},
      {"0x0000000000001f", 1, {"f"}, false},
      {"+0000000000000012", 0, {"12"}, false},
      // No digit: 0 is stored and the characters taken are given back.
      {"abc", 0, {"abc"}, true},
      {"+", 0, {"+"}, true},
      {"- 5", 0, {"-", "5"}, true},
      {"--5", 0, {"--5"}, true},
      {"0x", 0, {"0x"}, true},
      {"0xg", 0, {"0xg"}, true},
      {"-0X z", 0, {"-0X", "z"}, true},
      // Nothing to read: the setting keeps its value.
      {"", kOld, {}, false},
      {" \n ", kOld, {}, false},
  };
  // Trailing whitespace changes no row; with it the whole entry is in the
  // buffer at once, without it the entry meets the end of the buffered bytes.
  const std::string paddings[] = {"", std::string(20, ' ')};
  for (const Row& row : rows) {
    for (const std::string& padding : paddings) {
      for (std::size_t piece : kPieceSizes) {
        MemorySource source(row.input + padding, piece);
        MemorySink sink;
        ScopedMemoryTerminal scope(&source, &sink);
        std::int32_t value = kOld;
        // For "08", the leading 0 chooses base 8 and 8 is no digit of it: the entry stores 0 and
        // "8" stays for the next word. For "0x1g", the prefix chooses base 16 and the entry stops
        // at g with 1.
        terminal().read_entry(&value);
        const std::string tag =
            std::string("input \"") + row.input + "\", padding " +
            std::to_string(padding.size()) + ", piece " + std::to_string(piece);
        EXPECT_EQ(value, row.value) << tag;
        // The failure is checked before remaining_words(), because reading a word clears it.
        EXPECT_EQ(terminal().input_failed(), row.failed) << tag;
        EXPECT_EQ(remaining_words(), row.rest) << tag;
      }
    }
  }
}

TEST(IntegerEntryTest, FailedInputKeepsTheValueUntilTheNextWord) {
  MemorySource source("x 5 6");
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  std::int32_t value = 3;
  terminal().read_entry(&value);
  ASSERT_TRUE(terminal().input_failed());
  // The failed entry stored 0. Another value set here shows that the next entry stores nothing at
  // all, not even that 0.
  value = 9;
  terminal().read_entry(&value);
  EXPECT_EQ(value, 9) << "a failed input reads nothing";
  signed char word[256];
  // The word read gets the "x" that the entry gave back, and it also clears the failure, so that
  // the entry below can read 5.
  ASSERT_TRUE(terminal().read_word(word, sizeof word));
  EXPECT_EQ(word_text(word), "x");
  EXPECT_FALSE(terminal().input_failed());
  terminal().read_entry(&value);
  EXPECT_EQ(value, 5);
}

TEST(IntegerEntryTest, WaitsOnlyForTheCharacterThatEndsIt) {
  // Typed one byte per read: the entry must not ask for bytes past the one
  // that ends it, or an interactive user would have to type ahead.
  MemorySource source("42\nrest", 1);
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  std::int32_t value = 0;
  terminal().read_entry(&value);
  EXPECT_EQ(value, 42);
  // Three bytes are taken: 4, 2 and the line end. The "r" of "rest" must still be in the source.
  EXPECT_EQ(source.consumed(), 3u);
}

TEST(OutputTest, PrintsIntegersAndRawBytes) {
  MemorySource source("");
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  for (std::int32_t v : {0, 7, -7, 2147483647, INT32_MIN}) {
    terminal().put_int(v);
    terminal().put(' ');
  }
  // The numbers and their spaces make 30 bytes. With these two the output has 32, and the expected
  // string gives that length because it holds a NUL byte.
  terminal().put('\0');
  terminal().put('\xff');
  terminal().flush();
  EXPECT_EQ(sink.bytes(),
            std::string("0 7 -7 2147483647 -2147483648 \0\xff", 32));
}

TEST(OutputTest, IntegerAtTheEndOfAFullBufferArrivesWhole) {
  // INT32_MIN takes 11 characters. The rooms from 0 to 12 let the buffer's end fall before it, at
  // each place inside it and right after it; with a room of 12, the end falls inside 42.
  for (std::size_t room = 0; room <= 12; ++room) {
    MemorySource source("");
    MemorySink sink;
    ScopedMemoryTerminal scope(&source, &sink);
    const std::string filler(Terminal::kOutputCapacity - room, '.');
    terminal().put_bytes(filler.data(), filler.size());
    terminal().put_int(INT32_MIN);
    terminal().put_int(42);
    terminal().flush();
    EXPECT_EQ(sink.bytes(), filler + "-214748364842") << "room " << room;
  }
}

TEST(OutputTest, LargeOutputArrivesWholeInLargeWrites) {
  MemorySource source("");
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  std::string expected;
  for (int i = 0; i < 1000000; ++i) {
    // The cast keeps the low eight bits. As 7 is odd, 256 steps in a row give every byte value
    // once, so a lost or moved byte shows in the comparison.
    const char byte = static_cast<char>(i * 7);
    terminal().put(byte);
    expected.push_back(byte);
  }
  // The same million bytes go out again in a single call, so the output is twice the expected
  // string.
  terminal().put_bytes(expected.data(), expected.size());
  terminal().flush();
  EXPECT_EQ(sink.bytes(), expected + expected);
  // Two million bytes may take one write for each full buffer, and two more for buffers sent
  // partly filled. A write for each byte or small group would exceed this.
  EXPECT_LE(sink.writes(), 2 * expected.size() / Terminal::kOutputCapacity + 2);
}

TEST(OutputTest, RefusedOutputStopsWritingAndReading) {
  MemorySource source("a b c");
  // The sink takes 10 bytes and the text has 19, so the first write is refused as a whole: it
  // counts in writes() but leaves nothing in bytes().
  MemorySink sink(10);
  ScopedMemoryTerminal scope(&source, &sink);
  terminal().put_text("more than ten bytes");
  signed char word[256];
  // read_word flushes the pending text first and so meets the refusal. It returns 0 although the
  // source still holds words.
  EXPECT_FALSE(terminal().read_word(word, sizeof word))
      << "nothing is read once output has failed";
  EXPECT_TRUE(terminal().output_failed());
  terminal().put_text("dropped");
  terminal().flush();
  // The text put after the failure and the explicit flush must not reach the sink, so the count
  // stays at the one refused write.
  EXPECT_EQ(sink.writes(), 1u);
  EXPECT_EQ(sink.bytes(), "");
}

}  // namespace
