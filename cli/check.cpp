// kelvornis-cli check FILE: every fault of the file, one a line as compilers write them, then a
// summary; exit 1 when there is an error. With --strict every departure from the standard is an
// error: each warning but the legal ones (reference cycles).

#include "cli/commands.h"

#include "core/blockwriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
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
};

// The severity d is reported with: under strict, a warning whose fault is no legal one is an
// error.
step::Severity reported(const step::Diagnostic &d, bool strict)
{
    if (strict && d.severity == step::Severity::Warning && !step::isLegal(d.fault))
        return step::Severity::Error;
    return d.severity;
}

// How many of the kept diagnostics are legal warnings.
std::size_t legalWarnings(const std::vector<step::Diagnostic> &diagnostics)
{
    return static_cast<std::size_t>(
        std::count_if(diagnostics.begin(), diagnostics.end(), [](const step::Diagnostic &d) {
            return d.severity == step::Severity::Warning && step::isLegal(d.fault);
        }));
}

std::string counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

int runCheck(const CheckOptions &options)
{
    return reportingFailures([&] {
        const step::Records records = readRecords(options.file, options.maxDiagnostics, false);
        const step::CycleReport cycles = step::findReferenceCycles(records, options.maxDiagnostics);

        // The file's diagnostics and the cycles, in text order, the first maxDiagnostics.
        std::vector<step::Diagnostic> shown = records.diagnostics();
        shown.insert(shown.end(), cycles.diagnostics.begin(), cycles.diagnostics.end());
        std::stable_sort(shown.begin(), shown.end(),
                         [](const step::Diagnostic &a, const step::Diagnostic &b) {
                             return a.offset < b.offset;
                         });
        if (shown.size() > options.maxDiagnostics)
            shown.resize(options.maxDiagnostics);
        std::size_t errors = records.errorCount();
        std::size_t warnings = records.warningCount() + cycles.count;
        const std::size_t notShown = errors + warnings - shown.size();
        if (options.strict) {
            // Of the reader's warnings only the kept ones can be told apart; those it drops past
            // maxDiagnostics count as departures (none of its faults is a legal one).
            const std::size_t legal
                = legalWarnings(records.diagnostics())
                  + (step::isLegal(step::Fault::ReferenceCycle) ? cycles.count : 0);
            errors += warnings - legal;
            warnings = legal;
        }

        std::string out;
        if (options.json) {
            nlohmann::ordered_json j;
            j["file"] = options.file;
            j["records"] = records.size();
            j["errors"] = errors;
            j["warnings"] = warnings;
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const step::Diagnostic &d : shown) {
                list.push_back(
                    {{"line", d.line},
                     {"column", d.column},
                     {"severity",
                      reported(d, options.strict) == step::Severity::Error ? "error" : "warning"},
                     {"message", d.message}});
            }
            j["diagnostics"] = std::move(list);
            j["not_shown"] = notShown;
            out = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        } else {
            for (const step::Diagnostic &d : shown) {
                out += options.file + ':' + std::to_string(d.line) + ':' + std::to_string(d.column)
                       + (reported(d, options.strict) == step::Severity::Error ? ": error: "
                                                                               : ": warning: ")
                       + d.message + '\n';
            }
            if (notShown > 0)
                out += counted(notShown, "more diagnostic", "more diagnostics")
                       + " not shown (--max-diagnostics)\n";
            out += counted(errors, "error", "errors") + ", "
                   + counted(warnings, "warning", "warnings") + " in "
                   + counted(records.size(), "record", "records") + '\n';
        }
        writeOut(out);
        return errors > 0 ? 1 : 0;
    });
}

} // namespace

void refuseOutputThatIsInput(const std::string &input, const std::string &output)
{
    if (output.empty() || output == "-")
        return;
    std::error_code ec;
    if (std::filesystem::equivalent(input, output, ec) && !ec)
        throw UsageError("the output " + output + " is the input file: it would be destroyed");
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
        ->check(CLI::Validator(
            [](const std::string &value) {
                return value.find('-') == std::string::npos ? std::string()
                                                            : "N must not be negative";
            },
            "N"));
    check->add_flag("--json", options->json, "Print the result as JSON");
    check->add_flag("--strict", options->strict,
                    "Report every departure from the standard as an error (reference cycles,"
                    " which are legal, stay warnings)");
    return {check, [options] { return runCheck(*options); }};
}

} // namespace kelvornis::cli
