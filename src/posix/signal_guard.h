// The actions of the signals that the program takes over while it holds the
// terminal: Ctrl-C's, the line editor's and the progress line's, each set and
// given back the same way.
#pragma once

/// A signal's handler, or SIG_DFL or SIG_IGN.
using SignalHandler = void (*)(int);

/// Makes `handler` the action of `signo`, with `flags` (0 or SA_RESETHAND)
/// and no SA_RESTART: a read blocked on the terminal returns, so the program
/// can act at once, and every read and write loop goes on after EINTR.
/// Returns whether it was set. Safe in a signal handler.
bool set_signal_handler(int signo, SignalHandler handler, int flags = 0);

/// The handler of `signo` now, or SIG_ERR when it cannot be read.
SignalHandler signal_handler(int signo);

/// Makes `handler` the action of `signo` as set_signal_handler() does, but
/// only while the signal has its default action: one that the program was
/// started with ignored, or that is caught already, keeps its action. Returns
/// whether `handler` was set.
bool guard_signal(int signo, SignalHandler handler, int flags = 0);

/// Puts back the default action of `signo` when `handler` is still its
/// action; a handler set since stays.
void unguard_signal(int signo, SignalHandler handler);
