// Helpers shared by the tests that drive the console in a terminal session
// (tmux on Linux, wine's console in tmux on Windows): waiting, quoting, the
// screen's lines and the files that the console writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "process.h"

using Clock = std::chrono::steady_clock;

// Generous, so that a loaded machine only makes the tests slower.
constexpr auto kStepTimeout = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(25);

// The banner as the screen shows it, without its line end.
inline const std::string kBannerLine = kBanner.substr(0, kBanner.size() - 1);

inline std::string setmatrix_line(const std::string& value) {
  return "Reglage du temps de la matrice a " + value;
}

// Waits until `done()` holds, polling; `what` names it in the failure.
inline ::testing::AssertionResult wait_until(const std::function<bool()>& done,
                                             const std::string& what) {
  const auto deadline = Clock::now() + kStepTimeout;
  while (!done()) {
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure() << what << " did not happen within "
                                           << kStepTimeout.count() << " s";
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return ::testing::AssertionSuccess();
}

// Quotes `text` as one word for the shell that tmux runs a command with.
inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The lines of a captured screen, trailing spaces removed.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

inline int count_lines(const std::vector<std::string>& lines,
                       const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Files are named by their Linux paths; native_path() gives the one that
// this build's programs open.

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(native_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The size of the file at `path`, or -1 when it cannot be opened.
inline long long file_size(const std::string& path) {
  std::ifstream in(native_path(path), std::ios::binary | std::ios::ate);
  return in ? static_cast<long long>(in.tellg()) : -1;
}

inline std::string read_range(const std::string& path, long long offset,
                              std::size_t size) {
  std::ifstream in(native_path(path), std::ios::binary);
  in.seekg(offset);
  std::string bytes(size, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// True when the file at `path` ends with `tail`.
inline bool file_ends_with(const std::string& path, const std::string& tail) {
  const long long size = file_size(path);
  const auto length = static_cast<long long>(tail.size());
  return size >= length && read_range(path, size - length, tail.size()) == tail;
}

// True when `size` bytes of file `a` from `a_offset` equal those of `b` from
// `b_offset`, compared a MiB at a time.
inline bool same_ranges(const std::string& a, long long a_offset,
                        const std::string& b, long long b_offset,
                        long long size) {
  constexpr long long kChunk = 1 << 20;
  for (long long done = 0; done < size; done += kChunk) {
    const auto n = static_cast<std::size_t>(std::min(kChunk, size - done));
    const std::string left = read_range(a, a_offset + done, n);
    if (left.size() != n || left != read_range(b, b_offset + done, n)) {
      return false;
    }
  }
  return true;
}
