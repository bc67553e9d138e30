#pragma once

// The properties a file gives its products (ISO 10303-41 and -45): each PROPERTY_DEFINITION
// (but the shape definitions the product structure reads) with the product definition it is
// for, reached through a PRODUCT_DEFINITION_SHAPE or a SHAPE_ASPECT, and its representations
// (through PROPERTY_DEFINITION_REPRESENTATION) with their items as values: measures with their
// units, counts, texts, points in their context's length unit. Validation properties are known
// by their property names ("geometric validation property", "assembly validation property",
// "tessellated validation property") and their items by their names and measure types: volume,
// surface area, centre point, bounding box corners, number of children. Also the materials
// (MATERIAL_DESIGNATION) and the document references (APPLIED_DOCUMENT_REFERENCE) of products.
//
// Read from the records of these entities only, found by type: O(records + bytes of the
// records walked). Nothing here computes geometry: geometry/validation.h does.

#include "step/model/products.h"
#include "step/read/records.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvornis::step {

enum class PropertyKind : std::uint8_t {
    General,
    GeometricValidation,
    AssemblyValidation,
    TessellatedValidation,
    OtherValidation, // "pmi validation property" and other names ending so
    Material,        // "material property"
    UserAttributes,  // "user defined attribute(s)"
};
const char *propertyKindName(PropertyKind kind); // "geometric validation", "general", ...

// What a validation item states, by its name and measure type.
enum class Quantity : std::uint8_t {
    None,
    Volume,
    SurfaceArea,
    Centroid,          // a solid's centre of volume, a shell's of its surface
    SurfaceCentroid,   // the tessellated surface's centre point
    BoundingBoxCorner, // two of them: the box's minimum and maximum corners
    NumberOfChildren,
};
const char *quantityName(Quantity q); // "volume", "surface area", ...

struct PropertyValue
{
    enum class Kind : std::uint8_t { Measure, Number, Text, Point, Other };
    RecordIndex record = kUndefined;
    std::string type;
    std::string name;
    Kind kind = Kind::Other;
    std::string measure; // the measure's type: "VOLUME_MEASURE", "COUNT_MEASURE"
    double number = 0;
    std::string text;
    std::vector<double> coordinates; // a point's, in the representation's length unit
    // The measure's unit: its record, a name ("mm^3", "m", "kg/m^3" when it can be said, else
    // the record's type), and for lengths, areas and volumes the factor to mm, mm^2 or mm^3
    // (0 when unknown) and the power of length (1, 2, 3; 0 for no length).
    RecordIndex unit = kUndefined;
    std::string unitName;
    double unitFactor = 0;
    int lengthPower = 0;
    Quantity quantity = Quantity::None; // for the items of validation properties
};

struct PropertyRepresentation
{
    RecordIndex record = kUndefined;
    std::string type;
    std::string name;
    RecordIndex context = kUndefined;
    std::string lengthUnit;            // of the context; empty when it gives none
    double millimetres = 0;            // per length unit; 0 when unknown
    std::optional<double> uncertainty; // in the length unit
    std::vector<PropertyValue> items;
};

struct Property
{
    RecordIndex record = kUndefined;
    std::string type;
    std::string name, description;
    PropertyKind kind = PropertyKind::General;
    // What its definition names (a PRODUCT_DEFINITION_SHAPE, a SHAPE_ASPECT, a product
    // definition, a use, ...), and the product definition that leads to (index into
    // ProductStructure::definitions; kNone when none does, e.g. for a use's shape).
    RecordIndex of = kUndefined;
    std::size_t definition = kNone;
    RecordIndex usage = kUndefined;  // when it is for a use (an occurrence) instead
    RecordIndex aspect = kUndefined; // the SHAPE_ASPECT on the way, when one
    // The shape of that aspect: the items of the shape representations that another property
    // of the aspect (its shape definition) names; what its validation values are about.
    std::vector<RecordIndex> aspectItems;
    std::vector<PropertyRepresentation> representations;
};

struct Material
{
    RecordIndex record = kUndefined;
    std::string name;
    std::vector<RecordIndex> of;          // as written
    std::vector<std::size_t> definitions; // those leading to a product definition
};

struct DocumentReference
{
    RecordIndex record = kUndefined;
    RecordIndex document = kUndefined;
    // documentType: its DOCUMENT_TYPE's kind ("drawing").
    std::string documentType, id, name, description, source;
    std::vector<RecordIndex> items;
    std::vector<std::size_t> definitions;
};

struct PropertyReport
{
    std::vector<Property> properties; // in file order
    std::vector<Material> materials;
    std::vector<DocumentReference> documents;
};

// Reads the properties, materials and document references. structure is the file's product
// structure (readProductStructure). Throws std::bad_alloc only.
PropertyReport readProperties(const Records &records, const ProductStructure &structure);

// Whether a property, material or document reference is for record r: the record it names,
// the product definition it leads to, or, when r is a PRODUCT, a PRODUCT_DEFINITION_SHAPE or a
// shape representation, the definition r belongs to. O(definitions) at most.
bool isFor(const Records &records, const ProductStructure &structure, std::size_t definition,
           RecordIndex of, RecordIndex r);

} // namespace kelvornis::step
