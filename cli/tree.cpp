// kelvornis-cli tree FILE: the product structure as the file writes it, from its roots: each
// product definition with its product's id, name and description, its shapes with their solids
// and shells, and each use's placement in millimetres; --bom: the flat parts list with
// quantities. Faults of the structure are listed after it, worded here.

#include "cli/commands.h"
#include "core/numbertext.h"
#include "core/textplaces.h"
#include "step/model/products.h"
#include "step/model/structurewords.h"
#include "step/read/entities.h"
#include "step/read/namedentities.h"
#include "step/read/printable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace kelvornis::cli {

namespace {

using Json = nlohmann::ordered_json;

// Turns a STEP file's product structure into one string, as text or JSON, and writes it out in a
// single call. The command's flags fill a shared options object, and runTree reads the records,
// derives the structure from them and words its faults once, whichever form is asked for. It then
// either expands the occurrence tree or computes the flat parts list, and one of four formatters
// renders the result. The formatters only read: they follow indices from occurrences, uses and
// parts-list lines into the structure's vectors, and turn record indices into the file's own
// instance numbers.
struct TreeOptions
{
    std::string file;
    bool bom = false;
    bool json = false;
};

// Deeper levels are indented as this one, with their depth said.
constexpr std::size_t kMaxIndent = 40;

// Takes the number without a check, so r must be a record that has one. Fields that may hold
// step::kUndefined go through numberOrNull instead.
std::uint64_t num(const step::Records &records, step::RecordIndex r)
{
    return records.number(r).value();
}

// Null stands for a reference the file does not give. step::kUndefined marks a missing record
// index, while step::kNone, tested elsewhere here, marks a missing index into the structure's own
// vectors; the two are not interchangeable.
Json numberOrNull(const step::Records &records, step::RecordIndex r)
{
    return r == step::kUndefined ? Json() : Json(num(records, r));
}

// Writes all four rows, read row by row: element (i, j) is m[4 * i + j], so row 1, column 3 is
// m[7].
Json matrix(const step::Matrix4 &m)
{
    Json rows = Json::array();
    for (std::size_t i = 0; i < 4; ++i) {
        Json row = Json::array();
        for (std::size_t j = 0; j < 4; ++j) {
            // The noise of a computed rotation is no part of the placement written.
            const double x = m[4 * i + j];
            // Also turns a negative zero into a plain one, so that it is not printed as -0.
            row.push_back(std::abs(x) < 1e-12 ? 0.0 : x);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Compares within the same 1e-12 that the printing functions round to zero, so a placement that
// differs from the identity by rounding noise alone is not printed by treeText.
bool isIdentity(const step::Matrix4 &m)
{
    for (std::size_t i = 0; i < 16; ++i) {
        if (std::abs(m[i] - step::kIdentity[i]) > 1e-12)
            return false;
    }
    return true;
}

// Joins the records as "#20, #21"; an empty list gives an empty string, which is why shapesText
// tests for emptiness before it writes a heading.
std::string numbers(const step::Records &records, const std::vector<step::RecordIndex> &rs)
{
    std::string out;
    for (const step::RecordIndex r : rs) {
        if (!out.empty())
            out += ", ";
        out += step::hashNumber(records, r);
    }
    return out;
}

// "#22 P-A 'Part A'"
std::string label(const step::Records &records, const step::ProductDefinition &d)
{
    std::string out = step::hashNumber(records, d.definition);
    out += ' ';
    out += d.id.empty() ? "-" : step::printableString(d.id);
    out += " '" + step::printableString(d.name) + "'";
    return out;
}

// Builds for example "shape #10 (unit unknown), #11 (unit unknown); solids #20, #21; shells #30".
// Solids and shells are gathered over all shapes of the definition and listed once after them, so
// the text does not say which shape holds which; shapeJson keeps them apart.
std::string shapesText(const step::Records &records, const step::ProductStructure &s,
                       const step::ProductDefinition &d)
{
    std::string out;
    std::vector<step::RecordIndex> solids;
    std::vector<step::RecordIndex> shells;
    for (const std::size_t i : d.shapes) {
        const step::ShapeRepresentation &shape = s.shapes[i];
        // The word "shape" is written once, before the first entry; out is still empty only then.
        out += out.empty() ? "shape " : ", ";
        out += step::hashNumber(records, shape.record);
        // A conversion factor that is not above zero means the unit could not be settled, and
        // lengthUnit is not shown then. shapeJson applies the same test.
        out += " (" + (shape.millimetres > 0 ? shape.lengthUnit : std::string("unit unknown"))
               + ")";
        solids.insert(solids.end(), shape.solids.begin(), shape.solids.end());
        shells.insert(shells.end(), shape.shells.begin(), shape.shells.end());
    }
    if (out.empty())
        out = "no shape";
    if (!solids.empty())
        out += "; solids " + numbers(records, solids);
    if (!shells.empty())
        out += "; shells " + numbers(records, shells);
    return out;
}

// Writes the upper three rows as "[a b c d; e f g h; i j k l]"; the fourth row is left out, while
// the JSON form has it.
std::string placementText(const step::Matrix4 &m)
{
    std::string out = "[";
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            const double x = m[4 * i + j];
            appendNumber(out, std::abs(x) < 1e-12 ? 0.0 : x);
            // After columns 0 to 2 comes a space. After column 3 comes "; " for rows 0 and 1, and
            // the closing bracket for row 2.
            out += j < 3 ? " " : (i < 2 ? "; " : "]");
        }
    }
    return out;
}

// The worded faults and their places are parallel to the structure's diagnostics: index i means
// the same fault in all three. Sorting or filtering one of them alone would pair messages with the
// wrong lines.
struct Faults
{
    std::vector<step::Worded> worded;
    std::vector<TextPlace> places;
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

// Words each diagnostic and notes where its record begins in the text, then has all the offsets
// turned into lines and columns by one call. The structure must be the one read from these
// records.
Faults faultsOf(const step::Records &records, const step::ProductStructure &s)
{
    Faults f;
    std::vector<std::uint64_t> offsets;
    for (const step::StructureDiagnostic &d : s.diagnostics) {
        f.worded.push_back(step::word(records, d));
        offsets.push_back(records.begin(d.record));
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // reaches the field.
        ++(f.worded.back().error ? f.errors : f.warnings);
    }
    f.places = placesOf(records.text(), offsets);
    return f;
}

// Takes the structure again because the record and the raw arguments are in its diagnostics and
// not in Faults. s must therefore be the structure f was made from.
Json faultsJson(const step::Records &records, const step::ProductStructure &s, const Faults &f)
{
    Json out = Json::array();
    for (std::size_t i = 0; i < f.worded.size(); ++i) {
        Json o;
        o["fault"] = f.worded[i].name;
        o["severity"] = f.worded[i].error ? "error" : "warning";
        o["record"] = num(records, s.diagnostics[i].record);
        o["line"] = f.places[i].line.value();
        o["message"] = f.worded[i].message;
        o["args"] = s.diagnostics[i].args;
        out.push_back(std::move(o));
    }
    return out;
}

// One line per fault, as compilers write them: "part.stp:12:3: error: ...", so that editors and
// scripts can find the place.
std::string faultsText(const std::string &file, const Faults &f)
{
    std::string out;
    for (std::size_t i = 0; i < f.worded.size(); ++i) {
        out += file + ":" + std::to_string(f.places[i].line.value()) + ":"
               + std::to_string(f.places[i].column) + ": "
               + (f.worded[i].error ? "error: " : "warning: ") + f.worded[i].message + "\n";
    }
    return out;
}

// Prints the occurrences in the order of tree.nodes and shows the nesting by indentation alone, so
// it relies on each parent standing directly before its own subtree.
std::string treeText(const TreeOptions &options, const step::Records &records,
                     const step::ProductStructure &s, const step::OccurrenceTree &tree,
                     const Faults &f)
{
    std::string out;
    for (const step::Occurrence &o : tree.nodes) {
        const step::ProductDefinition &d = s.definitions[o.definition];
        // Caps the indent at 80 spaces, so that a very deep tree does not grow each line with its
        // depth. An occurrence at depth 45 gets 80 spaces and then "(depth 45) ".
        out.append(2 * std::min(o.depth, kMaxIndent), ' ');
        if (o.depth > kMaxIndent)
            out += "(depth " + std::to_string(o.depth) + ") ";
        out += label(records, d);
        // An occurrence without a use, such as a root, has no quantity or placement to show.
        if (o.usage != step::kNone) {
            const step::Usage &u = s.usages[o.usage];
            out += " via " + step::hashNumber(records, u.record);
            // Only what departs from the plain case is said: a quantity of 1 and an identity
            // placement are left out, while a use without a placement is marked, so that it is not
            // taken for one placed at the origin.
            if (u.quantity != 1) {
                out += " x";
                appendNumber(out, u.quantity);
            }
            if (!u.placed)
                out += " unplaced";
            else if (!isIdentity(u.placement))
                out += " at " + placementText(u.placement);
        }
        out += ": " + shapesText(records, s, d);
        if (o.cycle)
            out += " (closes a cycle: not followed)";
        if (o.cut)
            out += " (its uses are listed above)";
        out += '\n';
        // An occurrence that is not expanded skips its unresolved uses as well; otherwise they
        // would be repeated wherever the definition turns up again.
        if (!o.cycle && !o.cut) {
            // Uses that lead to no definition stand under their parent too, named by the fault.
            for (const std::size_t ui : d.unresolved) {
                // One level deeper than the parent, under the same cap. These lines come before
                // the lines of the parent's resolved uses, which are occurrences of their own
                // later in the loop.
                out.append(2 * std::min(o.depth + 1, kMaxIndent), ' ');
                out += step::hashNumber(records, s.usages[ui].record) + ' ' + s.usages[ui].type
                       + ": names no product definition\n";
            }
        }
    }
    if (tree.limited)
        out += "(the tree is larger than a million occurrences: each definition's uses are listed"
               " once)\n";
    out += faultsText(options.file, f);
    // The counts are those of the structure, not of the printed lines: a definition used five
    // times is counted once here.
    out += counted(s.definitions.size(), "product definition", "product definitions") + ", "
           + counted(s.usages.size(), "use", "uses") + ", "
           + counted(s.roots.size(), "root", "roots") + "; " + counted(f.errors, "error", "errors")
           + ", " + counted(f.warnings, "warning", "warnings") + "\n";
    return out;
}

// A Json without a value is null and becomes an object at its first key. Keys keep the order of
// these assignments, so moving a line changes the output.
Json shapeJson(const step::Records &records, const step::ShapeRepresentation &shape)
{
    Json o;
    o["representation"] = num(records, shape.record);
    o["type"] = shape.type;
    o["name"] = shape.name;
    // Unit and factor are null together, so a reader cannot mistake an unknown unit for a factor
    // of 0.
    o["unit"] = shape.millimetres > 0 ? Json(shape.lengthUnit) : Json();
    o["millimetres_per_unit"] = shape.millimetres > 0 ? Json(shape.millimetres) : Json();
    o["unit_problem"] = shape.unitProblem.empty() ? Json() : Json(shape.unitProblem);
    Json solids = Json::array();
    for (const step::RecordIndex r : shape.solids)
        solids.push_back(num(records, r));
    Json shells = Json::array();
    for (const step::RecordIndex r : shape.shells)
        shells.push_back(num(records, r));
    o["solids"] = std::move(solids);
    o["shells"] = std::move(shells);
    return o;
}

// The part common to the tree and the parts list; each caller appends its own keys after these.
// Strings go in as they are: an empty id stays empty here, where the text forms write "-".
Json definitionJson(const step::Records &records, const step::ProductStructure &s,
                    const step::ProductDefinition &d)
{
    Json o;
    o["definition"] = num(records, d.definition);
    o["formation"] = numberOrNull(records, d.formation);
    o["product"] = numberOrNull(records, d.product);
    o["id"] = d.id;
    o["name"] = d.name;
    o["description"] = d.description;
    o["version"] = d.version;
    Json shapes = Json::array();
    for (const std::size_t i : d.shapes)
        shapes.push_back(shapeJson(records, s.shapes[i]));
    o["shapes"] = std::move(shapes);
    return o;
}

// Writes definitions, uses and relations once each, and the occurrences refer to them by instance
// number. A definition used a thousand times thus has its shapes written once.
std::string treeJson(const TreeOptions &options, const step::Records &records,
                     const step::ProductStructure &s, const step::OccurrenceTree &tree,
                     const Faults &f)
{
    Json j;
    j["file"] = options.file;
    // Lists are started as arrays explicitly, so that an empty one is written as [] and not as
    // null.
    Json definitions = Json::array();
    for (const step::ProductDefinition &d : s.definitions) {
        Json o = definitionJson(records, s, d);
        Json uses = Json::array();
        for (const std::size_t u : d.children)
            uses.push_back(num(records, s.usages[u].record));
        o["uses"] = std::move(uses);
        definitions.push_back(std::move(o));
    }
    j["definitions"] = std::move(definitions);
    Json uses = Json::array();
    for (const step::Usage &u : s.usages) {
        Json o;
        o["usage"] = num(records, u.record);
        o["type"] = u.type;
        o["id"] = u.id;
        o["name"] = u.name;
        o["description"] = u.description;
        o["reference_designator"] = u.referenceDesignator;
        // A use with an end that leads to no definition is still listed, with null at that end;
        // the test also keeps step::kNone from being used as an index.
        o["parent"] = u.parent == step::kNone
                          ? Json()
                          : Json(num(records, s.definitions[u.parent].definition));
        o["child"] = u.child == step::kNone ? Json()
                                            : Json(num(records, s.definitions[u.child].definition));
        o["quantity"] = u.quantity;
        // Null tells a use without a placement from one placed by the identity matrix.
        o["placement"] = u.placed ? matrix(u.placement) : Json();
        o["placement_record"] = numberOrNull(records, u.placementRecord);
        o["transformation"] = numberOrNull(records, u.transformation);
        o["closes_cycle"] = u.closesCycle;
        uses.push_back(std::move(o));
    }
    j["uses"] = std::move(uses);
    Json relations = Json::array();
    for (const step::Relation &r : s.relations) {
        Json o;
        o["relation"] = num(records, r.record);
        o["type"] = r.type;
        o["id"] = r.id;
        o["name"] = r.name;
        o["relating"] = r.relating == step::kNone
                            ? Json()
                            : Json(num(records, s.definitions[r.relating].definition));
        o["related"] = r.related == step::kNone
                           ? Json()
                           : Json(num(records, s.definitions[r.related].definition));
        relations.push_back(std::move(o));
    }
    j["relations"] = std::move(relations);
    // The tree flat, each occurrence naming its parent and children by index: a deep tree is
    // no deep nesting.
    Json nodes = Json::array();
    for (const step::Occurrence &o : tree.nodes) {
        Json n;
        n["definition"] = num(records, s.definitions[o.definition].definition);
        // Definition and usage are instance numbers of the file, but parent and children are
        // positions in the occurrences array, counted from 0.
        n["usage"] = o.usage == step::kNone ? Json() : Json(num(records, s.usages[o.usage].record));
        n["parent"] = o.parent == step::kNone ? Json() : Json(o.parent);
        n["depth"] = o.depth;
        // The placement is relative to the parent; a root has no use to take one from and gets the
        // identity. Whether the use was placed at all is told by its entry in uses.
        n["placement"] = o.usage == step::kNone ? matrix(step::kIdentity)
                                                : matrix(s.usages[o.usage].placement);
        n["absolute"] = matrix(o.absolute);
        n["children"] = o.children;
        n["cycle"] = o.cycle;
        n["cut"] = o.cut;
        nodes.push_back(std::move(n));
    }
    j["roots"] = tree.roots;
    j["occurrences"] = std::move(nodes);
    j["limited"] = tree.limited;
    j["diagnostics"] = faultsJson(records, s, f);
    // Strings from the file may hold bytes that are not valid UTF-8. By default dump throws on
    // them; with replace it writes the replacement character, so one bad name does not lose the
    // whole result.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Tab-separated columns: quantity, instance number, id, name, and assembly or part. An empty id is
// written as "-", so the column is never blank.
std::string bomText(const TreeOptions &options, const step::Records &records,
                    const step::ProductStructure &s, const std::vector<step::BomLine> &bom,
                    const Faults &f)
{
    std::string out;
    for (const step::BomLine &line : bom) {
        const step::ProductDefinition &d = s.definitions[line.definition];
        appendNumber(out, line.quantity);
        out += '\t' + step::hashNumber(records, d.definition) + '\t'
               + (d.id.empty() ? "-" : step::printableString(d.id)) + '\t'
               + step::printableString(d.name) + '\t' + (line.assembly ? "assembly" : "part")
               + '\n';
    }
    out += faultsText(options.file, f);
    out += counted(bom.size(), "product definition", "product definitions") + "; "
           + counted(f.errors, "error", "errors") + ", "
           + counted(f.warnings, "warning", "warnings") + "\n";
    return out;
}

// Each part is the common definition object with its quantity and assembly flag added; unlike in
// treeJson, it has no list of uses.
std::string bomJson(const TreeOptions &options, const step::Records &records,
                    const step::ProductStructure &s, const std::vector<step::BomLine> &bom,
                    const Faults &f)
{
    Json j;
    j["file"] = options.file;
    Json parts = Json::array();
    for (const step::BomLine &line : bom) {
        const step::ProductDefinition &d = s.definitions[line.definition];
        Json o = definitionJson(records, s, d);
        o["quantity"] = line.quantity;
        o["assembly"] = line.assembly;
        parts.push_back(std::move(o));
    }
    j["parts"] = std::move(parts);
    j["diagnostics"] = faultsJson(records, s, f);
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Returns the exit status: 1 when the structure has at least one error, otherwise 0. The result is
// written in both cases, and warnings alone leave the status at 0.
int runTree(const TreeOptions &options)
{
    return reportingFailures([&] {
        const step::Records records = readRecords(options.file);
        const step::ProductStructure structure = step::readProductStructure(records, true);
        const Faults faults = faultsOf(records, structure);
        // Errors of the records are a separate count from the faults of the structure. They are
        // told on the error stream, so that the JSON on the output stays parseable, and they do
        // not change the exit status.
        if (records.errorCount() > 0)
            std::cerr << "kelvornis-cli: warning: " << options.file << " has "
                      << counted(records.errorCount(), "error", "errors")
                      << " (see kelvornis-cli check); the structure may be incomplete\n";
        if (options.bom) {
            const std::vector<step::BomLine> bom = step::billOfMaterials(structure);
            writeOut(options.json ? bomJson(options, records, structure, bom, faults)
                                  : bomText(options, records, structure, bom, faults));
        } else {
            const step::OccurrenceTree tree = step::expandTree(structure);
            writeOut(options.json ? treeJson(options, records, structure, tree, faults)
                                  : treeText(options, records, structure, tree, faults));
        }
        return faults.errors > 0 ? 1 : 0;
    });
}

} // namespace

// Registers the subcommand and returns it with the action that runs it. The action must run after
// parsing, since the options hold only their defaults until then.
Command addTreeCommand(CLI::App &app)
{
    // CLI11 keeps references to these fields and fills them when it parses, after this function
    // has returned. The action's copy of the shared pointer keeps them alive; a local TreeOptions
    // would be gone by then.
    auto options = std::make_shared<TreeOptions>();
    CLI::App *tree = app.add_subcommand(
        "tree", "The product structure of FILE from its roots: each product definition with its"
                " product's id and name, its shapes, solids and shells, and each use's placement"
                " in millimetres; then the faults of the structure.");
    tree->add_option("FILE", options->file, "STEP file")->required();
    tree->add_flag("--bom", options->bom,
                   "The flat parts list instead: each product definition with how many of it the"
                   " roots use");
    tree->add_flag("--json", options->json, "Print the result as JSON");
    return {tree, [options] { return runTree(*options); }};
}

} // namespace kelvornis::cli
