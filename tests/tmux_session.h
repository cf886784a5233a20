// A person at a terminal, as the terminal tests play one: a tmux server of
// the test's own with one pane, around the console on Linux and around
// wine's console on Windows. It runs tmux and the other programs of the
// machine through process.h's host runner, so the same driver serves both.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

/// Why the terminal tests cannot run here (a cross build, no tmux, ...), or
/// nullptr when they can.
const char* why_no_terminal();

/// A directory of the machine for one test's files, removed with them (by
/// Linux, as wine cannot remove a named pipe).
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  /// The path of a file in the directory, as the machine names it.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// A tmux server of its own, with one session running one command in a
/// 200x50 pane that stays on screen after the command ends. The server is
/// killed and its socket removed when the object goes away, whatever
/// happened in between. Every call that sends something says whether tmux
/// took it. The pane's console keeps its history in a folder of the
/// session's own (XDG_STATE_HOME), never in the user's, and
/// BELVRAND_HISTORY is not set there; under wine, whose consoles all have
/// the prefix's LOCALAPPDATA, BELVRAND_HISTORY names a file of that folder.
class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// Starts the pane's `shell_command`; true once the pane exists.
  bool start(const std::string& shell_command);

  /// Sends SIGCHLD to the tmux server. A tmux built with libutempter can miss
  /// the signal of a child that ends while it removes the pane's utmp record,
  /// and then never collects that child's exit status (tmux issue 311).
  void remind_server_of_children();

  /// Types `text` and then the Enter key.
  bool type_line(const std::string& text);
  /// Types `text` as it stands, without Enter.
  bool type_text(const std::string& text);
  /// Types `bytes` exactly as they stand, whatever the pane's encoding.
  bool type_bytes(const std::string& bytes);
  /// Presses keys by their tmux names (Left, Tab, C-c, ...), one after another.
  bool press_key(const std::string& key);
  bool press_keys(const std::vector<std::string>& keys);

  /// Makes the window `columns` wide.
  bool resize(int columns);

  /// Every line of the pane, scrolled-off ones first, trailing spaces removed.
  std::vector<std::string> screen();

  /// The value of a tmux format such as #{pane_dead} for the pane.
  std::string pane_value(const std::string& format);

 private:
  bool tmux(std::vector<std::string> arguments, std::string* output = nullptr);

  std::string socket_;
  std::string socket_path_;
  std::string server_pid_;
  ScratchDirectory state_;  // removed after the server is killed
};

/// One step of typing: text typed as it stands ("setm"), or keys by their
/// tmux names ({"Left", "Tab"}).
struct Keys {
  Keys(const char* text) : text(text) {}  // NOLINT: implicit on purpose
  Keys(std::initializer_list<std::string> keys) : keys(keys) {}
  std::string text;
  std::vector<std::string> keys;
};

/// Types the steps one after another.
::testing::AssertionResult type(TmuxSession& session,
                                const std::vector<Keys>& steps);

/// Waits until every line of `wanted` is on the screen; `after` names what
/// was done before, in the failure.
::testing::AssertionResult wait_for_lines(
    TmuxSession& session, const std::vector<std::string>& wanted,
    const std::string& after);

/// Waits until the pane's process has ended and tmux knows how, then stores
/// "status N" or "signal N" in `how`. tmux may see the pane close before it
/// has collected the exit status, so both are waited for.
::testing::AssertionResult wait_for_exit(TmuxSession& session,
                                         const std::string& after,
                                         std::string* how);

/// Types "!" and waits for the program's end, which must be with status 0.
::testing::AssertionResult quit_with_status_zero(TmuxSession& session);

/// A session of `command` that types each line of `steps` and waits for the
/// answer paired with it, then "!".
::testing::AssertionResult typed_session(
    const std::string& command,
    const std::vector<std::pair<std::string, std::string>>& steps);

/// Starts a session with `command`, recalls the line `ups` steps back with
/// Up and Enter, then types "setmatrix 99", and says how many times
/// `answer` is on the screen once that is answered.
int times_answered_after_recall(const std::string& command, int ups,
                                const std::string& answer);

/// A session of `command` whose lines are edited: "setp" completed with Tab
/// to "setpower 5", then "bonjour", then "!", with the screen just that
/// session's; `what` names it in the failures.
void edited_session(const std::string& command, const std::string& what);

/// Two consoles of `command` at once over the history file at `path`, lines
/// typed in each in turn: the first ends with "!", the second with the key
/// `end_key` that ends the input (`end_name` in the failures). The file then
/// holds the lines of both in the order typed, and a third console recalls
/// them.
void two_consoles_keep_their_lines(const std::string& command,
                                   const std::string& path,
                                   const std::string& end_key,
                                   const std::string& end_name);

/// The history file at `path` cut to its newest lines, by consoles of
/// `command`: a file longer than the slack allows as the console starts, a
/// full one once a line is typed; Up then recalls the oldest line kept.
/// `write(text)` makes the file hold `text`; `after(what)`, if given, checks
/// more once each row's console has ended.
void history_is_cut_to_the_newest_lines(
    const std::string& command, const std::string& path,
    const std::function<bool(const std::string&)>& write,
    const std::function<void(const char* what)>& after = nullptr);

/// The screen as the program and the typing left it: without the note tmux
/// adds when the process ends, and without the empty lines at the bottom.
std::vector<std::string> transcript(TmuxSession& session);

/// The screen's lines that hold something.
std::vector<std::string> written_lines(TmuxSession& session);

/// The lines indented and marked at the left, for failure messages.
std::string join_lines(std::vector<std::string> lines);

/// The settings of the terminal behind the pane as `stty -a` names them:
/// "icanon" or "-icanon", "echo" or "-echo", ...
std::vector<std::string> terminal_settings(TmuxSession& session);
bool has_setting(const std::vector<std::string>& settings,
                 const std::string& setting);
/// The mode of the terminal behind the pane, as `stty -g` prints it.
std::string terminal_mode(TmuxSession& session);

/// The bytes that process `pid` of the machine has written so far, as Linux
/// counts them, or -1 once it has ended.
long long bytes_written(const std::string& pid);
/// The same for the pane's process.
long long bytes_written(TmuxSession& session);

/// Waits until process `pid` has written its first MiB of frames, then for a
/// second more by the test's clock: longer than a run lasts before its
/// progress line shows.
::testing::AssertionResult wait_past_first_show(const std::string& pid);
