// In-memory byte source and sink for driving the terminal without a process.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "console.h"
#include "standard_terminal.h"
#include "terminal.h"

/// Hands out fixed bytes, at most `piece` of them per read, so tests can
/// feed input in small pieces as a pipe or a person typing would.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t piece = 1 << 20)
      : bytes_(std::move(bytes)), piece_(piece) {}

  long read(char* data, std::size_t capacity) override {
    ++reads_;
    const std::size_t n =
        std::min({capacity, piece_, bytes_.size() - position_});
    bytes_.copy(data, n, position_);
    position_ += n;
    return static_cast<long>(n);
  }

  /// Number of read() calls made so far, the end-of-input one included.
  std::size_t reads() const { return reads_; }
  /// Number of bytes handed out so far.
  std::size_t consumed() const { return position_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
};

/// Collects written bytes; refuses with ENOSPC once `limit` would be passed.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::size_t limit = static_cast<std::size_t>(-1))
      : limit_(limit) {}

  int write(const char* data, std::size_t size) override {
    ++writes_;
    if (size > limit_ - bytes_.size()) return ENOSPC;
    bytes_.append(data, size);
    return 0;
  }

  const std::string& bytes() const { return bytes_; }
  /// Number of write() calls made so far.
  std::size_t writes() const { return writes_; }

 private:
  std::string bytes_;
  std::size_t limit_;
  std::size_t writes_ = 0;
};

/// Points terminal() at in-memory streams for the lifetime of the object and
/// back at standard input and output afterwards.
class ScopedMemoryTerminal {
 public:
  ScopedMemoryTerminal(ByteSource* source, ByteSink* sink) {
    terminal().attach(source, sink);
  }
  ~ScopedMemoryTerminal() { attach_standard_terminal(); }
  ScopedMemoryTerminal(const ScopedMemoryTerminal&) = delete;
  ScopedMemoryTerminal& operator=(const ScopedMemoryTerminal&) = delete;
};

/// Runs `console` from start-up over `input`, fed `piece` bytes per read, and
/// returns everything it printed. The console keeps its state for inspection.
inline std::string run_console(CConsole* console, const std::string& input,
                               std::size_t piece = 1 << 20) {
  MemorySource source(input, piece);
  MemorySink sink;
  ScopedMemoryTerminal scope(&source, &sink);
  console->askconsole = true;
  console->console();
  terminal().flush();
  return sink.bytes();
}
