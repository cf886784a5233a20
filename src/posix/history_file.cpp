// The history file of the line editor over open(2), flock(2) and rename(2).
//
// Two consoles may use one file at once. Each line is appended by a write of
// its own to a file opened with O_APPEND, under the file's exclusive lock.
// The cut reads the file and renames a new one over it while holding that
// lock, so that no line is appended between its reading and its renaming,
// and a console opens the file again for every line, checking once it holds
// the lock that its descriptor is still the file of that name: its line then
// goes to the new file, not to the one the cut has replaced. A console holds
// the lock only to read the file, to write a line or to cut, but another
// program could keep it: it is waited for five seconds at most, and a file
// whose lock cannot be had is still read and appended to, but never cut.
#include "history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "blank.h"
#include "error_texts.h"

namespace {

/// The most bytes read from the end of a file: every line that it gives
/// back, as long as the longest, and the slack.
constexpr std::size_t kReadLimit =
    (kHistoryLines + kHistorySlack) * (kLongestHistoryLine + 1);

/// Copies `text` to a new block that ends with `tail`; nullptr when memory
/// is short.
char* joined(const char* text, const char* tail) {
  const std::size_t size = std::strlen(text);
  const std::size_t tail_size = std::strlen(tail);
  char* const path = static_cast<char*>(std::malloc(size + tail_size + 1));
  if (path == nullptr) return nullptr;
  std::memcpy(path, text, size);
  std::memcpy(path + size, tail, tail_size + 1);
  return path;
}

/// Makes the folders of `path` that are missing, mode 0700. Folders that
/// exist are left as they are; a failure shows when the file is opened.
void make_folders_of(char* path) {
  for (char* slash = std::strchr(path + 1, '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    mkdir(path, 0700);
    *slash = '/';
  }
}

/// Takes the exclusive lock of the file `fd`, trying for five seconds while
/// another holds it; false when it cannot be had.
bool lock(int fd) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

/// True when `fd` is the file that `path` names now.
bool is_file_named(int fd, const char* path) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && stat(path, &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

/// Opens `path` with `flags` and takes the file's exclusive lock, in
/// `*locked`. Opened again while another console's cut replaces the file
/// between the opening and the lock, so that what is read or written is the
/// file of that name. Returns the descriptor, or -1 with errno set.
int open_locked(const char* path, int flags, bool* locked) {
  for (int tries = 0;; ++tries) {
    const int fd =
        ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    *locked = lock(fd);
    if (!*locked || is_file_named(fd, path) || tries == 10) return fd;
    ::close(fd);
  }
}

/// Writes all `size` bytes to `fd`; 0 or the errno value of the failure.
int write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

/// Whether a line of the file is one that Up would have kept.
bool keeps_line(const char* line, std::size_t size) {
  return size > 0 && size <= kLongestHistoryLine &&
         std::memchr(line, '\0', size) == nullptr &&
         std::memchr(line, '\n', size) == nullptr &&
         !std::all_of(line, line + size, is_blank<char>);
}

// ---------------------------------------------------------------------------
// The lines of a file's text.

struct Span {
  std::size_t begin;
  std::size_t size;
};

/// The newest kHistoryLines lines of a text that Up would recall, as a ring.
struct Kept {
  Span spans[kHistoryLines];
  int first = 0;
  int count = 0;
  long lines = 0;  // every line of the text, kept or not

  const Span& at(int index) const {
    return spans[(first + index) % kHistoryLines];
  }

  void add(const Span& span) {
    if (count < kHistoryLines) {
      spans[(first + count++) % kHistoryLines] = span;
    } else {
      spans[first] = span;
      first = (first + 1) % kHistoryLines;
    }
  }
};

/// Finds the lines of `text` (`size` bytes, starting at a line's start),
/// the last one with or without its line end.
void find_lines(const char* text, std::size_t size, Kept* kept) {
  for (std::size_t begin = 0; begin < size;) {
    const void* const end = std::memchr(text + begin, '\n', size - begin);
    const std::size_t line_size =
        end != nullptr ? static_cast<std::size_t>(
                             static_cast<const char*>(end) - (text + begin))
                       : size - begin;
    ++kept->lines;
    const char* const line = text + begin;
    const bool repeat =
        kept->count > 0 && kept->at(kept->count - 1).size == line_size &&
        std::memcmp(text + kept->at(kept->count - 1).begin, line, line_size) ==
            0;
    if (keeps_line(line, line_size) && !repeat) kept->add({begin, line_size});
    begin += line_size + 1;
  }
}

/// The last bytes of a regular file: at most kReadLimit, from the start of
/// a line.
struct Tail {
  char* text = nullptr;
  std::size_t size = 0;
  bool whole = true;  // the file from its first byte
  int error = 0;
};

Tail read_tail(int fd) {
  Tail tail;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    tail.error = errno;
    return tail;
  }
  const auto size =
      static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  const std::size_t start = size > kReadLimit ? size - kReadLimit : 0;
  tail.whole = start == 0;
  tail.text =
      static_cast<char*>(std::malloc(std::max<std::size_t>(size - start, 1)));
  if (tail.text == nullptr) {
    tail.error = ENOMEM;
    return tail;
  }
  while (tail.size < size - start) {
    const ssize_t n = pread(fd, tail.text + tail.size, size - start - tail.size,
                            static_cast<off_t>(start + tail.size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) tail.error = errno;
    if (n <= 0) break;
    tail.size += static_cast<std::size_t>(n);
  }
  if (!tail.whole) {
    // The bytes before the first line end are the end of a line cut short.
    const void* const end = std::memchr(tail.text, '\n', tail.size);
    const std::size_t skipped =
        end != nullptr ? static_cast<std::size_t>(
                             static_cast<const char*>(end) - tail.text) +
                             1
                       : tail.size;
    std::memmove(tail.text, tail.text + skipped, tail.size - skipped);
    tail.size -= skipped;
  }
  return tail;
}

/// Writes the kept lines of `text` to a new file beside the one that `path`
/// names (behind any symbolic link), and renames it over that one; 0 or
/// the errno value of the failure, which leaves the old file as it was.
int cut(const char* path, const char* text, const Kept& kept) {
  char* const target = realpath(path, nullptr);
  if (target == nullptr) return errno;
  char* const temporary = joined(target, ".XXXXXX");
  std::size_t size = 0;
  for (int i = 0; i < kept.count; ++i) size += kept.at(i).size + 1;
  char* const lines =
      static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)));
  int error = 0;
  if (temporary == nullptr || lines == nullptr) {
    error = ENOMEM;
  } else {
    char* out = lines;
    for (int i = 0; i < kept.count; ++i) {
      std::memcpy(out, text + kept.at(i).begin, kept.at(i).size);
      out += kept.at(i).size;
      *out++ = '\n';
    }
    const int fd = mkstemp(temporary);  // mode 0600
    if (fd < 0) {
      error = errno;
    } else {
      error = write_all(fd, lines, size);
      // On the disk before its name replaces the old file's.
      if (error == 0 && fsync(fd) != 0) error = errno;
      if (::close(fd) != 0 && error == 0) error = errno;
      if (error == 0 && rename(temporary, target) != 0) error = errno;
      if (error != 0) unlink(temporary);
    }
  }
  std::free(lines);
  std::free(temporary);
  std::free(target);
  return error;
}

}  // namespace

// ---------------------------------------------------------------------------

char* history_path(const char* named, const char* state_home, const char* home,
                   bool* make_folders) {
  *make_folders = false;
  if (named != nullptr) return *named == '\0' ? nullptr : joined(named, "");
  *make_folders = true;
  // A relative XDG_STATE_HOME is not to be used, as the XDG base
  // directories have it.
  if (state_home != nullptr && state_home[0] == '/') {
    return joined(state_home, "/belvrand/history");
  }
  if (home == nullptr || *home == '\0') return nullptr;
  return joined(home, "/.local/state/belvrand/history");
}

void HistoryFile::open_named_by_environment(HistoryLineSink sink,
                                            void* context) {
  bool make_folders = false;
  char* const path = history_path(std::getenv("BELVRAND_HISTORY"),
                                  std::getenv("XDG_STATE_HOME"),
                                  std::getenv("HOME"), &make_folders);
  if (path == nullptr) return;
  open(path, make_folders, sink, context);
  std::free(path);
}

void HistoryFile::open(const char* path, bool make_folders,
                       HistoryLineSink sink, void* context) {
  close();
  path_ = joined(path, "");
  if (path_ == nullptr) return;
  if (make_folders) make_folders_of(path_);
  read(sink, context);
}

void HistoryFile::close() {
  std::free(path_);
  path_ = nullptr;
  reported_ = needs_line_end_ = false;
  lines_ = 0;
  newest_size_ = 0;
}

void HistoryFile::read(HistoryLineSink sink, void* context) {
  // Opened for writing too where it can be, as some file systems lock
  // only such a file (NFS); a file that this console may not write is
  // read, and never cut.
  bool locked = false;
  bool writable = true;
  int fd = open_locked(path_, O_RDWR, &locked);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS ||
                 errno == EISDIR || errno == ETXTBSY)) {
    writable = false;
    fd = open_locked(path_, O_RDONLY, &locked);
  }
  if (fd < 0) {
    if (errno != ENOENT) report(Doing::kReading, errno);
    return;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    report(Doing::kReading, errno);
    ::close(fd);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    // A device or a pipe holds no lines to read back.
    if (S_ISDIR(status.st_mode)) report(Doing::kReading, EISDIR);
    ::close(fd);
    return;
  }
  Tail tail = read_tail(fd);
  Kept* const kept = static_cast<Kept*>(std::malloc(sizeof(Kept)));
  if (tail.error != 0 || kept == nullptr) {
    report(Doing::kReading, tail.error != 0 ? tail.error : ENOMEM);
  } else {
    *kept = Kept{};
    find_lines(tail.text, tail.size, kept);
    if (sink != nullptr) {
      for (int i = 0; i < kept->count; ++i) {
        sink(context, tail.text + kept->at(i).begin, kept->at(i).size);
      }
      if (kept->count > 0) {
        const Span& newest = kept->at(kept->count - 1);
        std::memcpy(newest_, tail.text + newest.begin, newest.size);
        newest_size_ = newest.size;
      }
    }
    needs_line_end_ = tail.size > 0 && tail.text[tail.size - 1] != '\n';
    lines_ = kept->lines;
    if (!tail.whole || lines_ > kHistoryLines + kHistorySlack) {
      // Without the lock another console could append a line that the
      // cut would lose: that file waits for a later cut.
      const bool cuts = locked && writable;
      const int error = cuts ? cut(path_, tail.text, *kept) : 0;
      if (cuts && error == 0) {
        lines_ = kept->count;
        needs_line_end_ = false;
      } else {
        report(Doing::kWriting, error);
        lines_ = kHistoryLines;  // tried again kHistorySlack lines later
      }
    }
  }
  std::free(kept);
  std::free(tail.text);
  ::close(fd);  // and with it the lock
}

void HistoryFile::append(const char* line, std::size_t size) {
  if (path_ == nullptr || !keeps_line(line, size) ||
      (size == newest_size_ && std::memcmp(line, newest_, size) == 0)) {
    return;
  }
  std::memcpy(newest_, line, size);
  newest_size_ = size;
  // A line end first when the file ends in the middle of a line, so that
  // the line stands alone.
  char* const bytes = static_cast<char*>(std::malloc(size + 2));
  if (bytes == nullptr) return report(Doing::kWriting, ENOMEM);
  std::size_t length = 0;
  if (needs_line_end_) bytes[length++] = '\n';
  std::memcpy(bytes + length, line, size);
  length += size;
  bytes[length++] = '\n';
  const int error = write_at_end(bytes, length);
  std::free(bytes);
  if (error != 0) return report(Doing::kWriting, error);
  needs_line_end_ = false;
  if (++lines_ > kHistoryLines + kHistorySlack) read(nullptr, nullptr);
}

int HistoryFile::write_at_end(const char* bytes, std::size_t size) {
  bool locked = false;
  const int fd = open_locked(path_, O_WRONLY | O_APPEND | O_CREAT, &locked);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes, size);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

void HistoryFile::report(Doing doing, int error) {
  if (reported_ || error == 0) return;
  reported_ = true;
  const char* const what =
      doing == Doing::kReading
          ? "belvrand: lecture impossible de l'historique "
          : "belvrand: ecriture impossible dans l'historique ";
  const char* const reason = error_text(error);
  const std::size_t what_size = std::strlen(what);
  const std::size_t path_size = std::strlen(path_);
  const std::size_t reason_size = std::strlen(reason);
  char* const message = static_cast<char*>(
      std::malloc(what_size + path_size + 3 + reason_size + 2));
  if (message == nullptr) return;
  char* out = message;
  std::memcpy(out, what, what_size);
  out += what_size;
  // The file's name as it stands, but for the control characters that a
  // terminal would act on.
  for (std::size_t i = 0; i < path_size; ++i) {
    const auto byte = static_cast<unsigned char>(path_[i]);
    *out++ = byte < 0x20 || byte == 0x7F ? '?' : path_[i];
  }
  std::memcpy(out, " : ", 3);
  out += 3;
  std::memcpy(out, reason, reason_size);
  out += reason_size;
  *out++ = '\n';
  *out = '\0';
  report_(message);
  std::free(message);
}
