#pragma once

// What `check` reports, in one call for every front end: the reader's faults, the reference
// cycles and, when asked, the topology, merged in text order, --strict applied and the lines of
// the shown ones counted. The front ends only word and print the result.

#include "step/read/records.h"

#include <cstddef>
#include <vector>

namespace kelvornis::step {

// A judgement of every record beyond the reader's own, made by a library above this one (the
// schema check: step/schema/schemacheck.h).
class RecordJudge
{
public:
    struct Result
    {
        // The first `limit` in text order, each with its subject; lines and columns are left for
        // check to count.
        std::vector<Diagnostic> diagnostics;
        // All of them counted; legalWarnings among the warnings (see isLegal).
        std::size_t errors = 0;
        std::size_t warnings = 0;
        std::size_t legalWarnings = 0;
    };
    virtual ~RecordJudge() = default;
    // Throws std::bad_alloc only.
    virtual Result judge(const Records &records, std::size_t limit, bool releaseBehind) const = 0;
};

struct CheckOptions
{
    // Diagnostics shown (the first ones in the text); all of them are counted. The reader's own
    // faults are those Records kept (ReadOptions::maxDiagnostics): asking for more shows no more
    // of them.
    std::size_t limit = 100;
    // Every warning that is no legal one (see isLegal) becomes an error.
    bool strict = false;
    // The reader's faults and the reference cycles.
    bool reading = true;
    // The topology of every shell (step/topology.h).
    bool topology = false;
    // Every record judged against a schema (or whatever else the judge knows), when set.
    const RecordJudge *schema = nullptr;
    // Whether the text's pages may be given back behind the walks (see SourceText::releasePages),
    // for a program that holds the text only to read it once.
    bool releaseBehind = false;
};

struct CheckReport
{
    // The first `limit`, in text order (of two at one place: the reader's, a cycle, a topology
    // fault), each with its line and column; with strict, each warning that is no legal one is
    // an error.
    std::vector<Diagnostic> shown;
    // All of them counted, with strict applied.
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // Those counted but not among shown.
    std::size_t notShown = 0;
};

// Under strict, the reader's warnings past the kept ones count as errors (none of its faults is
// a legal one). Needs no inverse table. O(records + references + the records walked + the text
// up to the last shown diagnostic without a line table + diagnostics * log diagnostics). Throws
// EOutOfMemory; never for what the file holds.
CheckReport check(const Records &records, const CheckOptions &options);

} // namespace kelvornis::step
