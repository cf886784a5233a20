// The SIGINT handler, which records the request in the interrupt flag.
#include "interrupt.h"

#include <signal.h>

namespace {

bool handler_installed = false;

void on_interrupt(int) { request_interrupt(); }

// No SA_RESTART: a read blocked on the terminal returns, so the line editor
// sees the key at once; every read and write loop goes on after EINTR.
void arm(int extra_flags) {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = extra_flags;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void catch_interrupts() {
  if (handler_installed) return;
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0 ||
      current.sa_handler == SIG_IGN) {
    return;
  }
  arm(0);
  handler_installed = true;
}

InterruptibleRun::InterruptibleRun() {
  // Cleared before the one-shot arming, so a Ctrl-C in between still stops
  // the run and leaves the handler armed.
  take_interrupt();
  if (handler_installed) arm(SA_RESETHAND);
}

InterruptibleRun::~InterruptibleRun() {
  if (handler_installed) arm(0);
}
