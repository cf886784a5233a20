// The byte source and sink that the console's streams read and write: the
// standard streams, the line readers at a terminal and the tests' in-memory
// streams all implement them.
#pragma once

#include <cstddef>

/// Where input bytes come from. read() returns the number of bytes stored,
/// 0 at the end of input, or -errno on a failure.
class ByteSource {
 public:
  virtual long read(char* data, std::size_t capacity) = 0;

 protected:
  ~ByteSource() = default;
};

/// Where output bytes go. write() takes all `size` bytes and returns 0, or
/// returns the errno of the failure that stopped it.
class ByteSink {
 public:
  virtual int write(const char* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};
