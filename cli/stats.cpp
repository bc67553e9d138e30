// kelvornis-cli stats FILE: the header, sizes, reference figures and a count per entity type.

#include "cli/commands.h"
#include "cli/output.h"
#include "step/graph/navigate.h"
#include "step/graph/statistics.h"
#include "step/read/printable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <new>

namespace kelvornis::cli {

namespace {

// Reads one file, works out its figures once and shows them either as a JSON document or as
// aligned text. addStatsCommand binds the command line to a shared options object and hands back a
// callable; runStats does the work when that callable is invoked, after parsing. Both output forms
// draw on the same records and figures, so their numbers agree. The chosen form is built whole in
// one string and written by a single call at the end.
struct StatsOptions
{
    std::string file;
    bool json = false;
};

// The separator depends on whether any text exists yet, not on the position: {"A", "B"} gives "A,
// B", one item gives itself, and an empty list gives an empty string.
std::string joined(const std::vector<std::string> &items)
{
    std::string s;
    for (const std::string &item : items) {
        if (!s.empty())
            s += ", ";
        s += item;
    }
    return s;
}

int runStats(const StatsOptions &options)
{
    return reportingFailures([&] {
        // Lines are asked for when reading, since both output forms report text.lineCount().
        const step::Records records = readRecords(options.file, {.lines = true});
        const SourceText &text = records.text();

        const step::FileFigures figures
            = step::figuresOf(records, step::countedBytes(text, options.file));
        const std::uint64_t unreferenced = figures.unreferenced;
        const std::vector<step::TypeTotal> &types = figures.types;
        const std::uint64_t bytes = figures.bytes;
        const step::Header &h = records.header();
        std::string out;
        if (options.json) {
            nlohmann::ordered_json j;
            j["file"] = options.file;
            // The header's strings are decoded to UTF-8 by the reader; JSON escapes their
            // control characters itself.
            j["header"] = {{"schema", h.schemas},
                           {"originating_system", h.originatingSystem},
                           {"preprocessor_version", h.preprocessorVersion},
                           {"time_stamp", h.timeStamp},
                           {"name", h.name},
                           {"description", h.description},
                           {"implementation_level", h.implementationLevel},
                           {"author", h.author},
                           {"organization", h.organization},
                           {"authorisation", h.authorisation}};
            j["bytes"] = bytes;
            j["lines"] = text.lineCount();
            j["records"] = records.size();
            j["references"] = records.referenceCount();
            j["undefined_references"] = records.undefinedReferenceCount();
            j["unreferenced_records"] = unreferenced;
            j["errors"] = records.errorCount();
            j["warnings"] = records.warningCount();
            // Made an array explicitly: a default Json value is null, so a file without entities
            // would otherwise give "types": null instead of [].
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::TypeTotal &t : types)
                list.push_back(
                    {{"name", std::string(records.typeName(t.type))}, {"count", t.count}});
            j["types"] = std::move(list);
            out = jsonText(j) + "\n";
        } else {
            // Pads the label to 22 columns, so "bytes" gets 17 spaces and "unreferenced records"
            // gets 2. The size() + 1 keeps at least one space after a label too long for the
            // column.
            auto row = [&](const char *label, const std::string &value) {
                std::string line = label;
                line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
                out += line + value + '\n';
            };
            row("file", options.file);
            // Header strings come from the file, so the text form passes them through
            // printableString, while the JSON form takes them as they are. The schemas are joined
            // into one line here but stay separate in JSON.
            row("schema", step::printableString(joined(h.schemas)));
            row("originating system", step::printableString(h.originatingSystem));
            row("preprocessor", step::printableString(h.preprocessorVersion));
            row("time stamp", step::printableString(h.timeStamp));
            row("file name", step::printableString(h.name));
            row("bytes", std::to_string(bytes));
            row("lines", std::to_string(text.lineCount()));
            row("records", std::to_string(records.size()));
            row("references", std::to_string(records.referenceCount()));
            row("undefined references", std::to_string(records.undefinedReferenceCount()));
            row("unreferenced records", std::to_string(unreferenced));
            row("errors", std::to_string(records.errorCount()));
            row("warnings", std::to_string(records.warningCount()));
            row("entity types", std::to_string(types.size()));
            for (const step::TypeTotal &t : types) {
                std::string count = std::to_string(t.count);
                // Right-aligns the count in 10 columns: "42" gets 8 spaces in front. The test also
                // keeps the unsigned subtraction from wrapping when a count has more than 10
                // digits.
                if (count.size() < 10)
                    count.insert(0, 10 - count.size(), ' ');
                out += count + "  " + std::string(records.typeName(t.type)) + '\n';
            }
        }
        writeOut(out);
        // Errors and warnings in the file are figures to report here and do not change the exit
        // code.
        return 0;
    });
}

} // namespace

Command addStatsCommand(CLI::App &app)
{
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. Shared ownership, with a copy held by the returned lambda, keeps them alive until
    // the command runs.
    auto options = std::make_shared<StatsOptions>();
    CLI::App *stats = app.add_subcommand(
        "stats",
        "The header, bytes, lines, records, references and a count per entity type of FILE.");
    stats->add_option("FILE", options->file, "STEP file")->required();
    stats->add_flag("--json", options->json, "Print the result as JSON");
    return {stats, [options] { return runStats(*options); }};
}

} // namespace kelvornis::cli
