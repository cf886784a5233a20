// The console's terminal on the standard streams, as the program runs there:
// the one terminal that the commands use, the wiring of terminal.h's buffers
// to the platform's streams, line editor and Ctrl-C, and the report of a
// failed stream on standard error.
#pragma once

#include "terminal.h"

/// The terminal that the console's commands read and write: on standard input
/// and standard output, or on the streams a test attaches it to.
extern Terminal standard_terminal;
inline Terminal& terminal() { return standard_terminal; }

/// Starts the terminal over on standard input and standard output, read and
/// written as they are.
void attach_standard_terminal();

/// Starts the terminal over on standard input and standard output as the
/// console runs there: through the line editor when both are terminals that
/// can edit, and with Ctrl-C caught when standard input is a terminal.
void attach_interactive_terminal();

/// Flushes the terminal, closes the line editor and reports a stream failure
/// on standard error. Returns the process exit status: 0 when every byte was
/// written and read cleanly, 1 otherwise.
int finish_standard_terminal();
