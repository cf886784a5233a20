// Ctrl-C in WebAssembly: the host owns the key and writes the flag; the
// program tells it where the flag is and when a run may be ended by a second
// Ctrl-C.
#include "interrupt.h"

#include "page_imports.h"

namespace {

bool watch_installed = false;

}  // namespace

void catch_interrupts() {
  if (watch_installed) return;
  belvrand_interrupt_flag(&interrupt_internal::pending);
  watch_installed = true;
}

InterruptibleRun::InterruptibleRun() {
  // Cleared before the host hears of the run, so a Ctrl-C in between still
  // stops it rather than ending the program.
  take_interrupt();
  if (watch_installed) belvrand_run_begins();
}

InterruptibleRun::~InterruptibleRun() {
  if (watch_installed) belvrand_run_ends();
}
