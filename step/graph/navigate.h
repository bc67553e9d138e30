#pragma once

// From record to record: who uses what, which records are of a type, what a record references,
// the counts per type, and a file's faults merged into one report. What kelvornis-cli find,
// show, usedby, stats and check answer, without their formatting.
//
// Functions that "need the inverse table" call Records::referencedBy(): the records must be read
// with ReadOptions::inverse (Records::hasInverse()). Nothing here throws for what a file holds:
// memory that runs out is the one failure, EOutOfMemory (core/exceptions.h).

#include "core/exceptions.h"
#include "step/read/records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvornis::step {

// A set of records, one bit each: for walks that visit each record once.
class RecordSet
{
public:
    // Empty, for records below size. O(size / 64). Throws EOutOfMemory.
    explicit RecordSet(std::size_t size)
        : m_words(outOfMemoryAsException(
            [size] { return std::vector<std::uint64_t>((size + 63) / 64, 0); }))
    {}

    // Adds r (below size); true when it was not in the set yet. O(1), throws nothing.
    bool insert(RecordIndex r)
    {
        std::uint64_t &word = m_words[r / 64];
        const std::uint64_t bit = std::uint64_t(1) << (r % 64);
        const bool fresh = (word & bit) == 0;
        word |= bit;
        return fresh;
    }
    // Whether r is in the set. O(1), throws nothing.
    bool contains(RecordIndex r) const
    {
        return (m_words[r / 64] & (std::uint64_t(1) << (r % 64))) != 0;
    }
    // The members in file order. O(size / 64 + members). Throws EOutOfMemory.
    std::vector<RecordIndex> members() const;
    // How many records are in the set. O(size / 64), throws nothing.
    std::size_t count() const;

private:
    std::vector<std::uint64_t> m_words;
};

// ---- types ----

// The types that name stands for, compared without regard to case: the simple type of that
// name and every complex instance's combination that has it among its parts; or, for a
// combination written as stats prints it, "(A B C)" (blanks or commas between, parts in any
// order), the combinations of exactly those parts. "?" names the records whose type could not
// be read.
// Empty when no record is of it. O(types + their parts). Throws EOutOfMemory.
std::vector<TypeId> typesMatching(const Records &records, std::string_view name);

// The records whose type is one of types, in file order. O(records + types). Throws
// EOutOfMemory.
std::vector<RecordIndex> recordsOfTypes(const Records &records, std::span<const TypeId> types);

// Up to max type names of the file closest to name, closest first, then by name: simple types
// by edit distance without regard to case (one that contains name counts as close too); for a
// combination "(A B C)", the combinations that share a part with it, by how many parts differ.
// Empty when none is close. O(types * name length * type name length). Throws EOutOfMemory.
std::vector<std::string_view> closestTypeNames(const Records &records, std::string_view name,
                                               std::size_t max = 3);

struct TypeTotal
{
    TypeId type;
    std::uint64_t count;
};

// Every type with a record, largest count first, then by name: a complex instance counts under
// each of its types and once under their combination. O(records + types * log types). Throws
// EOutOfMemory.
std::vector<TypeTotal> typeTotals(const Records &records);

// ---- references ----

struct Referenced
{
    std::uint64_t number;
    RecordIndex record; // kUndefined when no record defines number
};

// What record r references, each number once, in the order of their first mention in its
// text. O(bytes of the record * log references). Throws EOutOfMemory.
std::vector<Referenced> distinctReferences(const Records &records, RecordIndex r);

// The records that reference r, each once, in file order (a record that references itself is
// among them). Needs the inverse table. O(references to r). Throws EOutOfMemory.
std::vector<RecordIndex> usersOf(const Records &records, RecordIndex r);

// The records that nothing references (a record that references itself counts as
// referenced), in file order. O(records + references). Throws EOutOfMemory.
std::vector<RecordIndex> unreferencedRecords(const Records &records);

// A number that records reference but no record of the file defines.
struct UndefinedNumber
{
    std::uint64_t number;
    // The records that reference it, each once, in file order.
    std::vector<RecordIndex> users;
    // A REFERENCE section defines it outside the file: no fault (see Records::isDefinedOutside).
    bool definedOutside = false;
};

// Every number referenced but not defined in the file, ascending. O(records + references +
// bytes of the records that reference such numbers + u log u for u such references). Throws
// EOutOfMemory.
std::vector<UndefinedNumber> undefinedNumbers(const Records &records);

// The entry of number in numbers (as undefinedNumbers gives them); null when there is none.
// O(log numbers), throws nothing.
const UndefinedNumber *findUndefined(std::span<const UndefinedNumber> numbers,
                                     std::uint64_t number);

// One row of the tree of users below a root.
struct UsedByRow
{
    RecordIndex record;
    // The record one level up that this one references; kUndefined for the root's users.
    RecordIndex uses;
    std::uint32_t depth; // 1 for the root's users
};

// The root's users (rootUsers: distinct, in file order, e.g. usersOf(root) or the users of an
// undefined number), each followed depth first by its own users in file order when all is set:
// up to the records nothing references. Below the root's users each record appears once, under
// the first record found to use it; the root itself (kUndefined for a number no record
// defines) only as its own user, and then without its users again. Iterative: no depth of the
// graph can exhaust the stack. Needs the inverse table when all is set. O(records / 64 + the
// references to the records in the tree). Throws EOutOfMemory.
std::vector<UsedByRow> usedByTree(const Records &records, RecordIndex root,
                                  std::span<const RecordIndex> rootUsers, bool all);

} // namespace kelvornis::step
