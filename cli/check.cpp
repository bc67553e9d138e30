// kelvornis-cli check FILE: every fault of the file, one a line as compilers write them, then a
// summary; exit 1 when there is an error. With --strict every departure from the standard is an
// error: each warning but the legal ones (reference cycles; with --topology, free edges).

#include "cli/commands.h"
#include "cli/output.h"

#include "core/blockwriter.h"
#ifdef _WIN32
#include "core/platform_win.h"
#endif
#include "step/check.h"
#include "step/extractjob.h"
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

std::string counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

int runCheck(const CheckOptions &options)
{
    return reportingFailures([&] {
        const step::Records records
            = readRecords(options.file, options.maxDiagnostics, false, false);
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
    if (output != "-")
        step::refuseOutputThatIsInput(input, output);
}

CLI::Validator wholeNumber(const std::string &name)
{
    return CLI::Validator(
        [](const std::string &value) {
            std::uint64_t n = 0;
            const char *end = value.data() + value.size();
            const auto [stop, ec] = std::from_chars(value.data(), end, n);
            const std::uint64_t most = std::numeric_limits<std::size_t>::max();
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
            if (value.empty() || ec != std::errc() || stop != end || !std::isfinite(d) || d < 0)
                return "'" + value + "' is not a number of 0 or more, such as 6.35 or 1e-3";
            return std::string();
        },
        name);
}

void writeOut(std::string_view bytes)
{
    std::fflush(stdout);
    BlockWriter out(STDOUT_FILENO);
    out.write(bytes);
    out.flush();
}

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
