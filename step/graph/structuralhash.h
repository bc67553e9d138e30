#pragma once

// The identity of a record by what it says: its type and parameters, each reference replaced by
// the identity of the record referenced, so that two files that write the same model with other
// instance numbers, in another order or with reals in another notation give their records the
// same hashes. What compares two revisions of a part, and what finds records written twice.

#include "step/read/records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvornis::step {

struct HashOptions
{
    // 0: reals by their exact value (1., 1.0 and 1.E0 are the same); above 0: by their value
    // rounded to a multiple of it.
    double tolerance = 0;
    // 0: two threads for texts from kParallelBytes on where the machine has a second core; 1 or
    // 2: that many.
    unsigned threads = 0;
    // Whether the pages of the text may be given back as the hashing passes them (see
    // SourceText::releasePages): for programs that hash a big file once.
    bool releaseBehind = false;
};

// One hash of 64 bits per record, and one of its own content (type and parameters with each
// reference a mere slot). A record's hash covers everything it reaches: the records on a
// reference cycle are hashed together by a canonical walk from each of them, so that where the
// numbering enters the cycle does not matter. A reference to a number no record defines counts
// as the same unknown record wherever it points.
class StructuralHashes
{
public:
    // O(bytes + references): the records' own content on two threads for big texts, then one walk
    // over the reference graph (iterative: no depth exhausts the stack). Cycles cost the square of
    // their size up to a few hundred records, beyond that a fixed number of refinement rounds.
    // Throws std::bad_alloc when memory runs out, never for what the file holds.
    static StructuralHashes compute(const Records &records, const HashOptions &options = {});

    std::size_t size() const { return m_hash.size(); }
    std::uint64_t of(RecordIndex r) const { return m_hash[r]; }
    std::uint64_t own(RecordIndex r) const { return m_own[r]; }
    // Records that lie on a reference cycle (a record referencing itself counts).
    std::size_t cyclicRecords() const { return m_cycleMembers.size(); }
    // Whether r lies on a reference cycle. O(log of such records).
    bool onCycle(RecordIndex r) const
    {
        return std::binary_search(m_cycleMembers.begin(), m_cycleMembers.end(), r);
    }
    unsigned threadsUsed() const { return m_threads; }
    double tolerance() const { return m_tolerance; }

private:
    std::vector<std::uint64_t> m_hash;
    std::vector<std::uint64_t> m_own;
    std::vector<RecordIndex> m_cycleMembers; // sorted
    unsigned m_threads = 1;
    double m_tolerance = 0;
};

// A hash of each attribute of record r (the values of every partial entity of a complex one, in
// order), each reference in it by the hash of the record referenced: which attributes of two
// corresponding records differ. O(bytes of the record); throws std::bad_alloc only.
std::vector<std::uint64_t> attributeHashes(const Records &records, const StructuralHashes &hashes,
                                           RecordIndex r);

} // namespace kelvornis::step
