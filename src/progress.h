// The progress of a matrix run, for whoever watches it: a run may last hours
// and its frames go to a file or a pipe, where nothing shows how far it is.
#pragma once

#include <cstdint>

// One file a platform implements it: posix/progress.cpp and
// win32/progress.cpp draw a line on standard error when it is a terminal,
// wasm/progress.cpp tells the page's host how long the run is. None of them
// writes to standard output.

/// The lifetime of one matrix run that writes `frames` frames unless it is
/// stopped. The run counts each frame it writes; every kFramesPerLook frames
/// the platform may look at the clock and redraw. The destructor takes away
/// whatever was shown, however the run ended.
class RunProgress {
 public:
  /// Frames between two looks: 256 KiB of output, so that the clock costs
  /// nothing beside the frames.
  static constexpr std::uint32_t kFramesPerLook = 1024;

  explicit RunProgress(double frames);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  /// One more frame has been written.
  void count_frame() {
    if (--until_look_ == 0) {
      until_look_ = kFramesPerLook;
      written_ += kFramesPerLook;
      look(written_);
    }
  }

 private:
  /// `frames` frames have been written so far.
  void look(std::uint64_t frames);

  std::uint32_t until_look_ = kFramesPerLook;
  std::uint64_t written_ = 0;
};
