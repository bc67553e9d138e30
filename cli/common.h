#pragma once

// What the commands of kelvornis-cli share: reading a file's records, the failures of a command
// line and their report, validators of option values, counts in words, and writing to the
// standard output.

#include "core/exceptions.h"
#include "step/read/records.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvornis::cli {

// Whether reading shows a progress line on the standard error (when that is a terminal and the
// file is big): main turns it off for --json.
inline bool g_progressAllowed = true;

// What a command needs of a file's records beyond the records themselves; each costs time and
// memory on a big file, so a command asks only for what it uses.
struct ReadingOptions
{
    // At most this many diagnostics are kept with their text (all are counted).
    std::size_t maxDiagnostics = 0;
    // The table of who uses what (Records::referencedBy).
    bool inverse = false;
    // The text split into lines. Without it only the places of what is reported are counted, if
    // anything: splitting would read all of the text again once its pages were given back.
    bool lines = false;
};

// Reads file's records; a compressed file is decompressed first, a named pipe read as cat reads
// it. Shows a progress line while it reads a big file (see g_progressAllowed).
// Throws EFOpenError, EDecompressError, EOutOfResources (EOutOfMemory among them), ESystemError.
step::Records readRecords(const std::string &file, const ReadingOptions &options = {});

// "1 face", "3 faces": n and the noun for its number.
std::string counted(std::size_t n, const char *one, const char *many);

// A command line that asks for what the tool must not or cannot do: reported, exit code 2.
class UsageError : public Exception
{
public:
    using Exception::Exception;
};

// A file name as the command line gives it (UTF-8) as a std::filesystem path. On Windows the
// narrow strings of std::filesystem are not taken as UTF-8, and a name with other than ASCII
// would name another file.
std::filesystem::path filePath(const std::string &name);

// Throws UsageError when output names the file input (the same device and inode, also through
// links): writing it would destroy what is being read. Nothing when output does not exist yet or
// is "-" (the standard output).
void refuseOutputThatIsInput(const std::string &input, const std::string &output);

// The English text of a failure, from the program's English table (englishMessageOf): our
// exceptions are worded from what they carry, with the system's cause ("No such file or
// directory"); a plain Exception by its own text.
std::string messageOf(const Exception &e);

// Writes text to the standard error without allocating (a failure to report may be one of
// memory); what stdout holds is flushed first, so that the two keep their order.
void putError(std::string_view text) noexcept;

// Reports the failure being handled (call it inside a catch): "kelvornis-cli: MESSAGE" on stderr.
// Gives the exit code: 2 for a UsageError, else 1. Any exception, out-of-memory included.
int reportCurrentFailure() noexcept;

// Runs a command's work and gives its exit code; a failure is reported on stderr and gives 1 (2
// for a usage error).
template<typename Work> int reportingFailures(Work &&work)
{
    try {
        return work();
    } catch (...) {
        return reportCurrentFailure();
    }
}

// Validators of an option's value, with a message that says what is wanted: a whole number
// (no sign, at most what std::size_t holds), and a finite number of 0 or more.
CLI::Validator wholeNumber(const std::string &name);
CLI::Validator nonNegativeNumber(const std::string &name);

// Writes bytes to the standard output. Throws EWriteError (named "-").
void writeOut(std::string_view bytes);

} // namespace kelvornis::cli
