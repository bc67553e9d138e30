/*
 * Reads one record into numbered parameter nodes and answers questions about its values by node
 * number. read() must come first: it fills m_view, then derives m_targets, with one slot for each
 * node, and m_values, the top-level values of the first list. The accessors look into these three
 * until the next read() replaces them, so a node number holds only for the record it came from.
 * Walks over children rest on the node order: a first child directly follows its parent, and end()
 * skips a whole subtree.
 */
#include "step/read/attributes.h"

#include "step/read/strings.h"

namespace kelvornis::step {

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // The ranges are spelled out instead of calling toupper, so the result does not depend on
        // the locale and bytes outside a to z must match exactly.
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

void RecordReader::read(const Records &records, RecordIndex r)
{
    m_records = &records;
    m_record = r;
    m_type = records.type(r);
    m_complex = !records.typeParts(m_type).empty();
    m_view.read(records.text().text(), records.begin(r), records.end(r));
    // The view's Reference nodes are the record's references, in order; those the reader's
    // table does not have (a record it read otherwise) resolve to nothing.
    const std::span<const Parameter> nodes = m_view.nodes();
    const std::span<const RecordIndex> references = records.references(r);
    // Sized by node and not by reference, so target() can index it with any node of the view;
    // nodes that are no Reference keep kUndefined.
    m_targets.assign(nodes.size(), kUndefined);
    std::size_t ordinal = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (nodes[n].kind != ParamKind::Reference)
            continue;
        if (ordinal < references.size())
            m_targets[n] = references[ordinal];
        // Counts Reference nodes alone: nodes List, Reference, Real, Reference with references {7,
        // 9} give targets {kUndefined, 7, kUndefined, 9}.
        ++ordinal;
    }
    m_values.clear();
    if (const auto entities = m_view.entities(); !entities.empty()) {
        const std::uint32_t list = entities.front().list;
        // Stepping by end(c) counts a nested list as one value: (1,(2,3),4) has nodes 0 to 5 and
        // gives m_values {1, 2, 5}.
        for (std::uint32_t c = firstChild(list); c < end(list); c = end(c))
            m_values.push_back(c);
    }
}

std::optional<std::uint32_t> RecordReader::partList(std::string_view entity) const
{
    for (const ParameterView::Entity &e : m_view.entities()) {
        if (equalNoCase(e.type, entity))
            return e.list;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> RecordReader::partValue(std::string_view entity,
                                                     std::size_t index) const
{
    const std::optional<std::uint32_t> list = partList(entity);
    if (!list)
        return std::nullopt;
    std::uint32_t c = firstChild(*list);
    for (std::size_t k = 0; c < end(*list); c = end(c), ++k) {
        if (k == index)
            return c;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RecordReader::reference(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::Reference)
        return std::nullopt;
    return m_view[node].value;
}

void RecordReader::targets(std::uint32_t node, std::vector<RecordIndex> &out) const
{
    out.clear();
    if (m_view[node].kind == ParamKind::Reference) {
        out.push_back(m_targets[node]);
        return;
    }
    if (m_view[node].kind != ParamKind::List)
        return;
    // Only direct items are looked at. An unresolved reference still adds an entry, kUndefined, so
    // callers must expect it in out.
    for (std::uint32_t c = firstChild(node); c < end(node); c = end(c)) {
        if (m_view[c].kind == ParamKind::Reference)
            out.push_back(m_targets[c]);
    }
}

std::vector<RecordIndex> RecordReader::targets(std::uint32_t node) const
{
    std::vector<RecordIndex> out;
    targets(node, out);
    return out;
}

void RecordReader::items(std::uint32_t node, std::vector<std::uint32_t> &out) const
{
    out.clear();
    if (m_view[node].kind != ParamKind::List)
        return;
    for (std::uint32_t c = firstChild(node); c < end(node); c = end(c))
        out.push_back(c);
}

std::vector<std::uint32_t> RecordReader::items(std::uint32_t node) const
{
    std::vector<std::uint32_t> out;
    items(node, out);
    return out;
}

std::optional<bool> RecordReader::boolean(std::uint32_t node) const
{
    if (m_view[node].kind != ParamKind::Enumeration)
        return std::nullopt;
    const std::string_view name = m_view.name(node);
    // The match is exact: a lower-case t, or any other name, gives nullopt and not false.
    if (name == "T")
        return true;
    if (name == "F")
        return false;
    return std::nullopt;
}

std::optional<double> RecordReader::number(std::uint32_t node) const
{
    // A typed value's one child, through any typed values it holds in turn (each node comes
    // after its parent: the walk ends).
    while (m_view[node].kind == ParamKind::Typed) {
        const std::uint32_t child = firstChild(node);
        // The first test catches an empty value before end(child) is asked for. The second catches
        // several: with node 4 and child 5, one value has both end at 6, while two have the child
        // end at 6 and the node at 7.
        if (child >= end(node) || end(child) != end(node))
            return std::nullopt; // not exactly one value
        node = child;
    }
    return m_view.real(node);
}

std::string RecordReader::string(std::uint32_t node) const
{
    return m_view[node].kind == ParamKind::String ? m_view.string(node) : std::string();
}

std::string_view RecordReader::enumeration(std::uint32_t node) const
{
    return m_view[node].kind == ParamKind::Enumeration ? m_view.name(node) : std::string_view();
}

} // namespace kelvornis::step
