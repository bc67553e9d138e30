/*
 * Turns the type names a caller asks for into the records of those types. Each name becomes a list
 * of type ids, either through the schema's entities or by the names as written, and the merged ids
 * then fetch the records in one go. A name without records only leads to a note, while a name the
 * schema lacks ends the call with an exception.
 */
#include "step/graph/typeselection.h"

#include "core/exceptions.h"
#include "step/graph/navigate.h"
#include "step/schema/recordnames.h"

#include <algorithm>

namespace kelvornis::step::schema {

EntityId entityNamed(const FoundSchema &found, const std::string &name)
{
    const Schema &s = *found.schema;
    if (const auto id = s.findEntity(name))
        return *id;
    std::vector<std::string> closest;
    for (const EntityId c : s.closestEntities(name))
        closest.emplace_back(s.entity(c).name);
    throw ENoEntity(name, std::string(s.name()), found.path, std::move(closest));
}

std::vector<RecordIndex> recordsOfTypeNames(const Records &records, const TypeQuery &query)
{
    // The wrapper spans the whole body, so memory running out while a note is built is reported
    // the same way as in the search.
    return outOfMemoryAsException([&] {
        std::vector<TypeId> types;
        for (const std::string &name : query.names) {
            const std::vector<TypeId> matching
                = query.schema ? typesOfEntity(records, *query.schema->schema,
                                               entityNamed(*query.schema, name))
                               : typesMatching(records, name);
            if (matching.empty() && query.note) {
                std::string note = "no record is of type " + name;
                if (query.schema) {
                    note += " or a subtype of it in " + query.file;
                } else {
                    note += " in " + query.file;
                    const auto closest = closestTypeNames(records, name);
                    for (std::size_t i = 0; i < closest.size(); ++i)
                        note += (i == 0 ? " (closest: " : ", ") + std::string(closest[i]);
                    if (!closest.empty())
                        note += ")";
                }
                query.note(note);
            }
            types.insert(types.end(), matching.begin(), matching.end());
        }
        // Two names can match the same type, such as an entity and its supertype, so the ids are
        // made unique before the records are fetched.
        std::sort(types.begin(), types.end());
        types.erase(std::unique(types.begin(), types.end()), types.end());
        return recordsOfTypes(records, types);
    });
}

} // namespace kelvornis::step::schema
