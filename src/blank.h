// What a blank is: the whitespace that separates the console's words, the
// one rule of the word reader, Tab's completion and the line editors.
#pragma once

#include <type_traits>

/// True for the whitespace of the C locale: space, \t, \n, \v, \f and \r.
/// Taken as unsigned, so that a byte from 0x80 up or a negative wide
/// character is never a blank.
template <typename Char>
constexpr bool is_blank(Char c) {
  static_assert(std::is_integral_v<Char>, "a blank is a character");
  using Code = std::make_unsigned_t<Char>;
  const Code code = static_cast<Code>(c);
  // \t to \r become 0 to 4, in the character's own width; the rest wraps
  // above 4.
  return code == ' ' || static_cast<Code>(code - '\t') <= Code{'\r' - '\t'};
}
