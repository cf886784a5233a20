// The words of a run's progress: its figures, their rounding, the time left
// and the cut to the terminal's width.
#include "progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string text_of(std::uint64_t frames, std::uint64_t total, double elapsed,
                    std::size_t width) {
  char text[kProgressTextCapacity];
  const std::size_t size = progress_text(frames, total, elapsed, width, text);
  EXPECT_LE(size, kProgressTextCapacity);
  return std::string(text, size);
}

/// The rows of tests/progress_text_cases.tsv, which the page's tests read too:
/// what each pins, the frames written, the run's total, the seconds since it
/// began and the text.
struct Row {
  std::string what;
  std::uint64_t frames;
  std::uint64_t total;
  double elapsed;
  std::string expected;
};

std::vector<Row> table_rows() {
  static const char kTable[] =
#include "progress_text_cases.inc"
      ;
  std::vector<Row> rows;
  std::istringstream lines(kTable);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row row;
    std::string frames, total, elapsed;
    std::getline(fields, row.what, '\t');
    std::getline(fields, frames, '\t');
    std::getline(fields, total, '\t');
    std::getline(fields, elapsed, '\t');
    std::getline(fields, row.expected);
    row.frames = std::stoull(frames);
    row.total = std::stoull(total);
    row.elapsed = std::stod(elapsed);
    rows.push_back(row);
  }
  return rows;
}

TEST(ProgressTextTest, FiguresRoundingAndTimeLeft) {
  const std::vector<Row> rows = table_rows();
  ASSERT_FALSE(rows.empty());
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
