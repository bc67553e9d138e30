// kelvornis-cli: the entry point, which declares every command, parses the command line and
// runs the command it names; any failure is reported by one reporter (cli/common.h).

#include "cli/commands.h"
#include "core/mappedfile.h"
#include "core/parallel.h"

#include <CLI/CLI.hpp>

#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace kelvornis::cli {

namespace {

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

    const Command commands[]
        = {addListCommand(app),   addExpandCommand(app),  addCheckCommand(app),
           addStatsCommand(app),  addFindCommand(app),    addShowCommand(app),
           addUsedByCommand(app), addExtractCommand(app), addSurfacesCommand(app),
           addSchemaCommand(app), addDiffCommand(app),    addCompactCommand(app),
           addTreeCommand(app),   addStylesCommand(app),  addPropsCommand(app)};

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
        putError(app.help());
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
    return 2; // unreachable: a command is required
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
