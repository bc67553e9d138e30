#pragma once

// Compacting a file as a front end asks for it (kelvornis-cli compact, File.compact()): never
// into the file read, never a file with errors, the output replaced only once complete, and what
// was merged and removed counted by type. Each front end only converts its arguments into a
// CompactJob and its CompactResult into its own output.

#include "step/graph/compact.h"
#include "step/graph/structuralhash.h"
#include "step/read/records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kelvornis::step {

struct CompactJob
{
    std::string input;  // the file the records were read from, as named (for messages)
    std::string output; // the file to write
    CompactOptions options;
    // The records' hashes (tolerance 0), when the caller keeps them; else they are computed, the
    // text's pages given back behind the hashing (for a program that compacts once and ends).
    std::function<const StructuralHashes &()> hashes;
};

struct CompactResult
{
    CompactPlan plan;
    std::map<std::string, std::size_t> merged;  // by type name
    std::map<std::string, std::size_t> removed; // by type name (dropped as unreferenced)
    std::size_t records = 0;                    // written
    std::uint64_t bytesBefore = 0;              // the text's
    std::optional<std::uint64_t> bytesAfter;    // the written file's; nothing when unknown
};

// Throws EArgumentError(OutputIsInput) when the output is the input, Exception for a file with
// errors (merging what a faulty file says could only make its faults harder to find).
void refuseCompaction(const Records &records, const CompactJob &job);

// refuseCompaction first, then the work. Throws what it throws, EFCreateError, EWriteError (the
// output left as it was), EOutOfMemory.
CompactResult runCompact(const Records &records, const CompactJob &job);

} // namespace kelvornis::step
