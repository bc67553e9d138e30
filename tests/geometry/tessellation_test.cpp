// The meshing of the 3D view without a display: what a record's scope is, that every face of a
// solid comes back from Open CASCADE with its #id (and each #id as one face), the highlight of
// what was selected, units, numbers the kernel could not take as they are, and the faults the
// topology check marks.

#include "geometry/scope.h"
#include "geometry/tessellation.h"

#include "core/document.h"
#include "core/exceptions.h"
#include "step/graph/extract.h"
#include "step/graph/navigate.h"

#include "geometrytest.h"
#include "gtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace kelvornis;
using namespace kelvornis::geometry;
using geometrytest::at;
using geometrytest::readText;
using step::RecordIndex;
using step::Records;
using test::readFile;

namespace {

std::vector<std::uint64_t> numbers(const Records &records, const std::vector<RecordIndex> &list)
{
    std::vector<std::uint64_t> out;
    for (const RecordIndex r : list)
        out.push_back(records.number(r).value());
    return out;
}

// The #ids of the faces a tessellation shows highlighted, and of its edges.
std::vector<std::uint64_t> highlightedFaces(const Records &records, const Tessellation &mesh)
{
    std::vector<std::uint64_t> out;
    for (const auto &face : mesh.faces)
        if (face.highlighted)
            out.push_back(records.number(face.record).value());
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<std::uint64_t> highlightedEdges(const Records &records, const Tessellation &mesh)
{
    std::vector<std::uint64_t> out;
    for (const auto &edge : mesh.edges)
        if (edge.highlighted)
            out.push_back(records.number(edge.record).value());
    std::sort(out.begin(), out.end());
    return out;
}

float extent(const Tessellation &mesh, int axis)
{
    return mesh.max[axis] - mesh.min[axis];
}

const std::string &block()
{
    static const std::string bytes = readFile(KELVORNIS_EXAMPLE_BLOCK);
    return bytes;
}

// The block with its length unit the inch (its numbers unchanged).
std::string blockInInches()
{
    std::string bytes = block();
    const std::string mm = "#10=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );";
    const auto where = bytes.find(mm);
    EXPECT_NE(where, std::string::npos);
    bytes.replace(where, mm.size(),
                  "#10=( CONVERSION_BASED_UNIT('INCH',#301) LENGTH_UNIT() NAMED_UNIT(#302) );\n"
                  "#301=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#303);\n"
                  "#302=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                  "#303=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );");
    return bytes;
}

} // namespace

// ---- scope: the reader's tables only ----

TEST(Scope, FindsTheSolidAndWhatTheRecordStandsFor)
{
    const Records records = readText(block());
    struct Case
    {
        std::uint64_t selected;
        std::vector<std::uint64_t> faces, edges, vertices;
    };
    const std::vector<Case> cases = {
        {143, {143}, {}, {}},                                    // a face
        {231, {143, 158, 170, 182, 194, 206, 218, 230}, {}, {}}, // its shell: all faces
        {233, {143, 158, 170, 182, 194, 206, 218, 230}, {}, {}}, // the representation
        {142, {}, {106}, {}}, // an inner bound: its circle's edge
        {134, {}, {60}, {}},  // an oriented edge: its edge
        {20, {}, {}, {20}},   // a vertex
        {211, {218}, {}, {}}, // a cylinder: the face on it
        {105, {}, {106}, {}}, // a circle: the edge along it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("#" + std::to_string(c.selected));
        const Scope scope = scopeOf(records, at(records, c.selected));
        ASSERT_FALSE(scope.problem) << scope.problem->what();
        EXPECT_EQ(records.number(scope.root).value(), c.selected == 233 ? 233u : 232u);
        EXPECT_EQ(records.number(scope.representation).value(), 233u);
        EXPECT_EQ(records.number(scope.context).value(), 14u);
        EXPECT_EQ(scope.faceCount, 8u);
        EXPECT_EQ(numbers(records, scope.faces), c.faces);
        EXPECT_EQ(numbers(records, scope.edges), c.edges);
        EXPECT_EQ(numbers(records, scope.vertices), c.vertices);
    }
}

TEST(Scope, ARecordOutsideAnyBrepSaysSo)
{
    const Records records = readText(block());
    for (const std::uint64_t n : {4u, 10u, 14u}) { // a product, a unit, a context
        const Scope scope = scopeOf(records, at(records, n));
        EXPECT_EQ(scope.root, step::kUndefined);
        ASSERT_TRUE(scope.problem);
        EXPECT_EQ(scope.problem->failure(), Failure::NotInBoundaryRepresentation);
        EXPECT_EQ(scope.problem->arguments(), std::vector<std::string>{"#" + std::to_string(n)});
        EXPECT_THROW(tessellate(records, scope), Exception);
    }
}

// ---- the mesh ----

TEST(Tessellation, HighlightsWhatWasSelectedOnItsSolid)
{
    const Records records = readText(block());
    const Tessellation face = tessellate(records, scopeOf(records, at(records, 218)));
    EXPECT_EQ(face.faces.size(), 8u);
    EXPECT_TRUE(face.closed); // a solid without faults: its back may be left undrawn
    EXPECT_EQ(highlightedFaces(records, face), std::vector<std::uint64_t>{218});
    EXPECT_TRUE(highlightedEdges(records, face).empty());
    // The block is 60 x 40 x 20 mm; the hole's box is 10 mm wide and 16 deep.
    EXPECT_NEAR(extent(face, 0), 60, 0.01);
    EXPECT_NEAR(extent(face, 1), 40, 0.01);
    EXPECT_NEAR(extent(face, 2), 20, 0.01);
    EXPECT_NEAR(face.highlightMax[0] - face.highlightMin[0], 10, 0.01);
    EXPECT_NEAR(face.highlightMax[2] - face.highlightMin[2], 16, 0.01);

    const Tessellation edge = tessellate(records, scopeOf(records, at(records, 106)));
    EXPECT_TRUE(highlightedFaces(records, edge).empty());
    EXPECT_EQ(highlightedEdges(records, edge), std::vector<std::uint64_t>{106});

    const Tessellation vertex = tessellate(records, scopeOf(records, at(records, 40)));
    ASSERT_EQ(vertex.vertices.size(), 1u);
    EXPECT_EQ(records.number(vertex.vertices[0].record).value(), 40u);
    EXPECT_NEAR(vertex.vertices[0].position[0], 39, 1e-4);
    EXPECT_NEAR(vertex.vertices[0].position[2], 20, 1e-4);

    // Every edge of the block with its #id: 12 of the box, 3 circles, 2 seams.
    std::vector<std::uint64_t> edges;
    for (const auto &e : face.edges)
        edges.push_back(records.number(e.record).value());
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<std::uint64_t>{45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100,
                                                 106, 112, 118, 123, 128}));
}

TEST(Tessellation, SizesAreMillimetresWhateverTheFilesUnit)
{
    const Records mm = readText(block());
    const Records inch = readText(blockInInches());
    // In turn, so that a unit of one transfer cannot stay for the next.
    const Tessellation first = tessellate(mm, scopeOf(mm, at(mm, 143)));
    const Tessellation inches = tessellate(inch, scopeOf(inch, at(inch, 143)));
    const Tessellation again = tessellate(mm, scopeOf(mm, at(mm, 143)));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(extent(inches, axis), 25.4f * extent(first, axis), 0.01);
        EXPECT_NEAR(extent(again, axis), extent(first, axis), 1e-4);
    }
    EXPECT_NEAR(extent(first, 0), 60, 0.01);
}

TEST(Tessellation, NumbersTheKernelCannotTakeAsTheyAre)
{
    // Numbers past 2^31 (the kernel's labels are ints) and a number defined twice: the text the
    // kernel reads is numbered afresh, and the #ids come back as the file has them.
    const std::string original = block();
    std::string bytes;
    for (std::size_t i = 0; i < original.size(); ++i) {
        bytes += original[i];
        if (original[i] == '#' && i + 1 < original.size() && original[i + 1] >= '0'
            && original[i + 1] <= '9')
            bytes += "9000000000"; // #218 becomes #9000000000218
    }
    const Records records = readText(bytes);
    const Tessellation mesh = tessellate(records, scopeOf(records, at(records, 9000000000218)));
    EXPECT_EQ(highlightedFaces(records, mesh), std::vector<std::uint64_t>{9000000000218});
    EXPECT_EQ(mesh.faces.size(), 8u);
    for (const auto &face : mesh.faces)
        EXPECT_NE(face.record, step::kUndefined);
}

TEST(Tessellation, MarksTheEdgesOfAnOpenShell)
{
    // The block without its top: the edges around the opening are used by one face.
    std::string bytes = block();
    const std::string shell
        = "#231=CLOSED_SHELL('',(#143,#158,#170,#182,\r\n#194,#206,#218,#230));";
    const auto where = bytes.find(shell);
    ASSERT_NE(where, std::string::npos);
    bytes.replace(where, shell.size(),
                  "#231=CLOSED_SHELL('',(#143,#170,#182,#194,#206,#218,#230));");
    const Records records = readText(bytes);
    const Tessellation mesh = tessellate(records, scopeOf(records, at(records, 170)));
    EXPECT_FALSE(mesh.closed); // its inside shows through the opening: both sides drawn
    std::vector<std::uint64_t> faulty;
    for (const auto &edge : mesh.edges)
        if (edge.faulty)
            faulty.push_back(records.number(edge.record).value());
    std::sort(faulty.begin(), faulty.end());
    // The top's outer edges and the countersink's rim.
    EXPECT_EQ(faulty, (std::vector<std::uint64_t>{65, 70, 75, 80, 118}));
}

TEST(Tessellation, CancelledBeforeItStarts)
{
    const Records records = readText(block());
    std::atomic<bool> cancel{true};
    TessellationOptions options;
    options.cancel = &cancel;
    EXPECT_THROW(tessellate(records, scopeOf(records, at(records, 143)), options), EAbort);
}

// Every face of every solid of real files, each a face of the kernel's result with its #id, and
// each #id once; triangles for every face but those reported as not meshable.
TEST(Tessellation, EveryFaceOfCorpusSolidsMapsToOneFaceAndBack)
{
    const std::filesystem::path corpus = KELVORNIS_CORPUS_DIR;
    for (const char *name : {"arm.step", "screw.step", "linkrods.step", "4040_base_mount.step"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(kelvornis::test::isCorpusFile((corpus / name).string()));
        const Records records = readText(readFile((corpus / name).string()));
        std::size_t solids = 0;
        for (RecordIndex r = 0; r < records.size(); ++r) {
            if (roleOf(records, r) != Role::Solid)
                continue;
            ++solids;
            const Scope scope = scopeOf(records, r);
            ASSERT_FALSE(scope.problem);
            const Tessellation mesh = tessellate(records, scope);
            std::vector<RecordIndex> expected;
            const RecordIndex roots[] = {r};
            for (const RecordIndex c : step::closureOf(records, roots).records)
                if (records.typeName(records.type(c)) == "ADVANCED_FACE")
                    expected.push_back(c);
            std::vector<RecordIndex> shown;
            std::size_t unmeshed = 0;
            for (const auto &face : mesh.faces) {
                shown.push_back(face.record);
                if (face.triangleCount == 0)
                    ++unmeshed;
                EXPECT_EQ(face.meshed, face.triangleCount > 0);
            }
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, expected) << "solid #" << records.number(r).value();
            // All faces highlighted: the solid was selected.
            EXPECT_EQ(highlightedFaces(records, mesh).size(), expected.size());
            EXPECT_EQ(unmeshed == 0, mesh.notes.empty()) << "solid #" << records.number(r).value();
        }
        EXPECT_GT(solids, 0u);
    }
}
