// The matrix animation: exact frames, frame counts, cells carried across runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "answers.h"
#include "console.h"
#include "interrupt.h"
#include "memory_streams.h"
#include "process.h"

namespace {

/// Bytes from hexadecimal pairs; "x16" after a pair repeats it.
std::string hex(const std::string& text) {
  std::istringstream in(text);
  std::string token, bytes;
  while (in >> token) {
    if (token[0] == 'x') {
      bytes.append(std::stoul(token.substr(1)) - 1, bytes.back());
    } else {
      bytes.push_back(static_cast<char>(std::stoul(token, nullptr, 16)));
    }
  }
  return bytes;
}

/// A frame: the 64-byte block, then 65-byte blocks of `lead` and the block,
/// the last one cut after 62 bytes.
std::string frame_of(const std::string& block, char lead) {
  const std::string repeated = lead + block;
  std::string frame = block + repeated + repeated + repeated.substr(0, 62);
  EXPECT_EQ(frame.size(), 256u);
  return frame;
}

const std::string kSettingsOneOne =
    kBanner + setmatrix_answer("1") + setpower_answer("1");

const std::string kFirstFrame = frame_of(
    hex("00 x15 0F 00 01 02 03 00 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00 "
        "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF x16"),
    '\x00');
const std::string kSecondFrame = frame_of(
    hex("00 01 00 01 00 01 00 01 00 01 00 01 00 01 00 0F 01 01 03 03 01 "
        "05 05 07 07 09 09 0B 0B 0D 0D 0F 0E 01 "
        "00 03 02 05 04 07 06 09 08 0B 0A 0D 0C 0F FE x16"),
    '\x01');

TEST(MatrixTest, FirstTwoFramesOfAFreshProgram) {
  if (!kCanStartPrograms) GTEST_SKIP() << kWhyNoPrograms;
  const std::string settings =
      kBanner + setmatrix_answer("2") + setpower_answer("1");
  EXPECT_EQ(run_belvrand("setmatrix 1 setpower 1 ;-)matrix !").out,
            kSettingsOneOne + kFirstFrame + "\n");
  EXPECT_EQ(run_belvrand("setmatrix 2 setpower 1 ;-)matrix !").out,
            settings + kFirstFrame + kSecondFrame + "\n");
}

TEST(MatrixTest, RunsCeilingOfTimeOverSpeedFrames) {
  struct Row {
    std::string settings;
    std::size_t frames;
  } rows[] = {
      {"setmatrix 10 setpower 3", 4},
      {"setmatrix 9 setpower 3", 3},
      {"setmatrix 1 setpower 1000", 1},
      {"setmatrix 0 setpower 1", 0},
      {"setmatrix -5 setpower 1", 0},
      {"setmatrix -5 setpower -1", 0},
      {"", 0},
  };
  for (const Row& row : rows) {
    CConsole console{};
    const std::string before = run_console(&console, row.settings);
    const std::string after = run_console(&console, ";-)matrix");
    EXPECT_EQ(after.size(), kBanner.size() + row.frames * 256 + 1)
        << row.settings;
    EXPECT_EQ(after.back(), '\n') << row.settings;
  }
}

TEST(MatrixTest, RefusesARunThatCouldNeverEnd) {
  for (const char* speed : {"0", "-1", "-2147483648"}) {
    CConsole console{};
    run_console(&console, std::string("setmatrix 5 setpower ") + speed);
    EXPECT_EQ(run_console(&console, ";-)matrix ?"),
              kBanner +
                  "Animation impossible : la vitesse de calcul doit etre "
                  "positive.\n" +
                  kIncorrect)
        << speed;
    EXPECT_EQ(console.matrixcells[1], 0.0) << "a refused run changes nothing";
  }
}

TEST(MatrixTest, CellsCarryOverFromOneRunToTheNext) {
  CConsole console{};
  const std::string output =
      run_console(&console, "setmatrix 1 setpower 1 ;-)matrix ;-)matrix");
  EXPECT_EQ(output, kSettingsOneOne + kFirstFrame + "\n" + kSecondFrame + "\n");

  const double expected[] = {1, 4, 13, 40, 121, 110, 77, 105, 62, 60, 54, 36};
  CConsole fresh{};
  run_console(&fresh, "setmatrix 1 setpower 1");
  for (double value : expected) {
    run_console(&fresh, ";-)matrix");
    for (int i = 1; i < 256; ++i) ASSERT_EQ(fresh.matrixcells[i], value) << i;
  }
}

TEST(MatrixTest, GenerationReducesOnlyValuesAbove127) {
  struct Row {
    double before, after;
  } rows[] = {{0, 1}, {42, 127}, {127, 1}, {128, 4}, {126, 125}, {63, 63}};
  for (const Row& row : rows) {
    CConsole console{};
    for (double& cell : console.matrixcells) cell = row.before;
    console.generermatrix();
    for (double cell : console.matrixcells)
      ASSERT_EQ(cell, row.after) << row.before;
  }
}

// A plain rendering of the animation rule, independent of the console's
// code, to check its frames byte for byte.
struct ReferenceMatrix {
  double cells[256] = {};
  std::int32_t seed = 0;
  signed char shown[256] = {};

  /// The value stored as a double: every step of the rendering rounds to
  /// binary64, whatever precision the compiler computes in.
  static double binary64(double value) {
    volatile double stored = value;
    return stored;
  }

  static int operate(int s, int b) {
    if (s == 1) return b & 0x0F;
    if (s == 2) return 0;
    if (s <= 16) return b & (s - 2);
    if (s == 17) return b | 0x0F;
    if (s == 18) return b;
    if (s <= 21) return b | (s - 18);
    if (s == 22) return b;
    if (s <= 33) return b | (s - 19);
    if (s == 34) return b ^ 0x0F;
    if (s == 35) return b;
    if (s <= 49) return b ^ (s - 35);
    return ~b;
  }

  std::string run(std::int32_t time, std::int32_t speed) {
    std::string out;
    seed = static_cast<std::int32_t>(cells[0]) + 1;
    cells[0] = seed;
    for (double longi = 0; longi < time; longi += speed) {
      for (int i = 0; i < 256; ++i) {
        shown[i] =
            static_cast<signed char>(static_cast<std::int64_t>(cells[i]));
      }
      int selector = 1;
      for (int j = 0; j < 256; ++j) {
        ++selector;
        shown[j] = static_cast<signed char>(operate(selector, shown[j]));
        if (selector == 65) selector = 0;
        out.push_back(static_cast<char>(shown[j]));
      }
      for (double& cell : cells) cell = binary64(binary64(cell * 3.0) + 1.0);
      for (double& cell : cells) {
        while (cell > 127.0) cell = binary64(cell - 127.0);
      }
    }
    return out + "\n";
  }
};

void expect_same_state(const CConsole& console,
                       const ReferenceMatrix& reference,
                       const std::string& tag) {
  EXPECT_EQ(
      std::memcmp(console.matrixcells, reference.cells, sizeof reference.cells),
      0)
      << tag;
  EXPECT_EQ(std::memcmp(console.showbytes, reference.shown, 256), 0) << tag;
  EXPECT_EQ(console.seedcount, reference.seed) << tag;
}

TEST(MatrixTest, LongSuccessiveRunsMatchThePlainRule) {
  struct Run {
    std::int32_t time, speed;
  } runs[] = {{1000, 1}, {777, 7}, {0, 1},     {-3, 2},
              {5, 2},    {131, 1}, {100000, 3}};
  CConsole console{};
  ReferenceMatrix reference;
  for (const Run& run : runs) {
    console.matrixtime = run.time;
    console.processorspeed = run.speed;
    const std::string tag =
        std::to_string(run.time) + "/" + std::to_string(run.speed);
    ASSERT_EQ(run_console(&console, ";-)matrix"),
              kBanner + reference.run(run.time, run.speed))
        << tag;
    expect_same_state(console, reference, tag);
  }
}

// Cells with fractions and large values.
constexpr double kMixedStarts[] = {0.0,   127.0,  128.0, 0.5,
                                   -3.75, 1000.0, 300.0, 255.9};
// A whole number that needs all 53 bits: times 3 it needs 55, so the product
// and then the sum with 1.0 each round to even. Rounded only once at the end,
// as the x87 unit of 32-bit x86 does, -(2^52 + 1) * 3.0 + 1.0 would be
// -(3 * 2^52 + 2) instead of -(3 * 2^52 + 4). Negative cells are never
// reduced; they grow threefold a generation and stay within the 64-bit range
// of a frame's truncation for six generations.
constexpr double kPast2To52 = -4503599627370497.0;

TEST(MatrixTest, CellsOfAnyValueMatchThePlainRule) {
  // The frame and generation rules take whatever the cells hold. Cell 0 is
  // the seeding's and starts at 0.
  struct Row {
    const char* what;
    double (*start)(int cell);
    std::vector<std::int32_t> runs;  // lengths of successive runs
  } rows[] = {
      {"fractions and large values, differing",
       [](int i) { return kMixedStarts[i % 8] + i; },
       {1, 40, 129}},
      {"whole numbers past 2^52, differing",
       [](int i) { return kPast2To52 - 2.0 * i; },
       {3, 3}},
      {"whole numbers past 2^52, all equal",
       [](int) { return kPast2To52; },
       {6}},
  };
  for (const Row& row : rows) {
    CConsole console{};
    ReferenceMatrix reference;
    for (int i = 1; i < 256; ++i) {
      console.matrixcells[i] = reference.cells[i] = row.start(i);
    }
    for (const std::int32_t time : row.runs) {
      const std::string tag =
          std::string(row.what) + ", " + std::to_string(time) + " frames";
      console.matrixtime = time;
      console.processorspeed = 1;
      ASSERT_EQ(run_console(&console, ";-)matrix"),
                kBanner + reference.run(time, 1))
          << tag;
      expect_same_state(console, reference, tag);
    }
  }
}

/// Collects output like MemorySink and presses Ctrl-C, as far as the console
/// can tell, when its first block of output arrives. Refuses output past
/// 16 MiB, so that a run the interrupt fails to stop still ends.
class InterruptingSink final : public ByteSink {
 public:
  int write(const char* data, std::size_t size) override {
    if (bytes_.empty()) request_interrupt();
    if (bytes_.size() + size > (16u << 20)) return ENOSPC;
    bytes_.append(data, size);
    return 0;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

const std::string kInterrupted = "\nAnimation interrompue.\n";

TEST(MatrixTest, InterruptStopsARunAfterWholeFramesAndKeepsItsState) {
  // Equal cells take the frame-table path, differing cells the literal one.
  for (const bool equal_cells : {true, false}) {
    const std::string tag = equal_cells ? "equal cells" : "differing cells";
    CConsole console{};
    ReferenceMatrix reference;
    if (!equal_cells) {
      for (int i = 0; i < 256; ++i) {
        console.matrixcells[i] = reference.cells[i] = i % 7;
      }
    }
    console.matrixtime = 2147483647;
    console.processorspeed = 1;
    InterruptingSink sink;
    {
      MemorySource source(";-)matrix");
      ScopedMemoryTerminal scope(&source, &sink);
      console.console();
      terminal().flush();
    }
    const std::string& out = sink.bytes();
    ASSERT_GT(out.size(), kInterrupted.size()) << tag;
    const std::size_t frame_bytes = out.size() - kInterrupted.size();
    ASSERT_EQ(frame_bytes % 256, 0u) << tag << ": only whole frames";
    const auto frames = static_cast<std::int32_t>(frame_bytes / 256);
    // The interrupt came with the first 64 KiB of output, so the run stopped
    // at the end of the frame that filled them.
    EXPECT_EQ(frames, Terminal::kOutputCapacity / 256 + 1) << tag;
    EXPECT_EQ(out,
              reference.run(frames, 1).substr(0, frame_bytes) + kInterrupted)
        << tag;
    expect_same_state(console, reference, tag);
    EXPECT_FALSE(interrupt_requested())
        << tag << ": the stop takes the request";

    // The next run goes on from there, and both settings are as they were.
    EXPECT_EQ(console.matrixtime, 2147483647) << tag;
    console.matrixtime = 3;
    EXPECT_EQ(run_console(&console, ";-)matrix"), kBanner + reference.run(3, 1))
        << tag;
    expect_same_state(console, reference, tag + ", next run");
  }
}

TEST(MatrixTest, InterruptBeforeARunDoesNotStopIt) {
  // Ctrl-C at the prompt, before the command that starts the run.
  CConsole console{};
  run_console(&console, "setmatrix 3 setpower 1");
  request_interrupt();
  const std::string out = run_console(&console, ";-)matrix");
  EXPECT_EQ(out.size(), kBanner.size() + 3 * 256 + 1);
  EXPECT_EQ(out.find("interrompue"), std::string::npos);
}

}  // namespace
