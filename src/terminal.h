// The console's buffered streams: words and integer entries read from a byte
// source, bytes written to a byte sink. No operating-system call is made here;
// standard_terminal.h puts the terminal on the standard streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_stream.h"

/// The console's two byte streams: a word and integer reader over a source
/// and a byte writer over a sink. Output is flushed before every read from the
/// source, so whatever was printed is seen before the program may block.
class Terminal {
 public:
  static constexpr std::size_t kInputCapacity = 64 * 1024;
  static constexpr std::size_t kOutputCapacity = 64 * 1024;
  /// Most characters an integer entry takes, sign and base prefix included.
  static constexpr std::size_t kEntryMaxLength = 15;

  Terminal(ByteSource* source, ByteSink* sink);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// Starts over on new streams with empty buffers and no pending failure.
  void attach(ByteSource* source, ByteSink* sink);

  /// Skips whitespace and stores the next word and a zero byte in `word`,
  /// keeping at most capacity - 1 characters and discarding the rest of a
  /// longer word. Clears a failure left by read_entry(). Returns the number
  /// of characters stored, or 0, storing nothing, when the input ends before
  /// a word starts.
  std::size_t read_word(signed char* word, std::size_t capacity);

  /// Reads an integer entry: optional sign, then 0x/0X hexadecimal, leading-0
  /// octal or decimal digits, at most kEntryMaxLength characters, clamped to
  /// the 32-bit range. Without any digit it stores 0, gives the characters
  /// back and leaves the input failed. At the end of input, or when the input
  /// has failed, it reads nothing and leaves `value` as it was.
  void read_entry(std::int32_t* value);

  /// True from an entry without digits until the next read_word().
  bool input_failed() const { return failed_; }

  void put(char byte) {
    if (out_size_ == kOutputCapacity) flush();
    out_[out_size_++] = byte;
  }

  void put_bytes(const void* data, std::size_t size) {
    if (size <= kOutputCapacity - out_size_) {
      std::memcpy(out_ + out_size_, data, size);
      out_size_ += size;
    } else {
      put_bytes_slow(static_cast<const char*>(data), size);
    }
  }

  /// Reserves the next `size` bytes of output (at most kOutputCapacity) for
  /// the caller to fill in place, and returns where they start.
  char* put_space(std::size_t size) {
    if (size > kOutputCapacity - out_size_) flush();
    char* space = out_ + out_size_;
    out_size_ += size;
    return space;
  }

  /// Writes a string literal without its terminating zero byte.
  template <std::size_t N>
  void put_text(const char (&text)[N]) {
    put_bytes(text, N - 1);
  }

  /// Writes `value` in decimal, with a leading "-" when negative.
  void put_int(std::int32_t value);

  /// Hands everything buffered to the sink.
  void flush();

  /// True once the sink has refused bytes; everything after that is dropped.
  bool output_failed() const { return output_error_ != 0; }

  /// The errno value of the failure that stopped the output, or 0.
  int output_error() const { return output_error_; }
  /// The errno value of the failure that ended the input, or 0.
  int input_error() const { return input_error_; }

 private:
  bool refill();
  bool skip_whitespace();
  std::size_t read_word_rest(signed char* word, std::size_t capacity);
  int peek(std::size_t ahead);
  void put_bytes_slow(const char* data, std::size_t size);

  // The positions and flags used on every byte share a cache line; the
  // buffers follow.
  ByteSource* source_;
  ByteSink* sink_;
  std::size_t in_begin_ = 0;  // first unread byte
  std::size_t in_end_ = 0;    // one past the last byte read
  std::size_t out_size_ = 0;
  int input_error_ = 0;
  int output_error_ = 0;
  bool at_end_ = false;
  bool failed_ = false;

  // Page-aligned: write(2) then copies whole pages into a pipe.
  alignas(4096) char out_[kOutputCapacity];
  char in_[kInputCapacity];
};
