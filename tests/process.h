// Runs the built console as a child process with given standard input. One
// file a platform implements it: process_posix.cpp over fork and exec,
// process_win32.cpp over CreateProcess.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

/// False in the WASI test program, which cannot start any: the tests that
/// start the console skip themselves there, saying kWhyNoPrograms, and the
/// native test program of the same tree runs them against the WebAssembly
/// console under node.
#ifdef BELVRAND_NO_PROCESSES
inline constexpr bool kCanStartPrograms = false;
#else
inline constexpr bool kCanStartPrograms = true;
#endif
inline constexpr char kWhyNoPrograms[] =
    "a WASI program starts no process; the native tests run this one "
    "against belvrand.wasm under node";

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;     // -1 when the child was killed by a signal
  int signal = 0;         // the signal that ended it, or 0
  long peak_rss_kib = 0;  // peak resident memory, when asked for
};

struct ProcessOptions {
  /// Replaces the output pipe with this file of the machine that runs the
  /// tests, for example "/dev/full".
  const char* stdout_path = nullptr;
  /// When set, standard input stays open after the input until the output
  /// ends with this text; the child's peak resident memory is read then,
  /// while it waits for more input.
  const char* measure_memory_after = nullptr;
  /// The command-line arguments after the program's name.
  std::vector<std::string> arguments = {};
  /// The child starts with no standard output at all (a closed descriptor,
  /// a null handle).
  bool without_stdout = false;
  /// The child starts with SIGPIPE ignored, so that writing to a closed pipe
  /// fails with EPIPE instead of ending it. Windows has no such signal: a
  /// write to a closed pipe always fails there.
  bool ignore_sigpipe = false;
};

/// Runs `path` with `input` on its standard input, collecting both output
/// streams until the child exits. `path` is a program of this build: in a
/// cross build it runs under the emulator (emulator.h).
ProcessResult run_program(const std::string& path, const std::string& input,
                          const ProcessOptions& options = {});

/// The belvrand executable of this build.
ProcessResult run_belvrand(const std::string& input,
                           const ProcessOptions& options = {});

/// True when the programs that the tests start run under an emulator (qemu,
/// or wine for Windows), whose own memory then counts as theirs.
bool programs_are_emulated();

/// Whether `path`, a file of the machine that runs the tests (of Linux, when
/// a Windows build runs under wine), can be opened for writing.
bool host_file_writable(const char* path);

/// The name under which the tests open `path`, a file of the machine that
/// runs them: `path` itself, or under wine its drive path (Z:\...).
std::string native_path(const std::string& path);

struct HostResult {
  int status = -1;  // exit status, or -1 when it could not run to its end
  std::string output;
};

/// Runs `command` on the machine that runs the tests, the Linux one under
/// wine: a program found on its PATH and its arguments, with /dev/null on
/// standard input and none of the test's descriptors or handles past the
/// standard three (a tmux server started from here must not keep the pipes
/// that ctest reads the test's output from). Waits for its end, and returns
/// its exit status and standard output.
HostResult run_host_program(const std::vector<std::string>& command);

/// Quotes `text` as one word for the shell of the machine that runs the
/// tests, the one that tmux runs a pane's command with.
inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

/// The shell command that runs `program`, a program of this build, in a
/// terminal of the machine that runs the tests, followed by `redirection`
/// (" > file", ...): the program itself, or wine with it.
std::string terminal_command(const std::string& program,
                             const std::string& redirection = "");

/// Why this build's programs cannot be tried at a terminal of the machine
/// that runs the tests, or nullptr when they can (tmux aside, which the
/// terminal tests check themselves).
const char* why_no_terminal_here();

/// A program of this build running with pipes on its standard input, output
/// and error, for tests that talk to it step by step. Killed, if it still
/// runs, when the object goes away.
class ChildProcess {
 public:
  explicit ChildProcess(const std::string& path,
                        const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Whether the program could be started.
  bool started() const;

  /// Writes all of `bytes` to the program's standard input; false when it
  /// cannot take them.
  bool write_input(const std::string& bytes);
  void close_input();

  /// What arrives on standard output until `silence` passes without a byte,
  /// or the output ends.
  std::string read_output_until_silent(std::chrono::milliseconds silence);
  /// Reads standard output until at least `size` bytes have come, the output
  /// ends or `timeout` has passed.
  std::string read_output(std::size_t size, std::chrono::milliseconds timeout);
  /// Reads and drops `size` bytes of standard output; false if it ends or
  /// fails first.
  bool skip_output(std::size_t size);
  /// Closes the reading end of standard output, as a reader that leaves.
  void close_output();
  /// Standard error, read to its end.
  std::string read_error();

  /// Sends SIGINT, as Ctrl-C at a terminal would; false where there are no
  /// signals to send (Windows).
  bool interrupt();
  /// Waits until the program ends, at most `timeout`, and stores its exit
  /// status or signal in `result`. False when it still runs.
  bool wait_exit(std::chrono::milliseconds timeout, ProcessResult* result);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};
