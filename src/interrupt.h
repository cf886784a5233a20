// Ctrl-C as a request to stop the running matrix animation, not the program.
#pragma once

// One file a platform implements it: posix/interrupt.cpp over SIGINT,
// win32/interrupt.cpp over the console's control handler. Each gives the
// flag's type in its interrupt_flag.h.
#include "interrupt_flag.h"

namespace interrupt_internal {
extern InterruptFlag pending;
}  // namespace interrupt_internal

/// Catches Ctrl-C unless it was ignored at start, when it stays ignored. For
/// a program whose standard input is a terminal: elsewhere Ctrl-C keeps its
/// default action, as for any filter. The handler only records the request.
void catch_interrupts();

/// True when Ctrl-C has been pressed and nothing has taken the request yet.
inline bool interrupt_requested() { return interrupt_internal::pending != 0; }

/// Records a request as Ctrl-C does; for tests and in-memory runs.
void request_interrupt();

/// Clears the request and says whether there was one.
bool take_interrupt();

/// The lifetime of one matrix run. It starts with no request, so a Ctrl-C
/// pressed at the prompt never stops a later run. While it lasts the handler
/// is armed for one shot: a second Ctrl-C before the run has stopped ends the
/// program as it would without the handler. The destructor re-arms it.
class InterruptibleRun {
 public:
  InterruptibleRun();
  ~InterruptibleRun();
  InterruptibleRun(const InterruptibleRun&) = delete;
  InterruptibleRun& operator=(const InterruptibleRun&) = delete;
};
