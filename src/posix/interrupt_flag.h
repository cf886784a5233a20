// The Ctrl-C flag's type on POSIX systems.
#pragma once

#include <csignal>

/// Set by the SIGINT handler: the one type a signal handler may write.
using InterruptFlag = volatile std::sig_atomic_t;
