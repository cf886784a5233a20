// libFuzzer target: runs the command loop on arbitrary input held in memory.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "../tests/memory_streams.h"
#include "console.h"
#include "terminal.h"

namespace {

// Long matrix runs stop at the first write past this many bytes.
constexpr std::size_t kOutputLimit = 4 * 1024 * 1024;

constexpr char kBanner[] =
    "Console de commande Belvrand version Alpha 0.1. Tapez ? pour de l'aide.\n";

// The console under test, zeroed again before every run.
CConsole console;

struct Run {
  std::string output;
  bool output_failed;
  bool input_consumed;  // the source handed out every byte
};

// Runs a fresh console on `input`, handed out `piece` bytes per read.
Run run_console(const std::string& input, std::size_t piece) {
  console = CConsole{};
  MemorySource source(input, piece);
  MemorySink sink(kOutputLimit);
  ScopedMemoryTerminal scoped(&source, &sink);
  console.askconsole = true;
  console.console();
  terminal().flush();
  return Run{sink.bytes(), terminal().output_failed(),
             source.consumed() == input.size()};
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The input's length picks a small piece size, so that words and entries
  // are split across reads in many different places.
  const std::size_t small_piece = 1 + size % 13;
  const Run whole = run_console(input, input.size() + 1);
  const Run pieces = run_console(input, small_piece);

  for (const Run* run : {&whole, &pieces}) {
    // The banner is the first thing printed and always fits in the sink.
    check(starts_with(run->output, kBanner));
    check(run->output.size() <= kOutputLimit);
    if (!run->output_failed) {
      // Every answer, frame run and transcription ends with a line end.
      check(run->output.back() == '\n');
      // Only a word beginning with "!" stops the loop before the input ends.
      check(run->input_consumed || input.find('!') != std::string::npos);
    }
  }
  // How the input is split into reads must not change what is printed. The
  // sink keeps a prefix of the full output, cut where a write was refused.
  check(whole.output_failed == pieces.output_failed);
  if (whole.output_failed) {
    const std::string& shorter = whole.output.size() < pieces.output.size()
                                     ? whole.output
                                     : pieces.output;
    const std::string& longer =
        &shorter == &whole.output ? pieces.output : whole.output;
    check(starts_with(longer, shorter));
  } else {
    check(whole.output == pieces.output);
  }
  return 0;
}
