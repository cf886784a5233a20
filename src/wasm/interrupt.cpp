// Ctrl-C in WebAssembly: the host owns the key and writes the flag; the
// program tells it where the flag is and when a run may be ended by a second
// Ctrl-C.
#include "interrupt.h"

#include "page_imports.h"

namespace interrupt_internal {
InterruptFlag pending = 0;
}  // namespace interrupt_internal

namespace {

bool watch_installed = false;

}  // namespace

void catch_interrupts() {
  if (watch_installed) return;
  belvrand_interrupt_flag(&interrupt_internal::pending);
  watch_installed = true;
}

void request_interrupt() { interrupt_internal::pending = 1; }

bool take_interrupt() {
  const bool requested = interrupt_internal::pending != 0;
  interrupt_internal::pending = 0;
  return requested;
}

InterruptibleRun::InterruptibleRun() {
  // Cleared before the host hears of the run, so a Ctrl-C in between still
  // stops it rather than ending the program.
  interrupt_internal::pending = 0;
  if (watch_installed) belvrand_run_begins();
}

InterruptibleRun::~InterruptibleRun() {
  if (watch_installed) belvrand_run_ends();
}
