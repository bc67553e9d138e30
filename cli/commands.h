#pragma once

// The subcommands that read a file's records (check, stats, find, show, usedby, extract,
// surfaces): each
// declares itself on the app and hands back what runs it once the command line was parsed with it.

#include "core/exceptions.h"
#include "core/progress.h"
#include "core/sourcetext.h"
#include "step/records.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvornis::cli {

struct Command
{
    CLI::App *app;
    std::function<int()> run;
};

Command addCheckCommand(CLI::App &app);
Command addStatsCommand(CLI::App &app);
Command addFindCommand(CLI::App &app);
Command addShowCommand(CLI::App &app);
Command addUsedByCommand(CLI::App &app);
Command addExtractCommand(CLI::App &app);
Command addSurfacesCommand(CLI::App &app);
Command addSchemaCommand(CLI::App &app);
Command addDiffCommand(CLI::App &app);
Command addCompactCommand(CLI::App &app);
Command addTreeCommand(CLI::App &app);
Command addStylesCommand(CLI::App &app);
Command addPropsCommand(CLI::App &app);

// Whether reading shows a progress line on the standard error (when that is a terminal and the
// file is big): main turns it off for --json.
inline bool g_progressAllowed = true;

// Reads file's records (inverse: with the table of who uses what); a compressed file is
// decompressed first. Shows a progress line while it reads a big file (see g_progressAllowed).
// Throws EFOpenError, EDecompressError, EOutOfResources (EOutOfMemory among them), ESystemError.
inline step::Records readRecords(const std::string &file, std::size_t maxDiagnostics,
                                 bool inverse = true, bool lines = true)
{
    return outOfMemoryAsException([&] {
        LoadOptions load;
        // Without lines, only the places of what is reported are counted, if anything: the
        // lines are not split (which would read all of the text again once its pages were
        // given back).
        load.lazyLines = !lines;
        load.waitForWriter = true; // a named pipe is read as cat reads it
        load.progress = std::make_shared<Progress>();
        const ProgressLine line(*load.progress, 2, file, g_progressAllowed);
        // The text alone: the window's instance index is not needed here.
        auto text = std::make_shared<const SourceText>(file, load);
        step::ReadOptions options;
        options.maxDiagnostics = maxDiagnostics;
        options.inverse = inverse;
        options.releaseBehind = true; // the file is read once: not all of it need stay in memory
        // A text shorter than this was ended by a NUL. Unknown for a stream, read to its NUL.
        if (text->isWhole())
            options.fileBytes = text->byteSize();
        load.progress->begin(Progress::Phase::Reading, text->text().size());
        return step::Records::read(std::move(text), options);
    });
}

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
