// The history kept from one session to the next at a terminal (tmux), on
// Linux: where the file is, what it keeps, and its faults (docs/terminal.md's
// "History"). The file's own rules are HistoryFileTest's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "history_lines.h"
#include "process.h"
#include "session_helpers.h"
#include "tmux_session.h"

namespace {

/// The pane's command: the console with env's `settings` ("HOME=...",
/// "-u NAME") and what follows it (a redirection).
std::string console_with(const std::string& settings,
                         const std::string& after = "") {
  // exec leaves no shell between tmux and the console, so the pane's process id and exit status
  // are the console's own. `settings` and `after` go in unquoted, so that the shell splits them
  // and sees redirections; callers must quote the paths inside them.
  return "exec env " + settings + " " + shell_quote(BELVRAND_BINARY) + after;
}

/// The settings of a user whose HOME is `home`, with neither XDG_STATE_HOME
/// nor BELVRAND_HISTORY.
std::string home_alone(const ScratchDirectory& home) {
  // Unsets both variables, so the tester's own settings cannot redirect the history. env takes its
  // -u options before the assignments, so only assignments may be added after this string.
  return "-u XDG_STATE_HOME -u BELVRAND_HISTORY HOME=" +
         shell_quote(home.path());
}

std::string default_history(const ScratchDirectory& home) {
  // Must match the place that the console derives from HOME alone, since the tests read the file
  // here without asking the console.
  return home.file(".local/state/belvrand/history");
}

int mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0
             ? static_cast<int>(status.st_mode & 07777)
             : -1;
}

/// The files under `folder`, one a line, as find names them.
std::string files_under(const ScratchDirectory& folder) {
  // Folders are left out, so an empty result means no file even where folders were made. Names
  // come in full, so comparing with one path and a line end also proves that there is no second
  // file.
  return run_host_program({"find", folder.path(), "-type", "f"}).output;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() keeps the test's body from running, so the bodies can take a terminal and
    // line editing for granted.
    if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
    if (!BELVRAND_LINE_EDITING) GTEST_SKIP() << "built without line editing";
    ASSERT_TRUE(home_.ok());
  }

  ScratchDirectory home_;
};

TEST_F(HistoryTest, KeptWhereTheEnvironmentSaysAndRecalledNextTime) {
  const std::string home = shell_quote(home_.path());
  const std::string state = shell_quote(home_.file("state"));
  const std::string mine = home_.file("mine");
  const struct Row {
    const char* what;
    std::string settings;
    std::string file;               // "" where none is kept
    std::vector<std::string> made;  // the folders made, mode 0700
  } rows[] = {
      {"HOME alone",
       "-u XDG_STATE_HOME -u BELVRAND_HISTORY HOME=" + home,
       default_history(home_),
       {".local", ".local/state", ".local/state/belvrand"}},
      {"XDG_STATE_HOME empty",
       "-u BELVRAND_HISTORY XDG_STATE_HOME= HOME=" + home,
       default_history(home_),
       {".local", ".local/state", ".local/state/belvrand"}},
      {"XDG_STATE_HOME",
       "-u BELVRAND_HISTORY XDG_STATE_HOME=" + state + " HOME=" + home,
       home_.file("state/belvrand/history"),
       {"state", "state/belvrand"}},
      {"BELVRAND_HISTORY",
       "BELVRAND_HISTORY=" + shell_quote(mine) + " XDG_STATE_HOME=" + state +
           " HOME=" + home,
       mine,
       {}},
      {"BELVRAND_HISTORY empty",
       "BELVRAND_HISTORY= XDG_STATE_HOME=" + state + " HOME=" + home,
       "",
       {}},
  };
  for (const Row& row : rows) {
    // Empties the home between rows, as files or folders of the row before would upset the checks
    // below. "*" passes over names with a leading dot, and ".[!.]*" catches .local without
    // matching "." or "..". The path travels as $1, so it needs no quoting, and rm -f ignores a
    // pattern that matches nothing.
    run_host_program(
        {"sh", "-c", "rm -rf \"$1\"/* \"$1\"/.[!.]*", "sh", home_.path()});
    ASSERT_EQ(files_under(home_), "") << row.what;
    ASSERT_TRUE(typed_session(console_with(row.settings),
                              {{"setpower 7", setpower_line("7")}}))
        << row.what;
    if (row.file.empty()) {
      EXPECT_EQ(files_under(home_), "") << row.what;
    } else {
      // The "!" that ends the session is kept as well, so one typed line leaves two in the file.
      EXPECT_EQ(files_under(home_), row.file + "\n") << row.what;
      EXPECT_EQ(read_whole_file(row.file), "setpower 7\n!\n") << row.what;
      EXPECT_EQ(mode_of(row.file), 0600) << row.what;
    }
    for (const std::string& folder : row.made) {
      EXPECT_EQ(mode_of(home_.file(folder)), 0700)
          << row.what << ": " << folder;
    }
    // Up once is the "!" that ended the session, twice its line.
    EXPECT_EQ(times_answered_after_recall(console_with(row.settings), 2,
                                          setpower_line("7")),
              row.file.empty() ? 0 : 1)
        << row.what;
  }
}

TEST_F(HistoryTest, KeepsTheLinesThatUpRecalls) {
  // Blank lines and repeats still get their answer from the console; they are just not kept. The
  // second "setmatrix 11" follows two blank ones and is dropped all the same. That leaves three
  // lines, so going back from "!" past "setpower 12" reaches "setmatrix 11" at the third Up.
  ASSERT_TRUE(typed_session(console_with(home_alone(home_)),
                            {{"setmatrix 11", setmatrix_line("11")},
                             {"", setmatrix_line("11")},
                             {"   ", setmatrix_line("11")},
                             {"setmatrix 11", setmatrix_line("11")},
                             {"setpower 12", setpower_line("12")},
                             {"setpower 12", setpower_line("12")}}));
  EXPECT_EQ(read_whole_file(default_history(home_)),
            "setmatrix 11\nsetpower 12\n!\n");
  EXPECT_EQ(times_answered_after_recall(console_with(home_alone(home_)), 3,
                                        setmatrix_line("11")),
            1);
}

TEST_F(HistoryTest, ALineReadIsKeptWhenTheConsoleIsKilled) {
  TmuxSession session;
  ASSERT_TRUE(session.start(console_with(home_alone(home_))));
  ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, "start-up"));
  ASSERT_TRUE(session.type_line("setpower 31"));
  // The answer on the screen shows that the line has been read; killing any earlier would race
  // with the typing.
  ASSERT_TRUE(wait_for_lines(session, {setpower_line("31")}, "setpower 31"));
  // SIGKILL cannot be caught, so nothing can be saved on the way out: the line must already be in
  // the file. The file then has no "!", and a single Up finds "setpower 31".
  ASSERT_EQ(kill(std::atoi(session.pane_value("#{pane_pid}").c_str()), SIGKILL),
            0);
  std::string how;
  ASSERT_TRUE(wait_for_exit(session, "SIGKILL", &how));
  EXPECT_EQ(how, "signal " + std::to_string(SIGKILL));
  EXPECT_EQ(read_whole_file(default_history(home_)), "setpower 31\n");
  EXPECT_EQ(times_answered_after_recall(console_with(home_alone(home_)), 1,
                                        setpower_line("31")),
            1);
}

TEST_F(HistoryTest, TwoConsolesAtOnceBothKeepTheirLines) {
  two_consoles_keep_their_lines(console_with(home_alone(home_)),
                                default_history(home_), "C-d", "Ctrl-D");
}

TEST_F(HistoryTest, FileIsCutToTheNewestLines) {
  const std::string file = default_history(home_);
  // The helper decides what text the file starts with and calls this function to put it in place.
  // The folders are made first because no console has run yet to make them, and an output stream
  // creates a file but not its folders.
  history_is_cut_to_the_newest_lines(
      console_with(home_alone(home_)), file, [&](const std::string& text) {
        run_host_program({"mkdir", "-p", home_.file(".local/state/belvrand")});
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        return out.good();
      });
}

TEST_F(HistoryTest, ABadFileNeverStopsTheConsoleAndIsReportedOnce) {
  // Kept for the comparison at the end. The noise stops without a line end, so the first line
  // appended must be preceded by one; that is the "\n" between random_bytes and "setpower  5"
  // there.
  const std::string random_bytes = history_noise();
  const std::string noise = home_.file("noise");
  {
    // The block closes the stream before a console opens the file, so no bytes are still waiting
    // in its buffer.
    std::ofstream out(noise, std::ios::binary);
    out << random_bytes;
    ASSERT_TRUE(out.good());
  }
  const std::string folder = home_.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string plain = home_.file("plain");
  { std::ofstream out(plain); }
  const std::string unreadable = home_.file("unreadable");
  { std::ofstream out(unreadable); }
  // Write permission alone: the owner's attempt to read fails, which gives the reading message.
  // Root is not bound by the mode, so this row is marked as not holding for root.
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  const struct Row {
    const char* what;
    std::string file;
    std::string error;  // all that standard error says
    bool as_root;       // whether the row holds for root too
  } rows[] = {
      {"random bytes, NULs and a line of a megabyte", noise, "", true},
      {"a folder", folder,
       "belvrand: lecture impossible de l'historique " + folder +
           " : c'est un repertoire\n",
       true},
      {"a full disk", "/dev/full",
       "belvrand: ecriture impossible dans l'historique /dev/full : plus de "
       "place sur le peripherique\n",
       true},
      {"a file under a file", plain + "/history",
       "belvrand: lecture impossible de l'historique " + plain +
           "/history : n'est pas un repertoire\n",
       true},
      {"a file that cannot be read", unreadable,
       "belvrand: lecture impossible de l'historique " + unreadable +
           " : permission refusee\n",
       false},
  };
  for (const Row& row : rows) {
    if (!row.as_root && geteuid() == 0) {
      std::cout << "[   SKIP   ] " << row.what << ": root reads any file\n";
      continue;
    }
    // Each session's "2>" truncates this file, so it holds one row's errors alone. The exact
    // comparison below also catches a second warning or any stray message, and the noise row
    // expects none.
    const std::string error = home_.file("error");
    edited_session(
        console_with("HOME=" + shell_quote(home_.path()) +
                         " BELVRAND_HISTORY=" + shell_quote(row.file),
                     " 2> " + shell_quote(error)),
        row.what);
    EXPECT_EQ(read_whole_file(error), row.error) << row.what;
  }
  // The lines went after the noise, on a line of their own.
  EXPECT_TRUE(read_whole_file(noise) ==
              random_bytes + "\nsetpower  5\nbonjour\n!\n");
}

// Run in every build: one without line editing keeps no file either.
TEST(HistoryOnlyWhereLinesAreEditedTest, NoFileElsewhere) {
  // This test stands outside HistoryTest because that fixture skips builds without line editing,
  // which must be checked here too. It therefore repeats the terminal check and has its own home.
  if (const char* why = why_no_terminal()) GTEST_SKIP() << why;
  ScratchDirectory home;
  ASSERT_TRUE(home.ok());
  const std::string settings = home_alone(home);
  // The console must run and end normally in each row. A file is expected only in the last, where
  // both streams are a terminal, and then only if the build has line editing: `edits` is combined
  // with BELVRAND_LINE_EDITING below.
  const struct Row {
    const char* what;
    std::string command;
    bool types;  // the lines are typed at the terminal
    bool edits;  // where the build has line editing
  } rows[] = {
      {"standard input a pipe",
       "printf 'setpower 3\\n!\\n' | " + console_with(settings, " > /dev/null"),
       false, false},
      {"standard output a file", console_with(settings, " > /dev/null"), true,
       false},
      {"TERM=dumb", console_with(settings + " TERM=dumb"), true, false},
      {"a libedit that cannot be loaded",
       console_with(settings + " LD_LIBRARY_PATH=" +
                    shell_quote(BELVRAND_NOT_AN_EDITOR_DIR)),
       true, false},
      {"both streams a terminal", console_with(settings), true, true},
  };
  for (const Row& row : rows) {
    // Removes what the row before may have left, so a file found below was made by this row's
    // console.
    run_host_program({"rm", "-rf", home.file(".local")});
    TmuxSession session;
    ASSERT_TRUE(session.start(row.command)) << row.what;
    // Where standard output is redirected, the banner never reaches the screen, so the lines are
    // typed without waiting for it. The pipe's row types nothing, as printf already supplies the
    // command and the closing "!".
    if (row.types) {
      // Typed once the console is there, when its output is on the screen.
      if (row.command.find(" > ") == std::string::npos) {
        ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
      }
      ASSERT_TRUE(session.type_line("setpower 3")) << row.what;
      ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
    } else {
      std::string how;
      ASSERT_TRUE(wait_for_exit(session, row.what, &how));
      // A pipeline's status is that of its last command, which is the console and not printf.
      EXPECT_EQ(how, "status 0") << row.what;
    }
    EXPECT_EQ(files_under(home), row.edits && BELVRAND_LINE_EDITING
                                     ? default_history(home) + "\n"
                                     : "")
        << row.what;
  }
}

}  // namespace
