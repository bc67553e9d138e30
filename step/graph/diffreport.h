#pragma once

// What a structural diff means to a user: products, solids, shells and faces one by one (with
// what changed of each paired one), the other records counted by type. What kelvornis-cli diff
// prints and what the Python module gives, from one place.

#include "step/graph/structuraldiff.h"
#include "step/graph/structuralhash.h"
#include "step/read/records.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvornis::step {

// "changed" (also for a record changed only below), "removed" or "added".
const char *changeName(RecordChange c);

struct ReportedRecord
{
    const DiffEntry *entry;
    std::string_view type;
    // For a paired record: the names of its attributes whose values (down to what they
    // reference) differ; a face's bounds only when more than a neighbour's surface changed.
    std::vector<std::string> what;
};

struct ReportedGroup
{
    std::string_view name; // products, solids, shells, faces
    std::vector<ReportedRecord> records;
};

struct TypeCounts
{
    std::size_t changed = 0;
    std::size_t changedBelow = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
};

struct DiffReport
{
    std::array<ReportedGroup, 4> groups;
    std::map<std::string, TypeCounts> types; // the rest, by type name
};

// The entries of diff (which must outlive the report) grouped. a and b need their inverse
// tables. Throws std::bad_alloc only.
DiffReport reportDifferences(const Records &a, const StructuralHashes &ha, const Records &b,
                             const StructuralHashes &hb, const StructuralDiff &diff);

// A product's id and name, decoded.
std::pair<std::string, std::string> productNames(const Records &records, RecordIndex r);

} // namespace kelvornis::step
