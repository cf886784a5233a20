// What the Windows files share about the console: its modes, kept to be
// restored on every way out, and the Ctrl-C that may cancel a console read.
#pragma once

#include <windows.h>

/// Records the modes of the console's input and output as found, before the
/// line editor changes them.
void save_console_modes(HANDLE input, HANDLE output);

/// Puts back the modes that save_console_modes() recorded, if any. Safe to
/// call from the control handler's thread.
void restore_console_modes();

/// After a console read gave nothing: whether a Ctrl-C cancelled it. The
/// handler runs on a thread of its own and may come a little after the read
/// returns, so it is waited for a short while. Takes the request.
bool console_read_was_interrupted();

/// An event that the control handler sets at each Ctrl-C, for a reader of
/// the console's key events to wait on beside the console; nullptr before
/// catch_interrupts() has made it.
HANDLE interrupt_event();

/// True when `handle` is a console (GetConsoleMode succeeds). Unlike isatty,
/// false for the NUL device.
bool is_console(HANDLE handle);
