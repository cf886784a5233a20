// The words of a matrix run's progress, the same on every platform that
// shows them, and when they are shown.
#pragma once

#include <cstddef>
#include <cstdint>

/// Seconds a run lasts before its progress shows: a shorter run shows none.
constexpr double kProgressFirstShow = 0.5;

/// The least seconds between two drawings: at most five a second.
constexpr double kProgressRedraw = 0.2;

/// Room for the longest progress text, whatever the figures.
constexpr std::size_t kProgressTextCapacity = 160;

/// Writes into `text` (kProgressTextCapacity bytes, no terminating null)
/// the progress of a run that has written `frames` of its `total` frames in
/// `elapsed` seconds, as at most `width` characters, and returns how many:
///   Animation : F / T images (P %), R Mo/s, reste D. Ctrl-C pour interrompre.
/// R is in millions of bytes a second, rounded down; D is the time left at
/// that rate, rounded up, or "?" before a frame has been written.
std::size_t progress_text(std::uint64_t frames, std::uint64_t total,
                          double elapsed, std::size_t width, char* text);
