// The built console as a process: exact output bytes, exit status, faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "answers.h"
#include "emulator.h"
#include "process.h"

namespace {

TEST(EndToEndTest, PrintsExactBytesAndExitsZero) {
  struct Row {
    const char* what;
    std::string input;
    std::string output;  // after the banner
  } rows[] = {
      {"banner alone", "!\n", ""},
      {"empty input", "", ""},
      {"end of input without quit", "?", kIncorrect},
      {"quit word with a tail", "!stop\n?\n", ""},
      {"near misses are silent",
       "s\nset\nsett\n;\n;-)\n;-)matri\n>\nsetpowe\nsetmower\n!\n", ""},
      {"question mark, digit and capital", "?\n1\nA\n!\n",
       kIncorrect + kIncorrect + kIncorrect},
      {"both dialogues", "setmatrix\n010\nsetpower\n0x10\n!\n",
       setmatrix_answer("8") + setpower_answer("16")},
      {"negative entry on the same line", "setmatrix -5 !",
       setmatrix_answer("-5")},
      {"carriage returns are whitespace", "setpower\r\n7\r\n!\r\n",
       setpower_answer("7")},
      {"failed entry gives its characters back", "setmatrix 0xg\n!\n",
       setmatrix_answer("0") + kIncorrect},
      {"input ends inside a dialogue", "setmatrix 3\nsetmatrix",
       setmatrix_answer("3") + setmatrix_answer("3")},
      {"digits run to the end of input", "setpower 12", setpower_answer("12")},
      {"matrix without settings", ";-)matrix\n!\n", "\n"},
      {"matrix refused without a positive speed",
       "setmatrix 4 ;-)matrix ?\n!\n",
       setmatrix_answer("4") +
           "Animation impossible : la vitesse de calcul doit etre positive.\n" +
           kIncorrect},
      {"NUL and high bytes are words", std::string("\0 \x80\xff \x7f !", 8),
       kIncorrect + kIncorrect + kIncorrect},
  };
  for (const Row& row : rows) {
    const ProcessResult result = run_belvrand(row.input);
    EXPECT_EQ(result.out, kBanner + row.output) << row.what;
    EXPECT_EQ(result.exit_code, 0) << row.what;
    EXPECT_EQ(result.err, "") << row.what;
  }
}

/// A console started on pipes, for typing a line only after an answer came.
class InteractiveConsole {
 public:
  InteractiveConsole() {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = start_program(BELVRAND_BINARY, in[0], out[1], -1);
    close(in[0]);
    close(out[1]);
    to_console_ = in[1];
    from_console_ = out[0];
  }
  ~InteractiveConsole() {
    if (to_console_ >= 0) close(to_console_);
    close(from_console_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void type(const std::string& line) {
    ASSERT_EQ(write(to_console_, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  }

  /// Everything that arrives within `wait_ms` milliseconds of silence.
  std::string read_available(int wait_ms) {
    std::string got;
    pollfd ready{from_console_, POLLIN, 0};
    char buffer[4096];
    while (poll(&ready, 1, wait_ms) == 1) {
      const ssize_t n = read(from_console_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  /// Reads until `expected` has arrived whole, or 10 seconds have passed.
  std::string read_until(const std::string& expected) {
    std::string got;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (got.size() < expected.size() &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready{from_console_, POLLIN, 0};
      if (poll(&ready, 1, 100) != 1) continue;
      const ssize_t n = read(from_console_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int wait_exit() {
    close(to_console_);
    to_console_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_console_ = -1;
  int from_console_ = -1;
};

TEST(EndToEndTest, AnswersArriveBeforeTheNextLineIsTyped) {
  InteractiveConsole console;
  EXPECT_EQ(console.read_until(kBanner), kBanner);
  console.type("setmatrix\n");
  EXPECT_EQ(console.read_until(kSetmatrixLines), kSetmatrixLines);
  EXPECT_EQ(console.read_available(50), "") << "nothing before the number";
  console.type("7\n");
  const std::string confirmation = "Reglage du temps de la matrice a 7\n";
  EXPECT_EQ(console.read_until(confirmation), confirmation);
  console.type("bonjour\n");
  EXPECT_EQ(console.read_until(kIncorrect), kIncorrect);
  console.type("!\n");
  EXPECT_EQ(console.read_available(2000), "");
  EXPECT_EQ(console.wait_exit(), 0);
}

TEST(EndToEndTest, FullDiskIsReportedWithNonZeroStatus) {
  const ProcessResult result = run_belvrand("? !", {"/dev/full"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("sortie standard"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
}

// Reads and drops what comes on `fd` until at least `bytes` have come; false
// if it ends or fails first.
bool read_at_least(int fd, std::size_t bytes) {
  char buffer[64 * 1024];
  for (std::size_t received = 0; received < bytes;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    received += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(EndToEndTest, ClosedPipeStopsALongRunWhenSigpipeIsIgnored) {
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const std::string script = "setmatrix 2147483647 setpower 1 ;-)matrix !";
  ASSERT_EQ(write(in[1], script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  close(in[1]);
  const pid_t pid = start_program(BELVRAND_BINARY, in[0], out[1], err[1],
                                  /*ignore_sigpipe=*/true);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  char buffer[64 * 1024];
  ASSERT_TRUE(read_at_least(out[0], 1u << 20));
  close(out[0]);
  // A run of 2147483647 frames would take minutes: it has to stop at once.
  // The bound is generous for a loaded machine; it catches a run that goes on.
  const auto closed = std::chrono::steady_clock::now();
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - closed < std::chrono::seconds(20)) {
    usleep(1000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the console kept running after its reader left";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const ssize_t n = read(err[0], buffer, sizeof buffer);
  close(err[0]);
  ASSERT_GT(n, 0);
  EXPECT_NE(
      std::string(buffer, static_cast<std::size_t>(n)).find("sortie standard"),
      std::string::npos);
}

TEST(EndToEndTest, CtrlCEndsAScriptedRunAsItWouldAnyFilter) {
  // With standard input a pipe, SIGINT keeps its default action.
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const std::string script = "setmatrix 2147483647 setpower 1 ;-)matrix !";
  ASSERT_EQ(write(in[1], script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  const pid_t pid = start_program(BELVRAND_BINARY, in[0], out[1], -1);
  close(in[0]);
  close(out[1]);
  char buffer[64 * 1024];
  // Frames arriving means the run has started, long after any start-up.
  ASSERT_TRUE(read_at_least(out[0], 1u << 20));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  // Output is drained meanwhile, so that a console that survived the signal
  // runs on instead of blocking, and is caught by the bound.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    usleep(1000);
  }
  close(in[1]);
  close(out[0]);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the console kept running after SIGINT";
  }
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// Peak resident memory stays small whatever the input. Sanitizer runtimes
// reserve far more than the program, so the bound is checked without them.
// `not_counted_kib` is taken off the peak first.
void expect_small_memory(const ProcessResult& result, long not_counted_kib,
                         const char* what) {
#ifndef BELVRAND_SANITIZED
  EXPECT_LT(result.peak_rss_kib - not_counted_kib, 8 * 1024) << what;
#else
  (void)result;
  (void)not_counted_kib;
  (void)what;
#endif
}

TEST(EndToEndTest, HugeAndHostileInputNeitherCrashesNorGrows) {
  std::mt19937 random(20261222);
  std::string noise(50 << 20, '\0');
  for (char& byte : noise) {
    byte = static_cast<char>(random());
    if (byte == '!') byte = '?';  // keep the run going to the end
  }
  struct Row {
    const char* what;
    std::string input;
  } rows[] = {
      {"20 MB word", "s" + std::string(20 << 20, 'x') + " ?"},
      {"50 MB of random bytes", noise},
      {"long matrix run", "setmatrix 200000 setpower 1 ;-)matrix"},
  };
  // The last answer tells the console is waiting for input: its memory
  // peak is read then.
  const std::string last_answer = "Processeur regle pour la matrice a 424242\n";
  ProcessOptions options;
  options.measure_memory_after = last_answer.c_str();
  // Under an emulator the peak is the emulator's, and most of it is the
  // emulator itself: what it holds for the shortest script is not counted.
  const long emulator_kib =
      kUnderEmulator ? run_belvrand("setpower 424242\n", options).peak_rss_kib
                     : 0;
  for (const Row& row : rows) {
    const ProcessResult result =
        run_belvrand(row.input + "\nsetpower 424242\n", options);
    EXPECT_EQ(result.exit_code, 0) << row.what;
    EXPECT_EQ(result.out.compare(0, kBanner.size(), kBanner), 0) << row.what;
    EXPECT_GT(result.peak_rss_kib, 0) << row.what;
    expect_small_memory(result, emulator_kib, row.what);
  }
}

}  // namespace
