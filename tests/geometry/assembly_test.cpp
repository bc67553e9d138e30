// What the 3D view draws of colours and assemblies: the colour in effect for each face (its own
// style over its shell's over its solid's, grey without any), and a product's solids placed by
// its tree, each use its own copy where the transforms put it.

#include "geometry/assembly.h"
#include "geometry/scope.h"
#include "geometry/tessellation.h"

#include "core/exceptions.h"
#include "step/model/products.h"
#include "step/model/styles.h"
#include "ui/messages_de.h"

#include "geometrytest.h"
#include "support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kelvornis;
using namespace kelvornis::geometry;
using geometrytest::at;
using geometrytest::readText;
using test::readFile;

namespace {

// A style giving item the surface colour (r, g, b), as records from number on.
std::string styled(int number, int item, const char *rgb)
{
    const auto n = [&](int k) { return "#" + std::to_string(number + k); };
    return n(0) + "=STYLED_ITEM('',(" + n(1) + "),#" + std::to_string(item) + ");\n" + n(1)
           + "=PRESENTATION_STYLE_ASSIGNMENT((" + n(2) + "));\n" + n(2)
           + "=SURFACE_STYLE_USAGE(.BOTH.," + n(3) + ");\n" + n(3) + "=SURFACE_SIDE_STYLE('',("
           + n(4) + "));\n" + n(4) + "=SURFACE_STYLE_FILL_AREA(" + n(5) + ");\n" + n(5)
           + "=FILL_AREA_STYLE('',(" + n(6) + "));\n" + n(6) + "=FILL_AREA_STYLE_COLOUR(''," + n(7)
           + ");\n" + n(7) + "=COLOUR_RGB(''," + rgb + ");\n";
}

std::string cubeWith(const std::string &records)
{
    std::string bytes = readFile(KELVORNIS_TOPOLOGY_DATA "/cube.stp");
    const auto end = bytes.rfind("ENDSEC;");
    bytes.insert(end, records);
    return bytes;
}

using Rgb = std::array<float, 3>;
constexpr Rgb kNone{-1, -1, -1};

// The colour of each face of the cube's solid #150, by the face's #id; kNone for none.
std::map<std::uint64_t, Rgb> faceColours(const step::Records &records)
{
    Tessellation mesh = tessellate(records, scopeOf(records, at(records, 150)));
    colourFaces(mesh, step::readStyles(records));
    std::map<std::uint64_t, Rgb> out;
    for (const Tessellation::Face &face : mesh.faces)
        out[records.number(face.record).value()]
            = face.coloured ? Rgb{face.colour[0], face.colour[1], face.colour[2]} : kNone;
    return out;
}

TEST(FaceColours, AFacesOwnStyleWinsOverItsShellsOverItsSolidsAndNoneLeavesTheDefault)
{
    constexpr Rgb red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
    const struct
    {
        const char *what;
        std::string styles;
        Rgb face40, others;
    } cases[] = {
        {"no style", "", kNone, kNone},
        {"the solid's", styled(300, 150, "0.,1.,0."), green, green},
        {"a face over the solid", styled(300, 150, "0.,1.,0.") + styled(310, 40, "1.,0.,0."), red,
         green},
        // Written before the solid's: the order in the file does not matter.
        {"a face over the shell over the solid",
         styled(310, 40, "1.,0.,0.") + styled(320, 149, "0.,0.,1.") + styled(300, 150, "0.,1.,0."),
         red, blue},
        {"the shell's alone", styled(320, 149, "0.,0.,1."), blue, blue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const step::Records records = readText(cubeWith(c.styles));
        const auto colours = faceColours(records);
        ASSERT_EQ(colours.size(), 6u);
        for (const auto &[face, colour] : colours)
            EXPECT_EQ(colour, face == 40 ? c.face40 : c.others) << "face #" << face;
    }
}

struct Box
{
    float min[3], max[3];
};

void expectBox(const float *min, const float *max, const Box &want)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(min[k], want.min[k], 1e-3) << "axis " << k;
        EXPECT_NEAR(max[k], want.max[k], 1e-3) << "axis " << k;
    }
}

class PlacedAssembly : public ::testing::Test
{
protected:
    PlacedAssembly()
        : records(readText(readFile(KELVORNIS_PLACED_ASSEMBLY)))
        , structure(step::readProductStructure(records))
    {}
    std::size_t definition(std::uint64_t number) const
    {
        return productDefinitionOf(records, structure, at(records, number));
    }
    const step::Records records;
    const step::ProductStructure structure;
};

TEST_F(PlacedAssembly, EachUseOfTheSolidIsDrawnOnceWhereTheTreesTransformsPutIt)
{
    const AssemblyPlan plan = planAssembly(records, structure, definition(242));
    ASSERT_FALSE(plan.problem.has_value()) << germanMessageOf(*plan.problem);
    ASSERT_EQ(plan.placed.size(), 2u);
    EXPECT_EQ(plan.scopes.size(), 1u); // one solid, meshed once
    EXPECT_EQ(plan.faceCount, 12u);

    const Tessellation one = tessellate(records, scopeOf(records, at(records, 150)));
    Tessellation mesh = tessellateAssembly(records, plan);
    ASSERT_EQ(mesh.parts.size(), 2u);
    EXPECT_EQ(mesh.faces.size(), 2 * one.faces.size());
    EXPECT_EQ(mesh.triangleCount(), 2 * one.triangleCount());
    EXPECT_TRUE(mesh.closed); // the turned copy keeps its outside counter-clockwise
    EXPECT_TRUE(mesh.notes.empty());
    // The cube (0 to 10 each way) moved 100 along x in the sub-assembly; the first use raises
    // it by 50, the second turns it a quarter about z and moves it 200 along y.
    const Box first{{100, 0, 50}, {110, 10, 60}};
    const Box second{{-10, 300, 0}, {0, 310, 10}};
    expectBox(mesh.parts[0].min, mesh.parts[0].max, first);
    expectBox(mesh.parts[1].min, mesh.parts[1].max, second);
    expectBox(mesh.min, mesh.max, {{-10, 0, 0}, {110, 310, 60}});
    // Nothing of a product is selected: the view fits all of it.
    expectBox(mesh.highlightMin, mesh.highlightMax, {{-10, 0, 0}, {110, 310, 60}});
    for (const Tessellation::Face &face : mesh.faces)
        EXPECT_FALSE(face.highlighted);
    // Each copy's faces keep their #ids (a click selects the face's line), in the part's range.
    for (const Tessellation::Part &part : mesh.parts) {
        EXPECT_EQ(records.number(part.item).value(), 150u);
        EXPECT_EQ(part.faceCount, one.faces.size());
        for (std::uint32_t f = 0; f < part.faceCount; ++f)
            EXPECT_EQ(mesh.faces[part.firstFace + f].record, one.faces[f].record);
    }
    // The normals turn with the copy: the second's face at x = 0 (facing -x) faces -y there.
    const auto &p = mesh.positions;
    const auto &n = mesh.normals;
    bool sawTurned = false;
    const std::uint32_t from = mesh.faces[mesh.parts[1].firstFace].firstTriangle * 3;
    for (std::size_t k = from; k < mesh.triangles.size(); ++k) {
        const std::size_t v = mesh.triangles[k] * std::size_t{3};
        if (std::abs(p[v + 1] - 300) < 1e-4 && std::abs(n[v + 1] + 1) < 1e-4)
            sawTurned = true;
    }
    EXPECT_TRUE(sawTurned);

    // The solid's colour holds for every copy.
    colourFaces(mesh, step::readStyles(records));
    for (const Tessellation::Face &face : mesh.faces) {
        EXPECT_TRUE(face.coloured);
        EXPECT_EQ(face.colour[0], 1.0f);
        EXPECT_EQ(face.colour[1], 0.0f);
    }
}

TEST_F(PlacedAssembly, AProductRecordStandsForItsDefinitionAndAPartIsDrawnAtItsOwnOrigin)
{
    // The definition, its product, its formation and its shape definition; not a use's shape.
    for (const std::uint64_t number : {222u, 220u, 221u, 223u})
        EXPECT_EQ(definition(number), definition(222)) << "#" << number;
    EXPECT_EQ(definition(229), step::kNone);
    // The assembly's own representation places its parts only: it stands for the assembly;
    // the part's holds its solid and stands for nothing more.
    EXPECT_EQ(definition(225), definition(222));
    EXPECT_EQ(definition(156), step::kNone);
    EXPECT_EQ(definition(150), step::kNone);
    EXPECT_TRUE(isProductRecord(records, at(records, 212)));
    EXPECT_FALSE(isProductRecord(records, at(records, 150)));

    const AssemblyPlan sub = planAssembly(records, structure, definition(222));
    ASSERT_EQ(sub.placed.size(), 1u);
    const Tessellation subMesh = tessellateAssembly(records, sub);
    expectBox(subMesh.min, subMesh.max, {{100, 0, 0}, {110, 10, 10}});
    const Tessellation part
        = tessellateAssembly(records, planAssembly(records, structure, definition(212)));
    expectBox(part.min, part.max, {{0, 0, 0}, {10, 10, 10}});
}

TEST(PlacedAssemblyFaults, AProductWithoutSolidsSaysSoAndAPartThatCannotBeMeshedIsNamed)
{
    // The tree fixture's label has no shape; its plate's solid has an empty shell.
    const step::Records records
        = readText(readFile(std::string(KELVORNIS_SOURCE_DIR) + "/tests/data/tree/assembly.stp"));
    const step::ProductStructure structure = step::readProductStructure(records);
    const AssemblyPlan label = planAssembly(
        records, structure, productDefinitionOf(records, structure, at(records, 97)));
    EXPECT_TRUE(label.placed.empty());
    ASSERT_TRUE(label.problem.has_value());
    EXPECT_EQ(germanMessageOf(*label.problem),
              "#97 hat keine Körper oder Schalen, auch nicht in seinen Teilen");
    EXPECT_THROW(tessellateAssembly(records, label), Exception);

    const AssemblyPlan plate = planAssembly(
        records, structure, productDefinitionOf(records, structure, at(records, 32)));
    ASSERT_EQ(plate.placed.size(), 1u);
    try {
        tessellateAssembly(records, plate);
        ADD_FAILURE() << "an empty solid was drawn";
    } catch (const Exception &e) {
        EXPECT_NE(std::string(e.what()).find("#38"), std::string::npos) << e.what();
    }
}

} // namespace
