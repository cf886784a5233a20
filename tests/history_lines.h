// What the history file's tests on every platform take from the file: the
// lines it gives back, and its warnings, one a line as reported.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

/// The warnings of the file under test, one a line as reported.
inline Lines reports;
inline void keep_report(const char* line) { reports.push_back(line); }

/// Adds the `size` bytes at `line` to the Lines at `lines`.
inline void collect_line(void* lines, const char* line, std::size_t size) {
  static_cast<Lines*>(lines)->emplace_back(line, size);
}
