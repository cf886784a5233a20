// Line editing at a terminal: a byte source that hands the console one
// edited line at a time. One file a platform implements it:
// posix/line_editor.cpp over libedit, win32/line_editor.cpp over the Windows
// console's own line editing, and wasm/line_editor.cpp with no editor, as
// the host edits each line.
#pragma once

#include <cstddef>

#include "byte_stream.h"

/// Lines the line editor keeps for Up and Down, the oldest dropped first,
/// and that the history kept from one session to the next gives back. The
/// page's line editor keeps as many (rules.wasm gives it this).
constexpr int kHistoryLines = 1000;

/// The longest line that the history keeps from one session to the next, in
/// bytes of UTF-8 without its line end: what a terminal's own line editing
/// takes (4096 bytes with the line end). A longer line is recalled in its
/// session only. The page keeps the same (rules.wasm gives it this).
constexpr std::size_t kLongestHistoryLine = 4095;

/// Starts the line editor when standard input and standard output are both
/// terminals that can edit and the program was built with line editing;
/// returns nullptr otherwise, and also when the editor cannot be started
/// (posix/line_editor.cpp loads libedit only now, and may not find it). Each
/// line reaches the console as the bytes typed and its line end. Tab completes
/// the command words (complete_command_word). Ctrl-C discards the line being
/// typed. The terminal is left in the mode it was found in after every line and
/// when the editor closes; posix/line_editor.cpp and win32/line_editor.cpp say
/// which other ways out restore it too.
ByteSource* open_line_editor();

/// Ends line editing and puts the terminal back as it was found; does
/// nothing when no editor was started.
void close_line_editor();
