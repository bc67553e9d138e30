// The product structure: definitions with their products and shapes, uses with their placements,
// roots, the expanded tree, the parts list, and the faults of a structure.

#include "step/model/products.h"
#include "step/model/styles.h"
#include "steptest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

// Checks how product structure is read from STEP text. Text becomes Records, readProductStructure
// builds definitions, uses, roots and diagnostics from them, and expandTree and billOfMaterials
// work on that structure alone. The results refer to records by index, so the helpers below turn
// indexes back into the #n numbers of the text, which is how the expectations are written. The
// inputs go from fixture files through small inline structures and whole corpus assemblies to
// damaged texts, where just the consistency of the answer is checked.
const std::string kTree = KELVORNIS_TREE_DATA;
const std::string kCorpus = KELVORNIS_CORPUS_DIR;

Records readFixture(const std::string &name)
{
    return readText(kelvornis::test::requiredText(kTree + "/" + name));
}

// Expectations name records as the text does, while the structure holds positions in the record
// list. The two differ as soon as a file skips a number or writes its records out of order.
std::uint64_t num(const Records &r, RecordIndex i)
{
    return r.number(i).value();
}

// The definition of #n, failing the test when there is none.
const ProductDefinition &definition(const Records &r, const ProductStructure &s, std::uint64_t n)
{
    const std::size_t d = s.definitionOf(*r.find(RecordNumber(n)));
    // EXPECT_NE records the failure but lets the function go on, so the checked at() below is what
    // keeps kNone from being used as an index.
    EXPECT_NE(d, kNone) << "#" << n;
    return s.definitions.at(d);
}

// Finds the use by a linear search over the record numbers. A miss is recorded as a failure, and
// the first use is returned merely because a reference has to come back.
const Usage &usage(const Records &r, const ProductStructure &s, std::uint64_t n)
{
    for (const Usage &u : s.usages) {
        if (num(r, u.record) == n)
            return u;
    }
    ADD_FAILURE() << "no use #" << n;
    return s.usages.front();
}

// Matrices are stored row by row, so the offsets stand at elements 3, 7 and 11 and the last row is
// 0 0 0 1.
Matrix4 translation(double x, double y, double z)
{
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// Compares all 16 elements, the constant last row included, with an absolute tolerance. Rounding
// in composed rotations and unit conversions therefore does not fail a test, and the message names
// the element that differs.
void expectNear(const Matrix4 &actual, const Matrix4 &expected, const std::string &what)
{
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " element " << i;
}

std::vector<std::uint64_t> numbers(const Records &r, const std::vector<RecordIndex> &rs)
{
    std::vector<std::uint64_t> out;
    for (const RecordIndex i : rs)
        out.push_back(num(r, i));
    return out;
}

// Puts a diagnostic on one line: record number, the fault's enum value as a number, then each
// argument in brackets. An empty argument still shows as [], so a missing detail can be told from
// an argument that is not there.
std::string describe(const Records &r, const StructureDiagnostic &d)
{
    std::string out = "#" + std::to_string(num(r, d.record)) + " " + std::to_string(int(d.fault));
    for (const std::string &a : d.args)
        out += " [" + a + "]";
    return out;
}

TEST(Products, DefinitionsCarryTheirProductsShapesSolidsAndUnits)
{
    const Records r = readFixture("assembly.stp");
    const ProductStructure s = readProductStructure(r);
    struct Case
    {
        // The lists hold record numbers in the order the structure gives them, so a change of
        // order fails as well as a missing entry.
        std::uint64_t definition;
        std::string id, name, description, version;
        std::vector<std::uint64_t> shapes, solids;
        std::string unit;
    };
    const Case cases[] = {
        {22, "A", "Assembly", "top level", "1", {25}, {}, "mm"},
        // The representation with the solid is related to the definition's own one.
        {32, "P", "Plate", "", "2", {35, 37}, {38}, "mm"},
        {62, "S", "Subassembly", "", "3", {65}, {}, "m"},
        // Its records come in another order than the chain: the reading does not care.
        {83, "Q", "Bolt", "M4", "4", {85}, {87}, "mm"},
        {97, "N", "Label", "no shape", "5", {}, {}, ""},
    };
    ASSERT_EQ(s.definitions.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE("#" + std::to_string(c.definition));
        const ProductDefinition &d = definition(r, s, c.definition);
        EXPECT_EQ(d.id, c.id);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.description, c.description);
        EXPECT_EQ(d.version, c.version);
        std::vector<std::uint64_t> shapes;
        std::vector<RecordIndex> solids;
        // A definition's shapes are indexes into s.shapes, and the solids belong to the shapes.
        // They are gathered over all shapes of the definition: #32 gets its solid #38 although it
        // has two representations, #35 and #37.
        for (const std::size_t i : d.shapes) {
            shapes.push_back(num(r, s.shapes[i].record));
            solids.insert(solids.end(), s.shapes[i].solids.begin(), s.shapes[i].solids.end());
        }
        EXPECT_EQ(shapes, c.shapes);
        EXPECT_EQ(numbers(r, solids), c.solids);
        // A definition without a shape, such as #97, has no length unit to compare, and front()
        // must not be called on its empty list.
        if (!d.shapes.empty()) {
            EXPECT_EQ(s.shapes[d.shapes.front()].lengthUnit, c.unit);
        }
    }
    // The sub-assembly is modelled in metres, so one of its units is 1000 mm. The placements of
    // the uses inside it depend on this factor.
    EXPECT_EQ(s.shapes[definition(r, s, 62).shapes.front()].millimetres, 1000);
    ASSERT_EQ(s.roots.size(), 1u);
    EXPECT_EQ(num(r, s.definitions[s.roots.front()].definition), 22u);
}

TEST(Products, UsesArePlacedInMillimetresByTransformationOrMappedItem)
{
    const Records r = readFixture("assembly.stp");
    const ProductStructure s = readProductStructure(r);
    // A quarter turn about z, then 20 mm along y: the point (1, 0, 0) of the part lands on (0, 21,
    // 0) of the parent. If the relationship were read in the wrong direction, the inverse would
    // come out instead.
    const Matrix4 turned{0, -1, 0, 0, 1, 0, 0, 20, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case
    {
        std::uint64_t usage;
        // Zero stands for no placing record, as with #98, for which the structure holds
        // kUndefined.
        std::uint64_t placementRecord;
        Matrix4 placement;
        bool placed;
    };
    const Case cases[] = {
        {50, 52, translation(10, 0, 0), true},
        // The relationship names the parent's representation first and the items swapped.
        {55, 57, turned, true},
        {73, 81, translation(0, 0, 50), true},
        {76, 105, kIdentity, true},
        // Mapped items of the sub-assembly's representation, in metres, taken in file order.
        {90, 66, translation(100, 0, 0), true},
        {91, 67, translation(0, 250, 0), true},
        {92, 78, translation(0, 0, 500), true},
        // Nothing places it: identity, and said so.
        {98, 0, kIdentity, false},
    };
    ASSERT_EQ(s.usages.size(), std::size(cases));
    for (const Case &c : cases) {
        const Usage &u = usage(r, s, c.usage);
        SCOPED_TRACE("#" + std::to_string(c.usage));
        EXPECT_EQ(u.placed, c.placed);
        // kUndefined is no position in the record list, so it has to be mapped to 0 before num()
        // is asked for a number.
        EXPECT_EQ(u.placementRecord == kUndefined ? 0 : num(r, u.placementRecord),
                  c.placementRecord);
        expectNear(u.placement, c.placement, "placement");
        EXPECT_FALSE(u.closesCycle);
    }
    EXPECT_EQ(usage(r, s, 50).referenceDesignator, "P1");
    EXPECT_EQ(usage(r, s, 55).name, "second plate");
    // One quantified use stands for four labels. The quantity stays on the use and does not turn
    // into four uses.
    EXPECT_EQ(usage(r, s, 98).quantity, 4);
    EXPECT_EQ(usage(r, s, 98).type, "QUANTIFIED_ASSEMBLY_COMPONENT_USAGE");
}

TEST(Products, TreeExpandsEveryUseAndComposesPlacements)
{
    const Records r = readFixture("assembly.stp");
    const ProductStructure s = readProductStructure(r);
    const OccurrenceTree tree = expandTree(s);
    EXPECT_FALSE(tree.limited);
    std::vector<std::string> shown;
    // Two spaces per level of depth make the flat node list readable as a tree. The comparison
    // thus checks the depth-first order and the depths together.
    for (const Occurrence &o : tree.nodes)
        shown.push_back(std::string(2 * o.depth, ' ')
                        + std::to_string(num(r, s.definitions[o.definition].definition)));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"22", "  32", "  32", "  62", "    83", "    83", "    83",
                                        "  62", "    83", "    83", "    83", "  97"}));
    // A bolt of the first sub-assembly: 100 mm along x in it, which sits 50 mm up.
    expectNear(tree.nodes[4].absolute, translation(100, 0, 50), "first bolt");
    // The second sub-assembly is placed by the identity, so its first bolt keeps the 100 mm along
    // x and has no height. Together with node 4 this shows that the same use gets a different
    // absolute placement on each path.
    expectNear(tree.nodes[8].absolute, translation(100, 0, 0), "bolt of the second");
    // Parents and children are indexes into tree.nodes. Node 3 is the first sub-assembly, and its
    // three bolts follow it directly as nodes 4 to 6.
    EXPECT_EQ(tree.nodes[4].parent, 3u);
    EXPECT_EQ(tree.nodes[3].children, (std::vector<std::size_t>{4, 5, 6}));

    // Over the limit, each definition's uses are listed once.
    const OccurrenceTree cut = expandTree(s, 8);
    EXPECT_TRUE(cut.limited);
    // The limit is a trigger, not a cap on the node count. The full tree has 12 nodes, more than
    // 8, so each use is listed once: the root and 8 uses make 9 nodes.
    ASSERT_EQ(cut.nodes.size(), 9u);
    // Node 7 is the second sub-assembly. Its bolts were already listed below node 3, so it is
    // marked as cut and left without children, while node 3 stays whole.
    EXPECT_TRUE(cut.nodes[7].cut);
    EXPECT_TRUE(cut.nodes[7].children.empty());
    EXPECT_FALSE(cut.nodes[3].cut);
}

// The parts list cannot be had by counting tree nodes: #97 is a single node there but counts four
// here. The third value is true for #22 and #62, the definitions that have uses below them.
TEST(Products, PartsListMultipliesQuantitiesAlongThePaths)
{
    const Records r = readFixture("assembly.stp");
    const ProductStructure s = readProductStructure(r);
    std::vector<std::tuple<std::uint64_t, double, bool>> got;
    for (const BomLine &line : billOfMaterials(s))
        got.emplace_back(num(r, s.definitions[line.definition].definition), line.quantity,
                         line.assembly);
    // Three bolts in a sub-assembly used twice: six; four labels by one quantified use.
    EXPECT_EQ(got,
              (std::vector<std::tuple<std::uint64_t, double, bool>>{
                  {22, 1, true}, {32, 2, false}, {62, 2, true}, {83, 6, false}, {97, 4, false}}));
}

TEST(Products, SolidsNoProductHasAreReported)
{
    const Records r = readFixture("assembly.stp");
    const ProductStructure s = readProductStructure(r);
    // Exactly one diagnostic is expected, so this also shows that #98, a use that nothing places,
    // and #97, a definition without a shape, are not reported as faults.
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_EQ(describe(r, s.diagnostics[0]),
              "#99 " + std::to_string(int(StructureFault::ShapeWithoutProduct)));
}

TEST(Products, FaultsOfTheStructureAreKeptAsData)
{
    const Records r = readFixture("faults.stp");
    const ProductStructure s = readProductStructure(r);
    const auto code = [](StructureFault f) { return std::to_string(int(f)); };
    std::vector<std::string> got;
    for (const StructureDiagnostic &d : s.diagnostics)
        got.push_back(describe(r, d));
    // For a use that does not reach a definition the arguments are the end concerned, the
    // reference as written and the type of the record found there. That type is empty for #999 and
    // PRODUCT for #30. A cycle is written as the path of definitions back to its start.
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "#42 " + code(StructureFault::UsageCycle) + " [#22 -> #32 -> #22]",
                  "#43 " + code(StructureFault::UsageNotDefinition) + " [related] [#999] []",
                  "#44 " + code(StructureFault::UsageNotDefinition) + " [related] [#30] [PRODUCT]",
                  "#50 " + code(StructureFault::DefinitionWithoutProduct) + " [formation] [#51] []",
                  "#74 " + code(StructureFault::UsageCycle) + " [#62 -> #72 -> #62]",
              }));
    // The use that closes the cycle is kept, marked and not followed.
    EXPECT_TRUE(usage(r, s, 42).closesCycle);
    // Of the two uses on the way round, one carries the mark. The other is an ordinary use and is
    // still followed.
    EXPECT_FALSE(usage(r, s, 41).closesCycle);
    // A cycle nothing else uses still gets a root; the make-from option is no use.
    std::vector<std::uint64_t> roots;
    for (const std::size_t d : s.roots)
        roots.push_back(num(r, s.definitions[d].definition));
    // #62 and #72 use each other, so neither is free of a parent. Without a root chosen among
    // them, that whole part of the structure would be absent from the tree.
    EXPECT_EQ(roots, (std::vector<std::uint64_t>{12, 50, 62}));
    ASSERT_EQ(s.relations.size(), 1u);
    EXPECT_EQ(s.relations[0].type, "MAKE_FROM_USAGE_OPTION");
    EXPECT_EQ(num(r, s.definitions[s.relations[0].related].definition), 72u);

    const OccurrenceTree tree = expandTree(s);
    ASSERT_EQ(tree.nodes.size(), 8u);
    // The definition that closes the cycle appears once more as a node flagged as a cycle. It has
    // no children, which is what ends the expansion.
    EXPECT_TRUE(tree.nodes[3].cycle);
    EXPECT_TRUE(tree.nodes[3].children.empty());
    // A use that closes a cycle must not add to the totals. If it were counted, the definition it
    // leads back to would come out above 1.
    for (const BomLine &line : billOfMaterials(s))
        EXPECT_EQ(line.quantity, 1) << num(r, s.definitions[line.definition].definition);
}

// Small structures written inline: each shows one way a record can fail the walk.
struct InlineCase
{
    // Also becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores, and it must be unique within the suite.
    const char *name;
    std::string body;
    std::vector<std::string> diagnostics;
};

// Needs no set-up of its own; the class is there to carry the parameter to the test body.
class ProductFaults : public ::testing::TestWithParam<InlineCase>
{};

// Two separate chains of product, formation and definition, ending in the definitions #3 and #6
// with no use between them. The records are numbered from 1 without a gap, so #n stands at index n
// - 1, which a later test relies on.
const std::string kChain = "#1=PRODUCT('P','P','',());\n"
                           "#2=PRODUCT_DEFINITION_FORMATION('','',#1);\n"
                           "#3=PRODUCT_DEFINITION('','',#2,$);\n"
                           "#4=PRODUCT('C','C','',());\n"
                           "#5=PRODUCT_DEFINITION_FORMATION('','',#4);\n"
                           "#6=PRODUCT_DEFINITION('','',#5,$);\n";
// Uses #6 in #3 and leads to the placement through #11 and #12, which names #13. That record is
// left out on purpose so that each case can supply its own or none. Records from #20 on are the
// shared unit, context and geometry; MappedPlacements cuts the text at that point, so they have to
// stay last.
const std::string kUse = "#10=NEXT_ASSEMBLY_USAGE_OCCURRENCE('u','','',#3,#6,$);\n"
                         "#11=PRODUCT_DEFINITION_SHAPE('','',#10);\n"
                         "#12=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#13,#11);\n"
                         "#20=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
                         "#21=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT("
                         "(#20))REPRESENTATION_CONTEXT('',''));\n"
                         "#22=SHAPE_REPRESENTATION('',(),#21);\n"
                         "#23=CARTESIAN_POINT('',(0.,0.,0.));\n"
                         "#24=DIRECTION('',(0.,0.,1.));\n";

// Relates #22 to itself, which takes differing units or representations out of the picture and
// leaves the transformation as the one thing that varies. The caller has to define #14 and
// whatever it refers to beyond the shared records.
std::string placedBy(const std::string &transformation)
{
    return kChain + kUse
           + "#13=(REPRESENTATION_RELATIONSHIP('','',#22,#22)"
             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#14)"
             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
           + transformation;
}

TEST_P(ProductFaults, AreReportedWithTheirRecord)
{
    const Records r = readText(inData(GetParam().body));
    const ProductStructure s = readProductStructure(r);
    std::vector<std::string> got;
    for (const StructureDiagnostic &d : s.diagnostics)
        got.push_back(describe(r, d));
    // The whole list is compared, so a second report that merely follows from the first fault
    // fails the case too.
    EXPECT_EQ(got, GetParam().diagnostics);
}

// The fault's number as text, in the form describe() prints it.
const std::string kPlacement = std::to_string(int(StructureFault::PlacementUnreadable));

// The first three cases break the way from a definition to its product or from a use to its
// definition. The others leave both definitions whole and break the placement: the report is made
// for the use #10, and its first argument names the record where reading stopped. In
// RefDirectionAlongTheAxis, #24 is both axis and ref_direction, so nothing of it is left across
// the axis to give a first axis.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductFaults,
    ::testing::Values(
        InlineCase{"ProductMissing",
                   "#2=PRODUCT_DEFINITION_FORMATION('','',#9);\n#3=PRODUCT_DEFINITION('','',#2,$);",
                   {"#3 " + std::to_string(int(StructureFault::DefinitionWithoutProduct))
                    + " [product] [#9] []"}},
        InlineCase{"FormationOmitted",
                   "#3=PRODUCT_DEFINITION('','',$,$);",
                   {"#3 " + std::to_string(int(StructureFault::DefinitionWithoutProduct))
                    + " [formation] [] []"}},
        InlineCase{"RelatingOmitted",
                   kChain + "#10=NEXT_ASSEMBLY_USAGE_OCCURRENCE('u','','',$,#6,$);",
                   {"#10 " + std::to_string(int(StructureFault::UsageNotDefinition))
                    + " [relating] [$] []"}},
        InlineCase{"TransformationOfAnotherKind",
                   placedBy("#14=CARTESIAN_POINT('',(0.,0.,0.));"),
                   {"#10 " + kPlacement
                    + " [#12] [its transformation #14 is a CARTESIAN_POINT, not an "
                      "ITEM_DEFINED_TRANSFORMATION]"}},
        InlineCase{
            "PlacementOfAnotherKind",
            placedBy("#14=ITEM_DEFINED_TRANSFORMATION('','',#23,#23);"),
            {"#10 " + kPlacement + " [#14] [#23 is a CARTESIAN_POINT, not an AXIS2_PLACEMENT_3D]"}},
        InlineCase{
            "RefDirectionAlongTheAxis",
            placedBy("#14=ITEM_DEFINED_TRANSFORMATION('','',#15,#15);\n"
                     "#15=AXIS2_PLACEMENT_3D('',#23,#24,#24);"),
            {"#10 " + kPlacement + " [#14] [the ref_direction of #15 is parallel to its axis]"}},
        // A representation the relationship names is no record: said, not read.
        InlineCase{"RelationWithoutRepresentation",
                   kChain + kUse
                       + "#13=(REPRESENTATION_RELATIONSHIP('','',#99,#22)"
                         "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#14)"
                         "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                         "#14=ITEM_DEFINED_TRANSFORMATION('','',#15,#15);\n"
                         "#15=AXIS2_PLACEMENT_3D('',#23,$,$);",
                   {"#10 " + kPlacement + " [#13] [it does not name two representations]"}},
        InlineCase{"RelationNotDefined",
                   kChain + kUse,
                   {"#10 " + kPlacement + " [#12] [its representation relation is not defined]"}}),
    [](const auto &param) { return std::string(param.param.name); });

// A use placed by a mapped item of the parent's shape: its target as an AXIS2_PLACEMENT_3D or a
// CARTESIAN_TRANSFORMATION_OPERATOR_3D, each axis defaulted as the geometry's functions do.
struct MappedCase
{
    // Serves as the test's name suffix and as the label of the matrix elements in a failure
    // message.
    const char *name;
    std::string target; // record #35
    Matrix4 placement;
    std::string problem; // of the placement, when it cannot be read
};

class MappedPlacements : public ::testing::TestWithParam<MappedCase>
{};

TEST_P(MappedPlacements, AreRead)
{
    // The cut at #20 drops the use with its context-dependent representation, and #10 is written
    // anew without one, so the mapped item #31 is all that can place it. #31 lies in #30, the
    // shape of the parent #3, and maps #34, the shape of the child #6. The map's origin #33 has
    // default axes at the zero point, so the expected placement is simply the frame or operator
    // given as #35.
    const Records r = readText(inData(
        kChain + kUse.substr(kUse.find("#20="))
        + "#10=NEXT_ASSEMBLY_USAGE_OCCURRENCE('u','','',#3,#6,$);\n"
          "#30=SHAPE_REPRESENTATION('',(#31),#21);\n"
          "#31=MAPPED_ITEM('',#32,#35);\n"
          "#32=REPRESENTATION_MAP(#33,#34);\n"
          "#33=AXIS2_PLACEMENT_3D('',#23,$,$);\n"
          "#34=SHAPE_REPRESENTATION('',(#33),#21);\n"
          "#36=PRODUCT_DEFINITION_SHAPE('','',#6);\n#37=SHAPE_DEFINITION_REPRESENTATION(#36,#34);\n"
          "#38=PRODUCT_DEFINITION_SHAPE('','',#3);\n#39=SHAPE_DEFINITION_REPRESENTATION(#38,#30);\n"
          "#40=DIRECTION('',(1.,0.,0.));\n#41=DIRECTION('',(0.,1.,0.));\n"
          "#42=DIRECTION('',(-1.,0.,0.));\n#43=CARTESIAN_POINT('',(1.,2.,3.));\n"
        + GetParam().target));
    const ProductStructure s = readProductStructure(r);
    ASSERT_EQ(s.usages.size(), 1u);
    const Usage &u = s.usages[0];
    // The use names the mapped item as its placing record in the failing cases too, so a user can
    // be led to it.
    EXPECT_EQ(u.placementRecord == kUndefined ? 0 : num(r, u.placementRecord), 31u);
    if (GetParam().problem.empty()) {
        // The streamed text is evaluated only when the assertion fails, which means there is a
        // diagnostic for front() to return.
        EXPECT_TRUE(s.diagnostics.empty()) << describe(r, s.diagnostics.front());
        EXPECT_TRUE(u.placed);
        expectNear(u.placement, GetParam().placement, GetParam().name);
    } else {
        // An unreadable target leaves the use marked as not placed, with one report. The matrix is
        // not compared on this branch, so kIdentity in those cases merely fills the field.
        EXPECT_FALSE(u.placed);
        ASSERT_EQ(s.diagnostics.size(), 1u);
        EXPECT_EQ(describe(r, s.diagnostics[0]),
                  "#10 " + std::to_string(int(StructureFault::PlacementUnreadable)) + " [#31] ["
                      + GetParam().problem + "]");
    }
}

// The columns of each matrix are the axes, the fourth being the origin. In Placement the axis
// defaults to z and the first axis is (0, 1, 0), so the second is z cross that, (-1, 0, 0), and
// the origin is (1, 2, 3). In AxisAlongX the axes become y, z and x in turn. Operator takes its
// first two axes from #41 and #42, and its scale of 2 multiplies the three axes but not the
// origin.
INSTANTIATE_TEST_SUITE_P(
    Cases, MappedPlacements,
    ::testing::Values(MappedCase{"Placement",
                                 "#35=AXIS2_PLACEMENT_3D('',#43,$,#41);",
                                 {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1},
                                 ""},
                      // An axis along x without a ref_direction takes y as its first axis.
                      MappedCase{"AxisAlongX",
                                 "#35=AXIS2_PLACEMENT_3D('',#23,#40,$);",
                                 {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
                                 ""},
                      // Turned a quarter about z and scaled twice.
                      MappedCase{
                          "Operator",
                          "#35=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#41,#42,#43,2.,$);",
                          {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1},
                          ""},
                      // Its second axis defaults to y, which the first one takes away: no frame.
                      MappedCase{"OperatorWithoutSecondAxis",
                                 "#35=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#41,$,#43,$,$);",
                                 kIdentity, "the axes of #35 do not span space"},
                      MappedCase{"OperatorWithoutOrigin",
                                 "#35=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,$,$,$,$);",
                                 kIdentity, "the local origin of #35 cannot be read"},
                      MappedCase{"NegativeScale",
                                 "#35=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,$,#43,-1.,$);",
                                 kIdentity, "the scale of #35 is no positive number"}),
    [](const auto &param) { return std::string(param.param.name); });

// A complex instance of a use is read by its parts, each with its own attributes.
TEST(Products, ComplexUseIsReadByItsParts)
{
    // The attributes are spread over the parts: the designator is in ASSEMBLY_COMPONENT_USAGE,
    // while id, name and both definitions are in PRODUCT_DEFINITION_RELATIONSHIP. The part that
    // gives the use its type has no attributes at all, so reading by position in that part would
    // find nothing.
    const Records r = readText(
        inData(kChain
               + "#10=(ASSEMBLY_COMPONENT_USAGE('D7')NEXT_ASSEMBLY_USAGE_OCCURRENCE()"
                 "PRODUCT_DEFINITION_RELATIONSHIP('u','n','',#3,#6)PRODUCT_DEFINITION_USAGE());"));
    const ProductStructure s = readProductStructure(r);
    ASSERT_EQ(s.usages.size(), 1u);
    EXPECT_EQ(s.usages[0].id, "u");
    EXPECT_EQ(s.usages[0].name, "n");
    EXPECT_EQ(s.usages[0].referenceDesignator, "D7");
    // definitionOf takes a record index, not a number: #3 stands at index 2 and #6 at index 5.
    EXPECT_EQ(s.usages[0].parent, s.definitionOf(2));
    EXPECT_EQ(s.usages[0].child, s.definitionOf(5));
    EXPECT_TRUE(s.diagnostics.empty());
}

// A chain of uses far deeper than any stack: nothing recurses on it.
TEST(Products, DeepChainIsWalkedWithoutRecursion)
{
    // Step i writes the records #3i+1 to #3i+3, the last being its definition. The highest number
    // is 60000, so the uses can start at 100000 without a clash.
    constexpr int kDepth = 20000;
    std::string body;
    for (int i = 0; i < kDepth; ++i) {
        const std::string n = std::to_string(3 * i + 1);
        body += "#" + n + "=PRODUCT('','','',());\n#" + std::to_string(3 * i + 2)
                + "=PRODUCT_DEFINITION_FORMATION('','',#" + n + ");\n#" + std::to_string(3 * i + 3)
                + "=PRODUCT_DEFINITION('','',#" + std::to_string(3 * i + 2) + ",$);\n";
    }
    // Links definition #3i+3 to the next one, #3i+6. The loop stops one short because the last
    // definition has nothing below it, which gives 19999 uses and leaves #3 as the one root.
    for (int i = 0; i + 1 < kDepth; ++i)
        body += "#" + std::to_string(100000 + i) + "=NEXT_ASSEMBLY_USAGE_OCCURRENCE('','','',#"
                + std::to_string(3 * i + 3) + ",#" + std::to_string(3 * i + 6) + ",$);\n";
    const Records r = readText(inData(body));
    const ProductStructure s = readProductStructure(r);
    EXPECT_EQ(s.roots.size(), 1u);
    const OccurrenceTree tree = expandTree(s);
    ASSERT_EQ(tree.nodes.size(), std::size_t{kDepth});
    // Depth counts from 0 at the root, so the last of 20000 nodes in a single line is at 19999.
    EXPECT_EQ(tree.nodes.back().depth, std::size_t{kDepth - 1});
    EXPECT_EQ(billOfMaterials(s).size(), std::size_t{kDepth});
}

// The corpus assemblies as their files write them: every use of the file in the structure,
// between the definitions it names, placed, and nothing reported.
TEST(ProductsCorpus, AssembliesAreReadWhole)
{
    struct Case
    {
        const char *file;
        std::size_t definitions, uses;
        // Zero means that the number of the root is not checked; that there is exactly one root
        // still is.
        std::uint64_t root;
        std::map<std::uint64_t, double> quantities; // some parts' totals
    };
    const Case cases[] = {
        {"tr10_r0901_ec.stp", 9, 13, 8, {{43, 2}, {1961, 6}, {1989, 8}, {2683, 6}, {5885, 1}}},
        {"arm.step", 38, 126, 50207, {{50208, 1}, {50225, 16}, {50226, 16}}},
        {"bug31670_russian.stp", 9, 17, 10279, {{2192, 8}, {4235, 2}, {35132, 2}}},
        {"linkrods.step", 1, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Records r = readText(kelvornis::test::requiredText(kCorpus + "/" + c.file));
        const ProductStructure s = readProductStructure(r);
        EXPECT_EQ(s.definitions.size(), c.definitions);
        EXPECT_EQ(s.usages.size(), c.uses);
        EXPECT_TRUE(s.diagnostics.empty()) << describe(r, s.diagnostics.front());
        ASSERT_EQ(s.roots.size(), 1u);
        if (c.root != 0) {
            EXPECT_EQ(num(r, s.definitions[s.roots[0]].definition), c.root);
        }
        std::size_t nauo = 0;
        // Counts the uses straight from the record types, without the structure reader, so that a
        // use the reader dropped shows up. A file without such a record, like linkrods.step, may
        // have no such type; the loop condition then ends it at once and the count stays 0.
        const auto type = r.typeNamed("NEXT_ASSEMBLY_USAGE_OCCURRENCE");
        for (RecordIndex i = 0; type && i < r.size(); ++i)
            nauo += r.type(i) == *type;
        EXPECT_EQ(nauo, c.uses);
        for (const Usage &u : s.usages) {
            EXPECT_TRUE(u.placed) << "#" << num(r, u.record);
            ASSERT_NE(u.parent, kNone);
            ASSERT_NE(u.child, kNone);
            // A placement is a rotation: its columns are unit vectors.
            for (std::size_t j = 0; j < 3; ++j) {
                // Column j lies at elements j, 4 + j and 8 + j. A unit factor that slipped from
                // the offsets into the axes would show here, as 1000 instead of 1 for metres.
                const double n = std::hypot(u.placement[j], u.placement[4 + j], u.placement[8 + j]);
                EXPECT_NEAR(n, 1, 1e-9) << "#" << num(r, u.record);
            }
        }
        for (const BomLine &line : billOfMaterials(s)) {
            // Parts without an entry in the case's map are passed over, so the map can hold just a
            // selection.
            const auto hit = c.quantities.find(num(r, s.definitions[line.definition].definition));
            if (hit != c.quantities.end()) {
                EXPECT_EQ(line.quantity, hit->second) << "#" << hit->first;
            }
        }
        for (const ProductDefinition &d : s.definitions)
            EXPECT_FALSE(d.shapes.empty()) << "#" << num(r, d.definition);
    }
}

} // namespace

namespace {

// Every input that the record reader's fuzzing kept, and the fault-finding inputs: the walks over
// product structure and styles end on each, and what they give holds together.
TEST(ProductsAndStyles, AnyInputGivesAConsistentAnswer)
{
    std::vector<std::filesystem::path> inputs;
    for (const char *dir : {KELVORNIS_FUZZ_RECORDS, KELVORNIS_FINDINGS_DIR}) {
        // With an error code the iterator of a directory that cannot be opened is an end iterator
        // and nothing is thrown. The count asserted after the loop is what notices that the inputs
        // are not there.
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            inputs.push_back(entry.path());
    }
    ASSERT_GT(inputs.size(), 100u);
    // Each entry is a label for the trace and the text itself, so a failure names the input or the
    // line that was left out.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::filesystem::path &input : inputs)
        texts.emplace_back(input.string(), kelvornis::test::readFile(input.string()));
    // The fixtures with each of their records left out in turn: every reference to it dangles.
    for (const std::string &fixture : {kTree + "/assembly.stp", kTree + "/faults.stp",
                                       std::string(KELVORNIS_STYLES_DATA) + "/styles.stp"}) {
        const std::string text = kelvornis::test::requiredText(fixture);
        // Each hit is the line break before a line that starts with a record number. Searching on
        // from at + 1 still finds the record on the very next line, as its own line break lies
        // further on.
        for (std::size_t at = text.find("\n#"); at != std::string::npos;
             at = text.find("\n#", at + 1)) {
            // The cut runs from the break before the record up to, but not including, the break
            // after it, so the neighbouring lines stay apart: A, #1=X; and #2=Y; on three lines
            // become A and #2=Y; on two. It expects a record to fit on one line and another line
            // break to follow.
            const std::size_t end = text.find('\n', at + 1);
            texts.emplace_back(fixture + " without line at " + std::to_string(at),
                               text.substr(0, at) + text.substr(end));
        }
    }
    for (const auto &[name, text] : texts) {
        SCOPED_TRACE(name);
        const Records r = readText(text);
        const ProductStructure s = readProductStructure(r, true);
        for (const Usage &u : s.usages) {
            // An end that could not be resolved is kNone; anything else has to be a valid index,
            // since users of the structure index the definitions with it.
            EXPECT_TRUE(u.parent == kNone || u.parent < s.definitions.size());
            EXPECT_TRUE(u.child == kNone || u.child < s.definitions.size());
        }
        // Holds even when every definition lies on a cycle, as one of them is then taken as a
        // root.
        if (!s.definitions.empty()) {
            EXPECT_FALSE(s.roots.empty());
        }
        // The limit keeps an input whose uses branch at many levels from growing a huge tree,
        // which would stall the test.
        const OccurrenceTree tree = expandTree(s, 10000);
        for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
            const Occurrence &o = tree.nodes[i];
            EXPECT_LT(o.definition, s.definitions.size());
            // A parent stands before its children in the list. Following parents upwards therefore
            // always ends, and a single pass from the front can work out anything that builds on
            // the parent.
            EXPECT_TRUE(o.parent == kNone || o.parent < i);
        }
        for (const BomLine &line : billOfMaterials(s))
            EXPECT_GE(line.quantity, 1);
        // The styles are read from the same damaged records, and each coloured item must point to
        // a style that is in the report's own list.
        const StyleReport styles = readStyles(r, true);
        for (const ItemColour &c : styles.items)
            EXPECT_LT(c.style, styles.styles.size());
    }
}

} // namespace
