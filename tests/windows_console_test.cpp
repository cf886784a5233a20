// A person types at belvrand.exe in a Windows console: wine's console in a
// tmux pane, driven from the test by the Linux tmux, which wine can start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

// ---------------------------------------------------------------------------
// Standard input and output both the console: the console's line editing.

class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(session_.start(terminal_command(BELVRAND_BINARY)));
    ASSERT_TRUE(wait_for_lines(session_, {kBannerLine}, "start-up"));
  }

  TmuxSession session_;
};

TEST_F(WindowsConsoleTest, UpRecallsALine) {
  ASSERT_TRUE(session_.type_line("setmatrix 31"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("31")}, "setmatrix 31"));
  ASSERT_TRUE(session_.type_line("setpower 2"));
  ASSERT_TRUE(wait_for_lines(session_, {"Processeur regle pour la matrice a 2"},
                             "setpower 2"));
  // Two steps back is the first line; it is read again as typed.
  ASSERT_TRUE(session_.press_keys({"Up", "Up", "Enter"}));
  ASSERT_TRUE(wait_until(
      [&] { return count_lines(session_.screen(), setmatrix_line("31")) == 2; },
      "recalling setmatrix 31"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 0);
}

TEST_F(WindowsConsoleTest, TabCompletesTheCommandWords) {
  ASSERT_TRUE(session_.type_text("setp"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(session_.type_line(" 2"));
  ASSERT_TRUE(wait_for_lines(
      session_, {"setpower  2", "Processeur regle pour la matrice a 2"},
      "setp, Tab, 2"));
  // "s" grows to "set", whose two completions are then listed.
  ASSERT_TRUE(session_.type_text("s"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(wait_for_lines(session_, {"set"}, "s, Tab"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix  setpower"}, "set, Tab"));
  ASSERT_TRUE(session_.type_text("m"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(session_.type_line("0"));
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix 0", setmatrix_line("0")},
                             "m, Tab, 0"));
  // The run length is now 0, so the animation prints only its line end.
  ASSERT_TRUE(session_.type_text(";"));
  ASSERT_TRUE(session_.press_keys({"Tab", "Enter"}));
  ASSERT_TRUE(wait_for_lines(session_, {";-)matrix"}, ";, Tab"));
  // With nothing to complete, Tab changes nothing.
  ASSERT_TRUE(session_.type_text("bonjour"));
  ASSERT_TRUE(session_.press_keys({"Tab", "Enter"}));
  ASSERT_TRUE(wait_for_lines(session_, {"bonjour", "Commande incorrecte."},
                             "bonjour, Tab"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 1);
}

TEST_F(WindowsConsoleTest, CtrlZLineEndsTheInputAndIsOrdinaryElsewhere) {
  // "x" and Ctrl-Z make one word, which no command begins with.
  ASSERT_TRUE(session_.type_text("x"));
  ASSERT_TRUE(session_.press_keys({"C-z", "Enter"}));
  ASSERT_TRUE(wait_for_lines(session_, {"Commande incorrecte."}, "x, Ctrl-Z"));
  ASSERT_TRUE(session_.press_keys({"C-z", "Enter"}));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "Ctrl-Z at the start of a line", &how));
  EXPECT_EQ(how, "status 0");
}

// The lines that Up recalls are the console window's own: a second run of
// the program in the same window recalls the first one's, and a new window
// starts without them.
TEST(WindowsConsoleHistoryTest, IsTheWindowsOwnForTheRunsInIt) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  const std::string program = native_path(BELVRAND_BINARY);
  TmuxSession window;
  ASSERT_TRUE(window.start(terminal_command(
      "cmd", " /c " + shell_quote(program + " & " + program))));
  ASSERT_TRUE(wait_for_lines(window, {kBannerLine}, "the first run"));
  ASSERT_TRUE(window.type_line("setmatrix 41"));
  ASSERT_TRUE(wait_for_lines(window, {setmatrix_line("41")}, "setmatrix 41"));
  ASSERT_TRUE(window.type_line("!"));
  ASSERT_TRUE(
      wait_until([&] { return count_lines(window.screen(), kBannerLine) == 2; },
                 "the second run"));
  // Up once is the "!" that ended the first run, twice its line.
  ASSERT_TRUE(window.press_keys({"Up", "Up", "Enter"}));
  ASSERT_TRUE(wait_until(
      [&] { return count_lines(window.screen(), setmatrix_line("41")) == 2; },
      "recalling setmatrix 41 in the second run"));
  ASSERT_TRUE(quit_with_status_zero(window));

  TmuxSession other;
  ASSERT_TRUE(other.start(terminal_command(BELVRAND_BINARY)));
  ASSERT_TRUE(wait_for_lines(other, {kBannerLine}, "a new window"));
  ASSERT_TRUE(other.press_keys({"Up", "Up", "Enter"}));
  ASSERT_TRUE(other.type_line("setmatrix 42"));
  ASSERT_TRUE(wait_for_lines(other, {setmatrix_line("42")}, "setmatrix 42"));
  EXPECT_EQ(count_lines(other.screen(), setmatrix_line("41")), 0)
      << join_lines(other.screen());
  ASSERT_TRUE(quit_with_status_zero(other));
}

}  // namespace
