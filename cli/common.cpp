/*
 * Carries a command from its input file to its exit code. Records are read with only the extras
 * the command asked for, and results go out as raw bytes after the stdio buffer is flushed. A
 * failure is rethrown inside reportCurrentFailure, sorted by type, worded and written as one line
 * to stderr, with 2 for a faulty command line and 1 otherwise. The validators run during parsing
 * and hand their complaint back as text, where an empty string means the value is accepted.
 */
#include "cli/common.h"

#include "core/blockwriter.h"
#include "core/englishmessages.h"
#include "core/progress.h"
#include "core/sourcetext.h"
#include "step/graph/extractjob.h"
#ifdef _WIN32
#include "core/platform_win.h"
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#endif

namespace kelvornis::cli {

step::Records readRecords(const std::string &file, const ReadingOptions &reading)
{
    return outOfMemoryAsException([&] {
        LoadOptions load;
        load.lazyLines = !reading.lines;
        load.waitForWriter = true; // a named pipe is read as cat reads it
        load.progress = std::make_shared<Progress>();
        // A named object, so that it lives until the return below has finished reading; declared
        // after load, it is destroyed before the progress object it refers to.
        const ProgressLine line(*load.progress, 2, file, g_progressAllowed);
        // The text alone: the window's instance index is not needed here.
        auto text = std::make_shared<const SourceText>(file, load);
        step::ReadOptions options;
        options.maxDiagnostics = reading.maxDiagnostics;
        options.inverse = reading.inverse;
        options.releaseBehind = true; // the file is read once: not all of it need stay in memory
        // A text shorter than this was ended by a NUL. Unknown for a stream, read to its NUL.
        if (text->isWhole())
            options.fileBytes = text->byteSize();
        // Must come before the next line, which moves text away.
        load.progress->begin(Progress::Phase::Reading, text->text().size());
        return step::Records::read(std::move(text), options);
    });
}

std::string counted(std::size_t n, const char *one, const char *many)
{
    // Zero takes the plural: "0 errors", "1 error", "2 errors".
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::filesystem::path filePath(const std::string &name)
{
#ifdef _WIN32
    return std::filesystem::path(win::widePath(name));
#else
    return name;
#endif
}

void refuseOutputThatIsInput(const std::string &input, const std::string &output)
{
    if (output.empty() || output == "-")
        return;
    // The step:: is needed: without it the name would find this very function, which would call
    // itself without end.
    step::refuseOutputThatIsInput(input, output);
}

std::string messageOf(const Exception &e)
{
    return englishMessageOf(e);
}

void putError(std::string_view text) noexcept
{
    std::fflush(stdout);
    const char *at = text.data();
    std::size_t size = text.size();
    // One write may take only part of the text, so the loop goes on from where it stopped. The
    // Windows call counts in unsigned int, hence the cap on each piece. A write that fails or
    // takes nothing ends the attempt quietly, since stderr is the last place to report to.
    while (size > 0) {
#ifdef _WIN32
        const int n = ::_write(STDERR_FILENO, at,
                               static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
        const ssize_t n = ::write(STDERR_FILENO, at, size);
#endif
        if (n <= 0)
            return;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
}

namespace {

void reportLine(const std::string &message) noexcept
{
    try {
        // Joining the strings allocates and can itself throw; the fallback is a literal that needs
        // no memory.
        putError("kelvornis-cli: " + message + "\n");
    } catch (...) {
        putError("kelvornis-cli: out of memory\n");
    }
}

} // namespace

int reportCurrentFailure() noexcept
{
    try {
        // Rethrows the exception being handled; with none active this would terminate the program.
        // Handlers are tried in order, so UsageError must stay above its base Exception, and the
        // CLI11 and standard types above std::exception. Those that don't return 2 fall through to
        // the 1 at the end.
        throw;
    } catch (const UsageError &e) {
        reportLine(e.message());
        return 2;
    } catch (const EArgumentError &e) {
        reportLine(messageOf(e));
        return 2;
    } catch (const CLI::ParseError &e) {
        reportLine(std::string(e.what()) + " (see --help)");
        return 2;
    } catch (const Exception &e) {
        reportLine(messageOf(e));
    } catch (const std::bad_alloc &) {
        reportLine(messageOf(EOutOfMemory()));
    } catch (const std::system_error &e) {
        reportLine(messageOf(ESystemError(e.code().value())));
    } catch (const std::exception &e) {
        reportLine(e.what());
    } catch (...) {
        reportLine("unknown failure");
    }
    return 1;
}

CLI::Validator wholeNumber(const std::string &name)
{
    return CLI::Validator(
        [](const std::string &value) {
            std::uint64_t n = 0;
            const char *end = value.data() + value.size();
            const auto [stop, ec] = std::from_chars(value.data(), end, n);
            const std::uint64_t most = std::numeric_limits<std::size_t>::max();
            // from_chars reads all the digits even when the value overflows, so
            // 18446744073709551616 gets the message about the most, while "12x" and "-1" get the
            // other one. The comparison with most matters where std::size_t is narrower than 64
            // bits.
            if (stop == end && !value.empty()
                && (ec == std::errc::result_out_of_range || (ec == std::errc() && n > most)))
                return "'" + value + "' is more than the most, " + std::to_string(most);
            if (value.empty() || ec != std::errc() || stop != end)
                return "'" + value + "' is not a whole number of 0 or more";
            return std::string();
        },
        name);
}

CLI::Validator nonNegativeNumber(const std::string &name)
{
    return CLI::Validator(
        [](const std::string &value) {
            double d = 0;
            const char *end = value.data() + value.size();
            const auto [stop, ec] = std::from_chars(value.data(), end, d);
            // from_chars accepts "inf" and "nan", and a NaN would pass d < 0, hence the isfinite
            // test.
            if (value.empty() || ec != std::errc() || stop != end || !std::isfinite(d) || d < 0)
                return "'" + value + "' is not a number of 0 or more, such as 6.35 or 1e-3";
            return std::string();
        },
        name);
}

void writeOut(std::string_view bytes)
{
    // BlockWriter writes to the descriptor, past the stdio buffer; without this flush, text
    // printed earlier could come out after these bytes.
    std::fflush(stdout);
    BlockWriter out(STDOUT_FILENO);
    out.write(bytes);
    out.flush();
}

} // namespace kelvornis::cli
