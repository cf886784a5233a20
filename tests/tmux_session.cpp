// The tmux driver of the terminal tests, over the host runner.
#include "tmux_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>

#include "history_file.h"
#include "history_lines.h"
#include "process.h"
#include "session_helpers.h"

namespace {

// Runs the console in a tmux server of its own and drives it through host programs: keys go in
// with send-keys, and the screen and the pane's state come back as text. The session's commands
// pass through TmuxSession::tmux(), which adds the server's socket. start() must come first, as it
// makes the session that this name targets and stores the socket path and server pid used later.
// Typing returns before the console has answered, so the helpers poll until the expected lines or
// the exit appear. The functions at the end build whole sessions from these steps.
constexpr const char* kTarget = "belvrand";

// tmux takes an argument that ends with ";" as the end of a command; a
// backslash before it makes it a character.
std::string literal(const std::string& text) {
  // Only a semicolon in last place matters: ";-)matrix" passes unchanged, while "a;" becomes
  // "a\;".
  if (text.empty() || text.back() != ';') return text;
  return text.substr(0, text.size() - 1) + "\\;";
}

// Removes every line end at the end of the text, with or without a carriage return, so that
// one-line outputs can be compared and passed on as arguments.
void drop_line_ends(std::string* text) {
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) {
    text->pop_back();
  }
}

void drop_empty_last_lines(std::vector<std::string>* lines) {
  while (!lines->empty() && lines->back().empty()) lines->pop_back();
}

// A name that no other test, in this program or another one running at the
// same time, gives its server.
std::string unique_socket_name() {
  // The count separates the sessions of one process. The seed, drawn once per process, and the
  // clock separate processes that run at the same time.
  static int count = 0;
  static const unsigned seed = std::random_device{}();
  return "belvrand-test-" + std::to_string(seed) + "-" +
         std::to_string(
             std::chrono::steady_clock::now().time_since_epoch().count()) +
         "-" + std::to_string(count++);
}

}  // namespace

// Returns null when the terminal tests can run, else the reason why not. tmux is tried only once
// the first check has found no reason.
const char* why_no_terminal() {
  if (const char* why = why_no_terminal_here()) return why;
  // The start of the output decides, not the status: "tmux " followed by a version shows that the
  // program really ran.
  if (run_host_program({"tmux", "-V"}).output.rfind("tmux ", 0) != 0) {
    return "tmux cannot be started";
  }
  return nullptr;
}

TmuxSession::TmuxSession() : socket_(unique_socket_name()) {}

// The server is stopped before its socket file goes, because tmux reaches it through that file. If
// start() never obtained a path, there is nothing to remove.
TmuxSession::~TmuxSession() {
  tmux({"kill-server"});
  // tmux leaves the socket file behind.
  if (!socket_path_.empty()) run_host_program({"rm", "-f", socket_path_});
}

// Gives tmux a single command line whose parts are separated by ";". The settings come before
// new-session so that they already hold when the pane's program starts. The result is judged by
// the pane that exists afterwards, not by the status of that command.
bool TmuxSession::start(const std::string& shell_command) {
  if (!state_.ok()) return false;
#ifdef _WIN32
  // Wine gives every console the prefix's own LOCALAPPDATA, whatever the
  // environment says: the file is named instead.
  std::vector<std::string> arguments = {"set-environment", "-g",
                                        "BELVRAND_HISTORY",
                                        native_path(state_.file("history"))};
#else
  // The u flag removes the variable from the server's global environment, so a value inherited
  // from the shell that runs the tests does not reach the console.
  std::vector<std::string> arguments = {"set-environment", "-gu",
                                        "BELVRAND_HISTORY"};
#endif
  // The separators are bare ";" arguments, which literal() must not touch. remain-on-exit keeps
  // the pane after its program has ended; without it, wait_for_exit() could not ask for the
  // status, nor transcript() read the last screen.
  const std::vector<std::string> rest = {";",
                                         "set-option",
                                         "-g",
                                         "remain-on-exit",
                                         "on",
                                         ";",
                                         "set-environment",
                                         "-g",
                                         "XDG_STATE_HOME",
                                         state_.file("state"),
                                         ";",
                                         "new-session",
                                         "-d",
                                         "-x",
                                         "200",
                                         "-y",
                                         "50",
                                         "-s",
                                         kTarget,
                                         shell_command};
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  tmux(arguments);
  // Asked for now because the destructor needs the path after the server has gone, when it can no
  // longer answer.
  socket_path_ = pane_value("#{socket_path}");
  server_pid_ = pane_value("#{pid}");
  // tmux's pane ids begin with "%". An empty answer or an error text means that no pane was made.
  return pane_value("#{pane_id}").rfind('%', 0) == 0;
}

// Sends SIGCHLD, the signal that tells a process to collect its ended children. wait_for_exit()
// uses it when the pane is dead but tmux gives neither status nor signal yet.
void TmuxSession::remind_server_of_children() {
  if (!server_pid_.empty()) run_host_program({"kill", "-CHLD", server_pid_});
}

// The -l flag sends the text as characters, so that a text such as "Up" is not taken for a key.
// The second send-keys has no such flag, because Enter there is the key.
bool TmuxSession::type_line(const std::string& text) {
  return tmux({"send-keys", "-t", kTarget, "-l", literal(text), ";",
               "send-keys", "-t", kTarget, "Enter"});
}

bool TmuxSession::type_text(const std::string& text) {
  return tmux({"send-keys", "-t", kTarget, "-l", literal(text)});
}

bool TmuxSession::type_bytes(const std::string& bytes) {
  std::vector<std::string> arguments = {"send-keys", "-t", kTarget, "-H"};
  for (const char byte : bytes) {
    char hex[3];
    // Where char is signed, the byte 0x80 would widen to ffffff80 and be cut to "ff"; the cast
    // gives "80". Three characters hold the two digits and the zero byte.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    arguments.push_back(hex);
  }
  return tmux(arguments);
}

bool TmuxSession::press_key(const std::string& key) {
  return tmux({"send-keys", "-t", kTarget, key});
}

// All the keys go in one tmux command, which keeps their order and starts one host program however
// many there are.
bool TmuxSession::press_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kTarget};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return tmux(arguments);
}

bool TmuxSession::resize(int columns) {
  return tmux({"resize-window", "-t", kTarget, "-x", std::to_string(columns)});
}

std::vector<std::string> TmuxSession::screen() {
  std::string text;
  // The -S option with "-" starts the capture at the beginning of the scrollback, so lines that
  // have scrolled off the top are still found and counted.
  tmux({"capture-pane", "-p", "-S", "-", "-t", kTarget}, &text);
  return split_lines(text);
}

// tmux expands the format for the pane and prints it. The result is empty when tmux prints
// nothing, so callers compare it with a value they expect.
std::string TmuxSession::pane_value(const std::string& format) {
  std::string value;
  tmux({"display-message", "-p", "-t", kTarget, format}, &value);
  drop_line_ends(&value);
  return value;
}

bool TmuxSession::tmux(std::vector<std::string> arguments,
                       std::string* output) {
  // The -L option picks this session's own server, and /dev/null as configuration keeps the user's
  // tmux settings out of the tests.
  arguments.insert(arguments.begin(),
                   {"tmux", "-L", socket_, "-f", "/dev/null"});
  HostResult result = run_host_program(arguments);
  // The output is handed over even when the command failed; only the return value tells whether it
  // succeeded.
  if (output != nullptr) *output = std::move(result.output);
  return result.status == 0;
}

::testing::AssertionResult type(TmuxSession& session,
                                const std::vector<Keys>& steps) {
  for (const Keys& step : steps) {
    // A step is either text or keys: the keys are looked at only when the text is empty.
    const bool sent = step.text.empty() ? session.press_keys(step.keys)
                                        : session.type_text(step.text);
    if (!sent) return ::testing::AssertionFailure() << "tmux send-keys failed";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult wait_for_lines(
    TmuxSession& session, const std::vector<std::string>& wanted,
    const std::string& after) {
  std::vector<std::string> lines;
  std::vector<std::string> missing;
  ::testing::AssertionResult result = wait_until(
      [&] {
        lines = session.screen();
        // The list is rebuilt at each poll, so after a timeout it names only the lines absent from
        // the last screen, which is the one printed with it.
        missing.clear();
        for (const std::string& line : wanted) {
          // The whole line must match, without its trailing spaces. The search covers the
          // scrollback too, so a line shown earlier also counts.
          if (count_lines(lines, line) == 0) missing.push_back(line);
        }
        return missing.empty();
      },
      "after " + after + ", every line wanted");
  if (!result) {
    result << "; missing:\n"
           << join_lines(missing) << "screen:\n"
           << join_lines(lines);
  }
  return result;
}

::testing::AssertionResult wait_for_exit(TmuxSession& session,
                                         const std::string& after,
                                         std::string* how) {
  std::string dead;
  std::string status;
  ::testing::AssertionResult result = wait_until(
      [&] {
        dead = session.pane_value("#{pane_dead}");
        // Until the pane is dead there is no status to ask for, and polling goes on.
        if (dead != "1") return false;
        status = session.pane_value("#{pane_dead_status}");
        const std::string signal = session.pane_value("#{pane_dead_signal}");
        if (!status.empty()) *how = "status " + status;
        if (!signal.empty()) *how = "signal " + signal;
        // The string must be empty on entry, since any text in it ends the wait as soon as the
        // pane is dead. When tmux gives both, the signal replaces the status.
        if (!how->empty()) return true;
        session.remind_server_of_children();
        return false;
      },
      "after " + after + ", the end of the program");
  if (!result) {
    result << " (pane_dead \"" << dead << "\", pane_dead_status \"" << status
           << "\"); screen:\n"
           << join_lines(session.screen());
  }
  return result;
}

::testing::AssertionResult quit_with_status_zero(TmuxSession& session) {
  if (!session.type_line("!")) {
    return ::testing::AssertionFailure() << "tmux did not type !";
  }
  std::string how;
  ::testing::AssertionResult ended = wait_for_exit(session, "typing !", &how);
  // Without an exit there is no status to compare, so the failure from the wait is passed on with
  // the screen it holds.
  if (!ended) return ended;
  if (how != "status 0") {
    return ::testing::AssertionFailure() << "after typing !, the program "
                                            "ended with "
                                         << how << ", not status 0";
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> transcript(TmuxSession& session) {
  std::vector<std::string> lines = session.screen();
  // The blank rows at the bottom go first, so that tmux's notice about the dead pane, if there is
  // one, becomes the last line. The second call drops the blanks that stood above the notice.
  drop_empty_last_lines(&lines);
  if (!lines.empty() && lines.back().rfind("Pane is dead", 0) == 0) {
    lines.pop_back();
  }
  drop_empty_last_lines(&lines);
  return lines;
}

std::vector<std::string> written_lines(TmuxSession& session) {
  std::vector<std::string> lines = session.screen();
  // Removes the empty lines between the others as well, unlike transcript(), which drops only
  // those at the end.
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()),
              lines.end());
  return lines;
}

// Takes a copy because it drops the empty last lines. The bar before each line makes leading
// spaces visible in a failure message.
std::string join_lines(std::vector<std::string> lines) {
  drop_empty_last_lines(&lines);
  if (lines.empty()) return "  (nothing)\n";
  std::string text;
  for (const std::string& line : lines) text += "  |" + line + "\n";
  return text;
}

std::vector<std::string> terminal_settings(TmuxSession& session) {
  std::string text =
      run_host_program({"stty", "-a", "-F", session.pane_value("#{pane_tty}")})
          .output;
  // stty puts semicolons right after some values. Turned into spaces, they let "min = 1;" yield
  // the word "1" and not "1;".
  std::replace(text.begin(), text.end(), ';', ' ');
  std::istringstream words(text);
  return std::vector<std::string>(std::istream_iterator<std::string>(words),
                                  {});
}

bool has_setting(const std::vector<std::string>& settings,
                 const std::string& setting) {
  // Whole words are compared, so "echo" is not found in "-echo", which means the opposite.
  return std::find(settings.begin(), settings.end(), setting) != settings.end();
}

std::string terminal_mode(TmuxSession& session) {
  std::string mode =
      run_host_program({"stty", "-g", "-F", session.pane_value("#{pane_tty}")})
          .output;
  drop_line_ends(&mode);
  return mode;
}

long long bytes_written(const std::string& pid) {
  const std::string counts =
      run_host_program({"cat", "/proc/" + pid + "/io"}).output;
  const std::size_t at = counts.find("wchar: ");
  // The 7 skips "wchar: " itself, and atoll stops at the end of that line. When the file could not
  // be read the label is missing, and the result is -1.
  return at == std::string::npos ? -1 : std::atoll(counts.c_str() + at + 7);
}

long long bytes_written(TmuxSession& session) {
  return bytes_written(session.pane_value("#{pane_pid}"));
}

::testing::AssertionResult wait_past_first_show(const std::string& pid) {
  ::testing::AssertionResult flowing = wait_until(
      [&] { return bytes_written(pid) > (1 << 20); }, "the first frames");
  if (!flowing) return flowing;
  // The second is counted from when more than a MiB has been written, not from the start of the
  // program, so a slow start does not use it up.
  const auto frames_seen = Clock::now();
  return wait_until(
      [&] { return Clock::now() - frames_seen > std::chrono::seconds(1); },
      "a second of the run");
}

ScratchDirectory::ScratchDirectory() {
  std::string path =
      run_host_program({"mktemp", "-d", "/tmp/belvrand-test-XXXXXX"}).output;
  drop_line_ends(&path);
  // The path is kept only if it has the expected beginning. An error text from mktemp leaves path_
  // empty, and the destructor then has nothing to pass to rm -rf.
  if (path.rfind("/tmp/belvrand-test-", 0) == 0) path_ = path;
}

ScratchDirectory::~ScratchDirectory() {
  if (!path_.empty()) run_host_program({"rm", "-rf", path_});
}

::testing::AssertionResult typed_session(
    const std::string& command,
    const std::vector<std::pair<std::string, std::string>>& steps) {
  TmuxSession session;
  if (!session.start(command)) {
    return ::testing::AssertionFailure() << "tmux could not start " << command;
  }
  ::testing::AssertionResult started =
      wait_for_lines(session, {kBannerLine}, "start-up");
  if (!started) return started;
  // Each answer is awaited before the next line is typed, so a failure names the line that was not
  // answered. On each early return the session's destructor stops the server.
  for (const auto& [line, answer] : steps) {
    if (!session.type_line(line)) {
      return ::testing::AssertionFailure() << "tmux did not type " << line;
    }
    ::testing::AssertionResult answered =
        wait_for_lines(session, {answer}, "typing " + line);
    if (!answered) return answered;
  }
  return quit_with_status_zero(session);
}

int times_answered_after_recall(const std::string& command, int ups,
                                const std::string& answer) {
  TmuxSession session;
  if (!session.start(command) ||
      !wait_for_lines(session, {kBannerLine}, "start-up")) {
    ADD_FAILURE() << "no console started with " << command;
    // No count can be -1, so a caller's comparison fails as well as the test.
    return -1;
  }
  std::vector<std::string> keys(static_cast<std::size_t>(ups), "Up");
  keys.push_back("Enter");
  EXPECT_TRUE(session.press_keys(keys));
  // This line serves as a marker: once its answer is on the screen, the recalled line typed before
  // it has been handled and its answers can be counted.
  EXPECT_TRUE(session.type_line("setmatrix 99"));
  EXPECT_TRUE(
      wait_for_lines(session, {setmatrix_line("99")}, "recalling a line"));
  const int times = count_lines(session.screen(), answer);
  EXPECT_TRUE(quit_with_status_zero(session));
  return times;
}

void edited_session(const std::string& command, const std::string& what) {
  TmuxSession session;
  ASSERT_TRUE(session.start(command)) << what;
  ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, what));
  // Tab completes: the line is edited.
  ASSERT_TRUE(type(session, {"setp", {"Tab"}, " 5", {"Enter"}})) << what;
  ASSERT_TRUE(wait_for_lines(session, {setpower_line("5")}, what));
  ASSERT_TRUE(session.type_line("bonjour")) << what;
  ASSERT_TRUE(wait_for_lines(session, {"Commande incorrecte."}, what));
  ASSERT_TRUE(quit_with_status_zero(session)) << what;
  const std::vector<std::string> expected = {
      kBannerLine,
      "setpower  5",
      "----------------setpower------------",
      "  Vitesse de calcul du processeur ?",
      setpower_line("5"),
      "bonjour",
      "Commande incorrecte.",
      "!"};
  // Tab turns "setp" into "setpower " and the text typed next begins with a space, hence the two
  // spaces before 5. The comparison covers the whole screen, so a stray line or a repeated prompt
  // fails too.
  EXPECT_EQ(transcript(session), expected) << what;
}

void two_consoles_keep_their_lines(const std::string& command,
                                   const std::string& path,
                                   const std::string& end_key,
                                   const std::string& end_name) {
  TmuxSession first;
  TmuxSession second;
  for (TmuxSession* session : {&first, &second}) {
    ASSERT_TRUE(session->start(command));
    ASSERT_TRUE(wait_for_lines(*session, {kBannerLine}, "start-up"));
  }
  // The first console types 1 and 3, the second 2 and 4. Waiting for each answer before the other
  // console types makes the order of the lines in the shared file certain.
  for (int n = 1; n <= 4; ++n) {
    TmuxSession& session = n % 2 == 1 ? first : second;
    const std::string value = std::to_string(n);
    ASSERT_TRUE(session.type_line("setmatrix " + value));
    ASSERT_TRUE(
        wait_for_lines(session, {setmatrix_line(value)}, "setmatrix " + value));
  }
  ASSERT_TRUE(quit_with_status_zero(first));
  // The second console is ended with a key and not with a typed line, so the file holds a single
  // "!", the one from the first.
  ASSERT_TRUE(second.press_key(end_key));
  std::string how;
  ASSERT_TRUE(wait_for_exit(second, end_name, &how));
  EXPECT_EQ(how, "status 0");
  EXPECT_EQ(read_whole_file(path),
            "setmatrix 1\nsetmatrix 2\nsetmatrix 3\nsetmatrix 4\n!\n");
  // Up four times: "!", then the lines of both, newest first.
  EXPECT_EQ(times_answered_after_recall(command, 4, setmatrix_line("2")), 1);
}

void history_is_cut_to_the_newest_lines(
    const std::string& command, const std::string& path,
    const std::function<bool(const std::string&)>& write,
    const std::function<void(const char* what)>& after) {
  // The largest number of lines that the file may hold before it is cut. One line more brings it
  // back to the newest kHistoryLines, not to this size.
  const int full = kHistoryLines + kHistorySlack;
  const struct Row {
    const char* what;
    int lines;             // "setmatrix 1" to "setmatrix N" at start
    std::string at_start;  // the file once the console has started
    std::string typed;     // a line typed then, or ""
    std::string after;     // the file after that line
  } rows[] = {
      {"more lines than the slack allows", full + 400,
       text_of(numbered(full + 401 - kHistoryLines, full + 400)), "", ""},
      {"a line typed past the slack", full, text_of(numbered(1, full)),
       "setpower 9",
       text_of(numbered(full + 2 - kHistoryLines, full)) + "setpower 9\n"},
  };
  for (const Row& row : rows) {
    // The file is written before the console starts, because the first row expects the cut to
    // happen at start-up.
    ASSERT_TRUE(write(text_of(numbered(1, row.lines)))) << row.what;
    TmuxSession session;
    ASSERT_TRUE(session.start(command)) << row.what;
    ASSERT_TRUE(wait_for_lines(session, {kBannerLine}, row.what));
    // Comparing inside EXPECT_TRUE makes a failure print the row's name and not both files in
    // full.
    EXPECT_TRUE(read_whole_file(path) == row.at_start) << row.what;
    if (!row.typed.empty()) {
      ASSERT_TRUE(session.type_line(row.typed)) << row.what;
      ASSERT_TRUE(wait_for_lines(session, {setpower_line("9")}, row.what));
      // The typed line made full + 1 lines. Those kept are "setpower 9" and the kHistoryLines - 1
      // numbered lines before it, from full + 2 - kHistoryLines to full.
      EXPECT_TRUE(read_whole_file(path) == row.after) << row.what;
    }
    // Up kHistoryLines times, and once more, reaches the oldest line kept.
    const int oldest = row.typed.empty() ? row.lines + 1 - kHistoryLines
                                         : row.lines + 2 - kHistoryLines;
    // One Up more than there are lines must stay on the oldest one. Enter then runs it, and its
    // answer shows which line that was.
    std::vector<std::string> keys(kHistoryLines + 1, "Up");
    keys.push_back("Enter");
    ASSERT_TRUE(session.press_keys(keys)) << row.what;
    ASSERT_TRUE(wait_for_lines(
        session, {setmatrix_line(std::to_string(oldest))}, row.what));
    ASSERT_TRUE(quit_with_status_zero(session)) << row.what;
    // The callback may be empty. When given, it runs after the console has ended with status 0 and
    // before the session is destroyed.
    if (after) after(row.what);
  }
}
