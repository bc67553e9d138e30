/*
 * Finds attributes in parsed records by entity and position, given a table of entity names with
 * their supertypes. The constructor works out once, per record type, which table entries it counts
 * as; attribute uses that to turn an entity and an index into a node of the record's view.
 * ReadRecord holds such a view and reads values from its nodes, turning reference nodes into
 * records by their order.
 */
#include "step/namedentities.h"

#include <string>

namespace kelvornis::step {

namespace {

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

NamedEntities::NamedEntities(const Records &records, std::span<const NamedEntity> table)
    : m_records(records)
    , m_table(table)
    , m_sets(records.typeCount(), 0)
    , m_simple(records.typeCount(), -1)
{
    for (const TypeId type : records.typeIds()) {
        if (!records.typeParts(type).empty())
            continue;
        const std::string_view name = records.typeName(type);
        // Each table entry has one bit in a 64-bit word, so entries from 64 on are not matched.
        for (std::size_t e = 0; e < table.size() && e < 64; ++e) {
            if (!equalNoCase(table[e].name, name))
                continue;
            m_simple[type.value()] = static_cast<std::int16_t>(e);
            // Sets the bits of the entry and of its supertypes until a negative index: entry 5
            // under entry 2 gives bits 5 and 2, or 36. The table's supertype chains must end and
            // stay below 64.
            for (int s = static_cast<int>(e); s >= 0;
                 s = table[static_cast<std::size_t>(s)].supertype)
                m_sets[type.value()] |= std::uint64_t{1} << static_cast<unsigned>(s);
            break;
        }
    }
    // Runs once the simple types are done, because a combined type takes the union of its parts'
    // sets; the order of typeIds then does not matter.
    for (const TypeId type : records.typeIds()) {
        for (const TypeId part : records.typeParts(type)) {
            if (part.value() < m_sets.size())
                m_sets[type.value()] |= m_sets[part.value()];
        }
    }
}

std::optional<std::uint32_t> NamedEntities::attribute(const ParameterView &view, RecordIndex r,
                                                      int owner, std::size_t index) const
{
    const TypeId type = m_records.type(r);
    const auto entities = view.entities();
    if (entities.empty() || !isType(type, owner))
        return std::nullopt;
    std::uint32_t list = 0;
    std::size_t position = index;
    // In a combined record each entity has a list with just its own attributes, so index is used
    // as it stands. A simple record has them all in one list: index 1 of an entity whose
    // supertypes own 1 and 2 attributes is position 4.
    if (!m_records.typeParts(type).empty()) {
        const std::string_view name = m_table[static_cast<std::size_t>(owner)].name;
        bool found = false;
        for (const ParameterView::Entity &e : entities) {
            if (equalNoCase(e.type, name)) {
                list = e.list;
                found = true;
                break;
            }
        }
        // Possible though isType held: a part can be a subtype of owner without owner being
        // written out.
        if (!found)
            return std::nullopt;
    } else {
        // The supertypes' attributes come first, the farthest one's first of all.
        for (int s = m_table[static_cast<std::size_t>(owner)].supertype; s >= 0;
             s = m_table[static_cast<std::size_t>(s)].supertype)
            position += m_table[static_cast<std::size_t>(s)].own;
        list = entities.front().list;
    }
    std::uint32_t c = view.firstChild(list);
    for (std::size_t k = 0; c < view.end(list); c = view.end(c), ++k) {
        if (k == position)
            return c;
    }
    return std::nullopt;
}

ReadRecord::ReadRecord(const Records &r, RecordIndex i)
    : records(&r)
    , record(i)
    , view(parametersOf(r, i))
{}

RecordIndex ReadRecord::target(std::uint32_t node) const
{
    if (view[node].kind != ParamKind::Reference)
        return kUndefined;
    // The view's Reference nodes are the record's references, in order.
    std::size_t ordinal = 0;
    // In (#5,3,#7) the node of #7 has one reference before it, so it is refs[1].
    for (std::uint32_t n = 0; n < node; ++n)
        ordinal += view[n].kind == ParamKind::Reference;
    const auto refs = records->references(record);
    return ordinal < refs.size() ? refs[ordinal] : kUndefined;
}

std::vector<RecordIndex> ReadRecord::targets(std::uint32_t node) const
{
    std::vector<RecordIndex> out;
    if (view[node].kind == ParamKind::Reference) {
        out.push_back(target(node));
        return out;
    }
    if (view[node].kind != ParamKind::List)
        return out;
    // One running count serves the whole list; calling target per item would count from the first
    // node each time.
    std::size_t ordinal = 0;
    for (std::uint32_t n = 0; n < node; ++n)
        ordinal += view[n].kind == ParamKind::Reference;
    const auto refs = records->references(record);
    for (std::uint32_t c = view.firstChild(node); c < view.end(node); c = view.end(c)) {
        for (std::uint32_t n = c; n < view.end(c); ++n) {
            if (view[n].kind != ParamKind::Reference)
                continue;
            // Only the list's own references: a reference nested deeper (a typed value) is
            // counted but not given.
            if (n == c)
                out.push_back(ordinal < refs.size() ? refs[ordinal] : kUndefined);
            ++ordinal;
        }
    }
    return out;
}

std::string ReadRecord::string(std::uint32_t node) const
{
    return view[node].kind == ParamKind::String ? view.string(node) : std::string();
}

std::optional<double> ReadRecord::number(std::uint32_t node) const
{
    const Parameter &p = view[node];
    // A typed value with something inside stands for its first inner value: LENGTH_MEASURE(25.4)
    // gives 25.4.
    if (p.kind == ParamKind::Typed && p.next > node + 1)
        return number(node + 1);
    if (p.kind != ParamKind::Integer && p.kind != ParamKind::Real)
        return std::nullopt;
    // Infinite for a number too big for a double, so a caller that needs a finite value has to
    // test for it.
    return view.real(node);
}

std::string_view ReadRecord::enumeration(std::uint32_t node) const
{
    return view[node].kind == ParamKind::Enumeration ? view.name(node) : std::string_view();
}

std::string hashNumber(const Records &records, RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

} // namespace kelvornis::step
