// The history file's system calls over open(2), flock(2) and rename(2), and
// its place after the XDG base directories. A line is appended to a file
// opened with O_APPEND; the lock is flock's exclusive one.
#include "history_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "history_path.h"

namespace {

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

}  // namespace

// ---------------------------------------------------------------------------

int StoredHistory::open(const char* path) {
  close();
  // A file that this console may not write is read, and never cut.
  writable_ = true;
  int fd = open_locked(path, O_RDWR, &locked_);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS ||
                 errno == EISDIR || errno == ETXTBSY)) {
    writable_ = false;
    fd = open_locked(path, O_RDONLY, &locked_);
  }
  if (fd < 0) return errno;
  handle_ = fd;
  return 0;
}

void StoredHistory::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  locked_ = writable_ = false;
}

int StoredHistory::kind(StoredKind* kind) const {
  struct stat status;
  if (fstat(static_cast<int>(handle_), &status) != 0) return errno;
  *kind = S_ISREG(status.st_mode)   ? StoredKind::kRegular
          : S_ISDIR(status.st_mode) ? StoredKind::kFolder
                                    : StoredKind::kOther;
  return 0;
}

int StoredHistory::size(std::size_t* size) const {
  struct stat status;
  if (fstat(static_cast<int>(handle_), &status) != 0) return errno;
  *size = static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0);
  return 0;
}

int StoredHistory::read_at(std::size_t offset, char* bytes,
                           std::size_t capacity, std::size_t* got) const {
  for (;;) {
    const ssize_t n = pread(static_cast<int>(handle_), bytes, capacity,
                            static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }
}

int StoredHistory::replace(const char* path, const char* text,
                           std::size_t size) {
  char* const target = realpath(path, nullptr);
  if (target == nullptr) return errno;
  char* const temporary = joined(target, ".XXXXXX");
  int error = 0;
  if (temporary == nullptr) {
    error = ENOMEM;
  } else {
    const int fd = mkstemp(temporary);  // mode 0600
    if (fd < 0) {
      error = errno;
    } else {
      error = write_all(fd, text, size);
      // On the disk before its name replaces the old file's.
      if (error == 0 && fsync(fd) != 0) error = errno;
      if (::close(fd) != 0 && error == 0) error = errno;
      if (error == 0 && rename(temporary, target) != 0) error = errno;
      if (error != 0) unlink(temporary);
    }
  }
  std::free(temporary);
  std::free(target);
  return error;
}

int append_to_history(const char* path, const char* bytes, std::size_t size) {
  bool locked = false;
  const int fd = open_locked(path, O_WRONLY | O_APPEND | O_CREAT, &locked);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes, size);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

void make_history_folders(const char* path) {
  char* const copy = joined(path, "");
  if (copy == nullptr) return;
  for (char* slash = std::strchr(copy + 1, '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    mkdir(copy, 0700);
    *slash = '/';
  }
  std::free(copy);
}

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

char* history_path_from_environment(bool* make_folders) {
  return history_path(std::getenv("BELVRAND_HISTORY"),
                      std::getenv("XDG_STATE_HOME"), std::getenv("HOME"),
                      make_folders);
}
