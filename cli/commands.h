#pragma once

// The subcommands that read a file's records (check, stats, find, show, usedby, extract): each
// declares itself on the app and hands back what runs it once the command line was parsed with it.

#include "core/exceptions.h"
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

// Reads file's records (inverse: with the table of who uses what). Throws EFOpenError,
// EOutOfResources.
inline step::Records readRecords(const std::string &file, std::size_t maxDiagnostics,
                                 bool inverse = true)
{
    // The text alone: the window's instance index is not needed here.
    std::shared_ptr<const SourceText> text = outOfMemoryAsException(
        [&] { return std::make_shared<const SourceText>(file, LoadOptions{}); });
    step::ReadOptions options;
    options.maxDiagnostics = maxDiagnostics;
    options.inverse = inverse;
    options.releaseBehind = true; // the file is read once: not all of it need stay in memory
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec)
        options.fileBytes = size;
    return step::Records::read(std::move(text), options);
}

// A command line that asks for what the tool must not or cannot do: reported, exit code 2.
class UsageError : public Exception
{
public:
    using Exception::Exception;
};

// Throws UsageError when output names the file input (the same device and inode, also through
// links): writing it would destroy what is being read. Nothing when output does not exist yet or
// is "-" (the standard output).
void refuseOutputThatIsInput(const std::string &input, const std::string &output);

// Runs a command's work and gives its exit code; a failure is reported on stderr and gives 1.
template<typename Work> int reportingFailures(Work &&work)
{
    try {
        return work();
    } catch (const UsageError &e) {
        std::cerr << "kelvornis-cli: " << e.message() << '\n';
        return 2;
    } catch (const Exception &e) {
        std::cerr << "kelvornis-cli: " << e.message() << '\n';
    } catch (const std::bad_alloc &) {
        std::cerr << "kelvornis-cli: " << EOutOfResources().message() << '\n';
    }
    return 1;
}

// Writes bytes to the standard output. Throws EWriteError.
void writeOut(std::string_view bytes);

} // namespace kelvornis::cli
