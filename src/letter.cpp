// The letter transcription: the letters of a ">>" word advanced by one code.
#include <cstdint>
#include <cstring>

#include "console.h"
#include "terminal.h"

namespace {

/// One past the last non-zero byte of the 256-byte buffer. Nothing at or past
/// it can be picked, and a short word after short words ends the scan early.
int used_length(const signed char* buffer) {
  int end = 256;
  for (; end > 0; end -= 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, buffer + end - 8, sizeof chunk);
    if (chunk != 0) break;
  }
  while (end > 0 && buffer[end - 1] == 0) --end;
  return end;
}

}  // namespace

// The scan covers the whole buffer, not just the current word: bytes left
// past its zero byte by earlier, longer words are picked on purpose.
void CConsole::letter() {
  int wordplacement = -1;
  const int end = used_length(ordre);
  for (int k = 3; k < end; ++k) {
    if (ordre[k - 1] != '/' && ordre[k] != 0) {
      letters[++wordplacement] = ordre[k - 1];
    }
  }
  for (int m = 0; m < 256; ++m) {
    lettercodes[m] = letters[m] + 1;  // signed char widens with its sign
    transcription[m] = static_cast<unsigned char>(lettercodes[m]);
  }
  Terminal& term = terminal();
  term.put_bytes(transcription, sizeof transcription);
  term.put('\n');
}
