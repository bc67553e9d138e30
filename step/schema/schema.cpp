/*
 * Looks up, compares and prints what an EXPRESS schema holds, and turns a schema text into such
 * schemas. Reading runs from the text through the parser into one SchemaData per schema, which is
 * compiled and then moved into a Schema; faults gather in one Report on the way and become
 * diagnostics at the end. Queries afterwards only read those tables and build their results anew.
 * The case-blind helpers at the top serve the name table, the suggestions for misspelt names and
 * the merging of enumeration items. Walks over BASED_ON, over defined types and over nested
 * selects are each bounded, so that cyclic declarations still end.
 */
#include "step/schema/schema.h"

#include "step/schema/expressreader.h"

#include <algorithm>
#include <iterator>

namespace kelvornis::step::schema {

namespace {

// Folds ASCII letters only and ignores the locale; bytes from 0x80 up pass unchanged.
constexpr unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Enough to follow BASED_ON through any sound schema; a cycle of them ends here.
constexpr std::size_t kMaxBasedOnChain = 256;

} // namespace

std::size_t CaseBlindHash::operator()(std::string_view s) const noexcept
{
    // FNV-1a over the folded bytes. The folding must stay the same as in equalsCaseBlind: names
    // that compare equal but hash differently would not find each other in the name table.
    std::size_t h = 14695981039346656037u;
    for (const char c : s)
        h = (h ^ upper(static_cast<unsigned char>(c))) * 1099511628211u;
    return h;
}

bool CaseBlindEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    return equalsCaseBlind(a, b);
}

bool equalsCaseBlind(std::string_view a, std::string_view b) noexcept
{
    // Folding maps one byte to one byte, so names of different lengths can't be equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Entities and defined types share one name table, and the entry's flag tells which table its
// index belongs to. A name declared as a TYPE therefore gives nothing here, just as an entity's
// name gives nothing in findType.
std::optional<EntityId> Schema::findEntity(std::string_view name) const
{
    const auto at = m_d.names.find(name);
    if (at == m_d.names.end() || !at->second.entity)
        return std::nullopt;
    return EntityId(at->second.index);
}

std::optional<DefinedTypeId> Schema::findType(std::string_view name) const
{
    const auto at = m_d.names.find(name);
    if (at == m_d.names.end() || at->second.entity)
        return std::nullopt;
    return DefinedTypeId(at->second.index);
}

bool Schema::isA(EntityId entity, EntityId ancestor) const
{
    // An entity counts as its own ancestor, whatever its list of supertypes holds.
    if (entity == ancestor)
        return true;
    const auto all = allSupertypes(entity);
    return std::find(all.begin(), all.end(), ancestor) != all.end();
}

namespace {

// Levenshtein distance, kept in a single row: before round i, row[j] is the distance from the
// first i - 1 letters of a to the first j of b. For "ab" and "b" the row goes from 0 1 to 1 1 to 2
// 1, which gives 1.
std::size_t editDistanceCaseBlind(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is needed once more, as the diagonal of the next column, and the next
            // line overwrites it.
            const std::size_t above = row[j];
            const bool same = upper(static_cast<unsigned char>(a[i - 1]))
                              == upper(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool containsCaseBlind(std::string_view text, std::string_view part)
{
    // An empty part counts as not contained, unlike in the usual substring search.
    if (part.empty() || part.size() > text.size())
        return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equalsCaseBlind(text.substr(i, part.size()), part))
            return true;
    return false;
}

template<typename T> std::size_t bytesOf(const std::vector<T> &v)
{
    // Takes the capacity, not the size, so memory a vector has reserved but not filled counts too.
    return v.capacity() * sizeof(T);
}

} // namespace

std::vector<EntityId> Schema::closestEntities(std::string_view name, std::size_t max) const
{
    // Longer names may differ more: up to 8 letters allow 2 edits, 9 allow 3, 12 allow 4.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::pair<std::size_t, std::uint32_t>> candidates;
    for (std::uint32_t i = 0; i < m_d.entities.size(); ++i) {
        const std::string_view n = m_d.entities[i].name;
        const std::size_t distance = editDistanceCaseBlind(name, n);
        // A name that merely holds the one asked for keeps its real distance: "point" reaches
        // "cartesian_point" at 10, far over the limit of 2, and so sorts behind near misspellings.
        // Under three letters this would let in too many names.
        if (distance <= limit || (name.size() >= 3 && containsCaseBlind(n, name)))
            candidates.emplace_back(distance, i);
    }
    // Candidates were gathered by index, so a stable sort leaves equal distances in the schema's
    // order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<EntityId> out;
    for (std::size_t k = 0; k < candidates.size() && k < max; ++k)
        out.push_back(EntityId(candidates[k].second));
    return out;
}

std::size_t Schema::tableBytes() const
{
    const detail::SchemaData &d = m_d;
    return sizeof(*this) + bytesOf(d.entities) + bytesOf(d.types) + bytesOf(d.algorithms)
           + bytesOf(d.nodes) + bytesOf(d.explicitAttributes) + bytesOf(d.derivedAttributes)
           + bytesOf(d.inverseAttributes) + bytesOf(d.rules) + bytesOf(d.namedSupertypes)
           + bytesOf(d.supertypeNodes) + bytesOf(d.supertypeChildren) + bytesOf(d.enumerationNames)
           + bytesOf(d.selectTypes) + bytesOf(d.tables) + bytesOf(d.recordAttributes)
           + bytesOf(d.entityLists)
           // A node of the name table: its key, value and link, and its bucket.
           + d.names.size()
                 * (sizeof(std::string_view) + sizeof(detail::SchemaData::Declared)
                    + 2 * sizeof(void *))
           + d.names.bucket_count() * sizeof(void *);
}

// The vector is both result and queue. Types already in it on entry are not expanded, but they do
// keep a type from being added twice. The id itself is appended without that check, so the caller
// must not have left it in there.
void Schema::collectExtensions(DefinedTypeId id, std::vector<DefinedTypeId> &out) const
{
    // Breadth first over the types based on id, each once.
    std::size_t from = out.size();
    out.push_back(id);
    while (from < out.size()) {
        const DefinedTypeId base = out[from++];
        // A type that is not extensible stays in the list, but types based on it are not followed.
        if (!definedType(base).extensible)
            continue;
        for (std::uint32_t i = 0; i < m_d.types.size(); ++i) {
            const DefinedTypeId t(i);
            // A type without a base holds an empty optional, which equals no id.
            if (m_d.types[i].basedOn == base && std::find(out.begin(), out.end(), t) == out.end())
                out.push_back(t);
        }
    }
}

namespace {

// id and the types it is based on, the first base first.
template<typename Schema> std::vector<DefinedTypeId> basedOnChain(const Schema &s, DefinedTypeId id)
{
    // Gathered from id upwards, then reversed: for c based on b based on a, the chain c, b, a
    // becomes a, b, c. The id is always last, which the callers rely on.
    std::vector<DefinedTypeId> chain{id};
    while (s.definedType(chain.back()).basedOn && chain.size() < kMaxBasedOnChain) {
        const DefinedTypeId base = *s.definedType(chain.back()).basedOn;
        // A base met before closes a cycle; the chain keeps what it has so far.
        if (std::find(chain.begin(), chain.end(), base) != chain.end())
            break;
        chain.push_back(base);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

std::vector<std::string_view> Schema::enumerationItems(DefinedTypeId id) const
{
    std::vector<DefinedTypeId> types = basedOnChain(*this, id);
    // Drops id itself, since collectExtensions appends it again. With b based on a and c based on
    // an extensible b, asking for b gives a, then b, then c; another type based on a is not
    // included.
    types.pop_back();
    collectExtensions(id, types);
    std::vector<std::string_view> items;
    // An item repeated along the chain is kept once, in the spelling met first. Types that are no
    // enumerations add nothing, because ownItems is empty for them.
    for (const DefinedTypeId t : types)
        for (const std::string_view item : ownItems(t))
            if (std::none_of(items.begin(), items.end(),
                             [&](std::string_view have) { return equalsCaseBlind(have, item); }))
                items.push_back(item);
    return items;
}

std::vector<TypeRef> Schema::selectTypes(DefinedTypeId id) const
{
    std::vector<DefinedTypeId> types = basedOnChain(*this, id);
    types.pop_back();
    collectExtensions(id, types);
    std::vector<TypeRef> items;
    // Repeats are kept here: each TypeRef stands for one written place, so two selects that list
    // the same entity give two refs. selectEntities drops such repeats by entity.
    for (const DefinedTypeId t : types)
        for (const TypeRef item : ownSelections(t))
            items.push_back(item);
    return items;
}

// Nested aggregates are handled by looping, not by recursion: each round appends its prefix and
// moves on to the element type. A list of reals first appends "LIST [1:?] OF ", then the next
// round appends "REAL" and returns.
std::string Schema::typeText(TypeRef t) const
{
    std::string out;
    auto bound = [&](const Bound &b) { out.append(b.text); };
    for (;;) {
        const TypeNode &n = type(t);
        switch (n.kind) {
        case TypeKind::Integer:
            out += "INTEGER";
            return out;
        case TypeKind::Number:
            out += "NUMBER";
            return out;
        case TypeKind::Boolean:
            out += "BOOLEAN";
            return out;
        case TypeKind::Logical:
            out += "LOGICAL";
            return out;
        case TypeKind::Real:
        case TypeKind::String:
        case TypeKind::Binary:
            out += n.kind == TypeKind::Real     ? "REAL"
                   : n.kind == TypeKind::String ? "STRING"
                                                : "BINARY";
            if (n.upper.kind != Bound::Kind::Absent) {
                out += " (";
                bound(n.upper);
                out += ')';
            }
            if (n.fixed)
                out += " FIXED";
            return out;
        case TypeKind::Generic:
            out += "GENERIC";
            if (!n.name.empty()) {
                out += ':';
                out.append(n.name);
            }
            return out;
        case TypeKind::Entity:
        case TypeKind::Defined:
        case TypeKind::Unresolved:
            // A named type is written by its name and not followed; underlying does that.
            out.append(n.name);
            return out;
        case TypeKind::Aggregate:
            switch (n.aggregate) {
            case AggregateKind::Set:
                out += "SET";
                break;
            case AggregateKind::Bag:
                out += "BAG";
                break;
            case AggregateKind::List:
                out += "LIST";
                break;
            case AggregateKind::Array:
                out += "ARRAY";
                break;
            case AggregateKind::Aggregate:
            case AggregateKind::None:
                out += "AGGREGATE";
                break;
            }
            // The lower bound decides for both: without it the brackets are left out, whatever the
            // upper one holds.
            if (n.lower.kind != Bound::Kind::Absent) {
                out += " [";
                bound(n.lower);
                out += ':';
                bound(n.upper);
                out += ']';
            }
            out += " OF ";
            if (n.optionalElements)
                out += "OPTIONAL ";
            if (n.unique)
                out += "UNIQUE ";
            // The break leaves only the switch, so the loop goes on with the element.
            t = n.element;
            break;
        }
    }
}

TypeRef Schema::underlying(TypeRef t) const
{
    // Defined types in a cycle (a fault reported when the schema was read) end after as many
    // steps as there are types.
    for (std::size_t steps = 0; steps <= m_d.types.size(); ++steps) {
        const TypeNode &n = type(t);
        if (n.kind != TypeKind::Defined)
            return t;
        const DefinedType &d = m_d.types[n.target];
        // Selects and enumerations have no single type below them, so the ref that names them is
        // returned and callers see a Defined node.
        if (d.kind != DefinedType::Kind::Plain)
            return t;
        t = d.underlying;
    }
    return t;
}

std::vector<EntityId> Schema::selectEntities(DefinedTypeId id) const
{
    std::vector<EntityId> entities;
    std::vector<DefinedTypeId> selects{id};
    // Goes by index because the vector grows inside the loop, which would invalidate iterators.
    for (std::size_t next = 0; next < selects.size(); ++next) {
        for (const TypeRef member : selectTypes(selects[next])) {
            // Sees through plain defined types first, so an entity or select behind such a name is
            // found as well.
            const TypeNode &n = type(underlying(member));
            if (n.kind == TypeKind::Entity) {
                const EntityId e(n.target);
                if (std::find(entities.begin(), entities.end(), e) == entities.end())
                    entities.push_back(e);
            } else if (n.kind == TypeKind::Defined
                       && m_d.types[n.target].kind == DefinedType::Kind::Select) {
                const DefinedTypeId inner(n.target);
                // Each select is queued once, so selects that hold each other come to an end.
                if (std::find(selects.begin(), selects.end(), inner) == selects.end())
                    selects.push_back(inner);
            }
        }
    }
    return entities;
}

const Schema *SchemaFile::find(std::string_view name) const
{
    // The pointer leads into the vector of schemas, so it holds only as long as that vector is not
    // changed. Of two schemas with the same name the first wins.
    for (const Schema &s : schemas)
        if (equalsCaseBlind(s.name(), name))
            return &s;
    return nullptr;
}

SchemaFile readExpress(std::shared_ptr<const SourceText> text)
{
    SchemaFile file;
    file.text = text;
    detail::Report report;
    const std::string_view bytes = text->text();
    // The text may end before the file's bytes do. The fault then stands at the end of the text
    // and says how much was left out: 97 of 100 bytes give "3 bytes".
    if (bytes.size() < text->byteSize()) {
        const std::uint64_t rest = text->byteSize() - bytes.size();
        report.add(ExpressFault::NulByte, bytes.size(),
                   {std::to_string(rest) + (rest == 1 ? " byte" : " bytes")});
    }
    std::vector<detail::SchemaData> data;
    detail::parseExpress(bytes, text, report, data);
    file.schemas.reserve(data.size());
    for (detail::SchemaData &d : data) {
        // Must come before the move: a finished Schema gives out its tables for reading only.
        detail::compileSchema(d, report);
        file.schemas.emplace_back(std::move(d));
    }
    // Comes after all compiling, which may still add faults. The two counts are taken in
    // Report::add, so they include faults that were dropped but not the closing entry that tells
    // how many.
    file.diagnostics = report.finish(*text);
    file.errors = report.errors;
    file.warnings = report.warnings;
    return file;
}

SchemaFile readExpress(std::string bytes)
{
    LoadOptions options;
    options.lazyLines = true;
    return readExpress(std::make_shared<const SourceText>(InMemory{std::move(bytes)}, options));
}

SchemaFile readExpressFile(const std::string &path)
{
    LoadOptions options;
    options.lazyLines = true;
    return readExpress(std::make_shared<const SourceText>(path, options));
}

namespace detail {

void Report::add(ExpressFault fault, std::uint64_t offset, std::vector<std::string> arguments,
                 std::optional<std::uint64_t> related)
{
    // Counts before deciding whether to keep the fault, so the totals stay complete.
    ++(expressFaultInfo(fault).severity == Severity::Error ? errors : warnings);
    // The first ones in the text are kept; most come in text order.
    if (m_kept.size() >= kMaxExpressDiagnostics && offset >= m_kept.back().diagnostic.offset) {
        ++m_dropped;
        return;
    }
    Kept k;
    k.diagnostic.fault = fault;
    k.diagnostic.offset = offset;
    k.diagnostic.arguments = std::move(arguments);
    k.related = related;
    // Searches from the back, where most faults belong. Only greater offsets are passed, so faults
    // at the same offset stay in the order they were added: with 10, 20, 20 kept, another 20 goes
    // last and a 15 goes second.
    auto at = m_kept.end();
    while (at != m_kept.begin() && std::prev(at)->diagnostic.offset > offset)
        --at;
    m_kept.insert(at, std::move(k));
    // An earlier fault pushes out the one furthest down the text.
    if (m_kept.size() > kMaxExpressDiagnostics) {
        m_kept.pop_back();
        ++m_dropped;
    }
}

std::vector<ExpressDiagnostic> Report::finish(const SourceText &text)
{
    // Each fault puts in its own offset and then, if it has one, the related offset. The loop
    // below takes the places in exactly this order, so both loops must change together.
    std::vector<std::uint64_t> offsets;
    offsets.reserve(m_kept.size() * 2);
    for (const Kept &k : m_kept) {
        offsets.push_back(k.diagnostic.offset);
        if (k.related)
            offsets.push_back(*k.related);
    }
    const std::vector<TextPlace> places = placesOf(text, offsets);
    std::vector<ExpressDiagnostic> out;
    out.reserve(m_kept.size() + 1);
    std::size_t p = 0;
    for (Kept &k : m_kept) {
        k.diagnostic.place = places[p++];
        // The related place reaches the message as its line number, as the last argument.
        if (k.related)
            k.diagnostic.arguments.push_back(std::to_string(places[p++].line.value()));
        out.push_back(std::move(k.diagnostic));
    }
    // The closing entry takes the place of the last fault kept, so the list stays in text order.
    // It comes on top of the limit.
    if (m_dropped > 0) {
        ExpressDiagnostic more;
        more.fault = ExpressFault::TooManyDiagnostics;
        more.offset = out.empty() ? 0 : out.back().offset;
        more.place = out.empty() ? TextPlace{SourceLine(1), 1} : out.back().place;
        more.arguments.push_back(std::to_string(m_dropped));
        out.push_back(std::move(more));
    }
    m_kept.clear();
    return out;
}

} // namespace detail

} // namespace kelvornis::step::schema
