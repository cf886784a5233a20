// Child-process runner for the end-to-end tests.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "emulator.h"

namespace {

// Runs a program to its end with pipes on its standard streams, feeding input and gathering output
// in one poll loop on a single thread. run_program makes the pipes, start_program forks and execs
// with them, and the loop then writes and reads side by side, so that a full pipe in one direction
// does not stall the other. The parent closes its copies of the child's ends before the loop,
// because end of file on both outputs is what ends it. The exit status is collected last.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

bool ends_with(const std::string& text, const std::string& tail) {
  // Without the size test the subtraction would wrap around for a short text, and compare would
  // throw out_of_range.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The high-water mark of the process's resident memory since its exec, in
// KiB. Unlike the rusage of a forked child, it does not count the memory of
// the test process the child was forked from.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmHWM:   1234 kB", substr(6) drops the label, and stol skips the blanks and stops
    // before the unit, giving 1234.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

pid_t start_program(const std::string& path, int in, int out, int err,
                    bool ignore_sigpipe,
                    const std::vector<std::string>& arguments) {
  // Built before the fork: the child only calls what is safe there.
  std::vector<std::string> command = program_command(path);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (const std::string& word : command) {
    // The pointers lead into the strings of `command`, so it must not change from here until the
    // exec.
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  check(child >= 0, "fork");
  if (child == 0) {
    if (ignore_sigpipe) signal(SIGPIPE, SIG_IGN);  // kept across exec
    const int streams[] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd) {
      if (streams[fd] >= 0) dup2(streams[fd], fd);
    }
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and buffered output copied from the
    // parent, which sees an exit status of 127.
    _exit(127);
  }
  return child;
}

ProcessResult run_program(const std::string& path, const std::string& input,
                          const ProcessOptions& options) {
  const char* stdout_path = options.stdout_path;
  int in[2], out[2], err[2];
  check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 &&
            pipe2(err, O_CLOEXEC) == 0,
        "pipe2");
  int stdout_fd = out[1];
  if (stdout_path != nullptr) {
    stdout_fd = open(stdout_path, O_WRONLY | O_CLOEXEC);
    check(stdout_fd >= 0, "open");
  }
  const pid_t child =
      start_program(path, in[0], stdout_fd, err[1],
                    /*ignore_sigpipe=*/false, options.arguments);
  if (stdout_fd != out[1]) close(stdout_fd);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A console that stops reading must not make the writer die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // poll promises room for some bytes, not for the whole rest. A blocking write could wait on a
  // child that is itself blocked on its output.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  ProcessResult result;
  std::size_t written = 0;
  int to_child = in[1];
  int from_out = out[0], from_err = err[0];
  char buffer[64 * 1024];
  for (;;) {
    // Tested before polling, so that empty input closes the pipe at once. With a hold text the
    // test is repeated after each round of output.
    if (to_child >= 0 && written == input.size()) {
      const char* hold_until = options.measure_memory_after;
      if (hold_until == nullptr || ends_with(result.out, hold_until)) {
        if (hold_until != nullptr) result.peak_rss_kib = peak_rss_kib(child);
        close(to_child);
        to_child = -1;
      }
    }
    if (from_out < 0 && from_err < 0) break;
    const bool writing = to_child >= 0 && written < input.size();
    // poll skips negative descriptors, so a finished stream keeps its slot and the indexes below
    // stay fixed.
    pollfd fds[3] = {{writing ? to_child : -1, POLLOUT, 0},
                     {from_out, POLLIN, 0},
                     {from_err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    if (writing && fds[0].revents != 0) {
      const ssize_t n =
          write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) written = input.size();  // reader gone
    }
    struct Stream {
      int* fd;
      std::string* bytes;
      short revents;
    } streams[] = {{&from_out, &result.out, fds[1].revents},
                   {&from_err, &result.err, fds[2].revents}};
    for (Stream& s : streams) {
      if (*s.fd < 0 || s.revents == 0) continue;
      const ssize_t n = read(*s.fd, buffer, sizeof buffer);
      if (n > 0) {
        s.bytes->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(*s.fd);
        *s.fd = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  int status = 0;
  check(waitpid(child, &status, 0) == child, "waitpid");
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult run_belvrand(const std::string& input,
                           const ProcessOptions& options) {
  return run_program(BELVRAND_BINARY, input, options);
}
