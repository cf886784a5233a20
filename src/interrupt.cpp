// The interrupt flag, and the request that a platform's handler records;
// a run or a line editor takes it (interrupt.h).
#include "interrupt.h"

namespace interrupt_internal {
InterruptFlag pending{0};
}  // namespace interrupt_internal

void request_interrupt() { interrupt_internal::pending.store(1); }
