#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvornis {

// Every failure of the program is one of these, as data: its class and what it carries (a file,
// a cause, a code with its arguments). Each front end words them from a table of its own:
// kelvornis-cli and the Python module in English (core/englishmessages.h, englishMessageOf), the
// window in German (ui/messages_de.h, germanMessageOf). what() is the English text, for logs.
// A plain Exception carries a text already worded by the front end that throws it.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }

protected:
    struct Coded
    {};
    explicit Exception(Coded) : std::runtime_error(std::string()) {}
    // Makes what() the English text of what the exception carries; called by the constructor of
    // each class that carries data, last, so that the most derived class words it.
    void wordInEnglish();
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
    EFileError(const std::string &fileName, int error);

private:
    std::shared_ptr<const std::string> m_fileName; // shared: copying the exception cannot fail
    int m_error;
};

// The German texts are the window's (ui/faults_de.cpp); the English ones, the command line's.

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

// What a command or a call asks for cannot be done as asked (an unknown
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

// Instance numbers that no record of a file defines, in the order asked for.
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

// A name that is no entity of the schema a file names. closest:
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

// The failures of the program that carry no file or cause: a code and its arguments (numbers,
// #ids, names from the file), each {} of the wording filled with the next. A new one is a row
// here and one in the window's table.
// X(name, English wording)
// clang-format off
#define KELVORNIS_FAILURES(X)                                                                      \
    X(RecordsWithoutUsers, "the records were read without their users")                            \
    X(LinesOfTwoFiles, "lines of two files in one list")                                           \
    X(NothingToShow, "nothing to show")                                                            \
    X(NoRecord, "no record")                                                                       \
    X(NotInBoundaryRepresentation, "{} belongs to no boundary representation (B-rep)")             \
    X(KernelCannotReadPart, "Open CASCADE cannot read the part of the file")                       \
    X(KernelCannotReadClosure, "Open CASCADE cannot read the closure of {}")                       \
    X(KernelCannotReadFile, "Open CASCADE cannot read {}")                                         \
    X(KernelDidNotRead, "Open CASCADE did not read {}")                                            \
    X(KernelMakesNoShape, "Open CASCADE makes no shape of {}")                                     \
    X(KernelFailed, "Open CASCADE: {}")                                                            \
    X(PartNotShown, "{}")                                                                          \
    X(NoProduct, "no product")                                                                     \
    X(TooManyPlacedSolids, "{} puts more than {} solids together; they are not shown")             \
    X(ProductWithoutSolids, "{} has no solids or shells, nor have its parts")
// clang-format on

enum class Failure : std::uint8_t {
#define KELVORNIS_FAILURE_ENUM(name, english) name,
    KELVORNIS_FAILURES(KELVORNIS_FAILURE_ENUM)
#undef KELVORNIS_FAILURE_ENUM
};

struct FailureInfo
{
    std::string_view name;
    std::string_view english; // with {} for each argument
};
// The table's row of a failure. O(1), throws nothing.
const FailureInfo &failureInfo(Failure failure);
// Every failure, in the table's order. O(1), throws nothing.
std::span<const Failure> allFailures();

class EFailure : public Exception
{
public:
    // cause: a failure this one ends with ("#12: " and why), worded after it; may be null.
    explicit EFailure(Failure failure, std::vector<std::string> arguments = {},
                      std::exception_ptr cause = nullptr);
    Failure failure() const { return m_failure; }
    const std::vector<std::string> &arguments() const { return *m_arguments; }
    const std::exception_ptr &cause() const { return m_cause; }

private:
    Failure m_failure;
    std::shared_ptr<const std::vector<std::string>> m_arguments; // shared: copying cannot fail
    std::exception_ptr m_cause;
};

// "Operation abgebrochen": the silent failure, stops a handler and shows nothing.
class EAbort : public Exception
{
public:
    EAbort();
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
