// The EXPRESS reader on any bytes: it ends, and what it gives holds together. Every diagnostic
// lies inside the text, at the line and column of its offset; every name and kept text is a
// piece of the text; every type an attribute or a select names is one of the schema's nodes;
// each entity's record attributes are its supertypes' first (each once), and the supertype and
// subtype tables are each other's transpose.

#include "model.h"
#include "step/schema/schema.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kelvornis;
using namespace kelvornis::step::schema;

namespace {

struct Text
{
    std::string_view all;
    std::size_t errors = 0; // of the file

    bool holds(std::string_view piece) const
    {
        return piece.empty()
               || (piece.data() >= all.data()
                   && piece.data() + piece.size() <= all.data() + all.size());
    }
};

// The place of offset, counted plainly: lines end at CR, LF or CR LF.
TextPlace placeOf(std::string_view text, std::uint64_t offset)
{
    std::uint64_t line = 1;
    std::uint64_t start = 0;
    for (std::uint64_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            if (i + 1 < text.size()) {
                ++line;
                start = i + 1;
            }
        }
    }
    return TextPlace{SourceLine(line), offset - start + 1};
}

void checkType(const Schema &s, TypeRef t, const Text &text)
{
    // A defined type is followed to a type of its own, unless the types form a cycle, which is
    // an error of the file.
    const TypeNode &resolved = s.type(s.underlying(t));
    FUZZ_CHECK(resolved.kind != TypeKind::Defined
               || s.definedType(DefinedTypeId(resolved.target)).kind != DefinedType::Kind::Plain
               || text.errors > 0);
    // Elements lead to nodes made before their aggregate: the walk ends.
    std::size_t steps = 0;
    for (;;) {
        const TypeNode &n = s.type(t);
        FUZZ_CHECK(text.holds(n.name));
        FUZZ_CHECK(text.holds(n.lower.text) && text.holds(n.upper.text));
        if (n.kind == TypeKind::Entity)
            FUZZ_CHECK(n.target < s.entityCount());
        if (n.kind == TypeKind::Defined)
            FUZZ_CHECK(n.target < s.definedTypes().size());
        if (n.kind != TypeKind::Aggregate)
            break;
        FUZZ_CHECK(n.element.value() < t.value());
        t = n.element;
        FUZZ_CHECK(++steps < 100);
    }
    (void)s.typeText(t);
}

void checkSchema(const Schema &s, const Text &text)
{
    FUZZ_CHECK(text.holds(s.name()) && text.holds(s.versionId()));
    for (const Algorithm &a : s.algorithms())
        FUZZ_CHECK(text.holds(a.name) && text.holds(a.text) && text.holds(a.constrains));
    for (std::uint32_t i = 0; i < s.definedTypes().size(); ++i) {
        const DefinedTypeId id(i);
        const DefinedType &t = s.definedType(id);
        FUZZ_CHECK(text.holds(t.name));
        if (t.kind == DefinedType::Kind::Plain)
            checkType(s, t.underlying, text);
        for (const TypeRef r : s.selectTypes(id))
            checkType(s, r, text);
        for (const EntityId e : s.selectEntities(id))
            FUZZ_CHECK(e.value() < s.entityCount());
        for (const std::string_view item : s.enumerationItems(id))
            FUZZ_CHECK(text.holds(item));
        for (const Rule &r : s.whereRules(id))
            FUZZ_CHECK(text.holds(r.text) && text.holds(r.label));
    }
    for (std::uint32_t i = 0; i < s.entityCount(); ++i) {
        const EntityId id(i);
        const Entity &e = s.entity(id);
        FUZZ_CHECK(text.holds(e.name));
        FUZZ_CHECK(s.findEntity(e.name).has_value());
        for (const ExplicitAttribute &a : s.explicitAttributes(id))
            checkType(s, a.type, text);
        for (const DerivedAttribute &a : s.derivedAttributes(id)) {
            checkType(s, a.type, text);
            FUZZ_CHECK(text.holds(a.expression));
        }
        for (const InverseAttribute &a : s.inverseAttributes(id))
            FUZZ_CHECK(!a.entity || a.entity->value() < s.entityCount());
        for (const Rule &r : s.uniqueRules(id))
            FUZZ_CHECK(text.holds(r.text));
        for (const Rule &r : s.whereRules(id))
            FUZZ_CHECK(text.holds(r.text));

        const auto mine = s.attributes(id);
        for (const RecordAttribute &a : mine) {
            checkType(s, a.type, text);
            FUZZ_CHECK(a.declaredIn.value() < s.entityCount());
            FUZZ_CHECK(s.isA(id, a.declaredIn));
        }
        for (std::size_t a = 0; a < mine.size(); ++a)
            for (std::size_t b = a + 1; b < mine.size(); ++b)
                FUZZ_CHECK(mine[a].declaration != mine[b].declaration);
        for (const EntityId super : s.allSupertypes(id)) {
            FUZZ_CHECK(super != id); // cycles are cut
            const auto subs = s.allSubtypes(super);
            FUZZ_CHECK(std::find(subs.begin(), subs.end(), id) != subs.end());
            // The supertype's attributes, in its order, within this one's.
            auto at = mine.begin();
            for (const RecordAttribute &a : s.attributes(super)) {
                at = std::find_if(at, mine.end(), [&](const RecordAttribute &b) {
                    return b.declaration == a.declaration;
                });
                FUZZ_CHECK(at != mine.end());
            }
        }
        for (const EntityId sub : s.allSubtypes(id))
            FUZZ_CHECK(s.isA(sub, id));
        for (const EntityId super : s.supertypes(id)) {
            const auto subs = s.subtypes(super);
            FUZZ_CHECK(std::find(subs.begin(), subs.end(), id) != subs.end());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    const SchemaFile f = readExpress(bytes);
    const std::string_view all = f.text->text();
    const Text text{all, f.errors};
    std::size_t errors = 0;
    std::uint64_t previous = 0;
    for (const ExpressDiagnostic &d : f.diagnostics) {
        FUZZ_CHECK(d.offset <= all.size());
        FUZZ_CHECK(d.offset >= previous); // in text order
        previous = d.offset;
        if (d.fault != ExpressFault::TooManyDiagnostics) {
            const TextPlace want = placeOf(all, d.offset);
            FUZZ_CHECK(d.place.line == want.line && d.place.column == want.column);
            errors += d.severity() == kelvornis::step::Severity::Error;
        }
        (void)expressMessage(d);
    }
    FUZZ_CHECK(f.diagnostics.size() <= kMaxExpressDiagnostics + 1);
    FUZZ_CHECK(errors <= f.errors);
    FUZZ_CHECK(f.errors + f.warnings == 0 || !f.diagnostics.empty());
    for (const Schema &s : f.schemas)
        checkSchema(s, text);
    return 0;
}
