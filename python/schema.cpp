// The file's EXPRESS schema (File.schema, Schema, Entity) and the records' values by its names
// (Record.attributes, record.face_geometry, Record.is_a).

#include "python/module.h"

#include "core/englishmessages.h"
#include "step/graph/typeselection.h"
#include "step/schema/recordnames.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace kelvornis::python {

namespace {

using step::schema::EntityId;
using step::schema::FoundSchema;
using step::schema::Schema;

// An entity id means something only within its own schema, so the two are kept together. Sharing
// the found schema keeps it alive for as long as Python holds an Entity, even when the Schema
// object is gone.
struct EntityObject
{
    FoundPtr found;
    EntityId id;
    const Schema &schema() const { return *found->schema; }
};

// Copies the names into Python strings, so the list does not depend on the schema's lifetime.
py::list entityNameList(const Schema &s, std::span<const EntityId> ids)
{
    py::list out;
    for (const EntityId id : ids)
        out.append(py::str(std::string(s.entity(id).name)));
    return out;
}

// The last field names the entity that declares the attribute, which for an inherited one is a
// supertype and not e itself.
py::list entityAttributes(const EntityObject &e)
{
    const Schema &s = e.schema();
    py::list out;
    for (const step::schema::RecordAttribute &a : s.attributes(e.id))
        out.append(g_py->attribute(std::string(a.name), s.typeText(a.type), a.optional, a.derived,
                                   std::string(s.entity(a.declaredIn).name)));
    return out;
}

} // namespace

// The schema of the record's file, found when first asked for (with the GIL released) and
// kept; so is the failure to find it. Raises Error (naming what was looked for and where),
// FileError for a schema file that cannot be read.
std::shared_ptr<const step::schema::FoundSchema> foundSchema(const Data &data)
{
    {
        // The GIL goes before the mutex is taken, and on leaving the block the mutex is released
        // before the GIL is taken back. No thread thus waits for the GIL while holding the mutex,
        // which could deadlock. Nothing in this block may touch Python objects.
        py::gil_scoped_release release;
        std::lock_guard lock(data.schemaMutex);
        // One of the two fields is set after the first completed attempt, so the search runs once
        // per opened file. A schema file added after a failure is not noticed by the same Data.
        if (!data.schema && !data.schemaFailure) {
            try {
                data.schema = std::make_shared<const step::schema::FoundSchema>(
                    step::schema::findSchema(data.records.header().schemas, data.schemaSearch));
            } catch (const Exception &) {
                data.schemaFailure = std::current_exception();
            } catch (const std::bad_alloc &) {
                // Running out of memory is not stored as the failure, so a later call tries the
                // search again.
                throw EOutOfMemory();
            }
        }
    }
    // Rethrown outside the block, when the GIL is held again, as turning the exception into a
    // Python one requires. Each later call throws the same stored exception.
    if (data.schemaFailure)
        std::rethrow_exception(data.schemaFailure);
    return data.schema;
}

// The entity of that name (any letter case). Raises type with the closest names otherwise.
EntityId entityNamed(const FoundSchema &found, const std::string &name, PyObject *type)
{
    // The Python exception type is the caller's choice: is_a passes ArgumentError, while
    // schema[...] passes KeyError as a mapping should. The message with the suggestions is the
    // same for both.
    try {
        return step::schema::entityNamed(found, name);
    } catch (const ENoEntity &e) {
        raiseAs(type, englishMessageOf(e));
    }
}

// The record's values by their attributes' names, in the order written: a complex instance's
// parts one after the other, a name that two parts declare as "entity.name" for each. Raises
// Error without the schema or for a type it lacks, FormatError for values that do not match
// the entity's attributes.
py::dict recordAttributes(const Record &r)
{
    // The schema comes first, so without one the caller hears of that and not of a fault in the
    // record.
    const FoundPtr found = foundSchema(*r.data);
    const Schema &s = *found->schema;
    const step::Records &records = r.records();
    const step::ParameterView view = step::parametersOf(records, r.index);
    const std::vector<step::schema::NamedPart> parts = step::schema::namedParts(s, view);
    const std::string number = "#" + std::to_string(r.number());
    // Counts how often each attribute name occurs over all parts. The keys are views, so the names
    // they point to must stay in place until the dict is built.
    std::map<std::string_view, int, std::less<>> uses;
    for (const step::schema::NamedPart &part : parts) {
        if (part.type.empty())
            raiseError(g_py->formatError,
                       number
                           + ": values outside a parameter list (File.check() lists the "
                             "file's faults)");
        // Raising here is what allows the second loop to dereference part.entity without a test.
        if (!part.entity)
            raiseError(g_py->error, number + ": " + std::string(part.type)
                                        + " is no entity of schema " + std::string(s.name()) + " ("
                                        + found->path + ")");
        std::size_t named = 0;
        for (const step::schema::NamedValue &v : part.values) {
            if (v.attribute) {
                ++named;
                ++uses[v.name];
            }
        }
        // The number of attributes is recovered from the pairing. With 4 attributes and 3 values,
        // named is 3 and missing 1; with 5 values, named is 4 and missing 0. Both give 4 declared,
        // and the message sets that against the values written.
        const std::size_t declared = named + part.missing;
        if (named != part.values.size() || part.missing > 0)
            raiseError(g_py->formatError, number + ": " + std::string(part.type) + " writes "
                                              + std::to_string(part.values.size())
                                              + (part.values.size() == 1 ? " value" : " values")
                                              + " where schema " + std::string(s.name())
                                              + " declares " + std::to_string(declared)
                                              + (declared == 1 ? " attribute" : " attributes")
                                              + " (File.check() lists the file's faults)");
    }
    // A second pass is needed because a name's count is final only after all parts were seen: the
    // first part that declares a shared name must be qualified just as the later ones.
    py::dict out;
    for (const step::schema::NamedPart &part : parts) {
        for (const step::schema::NamedValue &v : part.values) {
            std::string key(v.name);
            // If parts a and b both declare name, the keys are 'a.name' and 'b.name', and plain
            // 'name' is absent. The prefix is the schema's spelling of the entity, not the
            // record's.
            if (uses[v.name] > 1)
                key = std::string(s.entity(*part.entity).name) + "." + key;
            out[py::str(key)] = nodeValue(r, view, v.node);
        }
    }
    return out;
}

// record.face_geometry: the attribute of that name, as the schema spells it or in another
// letter case. AttributeError for any other name, also without the schema (saying why).
py::object recordAttribute(const Record &r, const std::string &name)
{
    // Python calls __getattr__ only after normal lookup has failed. A schema attribute that shares
    // its name with a bound property, such as line or type, is therefore reached through
    // attributes instead.
    const std::string none = "'Record' object has no attribute '" + name + "'";
    // Python and its libraries probe objects for underscore names. These are refused at once,
    // without searching for a schema.
    if (name.empty() || name.front() == '_')
        raiseAs(PyExc_AttributeError, none);
    try {
        // Called only to turn a missing schema into AttributeError, which hasattr and getattr with
        // a default understand. recordAttributes asks again and gets the schema already kept.
        foundSchema(*r.data);
    } catch (const Exception &e) {
        raiseAs(PyExc_AttributeError, none + " (" + englishMessageOf(e) + ")");
    }
    // Builds the whole dict for a single name, so a fault in another attribute of the record
    // raises here as well. To read several attributes, take the dict once.
    const py::dict attributes = recordAttributes(r);
    // The exact spelling goes first, so a key that differs only in case cannot win over it.
    if (attributes.contains(name))
        return attributes[py::str(name)];
    std::string names;
    // Looks for the name in any case, so FACE_GEOMETRY finds face_geometry, and gathers the keys
    // on the way for the message. The list is complete only when nothing matched, which is when it
    // is used.
    for (const auto item : attributes) {
        const std::string key = item.first.cast<std::string>();
        // item.second is only borrowed from the dict, which dies on return, so the result must
        // take a reference of its own.
        if (step::schema::equalsCaseBlind(key, name))
            return py::reinterpret_borrow<py::object>(item.second);
        names += (names.empty() ? "" : ", ") + key;
    }
    raiseAs(PyExc_AttributeError, "#" + std::to_string(r.number()) + " "
                                      + std::string(r.records().typeName(r.records().type(r.index)))
                                      + " has no attribute '" + name + "' (its attributes: "
                                      + (names.empty() ? "none" : names) + ")");
}

// Looks at the record's type and not at its values, so it also answers for a record whose
// parameters are faulty. An unknown entity name raises rather than giving False, so a misspelling
// does not pass for a plain no.
bool recordIsA(const Record &r, const std::string &name)
{
    const FoundPtr found = foundSchema(*r.data);
    const EntityId entity = entityNamed(*found, name, g_py->argumentError.ptr());
    return step::schema::typeIsA(r.records(), *found->schema, r.records().type(r.index), entity);
}

// Neither class gets a constructor: an Entity comes from indexing a Schema. The properties hand
// out copies as Python strings and lists, so changing them leaves the schema as it was.
void bindSchema(py::module_ &m)
{
    py::class_<EntityObject>(
        m, "Entity", "An entity of a schema, as kelvornis-cli schema SCHEMA ENTITY describes it.")
        .def_property_readonly(
            "name", [](const EntityObject &e) { return std::string(e.schema().entity(e.id).name); },
            "Its name as the schema spells it: 'advanced_face', 'IfcWall'.")
        .def_property_readonly(
            "abstract", [](const EntityObject &e) { return e.schema().entity(e.id).abstract; },
            "Whether it is ABSTRACT: no record is of it alone.")
        .def_property_readonly("attributes", &entityAttributes,
                               "The attributes a record of it writes, in order (inherited ones "
                               "first), as Attribute tuples.")
        .def_property_readonly(
            "supertypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().supertypes(e.id));
            },
            "The entities of its SUBTYPE OF, in order.")
        .def_property_readonly(
            "all_supertypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().allSupertypes(e.id));
            },
            "Every supertype, at any depth, each once.")
        .def_property_readonly(
            "subtypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().subtypes(e.id));
            },
            "The entities that name it in SUBTYPE OF.")
        .def_property_readonly(
            "all_subtypes",
            [](const EntityObject &e) {
                return entityNameList(e.schema(), e.schema().allSubtypes(e.id));
            },
            "Every subtype, at any depth, each once.")
        .def("__repr__", [](const EntityObject &e) {
            return "<kelvornis.Entity " + std::string(e.schema().entity(e.id).name) + ">";
        });

    py::class_<SchemaObject>(
        m, "Schema",
        R"(The EXPRESS schema a file names (File.schema): its entities by name (schema['ADVANCED_FACE'],
any letter case), their attributes, supertypes and subtypes.)")
        .def_property_readonly(
            "name", [](const SchemaObject &s) { return std::string(s.schema().name()); },
            "The schema's name as its file spells it: 'AUTOMOTIVE_DESIGN'.")
        .def_property_readonly(
            "path", [](const SchemaObject &s) { return fsText(s.found->path); },
            "The schema file it was read from.")
        .def_property_readonly(
            "entities",
            [](const SchemaObject &s) {
                py::list out;
                for (const step::schema::Entity &e : s.schema().entities())
                    out.append(py::str(std::string(e.name)));
                return out;
            },
            "The names of its entities, in the schema's order.")
        .def(
            "__getitem__",
            [](const SchemaObject &s, const std::string &name) {
                // The Entity shares s.found, so it stays usable after the Schema object it came
                // from is gone.
                return EntityObject{s.found, entityNamed(*s.found, name, PyExc_KeyError)};
            },
            py::arg("entity"))
        .def("__contains__",
             [](const SchemaObject &s, const py::object &name) {
                 // The type test must come first, since the cast would throw for a value that is
                 // not a str. So 5 in schema is simply False.
                 return py::isinstance<py::str>(name)
                        && s.schema().findEntity(name.cast<std::string>()).has_value();
             })
        .def("__len__", [](const SchemaObject &s) { return s.schema().entityCount(); })
        .def("__repr__", [](const SchemaObject &s) {
            // Formatting is left to Python because fsText gives a Python object for the path, not
            // a C++ string to concatenate.
            return py::str("<kelvornis.Schema {} from {}>")
                .format(std::string(s.schema().name()), fsText(s.found->path));
        });
}

} // namespace kelvornis::python
