// The completion rule of Tab for the page's line editor, built on its own as
// a WebAssembly reactor: the page writes the line into line_buffer(), the
// characters before the cursor then those after it, calls complete() and
// reads the answer from answer_buffer(). The rule is the one every line
// reader at a terminal follows.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "completion.h"

namespace {

constexpr std::size_t kCapacity = 4096;
wchar_t line[kCapacity];
wchar_t answer[kCapacity];
static_assert(Completion::kInsertionCapacity <= kCapacity &&
                  Completion::kListingCapacity <= kCapacity,
              "every answer fits in answer_buffer()");
bool answer_is_listing = false;

}  // namespace

extern "C" {

__attribute__((export_name("line_buffer"))) wchar_t* line_buffer() {
  return line;
}

/// How many characters line_buffer() holds.
__attribute__((export_name("line_capacity"))) int line_capacity() {
  return static_cast<int>(kCapacity);
}

__attribute__((export_name("answer_buffer"))) const wchar_t* answer_buffer() {
  return answer;
}

/// 1 when the last answer is a listing of the matching words, 0 when it is
/// the characters to insert at the cursor.
__attribute__((export_name("answer_is_listing"))) int answer_listing() {
  return answer_is_listing ? 1 : 0;
}

/// Completes the line of `before` + `after` characters in line_buffer(), the
/// cursor after the first `before`. Returns -1 when Tab does nothing, or the
/// length of the answer.
__attribute__((export_name("complete"))) int complete(int before, int after) {
  const std::size_t cursor = static_cast<std::size_t>(before);
  const std::size_t rest = static_cast<std::size_t>(after);
  if (before < 0 || after < 0 || cursor + rest > kCapacity) return -1;
  const Completion completion = complete_command_word(
      std::wstring_view(line, cursor), std::wstring_view(line + cursor, rest));
  if (!completion.matched) return -1;
  answer_is_listing = completion.insertion[0] == 0;
  const std::wstring_view text(answer_is_listing ? completion.listing
                                                 : completion.insertion);
  std::copy(text.begin(), text.end(), answer);
  return static_cast<int>(text.size());
}

}  // extern "C"
