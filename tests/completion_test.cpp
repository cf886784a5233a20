// The completion rule that Tab follows in every line reader.
#include "completion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a table of cursor positions through complete_command_word() and checks the three parts of
// each answer. A word at the cursor that begins one command word is finished. Several candidates
// first grow to their common beginning and are listed once nothing more is shared: "s" gains "et",
// then "set" lists both settings. A refusal leaves both texts empty.
TEST(CompletionTest, CompletesListsOrRefuses) {
  struct Row {
    const char* what;
    std::wstring before;  // the line before the cursor
    std::wstring after;   // the line after it
    // Also true when nothing is inserted and the candidates are only listed, so an empty insertion
    // alone does not mean a refusal.
    bool matched;
    std::wstring insertion;
    std::wstring listing;
  } rows[] = {
      {"one match at the end of the line", L"setm", L"", true, L"atrix ", L""},
      {"the smiley word", L";", L"", true, L"-)matrix ", L""},
      {"one match before a blank gets no space", L"setp", L" 5", true, L"ower",
       L""},
      {"a finished word gets its space", L"setpower", L"", true, L" ", L""},
      {"two matches grow to what they share", L"s", L"", true, L"et", L""},
      {"two matches that share nothing more are listed", L"set", L"", true, L"",
       L"setmatrix  setpower"},
      {"the word after the last blank", L"setmatrix 3 ;-", L"", true,
       L")matrix ", L""},
      {"any whitespace ends a word", L"x\tsetm", L"", true, L"atrix ", L""},
      {"an empty word lists every command word", L"bonjour ", L"", true, L"",
       L"setmatrix  setpower  ;-)matrix"},
      {"no command word begins so", L"bonjour", L"", false, L"", L""},
      {"a longer word matches nothing", L"setmatrixes", L"", false, L"", L""},
      {"inside a word", L"setm", L"x", false, L"", L""},
      {"upper case is another word", L"SETM", L"", false, L"", L""},
  };
  // Expectations rather than assertions, so one wrong row does not hide the others.
  for (const Row& row : rows) {
    const Completion completion = complete_command_word(row.before, row.after);
    EXPECT_EQ(completion.matched, row.matched) << row.what;
    EXPECT_EQ(completion.insertion, row.insertion) << row.what;
    EXPECT_EQ(completion.listing, row.listing) << row.what;
  }
}

}  // namespace
