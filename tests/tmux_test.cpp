// A person types at belvrand running in a real terminal (tmux).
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
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "emulator.h"
#include "process.h"
#include "session_helpers.h"

namespace {

struct CommandResult {
  int status;  // exit status, or -1 when the program could not run to its end
  std::string output;
};

// Runs a program found on PATH, without a shell, and collects its standard
// output. Its standard input is /dev/null; its standard error is ours.
CommandResult run_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return {-1, ""};
  }
  if (pid == 0) {
    // Only descriptors 0 to 2 stay open: a tmux server started from here must
    // not keep the pipe open, or the read below would never see its end.
    const int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, STDIN_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(null_input);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return {-1, output};
  }
  const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return {status, output};
}

bool tmux_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream directories(path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    if (directory.empty()) directory = ".";
    if (access((directory + "/tmux").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Why the real-terminal tests cannot run here, or nullptr when they can. A
// cross-built target's console is tested on pipes and files; the terminal is
// the native build's to test.
const char* why_no_terminal() {
  if (kCrossBuild) return "real-terminal tests run on the native build only";
  if (kUnderNode) {
    return "the WebAssembly console edits no line at a terminal (its page "
           "does) and under node Ctrl-C ends node";
  }
  if (!tmux_on_path()) return "tmux is not on PATH";
  return nullptr;
}

void drop_empty_last_lines(std::vector<std::string>* lines) {
  while (!lines->empty() && lines->back().empty()) lines->pop_back();
}

// The lines indented and marked at the left, for failure messages.
std::string join_lines(std::vector<std::string> lines) {
  drop_empty_last_lines(&lines);
  if (lines.empty()) return "  (nothing)\n";
  std::string text;
  for (const std::string& line : lines) text += "  |" + line + "\n";
  return text;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& candidate : lines) {
    if (candidate == line) return true;
  }
  return false;
}

// A tmux server of its own, with one session running one command in a 200x50
// pane that stays on screen after the command ends. The server is killed and
// its socket removed when the object goes away, whatever happened in between.
class TmuxSession {
 public:
  TmuxSession()
      : socket_("belvrand-test-" + std::to_string(getpid()) + "-" +
                std::to_string(next_number_++)) {}
  ~TmuxSession() {
    tmux({"kill-server"});
    // tmux leaves the socket file behind.
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool start(const std::string& shell_command) {
    const bool started =
        tmux({"set-option", "-g", "remain-on-exit", "on", ";", "new-session",
              "-d", "-x", "200", "-y", "50", "-s", kTarget, shell_command})
            .status == 0;
    if (started) {
      socket_path_ = pane_value("#{socket_path}");
      server_pid_ = std::atoi(pane_value("#{pid}").c_str());
    }
    return started;
  }

  // Sends SIGCHLD to the tmux server. A tmux built with libutempter can miss
  // the signal of a child that ends while it removes the pane's utmp record,
  // and then never collects that child's exit status (tmux issue 311).
  void remind_server_of_children() {
    if (server_pid_ > 0) kill(server_pid_, SIGCHLD);
  }

  // Types `text` and then the Enter key.
  bool type_line(const std::string& text) {
    return tmux({"send-keys", "-t", kTarget, "-l", literal(text), ";",
                 "send-keys", "-t", kTarget, "Enter"})
               .status == 0;
  }

  // Types `text` as it stands, without Enter.
  bool type_text(const std::string& text) {
    return tmux({"send-keys", "-t", kTarget, "-l", literal(text)}).status == 0;
  }

  // Types `bytes` exactly as they stand, whatever the pane's encoding.
  bool type_bytes(const std::string& bytes) {
    std::vector<std::string> arguments = {"send-keys", "-t", kTarget, "-H"};
    for (const char byte : bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
      arguments.push_back(hex);
    }
    return tmux(arguments).status == 0;
  }

  // Presses keys by their tmux names (Left, Tab, C-c, ...), one after another.
  bool press_key(const std::string& key) {
    return tmux({"send-keys", "-t", kTarget, key}).status == 0;
  }
  bool press_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", kTarget};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return tmux(arguments).status == 0;
  }

  // Every line of the pane, scrolled-off ones first, trailing spaces removed.
  std::vector<std::string> screen() {
    return split_lines(
        tmux({"capture-pane", "-p", "-S", "-", "-t", kTarget}).output);
  }

  // The value of a tmux format such as #{pane_dead} for the pane.
  std::string pane_value(const std::string& format) {
    std::string value =
        tmux({"display-message", "-p", "-t", kTarget, format}).output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

 private:
  static constexpr const char* kTarget = "belvrand";

  // tmux takes an argument that ends with ";" as the end of a command; a
  // backslash before it makes it a character.
  static std::string literal(const std::string& text) {
    if (text.empty() || text.back() != ';') return text;
    return text.substr(0, text.size() - 1) + "\\;";
  }

  CommandResult tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"tmux", "-L", socket_, "-f", "/dev/null"});
    return run_program(arguments);
  }

  static inline int next_number_ = 0;
  std::string socket_;
  std::string socket_path_;
  pid_t server_pid_ = 0;
};

// Waits until every line of `wanted` is on the screen.
::testing::AssertionResult wait_for_lines(
    TmuxSession& session, const std::vector<std::string>& wanted,
    const std::string& after) {
  const auto deadline = Clock::now() + kStepTimeout;
  for (;;) {
    const std::vector<std::string> lines = session.screen();
    std::vector<std::string> missing;
    for (const std::string& line : wanted) {
      if (!has_line(lines, line)) missing.push_back(line);
    }
    if (missing.empty()) return ::testing::AssertionSuccess();
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "after " << after << ", these lines did not appear within "
             << kStepTimeout.count() << " s:\n"
             << join_lines(missing) << "screen:\n"
             << join_lines(lines);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Waits until the pane's process has ended and tmux knows how, then stores
// "status N" or "signal N" in `how`. tmux may see the pane close before it
// has collected the exit status, so both are waited for.
::testing::AssertionResult wait_for_exit(TmuxSession& session,
                                         const std::string& after,
                                         std::string* how) {
  const auto deadline = Clock::now() + kStepTimeout;
  for (;;) {
    const std::string dead = session.pane_value("#{pane_dead}");
    const std::string status = session.pane_value("#{pane_dead_status}");
    const std::string signal = session.pane_value("#{pane_dead_signal}");
    if (dead == "1") {
      if (!status.empty()) *how = "status " + status;
      if (!signal.empty()) *how = "signal " + signal;
      if (!how->empty()) return ::testing::AssertionSuccess();
      session.remind_server_of_children();
    }
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "after " << after << ", belvrand had not ended within "
             << kStepTimeout.count() << " s (pane_dead \"" << dead
             << "\", pane_dead_status \"" << status << "\"); screen:\n"
             << join_lines(session.screen());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The screen as the program and the typing left it: without the note tmux
// adds when the process ends, and without the empty lines at the bottom.
std::vector<std::string> transcript(TmuxSession& session) {
  std::vector<std::string> lines = session.screen();
  drop_empty_last_lines(&lines);
  if (!lines.empty() && lines.back().rfind("Pane is dead", 0) == 0) {
    lines.pop_back();
  }
  drop_empty_last_lines(&lines);
  return lines;
}

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(session_.start("exec " + shell_quote(BELVRAND_BINARY)))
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
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");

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

// A directory of its own for one test's files, removed with its contents.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char name[] = "/tmp/belvrand-test-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~ScratchDirectory() {
    if (!path_.empty())
      run_program(std::vector<std::string>{"rm", "-rf", path_});
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The mode of the terminal behind the pane, as `stty -g` prints it.
std::string terminal_mode(TmuxSession& session) {
  std::string mode =
      run_program(std::vector<std::string>{"stty", "-g", "-F",
                                           session.pane_value("#{pane_tty}")})
          .output;
  while (!mode.empty() && mode.back() == '\n') mode.pop_back();
  return mode;
}

// The settings of the terminal behind the pane as `stty -a` names them:
// "icanon" or "-icanon", "echo" or "-echo", ...
std::vector<std::string> terminal_settings(TmuxSession& session) {
  std::string text =
      run_program(std::vector<std::string>{"stty", "-a", "-F",
                                           session.pane_value("#{pane_tty}")})
          .output;
  std::replace(text.begin(), text.end(), ';', ' ');
  std::istringstream words(text);
  return std::vector<std::string>(std::istream_iterator<std::string>(words),
                                  {});
}

bool has_setting(const std::vector<std::string>& settings,
                 const std::string& setting) {
  return std::find(settings.begin(), settings.end(), setting) != settings.end();
}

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

// One step of typing: text typed as it stands ("setm"), or keys by their
// tmux names ({"Left", "Tab"}).
struct Keys {
  Keys(const char* text) : text(text) {}  // NOLINT: implicit on purpose
  Keys(std::initializer_list<std::string> keys) : keys(keys) {}
  std::string text;
  std::vector<std::string> keys;
};

::testing::AssertionResult type(TmuxSession& session,
                                const std::vector<Keys>& steps) {
  for (const Keys& step : steps) {
    const bool sent = step.text.empty() ? session.press_keys(step.keys)
                                        : session.type_text(step.text);
    if (!sent) return ::testing::AssertionFailure() << "tmux send-keys failed";
  }
  return ::testing::AssertionSuccess();
}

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
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");
}

TEST_F(LineEditingTest, CtrlCDiscardsTheLineAndTheSessionGoesOn) {
  ASSERT_TRUE(type(session_, {"garbage", {"C-c"}, "?", {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {"Commande incorrecte."}, "?"));
  // A dialogue waiting for its number keeps waiting.
  ASSERT_TRUE(session_.type_line("setmatrix"));
  ASSERT_TRUE(wait_for_lines(session_, {kSetmatrixFirst}, "setmatrix"));
  ASSERT_TRUE(type(session_, {"12", {"C-c"}, "5", {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("5")}, "12, Ctrl-C, 5"));
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");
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

// belvrand at a terminal with its output redirected to a file: no line
// editor, but Ctrl-C is still the terminal's.
class RedirectedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(scratch_.ok());
    output_ = scratch_.file("out");
    ASSERT_TRUE(session_.start("exec " + shell_quote(BELVRAND_BINARY) + " > " +
                               shell_quote(output_)));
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

TEST_F(RedirectedOutputTest, CtrlCAtThePromptDropsTheLineOnly) {
  ASSERT_TRUE(type(session_, {"garbage", {"C-c"}, "?", {"Enter"}}));
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kIncorrect); },
                         "the answer to ?"));
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");
  EXPECT_EQ(read_whole_file(output_), kBanner + kIncorrect);
}

TEST_F(RedirectedOutputTest, CtrlCStopsARunAfterWholeFrames) {
  ASSERT_TRUE(session_.type_line("setmatrix 2147483647 setpower 1"));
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
  const std::string stop = "\nAnimation interrompue.\n";
  ASSERT_TRUE(wait_until([&] { return output_ends_with(stop); },
                         "the end of the interrupted run"));
  ASSERT_TRUE(session_.type_line("setmatrix 1"));
  ASSERT_TRUE(session_.type_line(";-)matrix"));
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");

  // settings, k frames, the stop, the dialogue, one frame and its line end.
  const std::string dialogue = setmatrix_answer("1");
  const long long fixed = static_cast<long long>(settings.size() + stop.size() +
                                                 dialogue.size() + 256 + 1);
  const long long size = file_size(output_);
  ASSERT_GE(size, fixed);
  ASSERT_EQ((size - fixed) % 256, 0) << "whole frames only";
  const long long frames = (size - fixed) / 256;
  ASSERT_GT(frames, 0);
  const long long stop_at =
      static_cast<long long>(settings.size()) + frames * 256;
  EXPECT_EQ(read_range(output_, 0, settings.size()), settings);
  EXPECT_EQ(read_range(output_, stop_at, stop.size() + dialogue.size()),
            stop + dialogue);

  // The same frames, and the one after them, from a piped session that asks
  // for exactly that many.
  const std::string reference = scratch_.file("reference");
  { std::ofstream create(reference); }
  const std::string frames_text = std::to_string(frames);
  const ProcessResult piped =
      run_belvrand("setmatrix " + frames_text +
                       " setpower 1 ;-)matrix setmatrix 1 "
                       ";-)matrix !",
                   ProcessOptions{reference.c_str()});
  ASSERT_EQ(piped.exit_code, 0);
  const long long reference_frames_at = static_cast<long long>(
      kBanner.size() + setmatrix_answer(frames_text).size() +
      setpower_answer("1").size());
  ASSERT_EQ(file_size(reference), reference_frames_at + frames * 256 + 1 +
                                      static_cast<long long>(dialogue.size()) +
                                      256 + 1);
  EXPECT_TRUE(same_ranges(output_, static_cast<long long>(settings.size()),
                          reference, reference_frames_at, frames * 256))
      << frames << " frames before the stop";
  EXPECT_TRUE(same_ranges(output_, size - 257, reference,
                          file_size(reference) - 257, 257))
      << "the frame after the stop";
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
  ASSERT_TRUE(session.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session, "typing !", &how));
  EXPECT_EQ(how, "status 0");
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
  ASSERT_TRUE(session.type_line("echo status=$?"));
  ASSERT_TRUE(wait_for_lines(session, {"status=0"}, "typing !"));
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

// Whether the screen shows a whole progress line of a run of `total` frames.
bool shows_progress_of(const std::vector<std::string>& lines,
                       const std::string& total) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return progress_total(line) == total;
  });
}

// Makes the session's window `columns` wide, through its server's socket.
bool resize_window(TmuxSession& session, int columns) {
  return run_program(std::vector<std::string>{
                         "tmux", "-S", session.pane_value("#{socket_path}"),
                         "resize-window", "-t", "belvrand", "-x",
                         std::to_string(columns)})
             .status == 0;
}

// The bytes that process `pid` has written so far, as Linux counts them, or
// -1 once it has ended.
long long bytes_written(const std::string& pid) {
  const std::string counts = read_whole_file("/proc/" + pid + "/io");
  const std::size_t at = counts.find("wchar: ");
  return at == std::string::npos ? -1 : std::atoll(counts.c_str() + at + 7);
}

long long bytes_written(TmuxSession& session) {
  return bytes_written(session.pane_value("#{pane_pid}"));
}

TEST_F(RedirectedOutputTest, ProgressLineShowsDuringARunAndGoesWithCtrlC) {
  ASSERT_TRUE(session_.type_line("setmatrix 2147483647 setpower 1"));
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

  // Ctrl-C stops the run, and the line goes with the ^C the terminal
  // echoed: the screen is as it was before the run.
  ASSERT_TRUE(session_.press_key("C-c"));
  ASSERT_TRUE(
      wait_until([&] { return output_ends_with("\nAnimation interrompue.\n"); },
                 "the end of the interrupted run"));
  ASSERT_TRUE(wait_until([&] { return !shows_progress(session_.screen()); },
                         "the progress line erased"))
      << "screen:\n"
      << join_lines(session_.screen());
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");
  const std::vector<std::string> typed = {"setmatrix 2147483647 setpower 1",
                                          ";-)matrix", "!"};
  EXPECT_EQ(transcript(session_), typed);
  EXPECT_TRUE(stopped_long_run_is_exact(output_, scratch_.file("reference")));
}

TEST_F(RedirectedOutputTest, ProgressLineFollowsTheTerminalsWidth) {
  ASSERT_TRUE(session_.type_line("setmatrix 2147483647 setpower 1 ;-)matrix"));
  ASSERT_TRUE(wait_until(
      [&] { return shows_progress_of(session_.screen(), "2147483647"); },
      "the progress line"));
  // Cut to one column fewer than the window's. tmux splits the wider line
  // drawn before over two rows of 60: the new line is the one of 59.
  ASSERT_TRUE(resize_window(session_, 60));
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
  ASSERT_TRUE(resize_window(session_, 200));
  ASSERT_TRUE(wait_until(
      [&] { return shows_progress_of(session_.screen(), "2147483647"); },
      "the whole progress line again"));
  ASSERT_TRUE(session_.press_key("C-c"));
  ASSERT_TRUE(
      wait_until([&] { return output_ends_with("\nAnimation interrompue.\n"); },
                 "the end of the interrupted run"));
  ASSERT_TRUE(session_.type_line("!"));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &how));
  EXPECT_EQ(how, "status 0");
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
    ASSERT_TRUE(wait_until([&] { return bytes_written(session) > (1 << 20); },
                           std::string("the first frames, ") + row.what));
    const auto frames_seen = Clock::now();
    ASSERT_TRUE(wait_until(
        [&] { return Clock::now() - frames_seen > std::chrono::seconds(1); },
        std::string("a second of the run, ") + row.what));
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
  ASSERT_TRUE(wait_until([&] { return bytes_written(pid) > (1 << 20); },
                         "the first frames"));
  const auto frames_seen = Clock::now();
  ASSERT_TRUE(wait_until(
      [&] { return Clock::now() - frames_seen > std::chrono::seconds(1); },
      "a second of the run"));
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
