#pragma once

// The records of some types as a front end asks for them (kelvornis-cli find TYPE..., and
// File.by_type()): each name as written or, by the file's schema, as an entity with every subtype;
// a name no record has noted with the closest names, an entity the schema lacks refused. Each
// front end only converts its arguments and shows the notes its way.

#include "step/read/records.h"
#include "step/schema/schemasearch.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvornis::step::schema {

struct TypeQuery
{
    std::vector<std::string> names;
    // Set: each name is an entity of this schema, found with its subtypes (also as a part of a
    // complex instance). Else a type as written (see typesMatching).
    const FoundSchema *schema = nullptr;
    std::string file; // the file read, as named in the notes
    // Called, as the names are taken in turn, for each that no record has: "no record is of type
    // X in part.stp (closest: A, B)", "no record is of type X or a subtype of it in part.stp".
    std::function<void(const std::string &)> note;
};

// The records of the names' types, each once, in file order. Throws ENoEntity for a name the
// schema lacks (the notes of the names before it given), EOutOfMemory.
std::vector<RecordIndex> recordsOfTypeNames(const Records &records, const TypeQuery &query);

// The entity of that name (any letter case). Throws ENoEntity with the closest names otherwise.
EntityId entityNamed(const FoundSchema &found, const std::string &name);

} // namespace kelvornis::step::schema
