// Ctrl-C at a terminal (tmux) during a run that cannot stop, and while a
// signal is ignored (docs/terminal.md's "Ctrl-C"): on Linux, and in a
// Windows console under wine, where the same tests are the console's own.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

#ifdef _WIN32

TEST(InterruptTest, SecondCtrlCEndsARunThatCannotStop) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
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
                            terminal_command(BELVRAND_BINARY, " > " + fifo)));
  ASSERT_TRUE(wait_until(
      [&] {
        return file_size(banner) == static_cast<long long>(kBanner.size());
      },
      "the banner"));
  ASSERT_TRUE(session.type_line("setmatrix 2147483647 setpower 1"));
  ASSERT_TRUE(session.type_line(";-)matrix"));
  ASSERT_TRUE(wait_for_lines(session, {";-)matrix"}, "typing ;-)matrix"));
  // The run has filled the pipe when the bytes that wine's process has
  // written stay the same for a while, past a pipe's worth of frames.
  ASSERT_TRUE(wait_until(
      [&] {
        const long long before = bytes_written(session);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return before >= (1 << 16) && bytes_written(session) == before;
      },
      "a full pipe"));
  ASSERT_TRUE(session.press_keys({"C-c"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(session.pane_value("#{pane_dead}"), "0")
      << "the first Ctrl-C asks the run to stop and does not end it";
  ASSERT_TRUE(session.press_keys({"C-c"}));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session, "the second Ctrl-C", &how));
  // Wine hands Linux the low byte of the Windows exit code.
  EXPECT_EQ(how, "status " + std::to_string(STATUS_CONTROL_C_EXIT & 0xFF));
}

#else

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

#endif

}  // namespace
