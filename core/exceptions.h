#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace kelvornis {

// Every failure of the program is one of these. The message is the text shown to the user.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// "Datei %s kann nicht geöffnet werden"
class EFOpenError : public Exception
{
public:
    explicit EFOpenError(const std::string &fileName);
};

// "Datei %s kann nicht erstellt werden"
class EFCreateError : public Exception
{
public:
    explicit EFCreateError(const std::string &fileName);
};

// "Stream-Write-Fehler"
class EWriteError : public Exception
{
public:
    EWriteError();
};

// "Der Index der Liste überschreitet das Maximum (%d)"
class EStringListError : public Exception
{
public:
    explicit EStringListError(long long index);
};

// "Zeile kann nicht eingefügt werden"
class EOutOfResources : public Exception
{
public:
    EOutOfResources();
};

// The silent failure: stops a handler and shows nothing.
class EAbort : public Exception
{
public:
    EAbort() : Exception("Operation abgebrochen") {}
};

// Runs work and gives what it returns; memory that cannot be had becomes EOutOfResources, so that
// every failure of the core reaches the user as one of the exceptions above.
template<typename Work> decltype(auto) outOfMemoryAsException(Work &&work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

} // namespace kelvornis
