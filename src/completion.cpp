// Completion of the command words.
#include "completion.h"

#include <algorithm>

namespace {

/// The words that Tab completes.
constexpr std::wstring_view kCommandWords[] = {L"setmatrix", L"setpower",
                                               L";-)matrix"};

/// Whitespace as the console's word reader counts it.
bool is_blank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

Completion complete_command_word(std::wstring_view before,
                                 std::wstring_view after) {
  Completion completion;
  if (!after.empty() && !is_blank(after.front())) return completion;
  std::size_t start = before.size();
  while (start != 0 && !is_blank(before[start - 1])) --start;
  const std::wstring_view typed = before.substr(start);

  std::wstring_view first;
  std::size_t shared = 0;  // length of the prefix all matches share
  int matches = 0;
  for (const std::wstring_view word : kCommandWords) {
    if (word.substr(0, typed.size()) != typed) continue;
    if (matches++ == 0) {
      first = word;
      shared = word.size();
    } else {
      shared = static_cast<std::size_t>(
          std::mismatch(word.begin(),
                        word.begin() + std::min(shared, word.size()),
                        first.begin())
              .first -
          word.begin());
    }
  }
  if (matches == 0) return completion;
  completion.matched = true;
  completion.insertion =
      std::wstring(first.substr(typed.size(), shared - typed.size()));
  if (matches == 1 && after.empty()) completion.insertion += L' ';
  if (!completion.insertion.empty()) return completion;
  for (const std::wstring_view word : kCommandWords) {
    if (word.substr(0, typed.size()) != typed) continue;
    if (!completion.listing.empty()) completion.listing += L"  ";
    completion.listing += word;
  }
  return completion;
}
