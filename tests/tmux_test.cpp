// A person types at belvrand running in a real terminal (tmux).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous, so that a loaded machine only makes the tests slower.
constexpr auto kStepTimeout = std::chrono::seconds(15);
constexpr auto kPollInterval = std::chrono::milliseconds(25);

constexpr char kBanner[] =
    "Console de commande Belvrand version Alpha 0.1. Tapez ? pour de l'aide.";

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

// Quotes `text` as one word for the shell that tmux runs a command with.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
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
    return tmux({"send-keys", "-t", kTarget, "-l", text, ";", "send-keys", "-t",
                 kTarget, "Enter"})
               .status == 0;
  }

  bool press_key(const std::string& key) {
    return tmux({"send-keys", "-t", kTarget, key}).status == 0;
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
    if (!tmux_on_path()) GTEST_SKIP() << "tmux is not on PATH";
    std::string command = "exec";
    for (const std::string& word : program_command(BELVRAND_BINARY)) {
      command += " " + shell_quote(word);
    }
    ASSERT_TRUE(session_.start(command)) << "tmux could not start " << command;
    ASSERT_TRUE(wait_for_lines(session_, {kBanner}, "start-up"));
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
      kBanner,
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
  const std::vector<std::string> expected = {kBanner, "bonjour",
                                             "Commande incorrecte."};
  EXPECT_EQ(transcript(session_), expected);
}

}  // namespace
