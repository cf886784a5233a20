// Integers in decimal, written digit by digit: the one writer of every number
// the program prints, so that none of them needs the C library's formatting.
#pragma once

#include <cstddef>
#include <type_traits>

/// Room for any integer's text: a sign and the 20 digits of 2^64 - 1.
constexpr std::size_t kDecimalCapacity = 21;

/// The magnitude of `value`, as the unsigned type of its size: the lowest
/// value has no positive counterpart in its own type.
template <typename Integer>
constexpr std::make_unsigned_t<Integer> decimal_magnitude(Integer value) {
  static_assert(std::is_integral_v<Integer>, "decimal text of an integer");
  using Magnitude = std::make_unsigned_t<Integer>;
  const Magnitude magnitude = static_cast<Magnitude>(value);
  if constexpr (std::is_signed_v<Integer>) {
    if (value < 0) return static_cast<Magnitude>(Magnitude{0} - magnitude);
  }
  return magnitude;
}

/// How many characters write_decimal() writes for `value`.
template <typename Integer>
constexpr std::size_t decimal_length(Integer value) {
  std::size_t length = std::is_signed_v<Integer> && value < 0 ? 2 : 1;
  for (auto rest = decimal_magnitude(value); rest >= 10; rest /= 10) ++length;
  return length;
}

/// Writes the digits of `magnitude` into the characters that end just before
/// `end`, and returns where they begin.
template <typename Unsigned>
char* write_digits(Unsigned magnitude, char* end) {
  static_assert(std::is_unsigned_v<Unsigned>, "digits of a magnitude");
  char* digit = end;
  do {
    *--digit = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return digit;
}

/// Writes `value` in decimal, with a leading "-" when it is negative, into
/// the characters that end just before `end`, and returns where its text
/// begins: at most kDecimalCapacity characters, and no terminating zero.
template <typename Integer>
char* write_decimal(Integer value, char* end) {
  char* begin = write_digits(decimal_magnitude(value), end);
  if constexpr (std::is_signed_v<Integer>) {
    if (value < 0) *--begin = '-';
  }
  return begin;
}
