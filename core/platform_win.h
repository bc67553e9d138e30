#pragma once

// What the Windows build of core/ shares: file names and system errors as the rest of the
// program knows them. Only for _WIN32.

#include <string>

namespace kelvornis::win {

// The UTF-16 form of a UTF-8 file name, for the wide-character file functions; bytes that are no
// UTF-8 become U+FFFD (such a name cannot be opened, as on Linux a missing file cannot).
std::wstring widePath(const std::string &utf8);

// The errno value nearest to a Win32 error code (GetLastError()), so that messages give the same
// cause as on Linux ("No such file or directory"); EIO for codes without a near one.
int errnoOf(unsigned long win32Error);

// errnoOf(GetLastError()).
int lastErrno();

} // namespace kelvornis::win
