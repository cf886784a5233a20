// Completion of the command words.
#include "completion.h"

#include <algorithm>

#include "blank.h"

namespace {

/// The words that Tab completes.
constexpr std::wstring_view kCommandWords[] = {L"setmatrix", L"setpower",
                                               L";-)matrix"};

// The longest insertion is a whole word and its space; the longest listing
// is every word, two spaces between them. Both with their zero character.
constexpr bool insertions_fit() {
  for (const std::wstring_view word : kCommandWords) {
    if (word.size() + 2 > Completion::kInsertionCapacity) return false;
  }
  return true;
}
constexpr bool listings_fit() {
  std::size_t size = 1;
  for (const std::wstring_view word : kCommandWords) size += word.size() + 2;
  return size <= Completion::kListingCapacity;
}
static_assert(insertions_fit() && listings_fit(),
              "Completion's arrays hold every text it can be given");

/// True when `word` begins with `typed`.
bool begins_with(std::wstring_view word, std::wstring_view typed) {
  return word.size() >= typed.size() &&
         std::equal(typed.begin(), typed.end(), word.begin());
}

/// Appends the `size` characters at `text` to the zero-terminated text in
/// `out`, whose array has room for them.
void append(wchar_t* out, const wchar_t* text, std::size_t size) {
  while (*out != L'\0') ++out;
  std::copy(text, text + size, out);
  out[size] = L'\0';
}

}  // namespace

Completion complete_command_word(std::wstring_view before,
                                 std::wstring_view after) {
  Completion completion;
  if (!after.empty() && !is_blank(after.front())) return completion;
  std::size_t start = before.size();
  while (start != 0 && !is_blank(before[start - 1])) --start;
  const std::wstring_view typed(before.data() + start, before.size() - start);

  std::wstring_view first;
  std::size_t shared = 0;  // length of the prefix all matches share
  int matches = 0;
  for (const std::wstring_view word : kCommandWords) {
    if (!begins_with(word, typed)) continue;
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
  append(completion.insertion, first.data() + typed.size(),
         shared - typed.size());
  if (matches == 1 && after.empty()) append(completion.insertion, L" ", 1);
  if (completion.insertion[0] != L'\0') return completion;
  for (const std::wstring_view word : kCommandWords) {
    if (!begins_with(word, typed)) continue;
    if (completion.listing[0] != L'\0') append(completion.listing, L"  ", 2);
    append(completion.listing, word.data(), word.size());
  }
  return completion;
}
