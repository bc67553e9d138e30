// kelvornis-cli schema [FILE|SCHEMA] [ENTITY]: which schema a file uses and where it was found;
// for an entity, what its records write and how it sits among the others.

#include "cli/commands.h"
#include "step/schema/schemasearch.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>

namespace kelvornis::cli {

namespace {

using namespace step::schema;

// What the command line gives for schema. The two positional arguments are kept as typed: what
// target stands for, and whether it is really an entity's name, is decided in runSchema.
struct SchemaOptions
{
    std::string target; // a STEP file, or a schema's name
    std::string entity;
    std::string schemaFile;
    std::vector<std::string> schemaDirs;
    bool json = false;
};

// Copies the names in the order of ids, so the result can be handed to JSON or to joined without
// regard to how the schema stores them.
std::vector<std::string> entityNames(const Schema &s, std::span<const EntityId> ids)
{
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const EntityId id : ids)
        out.emplace_back(s.entity(id).name);
    return out;
}

// An empty list becomes "-", so that a line such as "subtypes: " still shows that there are none.
std::string joined(const std::vector<std::string> &items)
{
    if (items.empty())
        return "-";
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// An expression of the schema on one line: its line breaks and runs of blanks as one blank.
std::string oneLine(std::string_view text)
{
    std::string out;
    // A blank is remembered and written only before the next visible character, which also drops
    // blanks at both ends: "  a\n  + b " becomes "a + b".
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The words before the entity's name in an inverse attribute's type. The result ends in a blank,
// so the name can be appended directly; without an aggregate it is empty and the name stands
// alone.
std::string aggregateText(AggregateKind k, const Bound &lower, const Bound &upper)
{
    if (k == AggregateKind::None)
        return "";
    std::string out = k == AggregateKind::Set ? "SET" : "BAG";
    // The lower bound decides for both: when it is absent, upper is not looked at. With the texts
    // "0" and "?" the result is "SET [0:?] OF ".
    if (lower.kind != Bound::Kind::Absent)
        out += " [" + std::string(lower.text) + ":" + std::string(upper.text) + "]";
    return out + " OF ";
}

// Each derived and inverse attribute of the entity and of its supertypes, supertypes' first.
template<typename Visit> void eachInherited(const Schema &s, EntityId id, Visit &&visit)
{
    // The list is walked from its end to its start, and the entity itself is visited after it, so
    // its own attributes come last.
    const auto supers = s.allSupertypes(id);
    for (auto it = supers.rbegin(); it != supers.rend(); ++it)
        visit(*it);
    visit(id);
}

// Settles in turn what the arguments mean, which schema applies and which entity is asked for, and
// then builds the output as one string. A usage error or an unknown entity throws before anything
// is written to the standard output.
int runSchema(const SchemaOptions &options)
{
    return reportingFailures([&] {
        SchemaSearch search;
        search.file = options.schemaFile;
        search.directories = options.schemaDirs;
        std::string entity = options.entity;

        // What the first argument is: a file whose FILE_SCHEMA names the schema, or the name.
        std::vector<std::string> fileSchemas;
        std::string stepFile;
        std::error_code ec;
        // The overload with ec does not throw, so a path that cannot be examined counts as not
        // existing. A mistyped file name is therefore taken for a schema's name further down.
        const bool exists
            = !options.target.empty() && std::filesystem::exists(filePath(options.target), ec);
        // An explicit --schema takes precedence: with it, an existing target is read as a STEP
        // file whatever its name.
        if (exists && search.file.empty() && isSchemaFileName(options.target)) {
            // An EXPRESS file given where a STEP file may stand: as --schema.
            search.file = options.target;
        } else if (exists) {
            stepFile = options.target;
            // Just the header is needed; the schema names are assigned to fileSchemas because the
            // records go away at the end of this statement.
            fileSchemas = readRecords(stepFile).header().schemas;
        } else if (!options.target.empty()) {
            fileSchemas.push_back(options.target);
        } else if (search.file.empty()) {
            throw UsageError("schema needs a FILE, a SCHEMA name or --schema FILE");
        }
        FoundSchema found;
        // True when --schema comes with one name that is no existing file and no ENTITY follows,
        // so the name could mean either. With "--schema a.exp x y" there is no doubt: x is the
        // schema, y the entity, and the other branch applies.
        if (!search.file.empty() && stepFile.empty() && entity.empty() && !fileSchemas.empty()) {
            // --schema FILE NAME: NAME is a schema of that file, or else an entity of its schema.
            found = findSchema({}, search);
            // A schema's name wins over an entity's. If the file has no schema of that name, the
            // schema that findSchema chose stays and the name is looked up as an entity below,
            // where an unknown one is reported.
            if (found.file->find(fileSchemas.front()) != nullptr) {
                found.schema = found.file->find(fileSchemas.front());
                found.name = fileSchemas.front();
            } else {
                entity = fileSchemas.front();
            }
        } else {
            // fileSchemas is empty here when just a schema file was given; the choice is then left
            // to findSchema.
            found = findSchema(fileSchemas, search);
        }
        // A reference into what found holds, so found must stay alive and unchanged for as long as
        // s is used.
        const Schema &s = *found.schema;

        // The schema file's own faults: on stderr, as check reports a file's.
        for (const ExpressDiagnostic &d : found.file->diagnostics) {
            std::cerr << found.path << ':' << d.place.line.value() << ':' << d.place.column << ": "
                      << (d.severity() == step::Severity::Error ? "error: " : "warning: ")
                      << expressMessage(d) << '\n';
        }
        // Errors in the schema file give status 1 although the output is still printed in full;
        // warnings alone leave it at 0.
        const int status = found.file->errors > 0 ? 1 : 0;

        // Stays empty when no entity was asked for; both output branches test it to choose between
        // the entity's details and the plain summary.
        std::optional<EntityId> id;
        if (!entity.empty()) {
            id = s.findEntity(entity);
            if (!id) {
                std::string closest;
                // The first name brings the "; closest: " with it and later ones a comma, so the
                // message reads "; closest: A, B", or has no such part when nothing is close.
                for (const EntityId c : s.closestEntities(entity))
                    closest
                        += (closest.empty() ? "; closest: " : ", ") + std::string(s.entity(c).name);
                throw Exception("no entity " + entity + " in schema " + std::string(s.name()) + " ("
                                + found.path + closest + ")");
            }
        }

        std::string out;
        if (options.json) {
            nlohmann::ordered_json j;
            // These two keys are left out when no STEP file was read, unlike conformance_class
            // below, which is null when it does not apply.
            if (!stepFile.empty()) {
                j["file"] = stepFile;
                j["file_schema"] = fileSchemas;
            }
            j["schema"] = std::string(s.name());
            // s.name() is the schema itself; found.name is the name it was found by, shown just
            // when that names a conformance class.
            j["conformance_class"] = found.conformanceClass ? nlohmann::ordered_json(found.name)
                                                            : nlohmann::ordered_json();
            j["schema_file"] = found.path;
            j["entities"] = s.entityCount();
            j["types"] = s.definedTypes().size();
            j["schema_errors"] = found.file->errors;
            j["schema_warnings"] = found.file->warnings;
            if (id) {
                const Entity &e = s.entity(*id);
                nlohmann::ordered_json je;
                je["name"] = std::string(e.name);
                je["abstract"] = e.abstract;
                je["supertypes"] = entityNames(s, s.supertypes(*id));
                je["all_supertypes"] = entityNames(s, s.allSupertypes(*id));
                je["subtypes"] = entityNames(s, s.subtypes(*id));
                je["all_subtypes"] = entityNames(s, s.allSubtypes(*id));
                nlohmann::ordered_json attrs = nlohmann::ordered_json::array();
                for (const RecordAttribute &a : s.attributes(*id)) {
                    nlohmann::ordered_json ja;
                    ja["name"] = std::string(a.name);
                    ja["type"] = s.typeText(a.type);
                    ja["optional"] = a.optional;
                    ja["derived"] = a.derived;
                    ja["declared_in"] = std::string(s.entity(a.declaredIn).name);
                    // Null when no other entity derives the attribute; redeclared_in works the
                    // same way, and the two are independent here.
                    ja["derived_in"]
                        = a.derivedIn
                              ? nlohmann::ordered_json(std::string(s.entity(*a.derivedIn).name))
                              : nlohmann::ordered_json();
                    ja["redeclared_in"]
                        = a.redeclaredIn
                              ? nlohmann::ordered_json(std::string(s.entity(*a.redeclaredIn).name))
                              : nlohmann::ordered_json();
                    attrs.push_back(std::move(ja));
                }
                je["attributes"] = std::move(attrs);
                nlohmann::ordered_json derived = nlohmann::ordered_json::array();
                nlohmann::ordered_json inverse = nlohmann::ordered_json::array();
                // One walk fills both arrays, so each follows the order of eachInherited, and
                // declared_in names the entity being visited.
                eachInherited(s, *id, [&](EntityId in) {
                    for (const DerivedAttribute &a : s.derivedAttributes(in)) {
                        // nlohmann turns a braced list into an object when each element is a pair
                        // that starts with a string; an element of another shape would make it an
                        // array.
                        derived.push_back({{"name", std::string(a.name)},
                                           {"type", s.typeText(a.type)},
                                           {"expression", oneLine(a.expression)},
                                           {"declared_in", std::string(s.entity(in).name)},
                                           {"redeclares", a.redeclaration.redeclares()}});
                    }
                    for (const InverseAttribute &a : s.inverseAttributes(in)) {
                        inverse.push_back({{"name", std::string(a.name)},
                                           {"type", aggregateText(a.aggregate, a.lower, a.upper)
                                                        + std::string(a.entityName)},
                                           {"for", std::string(a.forAttribute)},
                                           {"declared_in", std::string(s.entity(in).name)}});
                    }
                });
                je["derived"] = std::move(derived);
                je["inverse"] = std::move(inverse);
                j["entity"] = std::move(je);
            }
            // As the schema file's text may hold bytes that are not UTF-8, the replace handler
            // writes U+FFFD for them where dump would otherwise throw.
            out = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        } else {
            if (!stepFile.empty()) {
                out += "file: " + stepFile + "\n";
                out += "file schema: " + joined(fileSchemas) + "\n";
            }
            out += "schema: " + std::string(s.name());
            if (found.conformanceClass)
                out += " (" + found.name + " is a conformance class of it)";
            out += "\n";
            out += "found in: " + found.path + "\n";
            if (!id) {
                out += "entities: " + std::to_string(s.entityCount()) + "\n";
                out += "types: " + std::to_string(s.definedTypes().size()) + "\n";
            } else {
                const Entity &e = s.entity(*id);
                out += "\nentity: " + std::string(e.name) + (e.abstract ? " (abstract)" : "")
                       + "\n";
                out += "supertypes: " + joined(entityNames(s, s.supertypes(*id))) + "\n";
                out += "all supertypes: " + joined(entityNames(s, s.allSupertypes(*id))) + "\n";
                out += "subtypes: " + joined(entityNames(s, s.subtypes(*id))) + "\n";
                out += "all subtypes: " + joined(entityNames(s, s.allSubtypes(*id))) + "\n";
                out += "attributes, as a record writes them:\n";
                // Counts from 1, so the number shown is the attribute's position among the values
                // of a record.
                std::size_t n = 0;
                for (const RecordAttribute &a : s.attributes(*id)) {
                    // The asterisk is what a STEP record itself writes in place of a derived
                    // attribute's value.
                    out += "  " + std::to_string(++n) + " " + std::string(a.name)
                           + (a.derived ? " *" : "") + ": " + (a.optional ? "OPTIONAL " : "")
                           + s.typeText(a.type) + "  (" + std::string(s.entity(a.declaredIn).name);
                    // One note at most: an attribute that is both derived and redeclared shows
                    // where it is derived. The JSON output gives both.
                    if (a.derivedIn)
                        out += "; derived in " + std::string(s.entity(*a.derivedIn).name);
                    else if (a.redeclaredIn)
                        out += "; redeclared in " + std::string(s.entity(*a.redeclaredIn).name);
                    out += ")\n";
                }
                // Collected apart, because one walk finds both kinds entity by entity while the
                // output lists all derived attributes before the inverse ones.
                std::string derived;
                std::string inverse;
                eachInherited(s, *id, [&](EntityId in) {
                    for (const DerivedAttribute &a : s.derivedAttributes(in))
                        derived += "  " + std::string(a.name) + ": " + s.typeText(a.type)
                                   + " := " + oneLine(a.expression) + "  ("
                                   + std::string(s.entity(in).name) + ")\n";
                    for (const InverseAttribute &a : s.inverseAttributes(in))
                        inverse += "  " + std::string(a.name) + ": "
                                   + aggregateText(a.aggregate, a.lower, a.upper)
                                   + std::string(a.entityName) + " FOR "
                                   + std::string(a.forAttribute) + "  ("
                                   + std::string(s.entity(in).name) + ")\n";
                });
                // An empty section keeps its heading with a "-" below it, as joined does for
                // lists.
                out += "derived:\n" + (derived.empty() ? "  -\n" : derived);
                out += "inverse:\n" + (inverse.empty() ? "  -\n" : inverse);
            }
        }
        writeOut(out);
        return status;
    });
}

} // namespace

// Declares the arguments and returns the subcommand with the action to run after parsing. No
// argument is marked as required, since --schema can take the place of the first one; runSchema
// itself reports when both are missing.
Command addSchemaCommand(CLI::App &app)
{
    // Held by a shared pointer that the action copies: the parser fills the fields after this
    // function has returned.
    auto options = std::make_shared<SchemaOptions>();
    auto *sub = app.add_subcommand(
        "schema", "The schema FILE uses (or SCHEMA) and where it was found; with ENTITY, the "
                  "attributes a record of it writes, its derived and inverse attributes, "
                  "supertypes and subtypes.");
    sub->add_option("FILE|SCHEMA", options->target,
                    "A STEP file (its FILE_SCHEMA names the schema) or a schema's name");
    sub->add_option("ENTITY", options->entity, "An entity of the schema (any letter case)");
    sub->add_option("--schema", options->schemaFile,
                    "Use this EXPRESS file, whatever the file names")
        ->option_text("FILE");
    // An option bound to a vector would otherwise go on taking the arguments after it. With extra
    // arguments off, "--schemas DIR FILE" leaves FILE as the target, and each further directory
    // needs its own --schemas.
    sub->add_option("--schemas", options->schemaDirs,
                    "Look for schema files (*.exp) here first (may be repeated)")
        ->option_text("DIR")
        ->allow_extra_args(false);
    sub->add_flag("--json", options->json, "Print one JSON object");
    sub->footer("Schema files are looked for in --schemas DIR, then KELVORNIS_SCHEMAS, "
                "$XDG_DATA_HOME/kelvornis/schemas (~/.local/share/kelvornis/schemas) and "
                "$XDG_DATA_DIRS/kelvornis/schemas (/usr/local/share, /usr/share).");
    return {sub, [options] { return runSchema(*options); }};
}

} // namespace kelvornis::cli
