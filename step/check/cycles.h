#pragma once

// Reference cycles among the records read.

#include "step/read/records.h"

#include <cstddef>
#include <vector>

namespace kelvornis::step {

// Reference cycles: one warning for each group of records that reach each other through their
// references (and for each record that references itself), at the group's first record, with one
// cycle of it spelled out. Iterative: no depth of the graph can exhaust the stack.
struct CycleReport
{
    std::vector<Diagnostic> diagnostics; // the first maxDiagnostics, in text order
    std::size_t count = 0;
};
// The records' references must have been read (any Records will do; the inverse table is not
// needed). O(records + references): a byte per record, a few sweeps over the records (on two
// threads for big files) and Tarjan's walk over what they leave, in tables as large as that. A
// text without a line table is not split for the warnings' lines: they are counted up to the
// last one (see placesOf), its pages given back behind. Throws std::bad_alloc when memory runs
// out; never for what the file holds.
// With LinePlacing::Left the warnings' lines and columns are left 0 (see LinePlacing).
CycleReport findReferenceCycles(const Records &records, std::size_t maxDiagnostics,
                                LinePlacing lines = LinePlacing::Placed);

} // namespace kelvornis::step
