// Child-process runner for the end-to-end tests, over CreateProcess and
// anonymous pipes.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed, error " +
                             std::to_string(GetLastError()));
  }
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(
          CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &wide[0], static_cast<int>(wide.size()));
  return wide;
}

/// The Windows name of `path`. Under wine a Linux path such as "/dev/full"
/// or the build's "/.../belvrand.exe" is turned into its drive path, which
/// wine's own wine_get_dos_file_name gives.
std::wstring host_path(const std::string& path) {
  using ToDos = WCHAR* (*)(const char*);
  static const auto to_dos =
      reinterpret_cast<ToDos>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (path.empty() || path[0] != '/' || to_dos == nullptr) return widen(path);
  WCHAR* dos = to_dos(path.c_str());
  if (dos == nullptr) return widen(path);
  std::wstring converted(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return converted;
}

/// `argument` quoted for a command line that CommandLineToArgvW and the C
/// runtime split back into the same words.
std::wstring quote(const std::wstring& argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

/// A pipe whose one end the child inherits.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe pipe;
  check(CreatePipe(&pipe.read, &pipe.write, &inherit, 1 << 16) != 0,
        "CreatePipe");
  // Only the child's end is inherited.
  SetHandleInformation(child_reads ? pipe.write : pipe.read,
                       HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

void close_handle(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) {
    CloseHandle(*handle);
  }
  *handle = nullptr;
}

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
         nullptr;
}

/// CreateProcessW, tried again when it fails under wine with
/// ERROR_INTERNAL_ERROR: wine's answer when the new process ended during its
/// start-up, before any of the program ran, which a busy machine makes
/// happen now and then. Each retry is said on standard error, in the test's
/// output. Any other failure, or that one a fourth time, is returned as is.
bool create_process(const std::wstring& program, std::wstring* command_line,
                    BOOL inherit_handles, STARTUPINFOW* startup,
                    PROCESS_INFORMATION* process) {
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program.c_str(), &(*command_line)[0], nullptr, nullptr,
                       inherit_handles, 0, nullptr, nullptr, startup,
                       process) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || !under_wine() || attempt == kTries) {
      SetLastError(error);
      return false;
    }
    std::fprintf(stderr,
                 "CreateProcess failed with error %lu (ERROR_INTERNAL_ERROR), "
                 "as wine does when the new process ends during its start-up; "
                 "trying again (%d of %d)\n",
                 error, attempt + 1, kTries);
    std::fflush(stderr);
  }
}

/// Starts `path` with the three handles as its standard streams and returns
/// its process handle.
HANDLE start_program(const std::string& path, HANDLE in, HANDLE out, HANDLE err,
                     const ProcessOptions& options) {
  const std::wstring program = host_path(path);
  std::wstring command_line = quote(program);
  for (const std::string& argument : options.arguments) {
    command_line += L" " + quote(widen(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  check(create_process(program, &command_line, TRUE, &startup, &process),
        "CreateProcess");
  CloseHandle(process.hThread);
  return process.hProcess;
}

/// Reads `handle` to its end into `bytes`, under `lock`.
void collect(HANDLE handle, std::string* bytes, std::mutex* lock) {
  char buffer[64 * 1024];
  DWORD n = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
    const std::lock_guard<std::mutex> hold(*lock);
    bytes->append(buffer, n);
  }
}

long peak_memory_kib(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (K32GetProcessMemoryInfo(process, &counters, sizeof counters) == 0) {
    return -1;
  }
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

void store_exit_code(HANDLE process, ProcessResult* result) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  result->exit_code = static_cast<int>(code);
}

}  // namespace

bool programs_are_emulated() { return under_wine(); }

std::string native_path(const std::string& path) {
  const std::wstring wide = host_path(path);
  std::string narrow(static_cast<std::size_t>(WideCharToMultiByte(
                         CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                         nullptr, 0, nullptr, nullptr)),
                     '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      &narrow[0], static_cast<int>(narrow.size()), nullptr,
                      nullptr);
  return narrow;
}

namespace {

/// Starts `command`, a program of the Linux machine given by its path and
/// its arguments, without waiting for it: wine tells neither its end nor its
/// exit status. It is handed none of the test's handles.
void launch_host_program(const std::vector<std::string>& command) {
  const std::wstring program = host_path(command.at(0));
  std::wstring command_line = quote(program);
  for (std::size_t i = 1; i < command.size(); ++i) {
    command_line += L" " + quote(widen(command[i]));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  check(create_process(program, &command_line, FALSE, &startup, &process),
        "CreateProcess");
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

/// A name that no other test program running at the same time uses.
std::string unique_name(const std::string& prefix) {
  static int count = 0;
  return prefix + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64()) + "-" + std::to_string(count++);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

// Wine starts a Linux program for a Windows one, but does not hand it a
// Windows pipe, tell when it ends or pass its exit status back. So bash runs
// the program with its output in a file, then writes its exit status into a
// second one, which is waited for. bash first closes every descriptor past
// the standard three that wine left open, and the program gets none of
// wine's. PATH is the system's: wine's own is the Windows one.
HostResult run_host_program(const std::vector<std::string>& command) {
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
      "PATH=/usr/local/bin:/usr/bin:/bin; "
      "\"$@\" < /dev/null > \"$out\" 2> /dev/null; "
      "echo $? > \"$done.new\"; mv \"$done.new\" \"$done\"",
      "bash",
      output_file,
      done_file};
  shell.insert(shell.end(), command.begin(), command.end());
  launch_host_program(shell);
  const std::wstring done = host_path(done_file);
  const std::wstring output = host_path(output_file);
  // Generous, as the tests' own waits are: tmux and the other host programs
  // answer at once, but a loaded machine makes them slow.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  HostResult result;
  const auto read_file = [](const std::wstring& path) {
    std::string bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
      bytes.append(buffer, n);
    }
    CloseHandle(file);
    return bytes;
  };
  result.output = read_file(output);
  const std::string status = read_file(done);
  if (!status.empty()) result.status = std::atoi(status.c_str());
  DeleteFileW(output.c_str());
  DeleteFileW(done.c_str());
  return result;
}

// Ctrl-Z is made an ordinary character of the pane's terminal, so that it
// reaches wine's console instead of stopping wine.
std::string terminal_command(const std::string& program,
                             const std::string& redirection) {
  return "stty susp undef; exec env WINEDEBUG=-all WINEPREFIX=" +
         shell_quote(environment("WINEPREFIX")) + " " +
         shell_quote(BELVRAND_WINE) + " " + shell_quote(program) + redirection;
}

// The terminal tests drive wine's console with the Linux tmux, which wine
// can start for them.
const char* why_no_terminal_here() {
  if (!under_wine()) {
    return "the console tests drive wine's console with the Linux tmux";
  }
  if (environment("WINEPREFIX").empty()) return "WINEPREFIX is not set";
  return nullptr;
}

bool host_file_writable(const char* path) {
  const HANDLE file =
      CreateFileW(host_path(path).c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

ProcessResult run_program(const std::string& path, const std::string& input,
                          const ProcessOptions& options) {
  Pipe in = make_pipe(true);
  Pipe out = make_pipe(false);
  Pipe err = make_pipe(false);
  HANDLE child_out = out.write;
  if (options.stdout_path != nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    child_out = CreateFileW(host_path(options.stdout_path).c_str(),
                            GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
    check(child_out != INVALID_HANDLE_VALUE, "CreateFile");
  }
  HANDLE process =
      start_program(path, in.read, options.without_stdout ? nullptr : child_out,
                    err.write, options);
  if (child_out != out.write) CloseHandle(child_out);
  close_handle(&in.read);
  close_handle(&out.write);
  close_handle(&err.write);

  ProcessResult result;
  std::mutex lock;
  std::thread out_reader(collect, out.read, &result.out, &lock);
  std::thread err_reader(collect, err.read, &result.err, &lock);
  std::size_t written = 0;
  while (written < input.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(input.size() - written, 1 << 16));
    if (WriteFile(in.write, input.data() + written, chunk, &n, nullptr) == 0) {
      break;  // the reader has gone
    }
    written += n;
  }
  if (const char* hold_until = options.measure_memory_after) {
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        if (ends_with(result.out, hold_until)) break;
      }
      if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) break;
    }
    result.peak_rss_kib = peak_memory_kib(process);
  }
  close_handle(&in.write);
  out_reader.join();
  err_reader.join();
  close_handle(&out.read);
  close_handle(&err.read);
  WaitForSingleObject(process, INFINITE);
  store_exit_code(process, &result);
  CloseHandle(process);
  return result;
}

ProcessResult run_belvrand(const std::string& input,
                           const ProcessOptions& options) {
  return run_program(BELVRAND_BINARY, input, options);
}

// ---------------------------------------------------------------------------

struct ChildProcess::Handles {
  HANDLE process = nullptr;
  HANDLE to_child = nullptr;
  HANDLE from_out = nullptr;
  HANDLE from_err = nullptr;
};

ChildProcess::ChildProcess(const std::string& path,
                           const ProcessOptions& options)
    : handles_(new Handles) {
  Pipe in = make_pipe(true);
  Pipe out = make_pipe(false);
  Pipe err = make_pipe(false);
  try {
    handles_->process =
        start_program(path, in.read, out.write, err.write, options);
  } catch (const std::runtime_error&) {
    handles_->process = nullptr;
  }
  close_handle(&in.read);
  close_handle(&out.write);
  close_handle(&err.write);
  handles_->to_child = in.write;
  handles_->from_out = out.read;
  handles_->from_err = err.read;
}

ChildProcess::~ChildProcess() {
  close_input();
  close_output();
  close_handle(&handles_->from_err);
  if (handles_->process != nullptr) {
    TerminateProcess(handles_->process, 1);
    WaitForSingleObject(handles_->process, INFINITE);
    close_handle(&handles_->process);
  }
}

bool ChildProcess::started() const { return handles_->process != nullptr; }

bool ChildProcess::write_input(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    if (WriteFile(handles_->to_child, bytes.data() + written,
                  static_cast<DWORD>(bytes.size() - written), &n,
                  nullptr) == 0) {
      return false;
    }
    written += n;
  }
  return true;
}

void ChildProcess::close_input() { close_handle(&handles_->to_child); }

namespace {

/// Appends what the pipe holds now to `got`, without waiting. False once the
/// pipe has ended.
bool take_available(HANDLE pipe, std::string* got) {
  DWORD available = 0;
  if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
    return false;
  }
  if (available == 0) return true;
  std::string buffer(available, '\0');
  DWORD n = 0;
  if (ReadFile(pipe, &buffer[0], available, &n, nullptr) == 0) return false;
  got->append(buffer, 0, n);
  return true;
}

}  // namespace

std::string ChildProcess::read_output_until_silent(
    std::chrono::milliseconds silence) {
  std::string got;
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < silence) {
    const std::size_t before = got.size();
    if (!take_available(handles_->from_out, &got)) break;
    if (got.size() != before) quiet_since = std::chrono::steady_clock::now();
    Sleep(1);
  }
  return got;
}

std::string ChildProcess::read_output(std::size_t size,
                                      std::chrono::milliseconds timeout) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
    if (!take_available(handles_->from_out, &got)) break;
    Sleep(1);
  }
  return got;
}

bool ChildProcess::skip_output(std::size_t size) {
  std::string buffer(64 * 1024, '\0');
  for (std::size_t received = 0; received < size;) {
    DWORD n = 0;
    if (ReadFile(handles_->from_out, &buffer[0],
                 static_cast<DWORD>(buffer.size()), &n, nullptr) == 0 ||
        n == 0) {
      return false;
    }
    received += n;
  }
  return true;
}

void ChildProcess::close_output() { close_handle(&handles_->from_out); }

std::string ChildProcess::read_error() {
  std::string got;
  std::mutex lock;
  collect(handles_->from_err, &got, &lock);
  return got;
}

bool ChildProcess::interrupt() { return false; }

bool ChildProcess::wait_exit(std::chrono::milliseconds timeout,
                             ProcessResult* result) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string drained;
  while (WaitForSingleObject(handles_->process, 1) != WAIT_OBJECT_0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Output is drained meanwhile, so that a program that goes on writing
    // runs on instead of blocking, and is caught by the bound.
    if (handles_->from_out != nullptr) {
      take_available(handles_->from_out, &drained);
      drained.clear();
    }
  }
  store_exit_code(handles_->process, result);
  close_handle(&handles_->process);
  return true;
}
