// The progress line of a long run, on standard error, at a terminal (tmux)
// while standard output goes elsewhere (docs/terminal.md's "The progress
// line"): on Linux, and in a Windows console under wine.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "answers.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

#ifdef _WIN32

// Whether wine's console has taken the pane's terminal, which it puts out of
// canonical mode: keys typed before then may be lost.
bool console_has_terminal(TmuxSession& session) {
  return has_setting(terminal_settings(session), "-icanon");
}

TEST(ProgressLineTest, NotShownWithStandardErrorInAFile) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string error = scratch.file("error");
  TmuxSession session;
  ASSERT_TRUE(session.start(terminal_command(
      BELVRAND_BINARY, " > /dev/null 2> " + shell_quote(error))));
  ASSERT_TRUE(wait_until([&] { return console_has_terminal(session); },
                         "the console taking the terminal"));
  ASSERT_TRUE(session.type_line("setmatrix 2147483647 setpower 1 ;-)matrix"));
  // Frames flow, then the run goes on for a second by this test's clock:
  // longer than a run lasts before its line shows.
  ASSERT_TRUE(wait_past_first_show(session.pane_value("#{pane_pid}")));
  EXPECT_FALSE(shows_progress(session.screen()));
  ASSERT_TRUE(session.press_keys({"C-c"}));
  ASSERT_TRUE(session.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session, "Ctrl-C and !", &how));
  EXPECT_EQ(how, "status 0");
  EXPECT_EQ(file_size(error), 0) << read_whole_file(error);
}

#else

TEST(ProgressLineTest, NotShownWhereStandardErrorCannotShowIt) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  // Standard output goes to /dev/null: not a terminal, so only standard
  // error decides.
  const struct Row {
    const char* what;
    const char* before;  // the start of the pane's command
    bool error_to_file;
  } rows[] = {
      {"standard error in a file", "exec", true},
      {"TERM=dumb", "exec env TERM=dumb", false},
  };
  for (const Row& row : rows) {
    ScratchDirectory scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string error = scratch.file("error");
    TmuxSession session;
    ASSERT_TRUE(session.start(
        std::string(row.before) + " " + shell_quote(BELVRAND_BINARY) +
        " > /dev/null" +
        (row.error_to_file ? " 2> " + shell_quote(error) : std::string())))
        << row.what;
    ASSERT_TRUE(session.type_line("setmatrix 2147483647 setpower 1 ;-)matrix"))
        << row.what;
    // Frames flow, then the run goes on for a second by this test's clock:
    // longer than a run lasts before its line shows.
    ASSERT_TRUE(wait_past_first_show(session.pane_value("#{pane_pid}")))
        << row.what;
    EXPECT_FALSE(shows_progress(session.screen())) << row.what;
    ASSERT_TRUE(session.press_key("C-c")) << row.what;
    ASSERT_TRUE(session.type_line("!")) << row.what;
    std::string how;
    ASSERT_TRUE(wait_for_exit(session, row.what, &how));
    EXPECT_EQ(how, "status 0") << row.what;
    const std::vector<std::string> typed = {
        "setmatrix 2147483647 setpower 1 ;-)matrix", "^C!"};
    EXPECT_EQ(transcript(session), typed) << row.what;
    if (row.error_to_file) {
      EXPECT_EQ(file_size(error), 0)
          << row.what << ": " << read_whole_file(error);
    }
  }
}

TEST(ProgressLineTest, WaitsInTheBackgroundAndGoesWhenCtrlCEndsAFilter) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  // Standard input a file: Ctrl-C ends the console as any filter, and the
  // line must go all the same.
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string script = scratch.file("script");
  {
    std::ofstream file(script);
    file << "setmatrix 2147483647 setpower 1 ;-)matrix\n";
    ASSERT_TRUE(file.good());
  }
  TmuxSession session;
  ASSERT_TRUE(session.start(
      "exec env HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i"));
  ASSERT_TRUE(wait_for_lines(session, {"$"}, "the shell's prompt"));
  ASSERT_TRUE(session.type_line(shell_quote(BELVRAND_BINARY) + " < " +
                                shell_quote(script) + " > /dev/null &"));
  // bash says "[1] PID" for the job.
  std::string pid;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const std::string& line : session.screen()) {
          if (line.rfind("[1] ", 0) == 0) pid = line.substr(4);
        }
        return !pid.empty();
      },
      "the job's process id"));
  ASSERT_TRUE(wait_past_first_show(pid));
  EXPECT_FALSE(shows_progress(session.screen())) << "in the background";

  ASSERT_TRUE(session.type_line("fg"));
  ASSERT_TRUE(wait_until(
      [&] { return shows_progress_of(session.screen(), "2147483647"); },
      "the progress line after fg"));
  ASSERT_TRUE(session.press_key("C-c"));
  // The line goes when the program takes the signal. A line typed before
  // that would be echoed on the progress line and move the cursor below it,
  // out of reach of the erase, so the next line waits for it.
  ASSERT_TRUE(wait_until([&] { return !shows_progress(session.screen()); },
                         "the progress line gone after Ctrl-C"));
  ASSERT_TRUE(session.type_line("echo status=$?"));
  ASSERT_TRUE(wait_for_lines(
      session, {"status=" + std::to_string(128 + SIGINT)}, "Ctrl-C"));
  EXPECT_FALSE(shows_progress(session.screen()))
      << "screen:\n"
      << join_lines(session.screen());
}

#endif

}  // namespace
