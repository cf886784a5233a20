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
#include <regex>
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

inline std::string setpower_line(const std::string& value) {
  return "Processeur regle pour la matrice a " + value;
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

// ---------------------------------------------------------------------------
// The progress line of a long run, and the file that the run wrote.

// The total that `line` shows when it is a whole progress line, else "".
inline std::string progress_total(const std::string& line) {
  static const std::regex shape(
      "Animation : [0-9]+ / ([0-9]+) images \\([0-9]+ %\\), [0-9]+ Mo/s, "
      "reste (\\?|[0-9]+ s|[0-9]+ min|[0-9]+ h [0-9]+ min)\\. Ctrl-C pour "
      "interrompre\\.");
  std::smatch match;
  return std::regex_match(line, match, shape) ? match[1].str() : "";
}

// Whether the screen shows a whole progress line of a run of `total` frames.
inline bool shows_progress_of(const std::vector<std::string>& lines,
                              const std::string& total) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return progress_total(line) == total;
  });
}

// Whether a line of the screen begins as a progress line, even one cut.
inline bool shows_progress(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Animation : ", 0) == 0;
  });
}

// Checks the output of a session that typed "setmatrix 2147483647 setpower
// 1" and ";-)matrix", then Ctrl-C during the run, then "!": the answers,
// whole frames, then "\nAnimation interrompue.\n". The frames must be those
// of a piped session that asks for exactly as many, which writes its output
// to the file `reference`.
inline ::testing::AssertionResult stopped_long_run_is_exact(
    const std::string& output, const std::string& reference) {
  const std::string settings =
      kBanner + setmatrix_answer("2147483647") + setpower_answer("1");
  const std::string stop = "\nAnimation interrompue.\n";
  const long long size = file_size(output);
  const auto fixed = static_cast<long long>(settings.size() + stop.size());
  if (size < fixed || (size - fixed) % 256 != 0) {
    return ::testing::AssertionFailure()
           << size << " bytes: not the answers, whole frames and the stop";
  }
  const long long frames = (size - fixed) / 256;
  if (read_range(output, 0, settings.size()) != settings) {
    return ::testing::AssertionFailure() << "the answers before the run";
  }
  if (!file_ends_with(output, stop)) {
    return ::testing::AssertionFailure() << "the end of the stopped run";
  }
  { std::ofstream create(native_path(reference)); }
  const std::string count = std::to_string(frames);
  const ProcessResult piped =
      run_belvrand("setmatrix " + count + " setpower 1 ;-)matrix !",
                   ProcessOptions{reference.c_str()});
  const auto frames_at =
      static_cast<long long>(kBanner.size() + setmatrix_answer(count).size() +
                             setpower_answer("1").size());
  if (piped.exit_code != 0 ||
      file_size(reference) != frames_at + frames * 256 + 1) {
    return ::testing::AssertionFailure()
           << "the piped session of " << frames << " frames";
  }
  if (!same_ranges(output, static_cast<long long>(settings.size()), reference,
                   frames_at, frames * 256)) {
    return ::testing::AssertionFailure()
           << "the " << frames << " frames differ from the piped session's";
  }
  return ::testing::AssertionSuccess();
}
