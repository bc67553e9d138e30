#pragma once

// A record's values by the names the schema gives them, and the record types that are an entity
// or one of its subtypes: what show, find --subtypes and the Python module ask of a schema about
// the records of a file. Types are matched without regard to letter case (the file writes
// CARTESIAN_POINT, the schema declares cartesian_point).

#include "step/read/parameters.h"
#include "step/read/records.h"
#include "step/schema/schema.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvornis::step::schema {

// One value a part of a record writes, with the attribute it stands for.
struct NamedValue
{
    // The attribute's name as the schema spells it; empty for a value beyond the attributes the
    // entity declares (a fault of the file; the value is kept, not dropped).
    std::string_view name;
    const RecordAttribute *attribute = nullptr; // null for such a value
    std::uint32_t node = 0;                     // the value's node in the ParameterView
};

// A part of a record: the record itself for a simple one, each partial entity of a complex one.
struct NamedPart
{
    std::string_view type;          // as the file writes it
    std::optional<EntityId> entity; // nothing when the schema has no entity of that name
    std::vector<NamedValue> values; // in the order written
    // The attributes the entity declares that the record leaves out (a fault of the file).
    std::uint32_t missing = 0;
};

// The parts of view (a record's parameters) with their values named. A simple record's values
// are its entity's attributes in the order records write them (inherited ones first); a complex
// instance's part writes the attributes its own entity declares. O(nodes + attributes); throws
// std::bad_alloc only.
std::vector<NamedPart> namedParts(const Schema &schema, const ParameterView &view);

// The file's types (simple ones, and complex instances' combinations) that are entity or a
// subtype of it, or that have such a part. O(types + their parts); throws std::bad_alloc.
std::vector<TypeId> typesOfEntity(const Records &records, const Schema &schema, EntityId entity);

// Whether a record of type t is entity or a subtype of it (for a combination: one of its parts
// is). O(parts * supertypes); throws nothing.
bool typeIsA(const Records &records, const Schema &schema, TypeId t, EntityId entity);

} // namespace kelvornis::step::schema
