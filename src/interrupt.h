// Ctrl-C as a request to stop the running matrix animation, not the program.
#pragma once

#include <atomic>
#include <cstdint>

// The flag and its request are the same everywhere (interrupt.cpp); who sets
// it is each platform's, in one file: posix/interrupt.cpp over SIGINT,
// win32/interrupt.cpp over the console's control handler, which Windows runs
// on a thread of its own, wasm/interrupt.cpp over the host, which writes the
// flag in linear memory between the program's own loads.

/// A lock-free atomic: a signal handler may set it, another thread's store is
/// seen, and every frame reads it again from memory. 32 bits, as the
/// WebAssembly host writes it.
using InterruptFlag = std::atomic<std::int32_t>;
static_assert(InterruptFlag::is_always_lock_free,
              "a signal handler may set only a lock-free atomic");

namespace interrupt_internal {
extern InterruptFlag pending;
}  // namespace interrupt_internal

/// Catches Ctrl-C unless it was ignored at start, when it stays ignored. For
/// a program whose standard input is a terminal: elsewhere Ctrl-C keeps its
/// default action, as for any filter. The handler only records the request.
void catch_interrupts();

/// True when Ctrl-C has been pressed and nothing has taken the request yet.
inline bool interrupt_requested() {
  return interrupt_internal::pending.load(std::memory_order_relaxed) != 0;
}

/// Records a request, as Ctrl-C does: what the handlers call, and the tests.
void request_interrupt();

/// Clears the request and says whether there was one. Without a request it
/// only reads the flag: a request that comes after the read stays pending.
inline bool take_interrupt() {
  return interrupt_internal::pending.load(std::memory_order_relaxed) != 0 &&
         interrupt_internal::pending.exchange(0) != 0;
}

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
