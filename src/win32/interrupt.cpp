// Ctrl-C on Windows: the console's control handler, which records the
// request in the interrupt flag, and the console's modes that it restores.
#include "interrupt.h"

#include <windows.h>

#include <atomic>

#include "console_control.h"

namespace {

bool handler_installed = false;
HANDLE ctrl_c_event = nullptr;  // set at each Ctrl-C
// True during a matrix run, when a second Ctrl-C ends the program.
std::atomic<bool> one_shot{false};

struct ConsoleModes {
  std::atomic<bool> saved{false};
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
};
ConsoleModes found_modes;

// Windows calls this on a thread of its own. Ctrl-C records the request and
// is taken as handled. A second one during a run ends the process as the
// default handler does on Windows, with STATUS_CONTROL_C_EXIT (wine's own
// default would exit with 0). Ctrl-Break and the closing of the window go on
// to the default handler. The console's modes are put back first.
BOOL WINAPI on_control(DWORD event) {
  if (event == CTRL_C_EVENT) {
    if (!one_shot.load() || interrupt_internal::pending.exchange(1) == 0) {
      request_interrupt();
      if (ctrl_c_event != nullptr) SetEvent(ctrl_c_event);
      return TRUE;
    }
    restore_console_modes();
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  restore_console_modes();
  return FALSE;
}

}  // namespace

// A Ctrl-C disabled at start (SetConsoleCtrlHandler(NULL, TRUE) inherited
// from the parent) stays disabled: Windows then calls no handler for it, and
// nothing here turns it back on.
void catch_interrupts() {
  if (handler_installed) return;
  ctrl_c_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  handler_installed = SetConsoleCtrlHandler(on_control, TRUE) != 0;
}

InterruptibleRun::InterruptibleRun() {
  // Cleared before the one-shot arming, so a Ctrl-C in between still stops
  // the run and leaves the handler armed.
  take_interrupt();
  one_shot = true;
}

InterruptibleRun::~InterruptibleRun() { one_shot = false; }

void save_console_modes(HANDLE input, HANDLE output) {
  if (found_modes.saved) return;
  if (GetConsoleMode(input, &found_modes.input_mode) == 0 ||
      GetConsoleMode(output, &found_modes.output_mode) == 0) {
    return;
  }
  found_modes.input = input;
  found_modes.output = output;
  found_modes.saved = true;
}

void restore_console_modes() {
  if (!found_modes.saved) return;
  SetConsoleMode(found_modes.input, found_modes.input_mode);
  SetConsoleMode(found_modes.output, found_modes.output_mode);
}

bool console_read_was_interrupted() {
  for (int wait = 0; wait < 20; ++wait) {
    if (take_interrupt()) return true;
    Sleep(10);
  }
  return take_interrupt();
}

HANDLE interrupt_event() { return ctrl_c_event; }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}
