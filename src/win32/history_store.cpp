// The history file's system calls over CreateFileW, LockFileEx and
// MoveFileExW, and its place, %LOCALAPPDATA%\belvrand\history. Every handle
// to the file shares reading, writing and deleting, so that another
// console's cut can replace the file while it is open. The lock is
// LockFileEx's exclusive lock on every byte of the file, which Windows
// enforces on reads and writes through other handles too; each console
// takes it before it reads or writes. Paths are kept in UTF-8 and made wide
// for each call.
#include "history_store.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32_errors.h"

namespace {

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &result[0], size);
  result.resize(static_cast<std::size_t>(size - 1));
  return result;
}

/// A copy of `text` in UTF-8, to free(); nullptr when memory is short.
char* narrow(const wchar_t* text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* const result = static_cast<char*>(std::malloc(size));
  if (result == nullptr) return nullptr;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result, size, nullptr, nullptr);
  return result;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

/// The errno value for a failure to open `path` with `error`, in the words
/// that Linux has for the same: a folder in the file's place, a file in the
/// place of one of its folders.
int open_error(const std::wstring& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED && is_folder(path)) return EISDIR;
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
      error == ERROR_DIRECTORY) {
    for (std::size_t end = path.size(); end-- > 0;) {
      if (!is_separator(path[end])) continue;
      const DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ENOENT : ENOTDIR;
    }
  }
  return errno_for_file_error(error);
}

/// Takes the exclusive lock of every byte of `file`, trying for five seconds
/// while another holds it; false when it cannot be had.
bool lock(HANDLE file) {
  for (int tries = 0; tries < 1000; ++tries) {
    OVERLAPPED from_start{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &from_start) != 0) {
      return true;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
    Sleep(5);
  }
  return false;
}

/// True when `file` is the file that `path` names now.
bool is_file_named(HANDLE file, const std::wstring& path) {
  const HANDLE named = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  const bool same = GetFileInformationByHandle(file, &a) != 0 &&
                    GetFileInformationByHandle(named, &b) != 0 &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

/// Opens `path` with `access` and takes the file's exclusive lock, in
/// `*locked`. Opened again while another console's cut replaces the file
/// between the opening and the lock, so that what is read or written is the
/// file of that name. Returns the handle, or INVALID_HANDLE_VALUE with the
/// errno value in `*error`.
HANDLE open_locked(const std::wstring& path, DWORD access, DWORD disposition,
                   bool* locked, int* error) {
  for (int tries = 0;; ++tries) {
    const HANDLE file =
        CreateFileW(path.c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *error = open_error(path, GetLastError());
      return file;
    }
    *locked = lock(file);
    if (!*locked || is_file_named(file, path) || tries == 10) return file;
    CloseHandle(file);
  }
}

/// Writes all `size` bytes to `file`; 0 or the errno value of the failure.
int write_all(HANDLE file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const DWORD chunk =
        size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (WriteFile(file, bytes, chunk, &n, nullptr) == 0) {
      return errno_for_file_error(GetLastError());
    }
    if (n == 0) return ENOSPC;
    bytes += n;
    size -= n;
  }
  return 0;
}

/// A name beside `path` that no file has yet, made as an empty file of
/// this console's; false when none could be made.
bool make_new_file_beside(const std::wstring& path, std::wstring* name,
                          HANDLE* file) {
  const unsigned long long stem =
      (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) |
      GetTickCount();
  for (unsigned tries = 0; tries < 100; ++tries) {
    *name = path + L".";
    for (unsigned long long digits = stem + tries; digits != 0; digits >>= 4) {
      *name += L"0123456789abcdef"[digits & 0xF];
    }
    *file = CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*file != INVALID_HANDLE_VALUE) return true;
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

HANDLE handle_of(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// ---------------------------------------------------------------------------

int StoredHistory::open(const char* path) {
  close();
  const std::wstring name = wide(path);
  if (is_folder(name)) return EISDIR;
  int error = 0;
  writable_ = true;
  HANDLE file = open_locked(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                            &locked_, &error);
  if (file == INVALID_HANDLE_VALUE && error == EACCES) {
    // A file that this console may not write is read, and never cut.
    writable_ = false;
    file = open_locked(name, GENERIC_READ, OPEN_EXISTING, &locked_, &error);
  }
  if (file == INVALID_HANDLE_VALUE) return error;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

void StoredHistory::close() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
  locked_ = writable_ = false;
}

int StoredHistory::kind(StoredKind* kind) const {
  // A folder is not opened (open() says EISDIR): what is left is a file on
  // a disk, or a device such as NUL.
  *kind = GetFileType(handle_of(handle_)) == FILE_TYPE_DISK
              ? StoredKind::kRegular
              : StoredKind::kOther;
  return 0;
}

int StoredHistory::size(std::size_t* size) const {
  LARGE_INTEGER bytes;
  if (GetFileSizeEx(handle_of(handle_), &bytes) == 0) {
    return errno_for_file_error(GetLastError());
  }
  *size = static_cast<std::size_t>(bytes.QuadPart > 0 ? bytes.QuadPart : 0);
  return 0;
}

int StoredHistory::read_at(std::size_t offset, char* bytes,
                           std::size_t capacity, std::size_t* got) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh =
      static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  const DWORD chunk =
      capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
  DWORD n = 0;
  if (ReadFile(handle_of(handle_), bytes, chunk, &n, &at) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) return errno_for_file_error(error);
    n = 0;
  }
  *got = n;
  return 0;
}

int StoredHistory::replace(const char* path, const char* text,
                           std::size_t size) {
  const std::wstring target = wide(path);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!make_new_file_beside(target, &temporary, &file)) {
    return open_error(target, GetLastError());
  }
  int error = write_all(file, text, size);
  // On the disk before its name replaces the old file's.
  if (error == 0 && FlushFileBuffers(file) == 0) {
    error = errno_for_file_error(GetLastError());
  }
  if (CloseHandle(file) == 0 && error == 0) {
    error = errno_for_file_error(GetLastError());
  }
  constexpr DWORD kHow = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (error == 0 && MoveFileExW(temporary.c_str(), target.c_str(), kHow) == 0) {
    DWORD why = GetLastError();
    // Where the system will not replace a file that is open, even with
    // FILE_SHARE_DELETE, the old one is given up, and its lock, just before.
    if (why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION) {
      close();
      if (MoveFileExW(temporary.c_str(), target.c_str(), kHow) != 0) {
        why = ERROR_SUCCESS;
      } else {
        why = GetLastError();
      }
    }
    if (why != ERROR_SUCCESS) error = errno_for_file_error(why);
  }
  if (error != 0) DeleteFileW(temporary.c_str());
  return error;
}

int append_to_history(const char* path, const char* bytes, std::size_t size) {
  const std::wstring name = wide(path);
  if (is_folder(name)) return EISDIR;
  bool locked = false;
  int error = 0;
  const HANDLE file =
      open_locked(name, GENERIC_WRITE, OPEN_ALWAYS, &locked, &error);
  if (file == INVALID_HANDLE_VALUE) return error;
  // A device such as NUL has no end to go to.
  LARGE_INTEGER end{};
  if (GetFileType(file) == FILE_TYPE_DISK &&
      SetFilePointerEx(file, end, nullptr, FILE_END) == 0) {
    error = errno_for_file_error(GetLastError());
  } else {
    error = write_all(file, bytes, size);
  }
  if (CloseHandle(file) == 0 && error == 0) {
    error = errno_for_file_error(GetLastError());
  }
  return error;
}

void make_history_folders(const char* path) {
  const std::wstring name = wide(path);
  // Each folder on the way, from the first one after a drive's or a
  // share's root; those that exist, or cannot be made, are left.
  for (std::size_t at = 1; at < name.size(); ++at) {
    if (is_separator(name[at]) && !is_separator(name[at - 1]) &&
        name[at - 1] != L':') {
      CreateDirectoryW(name.substr(0, at).c_str(), nullptr);
    }
  }
}

char* history_path_from_environment(bool* make_folders) {
  *make_folders = false;
  wchar_t value[MAX_PATH + 1];
  SetLastError(ERROR_SUCCESS);
  const DWORD named =
      GetEnvironmentVariableW(L"BELVRAND_HISTORY", value, MAX_PATH + 1);
  if (named > MAX_PATH) return nullptr;  // a name longer than Windows takes
  if (named > 0) return narrow(value);
  if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) return nullptr;  // set, empty
  const DWORD base =
      GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH + 1 - 17);
  if (base == 0 || base > MAX_PATH - 17) return nullptr;
  *make_folders = true;
  std::wcscat(value, L"\\belvrand\\history");
  return narrow(value);
}
