// Line editing at a terminal: a byte source that hands the console one
// edited line at a time.
#pragma once

#include "terminal.h"

/// Starts the line editor when standard input and standard output are both
/// terminals, TERM names one that can edit (set, and not "dumb") and the
/// program was built with line editing; returns nullptr otherwise. Each line
/// reaches the console as the bytes typed and a "\n". History is kept in
/// memory only; no file is read or written. Ctrl-C discards the line being
/// typed. The terminal is left in the mode it was found in after every line,
/// when the editor closes, and when SIGTERM, SIGHUP, SIGQUIT or SIGTSTP come
/// while a line is being edited.
ByteSource* open_line_editor();

/// Ends line editing and puts the terminal back as it was found; does
/// nothing when no editor was started.
void close_line_editor();
