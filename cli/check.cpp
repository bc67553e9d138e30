// kelvornis-cli check FILE: every fault of the file, one a line as compilers write them, then a
// summary; exit 1 when there is an error. With --strict every departure from the standard is an
// error: each warning but the legal ones (reference cycles; with --topology, free edges).

#include "cli/commands.h"
#include "cli/output.h"

#include "core/blockwriter.h"
#include "step/check.h"
#include "step/topology.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <unistd.h>

namespace kelvornis::cli {

namespace {

struct CheckOptions
{
    std::string file;
    std::size_t maxDiagnostics = 100;
    bool json = false;
    bool strict = false;
    bool topology = false;
};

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
        const step::CheckReport report = step::check(records, checking);

        std::string out;
        if (options.json) {
            nlohmann::ordered_json j;
            j["file"] = options.file;
            j["records"] = records.size();
            j["errors"] = report.errors;
            j["warnings"] = report.warnings;
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::Diagnostic &d : report.shown) {
                const bool error = d.severity == step::Severity::Error;
                list.push_back({{"line", d.line.value()},
                                {"column", d.column},
                                {"severity", error ? "error" : "warning"},
                                {"fault", step::faultCode(d.fault)},
                                {"message", step::englishMessage(d)}});
                if (step::isTopologyFault(d.fault))
                    addTopologyFields(list.back(), records, d);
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
            out += counted(report.errors, "error", "errors") + ", "
                   + counted(report.warnings, "warning", "warnings") + " in "
                   + counted(records.size(), "record", "records") + '\n';
        }
        writeOut(out);
        return report.errors > 0 ? 1 : 0;
    });
}

} // namespace

Command addCheckCommand(CLI::App &app)
{
    auto options = std::make_shared<CheckOptions>();
    CLI::App *check = app.add_subcommand(
        "check", "Every fault of FILE as FILE:LINE:COLUMN: error|warning: message, then a summary."
                 " Exit 1 when there is an error.");
    check->add_option("FILE", options->file, "STEP file")->required();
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
    return {check, [options] { return runCheck(*options); }};
}

} // namespace kelvornis::cli
