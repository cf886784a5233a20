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

namespace {

const char kTmux[] = "/usr/bin/tmux";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A name no other test program running at the same time uses.
std::string unique_name(const std::string& prefix) {
  static int count = 0;
  return prefix + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64()) + "-" + std::to_string(count++);
}

// Runs `command`, a Linux program and its arguments, and returns what it
// prints. Wine starts a Linux program for a Windows one, but does not hand it
// a Windows pipe, tell when it ends or pass its exit status back. So bash
// runs the program with its output in a file and makes a second file when
// the program has ended, which is waited for. bash first closes every
// descriptor past the standard three that wine left open, and the program
// gets none of wine's: a tmux server would keep them, among them the pipes
// that ctest reads the test's output from.
std::string host_output(const std::vector<std::string>& command) {
  const std::string stem = unique_name("/tmp/belvrand-wine-test-");
  const std::string output_file = stem + ".out";
  const std::string done_file = stem + ".done";
  std::vector<std::string> shell = {
      "/bin/bash",
      "-c",
      "out=$1 done=$2; shift 2; "
      "for fd in /proc/$$/fd/*; do fd=${fd##*/}; "
      "if [ \"$fd\" -gt 2 ]; then eval \"exec $fd>&-\"; fi; "
      "done 2> /dev/null; "
      "\"$@\" < /dev/null > \"$out\" 2> /dev/null; : > \"$done\"",
      "bash",
      output_file,
      done_file};
  shell.insert(shell.end(), command.begin(), command.end());
  launch_host_program(shell);
  const auto deadline = Clock::now() + kStepTimeout;
  while (GetFileAttributesA(native_path(done_file).c_str()) ==
             INVALID_FILE_ATTRIBUTES &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string output;
  {
    std::ifstream in(native_path(output_file), std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), {});
  }
  DeleteFileA(native_path(output_file).c_str());
  DeleteFileA(native_path(done_file).c_str());
  return output;
}

std::string tmux_output(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), kTmux);
  return host_output(arguments);
}

// Why these tests cannot run here, or an empty string when they can. They
// need wine, which runs Linux programs such as tmux for a Windows program,
// and tmux itself.
std::string why_no_console() {
  if (!programs_are_emulated()) {
    return "the console tests drive wine's console with the Linux tmux";
  }
  if (environment("WINEPREFIX").empty()) return "WINEPREFIX is not set";
  if (tmux_output({"-V"}).rfind("tmux ", 0) != 0) {
    return "tmux cannot be started";
  }
  return "";
}

// The shell command that runs belvrand.exe under wine in the pane, followed
// by `redirection`. Ctrl-Z is made an ordinary character of the pane's
// terminal, so that it reaches the console instead of stopping wine.
std::string console_command(const std::string& redirection = "") {
  return "stty susp undef; exec env WINEDEBUG=-all WINEPREFIX=" +
         shell_quote(environment("WINEPREFIX")) + " " +
         shell_quote(BELVRAND_WINE) + " " + shell_quote(BELVRAND_BINARY) +
         redirection;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!line.empty()) text += "  |" + line + "\n";
  }
  return text.empty() ? "  (nothing)\n" : text;
}

// A tmux server of its own with one 200x50 pane that stays after its
// command ends. tmux's exit status does not come back through wine, so only
// what tmux prints is used.
class TmuxSession {
 public:
  TmuxSession() : socket_(unique_name("belvrand-wine-test-")) {}
  ~TmuxSession() {
    tmux({"kill-server"});
    // tmux leaves the socket file behind.
    if (!socket_path_.empty()) host_output({"/bin/rm", "-f", socket_path_});
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // True once the pane exists.
  bool start(const std::string& shell_command) {
    tmux({"set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d",
          "-x", "200", "-y", "50", "-s", kTarget, shell_command});
    socket_path_ = pane_value("#{socket_path}");
    server_pid_ = pane_value("#{pid}");
    return pane_value("#{pane_id}").rfind('%', 0) == 0;
  }

  // Sends SIGCHLD to the tmux server. A tmux built with libutempter can miss
  // the signal of a child that ends while it removes the pane's utmp record,
  // and then never collects that child's exit status (tmux issue 311).
  void remind_server_of_children() {
    if (!server_pid_.empty()) host_output({"/bin/kill", "-CHLD", server_pid_});
  }

  void type_text(const std::string& text) {
    // tmux takes an argument that ends with ";" as the end of a command; a
    // backslash before it makes it a character.
    const bool last_is_separator = !text.empty() && text.back() == ';';
    tmux({"send-keys", "-t", kTarget, "-l",
          last_is_separator ? text.substr(0, text.size() - 1) + "\\;" : text});
  }
  void type_line(const std::string& text) {
    type_text(text);
    press_keys({"Enter"});
  }
  // Keys by their tmux names (Up, Tab, C-c, ...), one after another.
  void press_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", kTarget};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
  }

  // Every line of the pane, scrolled-off ones first, trailing spaces removed.
  std::vector<std::string> screen() {
    return split_lines(tmux({"capture-pane", "-p", "-S", "-", "-t", kTarget}));
  }

  std::string pane_value(const std::string& format) {
    std::string value = tmux({"display-message", "-p", "-t", kTarget, format});
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
      value.pop_back();
    }
    return value;
  }

 private:
  static constexpr const char* kTarget = "belvrand";

  std::string tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-L", socket_, "-f", "/dev/null"});
    return tmux_output(arguments);
  }

  std::string socket_;
  std::string socket_path_;
  std::string server_pid_;
};

// Waits until every line of `wanted` is on the screen.
::testing::AssertionResult wait_for_lines(
    TmuxSession& session, const std::vector<std::string>& wanted,
    const std::string& after) {
  std::vector<std::string> lines;
  const auto all_there = [&] {
    lines = session.screen();
    return std::all_of(wanted.begin(), wanted.end(), [&](const auto& line) {
      return count_lines(lines, line) > 0;
    });
  };
  ::testing::AssertionResult result = wait_until(all_there, after);
  if (!result)
    result << "; wanted:\n"
           << join_lines(wanted) << "screen:\n"
           << join_lines(lines);
  return result;
}

// Waits until the pane's program has ended and tmux knows its exit status,
// which it stores. tmux may see the pane close before it has collected the
// status, so both are waited for.
::testing::AssertionResult wait_for_exit(TmuxSession& session,
                                         const std::string& after,
                                         std::string* status) {
  ::testing::AssertionResult result = wait_until(
      [&] {
        if (session.pane_value("#{pane_dead}") != "1") return false;
        *status = session.pane_value("#{pane_dead_status}");
        if (!status->empty()) return true;
        session.remind_server_of_children();
        return false;
      },
      "the end after " + after);
  if (!result) {
    result << " (pane_dead \"" << session.pane_value("#{pane_dead}")
           << "\", pane_dead_status \"" << *status << "\"); screen:\n"
           << join_lines(session.screen());
  }
  return result;
}

// A directory of the Linux machine for one test's files, removed with them.
class ScratchDirectory {
 public:
  ScratchDirectory() : path_(unique_name("/tmp/belvrand-wine-test-")) {
    ok_ = CreateDirectoryA(native_path(path_).c_str(), nullptr) != 0;
  }
  // Removed by Linux: wine cannot remove a named pipe.
  ~ScratchDirectory() {
    if (ok_) host_output({"/bin/rm", "-rf", path_});
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool ok() const { return ok_; }
  // The Linux path of a file in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool ok_ = false;
};

// ---------------------------------------------------------------------------
// Standard input and output both the console: the console's line editing.

class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = why_no_console();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(session_.start(console_command()));
    ASSERT_TRUE(wait_for_lines(session_, {kBannerLine}, "start-up"));
  }

  TmuxSession session_;
};

TEST_F(WindowsConsoleTest, UpRecallsALine) {
  session_.type_line("setmatrix 31");
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("31")}, "setmatrix 31"));
  session_.type_line("setpower 2");
  ASSERT_TRUE(wait_for_lines(session_, {"Processeur regle pour la matrice a 2"},
                             "setpower 2"));
  // Two steps back is the first line; it is read again as typed.
  session_.press_keys({"Up", "Up", "Enter"});
  ASSERT_TRUE(wait_until(
      [&] { return count_lines(session_.screen(), setmatrix_line("31")) == 2; },
      "recalling setmatrix 31"));
  session_.type_line("!");
  std::string status;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &status));
  EXPECT_EQ(status, "0");
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 0);
}

TEST_F(WindowsConsoleTest, TabCompletesTheCommandWords) {
  session_.type_text("setp");
  session_.press_keys({"Tab"});
  session_.type_line(" 2");
  ASSERT_TRUE(wait_for_lines(
      session_, {"setpower  2", "Processeur regle pour la matrice a 2"},
      "setp, Tab, 2"));
  // "s" grows to "set", whose two completions are then listed.
  session_.type_text("s");
  session_.press_keys({"Tab"});
  ASSERT_TRUE(wait_for_lines(session_, {"set"}, "s, Tab"));
  session_.press_keys({"Tab"});
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix  setpower"}, "set, Tab"));
  session_.type_text("m");
  session_.press_keys({"Tab"});
  session_.type_line("0");
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix 0", setmatrix_line("0")},
                             "m, Tab, 0"));
  // The run length is now 0, so the animation prints only its line end.
  session_.type_text(";");
  session_.press_keys({"Tab", "Enter"});
  ASSERT_TRUE(wait_for_lines(session_, {";-)matrix"}, ";, Tab"));
  // With nothing to complete, Tab changes nothing.
  session_.type_text("bonjour");
  session_.press_keys({"Tab", "Enter"});
  ASSERT_TRUE(wait_for_lines(session_, {"bonjour", "Commande incorrecte."},
                             "bonjour, Tab"));
  session_.type_line("!");
  std::string status;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &status));
  EXPECT_EQ(status, "0");
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 1);
}

TEST_F(WindowsConsoleTest, CtrlZLineEndsTheInputAndIsOrdinaryElsewhere) {
  // "x" and Ctrl-Z make one word, which no command begins with.
  session_.type_text("x");
  session_.press_keys({"C-z", "Enter"});
  ASSERT_TRUE(wait_for_lines(session_, {"Commande incorrecte."}, "x, Ctrl-Z"));
  session_.press_keys({"C-z", "Enter"});
  std::string status;
  ASSERT_TRUE(
      wait_for_exit(session_, "Ctrl-Z at the start of a line", &status));
  EXPECT_EQ(status, "0");
}

// ---------------------------------------------------------------------------
// Standard input the console, standard output a file.

class RedirectedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = why_no_console();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(scratch_.ok());
    output_ = scratch_.file("out");
    ASSERT_TRUE(session_.start(console_command(" > " + shell_quote(output_))));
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

TEST_F(RedirectedOutputTest, CtrlCStopsARunAfterWholeFrames) {
  session_.type_line("setmatrix 2147483647 setpower 1");
  const std::string settings =
      kBanner + setmatrix_answer("2147483647") + setpower_answer("1");
  session_.type_line(";-)matrix");
  ASSERT_TRUE(wait_until(
      [&] {
        return file_size(output_) >
               static_cast<long long>(settings.size()) + 256;
      },
      "the first frames"));
  session_.press_keys({"C-c"});
  const std::string stop = "\nAnimation interrompue.\n";
  ASSERT_TRUE(wait_until([&] { return output_ends_with(stop); },
                         "the end of the interrupted run"));
  // The session goes on from the frame after the last one printed.
  session_.type_line("setmatrix 1");
  session_.type_line(";-)matrix");
  session_.type_line("!");
  std::string status;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &status));
  EXPECT_EQ(status, "0");

  // settings, k frames, the stop, the dialogue, one frame and its line end.
  const std::string dialogue = setmatrix_answer("1");
  const long long fixed = static_cast<long long>(settings.size() + stop.size() +
                                                 dialogue.size() + 256 + 1);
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
  const std::string message = stop.substr(1);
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

TEST_F(RedirectedOutputTest, CtrlZLineEndsTheInputAndIsOrdinaryElsewhere) {
  session_.type_text("x");
  session_.press_keys({"C-z", "Enter"});
  ASSERT_TRUE(wait_until([&] { return output_ends_with(kIncorrect); },
                         "the answer to x and Ctrl-Z"));
  session_.press_keys({"C-z", "Enter"});
  std::string status;
  ASSERT_TRUE(
      wait_for_exit(session_, "Ctrl-Z at the start of a line", &status));
  EXPECT_EQ(status, "0");
  EXPECT_EQ(read_whole_file(output_), kBanner + kIncorrect);
}

TEST_F(RedirectedOutputTest, CtrlCAtThePromptNeitherEndsNorStopsTheNextRun) {
  session_.press_keys({"C-c"});
  session_.type_line("setmatrix 2 setpower 1 ;-)matrix");
  session_.type_line("!");
  std::string status;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &status));
  EXPECT_EQ(status, "0");
  const ProcessResult piped =
      run_belvrand("setmatrix 2 setpower 1 ;-)matrix !");
  EXPECT_EQ(read_whole_file(output_), piped.out);
}

TEST(InterruptTest, SecondCtrlCEndsARunThatCannotStop) {
  const std::string why = why_no_console();
  if (!why.empty()) GTEST_SKIP() << why;
  // Output into a pipe that the pane's shell holds open and never reads:
  // the run blocks in a write that cannot end, so the first Ctrl-C cannot
  // stop it and the second must end the program.
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string fifo = shell_quote(scratch.file("fifo"));
  const std::string banner = scratch.file("banner");
  // head reads the banner, which tells that the console has started, and
  // leaves.
  TmuxSession session;
  ASSERT_TRUE(session.start("mkfifo " + fifo + " && exec 3<>" + fifo +
                            "; head -c " + std::to_string(kBanner.size()) +
                            " " + fifo + " > " + shell_quote(banner) + " & " +
                            console_command(" > " + fifo)));
  ASSERT_TRUE(wait_until(
      [&] {
        return file_size(banner) == static_cast<long long>(kBanner.size());
      },
      "the banner"));
  session.type_line("setmatrix 2147483647 setpower 1");
  session.type_line(";-)matrix");
  ASSERT_TRUE(wait_for_lines(session, {";-)matrix"}, "typing ;-)matrix"));
  // The run has filled the pipe when the bytes that wine's process has
  // written (its wchar in /proc, read by Linux) stay the same for a while,
  // past a pipe's worth of frames.
  const std::string io = "/proc/" + session.pane_value("#{pane_pid}") + "/io";
  const auto written = [&io] {
    const std::string counts = host_output({"/bin/cat", io});
    const std::size_t at = counts.find("wchar: ");
    return at == std::string::npos ? -1LL : std::atoll(counts.c_str() + at + 7);
  };
  ASSERT_TRUE(wait_until(
      [&] {
        const long long before = written();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return before >= (1 << 16) && written() == before;
      },
      "a full pipe"));
  session.press_keys({"C-c"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(session.pane_value("#{pane_dead}"), "0")
      << "the first Ctrl-C asks the run to stop and does not end it";
  session.press_keys({"C-c"});
  std::string status;
  ASSERT_TRUE(wait_for_exit(session, "the second Ctrl-C", &status));
  // Wine hands Linux the low byte of the Windows exit code.
  EXPECT_EQ(status, std::to_string(STATUS_CONTROL_C_EXIT & 0xFF));
}

// ---------------------------------------------------------------------------
// The progress line of a long run: on standard error, the console, while
// standard output goes elsewhere.

// The screen's lines that hold something.
std::vector<std::string> written_lines(TmuxSession& session) {
  std::vector<std::string> lines = session.screen();
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()),
              lines.end());
  return lines;
}

// The bytes that wine's process for the pane has written so far, as Linux
// counts them, or -1 when they cannot be read.
long long bytes_written(TmuxSession& session) {
  const std::string counts = host_output(
      {"/bin/cat", "/proc/" + session.pane_value("#{pane_pid}") + "/io"});
  const std::size_t at = counts.find("wchar: ");
  return at == std::string::npos ? -1LL : std::atoll(counts.c_str() + at + 7);
}

// Whether wine's console has taken the pane's terminal, which it puts out of
// canonical mode: keys typed before then may be lost.
bool console_has_terminal(TmuxSession& session) {
  return host_output(
             {"/bin/stty", "-a", "-F", session.pane_value("#{pane_tty}")})
             .find(" -icanon") != std::string::npos;
}

TEST_F(RedirectedOutputTest, ProgressLineShowsDuringARunAndGoesWithCtrlC) {
  session_.type_line("setmatrix 2147483647 setpower 1");
  session_.type_line(";-)matrix");
  std::vector<std::string> lines;
  ASSERT_TRUE(wait_until(
      [&] {
        lines = session_.screen();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) {
          return progress_total(line) == "2147483647";
        });
      },
      "the progress line"))
      << "screen:\n"
      << join_lines(lines);

  // Ctrl-C stops the run and the line goes: the screen is as it was before
  // the run.
  session_.press_keys({"C-c"});
  ASSERT_TRUE(
      wait_until([&] { return output_ends_with("\nAnimation interrompue.\n"); },
                 "the end of the interrupted run"));
  ASSERT_TRUE(wait_until([&] { return !shows_progress(session_.screen()); },
                         "the progress line wiped"))
      << "screen:\n"
      << join_lines(session_.screen());
  const std::vector<std::string> typed = {"setmatrix 2147483647 setpower 1",
                                          ";-)matrix"};
  EXPECT_EQ(written_lines(session_), typed);
  session_.type_line("!");
  std::string status;
  ASSERT_TRUE(wait_for_exit(session_, "typing !", &status));
  EXPECT_EQ(status, "0");
  EXPECT_TRUE(stopped_long_run_is_exact(output_, scratch_.file("reference")));
}

TEST(ProgressLineTest, NotShownWithStandardErrorInAFile) {
  const std::string why = why_no_console();
  if (!why.empty()) GTEST_SKIP() << why;
  ScratchDirectory scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string error = scratch.file("error");
  TmuxSession session;
  ASSERT_TRUE(
      session.start(console_command(" > /dev/null 2> " + shell_quote(error))));
  ASSERT_TRUE(wait_until([&] { return console_has_terminal(session); },
                         "the console taking the terminal"));
  session.type_line("setmatrix 2147483647 setpower 1 ;-)matrix");
  // Frames flow, then the run goes on for a second by this test's clock:
  // longer than a run lasts before its line shows.
  ASSERT_TRUE(wait_until([&] { return bytes_written(session) > (1 << 20); },
                         "the first frames"));
  const auto frames_seen = Clock::now();
  ASSERT_TRUE(wait_until(
      [&] { return Clock::now() - frames_seen > std::chrono::seconds(1); },
      "a second of the run"));
  EXPECT_FALSE(shows_progress(session.screen()));
  session.press_keys({"C-c"});
  session.type_line("!");
  std::string status;
  ASSERT_TRUE(wait_for_exit(session, "Ctrl-C and !", &status));
  EXPECT_EQ(status, "0");
  EXPECT_EQ(file_size(error), 0) << read_whole_file(error);
}

}  // namespace
