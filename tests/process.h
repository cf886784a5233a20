// Runs the built console as a child process with given standard input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;     // -1 when the child was killed by a signal
  int signal = 0;         // the signal that ended it, or 0
  long peak_rss_kib = 0;  // peak resident memory, when asked for
};

struct ProcessOptions {
  /// Replaces the output pipe, for example with "/dev/full".
  const char* stdout_path = nullptr;
  /// When set, standard input stays open after the input until the output
  /// ends with this text; the child's peak resident memory is read then,
  /// while it waits for more input.
  const char* measure_memory_after = nullptr;
  /// The program's command-line arguments, after its name.
  std::vector<std::string> arguments = {};
};

/// Runs `path` with `input` on its standard input, collecting both output
/// streams until the child exits.
ProcessResult run_program(const std::string& path, const std::string& input,
                          const ProcessOptions& options = {});

/// Starts `path` with the three descriptors as its standard input, output and
/// error (-1 keeps the test's own) and returns its process id. With
/// `ignore_sigpipe` the child starts with SIGPIPE ignored, so that writing to
/// a closed pipe fails with EPIPE instead of ending it. `path` is a program
/// of this build: in a cross build it runs under the emulator (emulator.h).
pid_t start_program(const std::string& path, int in, int out, int err,
                    bool ignore_sigpipe = false,
                    const std::vector<std::string>& arguments = {});

/// The belvrand executable of this build.
ProcessResult run_belvrand(const std::string& input,
                           const ProcessOptions& options = {});
