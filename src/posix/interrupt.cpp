// The SIGINT handler, which records the request in the interrupt flag.
#include "interrupt.h"

#include <signal.h>

#include "signal_guard.h"

namespace {

bool handler_installed = false;

void on_interrupt(int) { request_interrupt(); }

// Without SA_RESTART (set_signal_handler): the line editor's blocked read
// returns and sees the key at once.
void arm(int extra_flags) {
  set_signal_handler(SIGINT, on_interrupt, extra_flags);
}

}  // namespace

void catch_interrupts() {
  if (handler_installed) return;
  const SignalHandler current = signal_handler(SIGINT);
  if (current == SIG_ERR || current == SIG_IGN) return;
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
