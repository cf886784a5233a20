// What TERM says of the terminal, for the two that move its cursor: the line
// editor and the progress line.
#pragma once

#include <cstdlib>
#include <cstring>

/// True when TERM names a terminal that moves its cursor: set, not empty, and
/// not "dumb", which shows what it is sent and nothing more.
inline bool terminal_moves_cursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}
