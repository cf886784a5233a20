// Completion of the command words: the rule that Tab follows in every line
// reader at a terminal.
#pragma once

#include <cstddef>
#include <string_view>

/// What Tab does to a line. The texts are zero-terminated, in arrays that
/// hold the longest ones the command words give.
struct Completion {
  static constexpr std::size_t kInsertionCapacity = 16;
  static constexpr std::size_t kListingCapacity = 40;

  /// False when Tab does nothing: the cursor is inside a word, or no command
  /// word begins with the word before the cursor.
  bool matched = false;
  /// Characters to insert at the cursor; may be empty.
  wchar_t insertion[kInsertionCapacity] = {};
  /// When several words match and nothing can be inserted: those words,
  /// separated by two spaces, to be listed below the line.
  wchar_t listing[kListingCapacity] = {};
};

/// Completes the command word that ends at the cursor, with `before` the
/// characters of the line before the cursor and `after` those after it. One
/// match is finished, and followed by a space at the end of the line; several
/// are extended to what they share, or listed when they share nothing more.
Completion complete_command_word(std::wstring_view before,
                                 std::wstring_view after);
