// What the history file's tests on every platform take from the file and
// put in it: the lines it gives back, its warnings, one a line as reported,
// and files of numbered lines and of noise.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

/// The file's text for `lines`, each with its line end.
inline std::string text_of(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

/// "setmatrix first" to "setmatrix last".
inline Lines numbered(int first, int last) {
  Lines lines;
  for (int n = first; n <= last; ++n) {
    lines.push_back("setmatrix " + std::to_string(n));
  }
  return lines;
}

/// A file that no console wrote: random bytes with NULs, a line of a
/// megabyte, and no line end at the end.
inline std::string history_noise() {
  std::string noise;
  std::minstd_rand bytes(37);
  for (int i = 0; i < 65536; ++i) {
    noise.push_back(static_cast<char>(bytes() & 0xFF));
  }
  noise += "\n" + std::string(1 << 20, 'x') + "\n";
  noise += std::string("\0\0\n\xff\xfe\x01", 6);
  return noise;
}

/// The warnings of the file under test, one a line as reported.
inline Lines reports;
inline void keep_report(const char* line) { reports.push_back(line); }

/// Adds the `size` bytes at `line` to the Lines at `lines`.
inline void collect_line(void* lines, const char* line, std::size_t size) {
  static_cast<Lines*>(lines)->emplace_back(line, size);
}
