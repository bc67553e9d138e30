#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kelvornis {

// Every failure of the program is one of these. Each front end words them from a table of its
// own: what() is the window's German text (its table is below and in ui/widgets/application.cpp);
// kelvornis-cli and the Python module word them in English from one table of what each class
// carries (core/englishmessages.h, englishMessageOf).
// A plain Exception carries a text already worded by the code that throws it.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The system failed us with a file: which one, and the system's cause.
class EFileError : public Exception
{
public:
    // The file as it was named; "-" for the standard output.
    const std::string &fileName() const { return *m_fileName; }
    // The system's cause, an errno value (ENOENT, EACCES, EISDIR, ENOSPC, ...); 0 when unknown.
    int error() const { return m_error; }

protected:
    EFileError(const std::string &message, const std::string &fileName, int error);

private:
    std::shared_ptr<const std::string> m_fileName; // shared: copying the exception cannot fail
    int m_error;
};

// "Datei %s kann nicht geöffnet werden": a file to be read cannot be opened (step Open) or fails
// while it is read (step Read).
class EFOpenError : public EFileError
{
public:
    enum class Step { Open, Read };
    explicit EFOpenError(const std::string &fileName, int error = 0, Step step = Step::Open);
    Step step() const { return m_step; }

private:
    Step m_step;
};

// "Datei %s kann nicht erstellt werden": a file to be written cannot be made.
class EFCreateError : public EFileError
{
public:
    explicit EFCreateError(const std::string &fileName, int error = 0);
};

// "Stream-Write-Fehler": writing, syncing or putting a written file in place failed.
class EWriteError : public EFileError
{
public:
    explicit EWriteError(const std::string &fileName = "-", int error = 0);
};

// "Datei %s kann nicht entpackt werden": a compressed file is damaged, ends early or would
// decompress to more than the program takes. detail() says which, in English.
class EDecompressError : public EFileError
{
public:
    EDecompressError(const std::string &fileName, const std::string &detail);
    const std::string &detail() const { return *m_detail; }

private:
    std::shared_ptr<const std::string> m_detail;
};

// "Der Index der Liste überschreitet das Maximum (%d)"
class EStringListError : public Exception
{
public:
    explicit EStringListError(long long index);
    long long index() const { return m_index; }

private:
    long long m_index;
};

// "Zeile kann nicht eingefügt werden": a bound of the program is reached.
class EOutOfResources : public Exception
{
public:
    enum class Limit {
        ListFull, // a line list holds its maximum of lines
        Visits,   // a walk visited as many records as a list can hold
        Tables,   // more lines, records or references than the tables can count
    };
    explicit EOutOfResources(Limit limit = Limit::Tables);
    Limit limit() const { return m_limit; }

protected:
    EOutOfResources(const std::string &message, Limit limit);

private:
    Limit m_limit;
};

// "Zu wenig Arbeitsspeicher": memory (or address space) could not be had. An EOutOfResources, so
// that whoever stops at a bound stops here as well.
class EOutOfMemory : public EOutOfResources
{
public:
    EOutOfMemory();
};

// "Ein Systemaufruf ist fehlgeschlagen": a call to the system failed (a std::system_error: a
// thread refused, or another resource of its own). error() is its cause.
class ESystemError : public Exception
{
public:
    explicit ESystemError(int error);
    int error() const { return m_error; }

private:
    int m_error;
};

// "Schema %s nicht gefunden (gesucht in %s)": no schema file of the search path declares the
// schema a file names (wanted: the names looked for; places: where, in the order looked in).
class ESchemaNotFound : public Exception
{
public:
    ESchemaNotFound(const std::string &wanted, const std::string &places);
    const std::string &wanted() const { return *m_wanted; }
    const std::string &places() const { return *m_places; }

private:
    std::shared_ptr<const std::string> m_wanted;
    std::shared_ptr<const std::string> m_places;
};

// "Ungültige Angabe": what a command or a call asks for cannot be done as asked (an unknown
// surface kind or unit, a length below 0, nothing to extract, an output that is the input).
// code() says which, arguments() what was given, so that each front end words it.
class EArgumentError : public Exception
{
public:
    enum class Code {
        UnknownSurfaceKind, // {kind}
        UnknownUnit,        // {unit}
        NegativeLength,     // {name, the value as written}
        NoRoots,            // {}
        OutputIsInput,      // {output}
    };
    EArgumentError(Code code, std::vector<std::string> arguments);
    Code code() const { return m_code; }
    const std::vector<std::string> &arguments() const { return *m_arguments; }

private:
    Code m_code;
    std::shared_ptr<const std::vector<std::string>> m_arguments;
};

// "Nicht definiert": instance numbers that no record of a file defines, in the order asked for.
class EUndefinedNumbers : public Exception
{
public:
    EUndefinedNumbers(std::vector<std::uint64_t> numbers, const std::string &fileName);
    const std::vector<std::uint64_t> &numbers() const { return *m_numbers; }
    const std::string &fileName() const { return *m_fileName; }

private:
    std::shared_ptr<const std::vector<std::uint64_t>> m_numbers;
    std::shared_ptr<const std::string> m_fileName;
};

// "Entität %s nicht im Schema %s": a name that is no entity of the schema a file names. closest:
// the schema's names nearest to it, closest first (may be empty).
class ENoEntity : public Exception
{
public:
    ENoEntity(const std::string &name, const std::string &schema, const std::string &path,
              std::vector<std::string> closest);
    const std::string &name() const { return *m_name; }
    const std::string &schema() const { return *m_schema; }
    const std::string &path() const { return *m_path; } // the schema file
    const std::vector<std::string> &closest() const { return *m_closest; }

private:
    std::shared_ptr<const std::string> m_name, m_schema, m_path;
    std::shared_ptr<const std::vector<std::string>> m_closest;
};

// The silent failure: stops a handler and shows nothing.
class EAbort : public Exception
{
public:
    EAbort() : Exception("Operation abgebrochen") {}
};

// Runs work and gives what it returns; memory that cannot be had becomes EOutOfMemory and a
// resource the system refuses (a thread) ESystemError, so that every failure of the core and the
// reader reaches the user as one of the exceptions above.
template<typename Work> decltype(auto) outOfMemoryAsException(Work &&work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    } catch (const std::system_error &e) {
        throw ESystemError(e.code().value());
    }
}

} // namespace kelvornis
