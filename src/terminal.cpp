// The console's buffered streams: the word reader, the integer entry and the
// output buffer, over any byte source and sink.
#include "terminal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blank.h"
#include "decimal.h"

namespace {

/// False when none of the eight bytes of `chunk` is below 0x21, so none of
/// them is whitespace (the classic test for a byte less than n, exact for
/// n <= 0x80).
bool may_hold_space(std::uint64_t chunk) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return ((chunk - kOnes * 0x21) & ~chunk & kHighBits) != 0;
}

#if defined(__SSE2__)
/// Bit i is set when byte i of the 16 bytes at `bytes` is whitespace.
unsigned space_mask(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  // \t to \r become 0 to 4; everything else lands above 4, unsigned.
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
  const __m128i control =
      _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
}

/// Stores the `length` (< 16) bytes at `bytes` and a zero byte in `word`
/// with one 16-byte store, keeping the word's bytes past the zero byte.
void store_short_word(signed char* word, const char* bytes, unsigned length) {
  const __m128i index =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i end = _mm_set1_epi8(static_cast<char>(length));
  const __m128i fresh = _mm_cmplt_epi8(index, end);
  const __m128i kept = _mm_cmpgt_epi8(index, end);
  const __m128i old = _mm_loadu_si128(reinterpret_cast<__m128i*>(word));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(word),
      _mm_or_si128(_mm_and_si128(fresh, next), _mm_and_si128(kept, old)));
}
#endif

/// Digit values of the bytes: 0 to 15 for 0-9, a-f and A-F, 16 for the rest.
struct DigitTable {
  unsigned char value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = 16;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<unsigned char>(d);
    for (int d = 0; d < 6; ++d) {
      value['a' + d] = value['A' + d] = static_cast<unsigned char>(10 + d);
    }
  }
};
constexpr DigitTable kDigits;

/// The value of `c` as a digit of `base`, or -1 (also for -1, the end).
int digit_value(int c, int base) {
  const int value = kDigits.value[static_cast<unsigned char>(c)];
  return value < base ? value : -1;
}

}  // namespace

// Out of line on purpose: a terminal of static storage is then made when the
// program starts, and its buffers stay in zero-filled memory, instead of
// becoming 128 KiB of initialized data in the program file.
Terminal::Terminal(ByteSource* source, ByteSink* sink)
    : source_(source), sink_(sink) {}

void Terminal::attach(ByteSource* source, ByteSink* sink) {
  source_ = source;
  sink_ = sink;
  in_begin_ = in_end_ = 0;
  at_end_ = failed_ = false;
  input_error_ = 0;
  out_size_ = 0;
  output_error_ = 0;
}

// Moves the unread bytes to the front and reads more after them. Output is
// flushed first because the read may block on a person typing. Once output
// has failed nothing more is read: the console would only compute into a dead
// stream.
bool Terminal::refill() {
  if (at_end_) return false;
  flush();
  if (output_failed()) {
    at_end_ = true;
    return false;
  }
  const std::size_t unread = in_end_ - in_begin_;
  std::memmove(in_, in_ + in_begin_, unread);
  in_begin_ = 0;
  in_end_ = unread;
  const long n = source_->read(in_ + in_end_, kInputCapacity - in_end_);
  if (n <= 0) {
    at_end_ = true;
    if (n < 0) input_error_ = static_cast<int>(-n);
    return false;
  }
  in_end_ += static_cast<std::size_t>(n);
  return true;
}

// Returns false when the input ends before a non-whitespace byte.
bool Terminal::skip_whitespace() {
  for (;;) {
    std::size_t next = in_begin_;
    while (next < in_end_ && is_blank(in_[next])) ++next;
    in_begin_ = next;
    if (next < in_end_) return true;
    if (!refill()) return false;
  }
}

// The byte `ahead` positions past the next unread one, or -1 at the end of
// input. Reads only as far as asked, so an entry never waits for more than the
// character that ends it.
int Terminal::peek(std::size_t ahead) {
  while (in_end_ - in_begin_ <= ahead) {
    if (!refill()) return -1;
  }
  return static_cast<unsigned char>(in_[in_begin_ + ahead]);
}

std::size_t Terminal::read_word(signed char* word, std::size_t capacity) {
  failed_ = false;
  if (!skip_whitespace()) return 0;
#if defined(__SSE2__)
  // Most words are short: when one ends within the next 16 buffered bytes it
  // is found and stored 16 bytes at a time. A single store also lets the
  // dispatch read several of its bytes at once without waiting.
  if (in_end_ - in_begin_ >= 16 && capacity >= 16) {
    const char* const next = in_ + in_begin_;
    const unsigned spaces = space_mask(next);
    if (spaces != 0) {
      const unsigned length = static_cast<unsigned>(__builtin_ctz(spaces));
      store_short_word(word, next, length);
      in_begin_ += length;
      return length;
    }
  }
#endif
  return read_word_rest(word, capacity);
}

// The general case: a long word, or one that runs past the buffered bytes.
std::size_t Terminal::read_word_rest(signed char* word, std::size_t capacity) {
  signed char* out = word;
  signed char* const out_end = word + capacity - 1;
  for (;;) {
    const char* next = in_ + in_begin_;
    const char* const end = in_ + in_end_;
    // Eight bytes at a time while none of them can be whitespace.
    while (end - next >= 8 && out_end - out >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, next, sizeof chunk);
      if (may_hold_space(chunk)) break;
      std::memcpy(out, &chunk, sizeof chunk);
      out += 8;
      next += 8;
    }
    // Then byte by byte, up to the whitespace or what fits.
    const char* const copy_end =
        end - next > out_end - out ? next + (out_end - out) : end;
    while (next != copy_end && !is_blank(*next)) {
      *out++ = static_cast<signed char>(*next++);
    }
    // The word is full: drop the rest of it.
    while (next != end && !is_blank(*next)) ++next;
    in_begin_ = static_cast<std::size_t>(next - in_);
    if (next != end || !refill()) break;
  }
  *out = 0;
  return static_cast<std::size_t>(out - word);
}

namespace {

/// What an integer entry takes from the input.
struct EntryScan {
  std::size_t taken = 0;  // characters, sign and prefix included
  std::size_t digits = 0;
  std::int64_t value = 0;
};

/// Scans an entry from the bytes `byte_at(0)`, `byte_at(1)`, ..., asking for
/// each one only after the one before was taken; -1 stands for the end of
/// input. At most 13 hexadecimal or 15 other digits: the value fits easily.
template <typename ByteAt>
EntryScan scan_entry(ByteAt byte_at) {
  EntryScan scan;
  bool negative = false;
  const int first = byte_at(0);
  if (first == '+' || first == '-') {
    negative = first == '-';
    scan.taken = 1;
  }
  int base = 10;
  if (byte_at(scan.taken) == '0') {
    const int after = byte_at(scan.taken + 1);
    if (after == 'x' || after == 'X') {
      base = 16;
      scan.taken += 2;
    } else {
      base = 8;  // the 0 itself is the first octal digit
    }
  }
  while (scan.taken < Terminal::kEntryMaxLength) {
    const int digit = digit_value(byte_at(scan.taken), base);
    if (digit < 0) break;
    scan.value = scan.value * base + digit;
    ++scan.taken;
    ++scan.digits;
  }
  if (negative) scan.value = -scan.value;
  return scan;
}

}  // namespace

void Terminal::read_entry(std::int32_t* value) {
  if (failed_ || !skip_whitespace()) return;
  // With a whole entry's worth of bytes at hand the scan reads the buffer
  // directly; otherwise each byte may have to be read from the source.
  const EntryScan scan =
      in_end_ - in_begin_ > kEntryMaxLength
          ? scan_entry([this](std::size_t ahead) -> int {
              return static_cast<unsigned char>(in_[in_begin_ + ahead]);
            })
          : scan_entry([this](std::size_t ahead) { return peek(ahead); });
  if (scan.digits == 0) {
    // Nothing was consumed, so the sign and prefix stay as the next word.
    *value = 0;
    failed_ = true;
    return;
  }
  in_begin_ += scan.taken;
  *value = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(scan.value, INT32_MIN, INT32_MAX));
}

void Terminal::put_int(std::int32_t value) {
  // The text goes straight into the buffer, last digit first.
  const std::size_t size = decimal_length(value);
  if (kOutputCapacity - out_size_ < size) flush();
  write_decimal(value, out_ + out_size_ + size);
  out_size_ += size;
}

void Terminal::put_bytes_slow(const char* data, std::size_t size) {
  while (size > 0) {
    if (out_size_ == kOutputCapacity) flush();
    const std::size_t chunk = std::min(size, kOutputCapacity - out_size_);
    std::memcpy(out_ + out_size_, data, chunk);
    out_size_ += chunk;
    data += chunk;
    size -= chunk;
  }
}

void Terminal::flush() {
  if (out_size_ == 0) return;
  if (output_error_ == 0) output_error_ = sink_->write(out_, out_size_);
  out_size_ = 0;
}
