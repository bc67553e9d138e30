// kelvornis-cli compact IN --output OUT: records that say the same merged into the first of them,
// optionally what nothing uses removed and the rest numbered densely; what was merged and removed
// by type, and the bytes before and after.

#include "cli/commands.h"
#include "step/graph/compactjob.h"

#include <filesystem>
#include <map>

namespace kelvornis::cli {

namespace {

struct CompactCommandOptions
{
    std::string input;
    std::string output;
    bool dropUnreferenced = false;
    bool renumber = false;
};

// Reports its own failures, so the run function below needs no wrapper of its own. The summary is
// written only once the job has returned; if it throws, no counts are printed.
int runCompact(const CompactCommandOptions &options)
{
    return reportingFailures([&] {
        // Comes before the reading, so a bad output name costs no time on a big file. It lets "-"
        // pass as no file, which is why the next test has to refuse that itself.
        refuseOutputThatIsInput(options.input, options.output);
        if (options.output == "-")
            throw UsageError("compact writes a file: --output must name one");
        const step::Records records = readRecords(options.input);
        step::CompactJob job;
        job.input = options.input;
        job.output = options.output;
        job.options.dropUnreferenced = options.dropUnreferenced;
        job.options.renumber = options.renumber;
        const step::CompactResult result = step::runCompact(records, job);

        std::string out;
        // Appends a heading and one line for each type, in the map's order, sorted by name. Counts
        // are padded to ten columns: 42 gets eight spaces before it. The size test keeps the
        // unsigned subtraction from wrapping for longer counts. An empty map ends the heading
        // without a colon.
        auto list = [&](const char *what, std::size_t total,
                        const std::map<std::string, std::size_t> &byType) {
            out += std::string(what) + " " + std::to_string(total)
                   + (total == 1 ? " record" : " records") + (byType.empty() ? "\n" : ":\n");
            for (const auto &[type, count] : byType) {
                std::string n = std::to_string(count);
                if (n.size() < 10)
                    n.insert(0, 10 - n.size(), ' ');
                out += n + "  " + type + "\n";
            }
        };
        list("merged", result.plan.merged, result.merged);
        // Without the flag the line is left out, rather than shown as 0 records.
        if (options.dropUnreferenced)
            list("removed as unreferenced", result.plan.droppedCount, result.removed);
        // bytesAfter may hold no value; a question mark then stands in its place.
        out += "bytes " + std::to_string(result.bytesBefore) + " -> "
               + (result.bytesAfter ? std::to_string(*result.bytesAfter) : std::string("?")) + "\n";
        writeOut(out);
        return 0;
    });
}

} // namespace

Command addCompactCommand(CLI::App &app)
{
    // Shared with the returned run function, because the parser fills the fields after this
    // function has returned.
    auto options = std::make_shared<CompactCommandOptions>();
    CLI::App *compact = app.add_subcommand(
        "compact", "Writes IN with the records that say the same merged into the first of them"
                   " (references redirected), the header as it stands.");
    compact->add_option("IN", options->input, "STEP file")->required();
    compact->add_option("--output", options->output, "The file written")
        ->option_text("OUT")
        ->required();
    compact->add_flag("--drop-unreferenced", options->dropUnreferenced,
                      "Also remove points, directions, vectors, placements and pieces of styles"
                      " that nothing references");
    compact->add_flag("--renumber", options->renumber,
                      "Number the records 1, 2, ... in file order");
    return {compact, [options] { return runCompact(*options); }};
}

} // namespace kelvornis::cli
