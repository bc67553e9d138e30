/*
 * Judges the values of a file's records against a schema and gathers what breaks it as diagnostics
 * and counts. SchemaJudge's constructor turns the schema into lookup tables; judge() then makes
 * one TypePlan for each record type of the file, before its threads start, and the threads only
 * read plans and tables from there on. A RecordWalker takes a chunk of records: PlainRecord passes
 * the plainly right ones straight from their bytes, and what it refuses is read into a tree by
 * Values and walked attribute by attribute. PlainRecord must therefore never accept what the walk
 * would report, while refusing too much costs only time. The chunks' results are joined in order,
 * so the outcome does not depend on the number of threads.
 */
#include "step/check/schemacheck.h"

#include "core/parallel.h"
#include "step/read/parameters.h"
#include "step/read/strings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <optional>
#include <utility>

namespace kelvornis::step::schema {

// Tells where among a fault's arguments the attribute's name and its position stand, -1 standing
// for no such argument. The numbers mirror the order in which RecordWalker builds its arguments,
// so a change there must be made here too.
SchemaFields schemaFieldsOf(Fault fault)
{
    switch (fault) {
    // RecordWalker::values gives number, entity, count, expected count and position: a surplus
    // value belongs to no attribute, so only the position, at index 4, is named.
    case Fault::SchemaTooManyValues:
        return {-1, 4};
    // Here the first missing attribute's name follows the two counts at index 4, and its position
    // comes at index 5.
    case Fault::SchemaTooFewValues:
        return {4, 5};
    case Fault::SchemaOmittedNotOptional:
    case Fault::SchemaDerivedNotDerived:
    case Fault::SchemaValueWhereDerived:
    case Fault::SchemaWrongValue:
    case Fault::SchemaIntegerForReal:
    case Fault::SchemaNotEnumerationItem:
    case Fault::SchemaWrongEntity:
    case Fault::SchemaAggregateSize:
    case Fault::SchemaStringWidth:
    case Fault::SchemaBinaryWidth:
    case Fault::SchemaTypedNotSelect:
    case Fault::SchemaNotSelectType:
    case Fault::SchemaUntypedSelect:
        // The faults built by RecordWalker::prefix share one beginning: number, attribute, path,
        // position, entity. The name is thus at index 1 and the position at index 3.
        return {1, 3};
    default:
        return {};
    }
}

// Reads the edition out of a schema identifier and returns 0 when none is named. For "X { 1 0
// 10303 214 3 1 1 }" the numbers are 1, 0, 10303, 214, 3, 1, 1; 10303 is found at index 2, and the
// edition is the number two places on, 3.
int editionOf(std::string_view text)
{
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos)
        return 0;
    // The numbers in the braces: ... 10303 part edition ...
    std::vector<long long> numbers;
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != '}') {
        const char c = text[i];
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            const bool negative = c == '-';
            if (negative)
                ++i;
            long long v = 0;
            bool any = false;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                // Capping at each digit keeps v * 10 + 9 far inside a long long, however many
                // digits the text holds.
                v = std::min<long long>(v * 10 + (text[i] - '0'), 1000000000LL);
                any = true;
                ++i;
            }
            // A '-' with no digit after it yields no number; it has been stepped over already, so
            // the loop still moves on.
            if (any)
                numbers.push_back(negative ? -v : v);
        } else {
            ++i;
        }
    }
    // The first 10303 with two numbers after it decides. An edition outside 1 to 999 counts as
    // none, and writing the bound as k + 2 < size() avoids the underflow that size() - 2 would
    // give for a short list.
    for (std::size_t k = 0; k + 2 < numbers.size(); ++k) {
        if (numbers[k] == 10303)
            return numbers[k + 2] >= 1 && numbers[k + 2] < 1000 ? static_cast<int>(numbers[k + 2])
                                                                : 0;
    }
    return 0;
}

namespace {

using ItemSet = std::unordered_set<std::string_view, CaseBlindHash, CaseBlindEqual>;

// An attribute as one part of a record writes it.
struct Attribute
{
    std::string_view name;
    TypeRef type;
    bool optional = false;
    // The value must be written as '*'; anything else in its place is a fault, even '$' where the
    // attribute is optional too.
    bool derived = false;
    // The name of the entity that derives the attribute, for the message only; it stays empty
    // where the schema gives none.
    std::string_view derivedIn;
};

// One entity as a record writes it. A simple record has a single part holding inherited and own
// attributes together; a complex one has a part for each entity it lists, holding just the
// attributes that entity declares itself. The order of the attributes is the order in which the
// values are expected.
struct Part
{
    std::string_view name; // as the schema spells it
    EntityId entity;
    std::vector<Attribute> attributes;
};

// A fault of a record's type, the same for every record of it: arguments but the number.
struct TypeFault
{
    Fault fault;
    FaultArguments arguments;
};

// What is judged of the records of one type of a file.
struct TypePlan
{
    // Set for records that list several entities, as in "#1=(A(...)B(...))". Their parts are
    // matched by name, so parts[0] has no special meaning for them.
    bool complex = false;
    // Whether its values are judged: every part is an entity of the schema.
    bool known = false;
    std::vector<Part> parts;           // a simple type: one
    // Reported again for each judged record of the type, with the record's number put in front. A
    // type can have such faults and still be known, an abstract entity for one; its values are
    // then judged as well.
    std::vector<TypeFault> faults;     // of the type as such
    // The same set as "is", held as bits: isA() tests one entity here, while a select goes through
    // the list and tests each entry against its own bits.
    std::vector<std::uint64_t> isBits; // the entities a record of it is (with supertypes)
    std::vector<EntityId> is;

    // Entity 70 is bit 6 of word 1. The size test makes this false for a plan whose bits were
    // never filled, instead of reading past the end.
    bool isA(EntityId e) const
    {
        const std::uint32_t v = e.value();
        return v / 64 < isBits.size() && ((isBits[v / 64] >> (v % 64)) & 1u) != 0;
    }
};

Attribute attributeOf(const Schema &schema, const RecordAttribute &a)
{
    Attribute out;
    out.name = a.name;
    out.type = a.type;
    out.optional = a.optional;
    out.derived = a.derived;
    if (a.derivedIn)
        out.derivedIn = schema.entity(*a.derivedIn).name;
    return out;
}

// Orders names by their upper-case bytes. The direction of the folding matters for '_', which
// sorts after 'Z' but before 'a': "AB" comes before "A_B" here, and folding to lower case would
// turn that round. The casts are needed because toupper is undefined for negative chars.
bool lessCaseBlind(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x))
               < std::toupper(static_cast<unsigned char>(y));
    });
}

// Counts the bytes that do not continue a character, that is, those not of the form 10xxxxxx. An
// "é" is the two bytes C3 A9, of which only C3 counts, so it is one character.
std::size_t utf8Characters(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1u : 0u;
    return n;
}

} // namespace

// What the schema's types need for judging values, made once per schema.
struct SchemaJudge::TypeTables
{
    // Indexed by the defined type's id and empty for a type that is no enumeration. The views
    // point at the schema's own names, so the schema must outlive the judge.
    std::vector<ItemSet> items; // by defined type: an enumeration's items
    // A bit for each entity the select lists, directly or through nested selects. Subtypes are not
    // added: a record's plan holds its supertypes, so a record of a subtype still meets the bit of
    // the entity listed.
    std::vector<std::vector<std::uint64_t>> selectEntities; // by defined type: a select's
    std::vector<char> selectAnyEntity; // EXTENSIBLE GENERIC_ENTITY somewhere in it
    // Holds nested selects as well as the types inside them, so a typed value may name either.
    // RecordWalker::select searches it by halving, hence the sorting.
    std::vector<std::vector<std::uint32_t>> selectTypes; // sorted defined type ids, any depth
    // The first type met that is not itself a select. Empty means that none was found, and an
    // unnamed value is then reported as wrong instead of as lacking its type name.
    std::vector<std::string_view> selectExample;         // a type a typed value of it may name
    std::vector<TypeRef> underlying; // by type node: Schema::underlying of it, looked up once
};

namespace {

// Gathers what a select admits, depth first, adding to the caller's tables. "seen" stops selects
// that contain each other from recursing for ever, and keeps one reached by two ways from being
// opened twice. A type listed by two nested selects is still pushed twice, which the caller clears
// up.
void collectSelect(const Schema &schema, DefinedTypeId id, std::vector<char> &seen,
                   std::vector<std::uint64_t> &entities, std::vector<std::uint32_t> &types,
                   bool &anyEntity, std::string_view &example)
{
    if (seen[id.value()] != 0)
        return;
    seen[id.value()] = 1;
    if (schema.definedType(id).genericEntity)
        anyEntity = true;
    for (const TypeRef t : schema.selectTypes(id)) {
        const TypeNode &n = schema.type(t);
        if (n.kind == TypeKind::Entity) {
            // Entity 130 sets bit 2 of word 2. The caller must have sized the words for all
            // entities of the schema.
            entities[n.target / 64] |= std::uint64_t{1} << (n.target % 64);
        } else if (n.kind == TypeKind::Defined) {
            const DefinedTypeId d(n.target);
            types.push_back(n.target);
            if (schema.definedType(d).kind == DefinedType::Kind::Select)
                collectSelect(schema, d, seen, entities, types, anyEntity, example);
            else if (example.empty())
                example = schema.definedType(d).name;
        } else {
            // A select lists named types only; anything else is no fault of the file.
            anyEntity = true;
        }
    }
}

} // namespace

SchemaJudge::SchemaJudge(const Schema &schema, std::string_view fileSchema)
    : m_schema(schema)
    , m_fileEdition(editionOf(fileSchema))
    , m_schemaEdition(editionOf(schema.versionId()))
    , m_types(std::make_unique<TypeTables>())
{
    const std::size_t types = schema.definedTypes().size();
    // Rounded up to whole words of 64 bits: 64 entities take one word, 65 take two.
    const std::size_t words = (schema.entityCount() + 63) / 64;
    m_types->items.resize(types);
    m_types->selectEntities.resize(types);
    m_types->selectAnyEntity.assign(types, 0);
    m_types->selectTypes.resize(types);
    m_types->selectExample.resize(types);
    m_types->underlying.resize(schema.typeNodeCount());
    // Resolving every type node now turns the lookup made for each value into an index by TypeRef,
    // and leaves the threads of judge() a table that nobody writes.
    for (std::uint32_t i = 0; i < m_types->underlying.size(); ++i)
        m_types->underlying[i] = schema.underlying(TypeRef(i));
    std::vector<char> seen(types, 0);
    for (std::uint32_t i = 0; i < types; ++i) {
        const DefinedTypeId id(i);
        const DefinedType &t = schema.definedType(id);
        if (t.kind == DefinedType::Kind::Enumeration) {
            for (const std::string_view item : schema.enumerationItems(id))
                m_types->items[i].insert(item);
        } else if (t.kind == DefinedType::Kind::Select) {
            // Cleared for each select because every table must be complete by itself: with the
            // marks of an earlier select left in place, a nested select opened then would add
            // nothing to this one.
            std::fill(seen.begin(), seen.end(), 0);
            m_types->selectEntities[i].assign(words, 0);
            bool any = false;
            collectSelect(schema, id, seen, m_types->selectEntities[i], m_types->selectTypes[i],
                          any, m_types->selectExample[i]);
            m_types->selectAnyEntity[i] = any ? 1 : 0;
            auto &v = m_types->selectTypes[i];
            // Sorting serves the binary search for a typed value's name and brings duplicates from
            // different nested selects together for unique to drop.
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
        }
    }
}

// Defined here, where TypeTables is a complete type: the unique_ptr to it cannot be destroyed
// where the struct is only declared.
SchemaJudge::~SchemaJudge() = default;

namespace {

// The bytes a keyword or a number goes on with, by a table: most of a file's bytes are in
// numbers and keywords, and one lookup a byte beats a chain of comparisons.
enum : std::uint8_t { kWordByte = 1, kNumberByte = 2 };
// The classes overlap: digits, '-' and 'E' go on both a word and a number. Lower-case letters are
// in neither, so a keyword stops at one and the readers can turn the record down. The table is
// computed at compile time.
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[static_cast<std::size_t>(c)] |= kWordByte;
    for (int c = '0'; c <= '9'; ++c)
        classes[static_cast<std::size_t>(c)] |= kWordByte | kNumberByte;
    classes['_'] |= kWordByte;
    classes['-'] |= kWordByte | kNumberByte;
    classes['.'] |= kNumberByte;
    classes['E'] |= kNumberByte;
    classes['+'] |= kNumberByte;
    return classes;
}();
// The cast keeps bytes from 0x80 up, negative where char is signed, from indexing before the
// table.
bool is(char c, std::uint8_t what)
{
    return (kByteClasses[static_cast<unsigned char>(c)] & what) != 0;
}

// A record's values as the parameter view reads them, read again quickly: a record the reader
// accepted holds no comment, no lower-case keyword and nothing outside its lists, and bytes like
// those are left to the parameter view itself, whose tree this one then copies.
class Values
{
public:
    using Entity = ParameterView::Entity;

    // references: the records the reader resolved the record's references to, in text order.
    void read(std::string_view text, std::uint64_t begin, std::uint64_t end,
              std::span<const RecordIndex> references)
    {
        m_text = text;
        // Cleared before either way of reading, since an empty table is how target() knows that
        // the reader's resolution does not apply to this record.
        m_targets.clear();
        if (!quickly(begin, end)) {
            const ParameterView view = ParameterView::parse(text, begin, end);
            // Copied because the view dies with this block. This also replaces whatever nodes
            // quickly() had added before it gave up.
            m_nodes.assign(view.nodes().begin(), view.nodes().end());
            m_entities.assign(view.entities().begin(), view.entities().end());
            return;
        }
        // The reader met the same references in the same bytes: what it resolved them to saves
        // a lookup by number each. Where the counts differ the numbers are looked up.
        if (references.size() == m_references.size() && !references.empty()) {
            // Sized by node, so that a node's index finds its record directly. The entries of
            // nodes that are no references are just zero, which is also a valid record index:
            // target() may be asked about Reference nodes only.
            m_targets.resize(m_nodes.size());
            for (std::size_t k = 0; k < references.size(); ++k)
                m_targets[m_references[k]] = references[k];
        }
    }

    // The record a reference names as the reader resolved it: kUndefined for none, nullopt where
    // the reader's resolution is not at hand.
    std::optional<RecordIndex> target(std::uint32_t node) const
    {
        if (m_targets.empty())
            return std::nullopt;
        return m_targets[node];
    }

    std::span<const Entity> entities() const { return m_entities; }
    const Parameter &operator[](std::uint32_t i) const { return m_nodes[i]; }
    // The nodes stand in the order they are written, children right behind their parent, and
    // "next" is the index past a node's whole subtree. "(1,(2,3),4)" gives nodes 0 to 5: the outer
    // list's next is 6, the inner list at 2 has next 5, so stepping by end() visits 1, 2 and 5.
    // For an empty list firstChild() equals end().
    std::uint32_t firstChild(std::uint32_t node) const { return node + 1; }
    std::uint32_t end(std::uint32_t node) const { return m_nodes[node].next; }
    std::string_view bytes(std::uint32_t node) const
    {
        const Parameter &n = m_nodes[node];
        return m_text.substr(static_cast<std::size_t>(n.begin),
                             static_cast<std::size_t>(n.end - n.begin));
    }
    // As ParameterView::name.
    std::string_view name(std::uint32_t node) const
    {
        const Parameter &n = m_nodes[node];
        const std::string_view b = bytes(node);
        // Takes off the delimiters: ".STEEL." gives "STEEL". Where the closing one is absent only
        // the first byte goes, and the size test keeps a lone "." from being taken for its own
        // closing mark.
        switch (n.kind) {
        case ParamKind::Enumeration:
        case ParamKind::Binary:
            return b.size() >= 2 && (b.back() == '.' || b.back() == '"')
                       ? b.substr(1, b.size() - 2)
                       : b.substr(b.empty() ? 0 : 1);
        case ParamKind::Typed:
            // For a typed parameter "value" holds the offset at which the keyword ends, so the
            // difference is the keyword's length.
            return b.substr(0, static_cast<std::size_t>(n.value - n.begin));
        default:
            return {};
        }
    }
    // The outer quotes are removed before decoding; bytes too short to hold both quotes decode as
    // an empty string.
    std::string string(std::uint32_t node) const
    {
        const std::string_view b = bytes(node);
        return decodeString(b.size() >= 2 ? b.substr(1, b.size() - 2) : std::string_view());
    }

private:
    static bool upper(char c) { return c >= 'A' && c <= 'Z'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Adds a node as if it were a leaf, with the next node right behind it. For a list or a typed
    // parameter the end and next set here are provisional, and the closing ')' puts in the real
    // ones.
    std::uint32_t add(ParamKind kind, std::uint64_t from, std::uint64_t to)
    {
        Parameter node;
        node.kind = kind;
        node.begin = from;
        node.end = to;
        node.next = static_cast<std::uint32_t>(m_nodes.size() + 1);
        m_nodes.push_back(node);
        return static_cast<std::uint32_t>(m_nodes.size() - 1);
    }

    // False for what it leaves to the parameter view.
    bool quickly(std::uint64_t begin, std::uint64_t end)
    {
        // The vectors are cleared, not replaced, so the memory one record needed serves the
        // records after it.
        m_nodes.clear();
        m_entities.clear();
        m_open.clear();
        m_references.clear();
        const char *t = m_text.data();
        std::uint64_t p = begin;
        // "#12=": the record's own name.
        if (p >= end || t[p] != '#')
            return false;
        ++p;
        while (p < end && digit(t[p]))
            ++p;
        while (p < end && t[p] == ' ')
            ++p;
        if (p >= end || t[p] != '=')
            return false;
        ++p;
        // True between an entity's keyword and its '('. It tells the list of an entity from the
        // outer '(' of a complex instance, which has no keyword before it.
        bool entityOpen = false;
        bool ended = false;
        while (p < end && !ended) {
            const char c = t[p];
            const std::uint64_t from = p;
            if (c == ' ' || c == '\n' || c == '\r') {
                ++p;
                continue;
            }
            if (upper(c)) {
                while (p < end && is(t[p], kWordByte))
                    ++p;
                // A lower-case letter right behind the keyword means the word goes on in a way
                // this reading does not handle.
                if (p < end && t[p] >= 'a' && t[p] <= 'z')
                    return false;
                const std::uint64_t keywordEnd = p;
                // Outside any list a keyword names an entity of the record. Its list index starts
                // as 0xFFFFFFFF, which the check after the loop looks for, so a keyword without a
                // list is not accepted.
                if (m_open.empty()) {
                    m_entities.push_back(Entity{m_text.substr(static_cast<std::size_t>(from),
                                                              static_cast<std::size_t>(p - from)),
                                                0xFFFFFFFFu});
                    entityOpen = true;
                    continue;
                }
                while (p < end && t[p] == ' ')
                    ++p;
                if (p >= end || t[p] != '(')
                    return false;
                ++p;
                // A typed parameter, as in "LENGTH_MEASURE(2.5)", is a node beginning at its
                // keyword; its '(' adds no List node of its own. The node goes on the stack of
                // open lists and is closed by the same ')' branch.
                const std::uint32_t node = add(ParamKind::Typed, from, p);
                m_nodes[node].value = keywordEnd;
                m_open.push_back(node);
                continue;
            }
            switch (c) {
            case '(':
                ++p;
                if (m_open.empty()) {
                    if (!entityOpen)
                        break; // the outer '(' of a complex instance
                    entityOpen = false;
                    m_entities.back().list = add(ParamKind::List, from, p);
                    m_open.push_back(m_entities.back().list);
                    break;
                }
                m_open.push_back(add(ParamKind::List, from, p));
                break;
            case ')':
                ++p;
                // Nothing is open when the ')' of a complex instance's outer pair comes, as its
                // '(' was not pushed either.
                if (m_open.empty())
                    break;
                m_nodes[m_open.back()].end = p;
                // All nodes added since this one opened lie inside it, so the present count is the
                // index past its subtree.
                m_nodes[m_open.back()].next = static_cast<std::uint32_t>(m_nodes.size());
                m_open.pop_back();
                break;
            case ',':
                ++p;
                break;
            case ';':
                ended = true;
                break;
            default: {
                if (m_open.empty())
                    return false;
                ParamKind kind;
                std::uint64_t number = 0;
                if (c == '#') {
                    ++p;
                    if (p >= end || !digit(t[p]))
                        return false;
                    // Eighteen digits fit 64 bits with room to spare; a longer number is left to
                    // the parameter view before it could overflow.
                    int digits = 0;
                    while (p < end && digit(t[p])) {
                        number = number * 10 + static_cast<std::uint64_t>(t[p] - '0');
                        ++p;
                        if (++digits > 18)
                            return false;
                    }
                    kind = ParamKind::Reference;
                } else if (digit(c) || c == '-' || c == '+') {
                    bool dot = false;
                    ++p;
                    while (p < end && is(t[p], kNumberByte)) {
                        dot = dot || t[p] == '.';
                        ++p;
                    }
                    kind = dot ? ParamKind::Real : ParamKind::Integer;
                    // A number without a '.' that ends in something other than a digit, such as
                    // "12E", is not decided here.
                    if (!dot && p - from > 1 && !digit(t[p - 1]))
                        return false;
                } else if (c == '\'') {
                    ++p;
                    // A quote ends the string only if no second one follows: in 'it''s' the first
                    // inner quote is followed by another, both are stepped over, and the search
                    // goes on to the last one.
                    for (;;) {
                        while (p < end && t[p] != '\'')
                            ++p;
                        if (p >= end)
                            return false;
                        ++p;
                        if (p < end && t[p] == '\'')
                            ++p; // '' inside the string
                        else
                            break;
                    }
                    kind = ParamKind::String;
                } else if (c == '.' || c == '"') {
                    ++p;
                    while (p < end && t[p] != c)
                        ++p;
                    if (p >= end)
                        return false;
                    ++p;
                    kind = c == '.' ? ParamKind::Enumeration : ParamKind::Binary;
                } else if (c == '$') {
                    ++p;
                    kind = ParamKind::Omitted;
                } else if (c == '*') {
                    ++p;
                    kind = ParamKind::Derived;
                } else {
                    return false; // a comment, a user keyword, a tab, a byte of no token
                }
                const std::uint32_t node = add(kind, from, p);
                // The record number for a reference, 0 for the other kinds set here.
                m_nodes[node].value = number;
                if (kind == ParamKind::Reference)
                    m_references.push_back(node);
                break;
            }
            }
        }
        // A list left open, or no entity at all, means the bytes were not what this reading
        // expects. The nodes made so far are then replaced by the parameter view's.
        if (!m_open.empty() || m_entities.empty())
            return false;
        for (const Entity &e : m_entities) {
            if (e.list == 0xFFFFFFFFu)
                return false;
        }
        return true;
    }

    // The whole file's text, not the record's: the nodes' offsets count from its start, and
    // bytes() hands out views into it.
    std::string_view m_text;
    std::vector<Parameter> m_nodes;
    std::vector<Entity> m_entities;
    // Open lists as indices, since pointers into m_nodes would go stale when that vector grows.
    std::vector<std::uint32_t> m_open;
    std::vector<std::uint32_t> m_references; // the Reference nodes, in order
    std::vector<RecordIndex> m_targets;      // by node: a reference's record, when resolved
};

// Whether a simple record's bytes are plainly right: read along its part's attributes straight
// from the bytes, without a tree of its values. True only for bytes the quick reading of Values
// reads too, with nothing the walk would report; anything else (a fault, or what this reading
// does not know) says false, and the record is then read and judged in full. Most records of a
// file are like that, and this saves building their trees.
class PlainRecord
{
public:
    PlainRecord(const Schema &schema, const SchemaJudge::TypeTables &tables, const Records &records,
                const std::vector<TypePlan> &plans)
        : m_schema(schema)
        , m_tables(tables)
        , m_records(records)
        , m_plans(plans)
    {}

    // Walks text and attributes side by side. Nothing is counted apart: with two attributes, a
    // third value meets take(')') and a missing one meets take(','), and both refuse the record. A
    // refusal gives no reason, because the full walk finds it again.
    bool operator()(const Part &part, std::string_view text, std::uint64_t begin, std::uint64_t end)
    {
        m_t = text.data();
        m_p = begin;
        m_end = end;
        // "#12=", the type, "(".
        if (m_p >= m_end || m_t[m_p] != '#')
            return false;
        ++m_p;
        while (m_p < m_end && digit(m_t[m_p]))
            ++m_p;
        while (m_p < m_end && m_t[m_p] == ' ')
            ++m_p;
        if (m_p >= m_end || m_t[m_p] != '=')
            return false;
        ++m_p;
        blanks();
        if (m_p >= m_end || !upper(m_t[m_p]))
            return false;
        while (m_p < m_end && is(m_t[m_p], kWordByte))
            ++m_p;
        if (m_p < m_end && m_t[m_p] >= 'a' && m_t[m_p] <= 'z')
            return false;
        blanks();
        if (!take('('))
            return false;
        const std::size_t count = part.attributes.size();
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0 && !take(','))
                return false;
            blanks();
            if (!attribute(part.attributes[k]))
                return false;
            blanks();
        }
        if (!take(')'))
            return false;
        blanks();
        // Only the end of the record may follow the closing ')'; a further entity or stray bytes
        // go to the full walk.
        return m_p >= m_end || m_t[m_p] == ';';
    }

private:
    static bool upper(char c) { return c >= 'A' && c <= 'Z'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    void blanks()
    {
        while (m_p < m_end && (m_t[m_p] == ' ' || m_t[m_p] == '\n' || m_t[m_p] == '\r'))
            ++m_p;
    }
    bool take(char c)
    {
        if (m_p >= m_end || m_t[m_p] != c)
            return false;
        ++m_p;
        return true;
    }

    // Accepts exactly the pairings for which RecordWalker::attribute reports nothing: '$' for an
    // optional attribute that is not derived, '*' for a derived one, and a value only where
    // nothing is derived.
    bool attribute(const Attribute &a)
    {
        if (m_p >= m_end)
            return false;
        const char c = m_t[m_p];
        if (c == '$') {
            ++m_p;
            return a.optional && !a.derived;
        }
        if (c == '*') {
            ++m_p;
            return a.derived;
        }
        return !a.derived && value(a.type);
    }

    // A number as the quick reading reads one: its bytes, and whether a '.' is among them.
    bool number(bool &dot)
    {
        const std::uint64_t from = m_p;
        const char c = m_t[m_p];
        if (!(digit(c) || c == '-' || c == '+'))
            return false;
        ++m_p;
        // Most numbers start with plain digits, and an integer is finished by this loop; only what
        // follows needs the wider class with '.', 'E' and signs.
        while (m_p < m_end && digit(m_t[m_p]))
            ++m_p;
        dot = false;
        while (m_p < m_end && is(m_t[m_p], kNumberByte)) {
            dot = dot || m_t[m_p] == '.';
            ++m_p;
        }
        // "12." passes because it has a '.', while a sign alone or "12E" is refused. At least one
        // byte has been taken, so looking one back is within the number.
        return digit(m_t[m_p - 1]) || (dot && m_p - from > 1);
    }

    // The record a reference names, if it is one the walk judges; false for no reference.
    bool reference(const TypePlan *&plan)
    {
        if (m_p >= m_end || m_t[m_p] != '#')
            return false;
        ++m_p;
        std::uint64_t n = 0;
        int digits = 0;
        while (m_p < m_end && digit(m_t[m_p])) {
            n = n * 10 + static_cast<std::uint64_t>(m_t[m_p] - '0');
            ++m_p;
            if (++digits > 18)
                return false;
        }
        if (digits == 0)
            return false;
        // A null plan with a true result means a reference that cannot be judged: its record is
        // not in the file, or its type is not known to the schema. The callers accept it, as the
        // walk stays silent about those too.
        plan = nullptr;
        if (const std::optional<RecordIndex> target = m_records.find(RecordNumber(n))) {
            const TypePlan &p = m_plans[m_records.type(*target).value()];
            if (p.known)
                plan = &p;
        }
        return true;
    }

    // The name of ".NAME.", or false.
    bool enumeration(std::string_view &name)
    {
        if (m_p >= m_end || m_t[m_p] != '.')
            return false;
        const std::uint64_t from = ++m_p;
        while (m_p < m_end && m_t[m_p] != '.')
            ++m_p;
        if (m_p >= m_end)
            return false;
        name = std::string_view(m_t + from, static_cast<std::size_t>(m_p - from));
        ++m_p;
        return true;
    }

    bool value(TypeRef t)
    {
        if (m_p >= m_end)
            return false;
        // The table sees through types that only rename another, so a plain defined type is judged
        // here as what it stands for.
        const TypeNode &n = m_schema.type(m_tables.underlying[t.value()]);
        if (n.kind == TypeKind::Defined) {
            const DefinedType &d = m_schema.definedType(DefinedTypeId(n.target));
            if (d.kind == DefinedType::Kind::Enumeration) {
                std::string_view name;
                return enumeration(name) && m_tables.items[n.target].contains(name);
            }
            if (d.kind != DefinedType::Kind::Select)
                return false;
            // Only a reference is accepted for a select. A typed value needs its type name looked
            // up and its inside judged, which is left to the full walk.
            const TypePlan *plan = nullptr;
            if (!reference(plan))
                return false;
            if (plan == nullptr || m_tables.selectAnyEntity[n.target] != 0)
                return true;
            const std::vector<std::uint64_t> &bits = m_tables.selectEntities[n.target];
            // One entity the record is, itself or a supertype, is enough if the select lists it.
            for (const EntityId e : plan->is) {
                if ((bits[e.value() / 64] >> (e.value() % 64)) & 1u)
                    return true;
            }
            return false;
        }
        switch (n.kind) {
        case TypeKind::Integer:
        case TypeKind::Real:
        case TypeKind::Number: {
            bool dot = false;
            if (!number(dot))
                return false;
            // A Real needs the '.' and an Integer must not have one. "3" for a Real is therefore
            // refused here, so that the walk can report it as an integer in a real's place.
            return n.kind == TypeKind::Number || dot == (n.kind == TypeKind::Real);
        }
        case TypeKind::String: {
            // A width limits the characters of the decoded string, which this reading does not
            // produce, so strings with a literal width go to the full walk.
            if (n.upper.kind == Bound::Kind::Literal || m_t[m_p] != '\'')
                return false;
            ++m_p;
            for (;;) {
                while (m_p < m_end && m_t[m_p] != '\'')
                    ++m_p;
                if (m_p >= m_end)
                    return false;
                ++m_p;
                if (m_p < m_end && m_t[m_p] == '\'')
                    ++m_p;
                else
                    return true;
            }
        }
        case TypeKind::Boolean:
        case TypeKind::Logical: {
            std::string_view v;
            if (!enumeration(v))
                return false;
            return equalsCaseBlind(v, "T") || equalsCaseBlind(v, "F")
                   || (n.kind == TypeKind::Logical && equalsCaseBlind(v, "U"));
        }
        case TypeKind::Entity: {
            const TypePlan *plan = nullptr;
            if (!reference(plan))
                return false;
            return plan == nullptr || plan->isA(EntityId(n.target));
        }
        case TypeKind::Aggregate:
            return aggregate(n);
        // Binary values and the kinds that name no concrete type are judged by the full walk only.
        default:
            return false;
        }
    }

    // Counts the elements while judging them, calling value() again for nested lists. The limits
    // at the end must stay the same as those in RecordWalker::aggregate, or a list of the wrong
    // size would pass here unreported.
    bool aggregate(const TypeNode &n)
    {
        if (!take('('))
            return false;
        blanks();
        std::uint64_t count = 0;
        if (m_p < m_end && m_t[m_p] != ')') {
            for (;;) {
                if (m_p >= m_end)
                    return false;
                if (m_t[m_p] == '$') {
                    if (!n.optionalElements)
                        return false;
                    ++m_p;
                } else if (m_t[m_p] == '*' || !value(n.element)) {
                    return false;
                }
                ++count;
                blanks();
                // After a comma the loop demands another element, so "(1,)" fails at the ')'
                // instead of counting as one.
                if (m_p < m_end && m_t[m_p] == ',') {
                    ++m_p;
                    blanks();
                    continue;
                }
                break;
            }
        }
        if (!take(')'))
            return false;
        const bool lowerKnown = n.lower.kind == Bound::Kind::Literal;
        const bool upperKnown = n.upper.kind == Bound::Kind::Literal;
        // ARRAY [1:3] has the indices 1, 2 and 3 and so needs exactly 3 - 1 + 1 = 3 elements.
        // Bounds not known as literals, or the wrong way round, ask for no particular size.
        if (n.aggregate == AggregateKind::Array) {
            if (lowerKnown && upperKnown && n.upper.value >= n.lower.value)
                return count == static_cast<std::uint64_t>(n.upper.value - n.lower.value + 1);
            return true;
        }
        // For the other aggregates the bounds limit the count itself. The sign tests come before
        // the casts, since a negative bound would become a huge unsigned number.
        if (lowerKnown && n.lower.value > 0 && count < static_cast<std::uint64_t>(n.lower.value))
            return false;
        return !(upperKnown && n.upper.value >= 0
                 && count > static_cast<std::uint64_t>(n.upper.value));
    }

    const Schema &m_schema;
    const SchemaJudge::TypeTables &m_tables;
    const Records &m_records;
    const std::vector<TypePlan> &m_plans;
    const char *m_t = nullptr;
    std::uint64_t m_p = 0;
    std::uint64_t m_end = 0;
};

// The walk over a range of a file's records.
class RecordWalker
{
public:
    RecordWalker(const Schema &schema, const SchemaJudge::TypeTables &tables,
                 const Records &records, const std::vector<TypePlan> &plans,
                 const std::vector<std::uint64_t> &faulty, std::size_t limit)
        : m_schema(schema)
        , m_tables(tables)
        , m_records(records)
        , m_plans(plans)
        , m_faulty(faulty)
        , m_limit(limit)
        , m_plain(schema, tables, records, plans)
    {}

    void walk(RecordIndex from, RecordIndex to)
    {
        for (RecordIndex r = from; r < to; ++r)
            record(r);
    }

    // Moves the result out, so it is called once, after the walk.
    RecordJudge::Result take() { return std::move(m_result); }

private:
    // ---- the record ----

    void record(RecordIndex r)
    {
        const TypePlan &plan = m_plans[m_records.type(r).value()];
        // A type with neither faults nor a known entity has nothing to report, as happens with an
        // empty type name.
        if (plan.faults.empty() && !plan.known)
            return;
        const std::uint64_t begin = m_records.begin(r);
        const std::uint64_t end = m_records.end(r);
        // A record the reader found faulty reads as far as it goes: its values are no judge's.
        const auto fault = std::lower_bound(m_faulty.begin(), m_faulty.end(), begin);
        // The search finds the first faulty offset at or after the record's begin. With a record
        // at 100 to 180, an offset of 150 skips it and one of 200 does not. The offsets must be
        // sorted for this.
        if (fault != m_faulty.end() && *fault <= end)
            return;
        // A known simple type has exactly one part, so parts[0] exists. Types with faults of their
        // own cannot take this way, as each of their records has something to report.
        if (plan.known && !plan.complex && plan.faults.empty()
            && m_plain(plan.parts[0], m_records.text().text(), begin, end))
            return;
        m_record = r;
        // number() fills this when a fault first needs it; without the clearing, a record's faults
        // would carry the number of an earlier one.
        m_number.clear();
        m_view.read(m_records.text().text(), begin, end, m_records.references(r));
        const auto entities = m_view.entities();
        if (entities.empty())
            return;
        const char *base = m_records.text().text().data();
        // Where the record's type is written (a faulty record's first values may stand outside
        // any list, with no type).
        std::uint64_t typeAt = begin;
        for (const ParameterView::Entity &e : entities) {
            if (!e.type.empty()) {
                typeAt = static_cast<std::uint64_t>(e.type.data() - base);
                break;
            }
        }
        for (const TypeFault &f : plan.faults) {
            FaultArguments args;
            args.reserve(f.arguments.size() + 1);
            // The record's number comes first, in front of the arguments shared by the type's
            // records.
            args.push_back(number());
            args.insert(args.end(), f.arguments.begin(), f.arguments.end());
            emit(f.fault, typeAt, std::move(args));
        }
        // Without all its entities in the schema there is no list of attributes to hold the values
        // against; the fault of the type is all that is said.
        if (!plan.known)
            return;
        if (!plan.complex) {
            if (!entities[0].type.empty())
                values(plan.parts[0], entities[0].list, entities[0].type);
            return;
        }
        std::string_view previous;
        for (const ParameterView::Entity &e : entities) {
            if (e.type.empty())
                continue;
            const std::uint64_t at = static_cast<std::uint64_t>(e.type.data() - base);
            // Each part is compared with the one before it only. A part repeated further on still
            // shows: in A, B, A the last A sorts before B and is reported as out of order.
            if (!previous.empty()) {
                if (equalsCaseBlind(previous, e.type))
                    emit(Fault::SchemaComplexPartTwice, at, {number(), std::string(e.type)});
                else if (lessCaseBlind(e.type, previous))
                    emit(Fault::SchemaComplexOrder, at,
                         {number(), std::string(previous), std::string(e.type)});
            }
            previous = e.type;
            // Parts are found by name, not by place, so that the values are judged against the
            // right entity even when the order is wrong.
            const auto part
                = std::find_if(plan.parts.begin(), plan.parts.end(),
                               [&](const Part &p) { return equalsCaseBlind(p.name, e.type); });
            if (part != plan.parts.end())
                values(*part, e.list, e.type);
        }
    }

    void values(const Part &part, std::uint32_t list, std::string_view written)
    {
        // Kept for prefix(), which names this entity in the faults of the attributes below.
        m_entity = part.name;
        std::uint32_t k = 0;
        std::uint32_t c = m_view.firstChild(list);
        const std::uint32_t stop = m_view.end(list);
        for (; c < stop; c = m_view.end(c), ++k) {
            // The first surplus value ends the walk with one fault that counts them all. With 3
            // attributes and 5 values, k is 3 here, the loop brings the count to 5, and the
            // position told is 4.
            if (k >= part.attributes.size()) {
                std::uint32_t count = k;
                for (std::uint32_t d = c; d < stop; d = m_view.end(d))
                    ++count;
                emit(Fault::SchemaTooManyValues, m_view[c].begin,
                     {number(), std::string(written), std::to_string(count),
                      std::to_string(part.attributes.size()), std::to_string(k + 1)});
                return;
            }
            attribute(c, part.attributes[k], k + 1);
        }
        // Tells the first attribute left without a value and points at the last byte of the list,
        // its ')'. With 5 attributes and 3 values, that is attributes[3], position 4.
        if (k < part.attributes.size()) {
            const Parameter &l = m_view[list];
            emit(Fault::SchemaTooFewValues, l.end > l.begin ? l.end - 1 : l.begin,
                 {number(), std::string(written), std::to_string(k),
                  std::to_string(part.attributes.size()), std::string(part.attributes[k].name),
                  std::to_string(k + 1)});
        }
    }

    void attribute(std::uint32_t node, const Attribute &a, std::uint32_t position)
    {
        // Name, position and path are what prefix() reads, so they are set before anything can be
        // reported. The path starts empty and grows as aggregate() goes into its elements.
        m_attribute = a.name;
        m_position = position;
        m_path.clear();
        const Parameter &p = m_view[node];
        if (p.kind == ParamKind::Omitted) {
            // Derived is asked first: a '$' in a derived attribute's place is wrong even if the
            // attribute is optional, for only '*' may stand there.
            if (a.derived)
                emit(Fault::SchemaValueWhereDerived, p.begin, prefix({a.derivedIn, "'$'"}));
            else if (!a.optional)
                emit(Fault::SchemaOmittedNotOptional, p.begin, prefix({}));
            return;
        }
        if (p.kind == ParamKind::Derived) {
            if (!a.derived)
                emit(Fault::SchemaDerivedNotDerived, p.begin, prefix({}));
            return;
        }
        if (a.derived) {
            emit(Fault::SchemaValueWhereDerived, p.begin,
                 prefix({a.derivedIn, quoted(m_view.bytes(node))}));
            return;
        }
        value(node, a.type);
    }

    // ---- values ----

    void value(std::uint32_t node, TypeRef t)
    {
        // Judging uses the underlying type, while t, the type as declared, is carried along so
        // that the messages show it as the schema writes it.
        const TypeRef u = m_tables.underlying[t.value()];
        const TypeNode &n = m_schema.type(u);
        if (n.kind == TypeKind::Defined) {
            defined(node, DefinedTypeId(n.target), t);
            return;
        }
        const Parameter &p = m_view[node];
        if (skipped(p))
            return;
        // A type name around a value belongs in a select only, and selects have gone to defined()
        // above.
        if (p.kind == ParamKind::Typed) {
            notSelect(node, t);
            return;
        }
        switch (n.kind) {
        case TypeKind::Integer:
            if (p.kind != ParamKind::Integer)
                wrong(node, t);
            return;
        case TypeKind::Real:
            if (p.kind == ParamKind::Integer)
                emit(Fault::SchemaIntegerForReal, p.begin,
                     prefix({m_view.bytes(node), m_schema.typeText(t)}));
            else if (p.kind != ParamKind::Real)
                wrong(node, t);
            return;
        case TypeKind::Number:
            if (p.kind != ParamKind::Integer && p.kind != ParamKind::Real)
                wrong(node, t);
            return;
        case TypeKind::String:
            if (p.kind != ParamKind::String)
                wrong(node, t);
            else if (n.upper.kind == Bound::Kind::Literal) {
                // The width counts characters, so the string is decoded first and its UTF-8
                // characters counted; the bytes in the file may be more. A fixed width must be met
                // exactly, otherwise it is an upper limit.
                const std::size_t chars = utf8Characters(m_view.string(node));
                const auto width
                    = static_cast<std::uint64_t>(std::max<std::int64_t>(0, n.upper.value));
                if (chars > width || (n.fixed && chars != width))
                    emit(Fault::SchemaStringWidth, p.begin,
                         prefix({std::to_string(chars), m_schema.typeText(u)}));
            }
            return;
        case TypeKind::Binary:
            if (p.kind != ParamKind::Binary)
                wrong(node, t);
            else if (n.upper.kind == Bound::Kind::Literal) {
                const std::string_view digits = m_view.name(node);
                if (digits.empty() || digits[0] < '0' || digits[0] > '3')
                    return;
                // The first digit tells how many bits of the following hexadecimal digits are
                // unused: "23B" has two digits of 4 bits each less 2, so 6 bits.
                const std::uint64_t bits
                    = 4 * (digits.size() - 1) - static_cast<std::uint64_t>(digits[0] - '0');
                const auto width
                    = static_cast<std::uint64_t>(std::max<std::int64_t>(0, n.upper.value));
                if (bits > width || (n.fixed && bits != width))
                    emit(Fault::SchemaBinaryWidth, p.begin,
                         prefix({std::to_string(bits), m_schema.typeText(u)}));
            }
            return;
        case TypeKind::Boolean:
        case TypeKind::Logical: {
            if (p.kind != ParamKind::Enumeration) {
                wrong(node, t);
                return;
            }
            const std::string_view v = m_view.name(node);
            const bool ok = equalsCaseBlind(v, "T") || equalsCaseBlind(v, "F")
                            || (n.kind == TypeKind::Logical && equalsCaseBlind(v, "U"));
            if (!ok)
                wrong(node, t);
            return;
        }
        case TypeKind::Aggregate:
            aggregate(node, n, t);
            return;
        case TypeKind::Entity:
            if (p.kind != ParamKind::Reference)
                wrong(node, t);
            else
                reference(
                    node, [&](const TypePlan &plan) { return plan.isA(EntityId(n.target)); },
                    m_schema.entity(EntityId(n.target)).name);
            return;
        // Defined types were sent to defined() before the switch and the case only completes it;
        // Generic and Unresolved ask for no particular kind of value.
        case TypeKind::Defined:
        case TypeKind::Generic:
        case TypeKind::Unresolved:
            return;
        }
    }

    // Judges a value of a defined type by the kind of that type. "declared" is the type as the
    // attribute or element names it and serves the messages only.
    void defined(std::uint32_t node, DefinedTypeId id, TypeRef declared)
    {
        const DefinedType &d = m_schema.definedType(id);
        const Parameter &p = m_view[node];
        if (skipped(p))
            return;
        if (d.kind == DefinedType::Kind::Plain) {
            value(node, d.underlying);
            return;
        }
        if (d.kind == DefinedType::Kind::Enumeration) {
            if (p.kind == ParamKind::Typed) {
                notSelect(node, declared);
            } else if (p.kind != ParamKind::Enumeration) {
                wrong(node, declared);
            } else if (!m_tables.items[id.value()].contains(m_view.name(node))) {
                emit(Fault::SchemaNotEnumerationItem, p.begin,
                     prefix({m_view.bytes(node), d.name}));
            }
            return;
        }
        select(node, id);
    }

    // A select takes three forms: a reference to a record of a listed entity, a typed parameter
    // naming a listed type, or neither, which is a fault. A typed parameter's inside is judged as
    // the type it names, so nested selects come back here.
    void select(std::uint32_t node, DefinedTypeId id)
    {
        const DefinedType &d = m_schema.definedType(id);
        const Parameter &p = m_view[node];
        const std::uint32_t i = id.value();
        if (p.kind == ParamKind::Reference) {
            // If the select admits any entity, the target's type cannot be wrong.
            if (m_tables.selectAnyEntity[i] != 0)
                return;
            const std::vector<std::uint64_t> &bits = m_tables.selectEntities[i];
            reference(
                node,
                [&](const TypePlan &plan) {
                    for (const EntityId e : plan.is) {
                        if ((bits[e.value() / 64] >> (e.value() % 64)) & 1u)
                            return true;
                    }
                    return false;
                },
                d.name);
            return;
        }
        if (p.kind == ParamKind::Typed) {
            const std::string_view keyword = m_view.name(node);
            const std::optional<DefinedTypeId> named = m_schema.findType(keyword);
            const auto &types = m_tables.selectTypes[i];
            // The name must be a type of the schema and also one that this select reaches at some
            // depth.
            if (!named || !std::binary_search(types.begin(), types.end(), named->value())) {
                emit(Fault::SchemaNotSelectType, p.begin, prefix({keyword, keyword, d.name}));
                return;
            }
            const std::uint32_t child = m_view.firstChild(node);
            if (child < m_view.end(node))
                definedInner(child, *named);
            return;
        }
        // '$' and '*' get here only from inside another value, as in "T($)", since attribute() and
        // aggregate() deal with their own.
        if (p.kind == ParamKind::Omitted || p.kind == ParamKind::Derived) {
            wrongAs(node, d.name);
            return;
        }
        const std::string_view example = m_tables.selectExample[i];
        // With an example at hand, the value is reported as lacking its type name and the example
        // shows one; a select without one has no type to suggest, so the value itself is called
        // wrong.
        if (example.empty())
            wrongAs(node, d.name);
        else
            emit(Fault::SchemaUntypedSelect, p.begin, prefix({described(node), d.name, example}));
    }

    // The value inside a typed parameter of a select: of the type it names.
    void definedInner(std::uint32_t node, DefinedTypeId id)
    {
        const DefinedType &d = m_schema.definedType(id);
        if (d.kind == DefinedType::Kind::Plain) {
            const TypeRef u = m_tables.underlying[d.underlying.value()];
            const TypeNode &n = m_schema.type(u);
            if (n.kind == TypeKind::Defined) {
                // A type renaming a select or an enumeration: as that one.
                defined(node, DefinedTypeId(n.target), d.underlying);
                return;
            }
            value(node, d.underlying);
            return;
        }
        // Messages use the type's own name, as no TypeRef leads here. A further typed parameter
        // inside is wrong too, because its kind is not Enumeration.
        if (d.kind == DefinedType::Kind::Enumeration) {
            const Parameter &p = m_view[node];
            if (skipped(p))
                return;
            if (p.kind != ParamKind::Enumeration)
                wrongAs(node, d.name);
            else if (!m_tables.items[id.value()].contains(m_view.name(node)))
                emit(Fault::SchemaNotEnumerationItem, p.begin,
                     prefix({m_view.bytes(node), d.name}));
            return;
        }
        select(node, id);
    }

    void aggregate(std::uint32_t node, const TypeNode &n, TypeRef t)
    {
        const Parameter &p = m_view[node];
        if (p.kind != ParamKind::List) {
            wrong(node, t);
            return;
        }
        std::uint64_t count = 0;
        // Only direct elements are counted: end() steps over everything nested in one.
        for (std::uint32_t c = m_view.firstChild(node); c < m_view.end(node); c = m_view.end(c))
            ++count;
        const bool lowerKnown = n.lower.kind == Bound::Kind::Literal;
        const bool upperKnown = n.upper.kind == Bound::Kind::Literal;
        bool fits = true;
        if (n.aggregate == AggregateKind::Array) {
            // An array's bounds are its indices: it holds every one of them.
            if (lowerKnown && upperKnown && n.upper.value >= n.lower.value)
                fits = count == static_cast<std::uint64_t>(n.upper.value - n.lower.value + 1);
        } else {
            if (lowerKnown && n.lower.value > 0
                && count < static_cast<std::uint64_t>(n.lower.value))
                fits = false;
            if (upperKnown && n.upper.value >= 0
                && count > static_cast<std::uint64_t>(n.upper.value))
                fits = false;
        }
        // A wrong size does not end the judging; the elements that are there are still looked at.
        if (!fits)
            emit(Fault::SchemaAggregateSize, p.begin,
                 prefix({std::to_string(count), m_schema.typeText(t)}));
        // Lists of numbers are most of a file's values: an element of the kind asked for needs
        // nothing more.
        const TypeKind element = m_schema.type(m_tables.underlying[n.element.value()]).kind;
        const auto fine = [element](ParamKind k) {
            switch (element) {
            case TypeKind::Real:
                return k == ParamKind::Real;
            case TypeKind::Integer:
                return k == ParamKind::Integer;
            case TypeKind::Number:
                return k == ParamKind::Real || k == ParamKind::Integer;
            default:
                return false;
            }
        };
        // Elements are numbered from 1 in the messages, whatever an array's lower bound is.
        std::uint32_t index = 1;
        for (std::uint32_t c = m_view.firstChild(node); c < m_view.end(node);
             c = m_view.end(c), ++index) {
            if (fine(m_view[c].kind))
                continue;
            // The index is on the path before anything is reported and comes off afterwards, so a
            // fault in the third element of the second list is shown as "[2][3]".
            m_path.push_back(index);
            const Parameter &e = m_view[c];
            // A '$' is right where the aggregate's elements are optional, and nothing is reported.
            if (e.kind == ParamKind::Omitted && n.optionalElements) {
            } else if (e.kind == ParamKind::Omitted || e.kind == ParamKind::Derived) {
                wrong(c, n.element);
            } else {
                value(c, n.element);
            }
            m_path.pop_back();
        }
    }

    template<typename IsOk>
    void reference(std::uint32_t node, IsOk &&isOk, std::string_view expected)
    {
        const Parameter &p = m_view[node];
        // Without a value here the reader's resolution is not at hand and the number is looked up;
        // kUndefined, by contrast, means that the reader looked and found no record.
        std::optional<RecordIndex> target = m_view.target(node);
        if (!target)
            target = m_records.find(RecordNumber(p.value));
        if (!target || *target == kUndefined)
            return; // the reader's fault, or one defined outside the file
        const TypeId type = m_records.type(*target);
        const TypePlan &plan = m_plans[type.value()];
        // A target whose type the schema does not know is passed over: its own records report
        // that, and whether it would fit cannot be told.
        if (!plan.known || isOk(plan))
            return;
        emit(Fault::SchemaWrongEntity, p.begin,
             prefix({std::to_string(p.value), m_records.typeName(type), expected}));
    }

    void notSelect(std::uint32_t node, TypeRef t)
    {
        const Parameter &p = m_view[node];
        const std::string_view keyword = m_view.name(node);
        emit(Fault::SchemaTypedNotSelect, p.begin, prefix({keyword, m_schema.typeText(t)}));
        // The value inside is judged as if the name were not there, so a wrong value under a
        // needless type name gives a second fault.
        const std::uint32_t child = m_view.firstChild(node);
        if (child < m_view.end(node))
            value(child, t);
    }

    static bool skipped(const Parameter &p)
    {
        // What the reader reported already, or reads as no value.
        return (p.flags & tokenflag::Malformed) != 0 || p.kind == ParamKind::Other;
    }

    void wrong(std::uint32_t node, TypeRef t) { wrongAs(node, m_schema.typeText(t)); }

    void wrongAs(std::uint32_t node, std::string_view expected)
    {
        emit(Fault::SchemaWrongValue, m_view[node].begin, prefix({described(node), expected}));
    }

    // Names the kind of value together with its text. Numbers, enumerations, binaries and
    // references are cut to 40 bytes, so an endless token cannot swell a message.
    FaultArgument described(std::uint32_t node) const
    {
        const std::string_view b = m_view.bytes(node);
        const auto shown = [&](Word word, std::string text) {
            return FaultArgument(word, {FaultArgument(std::move(text))});
        };
        switch (m_view[node].kind) {
        case ParamKind::Integer:
            return shown(Word::TheInteger, std::string(b.substr(0, 40)));
        case ParamKind::Real:
            return shown(Word::TheReal, std::string(b.substr(0, 40)));
        case ParamKind::String:
            return shown(Word::TheString,
                         std::string(quoted(b.size() >= 2 ? b.substr(1, b.size() - 2) : b)));
        case ParamKind::Enumeration:
            return shown(Word::TheEnumeration, std::string(b.substr(0, 40)));
        case ParamKind::Binary:
            return shown(Word::TheBinary, std::string(b.substr(0, 40)));
        case ParamKind::Reference:
            return shown(Word::TheReference, std::string(b.substr(0, 40)));
        case ParamKind::List:
            return shown(Word::TheList, quoted(b));
        case ParamKind::Typed:
            return shown(Word::TheTypedParameter, quoted(b));
        case ParamKind::Omitted:
            return FaultArgument("'$'");
        case ParamKind::Derived:
            return FaultArgument("'*'");
        case ParamKind::Other:
            break;
        }
        return shown(Word::TheValue, quoted(b));
    }

    // ---- diagnostics ----

    const std::string &number()
    {
        if (m_number.empty())
            m_number = std::to_string(m_records.number(m_record).value());
        return m_number;
    }

    // The arguments of an attribute's fault: number, attribute, where, position, entity, then
    // what the fault tells.
    FaultArguments prefix(std::initializer_list<FaultArgument> rest)
    {
        FaultArguments args;
        // emit() drops a diagnostic under this same condition, so the missing arguments are never
        // seen. The two tests must stay alike, or diagnostics would be kept without their
        // arguments.
        if (m_result.diagnostics.size() >= m_limit)
            return args; // counted only: no text needed
        args.reserve(5 + rest.size());
        args.push_back(number());
        args.emplace_back(m_attribute);
        std::string where;
        for (const std::uint32_t i : m_path)
            where += '[' + std::to_string(i) + ']';
        args.push_back(std::move(where));
        args.push_back(std::to_string(m_position));
        args.emplace_back(m_entity);
        for (const FaultArgument &s : rest)
            args.push_back(s);
        return args;
    }

    // Counts each fault before looking at the limit, so the totals stay exact however few
    // diagnostics are kept.
    void emit(Fault fault, std::uint64_t offset, FaultArguments args)
    {
        const Severity severity = faultInfo(fault).severity;
        if (severity == Severity::Error) {
            ++m_result.errors;
        } else {
            ++m_result.warnings;
            if (isLegal(fault))
                ++m_result.legalWarnings;
        }
        if (m_result.diagnostics.size() >= m_limit)
            return;
        Diagnostic d;
        d.severity = severity;
        d.offset = offset;
        d.fault = fault;
        d.arguments = std::move(args);
        d.subject = m_record;
        m_result.diagnostics.push_back(std::move(d));
    }

    const Schema &m_schema;
    const SchemaJudge::TypeTables &m_tables;
    const Records &m_records;
    const std::vector<TypePlan> &m_plans;
    const std::vector<std::uint64_t> &m_faulty;
    // With 0 the walker keeps no diagnostics and only counts, which judge() uses for chunks that
    // come too late to be shown.
    const std::size_t m_limit;

    RecordJudge::Result m_result;
    // Values and the plain reading are members so that their buffers serve all the records of a
    // walk.
    Values m_view;
    PlainRecord m_plain;
    RecordIndex m_record = 0;
    std::string m_number;
    std::string_view m_entity;
    std::string_view m_attribute;
    std::uint32_t m_position = 0;
    std::vector<std::uint32_t> m_path;
};

// Joins the nearest entity names as "A, B" for the message, or gives an empty argument when there
// are none near.
FaultArgument closestText(const Schema &schema, std::string_view name)
{
    std::string out;
    for (const EntityId c : schema.closestEntities(name))
        out += (out.empty() ? "" : ", ") + std::string(schema.entity(c).name);
    if (out.empty())
        return FaultArgument(std::string());
    return FaultArgument(Word::ClosestNames, {FaultArgument(std::move(out))});
}

} // namespace

// Runs in three steps: a plan for each type of the file, then the records in chunks on several
// threads, then the join. The plans must be complete before the walk, since judging a reference
// reads the plan of the target's type, which may come anywhere in the file.
RecordJudge::Result SchemaJudge::judge(const Records &records, std::size_t limit,
                                       bool releaseBehind) const
{
    const Schema &s = m_schema;
    const std::size_t words = (s.entityCount() + 63) / 64;
    // A schema that names no edition is taken as edition 1: a file of edition 2 is then newer, one
    // of edition 1 or with none is not. In a newer file an unknown entity is put down to the
    // edition instead of being called unknown.
    const bool newer = m_fileEdition > std::max(m_schemaEdition, 1);
    const std::string schemaName(s.name());
    const FaultArgument schemaEdition
        = m_schemaEdition > 0 ? FaultArgument(Word::SchemaEditionNumber,
                                              {FaultArgument(std::to_string(m_schemaEdition))})
                              : FaultArgument(Word::NoEditionNamed);

    // Each type of the file once: what its records are, and which attributes they write.
    std::vector<TypePlan> plans(records.typeCount());
    auto unknown = [&](TypePlan &plan, std::string_view name) {
        if (newer)
            plan.faults.push_back(
                {Fault::SchemaEntityOfNewerEdition,
                 {std::string(name), schemaName, std::to_string(m_fileEdition), schemaEdition}});
        else
            plan.faults.push_back({Fault::SchemaEntityUnknown,
                                   {std::string(name), schemaName, closestText(s, name)}});
    };
    // Adds an entity and all its supertypes to what the type's records are. The bit is tested
    // before the list grows, as the parts of a complex type often share supertypes and the list
    // would otherwise repeat them.
    auto addIs = [&](TypePlan &plan, EntityId e) {
        auto mark = [&](EntityId x) {
            const std::uint32_t v = x.value();
            if (((plan.isBits[v / 64] >> (v % 64)) & 1u) == 0) {
                plan.isBits[v / 64] |= std::uint64_t{1} << (v % 64);
                plan.is.push_back(x);
            }
        };
        mark(e);
        for (const EntityId x : s.allSupertypes(e))
            mark(x);
    };
    for (const TypeId t : records.typeIds()) {
        TypePlan &plan = plans[t.value()];
        plan.isBits.assign(words, 0);
        const auto parts = records.typeParts(t);
        // A type without parts is a simple one, named directly.
        if (parts.empty()) {
            const std::string_view name = records.typeName(t);
            const std::optional<EntityId> e = s.findEntity(name);
            if (!e) {
                if (!name.empty())
                    unknown(plan, name);
                continue;
            }
            if (s.entity(*e).abstract)
                plan.faults.push_back({Fault::SchemaAbstractEntity, {std::string(name)}});
            Part part{s.entity(*e).name, *e, {}};
            for (const RecordAttribute &a : s.attributes(*e))
                part.attributes.push_back(attributeOf(s, a));
            plan.parts.push_back(std::move(part));
            addIs(plan, *e);
            plan.known = true;
            continue;
        }
        // A complex type is first taken as known, and one unknown part undoes that. The loop goes
        // on all the same, so every unknown part gets its own fault.
        plan.complex = true;
        plan.known = true;
        for (const TypeId p : parts) {
            const std::string_view name = records.typeName(p);
            const std::optional<EntityId> e = s.findEntity(name);
            if (!e) {
                unknown(plan, name);
                plan.known = false;
                continue;
            }
            // The attributes are left empty for now, because what a part writes depends on the
            // other parts, which must all be there first.
            plan.parts.push_back(Part{s.entity(*e).name, *e, {}});
            addIs(plan, *e);
        }
        if (!plan.known)
            continue;
        std::vector<EntityId> missing; // each supertype no part is, once
        for (Part &part : plan.parts) {
            for (const EntityId super : s.allSupertypes(part.entity)) {
                const bool there = std::any_of(plan.parts.begin(), plan.parts.end(),
                                               [&](const Part &q) { return q.entity == super; });
                if (there || std::find(missing.begin(), missing.end(), super) != missing.end())
                    continue;
                // If B and C, both subtypes of A, are written without A, only the first of them
                // reports A as missing.
                missing.push_back(super);
                plan.faults.push_back(
                    {Fault::SchemaComplexSupertypeMissing,
                     {std::string(part.name), std::string(s.entity(super).name)}});
            }
            // A part writes what its own entity declares, as the parts that are subtypes of it
            // derive or redeclare it.
            for (const RecordAttribute &a : s.attributes(part.entity)) {
                // Inherited attributes are skipped here: in a complex record they are written by
                // the part of the entity that declares them.
                if (a.declaredIn != part.entity)
                    continue;
                Attribute attribute = attributeOf(s, a);
                bool retyped = false;
                for (const Part &q : plan.parts) {
                    // Only a part that is a true subtype can derive or redeclare this attribute;
                    // whether it does is seen by finding the same declaration among its
                    // attributes.
                    if (q.entity == part.entity || !s.isA(q.entity, part.entity))
                        continue;
                    for (const RecordAttribute &b : s.attributes(q.entity)) {
                        if (b.declaredIn != a.declaredIn || b.declaration != a.declaration)
                            continue;
                        // The first subtype part that derives the attribute gives the name for the
                        // message, and likewise the first that redeclares it gives the type.
                        if (b.derived && !attribute.derived) {
                            attribute.derived = true;
                            attribute.derivedIn
                                = b.derivedIn ? s.entity(*b.derivedIn).name : q.name;
                        }
                        if (b.redeclaredIn && !retyped) {
                            attribute.type = b.type;
                            retyped = true;
                        }
                    }
                }
                part.attributes.push_back(attribute);
            }
        }
    }

    // The records the reader reported an error of their grammar in (as far as it kept them):
    // a reference to no record, or a number defined twice, leaves the values readable.
    std::vector<std::uint64_t> faulty;
    for (const Diagnostic &d : records.diagnostics()) {
        if (d.severity == Severity::Error && d.fault != Fault::NotDefined
            && d.fault != Fault::ValueNotDefined && d.fault != Fault::DefinedAgain)
            faulty.push_back(d.offset);
    }
    // RecordWalker::record searches these by halving.
    std::sort(faulty.begin(), faulty.end());

    const auto n = static_cast<RecordIndex>(records.size());
    // The threads take chunks of records in turn, so that a thread the machine's other work
    // slows down holds up no fixed share of the file; each chunk keeps its own diagnostics, and
    // they are joined in the chunks' order, as one walk would have made them. The pages of a
    // chunk's text are given back as a whole, once it is judged.
    constexpr RecordIndex kChunk = 16384;
    // Rounded up: 40000 records make 3 chunks, the last holding 7232. An empty file still gets one
    // chunk, because the join starts from results[0].
    const std::size_t chunks = std::max<std::size_t>(1, (std::size_t{n} + kChunk - 1) / kChunk);
    // One slot for each chunk, written only by the thread that took it, so the threads need no
    // lock.
    std::vector<Result> results(chunks);
    // What the chunks kept, once judged: a chunk whose earlier ones kept as many as are shown
    // keeps none, it counts only (the kept ones only grow, so the sum is never too high).
    std::vector<std::atomic<std::size_t>> kept(chunks);
    std::atomic<std::size_t> nextChunk{0};
    runParts(partsFor(n, 20000), [&](unsigned, unsigned) {
        // The counter does nothing but hand each chunk to one thread, and no other data depends on
        // its order, so relaxed is enough.
        for (std::size_t c = nextChunk.fetch_add(1, std::memory_order_relaxed); c < chunks;
             c = nextChunk.fetch_add(1, std::memory_order_relaxed)) {
            const auto from = static_cast<RecordIndex>(c * kChunk);
            const auto to = static_cast<RecordIndex>(std::min<std::size_t>(n, (c + 1) * kChunk));
            std::size_t before = 0;
            // Chunks still being judged count as 0 here. The sum can then be too low, which merely
            // keeps diagnostics that the join drops, but not too high, which would lose some that
            // should be shown.
            for (std::size_t e = 0; e < c && before < limit; ++e)
                before += kept[e].load(std::memory_order_acquire);
            RecordWalker walker(s, *m_types, records, plans, faulty, before < limit ? limit : 0);
            walker.walk(from, to);
            results[c] = walker.take();
            kept[c].store(results[c].diagnostics.size(), std::memory_order_release);
            // The test matters for the empty file's only chunk, where to - 1 would wrap around.
            if (releaseBehind && from < to)
                records.text().forgetPages(records.begin(from), records.end(to - 1));
        }
    });
    Result out = std::move(results[0]);
    for (std::size_t k = 1; k < chunks; ++k) {
        // The totals are added for every chunk, including those whose diagnostics no longer fit
        // under the limit.
        out.errors += results[k].errors;
        out.warnings += results[k].warnings;
        out.legalWarnings += results[k].legalWarnings;
        for (Diagnostic &d : results[k].diagnostics) {
            if (out.diagnostics.size() >= limit)
                break;
            out.diagnostics.push_back(std::move(d));
        }
    }
    // A stable sort leaves faults at the same offset in the order they were found, such as several
    // faults of one record's type, which all point at its name.
    std::stable_sort(out.diagnostics.begin(), out.diagnostics.end(),
                     [](const Diagnostic &a, const Diagnostic &b) { return a.offset < b.offset; });
    return out;
}

} // namespace kelvornis::step::schema
