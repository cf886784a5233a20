// Windows error codes as the errno values that Linux gives for the same
// failures; error_texts.cpp words them (error_text()), so that both builds
// report them alike.
#pragma once

#include <windows.h>

/// The errno value for the failure that the Windows error `error` stands
/// for: ENOSPC for a full disk, EPIPE for a pipe closed by its reader, EBADF
/// for a handle that is missing or not open that way, EIO for the rest.
int errno_for_windows_error(DWORD error);

/// The errno value for a failure to open, read or write a file of the disk:
/// ENOENT for a file or folder that is not there, EACCES for one that may not
/// be opened so, EROFS, ENAMETOOLONG and the others as Linux has them, and
/// errno_for_windows_error() for the rest.
int errno_for_file_error(DWORD error);
