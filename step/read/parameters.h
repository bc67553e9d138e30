#pragma once

// The parameters of one record (or header entity), read from its bytes when asked: a tree of
// values, each with its byte span, built in time proportional to the record's length. Faulty
// records read as far as they go: every reference in the record's bytes is in the tree, in
// order, whatever the grammar made of them.

#include "step/read/tokenizer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvornis::step {

class Records;
using RecordIndex = std::uint32_t;

enum class ParamKind : std::uint8_t {
    Integer,     // 12
    Real,        // 2.5E-3
    String,      // 'text'
    Enumeration, // .T.
    Binary,      // "0FF"
    Reference,   // #12: Parameter::value holds the number
    Omitted,     // $
    Derived,     // *
    List,        // ( ... )
    Typed,       // LENGTH_MEASURE(25.4): one child, the value
    Other,       // what no parameter should be (edition-3 names, a keyword without '(')
};

struct Parameter
{
    ParamKind kind = ParamKind::Other;
    std::uint8_t flags = 0;  // the token's flags (tokenflag::Malformed, ...)
    std::uint32_t next = 0;  // the index after this node's subtree
    std::uint64_t begin = 0; // offsets in the text
    std::uint64_t end = 0;
    std::uint64_t value = 0; // Reference: the number; Typed: where its keyword ends
};

class ParameterView
{
public:
    // One per partial record: a simple record has one, a complex instance one per type in its
    // order. A record whose bytes hold values outside any list gets an entity of empty type for
    // them.
    struct Entity
    {
        std::string_view type;
        std::uint32_t list; // index of its List node
    };

    ParameterView() = default;
    // The record or header entity text[begin, end): "#12=TYPE(...);", "#12=(A(...)B(...));"
    // or "FILE_NAME(...);". O(end - begin); never throws for bad input.
    static ParameterView parse(std::string_view text, std::uint64_t begin, std::uint64_t end);
    // As parse, into this view, whose buffers are kept from the last reading: what a walk over
    // many records reads each of them with. A record written plainly is read without the
    // tokenizer (readPlain), any other token by token (readTokens); both give the same nodes.
    void read(std::string_view text, std::uint64_t begin, std::uint64_t end);
    // Token by token: what read gives for any record.
    void readTokens(std::string_view text, std::uint64_t begin, std::uint64_t end);
    // A record written plainly only, false for any other (the view is then to be read again).
    // Plainly is "#12=EDGE_CURVE('',#5,#6,#7,.T.);": a simple type in upper case, its values
    // separated by single commas, each a reference, an enumeration in upper case, '$', '*', a
    // string of printable ASCII without '\', a number as the tokenizer reads it without a fault
    // ("2.5", "-1.E-3", "12"), or a list of those; blanks and line ends between the tokens, and
    // nothing after the ')' but a ';'. A complex instance, a comment, a typed value, a list in a
    // list or anything faulty is declined: read token by token, it could tell another story.
    bool readPlain(std::string_view text, std::uint64_t begin, std::uint64_t end);

    std::span<const Entity> entities() const { return m_entities; }
    std::size_t size() const { return m_nodes.size(); }
    const Parameter &operator[](std::uint32_t i) const { return m_nodes[i]; }
    std::span<const Parameter> nodes() const { return m_nodes; }
    // The children of a List or Typed node, as indices in order.
    std::vector<std::uint32_t> children(std::uint32_t node) const;
    // The first child of a node and the one after a child: for walking without allocating.
    std::uint32_t firstChild(std::uint32_t node) const { return node + 1; }
    std::uint32_t end(std::uint32_t node) const { return m_nodes[node].next; }

    // The accessors below take a node below size() and are O(bytes of the node), referenceNumbers
    // O(nodes); string and referenceNumbers may throw std::bad_alloc, the others nothing.
    // The node's bytes as written.
    std::string_view bytes(std::uint32_t node) const;
    // Integer: its value (nothing beyond 64 bits); Real or Integer: as a double.
    std::optional<std::int64_t> integer(std::uint32_t node) const;
    std::optional<double> real(std::uint32_t node) const;
    // String: as written between the quotes, and decoded to UTF-8.
    std::string_view rawString(std::uint32_t node) const;
    std::string string(std::uint32_t node) const;
    // Enumeration: its name without the dots. Typed: its keyword. Binary: its digits.
    std::string_view name(std::uint32_t node) const;
    // The numbers of every Reference node, in order.
    std::vector<std::uint64_t> referenceNumbers() const;

private:
    std::string_view m_text;
    std::vector<Parameter> m_nodes;
    std::vector<Entity> m_entities;
    std::vector<std::uint32_t> m_open; // readTokens: the List and Typed nodes not closed yet
};

// The value of a number's bytes as written ("2.5", "+3", "1.E400": a number out of range reads
// as from_chars leaves it); nullopt for bytes that are not all of one number. What
// ParameterView::real gives for an Integer or Real node. O(bytes), throws nothing.
std::optional<double> numberValue(std::string_view bytes);

// The parameter view of record r (r below records.size()). O(bytes of the record); never throws
// for what the record holds, only std::bad_alloc.
ParameterView parametersOf(const Records &records, RecordIndex r);

} // namespace kelvornis::step
