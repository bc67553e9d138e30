#pragma once

// A small table of entities, each with its one supertype and the number of attributes it
// declares itself, for the walks over product structure and presentation (step/products.h,
// step/styles.h): which of them each type of a file is, and where a record lists an attribute,
// in a simple record (supertypes' attributes first) as in a complex instance (each part its own
// attributes). The entities with several supertypes that these walks read declare attributes in
// one of them only, so one supertype each is all the table needs.

#include "step/read/attributes.h"
#include "step/read/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

struct NamedEntity
{
    std::string_view name;
    int supertype; // index in the table; -1 for none
    std::uint8_t own;
};

class NamedEntities
{
public:
    // The table must outlive this; a supertype comes before its subtypes. O(types * table).
    NamedEntities(const Records &records, std::span<const NamedEntity> table);

    // Whether record r is entity e (an index in the table) or one of its subtypes, as a simple
    // record or as a part of a complex instance. O(1).
    bool is(RecordIndex r, int e) const { return isType(m_records.type(r), e); }
    bool isType(TypeId t, int e) const
    {
        return (m_sets[t.value()] >> static_cast<unsigned>(e) & 1u) != 0;
    }
    // Whether the type is any entity of the table. O(1).
    bool known(TypeId t) const { return m_sets[t.value()] != 0; }

    // The node of attribute index (0-based, among those owner declares itself) of the record v
    // has read; nullopt when the record has no such attribute. O(parts + attributes).
    std::optional<std::uint32_t> attribute(const RecordReader &v, int owner,
                                           std::size_t index) const;
    // That attribute's decoded string (empty for none or another value), the record it
    // references (kUndefined for none), and the records a list of references there names (see
    // RecordReader::targets).
    std::string stringAt(const RecordReader &v, int owner, std::size_t index) const;
    RecordIndex targetAt(const RecordReader &v, int owner, std::size_t index) const;
    std::vector<RecordIndex> targetsAt(const RecordReader &v, int owner, std::size_t index) const;

private:
    const Records &m_records;
    std::span<const NamedEntity> m_table;
    std::vector<std::uint64_t> m_sets; // by type: the entities it is
};

// "#12".
std::string hashNumber(const Records &records, RecordIndex r);

} // namespace kelvornis::step
