// kelvornis-cli list ENTITY FILE and expand FILE LINE: the window's listings and expansions for
// scripts and machines without a display.

#include "cli/commands.h"
#include "cli/output.h"

#include "core/blockwriter.h"
#include "core/document.h"
#include "core/linelist.h"
#include "core/progress.h"
#include "core/recordbrowser.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kelvornis::cli {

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

} // namespace

Command addListCommand(CLI::App &app)
{
    auto options = std::make_shared<Options>();
    auto *list = app.add_subcommand(
        "list",
        "Every line containing ENTITY, each with the records it references (newest on top).");
    list->add_option("ENTITY", options->entity, "Text to look for, e.g. ADVANCED_FACE")->required();
    list->add_option("FILE", options->file, "STEP file (gzip-compressed too)")->required();
    list->add_flag("--geometry", options->geometry,
                   "Show only geometric records (\"nur Geometrie\")");
    list->add_flag("--matches", options->matches,
                   "Print the match list instead of the result list");
    list->add_option("--output", options->output,
                     "Write the list to OUT with CR LF line ends (- for the standard output)")
        ->option_text("OUT");
    return {list, [options] { return run(*options, false); }};
}

Command addExpandCommand(CLI::App &app)
{
    auto options = std::make_shared<Options>();
    auto *expand = app.add_subcommand(
        "expand", "The records referenced by line LINE (counted from 1) of FILE, depth first.");
    expand->add_option("FILE", options->file, "STEP file (gzip-compressed too)")->required();
    expand->add_option("LINE", options->line, "Line number, counted from 1")->required();
    expand->add_flag("--geometry", options->geometry,
                     "Show only geometric records (\"nur Geometrie\")");
    expand
        ->add_option("--output", options->output,
                     "Write the list to OUT with CR LF line ends (- for the standard output)")
        ->option_text("OUT");
    return {expand, [options] { return run(*options, true); }};
}

} // namespace kelvornis::cli
