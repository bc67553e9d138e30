// kelvornis-cli: the window's listings and expansions for scripts and machines without a display.

#include "cli/commands.h"
#include "core/blockwriter.h"
#include "core/exceptions.h"
#include "core/linelist.h"
#include "core/mappedfile.h"
#include "core/recordbrowser.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace kelvornis;

// Prints every line of list, top to bottom, each ended by LF, in large blocks straight to the
// standard output. Throws EWriteError.
void printList(const LineList &list)
{
    std::fflush(stdout);
    BlockWriter out(STDOUT_FILENO);
    list.writeLines(out, "\n");
    out.flush();
}

struct Options
{
    std::string entity;
    std::string file;
    long long line = 0;
    bool geometry = false;
    bool matches = false;
    std::string output;
};

// Delivers the chosen list even when the work stopped half way, then reports the failure.
int run(const Options &options, bool expand)
{
    LineList source;
    LineList result;
    LineList matches;
    RecordBrowser browser(result, matches);
    browser.setGeometryOnly(options.geometry);

    std::optional<std::string> failure;
    try {
        source.loadFromFile(options.file);
        browser.setSource(source.document());
        if (expand)
            browser.expandLine(source, options.line - 1);
        else
            browser.listByKey(options.entity);
    } catch (const Exception &e) {
        failure = e.message();
    } catch (const std::bad_alloc &) {
        failure = EOutOfResources().message();
    }

    const LineList &shown = options.matches ? matches : result;
    try {
        if (!options.output.empty())
            shown.saveToFile(options.output);
        else
            printList(shown);
    } catch (const Exception &e) {
        if (!failure)
            failure = e.message();
    }
    if (failure) {
        std::cerr << "kelvornis-cli: " << *failure << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    kelvornis::installTruncationGuard();
    CLI::App app{"Lists and expands the records of a STEP file, as the Kelvornis window does.",
                 "kelvornis-cli"};
    app.set_version_flag("--version", std::string("kelvornis-cli ") + KELVORNIS_VERSION);
    app.require_subcommand(1);

    Options options;
    auto *list = app.add_subcommand(
        "list",
        "Every line containing ENTITY, each with the records it references (newest on top).");
    list->add_option("ENTITY", options.entity, "Text to look for, e.g. ADVANCED_FACE")->required();
    list->add_option("FILE", options.file, "STEP file")->required();
    list->add_flag("--geometry", options.geometry,
                   "Show only geometric records (\"nur Geometrie\")");
    list->add_flag("--matches", options.matches, "Print the match list instead of the result list");
    list->add_option("--output", options.output, "Write the list to OUT with CR LF line ends")
        ->option_text("OUT");

    auto *expand = app.add_subcommand(
        "expand", "The records referenced by line LINE (counted from 1) of FILE, depth first.");
    expand->add_option("FILE", options.file, "STEP file")->required();
    expand->add_option("LINE", options.line, "Line number, counted from 1")->required();
    expand->add_flag("--geometry", options.geometry,
                     "Show only geometric records (\"nur Geometrie\")");
    expand->add_option("--output", options.output, "Write the list to OUT with CR LF line ends")
        ->option_text("OUT");

    const kelvornis::cli::Command commands[]
        = {kelvornis::cli::addCheckCommand(app),  kelvornis::cli::addStatsCommand(app),
           kelvornis::cli::addFindCommand(app),   kelvornis::cli::addShowCommand(app),
           kelvornis::cli::addUsedByCommand(app), kelvornis::cli::addExtractCommand(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "kelvornis-cli: " << e.what() << " (see --help)\n";
        return 2;
    }
    for (const auto &command : commands) {
        if (command.app->parsed())
            return command.run();
    }
    return run(options, expand->parsed());
}
