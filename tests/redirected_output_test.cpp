// The console at a terminal with its output in a file, on every platform
// that has terminal tests: Ctrl-C stops a long run after whole frames, and
// at the prompt it drops the line alone; the run's progress line comes and
// goes on standard error. On Windows, a line of Ctrl-Z ends the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "answers.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

/// The console at a terminal with its output redirected to a file: no line
/// editor, but Ctrl-C is still the terminal's. Each test starts with the
/// banner in the file.
class RedirectedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(scratch_.ok());
    output_ = scratch_.file("out");
    ASSERT_TRUE(session_.start(
        terminal_command(BELVRAND_BINARY, " > " + shell_quote(output_))));
    ASSERT_TRUE(wait_until([&] { return file_size(output_) > 0; },
                           "the banner in the output file"));
  }

  bool output_ends_with(const std::string& tail) {
    return file_ends_with(output_, tail);
  }

  ScratchDirectory scratch_;
  std::string output_;
  TmuxSession session_;
};

const std::string kLongRun = "setmatrix 2147483647 setpower 1";
const std::string kStop = "\nAnimation interrompue.\n";

TEST_F(RedirectedOutputTest, CtrlCStopsARunAfterWholeFrames) {
  ASSERT_TRUE(session_.type_line(kLongRun));
  const std::string settings =
      kBanner + setmatrix_answer("2147483647") + setpower_answer("1");
  ASSERT_TRUE(session_.type_line(";-)matrix"));
  ASSERT_TRUE(wait_until(
      [&] {
        return file_size(output_) >
               static_cast<long long>(settings.size()) + 256;
      },
      "the first frames"));
  ASSERT_TRUE(session_.press_key("C-c"));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kStop); },
                         "the end of the interrupted run"));
  // The session goes on from the frame after the last one printed.
  ASSERT_TRUE(session_.type_line("setmatrix 1"));
  ASSERT_TRUE(session_.type_line(";-)matrix"));
  ASSERT_TRUE(quit_with_status_zero(session_));

  // settings, k frames, the stop, the dialogue, one frame and its line end.
  const std::string dialogue = setmatrix_answer("1");
  const long long fixed = static_cast<long long>(
      settings.size() + kStop.size() + dialogue.size() + 256 + 1);
  const long long size = file_size(output_);
  ASSERT_GE(size, fixed);
  ASSERT_EQ((size - fixed) % 256, 0) << "whole frames only";
  const long long frames = (size - fixed) / 256;
  ASSERT_GT(frames, 0);
  EXPECT_EQ(read_range(output_, 0, settings.size()), settings);

  // A piped session that asks for exactly that many frames prints the same
  // bytes, without the message.
  const std::string reference = scratch_.file("reference");
  { std::ofstream create(native_path(reference)); }
  const std::string count = std::to_string(frames);
  const ProcessResult piped = run_belvrand(
      "setmatrix " + count + " setpower 1 ;-)matrix setmatrix 1 ;-)matrix !",
      ProcessOptions{reference.c_str()});
  ASSERT_EQ(piped.exit_code, 0);
  const long long reference_settings =
      static_cast<long long>(kBanner.size() + setmatrix_answer(count).size() +
                             setpower_answer("1").size());
  const long long run = frames * 256 + 1;  // the frames and the line end
  ASSERT_EQ(
      file_size(reference),
      reference_settings + run + static_cast<long long>(dialogue.size()) + 257);
  const std::string message = kStop.substr(1);
  EXPECT_TRUE(same_ranges(output_, static_cast<long long>(settings.size()),
                          reference, reference_settings, run))
      << frames << " frames and the line end";
  EXPECT_EQ(read_range(output_, static_cast<long long>(settings.size()) + run,
                       message.size()),
            message);
  EXPECT_TRUE(same_ranges(
      output_, static_cast<long long>(settings.size() + message.size()) + run,
      reference, reference_settings + run,
      static_cast<long long>(dialogue.size()) + 257))
      << "the dialogue and the frame after the stop";
}

TEST_F(RedirectedOutputTest, ProgressLineShowsDuringARunAndGoesWithCtrlC) {
  ASSERT_TRUE(session_.type_line(kLongRun));
  ASSERT_TRUE(session_.type_line(";-)matrix"));
  std::vector<std::string> lines;
  ASSERT_TRUE(wait_until(
      [&] {
        lines = session_.screen();
        return shows_progress_of(lines, "2147483647");
      },
      "the progress line"))
      << "screen:\n"
      << join_lines(lines);

  // Ctrl-C stops the run, and the line goes (at a Linux terminal with the
  // ^C that the terminal echoed): the screen is as it was before the run.
  ASSERT_TRUE(session_.press_key("C-c"));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kStop); },
                         "the end of the interrupted run"));
  ASSERT_TRUE(wait_until([&] { return !shows_progress(session_.screen()); },
                         "the progress line erased"))
      << "screen:\n"
      << join_lines(session_.screen());
  const std::vector<std::string> typed = {kLongRun, ";-)matrix"};
  EXPECT_EQ(written_lines(session_), typed);
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_TRUE(stopped_long_run_is_exact(output_, scratch_.file("reference")));
}

// ---------------------------------------------------------------------------
// What each platform's console does with its own keys.

#ifdef _WIN32

TEST_F(RedirectedOutputTest, CtrlZLineEndsTheInputAndIsOrdinaryElsewhere) {
  ASSERT_TRUE(session_.type_text("x"));
  ASSERT_TRUE(session_.press_keys({"C-z", "Enter"}));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kIncorrect); },
                         "the answer to x and Ctrl-Z"));
  ASSERT_TRUE(session_.press_keys({"C-z", "Enter"}));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "Ctrl-Z at the start of a line", &how));
  EXPECT_EQ(how, "status 0");
  EXPECT_EQ(read_whole_file(output_), kBanner + kIncorrect);
}

TEST_F(RedirectedOutputTest, CtrlCAtThePromptNeitherEndsNorStopsTheNextRun) {
  ASSERT_TRUE(session_.press_keys({"C-c"}));
  ASSERT_TRUE(session_.type_line("setmatrix 2 setpower 1 ;-)matrix"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  const ProcessResult piped =
      run_belvrand("setmatrix 2 setpower 1 ;-)matrix !");
  EXPECT_EQ(read_whole_file(output_), piped.out);
}

#else

TEST_F(RedirectedOutputTest, CtrlCAtThePromptDropsTheLineOnly) {
  ASSERT_TRUE(type(session_, {"garbage", {"C-c"}, "?", {"Enter"}}));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kIncorrect); },
                         "the answer to ?"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(read_whole_file(output_), kBanner + kIncorrect);
}

// A terminal's progress line is drawn again when the window's width
// changes.
TEST_F(RedirectedOutputTest, ProgressLineFollowsTheTerminalsWidth) {
  ASSERT_TRUE(session_.type_line("setmatrix 2147483647 setpower 1 ;-)matrix"));
  ASSERT_TRUE(wait_until(
      [&] { return shows_progress_of(session_.screen(), "2147483647"); },
      "the progress line"));
  // Cut to one column fewer than the window's. tmux splits the wider line
  // drawn before over two rows of 60: the new line is the one of 59.
  ASSERT_TRUE(session_.resize(60));
  std::vector<std::string> lines;
  ASSERT_TRUE(wait_until(
      [&] {
        lines = session_.screen();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) {
          return line.size() == 59 && line.rfind("Animation : ", 0) == 0;
        });
      },
      "the progress line in 59 columns"))
      << "screen:\n"
      << join_lines(lines);
  ASSERT_TRUE(session_.resize(200));
  ASSERT_TRUE(wait_until(
      [&] { return shows_progress_of(session_.screen(), "2147483647"); },
      "the whole progress line again"));
  ASSERT_TRUE(session_.press_key("C-c"));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kStop); },
                         "the end of the interrupted run"));
  ASSERT_TRUE(quit_with_status_zero(session_));
}

#endif

}  // namespace
