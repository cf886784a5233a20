// A person types at belvrand running in a real terminal (tmux), on Linux:
// line editing, the keys, the terminal's mode and job control, and a
// terminal where the line editor cannot be loaded (docs/terminal.md's "Line
// editing" and "Keys").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(session_.start(terminal_command(BELVRAND_BINARY)))
        << "tmux could not start " << BELVRAND_BINARY;
    ASSERT_TRUE(wait_for_lines(session_, {kBannerLine}, "start-up"));
  }

  TmuxSession session_;
};

TEST_F(TerminalSessionTest, PersonTypesCommandsAndQuits) {
  // Screen lines are compared without their trailing spaces.
  ASSERT_TRUE(session_.type_line("setmatrix"));
  ASSERT_TRUE(wait_for_lines(session_,
                             {"-----------------------setmatrix------------",
                              "     veuillez entrez la duree des boucles"},
                             "typing setmatrix"));
  ASSERT_TRUE(session_.type_line("42"));
  ASSERT_TRUE(wait_for_lines(session_, {"Reglage du temps de la matrice a 42"},
                             "typing 42"));
  ASSERT_TRUE(session_.type_line("bonjour"));
  ASSERT_TRUE(
      wait_for_lines(session_, {"Commande incorrecte."}, "typing bonjour"));
  // b and c, then 254 bytes 0x01 that the terminal does not display.
  ASSERT_TRUE(session_.type_line(">>abc"));
  ASSERT_TRUE(wait_for_lines(session_, {"bc"}, "typing >>abc"));
  ASSERT_TRUE(quit_with_status_zero(session_));

  // Each typed line is echoed by the terminal, then answered.
  const std::vector<std::string> expected = {
      kBannerLine,
      "setmatrix",
      "-----------------------setmatrix------------",
      "     veuillez entrez la duree des boucles",
      "42",
      "Reglage du temps de la matrice a 42",
      "bonjour",
      "Commande incorrecte.",
      ">>abc",
      "bc",
      "!",
  };
  EXPECT_EQ(transcript(session_), expected);
}

TEST_F(TerminalSessionTest, EndOfInputFromKeyboardEndsWithStatusZero) {
  ASSERT_TRUE(session_.type_line("bonjour"));
  ASSERT_TRUE(
      wait_for_lines(session_, {"Commande incorrecte."}, "typing bonjour"));
  // Ctrl-D at the start of a line ends the terminal's input.
  ASSERT_TRUE(session_.press_key("C-d"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "pressing Ctrl-D", &how));
  EXPECT_EQ(how, "status 0");
  const std::vector<std::string> expected = {kBannerLine, "bonjour",
                                             "Commande incorrecte."};
  EXPECT_EQ(transcript(session_), expected);
}

// ---------------------------------------------------------------------------
// Line editing, Ctrl-C and the terminal's mode.

// A terminal of the test's own for belvrand's standard output: the far end of
// a pseudo-terminal in raw mode. With both streams terminals the console
// edits its lines, while what it writes reaches the test byte for byte,
// through no terminal that would interpret it.
class OutputTerminal {
 public:
  OutputTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        fcntl(master_, F_SETFL, O_NONBLOCK) != 0) {
      return;
    }
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    // Kept open, so that the raw mode lasts between the console's opens.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) return;
    cfmakeraw(&mode);
    if (tcsetattr(slave_, TCSANOW, &mode) == 0) path_ = name;
  }
  ~OutputTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  OutputTerminal(const OutputTerminal&) = delete;
  OutputTerminal& operator=(const OutputTerminal&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Everything written to the terminal so far, the line editor's drawing
  // included. Until it is called again the console may block on a full
  // terminal.
  const std::string& received() {
    char buffer[65536];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string received_;
};

const std::string kSetmatrixFirst =
    "-----------------------setmatrix------------";

class LineEditingTest : public TerminalSessionTest {
 protected:
  void SetUp() override {
    if (!BELVRAND_LINE_EDITING) GTEST_SKIP() << "built without line editing";
    TerminalSessionTest::SetUp();
  }
};

TEST_F(LineEditingTest, EditingKeysChangeTheLineBeforeItIsRead) {
  struct Row {
    const char* what;
    std::vector<Keys> steps;  // each row ends by pressing Enter
    std::string answer;
  } rows[] = {
      {"Left and a character inserted",
       {"setmatrx", {"Left"}, "i", {"Enter"}, "5"},
       setmatrix_line("5")},
      {"Up twice recalls the line before the last",
       {{"Up", "Up", "Enter"}, "7"},
       setmatrix_line("7")},
      {"Home, Right and End",
       {"stmatrix 1", {"Home", "Right"}, "e", {"End"}, "3"},
       setmatrix_line("13")},
      {"Ctrl-A and Ctrl-E",
       {"etmatrix 2", {"C-a"}, "s", {"C-e"}, "5"},
       setmatrix_line("25")},
      {"Ctrl-K from the start",
       {"bonjour", {"C-a", "C-k"}, "setmatrix 36"},
       setmatrix_line("36")},
      {"Ctrl-U", {"bonjour", {"C-u"}, "setmatrix 44"}, setmatrix_line("44")},
      {"Ctrl-W deletes the word before the cursor",
       {"setmatrix bon;jour", {"C-w"}, "61"},
       setmatrix_line("61")},
      {"Backspace and Delete",
       {"setmatrix 99", {"BSpace", "Left", "DC"}, "71"},
       setmatrix_line("71")},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(type(session_, row.steps)) << row.what;
    ASSERT_TRUE(session_.press_key("Enter")) << row.what;
    ASSERT_TRUE(wait_for_lines(session_, {row.answer}, row.what));
  }
  // Every line reached the console once, as edited.
  const std::vector<std::string> lines = session_.screen();
  EXPECT_EQ(count_lines(lines, "Commande incorrecte."), 0);
  EXPECT_EQ(count_lines(lines, "setmatrix"), 2) << "typed, then recalled";
}

TEST_F(LineEditingTest, HistoryKeepsNeitherBlankLinesNorRepeats) {
  for (const char* line :
       {"setmatrix 51", "", "   ", "setpower 52", "setpower 52"}) {
    ASSERT_TRUE(session_.type_line(line));
  }
  ASSERT_TRUE(wait_for_lines(
      session_, {"Processeur regle pour la matrice a 52"}, "typing setpower"));
  // Two steps back from the repeated line is the first one.
  ASSERT_TRUE(session_.press_keys({"Up", "Up", "Enter"}));
  ASSERT_TRUE(wait_until(
      [&] { return count_lines(session_.screen(), setmatrix_line("51")) == 2; },
      "recalling setmatrix 51"));
  // Down past the newest line gives the empty line back.
  ASSERT_TRUE(session_.press_keys({"Up", "Down", "Down"}));
  ASSERT_TRUE(session_.type_line("setmatrix 53"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("53")}, "Down, Down"));
}

TEST_F(LineEditingTest, TabCompletesTheCommandWords) {
  ASSERT_TRUE(type(session_, {"setp", {"Tab"}, " 2", {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(
      session_, {"setpower  2", "Processeur regle pour la matrice a 2"},
      "setp, Tab, 2"));
  // "s" grows to "set", whose two completions are then listed.
  ASSERT_TRUE(type(session_, {"s", {"Tab", "Tab"}}));
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix  setpower"}, "s, Tab, Tab"));
  ASSERT_TRUE(type(session_, {"m", {"Tab"}, "0", {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("0")}, "m, Tab, 0"));
  // The run length is now 0, so the animation prints only its line end.
  ASSERT_TRUE(type(session_, {";", {"Tab", "Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {";-)matrix"}, ";, Tab"));
  // Inside a word, or with nothing to complete, Tab changes nothing.
  ASSERT_TRUE(type(
      session_, {"bonjour", {"Left", "Left", "Tab", "End", "Tab"}, {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {"bonjour", "Commande incorrecte."},
                             "bonjour with Tabs"));
  ASSERT_TRUE(quit_with_status_zero(session_));
}

TEST_F(LineEditingTest, CtrlCDiscardsTheLineAndTheSessionGoesOn) {
  ASSERT_TRUE(type(session_, {"garbage", {"C-c"}, "?", {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {"Commande incorrecte."}, "?"));
  // A dialogue waiting for its number keeps waiting.
  ASSERT_TRUE(session_.type_line("setmatrix"));
  ASSERT_TRUE(wait_for_lines(session_, {kSetmatrixFirst}, "setmatrix"));
  ASSERT_TRUE(type(session_, {"12", {"C-c"}, "5", {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("5")}, "12, Ctrl-C, 5"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  const std::vector<std::string> lines = transcript(session_);
  EXPECT_EQ(count_lines(lines, "Commande incorrecte."), 1) << join_lines(lines);
  EXPECT_EQ(count_lines(lines, setmatrix_line("12")), 0);
}

// What the transcription prints for the word ">>" + letters + "x" in a fresh
// console: each letter plus one, modulo 256, then 0x01 for every entry that
// no letter reached, then the line end. The last character is never picked.
std::string transcription_of(const std::string& letters) {
  std::string bytes(256, '\x01');
  for (std::size_t i = 0; i < letters.size(); ++i) {
    bytes[i] = static_cast<char>(static_cast<unsigned char>(letters[i]) + 1);
  }
  return bytes + "\n";
}

// The bytes of `text` in hexadecimal, for failure messages.
std::string hex_bytes(const std::string& text) {
  std::string hex;
  for (const char c : text) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02x",
                  static_cast<unsigned char>(c));
    hex += digits;
  }
  return hex;
}

TEST(TypedBytesTest, ReachTheConsoleUnchangedWhateverTheEncoding) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  if (!BELVRAND_LINE_EDITING) GTEST_SKIP() << "built without line editing";
  std::string every_high_byte;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    every_high_byte.push_back(static_cast<char>(byte));
  }
  // None of these bytes is whitespace or "/", so each one is picked.
  const struct Row {
    const char* what;
    const char* locale;
    std::string bytes;
  } rows[] = {
      {"0xE9, not a character in UTF-8", "C.UTF-8", "\xE9"},
      {"valid characters around invalid bytes in UTF-8", "C.UTF-8",
       "\xC3\xA9\xE9\xE2\x82\xAC\xC0\xAF\xE2\x82"},
      {"every byte from 0x80 up in UTF-8", "C.UTF-8", every_high_byte},
      {"every byte from 0x80 up in the C locale", "C", every_high_byte},
  };
  for (const Row& row : rows) {
    OutputTerminal screen;
    ASSERT_TRUE(screen.ok()) << row.what;
    TmuxSession session;
    ASSERT_TRUE(session.start("exec env LC_ALL=" + std::string(row.locale) +
                              " " + shell_quote(BELVRAND_BINARY) + " > " +
                              shell_quote(screen.path())))
        << row.what;
    ASSERT_TRUE(wait_until(
        [&] { return has_setting(terminal_settings(session), "-icanon"); },
        std::string("the line editor taking the terminal for ") + row.what));
    ASSERT_TRUE(session.type_bytes(">>" + row.bytes + "x")) << row.what;
    ASSERT_TRUE(session.press_key("Enter")) << row.what;
    ASSERT_TRUE(session.type_line("!")) << row.what;
    std::string how;
    ASSERT_TRUE(wait_for_exit(session, row.what, &how));
    EXPECT_EQ(how, "status 0") << row.what;
    const std::string& received = screen.received();
    EXPECT_NE(received.find(transcription_of(row.bytes)), std::string::npos)
        << row.what << ": the transcription of" << hex_bytes(row.bytes)
        << " is missing from the last bytes that the console wrote:"
        << hex_bytes(received.substr(
               received.size() - std::min<std::size_t>(received.size(), 768)));
  }
}

std::string without_line_end(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(TerminalModeTest, IsRestoredHoweverTheConsoleEnds) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  const struct Row {
    const char* how;
    std::string status;
  } rows[] = {
      {"!", "0"}, {"Ctrl-D", "0"}, {"SIGTERM", std::to_string(128 + SIGTERM)}};
  for (const Row& row : rows) {
    ScratchDirectory scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string before = scratch.file("before");
    const std::string after = scratch.file("after");
    const std::string status = scratch.file("status");
    const std::string pid = scratch.file("pid");
    // The shell reads the mode before belvrand starts and after it has
    // ended, however it ended.
    TmuxSession session;
    ASSERT_TRUE(session.start(
        "stty -g > " + shell_quote(before) +
        "; sh -c 'echo $$ > \"$1\"; exec \"$2\"' sh " + shell_quote(pid) + " " +
        shell_quote(BELVRAND_BINARY) + "; echo $? > " + shell_quote(status) +
        "; stty -g > " + shell_quote(after)));
    ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.how));
    ASSERT_TRUE(session.type_text("setm"));  // a line being edited
    ASSERT_TRUE(wait_for_lines(session, {"setm"}, row.how));
    if (BELVRAND_LINE_EDITING) {
      EXPECT_NE(terminal_mode(session),
                without_line_end(read_whole_file(before)))
          << row.how << ": the editor has the terminal in its own mode";
    }
    if (row.how == std::string("!")) {
      ASSERT_TRUE(session.press_key("C-u"));
      ASSERT_TRUE(session.type_line("!"));
    } else if (row.how == std::string("Ctrl-D")) {
      ASSERT_TRUE(session.press_keys({"C-u", "C-d"}));
    } else {
      ASSERT_EQ(kill(std::atoi(read_whole_file(pid).c_str()), SIGTERM), 0);
    }
    ASSERT_TRUE(wait_until([&] { return file_size(after) > 0; },
                           std::string("the end after ") + row.how));
    EXPECT_EQ(without_line_end(read_whole_file(status)), row.status) << row.how;
    EXPECT_EQ(read_whole_file(after), read_whole_file(before)) << row.how;
  }
}

TEST(TerminalModeTest, IsTheFoundModeWhileACommandRuns) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  if (!BELVRAND_LINE_EDITING) GTEST_SKIP() << "built without line editing";
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  OutputTerminal screen;
  ASSERT_TRUE(screen.ok());
  const std::string before = scratch.file("before");
  // A canonical mode with echo, but not one that libedit's own idea of it
  // gives back after a line: that one has echoctl and lacks echonl.
  TmuxSession session;
  ASSERT_TRUE(session.start(
      "stty echonl -echoctl && stty -g > " + shell_quote(before) + " && exec " +
      shell_quote(BELVRAND_BINARY) + " > " + shell_quote(screen.path())));
  ASSERT_TRUE(wait_until(
      [&] { return screen.received().find(kBanner) != std::string::npos; },
      "the banner"));
  const std::string found = without_line_end(read_whole_file(before));
  ASSERT_FALSE(found.empty());
  ASSERT_TRUE(session.type_text("setmatrix 2147483647 setpower 1 ;-)matrix"));
  ASSERT_TRUE(wait_until([&] { return terminal_mode(session) != found; },
                         "the line editor taking the terminal"));
  ASSERT_TRUE(session.press_key("Enter"));
  // The settings answered, then frames: the run has started, and it cannot
  // end on its own for hours.
  const std::string settings =
      setmatrix_answer("2147483647") + setpower_answer("1");
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string& received = screen.received();
        const std::size_t at = received.find(settings);
        return at != std::string::npos &&
               received.size() >= at + settings.size() + 4 * 256;
      },
      "the first frames"));
  const std::vector<std::string> settings_now = terminal_settings(session);
  for (const char* setting : {"icanon", "echo"}) {
    EXPECT_TRUE(has_setting(settings_now, setting))
        << setting << " during the run";
  }
  ASSERT_EQ(terminal_mode(session), found) << "during the run";

  // The terminal's Ctrl-C stops the run, and the console goes on.
  ASSERT_TRUE(session.press_key("C-c"));
  ASSERT_TRUE(wait_until(
      [&] {
        return screen.received().find("\nAnimation interrompue.\n") !=
               std::string::npos;
      },
      "the end of the interrupted run"));
  ASSERT_TRUE(quit_with_status_zero(session));
}

TEST(JobControlTest, CtrlZThenFgGoesOnEditingTheLine) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  if (!BELVRAND_LINE_EDITING) GTEST_SKIP() << "built without line editing";
  TmuxSession session;
  ASSERT_TRUE(session.start(
      "exec env HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i"));
  ASSERT_TRUE(wait_for_lines(session, {"$"}, "the shell's prompt"));
  ASSERT_TRUE(session.type_line(shell_quote(BELVRAND_BINARY)));
  ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, "start-up"));
  ASSERT_TRUE(session.type_text("setm"));
  ASSERT_TRUE(wait_for_lines(session, {"setm"}, "typing setm"));
  ASSERT_TRUE(session.press_key("C-z"));
  ASSERT_TRUE(wait_until(
      [&] {
        for (const std::string& line : session.screen()) {
          if (line.find("Stopped") != std::string::npos) return true;
        }
        return false;
      },
      "the shell reporting the stopped job"));
  ASSERT_TRUE(session.type_line("fg"));
  // The line comes back as it was and editing goes on.
  ASSERT_TRUE(session.type_line("atrix 4"));
  ASSERT_TRUE(wait_for_lines(session, {"setmatrix 4", setmatrix_line("4")},
                             "fg, then atrix 4"));
  ASSERT_TRUE(session.type_line("!"));
  // The next line waits for the shell's prompt: typed while the console
  // ends, it could be read by the console's editor and go with it.
  ASSERT_TRUE(wait_for_lines(session, {"$"}, "typing !"));
  ASSERT_TRUE(session.type_line("echo status=$?"));
  ASSERT_TRUE(wait_for_lines(session, {"status=0"}, "echo status=$?"));
}

// ---------------------------------------------------------------------------
// A terminal where the line editor cannot be loaded.

// Each row puts a directory first in the dynamic loader's path whose
// libedit.so.2 is no editor. The console must then read the terminal as a
// build without libedit does: the terminal's own canonical mode, Tab a
// character like any other, and every answer as usual.
TEST(UnloadableEditorTest, TheConsoleReadsTheTerminalPlainly) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  ScratchDirectory not_a_library;
  ASSERT_TRUE(not_a_library.ok());
  {
    std::ofstream file(not_a_library.file("libedit.so.2"));
    file << "not a shared library\n";
    ASSERT_TRUE(file.good());
  }
  const struct Row {
    const char* what;
    std::string directory;
  } rows[] = {
      {"a file that is not a library", not_a_library.file("")},
      {"a library without libedit's functions", BELVRAND_NOT_AN_EDITOR_DIR},
  };
  for (const Row& row : rows) {
    TmuxSession session;
    ASSERT_TRUE(
        session.start("exec env LD_LIBRARY_PATH=" + shell_quote(row.directory) +
                      " " + shell_quote(BELVRAND_BINARY)))
        << row.what;
    ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
    // An editor would complete setm to setmatrix and open its dialogue.
    ASSERT_TRUE(type(session, {"setm", {"Tab", "Enter"}, "bonjour", {"Enter"}}))
        << row.what;
    ASSERT_TRUE(wait_for_lines(session, {"Commande incorrecte."}, row.what));
    // The console now waits for a line, in the mode it found.
    const std::vector<std::string> settings = terminal_settings(session);
    EXPECT_TRUE(has_setting(settings, "icanon")) << row.what;
    EXPECT_TRUE(has_setting(settings, "echo")) << row.what;
    ASSERT_TRUE(session.type_line("!")) << row.what;
    std::string how;
    ASSERT_TRUE(wait_for_exit(session, row.what, &how));
    EXPECT_EQ(how, "status 0") << row.what;
    const std::vector<std::string> expected = {kBannerLine, "setm", "bonjour",
                                               "Commande incorrecte.", "!"};
    EXPECT_EQ(transcript(session), expected) << row.what;
  }
}

}  // namespace
