#pragma once

// A record's values read for its attributes: the one way every analysis (the topology check,
// the surface census, the units, the product structure, the properties, the styles) reads a
// record. Its parameters are read plainly where the record is written so, else token by token
// (ParameterView::read: the same nodes either way), each reference is resolved to the record it
// names, and each value is read by one rule wherever it is asked for. Which attribute stands
// where is the entity tables' to say (EntityTypes::attribute, NamedEntities::attribute): a simple
// record lists every attribute of its type, a complex instance each entity's own under that
// entity's name.

#include "step/read/parameters.h"
#include "step/read/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

// Whether two names are the same in any case of their ASCII letters ("Plane" is "PLANE"), as
// type and entity names are compared. O(length), throws nothing.
bool equalNoCase(std::string_view a, std::string_view b);

class RecordReader
{
public:
    RecordReader() = default;
    // Reads record r (see read).
    RecordReader(const Records &records, RecordIndex r) { read(records, r); }

    // Reads record r (below records.size()) into the buffers of the last record read: a walk
    // keeps one reader and allocates nothing once they have grown. O(bytes of the record); never
    // throws for what the record holds, only std::bad_alloc. records must outlive the reading.
    void read(const Records &records, RecordIndex r);

    // The accessors below take a node below view().size() and throw nothing unless they say so.
    const Records &records() const { return *m_records; }
    RecordIndex record() const { return m_record; }
    TypeId type() const { return m_type; }
    const ParameterView &view() const { return m_view; }
    // Whether the record is a complex instance: its values in parts, one per entity.
    bool complex() const { return m_complex; }

    // The node of a simple record's value at position in its list; nullopt past the end or for a
    // record without a list. How many values that list holds. O(1).
    std::optional<std::uint32_t> value(std::size_t position) const
    {
        return position < m_values.size() ? std::optional(m_values[position]) : std::nullopt;
    }
    std::size_t valueCount() const { return m_values.size(); }
    // The List node of a complex instance's part of that entity (its name in any case), and the
    // node of the index-th value in it; nullopt without such a part or value. O(parts + index).
    std::optional<std::uint32_t> partList(std::string_view entity) const;
    std::optional<std::uint32_t> partValue(std::string_view entity, std::size_t index) const;

    ParamKind kind(std::uint32_t node) const { return m_view[node].kind; }
    // The offsets of the node's first byte and after its last (a list: after its ')').
    std::uint64_t begin(std::uint32_t node) const { return m_view[node].begin; }
    std::uint64_t listEnd(std::uint32_t node) const { return m_view[node].end; }
    // The first child of a List or Typed node, and the node after a node's subtree: for walking
    // a list without allocating.
    std::uint32_t firstChild(std::uint32_t node) const { return node + 1; }
    std::uint32_t end(std::uint32_t node) const { return m_view[node].next; }
    // The node's bytes as written. O(1).
    std::string_view text(std::uint32_t node) const { return m_view.bytes(node); }

    // Readers of a value; one of the wrong kind gives nullopt (empty, kUndefined).
    // Reference: its number as written.
    std::optional<std::uint64_t> reference(std::uint32_t node) const;
    // Reference: the record it resolves to, from the reader's table of the record's references;
    // kUndefined for a number no record defines, for a node that is no reference and for none.
    // O(1).
    RecordIndex target(std::uint32_t node) const { return m_targets[node]; }
    RecordIndex target(std::optional<std::uint32_t> node) const
    {
        return node ? m_targets[*node] : kUndefined;
    }
    // The records that the references among a List node's items name (a reference nested deeper,
    // as in a typed value, is left out), or that a Reference node names. O(items); the vector
    // form may throw std::bad_alloc.
    void targets(std::uint32_t node, std::vector<RecordIndex> &out) const;
    std::vector<RecordIndex> targets(std::uint32_t node) const;
    // The items of a List node, none for any other. O(items); may throw std::bad_alloc.
    void items(std::uint32_t node, std::vector<std::uint32_t> &out) const;
    std::vector<std::uint32_t> items(std::uint32_t node) const;
    // Enumeration .T. or .F.
    std::optional<bool> boolean(std::uint32_t node) const;
    // A number, or a typed value of exactly one value that is one, such as LENGTH_MEASURE(2.5)
    // (also within another typed value). O(digits).
    std::optional<double> number(std::uint32_t node) const;
    // String: decoded to UTF-8; empty for any other node. May throw std::bad_alloc.
    std::string string(std::uint32_t node) const;
    // Enumeration: its name without the dots; empty for any other node.
    std::string_view enumeration(std::uint32_t node) const;

private:
    const Records *m_records = nullptr;
    RecordIndex m_record = kUndefined;
    TypeId m_type{};
    bool m_complex = false;
    ParameterView m_view;
    std::vector<RecordIndex> m_targets;  // by node: a Reference's record, else kUndefined
    std::vector<std::uint32_t> m_values; // the nodes of the first list's values
};

} // namespace kelvornis::step
