// File.properties(record=None) and File.validate_properties(): what kelvornis-cli props and
// props --validate answer, with Records where the tool prints numbers.

#include "python/properties.h"

#include "step/model/products.h"
#include "step/model/properties.h"
#ifdef KELVORNIS_HAVE_GEOMETRY
#include "geometry/validation.h"
#endif

#include <pybind11/stl.h>

#include <optional>
#include <string>

namespace py = pybind11;

namespace kelvornis::python {

namespace {

// Lists a file's properties, material designations and document references as dicts, and compares
// stated validation values with computed ones where the geometry part is built in. It reaches the
// file only through the two callbacks kept here, one giving the records of a File object and one
// making a Record object, so it does not depend on the File class itself. addPropertyMethods
// stores them in a shared Context and attaches both methods to the finished Python class. Each
// call reads the product structure first and the properties against it, because the property
// tables point into that structure by position.
struct Context
{
    RecordsOfFile records;
    RecordObject record;
};

// Keeps kUndefined away from the callback, which expects the index of a real record.
py::object orNone(const Context &c, py::handle file, step::RecordIndex r)
{
    return r == step::kUndefined ? py::object(py::none()) : c.record(file, r);
}

// Looks the exception class up by name in the module when it is needed, so errorClass must be the
// name of one of its attributes, such as "NumberError". The error is set in the interpreter first,
// because error_already_set picks up the one that is pending.
[[noreturn]] void raise(const char *errorClass, const std::string &message)
{
    const py::object error = py::module_::import("kelvornis").attr(errorClass);
    PyErr_SetString(error.ptr(), message.c_str());
    throw py::error_already_set();
}

// The record an argument names: a Record, or an instance number (12; "#12" too).
step::RecordIndex recordArgument(const step::Records &records, py::handle arg)
{
    // Stays empty until one of the branches has found a valid number; 0 cannot serve as the mark,
    // since the integer branch lets it through to the lookup.
    std::optional<std::uint64_t> number;
    // Recognises a Record by its number attribute, as its class is not known here. Integers are
    // kept out of this branch and go to the last one, even if a subclass of int has such an
    // attribute.
    if (py::hasattr(arg, "number") && !py::isinstance<py::int_>(arg)) {
        number = arg.attr("number").cast<std::uint64_t>();
    } else if (py::isinstance<py::str>(arg)) {
        std::string s = arg.cast<std::string>();
        // Drops one leading '#', so "#12" becomes "12"; "##12" keeps a '#' and is refused below.
        if (!s.empty() && s[0] == '#')
            s.erase(0, 1);
        // stoull alone accepts too much: it reads "12abc" as 12, which the comparison of used (2)
        // with the size (5) refuses, and it wraps "-1" to a huge number, which the test of the
        // first character refuses. Text without digits or beyond the range throws; that is
        // swallowed so that number stays empty and every bad text ends in the same ArgumentError.
        try {
            std::size_t used = 0;
            const unsigned long long n = std::stoull(s, &used);
            if (used == s.size() && !s.empty() && s[0] != '-' && s[0] != '+')
                number = n;
        } catch (const std::exception &) {
        }
        if (!number)
            raise("ArgumentError", "'" + arg.cast<std::string>()
                                       + "' is not an instance number (write it as 12 or #12)");
    } else {
        // operator.index takes an int or an object with __index__ and raises TypeError for
        // anything else, so 12.0 is not silently cut to 12.
        const py::int_ n = py::reinterpret_borrow<py::object>(
            py::module_::import("operator").attr("index")(arg));
        // Tested while it is still a Python integer, since the unsigned type it is cast to has no
        // negative values.
        if (n < py::int_(0))
            raise("ArgumentError", "an instance number is 0 or more");
        number = n.cast<std::uint64_t>();
    }
    // All three forms meet here: a well-formed number that no record of this file has is a
    // NumberError, not an ArgumentError.
    const auto r = records.find(step::RecordNumber(*number));
    if (!r)
        raise("NumberError", "#" + std::to_string(*number) + " is not defined");
    return *r;
}

// One item of a representation. 'kind' tells a caller what to expect in 'value': a number, a text,
// a tuple of coordinates or None.
py::dict valueDict(const Context &c, py::handle file, const step::PropertyValue &v)
{
    py::dict o;
    o["item"] = orNone(c, file, v.record);
    o["type"] = v.type;
    o["name"] = v.name;
    // Every case has to set both 'kind' and 'value'; one that does not would leave the dict
    // without these keys.
    switch (v.kind) {
    case step::PropertyValue::Kind::Measure:
    case step::PropertyValue::Kind::Number:
        o["kind"] = v.kind == step::PropertyValue::Kind::Measure ? "measure" : "number";
        o["value"] = v.number;
        break;
    case step::PropertyValue::Kind::Text:
        o["kind"] = "text";
        o["value"] = v.text;
        break;
    case step::PropertyValue::Kind::Point:
        o["kind"] = "point";
        // py::cast makes a list of the coordinates and py::tuple turns it into a tuple, as for the
        // stated and computed values in validate().
        o["value"] = py::tuple(py::cast(v.coordinates));
        break;
    case step::PropertyValue::Kind::Other:
        o["kind"] = "other";
        o["value"] = py::none();
        break;
    }
    o["measure"] = v.measure;
    o["unit"] = v.unitName;
    o["unit_record"] = orNone(c, file, v.unit);
    o["quantity"] = v.quantity == step::Quantity::None
                        ? py::object(py::none())
                        : py::object(py::str(step::quantityName(v.quantity)));
    return o;
}

// Gives the properties first, then the material designations, then the document references, each
// filtered by the same selected record. The dicts of all three have 'property', 'name',
// 'description' and 'kind'; the other keys depend on the kind.
py::list properties(const Context &c, py::handle file, py::handle which)
{
    // A plain reference that does not keep the tables alive by itself. Unlike structureOf in
    // products.cpp, nothing here releases the GIL explicitly.
    const step::Records &records = c.records(file);
    // kUndefined stands for no filter. The argument is resolved before anything is read, so a bad
    // one fails at once.
    const step::RecordIndex selected
        = which.is_none() ? step::kUndefined : recordArgument(records, which);
    // Must be the same structure throughout: the definitions in the report are positions in
    // structure.definitions.
    const step::ProductStructure structure = step::readProductStructure(records);
    const step::PropertyReport report = step::readProperties(records, structure);
    py::list out;
    for (const step::Property &p : report.properties) {
        // Skipped before its dict is made; without a filter isFor is not asked at all.
        if (selected != step::kUndefined
            && !step::isFor(records, structure, p.definition, p.of, selected))
            continue;
        py::dict o;
        o["property"] = c.record(file, p.record);
        o["name"] = p.name;
        o["description"] = p.description;
        o["kind"] = step::propertyKindName(p.kind);
        o["of"] = orNone(c, file, p.of);
        // kNone is no position in the vector, so it is tested before definitions is indexed.
        o["definition"] = p.definition == step::kNone
                              ? py::object(py::none())
                              : c.record(file, structure.definitions[p.definition].definition);
        o["usage"] = orNone(c, file, p.usage);
        o["aspect"] = orNone(c, file, p.aspect);
        py::list reps;
        for (const step::PropertyRepresentation &rep : p.representations) {
            py::dict r;
            r["representation"] = orNone(c, file, rep.record);
            r["name"] = rep.name;
            r["unit"] = rep.lengthUnit;
            r["millimetres_per_unit"] = rep.millimetres;
            r["uncertainty"] = rep.uncertainty ? py::object(py::float_(*rep.uncertainty))
                                               : py::object(py::none());
            py::list items;
            for (const step::PropertyValue &v : rep.items)
                items.append(valueDict(c, file, v));
            r["items"] = items;
            reps.append(r);
        }
        o["representations"] = reps;
        out.append(o);
    }
    for (const step::Material &m : report.materials) {
        // Starts true without a filter, or when the argument is the designation's own record;
        // otherwise one matching definition is enough. With definitions 2 and 5 and a record that
        // belongs to 5, any is false after 2 and true after 5, and the material is kept.
        bool any = selected == step::kUndefined || selected == m.record;
        for (const std::size_t d : m.definitions)
            any = any || step::isFor(records, structure, d, step::kUndefined, selected);
        if (!any)
            continue;
        py::dict o;
        o["property"] = c.record(file, m.record);
        o["name"] = m.name;
        // A material gives no description here; the empty text keeps the key present, as in the
        // other dicts.
        o["description"] = "";
        o["kind"] = "material designation";
        py::list defs;
        for (const std::size_t d : m.definitions)
            defs.append(c.record(file, structure.definitions[d].definition));
        // A list, since a designation can apply to several definitions, where a property has a
        // single 'definition'.
        o["definitions"] = defs;
        out.append(o);
    }
    for (const step::DocumentReference &d : report.documents) {
        // The same rule as for materials: no filter, the reference's own record, or any one of its
        // definitions.
        bool any = selected == step::kUndefined || selected == d.record;
        for (const std::size_t k : d.definitions)
            any = any || step::isFor(records, structure, k, step::kUndefined, selected);
        if (!any)
            continue;
        py::dict o;
        o["property"] = c.record(file, d.record);
        o["name"] = d.name;
        o["description"] = d.description;
        o["kind"] = "document reference";
        o["document"] = orNone(c, file, d.document);
        o["id"] = d.id;
        o["document_type"] = d.documentType;
        py::list defs;
        for (const std::size_t k : d.definitions)
            defs.append(c.record(file, structure.definitions[k].definition));
        o["definitions"] = defs;
        out.append(o);
    }
    return out;
}

// Checks all of the file's validation values, with no filter by record. The method exists in every
// build; without the geometry part it raises Error when called, so a script finds out from the
// message and not from a missing attribute.
py::list validate(const Context &c, py::handle file)
{
#ifdef KELVORNIS_HAVE_GEOMETRY
    const step::Records &records = c.records(file);
    const step::ProductStructure structure = step::readProductStructure(records);
    const step::PropertyReport report = step::readProperties(records, structure);
    const std::vector<geometry::ValidationCheck> checks
        = geometry::validateProperties(records, structure, report);
    py::list out;
    for (const geometry::ValidationCheck &k : checks) {
        // k.property is a position in report.properties, so the report handed to
        // validateProperties must be the one indexed here.
        const step::Property &p = report.properties[k.property];
        py::dict o;
        o["property"] = c.record(file, p.record);
        o["item"] = orNone(c, file, k.item);
        o["quantity"] = step::quantityName(k.quantity);
        o["definition"] = p.definition == step::kNone
                              ? py::object(py::none())
                              : c.record(file, structure.definitions[p.definition].definition);
        o["stated"] = py::tuple(py::cast(k.stated));
        o["computed"] = py::tuple(py::cast(k.computed));
        o["unit"] = k.unit;
        // difference, tolerance and agrees mean something only when the value was checked.
        // Otherwise they are None, so that an unchecked value is not taken for one that disagrees:
        // checked false gives agrees None, not False.
        o["difference"] = k.checked ? py::object(py::float_(k.difference)) : py::object(py::none());
        o["tolerance"] = k.checked ? py::object(py::float_(k.tolerance)) : py::object(py::none());
        o["tolerance_rule"] = k.toleranceRule;
        o["checked"] = k.checked;
        o["agrees"] = k.checked ? py::object(py::bool_(k.agrees)) : py::object(py::none());
        o["problem"] = k.problem.empty() ? py::object(py::none()) : py::object(py::str(k.problem));
        out.append(o);
    }
    return out;
#else
    (void)c;
    (void)file;
    // raise() does not return, so this branch needs no return value.
    raise("Error", "validate_properties() needs Open CASCADE, which this module was built without");
#endif
}

} // namespace

// Needs the File class in m already, so it is called after bindFile.
void addPropertyMethods(py::module_ &m, RecordsOfFile records, RecordObject record)
{
    // Both lambdas hold this pointer, so the callbacks live as long as either method does.
    const auto context = std::make_shared<Context>(Context{std::move(records), std::move(record)});
    py::object cls = m.attr("File");
    // Does by hand what class_::def does, as only the Python class object is at hand here.
    // is_method binds self when the method is called on a File, and sibling passes on an earlier
    // attribute of that name, or None. self arrives as a bare handle; it is the callback that
    // casts it to a File.
    cls.attr("properties") = py::cpp_function(
        [context](py::handle self, py::handle which) { return properties(*context, self, which); },
        py::name("properties"), py::is_method(cls),
        py::sibling(py::getattr(cls, "properties", py::none())), py::arg("record") = py::none(),
        R"(The properties as kelvornis-cli props gives them: a list of dicts, one for each
PROPERTY_DEFINITION ('property', 'name', 'description', 'kind' -- 'geometric validation',
'assembly validation', 'tessellated validation', 'other validation', 'material', 'user defined
attributes' or 'general' --, 'of', 'definition', 'usage', 'aspect' and 'representations', each
with its 'items': 'item', 'type', 'name', 'kind', 'value' (a number, a text or a point's
coordinates), 'measure', 'unit', 'unit_record' and 'quantity'), then one for each material
designation and document reference (kind 'material designation', 'document reference', with
their 'definitions'). record (a Record or an instance number of a product, a product
definition, its shape definition or a shape representation) keeps only that product's.)");
    cls.attr("validate_properties") = py::cpp_function(
        [context](py::handle self) { return validate(*context, self); },
        py::name("validate_properties"), py::is_method(cls),
        py::sibling(py::getattr(cls, "validate_properties", py::none())),
        R"(Each validation value checked as kelvornis-cli props --validate checks it: a list of
dicts with 'property', 'item', 'quantity', 'definition', 'stated' and 'computed' (tuples in
the item's unit), 'unit', 'difference', 'tolerance', 'tolerance_rule', 'checked', 'agrees'
(None when not checked) and 'problem'.)");
}

} // namespace kelvornis::python
