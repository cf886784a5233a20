// Integers in decimal, written digit by digit: the one writer of every number
// the program prints, so that none of them needs the C library's formatting.
#pragma once

#include <cstddef>
#include <type_traits>

/// Room for any integer's text: a sign and the 20 digits of 2^64 - 1.
constexpr std::size_t kDecimalCapacity = 21;

/// Writes `value` in decimal, with a leading "-" when it is negative, into
/// the characters that end just before `end`, and returns where its text
/// begins: at most kDecimalCapacity characters, and no terminating zero.
template <typename Integer>
char* write_decimal(Integer value, char* end) {
  static_assert(std::is_integral_v<Integer>, "decimal text of an integer");
  using Magnitude = std::make_unsigned_t<Integer>;
  Magnitude magnitude = static_cast<Magnitude>(value);
  bool negative = false;
  if constexpr (std::is_signed_v<Integer>) {
    negative = value < 0;
    // Unsigned negation: the lowest value has no positive counterpart.
    if (negative) magnitude = static_cast<Magnitude>(Magnitude{0} - magnitude);
  }
  char* digit = end;
  do {
    *--digit = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--digit = '-';
  return digit;
}
