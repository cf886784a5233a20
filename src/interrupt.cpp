// The interrupt flag, and the request that a platform's handler records and
// a run or a line editor takes.
#include "interrupt.h"

namespace interrupt_internal {
InterruptFlag pending{0};
}  // namespace interrupt_internal

void request_interrupt() { interrupt_internal::pending.store(1); }

bool take_interrupt() { return interrupt_internal::pending.exchange(0) != 0; }
