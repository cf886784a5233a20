// The signal actions, read and set with sigaction(2): the one file of the
// program that calls it.
#include "signal_guard.h"

#include <signal.h>

bool set_signal_handler(int signo, SignalHandler handler, int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return sigaction(signo, &action, nullptr) == 0;
}

SignalHandler signal_handler(int signo) {
  struct sigaction current {};
  if (sigaction(signo, nullptr, &current) != 0) return SIG_ERR;
  return current.sa_handler;
}

bool guard_signal(int signo, SignalHandler handler, int flags) {
  return signal_handler(signo) == SIG_DFL &&
         set_signal_handler(signo, handler, flags);
}

void unguard_signal(int signo, SignalHandler handler) {
  if (signal_handler(signo) == handler) set_signal_handler(signo, SIG_DFL);
}
