// kelvornis-cli check FILE: every fault of the file, one a line as compilers write them, then a
// summary; exit 1 when there is an error. With --strict every departure from the standard is an
// error: each warning but the legal ones (reference cycles; with --topology, free edges).
// With --schema every record is judged against the schema its FILE_SCHEMA names (or the one
// given).

#include "cli/commands.h"
#include "cli/output.h"

#include "core/blockwriter.h"
#include "step/check/check.h"
#include "step/check/schemacheck.h"
#include "step/check/topology.h"
#include "step/schema/schemasearch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <unistd.h>
#include <utility>

namespace kelvornis::cli {

namespace {

// The parser writes straight into these fields, and the run step may still rearrange them before
// runCheck reads them. FILE isn't marked required, so file can be empty after a successful parse.
struct CheckOptions
{
    std::string file;
    std::size_t maxDiagnostics = 100;
    bool json = false;
    bool strict = false;
    bool topology = false;
    // --schema [FILE], --schemas DIR
    bool schema = false;
    // Empty when --schema was given without a value or only --schemas was used; the schema is then
    // looked up by the names in the file's header.
    std::string schemaFile;
    std::vector<std::string> schemaDirs;
};

// The record, attribute and position of a schema diagnostic in its JSON (null where it has none).
void addSchemaFields(nlohmann::ordered_json &j, const step::Records &records,
                     const step::Diagnostic &d)
{
    // The fields are indexes into d.arguments, negative where the fault has no such argument. The
    // lambda also gives null for an index past the end, so a diagnostic with fewer arguments than
    // its fault allows for is still written.
    const step::schema::SchemaFields fields = step::schema::schemaFieldsOf(d.fault);
    auto argument = [&](int i) {
        return i < 0 || static_cast<std::size_t>(i) >= d.arguments.size()
                   ? nlohmann::ordered_json()
                   : nlohmann::ordered_json(
                       step::englishArgument(d.arguments[static_cast<std::size_t>(i)]));
    };
    // A diagnostic without a subject gets the number 0 here, while the other two keys get null.
    j["record"] = d.subject == step::kUndefined ? 0 : records.number(d.subject).value();
    j["attribute"] = argument(fields.attribute);
    const nlohmann::ordered_json position = argument(fields.position);
    // The argument arrives as text and is written as a JSON number: "3" becomes 3. std::stoul
    // throws on text that doesn't begin with a number, so a fault's position field must point at a
    // numeric argument.
    j["position"] = position.is_null()
                        ? position
                        : nlohmann::ordered_json(std::stoul(position.get<std::string>()));
}

// The subject of a topology diagnostic in its JSON: the criterion of ISO 10303-59 (null where
// there is none), the subject's number and that of the loop, shell or solid (null for none).
void addTopologyFields(nlohmann::ordered_json &j, const step::Records &records,
                       const step::Diagnostic &d)
{
    const std::string_view criterion = step::criterionOf(d.fault);
    j["criterion"]
        = criterion.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(criterion);
    j["record"] = d.subject == step::kUndefined ? 0 : records.number(d.subject).value();
    j["within"] = d.within == step::kUndefined
                      ? nlohmann::ordered_json()
                      : nlohmann::ordered_json(records.number(d.within).value());
}

// Everything is gathered into one string and written at the end, so a failure on the way leaves
// the standard output empty and only the message on stderr. The result is 1 for errors found as
// well as for most failures, and 2 for a usage error.
int runCheck(const CheckOptions &options)
{
    return reportingFailures([&] {
        const step::Records records
            = readRecords(options.file, {.maxDiagnostics = options.maxDiagnostics});
        step::CheckOptions checking;
        checking.limit = options.maxDiagnostics;
        checking.strict = options.strict;
        checking.topology = options.topology;
        // The text was read once already: its pages are given back behind the walks too.
        checking.releaseBehind = true;
        // The schema is found before anything is judged: without it the check asked for is none.
        std::optional<step::schema::FoundSchema> found;
        // Both optionals are declared outside the if because checking.schema points into judge,
        // which is built from found's schema, and step::check runs after the block. Declared
        // second, judge is destroyed first.
        std::optional<step::schema::SchemaJudge> judge;
        if (options.schema) {
            step::schema::SchemaSearch search;
            search.file = options.schemaFile;
            search.directories = options.schemaDirs;
            found = step::schema::findSchema(records.header().schemas, search);
            // Errors in the schema file itself neither stop the check nor count in its result. The
            // note goes to stderr, which keeps the JSON on the standard output parseable.
            if (found->file->errors > 0)
                std::cerr << "kelvornis-cli: note: the schema file " << found->path << " has "
                          << counted(found->file->errors, "error", "errors")
                          << " (kelvornis-cli schema --schema " << found->path << " lists them)\n";
            judge.emplace(*found->schema, found->name);
            checking.schema = &*judge;
        }
        const step::CheckReport report = step::check(records, checking);

        std::string out;
        if (options.json) {
            nlohmann::ordered_json j;
            j["file"] = options.file;
            j["records"] = records.size();
            j["errors"] = report.errors;
            j["warnings"] = report.warnings;
            // Without a schema the key is left out altogether, not set to null.
            if (found)
                j["schema"] = {{"name", found->schema->name()}, {"file", found->path}};
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::Diagnostic &d : report.shown) {
                const bool error = d.severity == step::Severity::Error;
                list.push_back({{"line", d.line.value()},
                                {"column", d.column},
                                {"severity", error ? "error" : "warning"},
                                {"fault", step::faultCode(d.fault)},
                                {"message", step::englishMessage(d)}});
                // The extra keys go into the object just pushed, reached through list.back(). Both
                // helpers compute "record" from the subject in the same way, so the second could
                // not change what the first wrote.
                if (step::isTopologyFault(d.fault))
                    addTopologyFields(list.back(), records, d);
                if (step::isSchemaFault(d.fault))
                    addSchemaFields(list.back(), records, d);
            }
            j["diagnostics"] = std::move(list);
            j["not_shown"] = report.notShown;
            out = jsonText(j) + "\n";
        } else {
            for (const step::Diagnostic &d : report.shown) {
                out += options.file + ':' + std::to_string(d.line.value()) + ':'
                       + std::to_string(d.column)
                       + (d.severity == step::Severity::Error ? ": error: " : ": warning: ")
                       + step::englishMessage(d) + '\n';
            }
            if (report.notShown > 0)
                out += counted(report.notShown, "more diagnostic", "more diagnostics")
                       + " not shown (--max-diagnostics)\n";
            // With no errors, one warning and 40 records this reads "0 errors, 1 warning in 40
            // records"; the schema, if one was used, follows on the same line.
            out += counted(report.errors, "error", "errors") + ", "
                   + counted(report.warnings, "warning", "warnings") + " in "
                   + counted(records.size(), "record", "records");
            if (found)
                out += " (schema " + std::string(found->schema->name()) + " from " + found->path
                       + ")";
            out += '\n';
        }
        writeOut(out);
        // The exit code follows the count of errors, not the list shown: a small --max-diagnostics
        // can hide an error but not turn the result into 0. Warnings alone give 0.
        return report.errors > 0 ? 1 : 0;
    });
}

} // namespace

// CLI11 keeps references to the option fields and fills them when the command line is parsed,
// after this function has returned. The shared pointer captured by the returned run function keeps
// them alive, so the Command must be held until parsing is over.
Command addCheckCommand(CLI::App &app)
{
    auto options = std::make_shared<CheckOptions>();
    CLI::App *check = app.add_subcommand(
        "check", "Every fault of FILE as FILE:LINE:COLUMN: error|warning: message, then a summary."
                 " Exit 1 when there is an error.");
    // Not required() on purpose of the form "check --schema part.stp", where the parser hands the
    // only name to --schema and FILE stays empty; the run function sorts that out.
    check->add_option("FILE", options->file, "STEP file");
    check
        ->add_option("--max-diagnostics", options->maxDiagnostics,
                     "Print at most N faults (all are counted; default 100)")
        ->option_text("N")
        ->check(wholeNumber("N"));
    check->add_flag("--json", options->json, "Print the result as JSON");
    check->add_flag("--topology", options->topology,
                    "Check the topology of every shell too: open loops and shells, edges used in"
                    " the same direction or more than twice, voids, wrong types (ISO 10303-42,"
                    " -59)");
    check->add_flag("--strict", options->strict,
                    "Report every departure from the standard as an error (reference cycles and"
                    " the free edges of open shells, which are legal, stay warnings)");
    // expected(0, 1) lets --schema stand alone, but a name right after it is taken as its value,
    // even when it is the STEP file.
    check
        ->add_option("--schema", options->schemaFile,
                     "Judge every record against the schema FILE_SCHEMA names (found as the"
                     " schema command finds it), or against this EXPRESS FILE: entities,"
                     " attribute counts, '$' and '*', value types, references, selects,"
                     " aggregates (no WHERE or UNIQUE rules)")
        ->option_text("[FILE]")
        ->expected(0, 1);
    // Without allow_extra_args(false) a vector option would go on taking names: in "--schemas dir
    // part.stp" it would swallow part.stp too. Each use takes one directory.
    check
        ->add_option("--schemas", options->schemaDirs,
                     "Look for schema files (*.exp) here first (may be repeated; implies --schema)")
        ->option_text("DIR")
        ->allow_extra_args(false);
    return {check, [options, check] {
                return reportingFailures([&] {
                    // The option is counted because a bare --schema leaves schemaFile empty, just
                    // as if it had not been given.
                    options->schema = check->count("--schema") > 0 || !options->schemaDirs.empty();
                    // "check --schema FILE.stp": the one file is the STEP file, its schema
                    // searched.
                    if (options->file.empty() && !options->schemaFile.empty()
                        && !step::schema::isSchemaFileName(options->schemaFile))
                        options->file = std::exchange(options->schemaFile, std::string());
                    // Tested only after the swap above, which also empties schemaFile so that the
                    // STEP file isn't used as its own schema. A lone name that isSchemaFileName
                    // accepts is not moved and ends here, with exit code 2. runCheck reports its
                    // own failures and returns a code, so the outer wrapper doesn't report them
                    // again.
                    if (options->file.empty())
                        throw UsageError("check needs a FILE");
                    return runCheck(*options);
                });
            }};
}

} // namespace kelvornis::cli
