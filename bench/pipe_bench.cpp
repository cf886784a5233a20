// Pipe throughput of the console next to a pure-copy program writing as many
// bytes.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
  std::string console_path;
  std::string baseline_path;
  std::string wasm_path;  // a belvrand.mjs: compared with the console alone
  int wasm_frames = 20000000;
  std::string sqlite3_path;  // the second start-up yardstick, when given
  int rounds = 5;
  int writer_cpu = -1;  // where the console and the baseline run
  int reader_cpu = -1;  // where this program reads the pipe
};

/// One console input, `body` written `repeats` times then `tail`, and the
/// least output it must give (its frames or transcriptions alone), to catch a
/// console that did not do the work. With `error_to_terminal` the console's
/// standard error is a pseudo-terminal, where a long run draws its progress.
struct Scenario {
  const char* name;
  std::string body;
  int repeats;
  std::string tail;
  unsigned long long minimum_bytes;
  bool error_to_terminal = false;
};

/// What one timed run of a child gave.
struct Run {
  double seconds = 0;
  unsigned long long bytes = 0;
  long peak_rss_kib = 0;  // includes what the child inherited at fork
};

unsigned char read_buffer[64 * 1024];

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool pin_to_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

/// The CPUs this process may run on, in increasing order.
std::vector<int> allowed_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// A byte rate in decimal units, as MB/s below 1 GB/s and GB/s above.
std::string format_rate(double bytes_per_second) {
  char text[32];
  if (bytes_per_second >= 1e9) {
    std::snprintf(text, sizeof text, "%.2f GB/s", bytes_per_second / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB/s", bytes_per_second / 1e6);
  }
  return text;
}

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

/// Writes the scenario's input to a new temporary file and returns it open at
/// offset 0, already unlinked so nothing is left behind; -1 on failure. The
/// input goes out in small pieces: this process stays small, and a forked
/// child's peak RSS starts from what it inherits.
int make_input_file(const Scenario& scenario) {
  const char* directory = std::getenv("TMPDIR");
  std::string path =
      directory != nullptr && *directory != '\0' ? directory : "/tmp";
  path += "/belvrand-bench-XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  unlink(name.data());
  std::string piece;
  bool ok = true;
  for (int i = 0; ok && i < scenario.repeats; ++i) {
    piece += scenario.body;
    if (piece.size() >= 64 * 1024) {
      ok = write_all(fd, piece);
      piece.clear();
    }
  }
  piece += scenario.tail;
  ok = ok && write_all(fd, piece) && lseek(fd, 0, SEEK_SET) == 0;
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

/// The argv array of `arguments` for execv, ending with a null pointer.
std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

/// Puts a file used as standard input back at its start; a pipe stays as
/// it is. False, after saying why, on a failure.
bool rewind_input(int input_fd) {
  if (lseek(input_fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
    std::perror("pipe_bench: lseek");
    return false;
  }
  return true;
}

/// Runs `arguments` (the program path first) pinned to the writer CPU with
/// `input_fd` as standard input and a pipe as standard output, and reads the
/// pipe here until end of file. The time runs from fork to end of file.
/// Returns false, after saying why, if anything failed or the child did not
/// exit with status 0.
bool run_child(const std::vector<std::string>& arguments, int input_fd,
               const Settings& settings, Run* run, int error_fd = -1) {
  std::vector<char*> argv = argv_of(arguments);
  const char* program = arguments[0].c_str();

  if (!rewind_input(input_fd)) return false;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    std::perror("pipe_bench: pipe");
    return false;
  }

  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("pipe_bench: fork");
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls here; the status tells what went wrong.
    if (!pin_to_cpu(settings.writer_cpu)) _exit(125);
    if (dup2(input_fd, STDIN_FILENO) < 0 || dup2(ends[1], STDOUT_FILENO) < 0 ||
        (error_fd >= 0 && dup2(error_fd, STDERR_FILENO) < 0)) {
      _exit(126);
    }
    execv(program, argv.data());
    _exit(127);
  }
  close(ends[1]);

  unsigned long long bytes = 0;
  bool read_failed = false;
  for (;;) {
    const ssize_t n = read(ends[0], read_buffer, sizeof read_buffer);
    if (n > 0) {
      bytes += static_cast<unsigned long long>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      std::perror("pipe_bench: read");
      read_failed = true;
      break;
    }
  }
  const double end = now_seconds();
  close(ends[0]);

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("pipe_bench: wait4");
      return false;
    }
  }
  if (read_failed) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFSIGNALED(status)) {
      std::fprintf(stderr, "pipe_bench: %s was killed by signal %d\n", program,
                   WTERMSIG(status));
    } else if (WEXITSTATUS(status) == 125) {
      std::fprintf(stderr, "pipe_bench: could not pin %s to CPU %d\n", program,
                   settings.writer_cpu);
    } else if (WEXITSTATUS(status) >= 126) {
      std::fprintf(stderr, "pipe_bench: could not start %s\n", program);
    } else {
      std::fprintf(stderr, "pipe_bench: %s exited with status %d\n", program,
                   WEXITSTATUS(status));
    }
    return false;
  }
  run->seconds = end - start;
  run->bytes = bytes;
  run->peak_rss_kib = usage.ru_maxrss;
  return true;
}

/// The peak resident memory of one run of `arguments` on `input_fd`, in KiB:
/// the kernel's high-water mark of the program's own memory (VmHWM), read
/// while it stops at its exit under ptrace. ru_maxrss would also count
/// what the child shares with this process between fork and exec. Output
/// goes to /dev/null. Returns -1, after saying why, on a failure.
long measure_peak_kib(const std::vector<std::string>& arguments, int input_fd,
                      const Settings& settings) {
  std::vector<char*> argv = argv_of(arguments);
  const char* program = arguments[0].c_str();
  if (!rewind_input(input_fd)) return -1;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) {
    std::perror("pipe_bench: /dev/null");
    return -1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("pipe_bench: fork");
    close(null_fd);
    return -1;
  }
  if (pid == 0) {
    if (!pin_to_cpu(settings.writer_cpu)) _exit(125);
    if (dup2(input_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0 ||
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      _exit(126);
    }
    execv(program, argv.data());
    _exit(127);
  }
  close(null_fd);

  long peak_kib = -1;
  bool options_set = false;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      std::perror("pipe_bench: waitpid");
      return -1;
    }
    if (!WIFSTOPPED(status)) break;
    int deliver = 0;
    if (!options_set && WSTOPSIG(status) == SIGTRAP) {
      // Stopped after exec: from now on, stop once more at the exit.
      options_set = ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                           PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%d/status", pid);
      if (FILE* file = std::fopen(path, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
          if (std::sscanf(line, "VmHWM: %ld kB", &peak_kib) == 1) break;
        }
        std::fclose(file);
      }
    } else {
      deliver = WSTOPSIG(status);  // a signal of the program's own
    }
    ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pipe_bench: %s did not exit with status 0 (%d)\n",
                 program, status);
    return -1;
  }
  if (peak_kib < 0) {
    std::fprintf(stderr, "pipe_bench: no VmHWM for %s\n", program);
  }
  return peak_kib;
}

/// The median peak memory, in KiB, of `runs` runs; -1 on a failure.
long median_peak_kib(const std::vector<std::string>& arguments, int input_fd,
                     const Settings& settings, int runs) {
  std::vector<double> peaks;
  for (int i = 0; i < runs; ++i) {
    const long peak = measure_peak_kib(arguments, input_fd, settings);
    if (peak < 0) return -1;
    peaks.push_back(static_cast<double>(peak));
  }
  return static_cast<long>(median(peaks));
}

bool check_bytes(const char* who, const char* scenario, unsigned long long got,
                 unsigned long long expected) {
  if (got == expected) return true;
  std::fprintf(stderr, "pipe_bench: %s: %s wrote %llu bytes, expected %llu\n",
               scenario, who, got, expected);
  return false;
}

/// A pseudo-terminal of 80 columns for the console's standard error, its
/// master side read on a thread of its own so that the console never waits
/// on it, with TERM set for the console to draw there.
class ErrorTerminal {
 public:
  ErrorTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    if (slave_ < 0 || ioctl(slave_, TIOCSWINSZ, &size) != 0) return;
    const char* term = std::getenv("TERM");
    had_term_ = term != nullptr;
    if (had_term_) saved_term_ = term;
    setenv("TERM", "xterm", 1);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
          received_ += static_cast<unsigned long long>(n);
        } else if (n == 0 || errno != EINTR) {
          return;
        }
      }
    });
  }
  ~ErrorTerminal() { finish(); }
  ErrorTerminal(const ErrorTerminal&) = delete;
  ErrorTerminal& operator=(const ErrorTerminal&) = delete;

  /// The slave side for the console, or -1 when it could not be made.
  int fd() const { return reader_.joinable() ? slave_ : -1; }

  /// Closes the terminal, puts TERM back and returns the bytes that the
  /// console wrote there.
  unsigned long long finish() {
    // With the slave side closed, the reader's read fails and it ends.
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    if (reader_.joinable()) {
      reader_.join();
      if (had_term_) {
        setenv("TERM", saved_term_.c_str(), 1);
      } else {
        unsetenv("TERM");
      }
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
    return received_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  unsigned long long received_ = 0;
  bool had_term_ = false;
  std::string saved_term_;
};

/// Counts the console's output once (an untimed warm-up), then times the
/// console and the baseline in alternation and prints one result line.
bool run_scenario(const Scenario& scenario, const Settings& settings,
                  int null_fd) {
  const int input_fd = make_input_file(scenario);
  if (input_fd < 0) {
    std::perror("pipe_bench: temporary input file");
    return false;
  }
  const std::vector<std::string> console_command = {settings.console_path};
  std::unique_ptr<ErrorTerminal> terminal;
  int error_fd = -1;  // the console's standard error: this program's own
  if (scenario.error_to_terminal) {
    terminal = std::make_unique<ErrorTerminal>();
    error_fd = terminal->fd();
    if (error_fd < 0) {
      std::perror("pipe_bench: pseudo-terminal");
      close(input_fd);
      return false;
    }
  }

  Run first;
  bool ok = run_child(console_command, input_fd, settings, &first, error_fd);
  if (ok && first.bytes < scenario.minimum_bytes) {
    std::fprintf(stderr,
                 "pipe_bench: %s: the console wrote %llu bytes, fewer than "
                 "the %llu its script asks for\n",
                 scenario.name, first.bytes, scenario.minimum_bytes);
    ok = false;
  }
  const unsigned long long bytes = first.bytes;
  const std::vector<std::string> baseline_command = {settings.baseline_path,
                                                     std::to_string(bytes)};

  std::vector<double> console_rates;
  std::vector<double> baseline_rates;
  std::vector<double> ratios;
  long console_peak_kib = first.peak_rss_kib;
  long baseline_peak_kib = 0;
  for (int round = 0; ok && round < settings.rounds; ++round) {
    Run console;
    Run baseline;
    ok = run_child(console_command, input_fd, settings, &console, error_fd) &&
         check_bytes("the console", scenario.name, console.bytes, bytes) &&
         run_child(baseline_command, null_fd, settings, &baseline) &&
         check_bytes("the baseline", scenario.name, baseline.bytes, bytes);
    if (!ok) break;
    console_rates.push_back(static_cast<double>(bytes) / console.seconds);
    baseline_rates.push_back(static_cast<double>(bytes) / baseline.seconds);
    ratios.push_back(baseline.seconds / console.seconds);
    console_peak_kib = std::max(console_peak_kib, console.peak_rss_kib);
    baseline_peak_kib = std::max(baseline_peak_kib, baseline.peak_rss_kib);
  }
  close(input_fd);
  const unsigned long long drawn = terminal ? terminal->finish() : 0;
  if (!ok) return false;

  std::printf("%-8s %12llu %12s %12s %7.3f  %5.3f-%5.3f %9.1f %9.1f\n",
              scenario.name, bytes, format_rate(median(console_rates)).c_str(),
              format_rate(median(baseline_rates)).c_str(), median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()),
              static_cast<double>(console_peak_kib) / 1024.0,
              static_cast<double>(baseline_peak_kib) / 1024.0);
  if (terminal) {
    std::printf(
        "%s: the matrix with standard error a pseudo-terminal (80 columns, "
        "TERM=xterm); its %d runs drew %llu bytes of progress there\n",
        scenario.name, settings.rounds + 1, drawn);
  }
  std::fflush(stdout);
  return true;
}

/// The start-up cost: `sessions` sessions of the input "!" alone, each a new
/// console process, against as many runs of cat copying the same input and,
/// when it is given, of the sqlite3 shell on an in-memory database with empty
/// input. The ratios are the yardstick's time over the console's, as for the
/// other scenarios. Then the peak memory of one such session of each.
bool run_startup(const Settings& settings, int sessions, int null_fd) {
  const char* const cat = "/bin/cat";
  const Scenario scenario = {"start-up", "!\n", 1, "", 0};
  const int input_fd = make_input_file(scenario);
  if (input_fd < 0) {
    std::perror("pipe_bench: temporary input file");
    return false;
  }
  const std::vector<std::string> console_command = {settings.console_path};
  const std::vector<std::string> cat_command = {cat};
  const std::vector<std::string> sqlite3_command = {settings.sqlite3_path,
                                                    ":memory:"};
  const bool with_sqlite3 = !settings.sqlite3_path.empty();

  // One untimed session of each, to count the console's bytes and to have
  // the programs in the page cache.
  Run first;
  Run first_cat;
  Run first_sqlite3;
  bool ok = run_child(console_command, input_fd, settings, &first) &&
            run_child(cat_command, input_fd, settings, &first_cat) &&
            check_bytes("cat", scenario.name, first_cat.bytes, 2) &&
            (!with_sqlite3 ||
             (run_child(sqlite3_command, null_fd, settings, &first_sqlite3) &&
              check_bytes("sqlite3", scenario.name, first_sqlite3.bytes, 0)));
  std::vector<double> console_times;
  std::vector<double> cat_times;
  std::vector<double> sqlite3_times;
  std::vector<double> ratios;
  std::vector<double> sqlite3_ratios;
  for (int round = 0; ok && round < settings.rounds; ++round) {
    double console_seconds = 0;
    double cat_seconds = 0;
    double sqlite3_seconds = 0;
    for (int i = 0; ok && i < sessions; ++i) {
      Run console;
      Run copy;
      ok = run_child(console_command, input_fd, settings, &console) &&
           check_bytes("the console", scenario.name, console.bytes,
                       first.bytes) &&
           run_child(cat_command, input_fd, settings, &copy) &&
           check_bytes("cat", scenario.name, copy.bytes, 2);
      console_seconds += console.seconds;
      cat_seconds += copy.seconds;
      if (ok && with_sqlite3) {
        Run shell;
        ok = run_child(sqlite3_command, null_fd, settings, &shell) &&
             check_bytes("sqlite3", scenario.name, shell.bytes, 0);
        sqlite3_seconds += shell.seconds;
      }
    }
    if (!ok) break;
    console_times.push_back(console_seconds / sessions);
    cat_times.push_back(cat_seconds / sessions);
    ratios.push_back(cat_seconds / console_seconds);
    if (with_sqlite3) {
      sqlite3_times.push_back(sqlite3_seconds / sessions);
      sqlite3_ratios.push_back(sqlite3_seconds / console_seconds);
    }
  }

  // Peak memory, with the same inputs.
  constexpr int kMemoryRuns = 21;
  long console_peak_kib = -1;
  long cat_peak_kib = -1;
  long sqlite3_peak_kib = -1;
  if (ok) {
    console_peak_kib =
        median_peak_kib(console_command, input_fd, settings, kMemoryRuns);
    cat_peak_kib =
        median_peak_kib(cat_command, input_fd, settings, kMemoryRuns);
    if (with_sqlite3) {
      sqlite3_peak_kib =
          median_peak_kib(sqlite3_command, null_fd, settings, kMemoryRuns);
    }
  }
  // Memory that cannot be measured (ptrace refused) is said, not a failure.
  const bool peaks_known = console_peak_kib > 0 && cat_peak_kib > 0;
  close(input_fd);
  if (!ok) return false;

  char console_text[32];
  char cat_text[32];
  std::snprintf(console_text, sizeof console_text, "%.0f us/run",
                median(console_times) * 1e6);
  std::snprintf(cat_text, sizeof cat_text, "%.0f us/run",
                median(cat_times) * 1e6);
  std::printf("%-8s %12llu %12s %12s %7.3f  %5.3f-%5.3f %9.1f %9.1f\n",
              scenario.name, first.bytes, console_text, cat_text,
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()),
              static_cast<double>(console_peak_kib) / 1024.0,
              static_cast<double>(cat_peak_kib) / 1024.0);
  std::printf(
      "start-up: %d sessions of \"!\" alone a round, against /bin/cat on the "
      "same input; times are per process\n",
      sessions);
  if (!peaks_known) {
    std::printf("peak memory: not measured\n");
  } else {
    std::printf(
        "peak memory of one session (VmHWM at its exit, median of %d): "
        "console %.2f MiB, cat %.2f MiB; cat/console %.3f\n",
        kMemoryRuns, static_cast<double>(console_peak_kib) / 1024.0,
        static_cast<double>(cat_peak_kib) / 1024.0,
        static_cast<double>(cat_peak_kib) /
            static_cast<double>(console_peak_kib));
  }
  if (with_sqlite3) {
    std::printf(
        "sqlite3 :memory: on empty input: %.0f us/run, sqlite3/console %.3f "
        "(%.3f-%.3f); peak memory %.2f MiB, sqlite3/console %.3f\n",
        median(sqlite3_times) * 1e6, median(sqlite3_ratios),
        *std::min_element(sqlite3_ratios.begin(), sqlite3_ratios.end()),
        *std::max_element(sqlite3_ratios.begin(), sqlite3_ratios.end()),
        static_cast<double>(sqlite3_peak_kib) / 1024.0,
        static_cast<double>(sqlite3_peak_kib) /
            static_cast<double>(console_peak_kib));
  } else {
    std::printf("sqlite3: not given (bench/run passes it when installed)\n");
  }
  std::fflush(stdout);
  return true;
}

/// The WebAssembly console under node against the native one on the same
/// long matrix run, in alternation. Start-up is taken off each: a session of
/// "!" alone is timed beside every run. The ratio is the native time over
/// the WebAssembly one's.
bool run_wasm_comparison(const Settings& settings) {
  const unsigned long long frames =
      static_cast<unsigned long long>(settings.wasm_frames);
  const Scenario run = {
      "matrix",
      "setmatrix " + std::to_string(frames) + " setpower 1 ;-)matrix !", 1, "",
      256ull * frames};
  const Scenario quit = {"start-up", "!\n", 1, "", 0};
  const int run_fd = make_input_file(run);
  const int quit_fd = make_input_file(quit);
  if (run_fd < 0 || quit_fd < 0) {
    std::perror("pipe_bench: temporary input file");
    return false;
  }
  const std::vector<std::string> native = {settings.console_path};
  const std::vector<std::string> wasm = {settings.wasm_path};

  // Untimed sessions of "!" put both in the page cache and give the bytes.
  Run native_quit;
  Run wasm_quit;
  bool ok = run_child(native, quit_fd, settings, &native_quit) &&
            run_child(wasm, quit_fd, settings, &wasm_quit) &&
            check_bytes("the WebAssembly console", quit.name, wasm_quit.bytes,
                        native_quit.bytes);
  std::vector<double> native_rates;
  std::vector<double> wasm_rates;
  std::vector<double> ratios;
  std::vector<double> wasm_startups;
  unsigned long long bytes = 0;
  for (int round = 0; ok && round < settings.rounds; ++round) {
    Run native_run;
    Run wasm_run;
    ok = run_child(native, run_fd, settings, &native_run) &&
         run_child(native, quit_fd, settings, &native_quit) &&
         run_child(wasm, run_fd, settings, &wasm_run) &&
         run_child(wasm, quit_fd, settings, &wasm_quit) &&
         check_bytes("the WebAssembly console", run.name, wasm_run.bytes,
                     native_run.bytes);
    if (ok && native_run.bytes < run.minimum_bytes) {
      std::fprintf(stderr, "pipe_bench: the console wrote %llu bytes\n",
                   native_run.bytes);
      ok = false;
    }
    if (!ok) break;
    bytes = native_run.bytes;
    const double native_seconds = native_run.seconds - native_quit.seconds;
    const double wasm_seconds = wasm_run.seconds - wasm_quit.seconds;
    native_rates.push_back(static_cast<double>(bytes) / native_seconds);
    wasm_rates.push_back(static_cast<double>(bytes) / wasm_seconds);
    ratios.push_back(native_seconds / wasm_seconds);
    wasm_startups.push_back(wasm_quit.seconds);
  }
  close(run_fd);
  close(quit_fd);
  if (!ok) return false;

  std::printf("%-8s %12s %12s %12s %7s  %11s %12s\n", "scenario", "bytes",
              "wasm", "native", "ratio", "ratio range", "wasm start");
  char startup[32];
  std::snprintf(startup, sizeof startup, "%.0f ms",
                median(wasm_startups) * 1e3);
  std::printf("%-8s %12llu %12s %12s %7.3f  %5.3f-%5.3f %12s\n", run.name,
              bytes, format_rate(median(wasm_rates)).c_str(),
              format_rate(median(native_rates)).c_str(), median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), startup);
  std::printf(
      "%llu frames; each run's time less that of a session of \"!\" alone "
      "started the same way; ratio = native time / WebAssembly time, median "
      "of %d rounds\n",
      frames, settings.rounds);
  std::fflush(stdout);
  return true;
}

/// Reads "A,B" into two CPU numbers.
bool parse_cpus(const char* text, Settings* settings) {
  int a = -1;
  int b = -1;
  char extra = 0;
  if (std::sscanf(text, "%d,%d%c", &a, &b, &extra) != 2 || a < 0 || b < 0 ||
      a >= CPU_SETSIZE || b >= CPU_SETSIZE) {
    return false;
  }
  settings->writer_cpu = a;
  settings->reader_cpu = b;
  return true;
}

void print_usage() {
  std::fprintf(stderr,
               "usage: pipe_bench --console PATH --baseline PATH "
               "[--sqlite3 PATH] [--rounds N] [--cpus WRITER,READER]\n"
               "       pipe_bench --console PATH --wasm BELVRAND_MJS "
               "[--frames N] [--rounds N] [--cpus ...]\n"
               "  --sqlite3 adds the sqlite3 shell as a second start-up "
               "yardstick.\n"
               "  --wasm times the WebAssembly console under node against "
               "the console on one\n"
               "  long matrix run (--frames, 20000000 by default), start-up "
               "taken off.\n"
               "  WRITER runs the console and the baseline, READER reads the "
               "pipe; the default\n"
               "  is the first two allowed CPUs. BELVRAND_BENCH_CPUS and "
               "BELVRAND_BENCH_ROUNDS\n"
               "  set the same as the flags.\n");
}

bool parse_rounds(const char* text, Settings* settings) {
  char* end = nullptr;
  const long rounds = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || rounds < 1 || rounds > 1000) return false;
  settings->rounds = static_cast<int>(rounds);
  return true;
}

bool parse_arguments(int argc, char** argv, Settings* settings) {
  if (const char* cpus = std::getenv("BELVRAND_BENCH_CPUS")) {
    if (*cpus != '\0' && !parse_cpus(cpus, settings)) return false;
  }
  if (const char* rounds = std::getenv("BELVRAND_BENCH_ROUNDS")) {
    if (*rounds != '\0' && !parse_rounds(rounds, settings)) return false;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (flag == "--console") {
      settings->console_path = value;
    } else if (flag == "--baseline") {
      settings->baseline_path = value;
    } else if (flag == "--wasm") {
      settings->wasm_path = value;
    } else if (flag == "--frames") {
      char* end = nullptr;
      const long frames = std::strtol(value, &end, 10);
      if (end == value || *end != '\0' || frames < 1 || frames > 2000000000) {
        return false;
      }
      settings->wasm_frames = static_cast<int>(frames);
    } else if (flag == "--sqlite3") {
      settings->sqlite3_path = value;
    } else if (flag == "--rounds") {
      if (!parse_rounds(value, settings)) return false;
    } else if (flag == "--cpus") {
      if (!parse_cpus(value, settings)) return false;
    } else {
      return false;
    }
  }
  return !settings->console_path.empty() &&
         (!settings->baseline_path.empty() || !settings->wasm_path.empty());
}

/// Fills in the default CPUs (the first two this process may use) and pins
/// this process, the reader, to its CPU.
bool choose_cpus(Settings* settings) {
  if (settings->writer_cpu < 0) {
    const std::vector<int> cpus = allowed_cpus();
    if (cpus.empty()) {
      std::perror("pipe_bench: sched_getaffinity");
      return false;
    }
    settings->writer_cpu = cpus[0];
    settings->reader_cpu = cpus.size() > 1 ? cpus[1] : cpus[0];
  }
  if (settings->writer_cpu == settings->reader_cpu) {
    std::fprintf(stderr,
                 "pipe_bench: warning: writer and reader share CPU %d; the "
                 "figures measure time sharing, not a pipe between cores\n",
                 settings->writer_cpu);
  }
  if (!pin_to_cpu(settings->reader_cpu)) {
    std::fprintf(stderr, "pipe_bench: cannot pin the reader to CPU %d: %s\n",
                 settings->reader_cpu, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse_arguments(argc, argv, &settings)) {
    print_usage();
    return 2;
  }
  if (!choose_cpus(&settings)) return 1;
  if (!settings.wasm_path.empty()) {
    std::printf(
        "pinning: both consoles on CPU %d, reader on CPU %d; 64 KiB reads\n",
        settings.writer_cpu, settings.reader_cpu);
    return run_wasm_comparison(settings) ? 0 : 1;
  }
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) {
    std::perror("pipe_bench: /dev/null");
    return 1;
  }

  constexpr int kFrames = 2000000;
  constexpr int kLetterCycles = 500000;
  // Runs long enough to draw their progress several times: it shows after
  // half a second.
  constexpr int kProgressFrames = 16000000;
  constexpr int kShortRuns = 500000;
  const Scenario scenarios[] = {
      {"matrix",
       "setmatrix " + std::to_string(kFrames) + " setpower 1 ;-)matrix !", 1,
       "", 256ull * kFrames},
      {"progress",
       "setmatrix " + std::to_string(kProgressFrames) +
           " setpower 1 ;-)matrix !",
       1, "", 256ull * kProgressFrames, true},
      {"letter", ">>abcdef setmatrix 1 ", kLetterCycles, "!",
       257ull * kLetterCycles},
      // Many runs of one frame each, between their settings' answers: what
      // each run costs beside its frames.
      {"runs", "setmatrix 1 setpower 1 ;-)matrix ", kShortRuns, "!",
       257ull * kShortRuns},
  };

  int pipe_size = -1;
  int probe[2];
  if (pipe(probe) == 0) {
    pipe_size = fcntl(probe[0], F_GETPIPE_SZ);
    close(probe[0]);
    close(probe[1]);
  }
  std::printf(
      "pinning: console and baseline on CPU %d (as taskset -c %d), reader on "
      "CPU %d; pipe buffer %d KiB, 64 KiB reads\n",
      settings.writer_cpu, settings.writer_cpu, settings.reader_cpu,
      pipe_size / 1024);
  std::printf(
      "%d interleaved rounds each after one untimed counting run; rates and "
      "ratio are medians over rounds, RSS the peak over all runs\n",
      settings.rounds);
  std::printf("%-8s %12s %12s %12s %7s  %11s %9s %9s\n", "scenario", "bytes",
              "console", "baseline", "ratio", "ratio range", "RSS MiB",
              "base MiB");
  std::fflush(stdout);

  bool ok = true;
  for (const Scenario& scenario : scenarios) {
    ok = run_scenario(scenario, settings, null_fd) && ok;
  }
  constexpr int kSessions = 200;
  ok = run_startup(settings, kSessions, null_fd) && ok;
  close(null_fd);
  return ok ? 0 : 1;
}
