#include "step/check/check.h"

#include "core/exceptions.h"
#include "core/textplaces.h"
#include "step/check/cycles.h"
#include "step/check/topology.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kelvornis::step {

namespace {

bool isWarningToRaise(const Diagnostic &d)
{
    return d.severity == Severity::Warning && !isLegal(d.fault);
}

} // namespace

CheckReport check(const Records &records, const CheckOptions &options)
{
    return outOfMemoryAsException([&] {
        CheckReport report;
        std::vector<Diagnostic> &shown = report.shown;
        if (options.reading) {
            const CycleReport cycles
                = findReferenceCycles(records, options.limit, LinePlacing::Left);
            shown = records.diagnostics();
            shown.insert(shown.end(), cycles.diagnostics.begin(), cycles.diagnostics.end());
            report.errors = records.errorCount();
            report.warnings = records.warningCount() + cycles.count;
            if (options.strict) {
                // Of the reader's warnings only the kept ones can be told apart; those it drops
                // past its maximum count as departures (none of its faults is a legal one).
                const auto legalKept = static_cast<std::size_t>(
                    std::count_if(records.diagnostics().begin(), records.diagnostics().end(),
                                  [](const Diagnostic &d) {
                                      return d.severity == Severity::Warning && isLegal(d.fault);
                                  }));
                const std::size_t legal
                    = legalKept + (isLegal(Fault::ReferenceCycle) ? cycles.count : 0);
                report.errors += report.warnings - legal;
                report.warnings = legal;
            }
        }
        if (options.topology) {
            const TopologyReport topology
                = checkTopology(records, options.limit, options.releaseBehind, LinePlacing::Left);
            shown.insert(shown.end(), std::make_move_iterator(topology.diagnostics.begin()),
                         std::make_move_iterator(topology.diagnostics.end()));
            if (options.strict) {
                report.errors += topology.errors + topology.warnings - topology.legalWarnings;
                report.warnings += topology.legalWarnings;
            } else {
                report.errors += topology.errors;
                report.warnings += topology.warnings;
            }
        }
        if (options.schema != nullptr) {
            RecordJudge::Result judged
                = options.schema->judge(records, options.limit, options.releaseBehind);
            shown.insert(shown.end(), std::make_move_iterator(judged.diagnostics.begin()),
                         std::make_move_iterator(judged.diagnostics.end()));
            if (options.strict) {
                report.errors += judged.errors + judged.warnings - judged.legalWarnings;
                report.warnings += judged.legalWarnings;
            } else {
                report.errors += judged.errors;
                report.warnings += judged.warnings;
            }
        }
        // Each list is in text order already; stable, so that at one place the reader's comes
        // first, then a cycle's, then the topology's, then the schema's.
        std::stable_sort(shown.begin(), shown.end(), [](const Diagnostic &a, const Diagnostic &b) {
            return a.offset < b.offset;
        });
        if (shown.size() > options.limit)
            shown.resize(options.limit);
        report.notShown = report.errors + report.warnings - shown.size();

        // The reader placed its own; the others' lines are counted here, in one pass up to the
        // last shown one (where the text has no line table, its pages given back behind: such a
        // text belongs to a program that reads the file once).
        std::vector<std::uint64_t> offsets;
        std::vector<std::size_t> unplaced;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (options.strict && isWarningToRaise(shown[i]))
                shown[i].severity = Severity::Error;
            if (shown[i].fault == Fault::ReferenceCycle || isTopologyFault(shown[i].fault)
                || isSchemaFault(shown[i].fault)) {
                unplaced.push_back(i);
                offsets.push_back(shown[i].offset);
            }
        }
        const std::vector<TextPlace> places = placesOf(records.text(), offsets, true);
        for (std::size_t k = 0; k < unplaced.size(); ++k) {
            shown[unplaced[k]].line = places[k].line;
            shown[unplaced[k]].column = places[k].column;
        }
        return report;
    });
}

} // namespace kelvornis::step
