// Child-process runner for the end-to-end tests, over fork and exec.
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
#include "process.h"

namespace {

// Drives child processes through pipes in two ways: run_program feeds input and gathers both
// outputs in one poll loop until the child is done, while ChildProcess keeps the pipes open so
// that a test can write, read and wait step by step. Both launch through start_program and decode
// the wait status with store_status. The methods of ChildProcess share the descriptors and process
// id in Handles, where -1 marks one that is closed or already waited for. run_host_program has a
// fork of its own, since it searches PATH and captures standard output alone.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

bool ends_with(const std::string& text, const std::string& tail) {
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
    // rfind with position 0 can match at the start of the line alone, which makes it a prefix
    // test. If no line matches or the file cannot be opened, the result is -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

/// Starts `path` with the three descriptors as its standard input, output and
/// error (-1 keeps the test's own, -2 leaves it closed) and returns its
/// process id.
pid_t start_program(const std::string& path, int in, int out, int err,
                    const ProcessOptions& options) {
  // Built before the fork: the child only calls what is safe there.
  std::vector<std::string> command = program_command(path);
  command.insert(command.end(), options.arguments.begin(),
                 options.arguments.end());
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  // execv finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  const pid_t child = fork();
  check(child >= 0, "fork");
  if (child == 0) {
    if (options.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);  // kept across exec
    const int streams[] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd) {
      // The copies made by dup2 lack the close-on-exec flag, so they survive the exec while the
      // pipe descriptors they came from are closed by it.
      if (streams[fd] >= 0) dup2(streams[fd], fd);
      if (streams[fd] == -2) close(fd);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

void store_status(int status, ProcessResult* result) {
  // One of the two applies to an ended child: exit(3) stores exit_code 3 and leaves signal alone,
  // while death by SIGKILL stores signal 9 and leaves exit_code at its default of -1.
  if (WIFEXITED(status)) result->exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

}  // namespace

bool programs_are_emulated() { return kUnderEmulator; }

std::string native_path(const std::string& path) { return path; }

HostResult run_host_program(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& argument : command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  int pipe_ends[2];
  // An empty result carries status -1, which tells a failure to start from a program that ran and
  // failed.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return {};
  }
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies: descriptors 0 to 2 alone
    // cross the exec.
    const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_input, STDIN_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held this end open, the read loop below would not see end of file.
  close(pipe_ends[1]);
  HostResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  // Waiting comes after the output has been read to its end, since a child blocked on a full pipe
  // could not exit.
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

std::string terminal_command(const std::string& program,
                             const std::string& redirection) {
  // exec lets the program take the shell's place, so the terminal is left with one process. The
  // redirection stays outside the quotes for the shell to act on: "/b/x y" with " > f" gives exec
  // '/b/x y' > f.
  return "exec " + shell_quote(program) + redirection;
}

// The terminal tests are built only where this machine's terminals can run
// the console: a native build.
const char* why_no_terminal_here() { return nullptr; }

bool host_file_writable(const char* path) { return access(path, W_OK) == 0; }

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
  // With a stdout_path the child gets no copy of out[1] past the exec, so the output pipe ends
  // early and result.out stays empty.
  const pid_t child = start_program(
      path, in[0], options.without_stdout ? -2 : stdout_fd, err[1], options);
  // out[1] is closed below in either case; the test keeps it from being closed twice.
  if (stdout_fd != out[1]) close(stdout_fd);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A console that stops reading must not make the writer die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  ProcessResult result;
  std::size_t written = 0;
  int to_child = in[1];
  int from_out = out[0], from_err = err[0];
  char buffer[64 * 1024];
  for (;;) {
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
    pollfd fds[3] = {{writing ? to_child : -1, POLLOUT, 0},
                     {from_out, POLLIN, 0},
                     {from_err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    // Any event counts, not just POLLOUT: when the reader has gone poll reports POLLERR, and the
    // write has to run to find that out.
    if (writing && fds[0].revents != 0) {
      const ssize_t n =
          write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Counting the input as delivered stops further writes after an error such as EPIPE. EAGAIN
      // means the pipe is full for now, and the same bytes are tried again in a later round.
      if (n < 0 && errno != EAGAIN) written = input.size();  // reader gone
    }
    // Holds pointers, so that storing -1 through `fd` changes from_out or from_err itself, which
    // the loop's exit test looks at.
    struct Stream {
      int* fd;
      std::string* bytes;
      short revents;
    } streams[] = {{&from_out, &result.out, fds[1].revents},
                   {&from_err, &result.err, fds[2].revents}};
    for (Stream& s : streams) {
      // A hangup sets POLLHUP, perhaps without POLLIN. Reading on any event picks up the remaining
      // bytes and then the end of file.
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
  // A child may close both outputs and run on, so this can still block until it exits.
  check(waitpid(child, &status, 0) == child, "waitpid");
  store_status(status, &result);
  return result;
}

ProcessResult run_belvrand(const std::string& input,
                           const ProcessOptions& options) {
  return run_program(BELVRAND_BINARY, input, options);
}

// ---------------------------------------------------------------------------

struct ChildProcess::Handles {
  // Above 0 while there is a child to signal and wait for.
  pid_t pid = -1;
  int to_child = -1;
  int from_out = -1;
  int from_err = -1;
};

ChildProcess::ChildProcess(const std::string& path,
                           const ProcessOptions& options)
    : handles_(new Handles) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    // The handles keep their -1 here, so started() returns false.
    return;
  }
  // A console that stops reading must not make the writer die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  handles_->pid = start_program(path, in[0], out[1], err[1], options);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  handles_->to_child = in[1];
  handles_->from_out = out[0];
  handles_->from_err = err[0];
}

ChildProcess::~ChildProcess() {
  close_input();
  close_output();
  if (handles_->from_err >= 0) close(handles_->from_err);
  // The test matters: kill with a process id of -1 would signal every process the test may signal.
  // wait_exit stores -1 once it has collected the child.
  if (handles_->pid > 0) {
    kill(handles_->pid, SIGKILL);
    waitpid(handles_->pid, nullptr, 0);
  }
}

bool ChildProcess::started() const { return handles_->pid > 0; }

// This descriptor is left blocking, unlike the one in run_program, so the call waits while the
// pipe is full. Partial writes are continued from where they stopped.
bool ChildProcess::write_input(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(handles_->to_child, bytes.data() + written,
                            bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_input() {
  if (handles_->to_child >= 0) close(handles_->to_child);
  // Makes a second call harmless, such as the destructor's after a test has closed the input
  // itself.
  handles_->to_child = -1;
}

std::string ChildProcess::read_output_until_silent(
    std::chrono::milliseconds silence) {
  std::string got;
  pollfd ready{handles_->from_out, POLLIN, 0};
  char buffer[4096];
  // Each round starts the wait afresh, so `silence` bounds the gaps and not the total. With 200
  // ms, bytes arriving after 150 ms and 300 ms are both returned, at about 500 ms.
  while (poll(&ready, 1, static_cast<int>(silence.count())) == 1) {
    const ssize_t n = read(handles_->from_out, buffer, sizeof buffer);
    // A closed pipe keeps poll returning 1, so end of file has to leave the loop here.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string ChildProcess::read_output(std::size_t size,
                                      std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{handles_->from_out, POLLIN, 0};
    // Short waits let the loop look at the deadline again; the call can overrun it by about 100
    // ms.
    if (poll(&ready, 1, 100) != 1) continue;
    const ssize_t n = read(handles_->from_out, buffer, sizeof buffer);
    if (n <= 0) break;
    // Everything read is kept, so the result may be longer than asked: with `size` 10 and 50 bytes
    // waiting, all 50 are returned.
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool ChildProcess::skip_output(std::size_t size) {
  char buffer[64 * 1024];
  for (std::size_t received = 0; received < size;) {
    // Blocks without a time limit until bytes come or the output ends.
    const ssize_t n = read(handles_->from_out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    received += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_output() {
  if (handles_->from_out >= 0) close(handles_->from_out);
  handles_->from_out = -1;
}

// Returns when the last writing end of the pipe is closed, so call it for a program that has ended
// or is about to. The descriptor stays open for the destructor to close.
std::string ChildProcess::read_error() {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(handles_->from_err, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool ChildProcess::interrupt() { return kill(handles_->pid, SIGINT) == 0; }

bool ChildProcess::wait_exit(std::chrono::milliseconds timeout,
                             ProcessResult* result) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Output is drained meanwhile, so that a program that goes on writing runs
  // on instead of blocking, and is caught by the bound.
  if (handles_->from_out >= 0) {
    // A blocking read would hang on a program that is silent but still running, and the deadline
    // would not be looked at.
    fcntl(handles_->from_out, F_SETFL, O_NONBLOCK);
  }
  char buffer[64 * 1024];
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. Asking before the deadline test means that even a zero
    // timeout notices a child that has already ended.
    const pid_t done = waitpid(handles_->pid, &status, WNOHANG);
    if (done == handles_->pid) {
      // The system may reuse the id once the child has been waited for, so the destructor must not
      // signal it.
      handles_->pid = -1;
      store_status(status, result);
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Stops at end of file or when the pipe is empty for now. What is read here is dropped, so
    // output a test needs has to be read before waiting.
    while (handles_->from_out >= 0 &&
           read(handles_->from_out, buffer, sizeof buffer) > 0) {
    }
    usleep(1000);
  }
}
