// The line editor's history kept from one session to the next, the same on
// every platform: the lines read back from its file for Up, each line
// appended as it is read, the cut back to the newest lines, and the one
// warning a session gives when the file cannot be read or written. The file
// is a line of bytes after another, each ending with "\n" (UTF-8 text at a
// terminal that uses it, and on Windows). Where the file is and the system
// calls that reach it are each platform's (history_store.h).
#pragma once

#include <cstddef>

#include "line_editor.h"  // kHistoryLines and kLongestHistoryLine

/// How many lines past kHistoryLines the file may hold before it is cut
/// back, so that it is not rewritten at every start or every line.
constexpr int kHistorySlack = 100;

/// Receives each line that Up is to recall, oldest first: its bytes,
/// without line end.
using HistoryLineSink = void (*)(void* context, const char* line,
                                 std::size_t size);

/// One session's history file. Every failure to read or write it leaves
/// the session as it is, and the first one alone is reported, as a line
/// "belvrand: <what> <file> : <reason>\n" in French and ASCII.
class HistoryFile {
 public:
  /// `report` writes a warning line as it stands (standard error).
  explicit constexpr HistoryFile(void (*report)(const char* line))
      : report_(report) {}
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;
  ~HistoryFile() { close(); }

  /// Opens the file that the environment names
  /// (history_path_from_environment) and hands its lines to `sink`; does
  /// nothing when no file is kept.
  void open_named_by_environment(HistoryLineSink sink, void* context);

  /// Takes `path` as the file (a copy), makes its missing folders (the
  /// user's alone) when `make_folders`, and hands `sink` the newest
  /// kHistoryLines lines that Up would have kept: none blank, none longer
  /// than kLongestHistoryLine or holding a NUL, none a repeat of the line
  /// before. A file of more than kHistoryLines + kHistorySlack lines that
  /// this console may write is then cut back to those. Only a regular file
  /// is read; another kind (a device, a pipe) is only written to.
  void open(const char* path, bool make_folders, HistoryLineSink sink,
            void* context);

  /// Appends `line` (its bytes, without line end) and a line end to the
  /// file in one write, unless the file would not give it back or it
  /// repeats the newest line. The file is opened again for each line, so
  /// that a line goes to the file that another console's cut has put in
  /// place; past kHistorySlack lines beyond kHistoryLines the file is cut.
  void append(const char* line, std::size_t size);

  /// Forgets the file; the session's later lines are not kept.
  void close();

 private:
  enum class Doing { kReading, kWriting };

  /// Reads the file under its lock, hands its lines to `sink` unless it is
  /// nullptr, and cuts the file when it holds too many.
  void read(HistoryLineSink sink, void* context);
  void report(Doing doing, int error);

  void (*report_)(const char* line);
  char* path_ = nullptr;
  bool reported_ = false;
  bool needs_line_end_ = false;  // the file ends in the middle of a line
  long lines_ = 0;  // lines in the file, as far as this session knows
  char newest_[kLongestHistoryLine] = {};  // the newest line kept
  std::size_t newest_size_ = 0;
};
