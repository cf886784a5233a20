// The matrix animation: frames built from the 256 cells, and their generations.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "interrupt.h"
#include "progress.h"
#include "standard_streams.h"
#include "standard_terminal.h"
#include "terminal.h"

namespace {

/// The byte operation chosen by a frame's selector value (1 to 65). Value 22
/// has no operation, which puts the OR masks 0x04 to 0x0E at 23 to 33.
unsigned char apply_selector(int selector, unsigned char b) {
  int value = b;
  if (selector == 1) {
    value &= 0x0F;
  } else if (selector == 2) {
    value = 0x00;
  } else if (selector <= 16) {
    value &= selector - 2;
  } else if (selector == 17) {
    value |= 0x0F;
  } else if (selector == 18 || selector == 22 || selector == 35) {
    // unchanged
  } else if (selector <= 21) {
    value |= selector - 18;
  } else if (selector <= 33) {
    value |= selector - 19;
  } else if (selector == 34) {
    value ^= 0x0F;
  } else if (selector <= 49) {
    value ^= selector - 35;
  } else {
    value = ~value;
  }
  return static_cast<unsigned char>(value);
}

/// The low byte of a cell truncated toward zero. Cells are whole numbers
/// within the 32-bit range (cell 0 is set from the 32-bit seed counter, the
/// others never exceed 127), so the 64-bit conversion is always defined.
unsigned char low_byte(double cell) {
  return static_cast<unsigned char>(static_cast<std::int64_t>(cell));
}

/// Whether a run goes on to its next frame: not once the output has failed
/// or Ctrl-C has asked it to stop.
bool next_frame_wanted(const Terminal& term) {
  return !term.output_failed() && !interrupt_requested();
}

double next_generation(double cell) {
  cell = cell * 3.0 + 1.0;
  while (cell > 127.0) cell -= 127.0;
  return cell;
}

/// frames[b] is the frame printed when cells 1 to 255 all have the low byte b.
/// Cell 0 does not matter: position 0 always prints 0x00.
struct FrameTable {
  unsigned char frames[256][256];
};

// Filled by the first run that needs it, so a session without one never
// touches its 64 KiB. The console runs on one thread: a plain flag says
// whether it is filled.
FrameTable uniform_frames;
bool uniform_frames_filled = false;

const FrameTable& frame_table() {
  if (!uniform_frames_filled) {
    for (int b = 0; b < 256; ++b) {
      for (int j = 0; j < 256; ++j) {
        uniform_frames.frames[b][j] =
            apply_selector((j + 1) % 65 + 1, static_cast<unsigned char>(b));
      }
    }
    uniform_frames_filled = true;
  }
  return uniform_frames;
}

/// Runs the frames of a run whose cells 1 to 255 hold one value, as they do
/// from the start (the seeding step writes cell 0 alone). One generation of
/// that value stands for 255 identical ones and each frame is a table copy,
/// so the run goes at the speed of the output. Leaves the cells and showbytes
/// exactly as the frame-by-frame rule does, also when it stops early. Returns
/// whether it ran all its frames.
bool run_uniform_frames(CConsole* console, Terminal* term, double end,
                        double step, RunProgress* progress) {
  const FrameTable& table = frame_table();
  double first = console->matrixcells[0];
  double rest = console->matrixcells[1];
  const unsigned char* frame = nullptr;
  double longi = 0.0;
  for (; longi < end && next_frame_wanted(*term); longi += step) {
    frame = table.frames[low_byte(rest)];
    term->put_bytes(frame, 256);
    progress->count_frame();
    first = next_generation(first);
    rest = next_generation(rest);
  }
  if (frame != nullptr) {
    std::memcpy(console->showbytes, frame, 256);
    console->matrixcells[0] = first;
    std::fill(console->matrixcells + 1, console->matrixcells + 256, rest);
  }
  return !(longi < end);
}

}  // namespace

void CConsole::matrix() {
  Terminal& term = terminal();
  // With a positive length and no positive speed the run could never end.
  if (matrixtime > 0 && processorspeed <= 0) {
    term.put_text(
        "Animation impossible : la vitesse de calcul doit etre positive.\n");
    return;
  }
  // Seeding: cell 0 takes the next value of the rising counter. The unsigned
  // step wraps instead of overflowing after 2^31 runs.
  seedcount = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int32_t>(matrixcells[0])) +
      1u);
  matrixcells[0] = seedcount;

  const double end = matrixtime;
  const double step = processorspeed;
  bool finished;
  // Where a host watches the writes (the page's worker), the output is
  // emptied at both ends of the run, so that it sees the frames begin and
  // end at a write: the bytes are the same, only the writes fall there.
  const bool apart = runs_written_apart();
  if (apart) term.flush();
  {
    // The loop's count: the quotient of the two settings rounded up (the
    // speed is positive whenever the length is).
    const std::int64_t length = matrixtime;
    const std::int64_t speed = processorspeed;
    RunProgress progress(
        length > 0 ? static_cast<double>((length + speed - 1) / speed) : 0.0);
    const InterruptibleRun run;
    if (std::memcmp(matrixcells + 1, matrixcells + 2, 254 * sizeof(double)) ==
        0) {
      finished = run_uniform_frames(this, &term, end, step, &progress);
    } else {
      double longi = 0.0;
      for (; longi < end && next_frame_wanted(term); longi += step) {
        affichagematrix();
        generermatrix();
        progress.count_frame();
      }
      finished = !(longi < end);
    }
    if (apart) term.flush();
  }
  term.put('\n');
  // A run cut short by Ctrl-C says so; the console then reads the next word.
  if (!finished && take_interrupt()) term.put_text("Animation interrompue.\n");
}

void CConsole::affichagematrix() {
  Terminal& term = terminal();
  for (int i = 0; i < 256; ++i) {
    showbytes[i] = static_cast<signed char>(low_byte(matrixcells[i]));
  }
  int selector = 1;
  for (int j = 0; j < 256; ++j) {
    ++selector;
    showbytes[j] = static_cast<signed char>(
        apply_selector(selector, static_cast<unsigned char>(showbytes[j])));
    if (selector == 65) selector = 0;
    term.put(showbytes[j]);
  }
}

void CConsole::generermatrix() {
  for (double& cell : matrixcells) cell = next_generation(cell);
}
