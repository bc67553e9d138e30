/*
 * Turns the records of an exchange file into a report of properties, materials and document
 * references, each tied where possible to the product definition it describes. A first walk over
 * the records gathers which representations belong to which property, and a second builds the
 * report entries, following each subject through the already read product structure.
 * Representations are read context first, because the points among their items take their length
 * unit from it, while measures name a unit of their own. Shape aspects come last, since the items
 * that show an aspect may hang on a different property than the one being described. Records that
 * cannot be read leave gaps in the report instead of stopping the walk.
 */
#include "step/model/properties.h"

#include "step/model/units.h"
#include "step/read/entities.h"
#include "step/read/namedentities.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

namespace kelvornis::step {

namespace {

// The enumerators double as row numbers of kTable, both as the entity asked for and as the parent
// in a row's second column. A new entity therefore has to go in at the same position in both
// lists, or each later one would be looked up under its neighbour's name.
enum E : int {
    PropertyDefinition,
    DefinitionShape,
    PropertyRepresentationE,
    ShapeAspect,
    Definition,
    DefinitionRelationship,
    Product,
    Item,
    MeasureItem,
    MeasureWithUnit,
    ValueItem,
    DescriptiveItem,
    IntegerItem,
    RealItem,
    CartesianPoint,
    MaterialDesignation,
    DocumentReferenceE,
    AppliedDocumentReference,
    Document,
    DerivedUnit,
    DerivedUnitElement,
    NamedUnit,
    DocumentType,
    ShapeDefinitionRepresentation,
};

// The second column is the row of the supertype, -1 for none. Attribute numbers used with these
// rows count an entity's own attributes only, from 0: the text of a
// DESCRIPTIVE_REPRESENTATION_ITEM is its attribute 0, although the inherited name comes before it
// and is attribute 0 of REPRESENTATION_ITEM. The SHAPE_DEFINITION_REPRESENTATION row has no
// enumerator used below; it is there for its parent, as a kind of property representation.
constexpr NamedEntity kTable[] = {
    {"PROPERTY_DEFINITION", -1, 3},
    {"PRODUCT_DEFINITION_SHAPE", PropertyDefinition, 0},
    {"PROPERTY_DEFINITION_REPRESENTATION", -1, 2},
    {"SHAPE_ASPECT", -1, 4},
    {"PRODUCT_DEFINITION", -1, 4},
    {"PRODUCT_DEFINITION_RELATIONSHIP", -1, 5},
    {"PRODUCT", -1, 4},
    {"REPRESENTATION_ITEM", -1, 1},
    {"MEASURE_REPRESENTATION_ITEM", Item, 2},
    {"MEASURE_WITH_UNIT", -1, 2},
    {"VALUE_REPRESENTATION_ITEM", Item, 1},
    {"DESCRIPTIVE_REPRESENTATION_ITEM", Item, 1},
    {"INTEGER_REPRESENTATION_ITEM", Item, 1},
    {"REAL_REPRESENTATION_ITEM", Item, 1},
    {"CARTESIAN_POINT", Item, 1},
    {"MATERIAL_DESIGNATION", -1, 2},
    {"DOCUMENT_REFERENCE", -1, 2},
    {"APPLIED_DOCUMENT_REFERENCE", DocumentReferenceE, 1},
    {"DOCUMENT", -1, 4},
    {"DERIVED_UNIT", -1, 1},
    {"DERIVED_UNIT_ELEMENT", -1, 2},
    {"NAMED_UNIT", -1, 1},
    {"DOCUMENT_TYPE", -1, 1},
    {"SHAPE_DEFINITION_REPRESENTATION", PropertyRepresentationE, 0},
};

std::string lower(std::string s)
{
    // The cast to unsigned char is needed: std::tolower is undefined for negative values, which
    // bytes above 127 give where char is signed.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    // The size test has to come first. For a shorter s the subtraction would wrap round to a huge
    // position and substr would throw std::out_of_range.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Sorts a property by its name alone, in any letter case. The three known validation names are
// compared before the suffix, because they end with "validation property" too and would otherwise
// all become OtherValidation.
PropertyKind kindOf(const std::string &name)
{
    const std::string n = lower(name);
    if (n == "geometric validation property")
        return PropertyKind::GeometricValidation;
    if (n == "assembly validation property")
        return PropertyKind::AssemblyValidation;
    if (n == "tessellated validation property")
        return PropertyKind::TessellatedValidation;
    if (endsWith(n, "validation property"))
        return PropertyKind::OtherValidation;
    if (n == "material property")
        return PropertyKind::Material;
    if (n == "user defined attribute" || n == "user defined attributes")
        return PropertyKind::UserAttributes;
    return PropertyKind::General;
}

// The power of a length that a measure type stands for, which a unit must match before unitOf
// gives a factor to millimetres. 0 means no length at all (a mass, a ratio, a bare number), so
// such values get a unit name but no factor.
int lengthPowerOf(std::string_view measure)
{
    if (measure == "VOLUME_MEASURE")
        return 3;
    if (measure == "AREA_MEASURE")
        return 2;
    if (measure == "LENGTH_MEASURE" || measure == "POSITIVE_LENGTH_MEASURE")
        return 1;
    return 0;
}

// What an item of a validation property states: by its name, and for measures by their type,
// as exporters name them ("volume measure", "surface area measure", "centre point",
// "tessellated surface area", "bounding box corner point", "number of children").
Quantity quantityOf(const PropertyValue &v)
{
    const std::string n = lower(v.name);
    const auto has = [&](std::string_view word) { return n.find(word) != std::string::npos; };
    if (v.kind == PropertyValue::Kind::Point) {
        // Order matters among these tests: "surface centre point" also contains "centre", so the
        // surface centroid has to be looked for before the plain centroid.
        if (has("bounding box"))
            return Quantity::BoundingBoxCorner;
        if (has("tessellated surface centre") || has("surface centre"))
            return Quantity::SurfaceCentroid;
        if (has("centre") || has("center") || has("centroid"))
            return Quantity::Centroid;
        return Quantity::None;
    }
    // Comes before the test for measures because a count may be written as a plain integer or real
    // item, whose kind is Number.
    if (has("number of children"))
        return Quantity::NumberOfChildren;
    if (v.kind != PropertyValue::Kind::Measure)
        return Quantity::None;
    if (v.measure == "VOLUME_MEASURE" || (has("volume") && v.lengthPower == 3))
        return Quantity::Volume;
    // An area needs both the type and the word in its name, and a name containing "affected" is
    // refused even then. A volume is accepted on its type alone.
    if (v.measure == "AREA_MEASURE" && has("area") && !has("affected"))
        return Quantity::SurfaceArea;
    return Quantity::None;
}

// Does the whole reading for one call of readProperties. It keeps references to the records and
// the structure, so both must outlive it, and the two must belong together, since record numbers
// from one are looked up in the other.
class Reader
{
public:
    Reader(const Records &records, const ProductStructure &structure)
        : m_records(records)
        , m_structure(structure)
        , m_named(records, kTable)
        , m_types(records)
        , m_units(records, m_types)
    {}

    PropertyReport read();

private:
    // The test for kUndefined lets callers pass on the result of a failed lookup without checking
    // it first.
    bool is(RecordIndex r, int e) const { return r != kUndefined && m_named.is(r, e); }
    std::string typeOf(RecordIndex r) const
    {
        return r == kUndefined ? std::string() : std::string(m_records.typeName(m_records.type(r)));
    }
    void resolve(RecordIndex of, std::size_t &definition, RecordIndex &usage,
                 RecordIndex &aspect) const;
    PropertyRepresentation representation(RecordIndex r);
    PropertyValue value(RecordIndex r, const PropertyRepresentation &in);
    void unitOf(PropertyValue &v) const;

    const Records &m_records;
    const ProductStructure &m_structure;
    NamedEntities m_named;
    // Must stay declared before m_units: members are initialised in the order of declaration, and
    // m_units is constructed from m_types.
    EntityTypes m_types;
    UnitResolver m_units;
};

// Follows a property's definition to the product definition it is for: through a
// PRODUCT_DEFINITION_SHAPE (of a definition or of a use) and a SHAPE_ASPECT (its shape), a few
// steps at most, so that a cycle of such records ends.
void Reader::resolve(RecordIndex of, std::size_t &definition, RecordIndex &usage,
                     RecordIndex &aspect) const
{
    // The three results are written only when something is found, so callers start them at kNone
    // and kUndefined. For a property of a face the walk goes SHAPE_ASPECT,
    // PRODUCT_DEFINITION_SHAPE, PRODUCT_DEFINITION, and sets both aspect and definition on the
    // way.
    RecordIndex r = of;
    for (int step = 0; step < 8 && r != kUndefined; ++step) {
        if (is(r, Definition)) {
            definition = m_structure.definitionOf(r);
            return;
        }
        // A use ends the walk with definition left unset: the property belongs to the placed
        // occurrence, not to the parent or the child.
        if (is(r, DefinitionRelationship)) {
            usage = r;
            return;
        }
        if (is(r, ShapeAspect)) {
            // Only the first aspect met is kept, the one nearest to the property, should the walk
            // pass through more than one.
            if (aspect == kUndefined)
                aspect = r;
            r = m_named.targetAt(RecordReader(m_records, r), ShapeAspect, 2);
        } else if (is(r, PropertyDefinition)) {
            r = m_structure.propertyOf(r).value_or(kUndefined);
        } else {
            return;
        }
    }
}

// Fills in unitName, and unitFactor only where the unit is a power of length equal to
// v.lengthPower. So v.unit and v.lengthPower have to be set before the call. The name starts as
// the unit record's type, and a better one replaces it where found.
void Reader::unitOf(PropertyValue &v) const
{
    const RecordIndex u = v.unit;
    if (u == kUndefined)
        return;
    v.unitName = typeOf(u);
    if (is(u, DerivedUnit)) {
        // A product of powers of units: a pure power of a length has a factor to mm^n.
        const RecordReader d(m_records, u);
        const auto list = m_named.attribute(d, DerivedUnit, 0);
        if (!list)
            return;
        // Factor and power build up over the elements. A single element of an inch with exponent 2
        // gives the name "inch^2", factor 25.4 * 25.4 = 645.16 and power 2, which fits an
        // AREA_MEASURE. Once lengths is false no factor is given, but the loop goes on so that the
        // name still shows the remaining parts.
        double factor = 1;
        int power = 0;
        bool lengths = true;
        std::string name;
        for (const RecordIndex e : d.targets(*list)) {
            if (!is(e, DerivedUnitElement)) {
                lengths = false;
                continue;
            }
            const RecordReader el(m_records, e);
            const RecordIndex base = m_named.targetAt(el, DerivedUnitElement, 0);
            const auto exponentNode = m_named.attribute(el, DerivedUnitElement, 1);
            // A missing or unreadable exponent becomes NaN, which the isfinite test below turns
            // into "not a pure length" before it can reach llround or pow.
            const double exponent
                = exponentNode ? el.number(*exponentNode).value_or(std::nan("")) : std::nan("");
            const Unit length = base == kUndefined ? Unit() : m_units.unit(base, true);
            if (!std::isfinite(exponent)) {
                lengths = false;
                continue;
            }
            std::string part = length.resolved() ? length.name : typeOf(base);
            if (exponent != 1)
                part += "^" + std::to_string(static_cast<long long>(std::llround(exponent)));
            name += (name.empty() ? "" : "*") + part;
            // A base that is no length, or a fractional exponent, rules out a factor: power is a
            // whole number and could not represent it.
            if (!length.resolved() || exponent != std::round(exponent)) {
                lengths = false;
                continue;
            }
            factor *= std::pow(length.factor, exponent);
            power += static_cast<int>(std::llround(exponent));
        }
        if (!name.empty())
            v.unitName = name;
        // The power > 0 test keeps out measures that are no length, whose lengthPower is 0, and an
        // empty element list, which would otherwise pass with factor 1 and power 0.
        if (lengths && power > 0 && power == v.lengthPower)
            v.unitFactor = factor;
        return;
    }
    // A named unit: an SI square or cubic metre (its prefix taken as the length's), else a
    // length unit.
    if (m_types.is(m_records, u, Entity::SiUnit)) {
        const std::string source(m_records.source(u));
        // The unit name is looked for in the record's own text, with the dots that enclose an
        // enumeration value, so that only the complete value matches.
        const auto power = source.find(".SQUARE_METRE.") != std::string::npos  ? 2
                           : source.find(".CUBIC_METRE.") != std::string::npos ? 3
                                                                               : 0;
        if (power > 0) {
            // Millimetres in one prefixed metre, raised to the power afterwards. A CENTI square
            // metre is thus cm^2 with 10^2 = 100 mm^2, and a cubic metre without a prefix keeps
            // the 1000 below and gives 1000^3 = 1e9 mm^3.
            static constexpr std::pair<const char *, double> kPrefixes[] = {{".MILLI.", 1},
                                                                            {".CENTI.", 10},
                                                                            {".DECI.", 100},
                                                                            {".KILO.", 1e6},
                                                                            {".MICRO.", 1e-3}};
            double mm = 1000;
            std::string symbol = "m";
            for (const auto &[p, f] : kPrefixes) {
                if (source.find(p) != std::string::npos) {
                    mm = f;
                    symbol = std::string(p) == ".MILLI."   ? "mm"
                             : std::string(p) == ".CENTI." ? "cm"
                             : std::string(p) == ".DECI."  ? "dm"
                             : std::string(p) == ".KILO."  ? "km"
                                                           : "um";
                }
            }
            v.unitName = symbol + "^" + std::to_string(power);
            // When the powers differ, such as a VOLUME_MEASURE in square metres, the unit is still
            // named but no factor is given, so the value is not converted wrongly.
            if (power == v.lengthPower)
                v.unitFactor = std::pow(mm, power);
            return;
        }
    }
    const Unit length = m_units.unit(u, true);
    if (length.resolved()) {
        v.unitName = length.name;
        // A plain length unit converts lengths only. On an area or a volume it gives just its
        // name, because it does not say that it is meant squared or cubed.
        if (v.lengthPower == 1)
            v.unitFactor = length.factor;
    } else if (is(u, NamedUnit)) {
        // A unit of something else (a mass, a density's parts): its own name where it has one.
        const std::string source = lower(std::string(m_records.source(u)));
        // The leading dot matters here as well: without it "radian." would also be found in
        // ".steradian.". A unit that matches none of these keeps its type name.
        static constexpr std::pair<const char *, const char *> kNames[] = {{".gram.", "g"},
                                                                           {".second.", "s"},
                                                                           {".kelvin.", "K"},
                                                                           {".radian.", "rad"},
                                                                           {".steradian.", "sr"}};
        for (const auto &[n, s] : kNames) {
            if (source.find(n) != std::string::npos) {
                const bool kilo = source.find(".kilo.") != std::string::npos;
                v.unitName = std::string(kilo ? "k" : "") + s;
            }
        }
    }
}

// Reads one item of a representation into the kind its entity calls for. An item of another entity
// still comes back with its record, type and name. The representation passed in must already have
// its length unit, which points copy.
PropertyValue Reader::value(RecordIndex r, const PropertyRepresentation &in)
{
    PropertyValue out;
    out.record = r;
    out.type = typeOf(r);
    if (r == kUndefined)
        return out;
    const RecordReader v(m_records, r);
    out.name = m_named.stringAt(v, Item, 0);
    // Reads the number, and the measure type if there is one, into out. True means a number was
    // found and the caller may set the kind.
    const auto typed = [&](std::uint32_t node) {
        // LENGTH_MEASURE(25.4), or a bare number.
        const Parameter &p = v.view()[node];
        if (p.kind == ParamKind::Typed) {
            out.measure = std::string(v.view().name(node));
            const auto n = v.number(v.view().firstChild(node));
            if (n) {
                out.number = *n;
                return true;
            }
            const Parameter &inner = v.view()[v.view().firstChild(node)];
            // A typed string sets its kind here and returns false, so that the caller does not
            // overwrite Text with Measure.
            if (inner.kind == ParamKind::String) {
                out.text = v.string(v.view().firstChild(node));
                out.kind = PropertyValue::Kind::Text;
                return false;
            }
            return false;
        }
        // A bare number leaves measure empty, so lengthPowerOf later gives 0 and no factor is
        // worked out for it.
        if (const auto n = v.number(node)) {
            out.number = *n;
            return true;
        }
        return false;
    };
    std::optional<std::uint32_t> valueNode;
    std::optional<std::uint32_t> unitNode;
    // The assignments inside the conditions are intended. A complex instance may be a
    // MEASURE_REPRESENTATION_ITEM and yet hold its value and unit under MEASURE_WITH_UNIT; if the
    // first lookup finds no value, the second is tried.
    if (is(r, MeasureItem) && (valueNode = m_named.attribute(v, MeasureItem, 0))) {
        unitNode = m_named.attribute(v, MeasureItem, 1);
    } else if (is(r, MeasureWithUnit) && (valueNode = m_named.attribute(v, MeasureWithUnit, 0))) {
        unitNode = m_named.attribute(v, MeasureWithUnit, 1);
    }
    if (valueNode) {
        if (typed(*valueNode))
            out.kind = PropertyValue::Kind::Measure;
        if (unitNode)
            out.unit = v.target(*unitNode);
        // Has to follow typed, which sets the measure, and precede unitOf, which compares the
        // unit's power with it.
        out.lengthPower = lengthPowerOf(out.measure);
        unitOf(out);
    } else if (is(r, ValueItem)) {
        if (const auto n = m_named.attribute(v, ValueItem, 0); n && typed(*n))
            out.kind = PropertyValue::Kind::Measure;
    } else if (is(r, DescriptiveItem)) {
        out.kind = PropertyValue::Kind::Text;
        out.text = m_named.stringAt(v, DescriptiveItem, 0);
    } else if (is(r, IntegerItem) || is(r, RealItem)) {
        const auto n = m_named.attribute(v, is(r, IntegerItem) ? IntegerItem : RealItem, 0);
        if (n && typed(*n))
            out.kind = PropertyValue::Kind::Number;
    } else if (is(r, CartesianPoint)) {
        // A point names no unit, so it takes that of the representation's context. An unreadable
        // coordinate becomes NaN instead of being dropped, which keeps the others in their places.
        if (const auto list = m_named.attribute(v, CartesianPoint, 0)) {
            out.kind = PropertyValue::Kind::Point;
            for (const std::uint32_t c : v.view().children(*list))
                out.coordinates.push_back(v.number(c).value_or(std::nan("")));
            out.unitName = in.lengthUnit;
            out.lengthPower = 1;
            out.unitFactor = in.millimetres;
        }
    }
    return out;
}

// Reads name, context and items of a representation of whatever type. The size tests let a record
// with too few attributes give what it has.
PropertyRepresentation Reader::representation(RecordIndex r)
{
    PropertyRepresentation out;
    out.record = r;
    out.type = typeOf(r);
    if (r == kUndefined)
        return out;
    const RecordReader v(m_records, r);
    // A complex instance lists name, items and context under REPRESENTATION; every simple
    // representation lists them first.
    std::vector<std::uint32_t> attributes;
    for (const ParameterView::Entity &e : v.view().entities()) {
        if (m_records.typeParts(m_records.type(r)).empty() || e.type == "REPRESENTATION") {
            attributes = v.view().children(e.list);
            break;
        }
    }
    if (attributes.size() >= 1)
        out.name = v.string(attributes[0]);
    // The context is the third attribute but is read before the second, the items, since value
    // copies the length unit from out into each point. Swapped round, points would be left without
    // the context's unit.
    if (attributes.size() >= 3) {
        out.context = v.target(attributes[2]);
        if (out.context != kUndefined) {
            const ContextUnits &units = m_units.ofContext(out.context);
            if (units.length.resolved()) {
                out.lengthUnit = units.length.name;
                out.millimetres = units.length.factor;
            }
            out.uncertainty = units.uncertainty;
        }
    }
    if (attributes.size() >= 2) {
        for (const RecordIndex item : v.targets(attributes[1]))
            out.items.push_back(value(item, out));
    }
    return out;
}

PropertyReport Reader::read()
{
    PropertyReport report;
    const std::size_t n = m_records.size();
    // Gathered in a walk of its own because a link may stand before or after its property in the
    // file. A property may have several representations; they keep the file order of their links.
    std::unordered_map<RecordIndex, std::vector<RecordIndex>> used; // property -> representations
    for (RecordIndex r = 0; r < n; ++r) {
        if (!is(r, PropertyRepresentationE))
            continue;
        const RecordReader v(m_records, r);
        const RecordIndex property = m_named.targetAt(v, PropertyRepresentationE, 0);
        const RecordIndex representation = m_named.targetAt(v, PropertyRepresentationE, 1);
        if (property != kUndefined && representation != kUndefined)
            used[property].push_back(representation);
    }
    for (RecordIndex r = 0; r < n; ++r) {
        // A PRODUCT_DEFINITION_SHAPE is a kind of PROPERTY_DEFINITION, but it only states that a
        // product has a shape, so it is not reported. The resolve step still passes through it.
        if (is(r, PropertyDefinition) && !is(r, DefinitionShape)) {
            Property p;
            p.record = r;
            p.type = typeOf(r);
            const RecordReader v(m_records, r);
            p.name = m_named.stringAt(v, PropertyDefinition, 0);
            p.description = m_named.stringAt(v, PropertyDefinition, 1);
            p.kind = kindOf(p.name);
            p.of = m_named.targetAt(v, PropertyDefinition, 2);
            resolve(p.of, p.definition, p.usage, p.aspect);
            if (const auto hit = used.find(r); hit != used.end()) {
                for (const RecordIndex rep : hit->second)
                    p.representations.push_back(representation(rep));
            }
            // OtherValidation is left out on purpose of this test: its values are reported, but
            // their quantity is not worked out.
            const bool validation = p.kind == PropertyKind::GeometricValidation
                                    || p.kind == PropertyKind::AssemblyValidation
                                    || p.kind == PropertyKind::TessellatedValidation;
            if (validation) {
                for (PropertyRepresentation &rep : p.representations) {
                    for (PropertyValue &item : rep.items)
                        item.quantity = quantityOf(item);
                }
            }
            report.properties.push_back(std::move(p));
        } else if (is(r, MaterialDesignation)) {
            Material m;
            m.record = r;
            const RecordReader v(m_records, r);
            m.name = m_named.stringAt(v, MaterialDesignation, 0);
            if (const auto list = m_named.attribute(v, MaterialDesignation, 1))
                m.of = v.targets(*list);
            // A subject that leads to no definition stays in m.of and is merely absent from
            // m.definitions, so the two lists need not match index by index.
            for (const RecordIndex of : m.of) {
                std::size_t d = kNone;
                RecordIndex usage = kUndefined, aspect = kUndefined;
                resolve(of, d, usage, aspect);
                if (d != kNone)
                    m.definitions.push_back(d);
            }
            report.materials.push_back(std::move(m));
        } else if (is(r, AppliedDocumentReference)) {
            DocumentReference d;
            d.record = r;
            const RecordReader v(m_records, r);
            d.document = m_named.targetAt(v, DocumentReferenceE, 0);
            d.source = m_named.stringAt(v, DocumentReferenceE, 1);
            if (const auto list = m_named.attribute(v, AppliedDocumentReference, 0))
                d.items = v.targets(*list);
            // Identifier, name and description are read only when the reference really names a
            // DOCUMENT; otherwise they stay empty and the entry is reported all the same.
            if (is(d.document, Document)) {
                const RecordReader doc(m_records, d.document);
                const RecordIndex kind = m_named.targetAt(doc, Document, 3);
                if (is(kind, DocumentType))
                    d.documentType
                        = m_named.stringAt(RecordReader(m_records, kind), DocumentType, 0);
                d.id = m_named.stringAt(doc, Document, 0);
                d.name = m_named.stringAt(doc, Document, 1);
                d.description = m_named.stringAt(doc, Document, 2);
            }
            for (const RecordIndex of : d.items) {
                std::size_t def = kNone;
                RecordIndex usage = kUndefined, aspect = kUndefined;
                // A document may be attached to the PRODUCT itself, which resolve does not follow.
                // A product can have several definitions, so every one that names it is added, at
                // the cost of a scan over all definitions.
                if (is(of, Product)) {
                    for (std::size_t i = 0; i < m_structure.definitions.size(); ++i) {
                        if (m_structure.definitions[i].product == of)
                            d.definitions.push_back(i);
                    }
                    continue;
                }
                resolve(of, def, usage, aspect);
                if (def != kNone)
                    d.definitions.push_back(def);
            }
            report.documents.push_back(std::move(d));
        }
    }
    // A shape aspect's shape: the items of the shape representations of its other properties.
    std::unordered_map<RecordIndex, std::vector<RecordIndex>> aspectItems;
    // Runs after the main walk because a property that gives an aspect its shape may come later in
    // the file than one that describes the same aspect. Only properties placed directly on the
    // aspect supply items, and only from representations whose type ends in SHAPE_REPRESENTATION,
    // such as ADVANCED_BREP_SHAPE_REPRESENTATION.
    for (const Property &p : report.properties) {
        if (p.of == kUndefined || !is(p.of, ShapeAspect))
            continue;
        for (const PropertyRepresentation &rep : p.representations) {
            if (!endsWith(rep.type, "SHAPE_REPRESENTATION"))
                continue;
            for (const PropertyValue &item : rep.items)
                aspectItems[p.of].push_back(item.record);
        }
    }
    // Each property that reached the aspect gets the complete list, including the one that
    // supplied it.
    for (Property &p : report.properties) {
        if (p.aspect != kUndefined) {
            if (const auto hit = aspectItems.find(p.aspect); hit != aspectItems.end())
                p.aspectItems = hit->second;
        }
    }
    return report;
}

} // namespace

const char *propertyKindName(PropertyKind kind)
{
    switch (kind) {
    case PropertyKind::General:
        return "general";
    case PropertyKind::GeometricValidation:
        return "geometric validation";
    case PropertyKind::AssemblyValidation:
        return "assembly validation";
    case PropertyKind::TessellatedValidation:
        return "tessellated validation";
    case PropertyKind::OtherValidation:
        return "other validation";
    case PropertyKind::Material:
        return "material";
    case PropertyKind::UserAttributes:
        return "user defined attributes";
    }
    // Reached only for a value that is none of the enumerators, which then reads as a general
    // property.
    return "general";
}

// Quantity::None gives an empty string, not a null pointer, so the result can be printed or
// compared directly.
const char *quantityName(Quantity q)
{
    switch (q) {
    case Quantity::None:
        return "";
    case Quantity::Volume:
        return "volume";
    case Quantity::SurfaceArea:
        return "surface area";
    case Quantity::Centroid:
        return "centroid";
    case Quantity::SurfaceCentroid:
        return "surface centroid";
    case Quantity::BoundingBoxCorner:
        return "bounding box";
    case Quantity::NumberOfChildren:
        return "number of children";
    }
    return "";
}

// The report refers to records and definitions by number, so it has meaning only beside the same
// records and structure it was read from.
PropertyReport readProperties(const Records &records, const ProductStructure &structure)
{
    return Reader(records, structure).read();
}

// Tells whether selecting record r should count as selecting the subject of a property, where of
// is the record the property names and definition the one it was resolved to. The definition must
// be kNone or a valid index, as it is not checked against the size.
bool isFor(const Records &records, const ProductStructure &structure, std::size_t definition,
           RecordIndex of, RecordIndex r)
{
    if (r == of)
        return true;
    // Without a definition, as for a property of a use, only the named record itself matches.
    if (definition == kNone)
        return false;
    const ProductDefinition &d = structure.definitions[definition];
    if (r == d.definition || r == d.product || r == d.formation)
        return true;
    // Covers the shape representations reached through others as well as those the definition
    // names directly, since d.shapes holds both.
    for (const std::size_t s : d.shapes) {
        if (structure.shapes[s].record == r)
            return true;
    }
    // The definition's own shape definition: a PRODUCT_DEFINITION_SHAPE naming it.
    return records.typeName(records.type(r)) == "PRODUCT_DEFINITION_SHAPE"
           && structure.propertyOf(r) == d.definition;
}

} // namespace kelvornis::step
