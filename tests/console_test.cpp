// The command loop and its dialogues, driven in memory.
#include "console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "answers.h"
#include "memory_streams.h"
#include "standard_streams.h"

namespace {

// Runs scripted sessions through a CConsole in memory and compares the output, the stored
// settings, the word buffer and the number of writes with what the script should give. Short
// scripts go through run_console, whose piece argument splits the input at different places. The
// two tests about output build the source, sink and ScopedMemoryTerminal themselves, then set
// askconsole and call console(), so they can count writes or refuse bytes. Each test starts from a
// fresh CConsole, but command_extent() is shared by the whole process and carries over between
// tests.
TEST(ConsoleTest, DispatchesOnFirstCharacterAndFixedPositions) {
  struct Row {
    const char* what;
    std::string input;
    std::string output;  // after the banner
  } rows[] = {
      {"quit alone", "!", ""},
      {"end of input quits", "", ""},
      {"any word beginning with ! quits", "!stop ?", ""},
      {"words after the quit are not read", "! setmatrix 5", ""},
      {"unknown first characters", "? 1 X a \x80 \xff !",
       kIncorrect + kIncorrect + kIncorrect + kIncorrect + kIncorrect +
           kIncorrect},
      {"silent near misses",
       "s set sett ; ;-) ;-)matri > >< setpowe setmower !", ""},
      {"settings dialogues", "setmatrix 40 setpower -3 !",
       setmatrix_answer("40") + setpower_answer("-3")},
      {"only listed positions count", "setmatrixes 1 setpowerful 2 !",
       setmatrix_answer("1") + setpower_answer("2")},
      {"entry on a later line", "setmatrix\n\n  12\n!", setmatrix_answer("12")},
      {"rest of the entry is the next word", "setmatrix 12abc !",
       setmatrix_answer("12") + kIncorrect},
      {"sixteenth digit is the next word", "setmatrix 9999999999999996 !",
       setmatrix_answer("2147483647") + kIncorrect},
      {"prefix without digit gives its characters back",
       "setmatrix 0x setpower 0xg !",
       setmatrix_answer("0") + kIncorrect + setpower_answer("0") + kIncorrect},
      {"sign alone is given back and not dispatched as a setting",
       "setmatrix + setpower - !",
       setmatrix_answer("0") + kIncorrect + setpower_answer("0") + kIncorrect},
      {"letters given back", "setmatrix abc !",
       setmatrix_answer("0") + kIncorrect},
      {"given-back set is a word again", "setmatrix setpower 4 !",
       setmatrix_answer("0") + setpower_answer("4")},
      {"entry at end of input keeps the value", "setmatrix 5 setmatrix",
       setmatrix_answer("5") + setmatrix_answer("5")},
      {"entry after trailing whitespace keeps the value",
       "setpower 6 setpower \n", setpower_answer("6") + setpower_answer("6")},
      {"failed entry at end of input", "setmatrix 5 setmatrix -",
       setmatrix_answer("5") + setmatrix_answer("0") + kIncorrect},
      {"no matrix before settings", ";-)matrix ;-)matrix2 !", "\n\n"},
  };
  for (const Row& row : rows) {
    // One byte at a time splits every word and number, three bytes splits them at shifting places,
    // and 1 << 20 hands over a whole script at once. The answer has to be the same each time.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      // A new console for each run keeps the settings of one row out of the next: "setmatrix 5
      // setmatrix" must find its 5 in its own script.
      CConsole console{};
      EXPECT_EQ(run_console(&console, row.input, piece), kBanner + row.output)
          << row.what << ", piece " << piece;
    }
  }
}

TEST(ConsoleTest, KeepsSettingsAndLeavesStaleBytesInTheCommandBuffer) {
  CConsole console{};
  run_console(&console, "setpower 0x20 setmatrix 1 zz");
  EXPECT_EQ(console.matrixtime, 1);
  EXPECT_EQ(console.processorspeed, 32);
  // "setmatrix" and its zero byte filled ten bytes; "zz" and its zero then replaced only the
  // "set", so "matrix" and the old zero remain. The explicit length 10 is needed because the
  // string holds a zero byte in the middle.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(console.ordre), 10),
            std::string("zz\0matrix\0", 10));
}

TEST(ConsoleTest, LongWordIsCutAndTheNextWordIsDispatched) {
  CConsole console{};
  const std::string word = "s" + std::string(20'000'000, 'q');
  // A single kIncorrect, for the "?", shows that the part of the long word beyond the buffer is
  // skipped and not dispatched as a word of its own.
  EXPECT_EQ(run_console(&console, word + " ?", 4096), kBanner + kIncorrect);
  EXPECT_EQ(console.ordre[0], '?');
  EXPECT_EQ(console.ordre[255], 0);
  // The "?" and its zero byte take indexes 0 and 1, so the long word's characters remain at 2 to
  // 254, which is 253 of them.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(console.ordre) + 2, 253),
            std::string(253, 'q'))
      << "the cut word's stale characters stay past the new zero byte";
}

TEST(ConsoleTest, ScriptIsAnsweredInFewLargeWrites) {
  std::string script;
  for (int i = 0; i < 2000; ++i) script += "? setmatrix 1 ";
  script += "!";
  MemorySource source(script);
  MemorySink sink;
  {
    ScopedMemoryTerminal scope(&source, &sink);
    CConsole console{};
    console.askconsole = true;
    console.console();
    // The last answers may still sit in the output buffer; they must be flushed while the sink is
    // still attached, or the byte count below would fall short.
    terminal().flush();
  }
  EXPECT_EQ(sink.bytes().size(),
            kBanner.size() +
                2000 * (kIncorrect.size() + setmatrix_answer("1").size()));
  // One read takes the whole script, so output is flushed only when full.
  EXPECT_LE(sink.writes(), sink.bytes().size() / Terminal::kOutputCapacity + 2);
}

TEST(ConsoleTest, StopsWhenOutputIsRefused) {
  std::string script = "setmatrix 1000000 setpower 1 ;-)matrix";
  for (int i = 0; i < 1000; ++i) script += " ?";
  MemorySource source(script);
  MemorySink sink(1000);
  ScopedMemoryTerminal scope(&source, &sink);
  CConsole console{};
  console.askconsole = true;
  console.console();
  EXPECT_TRUE(terminal().output_failed());
  // The banner went out before the first read, and the answers when the run
  // began where runs are written apart; the matrix's first full buffer was
  // refused, and nothing was tried after it.
  if (runs_written_apart()) {
    EXPECT_EQ(sink.bytes(),
              kBanner + setmatrix_answer("1000000") + setpower_answer("1"));
    EXPECT_EQ(sink.writes(), 3u);
  } else {
    EXPECT_EQ(sink.bytes(), kBanner);
    EXPECT_EQ(sink.writes(), 2u);
  }
  // Read after the refused write to show that the run of 1000000 frames broke off early.
  EXPECT_LT(console.matrixcells[1], 128.0);
  // Had the loop read on, the next word "?" would have replaced the ";" at index 0.
  EXPECT_EQ(console.ordre[0], ';') << "the loop stopped after the matrix word";
}

TEST(ConsoleTest, CommandExtentIsOnePastTheFarthestZeroByteStored) {
  // Words on the word reader's 16-byte path (16 blanks follow each), past it,
  // up to and beyond the buffer; a shorter word after a longer one never
  // takes the bound back, nor does the end of input.
  const std::size_t lengths[] = {1, 15, 16, 40, 3, 255, 300, 2};
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    CConsole console{};
    int expected = command_extent();  // other tests may have read words
    for (const std::size_t length : lengths) {
      run_console(&console, std::string(length, 'x') + std::string(16, ' '),
                  piece);
      // A word of 40 gives 41, the 3 after it leaves 41, and 300 is cut to 255 and gives 256, the
      // highest value this formula can reach.
      expected = std::max(
          expected, static_cast<int>(std::min<std::size_t>(length, 255)) + 1);
      EXPECT_EQ(command_extent(), expected)
          << "after a word of " << length << ", piece " << piece;
    }
    run_console(&console, "", piece);
    EXPECT_EQ(command_extent(), expected)
        << "the end of input, piece " << piece;
  }
}

}  // namespace
