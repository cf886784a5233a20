// The command line: the two options that a packaged tool answers.
#pragma once

/// Answers `belvrand --help` and `belvrand --version` on standard output and
/// any other argument with a one-line usage on standard error, and returns
/// the exit status: 0 for the two options, 1 when their answer cannot be
/// written, 2 for anything else. Call it only when there are arguments; the
/// console then reads nothing.
int answer_command_line(int argc, char** argv);
