// The letter transcription: the letters of a ">>" word advanced by one code.
#include "console.h"
#include "terminal.h"

// The scan covers the whole buffer, not just the current word: bytes left
// past its zero byte by earlier, longer words are picked on purpose. It stops
// where no word has ever reached, since nothing is picked before a zero byte.
void CConsole::letter() {
  // Every entry's code is its letter widened with its sign, plus one, and its
  // transcription byte is the code's low byte. Entries this call does not
  // reach keep their letters, so the codes an earlier call derived for them
  // still hold; only the first call derives all 256. The first call is told
  // by entry 255, whose letter is never written (at most 253 are picked) and
  // whose code is 1 after any call.
  const auto derive = [this](int m) {
    lettercodes[m] = letters[m] + 1;
    transcription[m] = static_cast<unsigned char>(lettercodes[m]);
  };
  if (lettercodes[255] != 1) {
    for (int m = 0; m < 256; ++m) derive(m);
  }
  int wordplacement = -1;
  const int end = command_extent();
  for (int k = 3; k < end; ++k) {
    if (ordre[k - 1] != '/' && ordre[k] != 0) {
      letters[++wordplacement] = ordre[k - 1];
      derive(wordplacement);
    }
  }
  Terminal& term = terminal();
  term.put_bytes(transcription, sizeof transcription);
  term.put('\n');
}
