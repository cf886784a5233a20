// The line editor's history file over a folder of the test's own: its place,
// the lines read back, the appends, the cut and the one warning.
#include "history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "history_lines.h"
#include "history_path.h"
#include "process.h"

namespace {

/// A folder of its own, removed with its files.
class Folder {
 public:
  Folder() {
    // mkdtemp writes the unique name over the X's in place, so this must be a writable array and
    // not a pointer to a literal. On failure path_ stays empty, which ok() reports and the
    // destructor takes as nothing to remove.
    char name[] = "/tmp/belvrand-history-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~Folder() {
    if (!path_.empty()) run_host_program({"rm", "-rf", path_});
  }
  // Two copies would hold the same path, and the first one destroyed would remove the folder under
  // the other.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
  // must tell the two apart ask mode_of(), which gives -1 for a missing file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, const std::string& bytes) {
  // Opening truncates an existing file but keeps its permission bits, so rows that reuse one path
  // must set the mode again if they check it.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out.good();
}

Lines operator+(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

int mode_of(const std::string& path) {
  struct stat status;
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so a result can
  // be compared with 0600 or 0700 directly. stat() follows symbolic links.
  return stat(path.c_str(), &status) == 0
             ? static_cast<int>(status.st_mode & 07777)
             : -1;
}

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    // reports is one global that keep_report() appends to, so warnings left by an earlier test
    // would otherwise count against this one.
    reports.clear();
  }

  /// Opens `path` as the file, and returns the lines it gave back.
  Lines open(HistoryFile* file, const std::string& path,
             bool make_folders = false) {
    Lines lines;
    // collect_line() gets &lines back as its void pointer and appends a copy of each line to it,
    // so the result does not depend on the buffer that the file read into.
    file->open(path.c_str(), make_folders, collect_line, &lines);
    return lines;
  }

  Folder folder_;
};

TEST(HistoryPathTest, FollowsTheEnvironment) {
  const struct Row {
    const char* what;
    const char* named;  // BELVRAND_HISTORY, nullptr when not set
    const char* state_home;
    const char* home;
    const char* path;  // nullptr when no file is kept
    bool make_folders;
  } rows[] = {
      {"HOME alone", nullptr, nullptr, "/home/u",
       "/home/u/.local/state/belvrand/history", true},
      {"XDG_STATE_HOME empty", nullptr, "", "/home/u",
       "/home/u/.local/state/belvrand/history", true},
      {"XDG_STATE_HOME relative", nullptr, "state", "/home/u",
       "/home/u/.local/state/belvrand/history", true},
      {"XDG_STATE_HOME", nullptr, "/var/s", "/home/u",
       "/var/s/belvrand/history", true},
      {"XDG_STATE_HOME without HOME", nullptr, "/var/s", nullptr,
       "/var/s/belvrand/history", true},
      {"BELVRAND_HISTORY", "/tmp/h", "/var/s", "/home/u", "/tmp/h", false},
      {"BELVRAND_HISTORY relative", "h", nullptr, "/home/u", "h", false},
      {"BELVRAND_HISTORY empty", "", "/var/s", "/home/u", nullptr, false},
      {"neither HOME nor XDG_STATE_HOME", nullptr, nullptr, nullptr, nullptr,
       true},
      {"HOME empty", nullptr, nullptr, "", nullptr, true},
  };
  for (const Row& row : rows) {
    // Starts as the opposite of the expected value, so the check below passes only if
    // history_path() really sets the flag. Rows without a path leave the flag unchecked.
    bool make_folders = !row.make_folders;
    char* const path =
        history_path(row.named, row.state_home, row.home, &make_folders);
    if (row.path == nullptr) {
      // The message is evaluated only when the check fails, and path is then not null, so
      // streaming it is valid.
      EXPECT_EQ(path, nullptr) << row.what << ": " << path;
    } else {
      EXPECT_STREQ(path, row.path) << row.what;
      EXPECT_EQ(make_folders, row.make_folders) << row.what;
    }
    // The caller owns the returned string and releases it with free(), which accepts the nullptr
    // of the rows that keep no file.
    std::free(path);
  }
}

TEST_F(HistoryFileTest, GivesBackTheLinesUpWouldRecall) {
  // The limit is inclusive: a line of exactly this length comes back, and the same line with a "y"
  // added is dropped whole, not shortened.
  const std::string longest(kLongestHistoryLine, 'x');
  // A repeat is judged against the last line kept, not the last line read: in "!", blank, "!" the
  // second "!" goes, while "setpower 1" returns once "setmatrix 2" stands between. Texts with a
  // NUL are built with an explicit length, since the constructor would otherwise stop at the first
  // NUL. In the last row the 50 oldest lines fall away, so numbering starts at 51.
  const struct Row {
    const char* what;
    std::string text;
    Lines lines;
  } rows[] = {
      {"an empty file", "", {}},
      {"blank lines and repeats",
       "setpower 1\n\n \t\r\nsetpower 1\nsetmatrix 2\nsetpower 1\n",
       {"setpower 1", "setmatrix 2", "setpower 1"}},
      {"a repeat across a blank line", "!\n\n!\n", {"!"}},
      {"a last line without its line end",
       "setpower 1\nsetpower",
       {"setpower 1", "setpower"}},
      {"lines that hold a NUL",
       std::string("a\nb\0c\n\0\nd\n", 11),
       {"a", "d"}},
      {"lines up to the longest, and one longer",
       "a\n" + longest + "\n" + longest + "y\nb\n",
       {"a", longest, "b"}},
      {"a line of a megabyte", std::string(1 << 20, 'z') + "\nb\n", {"b"}},
      {"bytes that are not text, kept as they are",
       "\xff\xfe\n\x1b[31m\nx\r\n",
       {"\xff\xfe", "\x1b[31m", "x\r"}},
      {"more lines than Up recalls", text_of(numbered(1, kHistoryLines + 50)),
       numbered(51, kHistoryLines + 50)},
  };
  for (const Row& row : rows) {
    const std::string path = folder_.file("history");
    ASSERT_TRUE(write_file(path, row.text)) << row.what;
    HistoryFile file(keep_report);
    EXPECT_EQ(open(&file, path), row.lines) << row.what;
    // reports is not cleared between rows, so a warning from one row also fails the rows after it;
    // the first failing row is the one to look at.
    EXPECT_EQ(reports, Lines{}) << row.what;
  }
}

TEST_F(HistoryFileTest, AFileThatIsNotThereIsMadeWithItsFolders) {
  const std::string path = folder_.file("home/.local/state/belvrand/history");
  HistoryFile file(keep_report);
  // With make_folders true, open() creates the four missing folders at once but not the file
  // itself. A missing file is no fault: it gives no lines and no warning.
  EXPECT_EQ(open(&file, path, true), Lines{});
  for (const char* folder : {"home", "home/.local", "home/.local/state",
                             "home/.local/state/belvrand"}) {
    EXPECT_EQ(mode_of(folder_.file(folder)), 0700) << folder;
  }
  EXPECT_EQ(mode_of(path), -1) << "no file before the first line";
  // The first append creates the file. The 10 is the length of "setpower 3", as append() takes a
  // pointer and a size.
  file.append("setpower 3", 10);
  EXPECT_EQ(read_file(path), "setpower 3\n");
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(reports, Lines{});
}

TEST_F(HistoryFileTest, AppendsTheLinesThatItWouldGiveBack) {
  // The rows mirror the reading rules: what open() would drop, append() must not write. A line
  // with "\n" inside is refused as a whole, as it would come back as two lines. When the file ends
  // in an unfinished "a", appending "b" must first write a line end, or the two would merge into
  // "ab".
  const struct Row {
    const char* what;
    std::string before;  // the file's text
    Lines appended;
    std::string after;
  } rows[] = {
      {"lines one after another", "", {"a", "b", "a"}, "a\nb\na\n"},
      {"no repeat of the line before", "", {"a", "a", "b", "b"}, "a\nb\n"},
      {"no repeat of the file's newest line",
       "x\na\n",
       {"a", "b"},
       "x\na\nb\n"},
      {"no blank line", "", {"", " \t", "a"}, "a\n"},
      {"no line that would not be read back",
       "",
       {std::string(kLongestHistoryLine + 1, 'x'), std::string("b\0c", 3),
        "d\ne", "f"},
       "f\n"},
      {"a line end first after a line without one",
       "a",
       {"b", "c"},
       "a\nb\nc\n"},
  };
  for (const Row& row : rows) {
    const std::string path = folder_.file("history");
    ASSERT_TRUE(write_file(path, row.before)) << row.what;
    HistoryFile file(keep_report);
    // The returned lines are ignored, but the call must come before the appends: it names the path
    // and reads the newest line, against which the first append is checked for a repeat.
    open(&file, path);
    for (const std::string& line : row.appended) {
      file.append(line.data(), line.size());
    }
    EXPECT_EQ(read_file(path), row.after) << row.what;
    EXPECT_EQ(reports, Lines{}) << row.what;
  }
}

TEST_F(HistoryFileTest, IsCutToTheNewestLinesPastTheSlack) {
  // The file may grow to this many lines before a cut brings it down to kHistoryLines. One line
  // more, full + 1, leaves the numbers from full + 2 - kHistoryLines to full + 1, which is exactly
  // kHistoryLines lines.
  const int full = kHistoryLines + kHistorySlack;
  // Lines as long as the file keeps, more of them than are read from its end.
  Lines long_lines;
  for (int n = 0; n < 3 * kHistoryLines; ++n) {
    // The number makes neighbouring lines differ, since equal ones would be dropped as repeats.
    // Padding brings each to exactly the limit: "0 " takes two bytes, so kLongestHistoryLine - 2
    // bytes of "y" follow.
    const std::string number = std::to_string(n) + " ";
    long_lines.push_back(number +
                         std::string(kLongestHistoryLine - number.size(), 'y'));
  }
  const Lines ending = long_lines + numbered(1, 3);
  // Blank lines, repeats and lines with a NUL count towards the slack but not among the lines
  // kept: the fourth row has just `full` good lines, as the first has, yet it is cut because of
  // the four others. An unfinished last line counts as a line and gains its line end in the cut.
  const struct Row {
    const char* what;
    std::string before;
    Lines appended;
    std::string after;  // the file once they are appended
    bool cut;           // a new file of mode 0600, or the old one
  } rows[] = {
      {"as full as the slack lets it be",
       text_of(numbered(1, full)),
       {},
       text_of(numbered(1, full)),
       false},
      {"a line more than that, at start",
       text_of(numbered(1, full + 1)),
       {},
       text_of(numbered(full + 2 - kHistoryLines, full + 1)),
       true},
      {"a line more than that, appended",
       text_of(numbered(1, full)),
       {"setpower 1"},
       text_of(numbered(full + 2 - kHistoryLines, full) + Lines{"setpower 1"}),
       true},
      {"blank lines, repeats and NULs are dropped",
       text_of(numbered(1, full)) + "\n\nsetmatrix " + std::to_string(full) +
           "\n" + std::string("a\0b\n", 4),
       {},
       text_of(numbered(full + 1 - kHistoryLines, full)),
       true},
      {"more bytes than are read: the newest lines of the end",
       text_of(ending),
       {},
       text_of(Lines(ending.end() - kHistoryLines, ending.end())),
       true},
      {"a file that ends in the middle of a line",
       text_of(numbered(1, full)) + "setpower",
       {},
       text_of(numbered(full + 2 - kHistoryLines, full) + Lines{"setpower"}),
       true},
  };
  for (const Row& row : rows) {
    const std::string path = folder_.file("history");
    ASSERT_TRUE(write_file(path, row.before)) << row.what;
    // Marks the old file with a mode that a cut does not produce, so the mode check below can tell
    // a replaced file from an untouched one. It is needed in each row, because a cut in the row
    // before leaves 0600 behind.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0) << row.what;
    HistoryFile file(keep_report);
    open(&file, path);
    for (const std::string& line : row.appended) {
      file.append(line.data(), line.size());
    }
    // Compared inside EXPECT_TRUE so that a mismatch prints the row's name and not both texts,
    // which can run to thousands of long lines.
    EXPECT_TRUE(read_file(path) == row.after) << row.what;
    EXPECT_EQ(mode_of(path), row.cut ? 0600 : 0644) << row.what;
    EXPECT_EQ(reports, Lines{}) << row.what;
  }
  // Nothing but the file is left in the folder: no new file of a cut.
  EXPECT_EQ(run_host_program({"ls", "-A", folder_.file("")}).output,
            "history\n");
}

TEST_F(HistoryFileTest, CutReplacesTheFileBehindASymbolicLink) {
  const std::string target = folder_.file("kept");
  const std::string link = folder_.file("history");
  ASSERT_TRUE(write_file(target, text_of(numbered(1, 2 * kHistoryLines))));
  // The link's text is relative, so it resolves against the folder that holds the link, where
  // "kept" lies.
  ASSERT_EQ(symlink("kept", link.c_str()), 0);
  HistoryFile file(keep_report);
  EXPECT_EQ(open(&file, link), numbered(kHistoryLines + 1, 2 * kHistoryLines));
  // readlink() adds no terminating NUL. The zeroed array and the size less one guarantee it for
  // the string comparison. Had the cut replaced the link itself, readlink() would fail with -1 and
  // "kept" would still hold its old lines.
  char linked[64] = {};
  EXPECT_EQ(readlink(link.c_str(), linked, sizeof linked - 1), 4);
  EXPECT_STREQ(linked, "kept");
  EXPECT_EQ(read_file(target),
            text_of(numbered(kHistoryLines + 1, 2 * kHistoryLines)));
}

TEST_F(HistoryFileTest, SaysOnceWhyItCannotReadOrWrite) {
  const std::string plain = folder_.file("plain");
  ASSERT_TRUE(write_file(plain, "not a folder\n"));
  ASSERT_EQ(mkdir(folder_.file("folder").c_str(), 0700), 0);
  // /dev/full fails on writing, not on opening, so its row expects the writing message while the
  // others expect the reading one. In the last row the escape byte and the line end each show as
  // "?" in the report, though the path opened is the real one.
  const struct Row {
    const char* what;
    std::string path;
    std::string report;
  } rows[] = {
      {"a folder", folder_.file("folder"),
       "belvrand: lecture impossible de l'historique " +
           folder_.file("folder") + " : c'est un repertoire\n"},
      {"a full disk", "/dev/full",
       "belvrand: ecriture impossible dans l'historique /dev/full : plus de "
       "place sur le peripherique\n"},
      {"a file under a file", plain + "/history",
       "belvrand: lecture impossible de l'historique " + plain +
           "/history : n'est pas un repertoire\n"},
      {"control characters in the name", folder_.file("\x1b[2J\n"),
       "belvrand: lecture impossible de l'historique " + folder_.file("?[2J?") +
           " : c'est un repertoire\n"},
  };
  ASSERT_EQ(mkdir(folder_.file("\x1b[2J\n").c_str(), 0700), 0);
  for (const Row& row : rows) {
    reports.clear();
    HistoryFile file(keep_report);
    EXPECT_EQ(open(&file, row.path), Lines{}) << row.what;
    // Lines{row.report} holds exactly one entry, so none of these three appends may add a second
    // warning after the first failure, whether that came from open() or from an append.
    for (const char* line : {"setpower 1", "setpower 2", "!"}) {
      file.append(line, std::char_traits<char>::length(line));
    }
    EXPECT_EQ(reports, Lines{row.report}) << row.what;
  }
  // /dev/null keeps nothing and refuses nothing.
  reports.clear();
  HistoryFile file(keep_report);
  EXPECT_EQ(open(&file, "/dev/null"), Lines{});
  file.append("setpower 1", 10);
  EXPECT_EQ(reports, Lines{});
}

// A user's file that this user may not read, or not write. Run by root, the
// file's logic runs in a child that becomes the user "nobody" first, for
// whom the folder is open and the file is not.
TEST_F(HistoryFileTest, AFileThatTheUserMayNotReadOrWrite) {
  // mkdtemp makes the folder 0700, which "nobody" could not enter. Opening it to writing matters
  // too: replacing a file needs rights on the folder alone, so in the read-only row only the
  // file's own mode stands against a cut.
  ASSERT_EQ(chmod(folder_.file("").c_str(), 0777), 0);
  // Twice kHistoryLines is past the slack, so a cut is due as soon as the file is opened.
  const std::string lines = text_of(numbered(1, 2 * kHistoryLines));
  const struct Row {
    const char* what;
    int mode;
    std::string report;
    std::string given_back;  // the first and last lines, or ""
  } rows[] = {
      {"neither read nor written", 0000,
       "belvrand: lecture impossible de l'historique " +
           folder_.file("history") + " : permission refusee\n",
       ""},
      {"read but not written, so never cut", 0444,
       "belvrand: ecriture impossible dans l'historique " +
           folder_.file("history") + " : permission refusee\n",
       "setmatrix 1001 setmatrix 2000"},
  };
  for (const Row& row : rows) {
    const std::string path = folder_.file("history");
    ASSERT_TRUE(write_file(path, lines)) << row.what;
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(row.mode)), 0);
    int channel[2];
    // The child's memory is its own, so the lines and warnings it collects reach the parent
    // through this pipe, which must exist before the fork.
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      // The group must go first: once the user is no longer root, setgid() would be refused.
      // Without root nothing is switched, and the file's mode already binds its owner.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(2);
      }
      reports.clear();
      Lines given;
      HistoryFile file(keep_report);
      file.open(path.c_str(), false, collect_line, &given);
      for (const char* line : {"setpower 1", "setpower 2"}) {
        file.append(line, std::char_traits<char>::length(line));
      }
      // Sends the first and last lines on one line, then the warnings. The read-only row gives
      // "setmatrix 1001 setmatrix 2000" and its one report: the newest 1000 of 2000 lines.
      std::string said =
          given.empty() ? "" : given.front() + " " + given.back();
      said += "\n";
      for (const std::string& report : reports) said += report;
      // _exit() ends the child here, so it neither returns into GoogleTest nor destroys folder_,
      // which would remove the folder while the parent still uses it.
      _exit(write(channel[1], said.data(), said.size()) ==
                    static_cast<ssize_t>(said.size())
                ? 0
                : 3);
    }
    // While the parent holds a writing end, read() never reports the end of the data. Reading
    // comes before waitpid() because a child blocked on a full pipe would never exit.
    close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << row.what << ": status " << status;
    EXPECT_EQ(said, row.given_back + "\n" + row.report) << row.what;
    // Gives the owner access again, for the comparison here and for write_file() in the next row.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(read_file(path) == lines) << row.what << ": the file changed";
  }
}

// Two consoles take turns: each line of either one lands in the file that
// the other one's last cut left, so that the file is always the newest
// lines of all that both appended.
TEST_F(HistoryFileTest, TwoConsolesInTurnKeepEachOthersLinesThroughCuts) {
  const std::string path = folder_.file("history");
  // Starts five lines short of the limit, so that cuts begin early in the loop.
  Lines all = numbered(1, kHistoryLines + kHistorySlack - 5);
  ASSERT_TRUE(write_file(path, text_of(all)));
  HistoryFile first(keep_report);
  HistoryFile second(keep_report);
  open(&first, path);
  open(&second, path);
  for (int n = 0; n < 3 * kHistorySlack; ++n) {
    // Even numbers come from the first console and odd ones from the second: round 4 appends 8,
    // then 9. No two lines are equal, so none is dropped as a repeat and `all` records the exact
    // order.
    const std::string a = "setpower " + std::to_string(2 * n);
    const std::string b = "setpower " + std::to_string(2 * n + 1);
    first.append(a.data(), a.size());
    second.append(b.data(), b.size());
    all.push_back(a);
    all.push_back(b);
  }
  std::string text = read_file(path);
  Lines lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), static_cast<std::size_t>(kHistoryLines));
  // Cuts drop lines from the front alone, so whatever the file holds must equal the tail of `all`
  // of the same length.
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(),
                         all.end() - static_cast<long>(lines.size())))
      << "the file is not the newest " << lines.size() << " lines";
  EXPECT_EQ(reports, Lines{});
}

// Two processes append as fast as they can, each cutting the file as it
// goes. Every line of each one from its oldest in the file on is there, in
// its order, whole, up to its last; a process whose lines are all gone has
// been followed by at least the lines that Up recalls.
TEST_F(HistoryFileTest, TwoConsolesAtOnceLoseNoLineOfEachOther) {
  const std::string path = folder_.file("history");
  constexpr int kEach = 2 * kHistoryLines;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      HistoryFile file(keep_report);
      // The child wants no lines back, so it passes neither a callback nor a place for them.
      file.open(path.c_str(), false, nullptr, nullptr);
      for (int n = 0; n < kEach; ++n) {
        const std::string line =
            std::string(child == 0 ? "a " : "b ") + std::to_string(n);
        file.append(line.data(), line.size());
      }
      _exit(reports.empty() ? 0 : 1);
    }
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = read_file(path);
  ASSERT_FALSE(text.empty());
  // The loop below relies on this: without a last line end, find() would return npos, end + 1
  // would wrap to 0 and the scan would start over.
  ASSERT_EQ(text.back(), '\n');
  // -1 means that no line of this writer has been seen. Its first line may have any number, as
  // older ones may have been cut; from then on each must be one higher. After "a 700" the next "a"
  // line must be 701, however many "b" lines lie between.
  int next[2] = {-1, -1};
  int lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ASSERT_TRUE(line.size() > 2 && (line[0] == 'a' || line[0] == 'b') &&
                line[1] == ' ')
        << "line " << lines << ": " << line;
    const int writer = line[0] == 'a' ? 0 : 1;
    const int n = std::atoi(line.c_str() + 2);
    if (next[writer] >= 0) {
      ASSERT_EQ(n, next[writer]) << "line " << lines << ": " << line;
    }
    next[writer] = n + 1;
  }
  EXPECT_GE(lines, kHistoryLines);
  for (const int writer : {0, 1}) {
    if (next[writer] >= 0) {
      EXPECT_EQ(next[writer], kEach) << "the last line of writer " << writer;
    }
  }
  // A writer does not count what the other has appended since, so the file can pass the slack by
  // up to a slack more before the next cut.
  EXPECT_LE(lines, kHistoryLines + 2 * kHistorySlack + 2);
}

}  // namespace
