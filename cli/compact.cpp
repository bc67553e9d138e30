// kelvornis-cli compact IN --output OUT: records that say the same merged into the first of them,
// optionally what nothing uses removed and the rest numbered densely; what was merged and removed
// by type, and the bytes before and after.

#include "step/compact.h"
#include "cli/commands.h"
#include "core/filewriter.h"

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

int runCompact(const CompactCommandOptions &options)
{
    return reportingFailures([&] {
        refuseOutputThatIsInput(options.input, options.output);
        if (options.output == "-")
            throw UsageError("compact writes a file: --output must name one");
        const step::Records records = readRecords(options.input);
        // Merging what a faulty file says could only make its faults harder to find.
        if (records.errorCount() > 0) {
            throw Exception(options.input + " has " + std::to_string(records.errorCount())
                            + (records.errorCount() == 1 ? " error" : " errors")
                            + ": not compacted (check lists them)");
        }
        // The text is read again for writing: what the hashing passed need not stay meanwhile,
        // nor the hashes once the plan is made.
        const step::CompactPlan plan = [&] {
            step::HashOptions hashing;
            hashing.releaseBehind = true;
            const step::StructuralHashes hashes = step::StructuralHashes::compute(records, hashing);
            step::CompactOptions compact;
            compact.dropUnreferenced = options.dropUnreferenced;
            compact.renumber = options.renumber;
            return step::planCompaction(records, hashes, compact);
        }();
        {
            SafeFileWriter file(options.output);
            step::writeCompacted(records, plan, file.stream());
            file.commit();
        }

        std::map<std::string, std::size_t> merged;
        std::map<std::string, std::size_t> dropped;
        for (step::RecordIndex r = 0; r < records.size(); ++r) {
            if (plan.keeper[r] != r)
                ++merged[std::string(records.typeName(records.type(r)))];
            else if (plan.dropped[r])
                ++dropped[std::string(records.typeName(records.type(r)))];
        }
        std::string out;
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
        list("merged", plan.merged, merged);
        if (options.dropUnreferenced)
            list("removed as unreferenced", plan.droppedCount, dropped);
        const std::uint64_t before = records.text().text().size();
        std::error_code ec;
        const auto after = std::filesystem::file_size(filePath(options.output), ec);
        out += "bytes " + std::to_string(before) + " -> "
               + (ec ? std::string("?") : std::to_string(after)) + "\n";
        writeOut(out);
        return 0;
    });
}

} // namespace

Command addCompactCommand(CLI::App &app)
{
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
