// A person types at belvrand running in a real terminal (tmux), on Linux.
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
#include "history_file.h"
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

TEST_F(RedirectedOutputTest, CtrlCAtThePromptDropsTheLineOnly) {
  ASSERT_TRUE(type(session_, {"garbage", {"C-c"}, "?", {"Enter"}}));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kIncorrect); },
                         "the answer to ?"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(read_whole_file(output_), kBanner + kIncorrect);
}

TEST(InterruptTest, SecondCtrlCEndsARunThatCannotStop) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  // Output into a pipe that is never read: the run blocks in a write that
  // cannot end, so the first Ctrl-C cannot stop it and the second must.
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  TmuxSession session;
  ASSERT_TRUE(session.start("exec " + shell_quote(BELVRAND_BINARY) + " > " +
                            shell_quote(fifo)));
  const auto buffered = [reader] {
    int bytes = 0;
    return ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
  };
  ASSERT_TRUE(wait_until([&] { return buffered() > 0; }, "the banner"));
  ASSERT_TRUE(session.type_line("setmatrix 2147483647 setpower 1"));
  ASSERT_TRUE(session.type_line(";-)matrix"));
  ASSERT_TRUE(
      wait_until([&] { return buffered() >= capacity - 8192; }, "a full pipe"))
      << buffered() << " of " << capacity;

  ASSERT_TRUE(session.press_key("C-c"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(session.pane_value("#{pane_dead}"), "0")
      << "the first Ctrl-C asks the run to stop and does not end it";
  ASSERT_TRUE(session.press_key("C-c"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session, "the second Ctrl-C", &how));
  EXPECT_EQ(how, "signal " + std::to_string(SIGINT));
  close(reader);
}

TEST(InterruptTest, IgnoredAtStartStaysIgnoredDuringARun) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  // A run far longer than a pipe holds, so that it is still writing when the
  // signals come.
  const std::string commands = "setmatrix 4096 setpower 1 ;-)matrix";
  const ProcessResult whole = run_belvrand(commands + " ? !");
  ASSERT_EQ(whole.exit_code, 0);
  // Each script starts belvrand on the pane's terminal with SIGINT ignored,
  // its output into the pipe "$1", and writes its process id into "$2".
  const struct Row {
    const char* what;
    const char* script;
    bool ctrl_c;  // Ctrl-C in the pane; otherwise kill -INT
  } rows[] = {
      {"trap '' INT then exec, Ctrl-C",
       "echo $$ > \"$2\"; trap '' INT; exec \"$0\" > \"$1\"", true},
      {"trap '' INT then exec, kill -INT",
       "echo $$ > \"$2\"; trap '' INT; exec \"$0\" > \"$1\"", false},
      // The job gets the terminal back with an explicit redirection: its
      // standard input would otherwise be /dev/null. Ctrl-C would end the
      // shell that waits for it, so only kill -INT is sent.
      {"a job started with & by sh -c, kill -INT",
       "\"$0\" < /dev/tty > \"$1\" & echo $! > \"$2\"; wait $!", false},
  };
  for (const Row& row : rows) {
    ScratchDirectory scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string fifo = scratch.file("fifo");
    const std::string pid_file = scratch.file("pid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    const auto buffered = [reader] {
      int bytes = 0;
      return ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    TmuxSession session;
    ASSERT_TRUE(session.start("exec sh -c " + shell_quote(row.script) + " " +
                              shell_quote(BELVRAND_BINARY) + " " +
                              shell_quote(fifo) + " " + shell_quote(pid_file)))
        << row.what;
    ASSERT_TRUE(wait_until([&] { return buffered() > 0; }, "the banner"))
        << row.what;
    ASSERT_TRUE(session.type_line(commands)) << row.what;
    ASSERT_TRUE(wait_until([&] { return buffered() >= capacity - 8192; },
                           "a full pipe"))
        << row.what;
    ASSERT_TRUE(
        wait_until([&] { return file_size(pid_file) > 0; }, "the process id"))
        << row.what;
    const pid_t pid = std::atoi(read_whole_file(pid_file).c_str());
    ASSERT_GT(pid, 0) << row.what;

    // Two signals: a caught first one would stop the run, a second one
    // would end the program.
    for (int signal_number = 0; signal_number < 2; ++signal_number) {
      if (row.ctrl_c) {
        ASSERT_TRUE(session.press_key("C-c")) << row.what;
      } else {
        ASSERT_EQ(kill(pid, SIGINT), 0) << row.what;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(session.pane_value("#{pane_dead}"), "0")
        << row.what << ": the signals ended the console";
    ASSERT_TRUE(session.type_line("?")) << row.what;
    ASSERT_TRUE(session.type_line("!")) << row.what;
    std::string output;
    ASSERT_TRUE(wait_until(
        [&] {
          char buffer[65536];
          for (;;) {
            const ssize_t n = read(reader, buffer, sizeof buffer);
            if (n == 0) return true;  // the console has closed its output
            if (n < 0) return false;
            output.append(buffer, static_cast<std::size_t>(n));
          }
        },
        std::string("the end of the output for ") + row.what));
    close(reader);
    std::string how;
    ASSERT_TRUE(wait_for_exit(session, row.what, &how));
    EXPECT_EQ(how, "status 0") << row.what;
    // The whole run, and the answer to the word typed after it.
    EXPECT_TRUE(output == whole.out)
        << row.what << ": " << output.size() << " bytes instead of "
        << whole.out.size()
        << (output.find("Animation interrompue") != std::string::npos
                ? ", the run interrupted"
                : "");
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
// The history kept from one session to the next, in a scratch HOME.

std::string setpower_line(const std::string& value) {
  return "Processeur regle pour la matrice a " + value;
}

/// The pane's command: the console with env's `settings` ("HOME=...",
/// "-u NAME") and what follows it (a redirection).
std::string console_with(const std::string& settings,
                         const std::string& after = "") {
  return "exec env " + settings + " " + shell_quote(BELVRAND_BINARY) + after;
}

/// The settings of a user whose HOME is `home`, with neither XDG_STATE_HOME
/// nor BELVRAND_HISTORY.
std::string home_alone(const ScratchDirectory& home) {
  return "-u XDG_STATE_HOME -u BELVRAND_HISTORY HOME=" +
         shell_quote(home.path());
}

std::string default_history(const ScratchDirectory& home) {
  return home.file(".local/state/belvrand/history");
}

int mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0
             ? static_cast<int>(status.st_mode & 07777)
             : -1;
}

/// The files under `folder`, one a line, as find names them.
std::string files_under(const ScratchDirectory& folder) {
  return run_host_program({"find", folder.path(), "-type", "f"}).output;
}

/// A session that types `lines`, each answered by the line after it in
/// `steps` (one pair a line typed), then "!".
::testing::AssertionResult typed_session(
    const std::string& command,
    const std::vector<std::pair<std::string, std::string>>& steps) {
  TmuxSession session;
  if (!session.start(command)) {
    return ::testing::AssertionFailure() << "tmux could not start " << command;
  }
  ::testing::AssertionResult started =
      wait_for_lines(session, {kBannerLine}, "start-up");
  if (!started) return started;
  for (const auto& [line, answer] : steps) {
    if (!session.type_line(line)) {
      return ::testing::AssertionFailure() << "tmux did not type " << line;
    }
    ::testing::AssertionResult answered =
        wait_for_lines(session, {answer}, "typing " + line);
    if (!answered) return answered;
  }
  return quit_with_status_zero(session);
}

/// Starts a session with `command`, recalls the line `ups` steps back with
/// Up and Enter, then types "setmatrix 99", and says how many times
/// `answer` is on the screen once that is answered.
int times_answered_after_recall(const std::string& command, int ups,
                                const std::string& answer) {
  TmuxSession session;
  if (!session.start(command) ||
      !wait_for_lines(session, {kBannerLine}, "start-up")) {
    ADD_FAILURE() << "no console started with " << command;
    return -1;
  }
  std::vector<std::string> keys(static_cast<std::size_t>(ups), "Up");
  keys.push_back("Enter");
  EXPECT_TRUE(session.press_keys(keys));
  EXPECT_TRUE(session.type_line("setmatrix 99"));
  EXPECT_TRUE(
      wait_for_lines(session, {setmatrix_line("99")}, "recalling a line"));
  const int times = count_lines(session.screen(), answer);
  EXPECT_TRUE(quit_with_status_zero(session));
  return times;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    if (!BELVRAND_LINE_EDITING) GTEST_SKIP() << "built without line editing";
    ASSERT_TRUE(home_.ok());
  }

  ScratchDirectory home_;
};

TEST_F(HistoryTest, KeptWhereTheEnvironmentSaysAndRecalledNextTime) {
  const std::string home = shell_quote(home_.path());
  const std::string state = shell_quote(home_.file("state"));
  const std::string mine = home_.file("mine");
  const struct Row {
    const char* what;
    std::string settings;
    std::string file;               // "" where none is kept
    std::vector<std::string> made;  // the folders made, mode 0700
  } rows[] = {
      {"HOME alone",
       "-u XDG_STATE_HOME -u BELVRAND_HISTORY HOME=" + home,
       default_history(home_),
       {".local", ".local/state", ".local/state/belvrand"}},
      {"XDG_STATE_HOME empty",
       "-u BELVRAND_HISTORY XDG_STATE_HOME= HOME=" + home,
       default_history(home_),
       {".local", ".local/state", ".local/state/belvrand"}},
      {"XDG_STATE_HOME",
       "-u BELVRAND_HISTORY XDG_STATE_HOME=" + state + " HOME=" + home,
       home_.file("state/belvrand/history"),
       {"state", "state/belvrand"}},
      {"BELVRAND_HISTORY",
       "BELVRAND_HISTORY=" + shell_quote(mine) + " XDG_STATE_HOME=" + state +
           " HOME=" + home,
       mine,
       {}},
      {"BELVRAND_HISTORY empty",
       "BELVRAND_HISTORY= XDG_STATE_HOME=" + state + " HOME=" + home,
       "",
       {}},
  };
  for (const Row& row : rows) {
    run_host_program(
        {"sh", "-c", "rm -rf \"$1\"/* \"$1\"/.[!.]*", "sh", home_.path()});
    ASSERT_EQ(files_under(home_), "") << row.what;
    ASSERT_TRUE(typed_session(console_with(row.settings),
                              {{"setpower 7", setpower_line("7")}}))
        << row.what;
    if (row.file.empty()) {
      EXPECT_EQ(files_under(home_), "") << row.what;
    } else {
      EXPECT_EQ(files_under(home_), row.file + "\n") << row.what;
      EXPECT_EQ(read_whole_file(row.file), "setpower 7\n!\n") << row.what;
      EXPECT_EQ(mode_of(row.file), 0600) << row.what;
    }
    for (const std::string& folder : row.made) {
      EXPECT_EQ(mode_of(home_.file(folder)), 0700)
          << row.what << ": " << folder;
    }
    // Up once is the "!" that ended the session, twice its line.
    EXPECT_EQ(times_answered_after_recall(console_with(row.settings), 2,
                                          setpower_line("7")),
              row.file.empty() ? 0 : 1)
        << row.what;
  }
}

TEST_F(HistoryTest, KeepsTheLinesThatUpRecalls) {
  ASSERT_TRUE(typed_session(console_with(home_alone(home_)),
                            {{"setmatrix 11", setmatrix_line("11")},
                             {"", setmatrix_line("11")},
                             {"   ", setmatrix_line("11")},
                             {"setmatrix 11", setmatrix_line("11")},
                             {"setpower 12", setpower_line("12")},
                             {"setpower 12", setpower_line("12")}}));
  EXPECT_EQ(read_whole_file(default_history(home_)),
            "setmatrix 11\nsetpower 12\n!\n");
  EXPECT_EQ(times_answered_after_recall(console_with(home_alone(home_)), 3,
                                        setmatrix_line("11")),
            1);
}

TEST_F(HistoryTest, ALineReadIsKeptWhenTheConsoleIsKilled) {
  TmuxSession session;
  ASSERT_TRUE(session.start(console_with(home_alone(home_))));
  ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, "start-up"));
  ASSERT_TRUE(session.type_line("setpower 31"));
  ASSERT_TRUE(wait_for_lines(session, {setpower_line("31")}, "setpower 31"));
  ASSERT_EQ(kill(std::atoi(session.pane_value("#{pane_pid}").c_str()), SIGKILL),
            0);
  std::string how;
  ASSERT_TRUE(wait_for_exit(session, "SIGKILL", &how));
  EXPECT_EQ(how, "signal " + std::to_string(SIGKILL));
  EXPECT_EQ(read_whole_file(default_history(home_)), "setpower 31\n");
  EXPECT_EQ(times_answered_after_recall(console_with(home_alone(home_)), 1,
                                        setpower_line("31")),
            1);
}

TEST_F(HistoryTest, TwoConsolesAtOnceBothKeepTheirLines) {
  TmuxSession first;
  TmuxSession second;
  for (TmuxSession* session : {&first, &second}) {
    ASSERT_TRUE(session->start(console_with(home_alone(home_))));
    ASSERT_TRUE(wait_for_lines(*session, {kBannerLine}, "start-up"));
  }
  for (int n = 1; n <= 4; ++n) {
    TmuxSession& session = n % 2 == 1 ? first : second;
    const std::string value = std::to_string(n);
    ASSERT_TRUE(session.type_line("setmatrix " + value));
    ASSERT_TRUE(
        wait_for_lines(session, {setmatrix_line(value)}, "setmatrix " + value));
  }
  ASSERT_TRUE(quit_with_status_zero(first));
  ASSERT_TRUE(second.press_key("C-d"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(second, "Ctrl-D", &how));
  EXPECT_EQ(how, "status 0");
  EXPECT_EQ(read_whole_file(default_history(home_)),
            "setmatrix 1\nsetmatrix 2\nsetmatrix 3\nsetmatrix 4\n!\n");
  // Up four times: "!", then the lines of both, newest first.
  EXPECT_EQ(times_answered_after_recall(console_with(home_alone(home_)), 4,
                                        setmatrix_line("2")),
            1);
}

TEST_F(HistoryTest, FileIsCutToTheNewestLines) {
  const int full = kHistoryLines + kHistorySlack;
  const auto numbered = [](int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) {
      text += "setmatrix " + std::to_string(n) + "\n";
    }
    return text;
  };
  const struct Row {
    const char* what;
    int lines;             // "setmatrix 1" to "setmatrix N" at start
    std::string at_start;  // the file once the console has started
    std::string typed;     // a line typed then, or ""
    std::string after;     // the file after that line
  } rows[] = {
      {"more lines than the slack allows", full + 400,
       numbered(full + 401 - kHistoryLines, full + 400), "", ""},
      {"a line typed past the slack", full, numbered(1, full), "setpower 9",
       numbered(full + 2 - kHistoryLines, full) + "setpower 9\n"},
  };
  for (const Row& row : rows) {
    const std::string file = default_history(home_);
    run_host_program({"mkdir", "-p", home_.file(".local/state/belvrand")});
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << numbered(1, row.lines);
      ASSERT_TRUE(out.good()) << row.what;
    }
    TmuxSession session;
    ASSERT_TRUE(session.start(console_with(home_alone(home_)))) << row.what;
    ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
    EXPECT_TRUE(read_whole_file(file) == row.at_start) << row.what;
    if (!row.typed.empty()) {
      ASSERT_TRUE(session.type_line(row.typed)) << row.what;
      ASSERT_TRUE(wait_for_lines(session, {setpower_line("9")}, row.what));
      EXPECT_TRUE(read_whole_file(file) == row.after) << row.what;
    }
    // Up kHistoryLines times, and once more, reaches the oldest line kept.
    const int oldest = row.typed.empty() ? row.lines + 1 - kHistoryLines
                                         : row.lines + 2 - kHistoryLines;
    std::vector<std::string> keys(kHistoryLines + 1, "Up");
    keys.push_back("Enter");
    ASSERT_TRUE(session.press_keys(keys)) << row.what;
    ASSERT_TRUE(wait_for_lines(
        session, {setmatrix_line(std::to_string(oldest))}, row.what));
    ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
  }
}

TEST_F(HistoryTest, ABadFileNeverStopsTheConsoleAndIsReportedOnce) {
  // Random bytes with NULs, a line of a megabyte, and no line end at the end.
  std::string random_bytes;
  std::minstd_rand bytes(37);
  for (int i = 0; i < 65536; ++i) {
    random_bytes.push_back(static_cast<char>(bytes() & 0xFF));
  }
  random_bytes += "\n" + std::string(1 << 20, 'x') + "\n";
  random_bytes += std::string("\0\0\n\xff\xfe\x01", 6);
  const std::string noise = home_.file("noise");
  {
    std::ofstream out(noise, std::ios::binary);
    out << random_bytes;
    ASSERT_TRUE(out.good());
  }
  const std::string folder = home_.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string plain = home_.file("plain");
  { std::ofstream out(plain); }
  const std::string unreadable = home_.file("unreadable");
  { std::ofstream out(unreadable); }
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  const struct Row {
    const char* what;
    std::string file;
    std::string error;  // all that standard error says
    bool as_root;       // whether the row holds for root too
  } rows[] = {
      {"random bytes, NULs and a line of a megabyte", noise, "", true},
      {"a folder", folder,
       "belvrand: lecture impossible de l'historique " + folder +
           " : c'est un repertoire\n",
       true},
      {"a full disk", "/dev/full",
       "belvrand: ecriture impossible dans l'historique /dev/full : plus de "
       "place sur le peripherique\n",
       true},
      {"a file under a file", plain + "/history",
       "belvrand: lecture impossible de l'historique " + plain +
           "/history : n'est pas un repertoire\n",
       true},
      {"a file that cannot be read", unreadable,
       "belvrand: lecture impossible de l'historique " + unreadable +
           " : permission refusee\n",
       false},
  };
  for (const Row& row : rows) {
    if (!row.as_root && geteuid() == 0) {
      std::cout << "[   SKIP   ] " << row.what << ": root reads any file\n";
      continue;
    }
    const std::string error = home_.file("error");
    TmuxSession session;
    ASSERT_TRUE(session.start(
        console_with("HOME=" + shell_quote(home_.path()) +
                         " BELVRAND_HISTORY=" + shell_quote(row.file),
                     " 2> " + shell_quote(error))))
        << row.what;
    ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
    // Tab completes: the line is edited.
    ASSERT_TRUE(type(session, {"setp", {"Tab"}, " 5", {"Enter"}})) << row.what;
    ASSERT_TRUE(wait_for_lines(session, {setpower_line("5")}, row.what));
    ASSERT_TRUE(session.type_line("bonjour")) << row.what;
    ASSERT_TRUE(wait_for_lines(session, {"Commande incorrecte."}, row.what));
    ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
    const std::vector<std::string> expected = {
        kBannerLine,
        "setpower  5",
        "----------------setpower------------",
        "  Vitesse de calcul du processeur ?",
        setpower_line("5"),
        "bonjour",
        "Commande incorrecte.",
        "!"};
    EXPECT_EQ(transcript(session), expected) << row.what;
    EXPECT_EQ(read_whole_file(error), row.error) << row.what;
  }
  // The lines went after the noise, on a line of their own.
  EXPECT_TRUE(read_whole_file(noise) ==
              random_bytes + "\nsetpower  5\nbonjour\n!\n");
}

// Run in every build: one without line editing keeps no file either.
TEST(HistoryOnlyWhereLinesAreEditedTest, NoFileElsewhere) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  ScratchDirectory home;
  ASSERT_TRUE(home.ok());
  const std::string settings = home_alone(home);
  const struct Row {
    const char* what;
    std::string command;
    bool types;  // the lines are typed at the terminal
    bool edits;  // where the build has line editing
  } rows[] = {
      {"standard input a pipe",
       "printf 'setpower 3\\n!\\n' | " + console_with(settings, " > /dev/null"),
       false, false},
      {"standard output a file", console_with(settings, " > /dev/null"), true,
       false},
      {"TERM=dumb", console_with(settings + " TERM=dumb"), true, false},
      {"a libedit that cannot be loaded",
       console_with(settings + " LD_LIBRARY_PATH=" +
                    shell_quote(BELVRAND_NOT_AN_EDITOR_DIR)),
       true, false},
      {"both streams a terminal", console_with(settings), true, true},
  };
  for (const Row& row : rows) {
    run_host_program({"rm", "-rf", home.file(".local")});
    TmuxSession session;
    ASSERT_TRUE(session.start(row.command)) << row.what;
    if (row.types) {
      // Typed once the console is there, when its output is on the screen.
      if (row.command.find(" > ") == std::string::npos) {
        ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
      }
      ASSERT_TRUE(session.type_line("setpower 3")) << row.what;
      ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
    } else {
      std::string how;
      ASSERT_TRUE(wait_for_exit(session, row.what, &how));
      EXPECT_EQ(how, "status 0") << row.what;
    }
    EXPECT_EQ(files_under(home), row.edits && BELVRAND_LINE_EDITING
                                     ? default_history(home) + "\n"
                                     : "")
        << row.what;
  }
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

// ---------------------------------------------------------------------------
// The progress line of a long run: on standard error, the terminal, while
// standard output goes elsewhere.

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
  ASSERT_TRUE(
      wait_until([&] { return output_ends_with("\nAnimation interrompue.\n"); },
                 "the end of the interrupted run"));
  ASSERT_TRUE(quit_with_status_zero(session_));
}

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
}  // namespace
