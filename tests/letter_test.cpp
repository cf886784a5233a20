// The letter transcription: exact bytes, stale command-buffer bytes, long
// words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "answers.h"
#include "console.h"
#include "memory_streams.h"
#include "process.h"

namespace {

/// A transcription: `head`, then 0x01 up to 256 bytes, then the line end.
std::string transcription(const std::string& head) {
  return head + std::string(256 - head.size(), '\x01') + "\n";
}

TEST(LetterTest, PrintsPickedLettersAdvancedByOne) {
  if (!kCanStartPrograms) GTEST_SKIP() << kWhyNoPrograms;
  const std::string setmatrix_one = setmatrix_answer("1");
  struct Row {
    const char* what;
    std::string input;
    std::string output;  // after the banner
  } rows[] = {
      {"plain word, last letter never picked", ">>abc", transcription("bc")},
      {"slash is never picked", ">>a/bc", transcription("bc")},
      {"slash at the end", ">>ab/", transcription("bc")},
      {"nothing picked", ">> >>z", transcription("") + transcription("")},
      {"tilde", ">>~a", transcription("\x7f")},
      {"high byte widens with its sign",
       ">>\xff"
       "a",
       transcription(std::string(1, '\0'))},
      {"0x80 gives 0x81", ">>\x80\x80", transcription("\x81")},
      {"0x1A in and out like any byte", ">>\x19\x1az",
       transcription("\x1a\x1b")},
      {"stale letters of a longer word", ">>abcdef >>xy",
       transcription("bcdef") + transcription("y\x01"
                                              "eff")},
      {"stale bytes after a dialogue", "setmatrix 1 >>a",
       setmatrix_one + transcription("\x01"
                                     "busj")},
      {"prefix of a longer word", ">>abcdef! ", transcription("bcdefg")},
  };
  for (const Row& row : rows) {
    const ProcessResult result = run_belvrand(row.input);
    EXPECT_EQ(result.out, kBanner + row.output) << row.what;
    EXPECT_EQ(result.exit_code, 0) << row.what;
  }
}

TEST(LetterTest, WordsOfAndBeyondTheBufferLength) {
  if (!kCanStartPrograms) GTEST_SKIP() << kWhyNoPrograms;
  // 255 characters fill the buffer up to its zero byte at position 255; a
  // longer word is cut to the same 255 characters.
  std::string word = ">>";
  for (int i = 0; word.size() < 255; ++i)
    word.push_back(static_cast<char>('A' + i % 26));
  std::string expected;
  for (std::size_t p = 2; p < 254; ++p)
    expected.push_back(static_cast<char>(word[p] + 1));
  ASSERT_EQ(expected.size(), 252u);
  for (const std::string& input : {word, word + "tail-that-is-cut"}) {
    EXPECT_EQ(run_belvrand(input + " !").out, kBanner + transcription(expected))
        << input.size();
  }
}

TEST(LetterTest, StaleTailOfALongWordIsPickedByLaterWords) {
  // After a 255-character word, ">>ab" leaves the old bytes from position 5
  // on: the zero byte at 4 is picked (it is followed by a stale byte) and
  // prints as 0x01, then the stale letters follow.
  const std::string long_word = std::string(255, 'm');
  CConsole console{};
  const std::string output = run_console(&console, long_word + " >>ab");
  std::string expected = "b";
  expected.push_back('\x01');         // the zero byte at position 4
  expected += std::string(249, 'n');  // stale 'm' at positions 5 to 253
  ASSERT_EQ(output, kBanner + kIncorrect + transcription(expected));
  EXPECT_EQ(console.lettercodes[0], 'b');
  EXPECT_EQ(console.lettercodes[1], 1);
  EXPECT_EQ(console.transcription[250], 'n');
}

TEST(LetterTest, EntriesNotReachedKeepTheirEarlierLetters) {
  CConsole console{};
  run_console(&console, ">>\xf0\xf1\xf2\xf3");
  EXPECT_EQ(console.letters[2], static_cast<signed char>(0xf2));
  EXPECT_EQ(console.lettercodes[2], -13) << "widened with its sign, plus one";
  EXPECT_EQ(run_console(&console, ">>ab"),
            kBanner + transcription("b\x01\xf3"));
  EXPECT_EQ(console.lettercodes[2], -13);
  EXPECT_EQ(console.transcription[2], 0xf3);
}

// A plain rendering of the command buffer and the transcription rule, to
// check the console on many words of every length.
struct ReferenceLetters {
  signed char ordre[256] = {};
  signed char letters[256] = {};
  std::int32_t lettercodes[256] = {};
  unsigned char transcription[256] = {};

  void read(const std::string& word) {
    const std::size_t kept = std::min<std::size_t>(word.size(), 255);
    std::memcpy(ordre, word.data(), kept);
    ordre[kept] = 0;
  }

  std::string letter() {
    int wordplacement = -1;
    for (int k = 3; k <= 255; ++k) {
      if (ordre[k - 1] != '/' && ordre[k] != 0) {
        letters[++wordplacement] = ordre[k - 1];
      }
    }
    std::string out;
    for (int m = 0; m < 256; ++m) lettercodes[m] = letters[m];
    for (int m = 0; m < 256; ++m) lettercodes[m] += 1;
    for (int m = 0; m < 256; ++m) {
      transcription[m] = static_cast<unsigned char>(lettercodes[m] & 0xFF);
      out.push_back(static_cast<char>(transcription[m]));
    }
    return out + "\n";
  }
};

TEST(LetterTest, RandomWordsMatchThePlainRule) {
  // Words of every length up to past the buffer, over bytes that matter:
  // "/", NUL, high bytes and plain letters. Other words begin with "sx",
  // which is silent, and only leave their bytes in the buffer.
  std::mt19937 random(7);
  const std::string alphabet("ab/\0\x80\xff~", 7);
  CConsole console{};
  ReferenceLetters reference;
  std::string input;
  std::string expected = kBanner;
  for (int i = 0; i < 3000; ++i) {
    const bool transcribe = random() % 2 == 0;
    std::string word = transcribe ? ">>" : "sx";
    const std::size_t length =
        random() % 4 == 0 ? random() % 300 : random() % 12;
    for (std::size_t n = 0; n < length; ++n)
      word += alphabet[random() % alphabet.size()];
    input += word + (i % 3 == 0 ? "\n" : " ");
    reference.read(word);
    if (transcribe) expected += reference.letter();
  }
  ASSERT_EQ(run_console(&console, input, 61), expected);
  EXPECT_EQ(std::memcmp(console.ordre, reference.ordre, 256), 0);
  EXPECT_EQ(std::memcmp(console.letters, reference.letters, 256), 0);
  EXPECT_EQ(std::memcmp(console.lettercodes, reference.lettercodes,
                        sizeof reference.lettercodes),
            0);
  EXPECT_EQ(std::memcmp(console.transcription, reference.transcription, 256),
            0);
}

}  // namespace
