// The console object: every piece of the program's state and its operations.
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559,
              "matrix cells are IEEE 754 binary64 values");
// Every step of the matrix rule rounds to binary64. Wider intermediates (the
// x87 unit of 32-bit x86 without SSE2 arithmetic) would round cell * 3.0 + 1.0
// once instead of twice and give other cells.
static_assert(FLT_EVAL_METHOD == 0,
              "double arithmetic must round every operation to binary64");

/// All state of the program. The one instance is zero at start (static
/// storage) and is never reset, so bytes left by one command stay visible to
/// the next. The operations take no arguments and talk through the members.
class CConsole {
 public:
  /// The command loop: banner, then one word per cycle until a word that
  /// begins with "!" or the end of input.
  void console();
  /// One run of the matrix animation, as long as the two settings ask.
  void matrix();
  /// Builds one frame from matrixcells into showbytes and prints it.
  void affichagematrix();
  /// Advances every matrix cell by one generation.
  void generermatrix();
  /// Prints the 256-byte transcription of the letters picked from ordre.
  void letter();

  signed char ordre[256];
  std::int32_t lettercodes[256];
  unsigned char transcription[256];
  signed char letters[256];
  bool askconsole;
  bool quit;
  double matrixcells[256];
  std::int32_t seedcount;
  signed char showbytes[256];
  std::int32_t matrixtime;
  std::int32_t processorspeed;
};

extern CConsole BelvrandConsole;

/// One past the farthest position of ordre that a command word and its zero
/// byte have reached since the program started. The command loop reads ordre
/// through the terminal's word reader alone, so from there on ordre is still
/// zero and letter()'s scan can stop there.
int command_extent();
