// The operating system's side of the standard streams: standard input and
// standard output as byte streams, whether a run's frames go out in writes of
// their own, whether standard input is a terminal, and standard error. One
// file a platform implements it: posix/, win32/ or wasm/standard_streams.cpp;
// standard_terminal.cpp holds the two streams.
#pragma once

#include <cstddef>

#include "byte_stream.h"

/// Standard input, read as raw bytes: no translation of any kind.
class StandardInput final : public ByteSource {
 public:
  long read(char* data, std::size_t capacity) override;
};

/// Standard output, written as raw bytes, each block whole or not at all.
class StandardOutput final : public ByteSink {
 public:
  int write(const char* data, std::size_t size) override;
};

/// Whether a run's frames are written apart from the rest of the output, the
/// output emptied at both ends of the run: where a host tells the frames from
/// the text by the writes that hold them (the page's worker). Elsewhere the
/// writes stay whole blocks, also over many short runs.
bool runs_written_apart();

/// True when standard input is a terminal (a Windows console), where a person
/// may be typing; false for a pipe, a file or a device.
bool standard_input_is_interactive();

/// Writes `text` to standard error as it stands, without any translation.
void write_standard_error(const char* text);
