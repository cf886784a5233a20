// The Ctrl-C flag's type on Windows.
#pragma once

#include <atomic>

/// Set by the console's control handler, which Windows runs on a thread of
/// its own: an atomic, so that the console's thread sees the store.
using InterruptFlag = std::atomic<int>;
