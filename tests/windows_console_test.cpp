// A person types at belvrand.exe in a Windows console: wine's console in a
// tmux pane, driven from the test by the Linux tmux, which wine can start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "history_lines.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

// ---------------------------------------------------------------------------
// Standard input and output both the console: the console's line editing.

class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(session_.start(terminal_command(BELVRAND_BINARY)));
    ASSERT_TRUE(wait_for_lines(session_, {kBannerLine}, "start-up"));
  }

  TmuxSession session_;
};

TEST_F(WindowsConsoleTest, UpRecallsALine) {
  ASSERT_TRUE(session_.type_line("setmatrix 31"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("31")}, "setmatrix 31"));
  ASSERT_TRUE(session_.type_line("setpower 2"));
  ASSERT_TRUE(wait_for_lines(session_, {"Processeur regle pour la matrice a 2"},
                             "setpower 2"));
  // Two steps back is the first line; it is read again as typed.
  ASSERT_TRUE(session_.press_keys({"Up", "Up", "Enter"}));
  ASSERT_TRUE(wait_until(
      [&] { return count_lines(session_.screen(), setmatrix_line("31")) == 2; },
      "recalling setmatrix 31"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 0);
}

TEST_F(WindowsConsoleTest, TabCompletesTheCommandWords) {
  ASSERT_TRUE(session_.type_text("setp"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(session_.type_line(" 2"));
  ASSERT_TRUE(wait_for_lines(
      session_, {"setpower  2", "Processeur regle pour la matrice a 2"},
      "setp, Tab, 2"));
  // "s" grows to "set", whose two completions are then listed.
  ASSERT_TRUE(session_.type_text("s"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(wait_for_lines(session_, {"set"}, "s, Tab"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix  setpower"}, "set, Tab"));
  ASSERT_TRUE(session_.type_text("m"));
  ASSERT_TRUE(session_.press_keys({"Tab"}));
  ASSERT_TRUE(session_.type_line("0"));
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix 0", setmatrix_line("0")},
                             "m, Tab, 0"));
  // The run length is now 0, so the animation prints only its line end.
  ASSERT_TRUE(session_.type_text(";"));
  ASSERT_TRUE(session_.press_keys({"Tab", "Enter"}));
  ASSERT_TRUE(wait_for_lines(session_, {";-)matrix"}, ";, Tab"));
  // With nothing to complete, Tab changes nothing.
  ASSERT_TRUE(session_.type_text("bonjour"));
  ASSERT_TRUE(session_.press_keys({"Tab", "Enter"}));
  ASSERT_TRUE(wait_for_lines(session_, {"bonjour", "Commande incorrecte."},
                             "bonjour, Tab"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 1);
}

TEST_F(WindowsConsoleTest, CtrlZLineEndsTheInputAndIsOrdinaryElsewhere) {
  // "x" and Ctrl-Z make one word, which no command begins with.
  ASSERT_TRUE(session_.type_text("x"));
  ASSERT_TRUE(session_.press_keys({"C-z", "Enter"}));
  ASSERT_TRUE(wait_for_lines(session_, {"Commande incorrecte."}, "x, Ctrl-Z"));
  ASSERT_TRUE(session_.press_keys({"C-z", "Enter"}));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "Ctrl-Z at the start of a line", &how));
  EXPECT_EQ(how, "status 0");
}

TEST_F(WindowsConsoleTest, EditingKeysChangeTheLineBeforeItIsRead) {
  // Home and End as wine's console knows them from a terminal.
  const std::string home = "\x1b[H";
  const std::string end = "\x1b[F";
  struct Row {
    const char* what;
    std::vector<Keys> steps;  // each row ends by pressing Enter
    std::string bytes_after;  // typed as bytes once the steps are done
    std::string answer;
  } rows[] = {
      {"Left and a character inserted",
       {"setmatrx", {"Left"}, "i", {"Enter"}},
       "5",
       setmatrix_line("5")},
      {"Up twice recalls the line before the last",
       {{"Up", "Up", "Enter"}},
       "7",
       setmatrix_line("7")},
      {"Ctrl-A and Ctrl-E",
       {"etmatrix 2", {"C-a"}, "s", {"C-e"}, "5"},
       "",
       setmatrix_line("25")},
      {"Ctrl-K from the start",
       {"bonjour", {"C-a", "C-k"}, "setmatrix 36"},
       "",
       setmatrix_line("36")},
      {"Ctrl-U",
       {"bonjour", {"C-u"}, "setmatrix 44"},
       "",
       setmatrix_line("44")},
      {"Ctrl-W deletes the word before the cursor",
       {"setmatrix bon;jour", {"C-w"}, "61"},
       "",
       setmatrix_line("61")},
      {"Backspace and Delete",
       {"setmatrix 99", {"BSpace", "Left", "DC"}, "71"},
       "",
       setmatrix_line("71")},
      {"Down past the newest line gives back the line being typed",
       {"setmatrix 8", {"Up", "Up", "Down", "Down", "Down"}, "1"},
       "",
       setmatrix_line("81")},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(type(session_, row.steps)) << row.what;
    ASSERT_TRUE(session_.type_bytes(row.bytes_after)) << row.what;
    ASSERT_TRUE(session_.press_key("Enter")) << row.what;
    ASSERT_TRUE(wait_for_lines(session_, {row.answer}, row.what));
  }
  // Home, Right and End, Home and End sent as the bytes of a terminal.
  ASSERT_TRUE(session_.type_text("stmatrix 1"));
  ASSERT_TRUE(session_.type_bytes(home));
  ASSERT_TRUE(session_.press_key("Right"));
  ASSERT_TRUE(session_.type_text("e"));
  ASSERT_TRUE(session_.type_bytes(end));
  ASSERT_TRUE(session_.type_line("3"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("13")}, "Home, End"));
  // Esc clears the line. Wine's console waits a moment to tell the key from
  // the start of a sequence, so the next keys wait until the line has gone.
  ASSERT_TRUE(session_.type_text("bonjour"));
  ASSERT_TRUE(wait_for_lines(session_, {"bonjour"}, "bonjour"));
  ASSERT_TRUE(session_.press_key("Escape"));
  ASSERT_TRUE(wait_until(
      [&] { return count_lines(session_.screen(), "bonjour") == 0; }, "Esc"));
  ASSERT_TRUE(session_.type_line("setmatrix 17"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("17")}, "Esc"));
  // Every line reached the console once, as edited.
  const std::vector<std::string> lines = session_.screen();
  EXPECT_EQ(count_lines(lines, "Commande incorrecte."), 0) << join_lines(lines);
  EXPECT_EQ(count_lines(lines, "setmatrix"), 2) << "typed, then recalled";
  ASSERT_TRUE(quit_with_status_zero(session_));
}

// A line longer than the window's 200 columns wraps onto the next row, and
// an edit at its start draws both rows again.
TEST_F(WindowsConsoleTest, ALongLineWrapsAndIsDrawnAgainWhole) {
  ASSERT_TRUE(session_.type_text("etmatrix" + std::string(195, ' ') + "12"));
  ASSERT_TRUE(wait_for_lines(session_, {"etmatrix", "   12"}, "a long line"));
  ASSERT_TRUE(session_.type_bytes("\x1b[H"));
  ASSERT_TRUE(session_.type_text("s"));
  ASSERT_TRUE(wait_for_lines(session_, {"setmatrix", "    12"}, "Home, s"));
  ASSERT_TRUE(session_.press_key("Enter"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("12")}, "Enter"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  const std::vector<std::string> lines = transcript(session_);
  EXPECT_EQ(count_lines(lines, "   12"), 0) << join_lines(lines);
}

// Lines that come at once, as a paste brings them, are each edited and read
// in turn: the keys after an Enter wait for the next line.
TEST_F(WindowsConsoleTest, PastedLinesAreReadOneAfterAnother) {
  ASSERT_TRUE(session_.type_text("setpower 3\rsetmatrix 4\rsetp\t 5\r"));
  ASSERT_TRUE(wait_for_lines(
      session_,
      {"setpower 3", "setmatrix 4", "setpower  5", setmatrix_line("4"),
       "Processeur regle pour la matrice a 5"},
      "three lines at once"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  EXPECT_EQ(count_lines(session_.screen(), "Commande incorrecte."), 0);
}

TEST_F(WindowsConsoleTest, CtrlCDropsTheLineAndTheSessionGoesOn) {
  ASSERT_TRUE(session_.type_text("garbage"));
  // Typed keys that the console has not read yet are dropped with the line.
  ASSERT_TRUE(wait_for_lines(session_, {"garbage"}, "garbage"));
  ASSERT_TRUE(session_.press_keys({"C-c"}));
  ASSERT_TRUE(wait_for_lines(session_, {"garbage^C"}, "Ctrl-C"));
  ASSERT_TRUE(session_.type_line("?"));
  ASSERT_TRUE(wait_for_lines(session_, {"Commande incorrecte."}, "?"));
  // A dialogue waiting for its number keeps waiting.
  ASSERT_TRUE(session_.type_line("setmatrix"));
  ASSERT_TRUE(wait_for_lines(
      session_, {"     veuillez entrez la duree des boucles"}, "setmatrix"));
  ASSERT_TRUE(session_.type_text("12"));
  ASSERT_TRUE(wait_for_lines(session_, {"12"}, "12"));
  ASSERT_TRUE(session_.press_keys({"C-c"}));
  ASSERT_TRUE(wait_for_lines(session_, {"12^C"}, "12, Ctrl-C"));
  ASSERT_TRUE(session_.type_line("5"));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("5")}, "12, Ctrl-C, 5"));
  ASSERT_TRUE(quit_with_status_zero(session_));
  const std::vector<std::string> lines = transcript(session_);
  EXPECT_EQ(count_lines(lines, "Commande incorrecte."), 1) << join_lines(lines);
  EXPECT_EQ(count_lines(lines, setmatrix_line("12")), 0);
}

TEST_F(WindowsConsoleTest, CtrlDOnAnEmptyLineEndsTheInput) {
  // Elsewhere it deletes the character under the cursor.
  ASSERT_TRUE(type(
      session_, {"setmatrixx 3", {"Left", "Left", "Left", "C-d"}, {"Enter"}}));
  ASSERT_TRUE(wait_for_lines(session_, {setmatrix_line("3")}, "Ctrl-D"));
  ASSERT_TRUE(session_.press_keys({"C-d"}));
  std::string how;
  ASSERT_TRUE(wait_for_exit(session_, "Ctrl-D on an empty line", &how));
  EXPECT_EQ(how, "status 0");
}

// What the transcription shows for the word ">>" + letters + "x" when the
// console reads `bytes` for the letters: each byte plus one, in the
// console's code page 437, up to the first of the 0x01 bytes, which show as
// nothing.
TEST(WindowsTypedLineTest, GivesTheBytesOfTheConsolesOwnLineInput) {
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  if (GetOEMCP() != 437) GTEST_SKIP() << "measured in code page 437";
  // The bytes that the console's own line input (ReadConsoleW in its cooked
  // mode, then WideCharToMultiByte in the console's code page) gave for
  // each, and what their transcription shows.
  const struct Row {
    const char* what;
    std::vector<Keys> letters;
    std::string shown;
  } rows[] = {
      {"an accented letter: 0x82", {"\xc3\xa9"}, "\xc3\xa2"},
      {"a character of two halves: ? for each", {"\xf0\x9f\x98\x80"}, "@@"},
      {"characters past the code page: as near as it has",
       {"\xc3\xa0\xc3\xa7\xc5\x93"},
       "\xc3\xa5\xc3\xaap"},
      {"a character of two halves is deleted whole",
       {"y\xf0\x9f\x98\x80", {"BSpace"}, "a"},
       "zb"},
      {"a wide character is moved over as one",
       {"a\xe7\x95\x8c", {"Left"}, "b", {"Right"}},
       "bc@"},
  };
  for (const Row& row : rows) {
    TmuxSession session;
    ASSERT_TRUE(session.start(terminal_command(BELVRAND_BINARY))) << row.what;
    ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
    ASSERT_TRUE(session.type_text(">>")) << row.what;
    ASSERT_TRUE(type(session, row.letters)) << row.what;
    ASSERT_TRUE(session.type_line("x")) << row.what;
    ASSERT_TRUE(wait_for_lines(session, {row.shown}, row.what));
    ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
  }
}

// ---------------------------------------------------------------------------
// The history kept from one session to the next.

/// The pane's command: the console after the shell's `settings`
/// ("BELVRAND_HISTORY=...", "unset BELVRAND_HISTORY"), and what follows it.
std::string console_with(const std::string& settings,
                         const std::string& after = "") {
  return settings + "; " + terminal_command(BELVRAND_BINARY, after);
}

std::string named_history(const std::string& file) {
  return "export BELVRAND_HISTORY=" + shell_quote(native_path(file));
}

/// The default file, %LOCALAPPDATA%\belvrand\history, as this program
/// names it: wine gives every program of the prefix the same folder.
std::string default_history() {
  const char* folder = std::getenv("LOCALAPPDATA");
  return folder == nullptr ? "" : std::string(folder) + "\\belvrand\\history";
}

/// Removes the default file and its folder.
void forget_default_history() {
  const std::string file = default_history();
  DeleteFileA(file.c_str());
  RemoveDirectoryA(file.substr(0, file.size() - 8).c_str());
}

class WindowsHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    ASSERT_TRUE(scratch_.ok());
    history_ = scratch_.file("history");
  }

  ScratchDirectory scratch_;
  std::string history_;
};

// The only test that uses the default file, which every console of the
// prefix shares: the other panes name a file of their own. A file that the
// prefix held before is put back after.
TEST_F(WindowsHistoryTest, KeptWhereTheEnvironmentSaysAndRecalledNextTime) {
  ASSERT_FALSE(default_history().empty());
  const long long found_size = file_size(default_history());
  const std::string found = read_whole_file(default_history());
  const struct Row {
    const char* what;
    std::string settings;
    std::string file;  // as this program names it, "" where none is kept
  } rows[] = {
      {"%LOCALAPPDATA%\\belvrand\\history, its folder made",
       "unset BELVRAND_HISTORY", default_history()},
      {"BELVRAND_HISTORY", named_history(history_), native_path(history_)},
      {"BELVRAND_HISTORY empty", "export BELVRAND_HISTORY=", ""},
  };
  for (const Row& row : rows) {
    forget_default_history();
    run_host_program({"rm", "-f", history_});
    ASSERT_TRUE(typed_session(console_with(row.settings),
                              {{"setpower 7", setpower_line("7")}}))
        << row.what;
    EXPECT_EQ(read_whole_file(default_history()),
              row.file == default_history() ? "setpower 7\n!\n" : "")
        << row.what;
    EXPECT_EQ(read_whole_file(history_),
              row.file == native_path(history_) ? "setpower 7\n!\n" : "")
        << row.what;
    // Up once is the "!" that ended the session, twice its line.
    EXPECT_EQ(times_answered_after_recall(console_with(row.settings), 2,
                                          setpower_line("7")),
              row.file.empty() ? 0 : 1)
        << row.what;
  }
  forget_default_history();
  if (found_size >= 0) {
    CreateDirectoryA(
        default_history().substr(0, default_history().size() - 8).c_str(),
        nullptr);
    std::ofstream(default_history(), std::ios::binary) << found;
  }
}

TEST_F(WindowsHistoryTest, KeepsTheLinesThatUpRecalls) {
  const std::string named = named_history(history_);
  ASSERT_TRUE(typed_session(console_with(named),
                            {{"setmatrix 11", setmatrix_line("11")},
                             {"", setmatrix_line("11")},
                             {"   ", setmatrix_line("11")},
                             {"setmatrix 11", setmatrix_line("11")},
                             {"bonjour \xc3\xa9", "Commande incorrecte."},
                             {"setpower 12", setpower_line("12")},
                             {"setpower 12", setpower_line("12")}}));
  // Each line in UTF-8, whatever the console's code page.
  EXPECT_EQ(read_whole_file(history_),
            "setmatrix 11\nbonjour \xc3\xa9\nsetpower 12\n!\n");
  EXPECT_EQ(
      times_answered_after_recall(console_with(named), 4, setmatrix_line("11")),
      1);
}

TEST_F(WindowsHistoryTest, TwoConsolesAtOnceBothKeepTheirLines) {
  two_consoles_keep_their_lines(console_with(named_history(history_)), history_,
                                "C-z", "Ctrl-Z");
}

TEST_F(WindowsHistoryTest, FileIsCutToTheNewestLines) {
  history_is_cut_to_the_newest_lines(
      console_with(named_history(history_)), history_,
      [&](const std::string& text) {
        std::ofstream out(native_path(history_),
                          std::ios::binary | std::ios::trunc);
        out << text;
        return out.good();
      },
      [&](const char* what) {
        // Nothing but the file is left in the folder: no new file of a cut.
        EXPECT_EQ(run_host_program({"ls", "-A", scratch_.path()}).output,
                  "history\n")
            << what;
      });
}

TEST_F(WindowsHistoryTest, ABadFileNeverStopsTheConsoleAndIsReportedOnce) {
  const std::string random_bytes = history_noise();
  const std::string noise = scratch_.file("noise");
  {
    std::ofstream out(native_path(noise), std::ios::binary);
    out << random_bytes;
    ASSERT_TRUE(out.good());
  }
  const std::string folder = scratch_.file("folder");
  run_host_program({"mkdir", folder});
  const std::string plain = scratch_.file("plain");
  { std::ofstream out(native_path(plain)); }
  const struct Row {
    const char* what;
    std::string file;   // as the console is given it
    std::string error;  // all that standard error says
  } rows[] = {
      {"random bytes, NULs and a line of a megabyte", native_path(noise), ""},
      {"NUL, which keeps nothing and refuses nothing", "NUL", ""},
      {"a folder", native_path(folder),
       "belvrand: lecture impossible de l'historique " + native_path(folder) +
           " : c'est un repertoire\n"},
      {"a file under a file", native_path(plain) + "\\history",
       "belvrand: lecture impossible de l'historique " + native_path(plain) +
           "\\history : n'est pas un repertoire\n"},
  };
  for (const Row& row : rows) {
    const std::string error = scratch_.file("error");
    edited_session(
        console_with("export BELVRAND_HISTORY=" + shell_quote(row.file),
                     " 2> " + shell_quote(error)),
        row.what);
    EXPECT_EQ(read_whole_file(error), row.error) << row.what;
  }
  // The lines went after the noise, on a line of their own.
  EXPECT_TRUE(read_whole_file(noise) ==
              random_bytes + "\nsetpower  5\nbonjour\n!\n");
}

// Only where both streams are the console: elsewhere no file is read or
// written.
TEST_F(WindowsHistoryTest, NoFileWhereTheConsoleDoesNotEditTheLines) {
  const std::string named = named_history(history_);
  const struct Row {
    const char* what;
    std::string command;
    bool types;  // the lines are typed at the console
  } rows[] = {
      {"standard input a pipe",
       named + "; printf 'setpower 3\\n!\\n' | (" +
           terminal_command(BELVRAND_BINARY, " > /dev/null") + ")",
       false},
      {"standard output a file", console_with(named, " > /dev/null"), true},
  };
  for (const Row& row : rows) {
    TmuxSession session;
    ASSERT_TRUE(session.start(row.command)) << row.what;
    if (row.types) {
      ASSERT_TRUE(wait_until(
          [&] { return has_setting(terminal_settings(session), "-icanon"); },
          "the console taking the terminal"));
      ASSERT_TRUE(session.type_line("setpower 3")) << row.what;
      ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
    } else {
      std::string how;
      ASSERT_TRUE(wait_for_exit(session, row.what, &how));
      EXPECT_EQ(how, "status 0") << row.what;
    }
    EXPECT_EQ(file_size(history_), -1) << row.what;
  }
}

}  // namespace
