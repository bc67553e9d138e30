#pragma once

// Two files compared by the structural hashes of their records: a record matches when the other
// file has a record of the same hash (the same content down to everything it references,
// whatever its number). What does not match is paired, where the matched neighbours tell, with
// the record of the other file it most likely became.

#include "step/graph/structuralhash.h"
#include "step/read/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvornis::step {

enum class RecordChange : std::uint8_t {
    Changed,      // a record of each file, paired: its own values differ
    ChangedBelow, // paired: its own values are the same, what it references differs
    Removed,      // only in the first file, unpaired
    Added,        // only in the second file, unpaired
};

struct DiffEntry
{
    RecordChange change;
    RecordIndex a = kUndefined; // the record of the first file, or kUndefined
    RecordIndex b = kUndefined;
};

// Records whose content both files hold, but one more often than the other (the same point
// written twice): no difference of the model.
struct DuplicateCount
{
    std::string type;
    std::size_t a = 0; // records of that content in each file, summed over the contents
    std::size_t b = 0;
};

struct StructuralDiff
{
    std::size_t matchedA = 0; // records of each file whose hash the other file has
    std::size_t matchedB = 0;
    // Every record that does not match, once: pairs in the first file's order, then what is only
    // in the second file in its order.
    std::vector<DiffEntry> entries;
    std::vector<DuplicateCount> duplicates; // by type name

    bool equal() const { return entries.empty(); }
};

// a and b need their inverse tables (ReadOptions::inverse); ha and hb their hashes, computed with
// the same options. O(n log n) for the matching; the pairing visits each unmatched record's
// references and, up to a bound, their users. Throws std::bad_alloc only.
StructuralDiff compareStructures(const Records &a, const StructuralHashes &ha, const Records &b,
                                 const StructuralHashes &hb);

} // namespace kelvornis::step
