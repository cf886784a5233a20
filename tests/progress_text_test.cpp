// The words of a run's progress: its figures, their rounding, the time left
// and the cut to the terminal's width.
#include "progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string text_of(std::uint64_t frames, std::uint64_t total, double elapsed,
                    std::size_t width) {
  char text[kProgressTextCapacity];
  const std::size_t size = progress_text(frames, total, elapsed, width, text);
  EXPECT_LE(size, kProgressTextCapacity);
  return std::string(text, size);
}

// The text with the figures given, as a wide terminal shows it.
std::string line(const std::string& figures, const std::string& left) {
  return "Animation : " + figures + " Mo/s, reste " + left +
         ". Ctrl-C pour interrompre.";
}

TEST(ProgressTextTest, FiguresRoundingAndTimeLeft) {
  const struct Row {
    const char* what;
    std::uint64_t frames;
    std::uint64_t total;
    double elapsed;
    std::string expected;
  } rows[] = {
      {"a long run early on: 315.9 MB/s, 1739.2 s left", 1234567, 2147483647,
       1.0004,
       "Animation : 1234567 / 2147483647 images (0 %), 315 Mo/s, reste 29 "
       "min. Ctrl-C pour interrompre."},
      {"no frame yet", 0, 100, 0.6, line("0 / 100 images (0 %), 0", "?")},
      {"no frame to write", 0, 0, 0.6, line("0 / 0 images (0 %), 0", "?")},
      {"no time measured", 5, 10, 0.0, line("5 / 10 images (50 %), 0", "?")},
      {"the share rounded down", 2, 3, 0.5,
       line("2 / 3 images (66 %), 0", "1 s")},
      {"under 1 MB/s, the time left still known", 1024, 3072, 1.0,
       line("1024 / 3072 images (33 %), 0", "2 s")},
      {"the rate rounded down", 1000000, 2000000, 0.5,
       line("1000000 / 2000000 images (50 %), 512", "1 s")},
      {"0.999 s left", 1000, 1999, 1.0,
       line("1000 / 1999 images (50 %), 0", "1 s")},
      {"59 s left", 1, 60, 1.0, line("1 / 60 images (1 %), 0", "59 s")},
      {"60 s left", 1, 61, 1.0, line("1 / 61 images (1 %), 0", "1 min")},
      {"61 s left: minutes rounded up", 1, 62, 1.0,
       line("1 / 62 images (1 %), 0", "2 min")},
      {"3599 s left: an hour once rounded up", 1, 3600, 1.0,
       line("1 / 3600 images (0 %), 0", "1 h 0 min")},
      {"7441 s left: 124.02 min", 1, 7442, 1.0,
       line("1 / 7442 images (0 %), 0", "2 h 5 min")},
      {"days left", 1, 2147483647, 1.0,
       line("1 / 2147483647 images (0 %), 0", "596523 h 15 min")},
      {"all written", 4096, 4096, 2.0,
       line("4096 / 4096 images (100 %), 0", "0 s")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text_of(row.frames, row.total, row.elapsed, 200), row.expected)
        << row.what;
  }
}

TEST(ProgressTextTest, IsCutToTheWidth) {
  const std::string whole = text_of(1234567, 2147483647, 1.0004, 200);
  ASSERT_EQ(whole.size(), 95u);
  for (const std::size_t width : {0, 1, 39, 94, 95, 96}) {
    EXPECT_EQ(text_of(1234567, 2147483647, 1.0004, width),
              whole.substr(0, width))
        << "width " << width;
  }
}

}  // namespace
