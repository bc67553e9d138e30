// kelvornis-cli props FILE [#id] [--validate]: the properties, materials and document
// references of each product definition (or of the one #id names), with their values and
// units; with --validate each validation property checked against the geometry.

#include "cli/commands.h"
#include "core/numbertext.h"
#include "step/model/products.h"
#include "step/model/properties.h"
#include "step/read/namedentities.h"
#include "step/read/printable.h"
#ifdef KELVORNIS_HAVE_GEOMETRY
#include "geometry/validation.h"
#endif

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>

#ifdef KELVORNIS_HAVE_GEOMETRY
#include <dlfcn.h>
#endif

namespace kelvornis::cli {

namespace {

using Json = nlohmann::ordered_json;
using step::RecordIndex;

// What the command line gives for props. addPropsCommand binds each field to an argument, parsing
// fills them in, and runProps reads them afterwards without changing them, so the defaults here
// are what an argument left out means: no id selects everything, and both flags are off.
struct PropsOptions
{
    std::string file;
    std::string id;
    bool validate = false;
    bool json = false;
};

#ifndef KELVORNIS_HAVE_GEOMETRY
// Without Open CASCADE nothing can be computed: --validate says so.
namespace geometry {
// Stands in for the type of geometry/validation.h, so that checkText, checkJson and runProps
// compile unchanged in a build without Open CASCADE. No object of it is filled there, because
// runProps throws on --validate before any check exists; a field that those functions read must
// still be declared here too.
struct ValidationCheck
{
    // An index into PropertyReport::properties, not a record; representation is in turn an index
    // into that property's representations. Both hold only for the report that the check was made
    // from.
    std::size_t property = 0;
    std::size_t representation = 0;
    RecordIndex item = step::kUndefined;
    step::Quantity quantity = step::Quantity::None;
    // Lists, because a quantity may be one number or a point's coordinates; numbers() prints both
    // forms.
    std::vector<double> stated, computed;
    std::string unit;
    // These two and agrees mean something only when checked is true, since their defaults of 0 and
    // false look like results. Both printers test checked before showing them.
    double difference = 0, tolerance = 0;
    std::string toleranceRule;
    bool checked = false, agrees = false;
    // Why nothing was compared; checkText prints it in place of the values when checked is false.
    std::string problem;
};
} // namespace geometry
#endif

// Json() is null, so a reference that is not there keeps its key with the value null, and a reader
// finds the same keys in each object. For a defined record the value is its instance number in the
// file, not the internal index.
Json numberOrNull(const step::Records &records, RecordIndex r)
{
    return r == step::kUndefined ? Json() : Json(records.number(r).value());
}

// The text output's counterpart of numberOrNull: a missing reference still fills its column, as
// "(none)", so the words after it keep their place in the line.
std::string hash(const step::Records &records, RecordIndex r)
{
    return r == step::kUndefined ? std::string("(none)") : step::hashNumber(records, r);
}

// Strings from the file go through step::printableString before the quotes are put around them.
std::string quoted(const std::string &s)
{
    return "'" + step::printableString(s) + "'";
}

// One value stands bare, several are put in parentheses with blanks between them: a alone gives
// "a", while a, b and c give "(a b c)". An empty list gives an empty string.
std::string numbers(const std::vector<double> &values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ' ';
        appendNumber(out, values[i]);
    }
    return values.size() > 1 ? "(" + out + ")" : out;
}

// "#22 B-7 'Bracket'"
std::string definitionText(const step::Records &records, const step::ProductStructure &s,
                           std::size_t d)
{
    // d must be a valid index into s.definitions: there is no test for step::kNone here, so
    // callers such as ownerText make it first.
    const step::ProductDefinition &def = s.definitions[d];
    return step::hashNumber(records, def.definition) + " " + step::printableString(def.id) + " "
           + quoted(def.name);
}

// Names what a property belongs to by the best that is known, in this order: the product
// definition, the usage, the bare record. The first one present decides, so a property with both a
// definition and a usage is shown under its definition.
std::string ownerText(const step::Records &records, const step::ProductStructure &s,
                      std::size_t definition, RecordIndex of, RecordIndex usage)
{
    if (definition != step::kNone)
        return definitionText(records, s, definition);
    if (usage != step::kUndefined)
        return "use " + hash(records, usage);
    // The note is left out when there is no record at all, which gives just "(none)"; a record
    // without a definition gives its number followed by the note.
    return hash(records, of) + (of == step::kUndefined ? "" : " (no product definition)");
}

// Builds "measure number unit" for Measure and Number, leaving out the measure or the unit when it
// is empty. Text and points get the unit appended in the same way.
std::string valueText(const step::PropertyValue &v)
{
    std::string out;
    switch (v.kind) {
    case step::PropertyValue::Kind::Measure:
    case step::PropertyValue::Kind::Number:
        if (!v.measure.empty())
            out += v.measure + " ";
        appendNumber(out, v.number);
        break;
    case step::PropertyValue::Kind::Text:
        out += quoted(v.text);
        break;
    case step::PropertyValue::Kind::Point:
        out += numbers(v.coordinates);
        break;
    case step::PropertyValue::Kind::Other:
        // Returns at once, so that no unit is appended to nothing. runProps takes the empty string
        // as a sign to leave out the colon before the value as well.
        return "";
    }
    if (!v.unitName.empty())
        out += " " + v.unitName;
    return out;
}

// These words are the "kind" values of the JSON output, so changing one changes what its readers
// see. The switch has no default label, which lets a compiler that checks switches over
// enumerations point out a new enumerator; the return after it serves a value outside the
// enumeration.
const char *valueKind(step::PropertyValue::Kind k)
{
    switch (k) {
    case step::PropertyValue::Kind::Measure:
        return "measure";
    case step::PropertyValue::Kind::Number:
        return "number";
    case step::PropertyValue::Kind::Text:
        return "text";
    case step::PropertyValue::Kind::Point:
        return "point";
    case step::PropertyValue::Kind::Other:
        return "other";
    }
    return "other";
}

// Holds the ID argument once it has been resolved to a record, so that the filters compare records
// and not text.
struct Selection
{
    RecordIndex record = step::kUndefined; // none: all
};

// Without an ID the first test settles it, and step::isFor is never asked about step::kUndefined.
// Otherwise isFor decides whether the definition or the record "of" belongs to the selected
// record.
bool selected(const step::Records &records, const step::ProductStructure &s, const Selection &sel,
              std::size_t definition, RecordIndex of)
{
    return sel.record == step::kUndefined || step::isFor(records, s, definition, of, sel.record);
}

std::string checkText(const step::Records &records, const step::ProductStructure &s,
                      const step::PropertyReport &report, const geometry::ValidationCheck &c)
{
    const step::Property &p = report.properties[c.property];
    std::string out = std::string(step::quantityName(c.quantity)) + " " + hash(records, c.item)
                      + " of " + ownerText(records, s, p.definition, p.of, p.usage) + ": ";
    // Leaves before any number is printed: stated, computed and difference may hold nothing useful
    // when the comparison was not made.
    if (!c.checked)
        return out + "not checked: " + c.problem;
    // Carries its own leading blank, so that a quantity without a unit leaves no stray blank
    // before the comma. The same unit is written after the stated and the computed values.
    const std::string unit = c.unit.empty() ? "" : " " + c.unit;
    out += "stated " + numbers(c.stated) + unit + ", computed " + numbers(c.computed) + unit
           + ", difference " + numberText(c.difference) + ", tolerance " + numberText(c.tolerance)
           + " (" + c.toleranceRule + "): " + (c.agrees ? "agrees" : "disagrees");
    return out;
}

// Writes every key for each check, whatever its outcome. What was not determined is null: an
// unchecked value has null for difference, tolerance and agrees, so that nobody reads the default
// 0 or false as a result.
Json checkJson(const step::Records &records, const step::ProductStructure &s,
               const step::PropertyReport &report, const geometry::ValidationCheck &c)
{
    const step::Property &p = report.properties[c.property];
    Json o;
    o["property"] = records.number(p.record).value();
    o["representation"] = numberOrNull(records, p.representations[c.representation].record);
    o["item"] = numberOrNull(records, c.item);
    o["quantity"] = step::quantityName(c.quantity);
    // definition is an index whose "none" is step::kNone, while records use step::kUndefined. The
    // index has to be tested before it is used on s.definitions; numberOrNull cannot do that.
    o["definition"] = p.definition == step::kNone
                          ? Json()
                          : numberOrNull(records, s.definitions[p.definition].definition);
    // An array even for a single value, so readers need not tell a number from a list.
    o["stated"] = c.stated;
    o["computed"] = c.computed;
    o["unit"] = c.unit;
    o["difference"] = c.checked ? Json(c.difference) : Json();
    o["tolerance"] = c.checked ? Json(c.tolerance) : Json();
    o["tolerance_rule"] = c.toleranceRule;
    o["checked"] = c.checked;
    o["agrees"] = c.checked ? Json(c.agrees) : Json();
    o["problem"] = c.problem.empty() ? Json() : Json(c.problem);
    return o;
}

#ifdef KELVORNIS_HAVE_GEOMETRY
using ValidateFunction
    = int (*)(const step::Records &, const step::ProductStructure &, const step::PropertyReport &,
              std::vector<geometry::ValidationCheck> &, std::string &) noexcept;

// The validation module beside the tool (the build tree) or in ../lib/kelvornis (installed),
// loaded once and kept.
ValidateFunction loadValidation()
{
    std::error_code ec;
    // The link names the running executable, so the module is looked for beside the tool itself,
    // whatever directory or PATH entry it was started from.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
    std::string why;
    for (const std::filesystem::path &candidate :
         {dir / "kelvornis-validation.so",
          dir / ".." / "lib" / "kelvornis" / "kelvornis-validation.so"}) {
        // The overload with ec does not throw: a candidate that cannot be examined counts as
        // absent and the search goes on.
        if (!std::filesystem::exists(candidate, ec))
            continue;
        // RTLD_NOW resolves the module's symbols here, so a module that lacks one fails at this
        // call, where the reason can be reported, and not in the middle of a check. RTLD_LOCAL
        // keeps its symbols from being used to resolve those of libraries loaded later.
        void *module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // dlerror may return null and its text is not ours to keep, so it is copied into why
            // straight away. A later candidate that also fails overwrites it, and the final
            // message gives the last reason.
            const char *error = ::dlerror();
            why = error ? error : "it cannot be loaded";
            continue;
        }
        // The module is not closed, because the returned pointer leads into its code and would
        // dangle after dlclose.
        if (void *f = ::dlsym(module, "kelvornis_validate_properties"))
            return reinterpret_cast<ValidateFunction>(f);
        why = candidate.string() + " has no validation";
    }
    // Reached when no candidate gave the function. An empty why means that no candidate was found
    // at all, which is a different message from one that was found but could not be used.
    throw Exception(
        "--validate needs kelvornis-validation.so (Open CASCADE's part of kelvornis): "
        + (why.empty() ? std::string("it is not installed beside kelvornis-cli") : why));
}
#endif

// Reads the file, resolves the ID, runs the checks if asked to, then prints JSON or text. The
// lambda's result is the exit status; whatever it throws is left to reportingFailures.
int runProps(const PropsOptions &options)
{
    return reportingFailures([&] {
        const step::Records records = readRecords(options.file, {.inverse = options.validate});
        // The order matters: the properties are read against the structure, and the report refers
        // to product definitions by their index in structure.definitions. Both must come from the
        // same records.
        const step::ProductStructure structure = step::readProductStructure(records);
        const step::PropertyReport report = step::readProperties(records, structure);
        // A file with errors is still shown as far as it was read. The warning goes to the
        // standard error, so JSON on the standard output stays parseable, and the exit status is
        // not affected.
        if (records.errorCount() > 0)
            std::cerr << "kelvornis-cli: warning: " << options.file << " has "
                      << counted(records.errorCount(), "error", "errors")
                      << " (see kelvornis-cli check); the properties may be incomplete\n";
        Selection sel;
        if (!options.id.empty()) {
            // Both "#12" and "12" give the digits "12"; a shell takes an unquoted #12 as the start
            // of a comment. The view points into options.id, which outlives it.
            const std::string_view s = options.id[0] == '#' ? std::string_view(options.id).substr(1)
                                                            : std::string_view(options.id);
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            // The whole text must be a number that fits 64 bits. "#" leaves an empty view, "12x"
            // stops with end before the x, "-1" is refused because from_chars reads no minus sign
            // for an unsigned type, and too many digits give an out-of-range error.
            if (s.empty() || ec != std::errc() || end != s.data() + s.size())
                throw UsageError("'" + options.id
                                 + "' is not an instance number (write it as 12 or #12)");
            // n is the number written in the file; find turns it into the index that the rest of
            // the code works with. A well-formed number that no record has is an ordinary failure,
            // not a usage error.
            const auto r = records.find(step::RecordNumber(n));
            if (!r)
                throw Exception("#" + std::to_string(n) + " is not defined in " + options.file);
            sel.record = *r;
        }

        std::vector<geometry::ValidationCheck> checks;
        if (options.validate) {
#ifdef KELVORNIS_HAVE_GEOMETRY
            std::vector<geometry::ValidationCheck> all;
            std::string error;
            // The function is noexcept, so it reports failure by its result: 0 is success, 2 is
            // lack of memory, and for other values the message is in error. Its arguments are C++
            // objects, so the module and the tool must be built from matching definitions of these
            // types.
            const int failed = loadValidation()(records, structure, report, all, error);
            if (failed == 2)
                throw EOutOfMemory();
            if (failed != 0)
                throw Exception(error);
            // The module checks the whole report and the ID is applied afterwards. Checks outside
            // the selection are dropped before counting, so a disagreement elsewhere in the file
            // does not change the exit status.
            for (geometry::ValidationCheck &c : all) {
                const step::Property &p = report.properties[c.property];
                if (selected(records, structure, sel, p.definition, p.of))
                    checks.push_back(std::move(c));
            }
#else
            throw Exception("--validate needs Open CASCADE, which this kelvornis-cli was built"
                            " without");
#endif
        }
        std::size_t disagree = 0, agree = 0, unchecked = 0;
        // The conditional yields one of the three counters itself, which is then incremented. A
        // check with checked true and agrees false adds to disagree; agrees is not looked at when
        // checked is false.
        for (const geometry::ValidationCheck &c : checks)
            (c.checked ? (c.agrees ? agree : disagree) : unchecked) += 1;

        // Totals for the last line of the text output; the JSON branch does not count.
        std::size_t shown = 0, validation = 0, materials = 0, documents = 0;
        if (options.json) {
            Json j;
            j["file"] = options.file;
            Json properties = Json::array();
            for (const step::Property &p : report.properties) {
                if (!selected(records, structure, sel, p.definition, p.of))
                    continue;
                Json o;
                o["property"] = records.number(p.record).value();
                o["type"] = p.type;
                o["name"] = p.name;
                o["description"] = p.description;
                o["kind"] = step::propertyKindName(p.kind);
                o["of"] = numberOrNull(records, p.of);
                o["definition"]
                    = p.definition == step::kNone
                          ? Json()
                          : numberOrNull(records, structure.definitions[p.definition].definition);
                o["usage"] = numberOrNull(records, p.usage);
                o["aspect"] = numberOrNull(records, p.aspect);
                Json reps = Json::array();
                for (const step::PropertyRepresentation &rep : p.representations) {
                    Json r;
                    r["representation"] = numberOrNull(records, rep.record);
                    r["type"] = rep.type;
                    r["name"] = rep.name;
                    r["context"] = numberOrNull(records, rep.context);
                    r["unit"] = rep.lengthUnit;
                    r["millimetres_per_unit"] = rep.millimetres;
                    r["uncertainty"] = rep.uncertainty ? Json(*rep.uncertainty) : Json();
                    Json items = Json::array();
                    for (const step::PropertyValue &v : rep.items) {
                        Json i;
                        i["item"] = numberOrNull(records, v.record);
                        i["type"] = v.type;
                        i["name"] = v.name;
                        i["kind"] = valueKind(v.kind);
                        i["measure"] = v.measure;
                        // The JSON type follows the kind: a number for Measure and Number, a
                        // string for Text, an array for Point and null for Other. Readers can tell
                        // them apart by "kind".
                        i["value"] = v.kind == step::PropertyValue::Kind::Measure
                                             || v.kind == step::PropertyValue::Kind::Number
                                         ? Json(v.number)
                                     : v.kind == step::PropertyValue::Kind::Text ? Json(v.text)
                                     : v.kind == step::PropertyValue::Kind::Point
                                         ? Json(v.coordinates)
                                         : Json();
                        i["unit"] = v.unitName;
                        i["unit_record"] = numberOrNull(records, v.unit);
                        i["quantity"] = v.quantity == step::Quantity::None
                                            ? Json()
                                            : Json(step::quantityName(v.quantity));
                        items.push_back(std::move(i));
                    }
                    r["items"] = std::move(items);
                    reps.push_back(std::move(r));
                }
                o["representations"] = std::move(reps);
                properties.push_back(std::move(o));
            }
            j["properties"] = std::move(properties);
            Json mats = Json::array();
            for (const step::Material &m : report.materials) {
                // True from the start when there is no ID or when the ID is the material itself;
                // the loops below then have nothing left to find.
                bool any = sel.record == step::kUndefined || sel.record == m.record;
                for (std::size_t k = 0; k < m.of.size() && !any; ++k)
                    any = step::isFor(records, structure, step::kNone, m.of[k], sel.record);
                for (const std::size_t d : m.definitions)
                    any = any || step::isFor(records, structure, d, step::kUndefined, sel.record);
                if (!any)
                    continue;
                Json o;
                o["material"] = records.number(m.record).value();
                o["name"] = m.name;
                Json of = Json::array(), defs = Json::array();
                for (const RecordIndex r : m.of)
                    of.push_back(numberOrNull(records, r));
                for (const std::size_t d : m.definitions)
                    defs.push_back(records.number(structure.definitions[d].definition).value());
                o["of"] = std::move(of);
                o["definitions"] = std::move(defs);
                mats.push_back(std::move(o));
            }
            j["materials"] = std::move(mats);
            Json docs = Json::array();
            for (const step::DocumentReference &d : report.documents) {
                bool any = sel.record == step::kUndefined || sel.record == d.record;
                for (const std::size_t k : d.definitions)
                    any = any || step::isFor(records, structure, k, step::kUndefined, sel.record);
                for (const RecordIndex r : d.items)
                    any = any || r == sel.record;
                if (!any)
                    continue;
                Json o;
                o["reference"] = records.number(d.record).value();
                o["document"] = numberOrNull(records, d.document);
                o["document_type"] = d.documentType;
                o["id"] = d.id;
                o["name"] = d.name;
                o["description"] = d.description;
                o["source"] = d.source;
                Json items = Json::array(), defs = Json::array();
                for (const RecordIndex r : d.items)
                    items.push_back(numberOrNull(records, r));
                for (const std::size_t k : d.definitions)
                    defs.push_back(records.number(structure.definitions[k].definition).value());
                o["items"] = std::move(items);
                o["definitions"] = std::move(defs);
                docs.push_back(std::move(o));
            }
            j["documents"] = std::move(docs);
            // "validation" is an array, perhaps empty, when checks were asked for, and null when
            // they were not, so a reader can tell "nothing to check" from "not checked".
            if (options.validate) {
                Json v = Json::array();
                for (const geometry::ValidationCheck &c : checks)
                    v.push_back(checkJson(records, structure, report, c));
                j["validation"] = std::move(v);
            } else {
                j["validation"] = nullptr;
            }
            // With the replace handler, bytes that are not UTF-8 become U+FFFD; by default dump
            // would throw on them, and one bad string would cost the whole output.
            writeOut(j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
        } else {
            // The text is gathered here and written in one go at the end, so a failure on the way
            // leaves no half-finished listing on the standard output.
            std::string out;
            for (const step::Property &p : report.properties) {
                if (!selected(records, structure, sel, p.definition, p.of))
                    continue;
                ++shown;
                // The kinds counted as validation in the summary. A new validation kind has to be
                // added here, or it is counted as a plain property.
                const bool isValidation = p.kind == step::PropertyKind::GeometricValidation
                                          || p.kind == step::PropertyKind::AssemblyValidation
                                          || p.kind == step::PropertyKind::TessellatedValidation
                                          || p.kind == step::PropertyKind::OtherValidation;
                validation += isValidation ? 1 : 0;
                out += step::hashNumber(records, p.record) + " " + p.type + " " + quoted(p.name)
                       + (p.description.empty() ? "" : " " + quoted(p.description)) + " for "
                       + ownerText(records, structure, p.definition, p.of, p.usage);
                if (p.aspect != step::kUndefined)
                    out += " (shape aspect " + hash(records, p.aspect) + ")";
                out += " [" + std::string(step::propertyKindName(p.kind)) + "]\n";
                for (const step::PropertyRepresentation &rep : p.representations) {
                    out += "  " + hash(records, rep.record) + " " + rep.type + " "
                           + quoted(rep.name)
                           + (rep.lengthUnit.empty() ? "" : " (" + rep.lengthUnit + ")") + "\n";
                    for (const step::PropertyValue &v : rep.items) {
                        const std::string value = valueText(v);
                        out += "    " + hash(records, v.record) + " " + v.type + " "
                               + quoted(v.name) + (value.empty() ? "" : ": " + value)
                               + (v.quantity == step::Quantity::None
                                      ? ""
                                      : " [" + std::string(step::quantityName(v.quantity)) + "]")
                               + "\n";
                    }
                }
            }
            for (const step::Material &m : report.materials) {
                // Gathers all definitions of the material, not just the one that matched the ID,
                // so a shared material shows everything it is used for. The loop therefore runs to
                // its end even after any is true.
                std::string owners;
                bool any = sel.record == step::kUndefined || sel.record == m.record;
                for (const std::size_t d : m.definitions) {
                    owners += (owners.empty() ? "" : ", ") + definitionText(records, structure, d);
                    any = any || step::isFor(records, structure, d, step::kUndefined, sel.record);
                }
                for (const RecordIndex r : m.of)
                    any = any || r == sel.record;
                if (!any)
                    continue;
                ++materials;
                out += "material " + step::hashNumber(records, m.record) + " " + quoted(m.name)
                       + " for " + (owners.empty() ? std::string("no product definition") : owners)
                       + "\n";
            }
            for (const step::DocumentReference &d : report.documents) {
                std::string owners;
                bool any = sel.record == step::kUndefined || sel.record == d.record;
                for (const std::size_t k : d.definitions) {
                    owners += (owners.empty() ? "" : ", ") + definitionText(records, structure, k);
                    any = any || step::isFor(records, structure, k, step::kUndefined, sel.record);
                }
                for (const RecordIndex r : d.items)
                    any = any || r == sel.record;
                if (!any)
                    continue;
                ++documents;
                // Two numbers come first: the record of the reference, then that of the document
                // it points to, which is "(none)" when undefined.
                out += "document " + step::hashNumber(records, d.record) + " "
                       + hash(records, d.document) + " " + step::printableString(d.id) + " "
                       + quoted(d.name)
                       + (d.documentType.empty() ? "" : " (" + d.documentType + ")") + " for "
                       + (owners.empty() ? std::string("no product definition") : owners) + "\n";
            }
            // Without --validate checks is empty, and this adds nothing.
            for (const geometry::ValidationCheck &c : checks)
                out += checkText(records, structure, report, c) + "\n";
            out += counted(shown, "property", "properties") + " (" + std::to_string(validation)
                   + " validation), " + counted(materials, "material", "materials") + ", "
                   + counted(documents, "document reference", "document references");
            // The three counts add up to checks.size(). Five checks, of which three agree, one
            // disagrees and one was not made, give "; 5 validation values: 3 agree, 1 disagrees, 1
            // not checked".
            if (options.validate)
                out += "; " + std::to_string(checks.size())
                       + " validation values: " + std::to_string(agree) + " agree, "
                       + std::to_string(disagree) + (disagree == 1 ? " disagrees, " : " disagree, ")
                       + std::to_string(unchecked) + " not checked";
            writeOut(out + "\n");
        }
        // Status 1 needs a check that was made and disagrees. Values that could not be checked do
        // not count as a failure, and without --validate the result is 0.
        return disagree > 0 ? 1 : 0;
    });
}

} // namespace

// Declares the subcommand and returns it together with the action that runs it. Nothing is read
// here: the fields are filled when the command line is parsed, so the action must not be called
// before that.
Command addPropsCommand(CLI::App &app)
{
    // Shared, because the parser writes into these fields after this function has returned. The
    // copy of the pointer in the returned action keeps them alive until it has run.
    auto options = std::make_shared<PropsOptions>();
    CLI::App *props = app.add_subcommand(
        "props", "The properties of FILE's products (or of the product, definition or shape #ID"
                 " names): each property with its representations and values with units, the"
                 " validation properties, materials and document references.");
    props->add_option("FILE", options->file, "STEP file")->required();
    props->add_option("ID", options->id,
                      "A product, product definition, its shape or a shape"
                      " representation: only its properties");
    props->add_flag("--validate", options->validate,
                    "Check each validation property against the geometry (Open CASCADE) and the"
                    " tree; exit 1 when one disagrees");
    props->add_flag("--json", options->json, "Print the result as JSON");
    return {props, [options] { return runProps(*options); }};
}

} // namespace kelvornis::cli
