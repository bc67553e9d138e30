// The properties a file gives its products: which definition each is for (through its shape, a
// shape aspect, or the definition itself), their representations' values with units, what a
// validation property's items state, materials and document references.

#include "step/model/properties.h"
#include "steptest.h"

#include <gtest/gtest.h>

using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

const std::string kProps = KELVORNIS_PROPS_DATA;

std::uint64_t num(const Records &r, RecordIndex i)
{
    return r.number(i).value();
}

const Property &propertyOf(const Records &r, const PropertyReport &report, std::uint64_t n)
{
    for (const Property &p : report.properties) {
        if (num(r, p.record) == n)
            return p;
    }
    ADD_FAILURE() << "no property #" << n;
    static const Property none;
    return none;
}

TEST(Properties, EachIsForItsDefinitionWithKindValuesAndUnits)
{
    const Records r = readText(kelvornis::test::requiredText(kProps + "/wrong_volume.stp"));
    const ProductStructure s = readProductStructure(r);
    const PropertyReport report = readProperties(r, s);
    // The shape definitions the tree reads are no properties.
    EXPECT_EQ(report.properties.size(), 9u);

    struct Case
    {
        std::uint64_t property;
        std::uint64_t definition;
        PropertyKind kind;
        PropertyValue::Kind value;
        std::string unit;
        double factor; // to mm^n
        Quantity quantity;
    };
    const Case cases[] = {
        {310, 212, PropertyKind::GeometricValidation, PropertyValue::Kind::Measure, "mm^3", 1,
         Quantity::Volume},
        // square centimetres: 100 mm^2 each
        {320, 212, PropertyKind::GeometricValidation, PropertyValue::Kind::Measure, "cm^2", 100,
         Quantity::SurfaceArea},
        {330, 212, PropertyKind::GeometricValidation, PropertyValue::Kind::Point, "mm", 1,
         Quantity::Centroid},
        {340, 212, PropertyKind::GeometricValidation, PropertyValue::Kind::Point, "mm", 1,
         Quantity::BoundingBoxCorner},
        {350, 222, PropertyKind::AssemblyValidation, PropertyValue::Kind::Measure, "", 0,
         Quantity::NumberOfChildren},
        {400, 212, PropertyKind::Material, PropertyValue::Kind::Text, "", 0, Quantity::None},
        // for the definition itself, not its shape
        {410, 212, PropertyKind::UserAttributes, PropertyValue::Kind::Text, "", 0, Quantity::None},
        {420, 212, PropertyKind::General, PropertyValue::Kind::Text, "", 0, Quantity::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("#" + std::to_string(c.property));
        const Property &p = propertyOf(r, report, c.property);
        ASSERT_NE(p.definition, kNone);
        EXPECT_EQ(num(r, s.definitions[p.definition].definition), c.definition);
        EXPECT_EQ(p.kind, c.kind);
        ASSERT_EQ(p.representations.size(), 1u);
        ASSERT_FALSE(p.representations[0].items.empty());
        const PropertyValue &v = p.representations[0].items[0];
        EXPECT_EQ(v.kind, c.value);
        EXPECT_EQ(v.unitName, c.unit);
        EXPECT_DOUBLE_EQ(v.unitFactor, c.factor);
        EXPECT_EQ(v.quantity, c.quantity);
    }
    const Property &volume = propertyOf(r, report, 310);
    EXPECT_EQ(volume.representations[0].items[0].measure, "VOLUME_MEASURE");
    EXPECT_DOUBLE_EQ(volume.representations[0].items[0].number, 9000);
    const PropertyRepresentation &box = propertyOf(r, report, 340).representations[0];
    EXPECT_EQ(box.items[1].coordinates, (std::vector<double>{5, -10, 10}));
    ASSERT_TRUE(box.uncertainty);
    EXPECT_DOUBLE_EQ(*box.uncertainty, 1e-3);
    const PropertyValue &wall = propertyOf(r, report, 410).representations[0].items[1];
    EXPECT_EQ(wall.measure, "LENGTH_MEASURE");
    EXPECT_DOUBLE_EQ(wall.number, 2.5);
    EXPECT_EQ(wall.unitName, "mm");

    ASSERT_EQ(report.materials.size(), 1u);
    EXPECT_EQ(report.materials[0].name, "AlMg3");
    ASSERT_EQ(report.materials[0].definitions.size(), 1u);
    ASSERT_EQ(report.documents.size(), 1u);
    const DocumentReference &doc = report.documents[0];
    EXPECT_EQ(doc.id, "DRW-1");
    EXPECT_EQ(doc.documentType, "drawing");
    EXPECT_EQ(doc.source, "archive");
    // a document referenced for the PRODUCT is for each of its definitions
    ASSERT_EQ(doc.definitions.size(), 1u);
    EXPECT_EQ(num(r, s.definitions[doc.definitions[0]].definition), 212u);

    // Asked by the product, by its shape representation or by the definition: the same.
    const std::size_t block = s.definitionOf(*r.find(RecordNumber(212)));
    for (const std::uint64_t n : {210u, 212u, 213u, 156u})
        EXPECT_TRUE(isFor(r, s, block, volume.of, *r.find(RecordNumber(n)))) << n;
    EXPECT_FALSE(isFor(r, s, block, volume.of, *r.find(RecordNumber(222))));
}

TEST(Properties, FaultyRecordsGiveWhatTheyHoldAndNoMore)
{
    // A property for nothing, one whose representation is missing, a measure without a unit,
    // a unit that is a cycle of conversions, a derived unit of something else than a length.
    const Records r = readText(
        inData("#1=PROPERTY_DEFINITION('geometric validation property','',#99);\n"
               "#2=PROPERTY_DEFINITION_REPRESENTATION(#1,#98);\n"
               "#3=PROPERTY_DEFINITION('geometric validation property','',$);\n"
               "#4=PROPERTY_DEFINITION_REPRESENTATION(#3,#5);\n"
               "#5=REPRESENTATION('',(#6,#7,#10),$);\n"
               "#6=MEASURE_REPRESENTATION_ITEM('volume measure',VOLUME_MEASURE(3.),$);\n"
               "#7=MEASURE_REPRESENTATION_ITEM('surface area measure',AREA_MEASURE(2.),#8);\n"
               "#8=DERIVED_UNIT((#9));\n"
               "#9=DERIVED_UNIT_ELEMENT(#11,2.);\n"
               "#10=MEASURE_REPRESENTATION_ITEM('x',AREA_MEASURE('text'),#8);\n"
               "#11=(CONVERSION_BASED_UNIT('loop',#12)LENGTH_UNIT()NAMED_UNIT(*));\n"
               "#12=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#11);\n"));
    const ProductStructure s = readProductStructure(r);
    const PropertyReport report = readProperties(r, s);
    ASSERT_EQ(report.properties.size(), 2u);
    EXPECT_EQ(report.properties[0].definition, kNone);
    EXPECT_EQ(report.properties[0].of, kUndefined);
    // A representation no record defines is left out (check faults the reference).
    EXPECT_TRUE(report.properties[0].representations.empty());
    const auto &items = report.properties[1].representations.at(0).items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].quantity, Quantity::Volume);
    EXPECT_EQ(items[0].unitFactor, 0); // no unit: nothing to convert by
    EXPECT_EQ(items[1].quantity, Quantity::SurfaceArea);
    EXPECT_EQ(items[1].unitFactor, 0); // the length unit cannot be resolved
    EXPECT_EQ(items[2].kind, PropertyValue::Kind::Text);
    EXPECT_EQ(items[2].quantity, Quantity::None);
}

} // namespace
