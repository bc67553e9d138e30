// kelvornis-cli: the entry point and its failure reporting, and the window's listings and
// expansions for scripts and machines without a display.

#include "cli/commands.h"
#include "cli/output.h"
#include "core/blockwriter.h"
#include "core/englishmessages.h"
#include "core/exceptions.h"
#include "core/linelist.h"
#include "core/mappedfile.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/recordbrowser.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace kelvornis::cli {

namespace {

// Writes text to the standard error without allocating (a failure to report may be one of
// memory).
void putError(const char *text, std::size_t size) noexcept
{
    while (size > 0) {
#ifdef _WIN32
        const int n = ::_write(STDERR_FILENO, text, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
        const ssize_t n = ::write(STDERR_FILENO, text, size);
#endif
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void reportLine(const std::string &message) noexcept
{
    try {
        const std::string line = "kelvornis-cli: " + message + "\n";
        std::fflush(stdout);
        putError(line.data(), line.size());
    } catch (...) {
        constexpr char kFallback[] = "kelvornis-cli: out of memory\n";
        putError(kFallback, sizeof kFallback - 1);
    }
}

} // namespace

std::string messageOf(const Exception &e)
{
    return englishMessageOf(e);
}

int reportCurrentFailure() noexcept
{
    try {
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

namespace {

// Prints every line of list, top to bottom, each ended by LF, in large blocks straight to the
// standard output: its bytes unchanged, but on a terminal as it may show them (TerminalSink).
// Throws EWriteError, EOutOfMemory.
void printList(const LineList &list)
{
    std::fflush(stdout);
    BlockWriter out(STDOUT_FILENO);
    if (stdoutIsTerminal()) {
        TerminalSink shown(out);
        const auto rows = static_cast<LineList::Row>(list.count());
        for (LineList::Row i = 0; i < rows; ++i) {
            list.forEachPiece(i, [&](std::string_view piece) { shown.write(piece); });
            out.write("\n");
        }
    } else {
        list.writeLines(out, "\n", true);
    }
    out.flush();
}

struct Options
{
    std::string entity;
    std::string file;
    std::string line;
    bool geometry = false;
    bool matches = false;
    std::string output;
};

// LINE: a whole number from 1 on. Throws UsageError for anything else.
long long lineNumber(const std::string &text)
{
    unsigned long long n = 0;
    const char *end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || stop != end || n == 0 || n > LLONG_MAX)
        throw UsageError("'" + text + "' is not a line number (lines count from 1)");
    return static_cast<long long>(n);
}

// Lists or expands. What was produced before a failure is still printed on the standard output;
// an output file is written only when the work succeeded, so a failure leaves it as it was.
int run(const Options &options, bool expand)
{
    refuseOutputThatIsInput(options.file, options.output);
    const long long line = expand ? lineNumber(options.line) : 0;
    const bool toFile = !options.output.empty() && options.output != "-";

    LineList source;
    LineList result;
    LineList matches;
    RecordBrowser browser(result, matches);
    browser.setGeometryOnly(options.geometry);
    browser.setReleaseBehind(true); // the file is listed once: not all of it need stay in memory

    std::exception_ptr failure;
    try {
        {
            LoadOptions load;
            load.waitForWriter = true; // a named pipe is read as cat reads it
            load.progress = std::make_shared<Progress>();
            const ProgressLine progress(*load.progress, STDERR_FILENO, options.file,
                                        g_progressAllowed);
            source.setSource(Document::open(options.file, load));
        }
        browser.setSource(source.document());
        if (expand && static_cast<unsigned long long>(line) > source.count()) {
            throw Exception(options.file + " has " + std::to_string(source.count())
                            + (source.count() == 1 ? " line" : " lines") + ": there is no line "
                            + std::to_string(line));
        }
        if (expand)
            browser.expandLine(source, line - 1);
        else
            browser.listByKey(options.entity);
    } catch (...) {
        failure = std::current_exception();
    }

    const LineList &shown = options.matches ? matches : result;
    if (failure && toFile)
        std::rethrow_exception(failure);
    try {
        if (toFile)
            shown.saveToFile(options.output, true);
        else
            printList(shown);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    return 0;
}

// The name of every command, for the message about one that is not.
std::string commandNames(const CLI::App &app)
{
    std::string names;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        if (!names.empty())
            names += ", ";
        names += sub->get_name();
    }
    return names;
}

int runCommandLine(int argc, char **argv)
{
    installTruncationGuard();
    CLI::App app{"Lists and expands the records of a STEP file, as the Kelvornis window does.",
                 "kelvornis-cli"};
    app.set_version_flag("--version", std::string("kelvornis-cli ") + KELVORNIS_VERSION);
    app.require_subcommand(1);
#ifdef _WIN32
    // "/tmp/part.stp" is a file name, not an option.
    app.allow_windows_style_options(false);
#endif
    app.footer("FILE may be gzip-compressed (.stp.gz, .stpZ). While a file over 200 MB is read, a"
               " progress line shows on stderr when that is a terminal (not with --json).\n"
               "Exit codes: 0 success, 1 a fault in a file or of the system (check: the file has"
               " an error), 2 a usage error.");

    Options options;
    auto *list = app.add_subcommand(
        "list",
        "Every line containing ENTITY, each with the records it references (newest on top).");
    list->add_option("ENTITY", options.entity, "Text to look for, e.g. ADVANCED_FACE")->required();
    list->add_option("FILE", options.file, "STEP file (gzip-compressed too)")->required();
    list->add_flag("--geometry", options.geometry,
                   "Show only geometric records (\"nur Geometrie\")");
    list->add_flag("--matches", options.matches, "Print the match list instead of the result list");
    list->add_option("--output", options.output,
                     "Write the list to OUT with CR LF line ends (- for the standard output)")
        ->option_text("OUT");

    auto *expand = app.add_subcommand(
        "expand", "The records referenced by line LINE (counted from 1) of FILE, depth first.");
    expand->add_option("FILE", options.file, "STEP file (gzip-compressed too)")->required();
    expand->add_option("LINE", options.line, "Line number, counted from 1")->required();
    expand->add_flag("--geometry", options.geometry,
                     "Show only geometric records (\"nur Geometrie\")");
    expand
        ->add_option("--output", options.output,
                     "Write the list to OUT with CR LF line ends (- for the standard output)")
        ->option_text("OUT");

    const Command commands[] = {
        addCheckCommand(app),  addStatsCommand(app),   addFindCommand(app),    addShowCommand(app),
        addUsedByCommand(app), addExtractCommand(app), addSurfacesCommand(app),
        addSchemaCommand(app), addDiffCommand(app),     addCompactCommand(app), addTreeCommand(app),
        addStylesCommand(app), addPropsCommand(app)};

    // Every command may be told how many threads to use; the limit holds for every pass.
    std::string threads;
    const CLI::Validator threadCount(
        [](const std::string &value) {
            if (threadsFromText(value.c_str()) == 0)
                return "'" + value + "' is not a whole number of 1 or more";
            return std::string();
        },
        "N");
    for (CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        sub->add_option("--threads", threads,
                        "Use at most N threads (default: KELVORNIS_THREADS, else one a core;"
                        " 1: one thread)")
            ->option_text("N")
            ->check(threadCount);
    }

    // No arguments at all: the usage, which names the commands (CLI11 would only say that one
    // is required), on the standard error as for any usage error.
    if (argc <= 1) {
        const std::string usage = app.help();
        std::fflush(stdout);
        putError(usage.data(), usage.size());
        return 2;
    }
    // A first argument that is no option must name a command; CLI11 would only say that one is
    // required.
    const auto named = [&](const CLI::App *sub) { return sub->check_name(argv[1]); };
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(named).empty()) {
        throw UsageError(std::string("unknown command '") + argv[1]
                         + "' (the commands: " + commandNames(app) + "; see --help)");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    }

    if (!threads.empty())
        setThreadLimit(threadsFromText(threads.c_str()));
    for (const CLI::App *sub : app.get_subcommands()) {
        // Machine-read output gets no progress line on the terminal.
        const CLI::Option *json = sub->get_option_no_throw("--json");
        if (json != nullptr && json->count() > 0)
            g_progressAllowed = false;
    }
    for (const auto &command : commands) {
        if (command.app->parsed())
            return command.run();
    }
    return run(options, expand->parsed());
}

} // namespace

} // namespace kelvornis::cli

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The bytes written are the bytes of the file and of the lists, CR LF as they are: no
    // translation of line ends. The manifest makes argv UTF-8, as file names are on Linux; the
    // progress line erases itself with the terminal's escape sequences.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode))
        ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#endif
    // One reporter for every command and every failure: nothing leaves main as an exception.
    return kelvornis::cli::reportingFailures(
        [&] { return kelvornis::cli::runCommandLine(argc, argv); });
}
