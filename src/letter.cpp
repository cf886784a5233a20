// The letter transcription: the letters of a ">>" word advanced by one code.
#include <cstring>

#include "console.h"
#include "standard_terminal.h"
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
  // The earlier transcription goes out first and the entries picked now are
  // mended in both copies: copying bytes just stored one by one would wait
  // for those stores.
  Terminal& term = terminal();
  char* out = term.put_space(sizeof transcription);
  std::memcpy(out, transcription, sizeof transcription);
  int wordplacement = -1;
  const int end = command_extent();
  for (int k = 3; k < end; ++k) {
    if (ordre[k - 1] != '/' && ordre[k] != 0) {
      letters[++wordplacement] = ordre[k - 1];
      derive(wordplacement);
      out[wordplacement] = static_cast<char>(transcription[wordplacement]);
    }
  }
  term.put('\n');
}
