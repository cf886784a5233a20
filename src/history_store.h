// The system calls of the history file (history_file.h), one file a platform:
// posix/history_store.cpp over open(2), flock(2) and rename(2),
// win32/history_store.cpp over CreateFileW, LockFileEx and MoveFileExW.
//
// Two consoles may use one file at once. Each line is appended by a write of
// its own at the file's end, under the file's exclusive lock. The cut reads
// the file and puts a new one in its place while holding that lock, so that
// no line is appended between its reading and its replacing, and a console
// opens the file again for every line, checking once it holds the lock that
// what it opened is still the file of that name: its line then goes to the
// new file, not to the one the cut has replaced. A console holds the lock
// only to read the file, to write a line or to cut, but another program could
// keep it: it is waited for five seconds at most, and a file whose lock
// cannot be had is still read and appended to, but never cut.
//
// Paths are zero-terminated bytes: the system's own on POSIX, UTF-8 on
// Windows. Failures are errno values, as error_text() words them.
#pragma once

#include <cstddef>
#include <cstdint>

/// What an opened history file is.
enum class StoredKind { kRegular, kFolder, kOther };

/// The history file open to be read, and to be cut where this console may
/// write it, under its exclusive lock where that could be had. Closed, and
/// the lock given back, when it goes.
class StoredHistory {
 public:
  StoredHistory() = default;
  StoredHistory(const StoredHistory&) = delete;
  StoredHistory& operator=(const StoredHistory&) = delete;
  ~StoredHistory() { close(); }

  /// Opens `path`, for writing too where it may be written (some file
  /// systems lock only such a file), and takes the lock. 0, or the errno
  /// value of the failure: ENOENT when there is no such file.
  int open(const char* path);
  void close();

  bool locked() const { return locked_; }
  bool writable() const { return writable_; }

  /// What the file is, in `*kind`; 0 or the errno value.
  int kind(StoredKind* kind) const;
  /// The file's size in bytes; 0 or the errno value.
  int size(std::size_t* size) const;
  /// Reads up to `capacity` bytes from `offset` on and stores how many in
  /// `*got`, 0 at the end of the file; 0 or the errno value.
  int read_at(std::size_t offset, char* bytes, std::size_t capacity,
              std::size_t* got) const;

  /// Puts a file of the `size` bytes of `text` in the place of the one
  /// that `path` names (behind a symbolic link, in the place of its target):
  /// a new file written beside it, on the disk before it is renamed over
  /// it, so that a whole file is always left. 0, or the errno value of the
  /// failure, which leaves the old file as it was.
  int replace(const char* path, const char* text, std::size_t size);

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
  bool locked_ = false;
  bool writable_ = false;
};

/// Appends the `size` bytes at `bytes` to the file that `path` names, made
/// if it is missing (the user's alone), in one write at its end under its
/// lock; 0 or the errno value of the failure.
int append_to_history(const char* path, const char* bytes, std::size_t size);

/// Makes the folders of `path` that are missing, the user's alone. Folders
/// that exist are left as they are; a failure shows when the file is opened.
void make_history_folders(const char* path);

/// Copies `text` to a new block, to free(), that ends with `tail`; nullptr
/// when memory is short.
char* joined(const char* text, const char* tail);

/// The file of this session's history as the environment names it: a path
/// to free(), or nullptr when no file is kept. `*make_folders` says whether
/// its missing folders are to be made, which they are in the default place
/// only.
char* history_path_from_environment(bool* make_folders);
