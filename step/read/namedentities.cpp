/*
 * Works out once, at construction, which entities of the table each type of the file is, as a
 * 64-bit set per type, so that later type questions are a single bit test. attribute() checks that
 * set before it turns an attribute's index into a position, and the string and target lookups all
 * go through it.
 */
#include "step/read/namedentities.h"

#include <string>

namespace kelvornis::step {

NamedEntities::NamedEntities(const Records &records, std::span<const NamedEntity> table)
    : m_records(records)
    , m_table(table)
    , m_sets(records.typeCount(), 0)
{
    for (const TypeId type : records.typeIds()) {
        if (!records.typeParts(type).empty())
            continue;
        const std::string_view name = records.typeName(type);
        // A set has 64 bits, so entries from index 64 on are not matched.
        for (std::size_t e = 0; e < table.size() && e < 64; ++e) {
            if (!equalNoCase(table[e].name, name))
                continue;
            // Sets the entity's own bit and those of its supertypes: entity 2 under 1 under 0
            // gives binary 111.
            for (int s = static_cast<int>(e); s >= 0;
                 s = table[static_cast<std::size_t>(s)].supertype)
                m_sets[type.value()] |= std::uint64_t{1} << static_cast<unsigned>(s);
            break;
        }
    }
    // A second pass, because the parts' sets must be complete before they are merged, whatever the
    // order of the ids.
    for (const TypeId type : records.typeIds()) {
        for (const TypeId part : records.typeParts(type)) {
            if (part.value() < m_sets.size())
                m_sets[type.value()] |= m_sets[part.value()];
        }
    }
}

std::optional<std::uint32_t> NamedEntities::attribute(const RecordReader &v, int owner,
                                                      std::size_t index) const
{
    if (!isType(v.type(), owner))
        return std::nullopt;
    if (v.complex())
        return v.partValue(m_table[static_cast<std::size_t>(owner)].name, index);
    // The supertypes' attributes come first, the farthest one's first of all.
    std::size_t position = index;
    // If the supertype declares 2 attributes and its own supertype 1, index 0 lands at position 3.
    for (int s = m_table[static_cast<std::size_t>(owner)].supertype; s >= 0;
         s = m_table[static_cast<std::size_t>(s)].supertype)
        position += m_table[static_cast<std::size_t>(s)].own;
    return v.value(position);
}

std::string NamedEntities::stringAt(const RecordReader &v, int owner, std::size_t index) const
{
    const std::optional<std::uint32_t> n = attribute(v, owner, index);
    return n ? v.string(*n) : std::string();
}

RecordIndex NamedEntities::targetAt(const RecordReader &v, int owner, std::size_t index) const
{
    return v.target(attribute(v, owner, index));
}

std::vector<RecordIndex> NamedEntities::targetsAt(const RecordReader &v, int owner,
                                                  std::size_t index) const
{
    const std::optional<std::uint32_t> n = attribute(v, owner, index);
    return n ? v.targets(*n) : std::vector<RecordIndex>();
}

std::string hashNumber(const Records &records, RecordIndex r)
{
    // The instance number written in the text, not the index r.
    return "#" + std::to_string(records.number(r).value());
}

} // namespace kelvornis::step
