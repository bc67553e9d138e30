/*
 * Turns UTF-8 names into UTF-16 with a measuring and a filling call, and Win32 error codes into
 * errno values with a switch; no state is kept.
 */
#include "core/platform_win.h"

#include <cerrno>

#include <windows.h>

namespace kelvornis::win {

std::wstring widePath(const std::string &utf8)
{
    // MultiByteToWideChar fails on a length of 0, so an empty name returns before it.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // Only measures: with an explicit length, n counts no terminating NUL, so "a.stp" gives 5, the
    // exact size of the string filled below.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring(1, L'\uFFFD');
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

int errnoOf(unsigned long win32Error)
{
    switch (win32Error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file that another process holds open or locked gives the same cause as missing rights.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

int lastErrno()
{
    // Call this right after the function that failed: the thread's next Win32 call may overwrite
    // the code.
    return errnoOf(::GetLastError());
}

} // namespace kelvornis::win
