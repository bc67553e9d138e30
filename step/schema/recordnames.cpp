/*
 * Matches what a record writes with what the schema declares. namedParts pairs values with
 * attributes by position within each part, while the type queries look up a type's name, or the
 * names of its parts, and ask the schema about subtypes. The results point into the schema, so it
 * must outlive them.
 */
#include "step/schema/recordnames.h"

namespace kelvornis::step::schema {

std::vector<NamedPart> namedParts(const Schema &schema, const ParameterView &view)
{
    std::vector<NamedPart> parts;
    const auto entities = view.entities();
    parts.reserve(entities.size());
    // Values a record writes after its list make a part of no type; they do not make the record
    // a complex instance.
    std::size_t typed = 0;
    for (const ParameterView::Entity &e : entities)
        typed += e.type.empty() ? 0u : 1u;
    // Two typed parts or more make a complex instance; one typed part with a stray untyped list
    // stays simple and keeps its inherited attributes.
    const bool complex = typed > 1;
    for (const ParameterView::Entity &e : entities) {
        NamedPart part;
        part.type = e.type;
        part.entity = e.type.empty() ? std::nullopt : schema.findEntity(e.type);
        // A complex instance's part writes only what its own entity declares: its supertypes'
        // attributes are written by their own parts.
        std::vector<const RecordAttribute *> attributes;
        // Without a known entity the attributes stay empty, so the values are kept unnamed and
        // missing stays 0.
        if (part.entity) {
            for (const RecordAttribute &a : schema.attributes(*part.entity)) {
                if (!complex || a.declaredIn == *part.entity)
                    attributes.push_back(&a);
            }
        }
        std::size_t k = 0;
        // Stepping to view.end(c) passes over all that is nested in c, so an inner list counts as
        // one value.
        for (std::uint32_t c = view.firstChild(e.list); c < view.end(e.list); c = view.end(c)) {
            NamedValue v;
            v.node = c;
            if (k < attributes.size()) {
                v.attribute = attributes[k];
                v.name = attributes[k]->name;
            }
            part.values.push_back(v);
            ++k;
        }
        // With 5 attributes and 3 values, missing is 2.
        if (k < attributes.size())
            part.missing = static_cast<std::uint32_t>(attributes.size() - k);
        parts.push_back(std::move(part));
    }
    return parts;
}

bool typeIsA(const Records &records, const Schema &schema, TypeId t, EntityId entity)
{
    const auto isA = [&](TypeId simple) {
        const auto id = schema.findEntity(records.typeName(simple));
        return id && schema.isA(*id, entity);
    };
    // No parts means a simple type, tested by its own name.
    const auto parts = records.typeParts(t);
    if (parts.empty())
        return isA(t);
    for (const TypeId p : parts) {
        if (isA(p))
            return true;
    }
    return false;
}

std::vector<TypeId> typesOfEntity(const Records &records, const Schema &schema, EntityId entity)
{
    std::vector<TypeId> out;
    for (const TypeId t : records.typeIds()) {
        if (typeIsA(records, schema, t, entity))
            out.push_back(t);
    }
    return out;
}

} // namespace kelvornis::step::schema
