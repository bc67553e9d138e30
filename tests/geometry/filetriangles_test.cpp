// The file's own triangles in the 3D view, without the kernel: a box whose six faces are given as
// triangles, strips, fans and a mix of both, each face once with its #id and turned outwards;
// what a selection of a face, the solid, the representation or a list of points stands for; the
// file's length unit; faces whose numbers lead nowhere left out with the reason; a real file.

#include "geometry/scope.h"
#include "geometry/tessellation.h"

#include "core/document.h"
#include "core/exceptions.h"

#include "geometrytest.h"
#include "gtestsupport.h"
#include "support.h"
#include "ui/recordfindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

using namespace kelvornis;
using namespace kelvornis::geometry;
using geometrytest::at;
using geometrytest::readText;
using step::RecordIndex;
using step::Records;
using test::readFile;

namespace {

// A note as the window shows it: each line in German.
std::string german(const Tessellation::Note &note)
{
    std::string out;
    for (const step::FaultArgument &line : note.lines) {
        if (!out.empty())
            out += '\n';
        out += germanArgument(line).value_or("(no German text: " + step::englishArgument(line)
                                             + ")");
    }
    return out;
}

const std::string &box()
{
    static const std::string bytes = readFile(KELVORNIS_TESSELLATED_BOX);
    return bytes;
}

// The box with one record replaced by another (the record from "#N=" to its ";").
std::string boxWith(const std::string &record)
{
    std::string bytes = box();
    const std::string prefix = record.substr(0, record.find('=') + 1);
    const auto begin = bytes.find("\n" + prefix);
    EXPECT_NE(begin, std::string::npos) << prefix;
    const auto end = bytes.find(';', begin);
    bytes.replace(begin + 1, end + 1 - (begin + 1), record);
    return bytes;
}

std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::uint64_t> faceNumbers(const Records &records, const Tessellation &mesh,
                                       bool highlightedOnly)
{
    std::vector<std::uint64_t> out;
    for (const auto &face : mesh.faces)
        if (!highlightedOnly || face.highlighted)
            out.push_back(records.number(face.record).value());
    return sorted(out);
}

std::array<float, 3> vertex(const Tessellation &mesh, std::uint32_t index)
{
    return {mesh.positions[index * 3], mesh.positions[index * 3 + 1],
            mesh.positions[index * 3 + 2]};
}

const std::vector<std::uint64_t> kBoxFaces{31, 32, 33, 34, 35, 36};

} // namespace

TEST(FileTriangles, ScopeOfTheRecordsOfATessellatedSolid)
{
    const Records records = readText(box());
    struct Case
    {
        std::uint64_t selected;
        std::uint64_t root;
        std::vector<std::uint64_t> faces;
    };
    const std::vector<Case> cases = {
        {33, 40, {33}},                 // a face of strips
        {40, 40, kBoxFaces},            // the solid
        {41, 41, kBoxFaces},            // its representation
        {20, 40, {31, 32, 33, 34, 35}}, // a list of points: the faces that use it
        {21, 40, {36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("#" + std::to_string(c.selected));
        const Scope scope = scopeOf(records, at(records, c.selected));
        ASSERT_FALSE(scope.problem) << scope.problem->what();
        EXPECT_TRUE(scope.tessellated);
        EXPECT_EQ(records.number(scope.root).value(), c.root);
        EXPECT_EQ(records.number(scope.context).value(), 14u);
        EXPECT_EQ(scope.tessellatedFaceCount, 6u);
        EXPECT_EQ(scope.faceCount, 0u);
        std::vector<std::uint64_t> faces;
        for (const RecordIndex f : scope.faces)
            faces.push_back(records.number(f).value());
        EXPECT_EQ(faces, c.faces);
    }
}

TEST(FileTriangles, ABrepFaceStaysOnItsSolidWhenATessellatedFaceNamesIt)
{
    // A tessellated face whose link names the block's face #143: selecting #143 still shows the
    // B-rep, selecting the tessellated face its own shell.
    std::string bytes = readFile(KELVORNIS_EXAMPLE_BLOCK);
    bytes.insert(bytes.rfind("ENDSEC;"),
                 "#900=COORDINATES_LIST('',3,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));\n"
                 "#901=TRIANGULATED_FACE('',#900,3,(),#143,(),((1,2,3)));\n"
                 "#902=TESSELLATED_SHELL('',(#901),$);\n");
    const Records records = readText(bytes);
    const Scope brep = scopeOf(records, at(records, 143));
    EXPECT_EQ(records.number(brep.root).value(), 232u);
    EXPECT_FALSE(brep.tessellated);
    EXPECT_EQ(brep.otherRoots, 0u);
    const Scope triangles = scopeOf(records, at(records, 901));
    EXPECT_EQ(records.number(triangles.root).value(), 902u);
    EXPECT_TRUE(triangles.tessellated);
}

TEST(FileTriangles, EveryFaceOnceWithItsIdTurnedOutwards)
{
    const Records records = readText(box());
    const Scope scope = scopeOf(records, at(records, 33));
    const Tessellation mesh = tessellate(records, scope); // no kernel for these
    EXPECT_TRUE(mesh.notes.empty()) << german(mesh.notes.front());
    EXPECT_TRUE(mesh.closed); // its back may be left undrawn
    EXPECT_EQ(faceNumbers(records, mesh, false), kBoxFaces);
    EXPECT_EQ(faceNumbers(records, mesh, true), std::vector<std::uint64_t>{33});
    ASSERT_EQ(mesh.triangleCount(), 12u);
    const float size[3] = {40, 30, 20};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(mesh.min[k], 0);
        EXPECT_FLOAT_EQ(mesh.max[k], size[k]);
    }
    // The front face (y = 0) highlighted: its box is the face.
    EXPECT_FLOAT_EQ(mesh.highlightMax[1], 0);
    EXPECT_FLOAT_EQ(mesh.highlightMax[0] - mesh.highlightMin[0], 40);
    EXPECT_FLOAT_EQ(mesh.highlightMax[2] - mesh.highlightMin[2], 20);

    // Each face two triangles, each triangle found back as its face's, turned away from the
    // centre (triples, strips with every second triangle turned round, and fans alike).
    const float centre[3] = {20, 15, 10};
    for (const auto &face : mesh.faces) {
        SCOPED_TRACE("#" + std::to_string(records.number(face.record).value()));
        EXPECT_TRUE(face.meshed);
        EXPECT_EQ(face.triangleCount, 2u);
        for (std::uint32_t t = face.firstTriangle; t < face.firstTriangle + face.triangleCount;
             ++t) {
            EXPECT_EQ(mesh.faceOfTriangle(t), &face);
            const auto a = vertex(mesh, mesh.triangles[t * 3]);
            const auto b = vertex(mesh, mesh.triangles[t * 3 + 1]);
            const auto c = vertex(mesh, mesh.triangles[t * 3 + 2]);
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3]
                = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            float outwards = 0;
            for (std::size_t k = 0; k < 3; ++k)
                outwards += n[k] * ((a[k] + b[k] + c[k]) / 3 - centre[k]);
            EXPECT_GT(outwards, 0) << "triangle " << t;
        }
    }
    // The faces' boundaries: four sides each, not the diagonals.
    EXPECT_EQ(mesh.edges.size(), 24u);
    for (const auto &edge : mesh.edges) {
        const float *p = &mesh.linePoints[edge.firstPoint * 3];
        int same = 0;
        for (std::size_t k = 0; k < 3; ++k)
            same += p[k] == p[k + 3] ? 1 : 0;
        EXPECT_EQ(same, 2) << "a side of the box runs along one axis";
    }
    // The top face's one normal, given by the file, for all its points.
    for (const auto &face : mesh.faces) {
        if (records.number(face.record).value() != 32)
            continue;
        const std::uint32_t first = mesh.triangles[face.firstTriangle * 3];
        EXPECT_FLOAT_EQ(mesh.normals[first * 3 + 2], 1);
    }
}

TEST(FileTriangles, SizesAreMillimetresWhateverTheFilesUnit)
{
    const Records records = readText(
        boxWith("#10=( CONVERSION_BASED_UNIT('INCH',#301) LENGTH_UNIT() NAMED_UNIT(#302) );\n"
                "#301=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#303);\n"
                "#302=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                "#303=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );"));
    const Tessellation mesh = tessellate(records, scopeOf(records, at(records, 40)));
    EXPECT_NEAR(mesh.max[0] - mesh.min[0], 40 * 25.4, 1e-3);
    EXPECT_NEAR(mesh.max[2] - mesh.min[2], 20 * 25.4, 1e-3);
    EXPECT_TRUE(mesh.notes.empty());
}

TEST(FileTriangles, AFaceWhoseNumbersLeadNowhereIsLeftOutWithTheReason)
{
    struct Case
    {
        std::string record;
        std::uint64_t face;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"#31=TRIANGULATED_FACE('',#20,8,(),$,(),((1,3,9),(1,4,3)));", 31,
         "#31: Dreieck 1 nennt Punkt 9, die Fläche hat 8 Punkte"},
        {"#31=TRIANGULATED_FACE('',#20,8,(),$,(),((1,4,3),(1,-3,2)));", 31,
         "#31: Dreieck 2 nennt Punkt -3, die Fläche hat 8 Punkte"},
        {"#31=TRIANGULATED_FACE('',#20,8,(),$,(),((1,99999999999999999999,2)));", 31,
         "#31: Dreieck 1 hat nicht drei Punktnummern"},
        {"#31=TRIANGULATED_FACE('',#20,8,(),$,(),((1,3),(1,4,3)));", 31,
         "#31: Dreieck 1 hat nicht drei Punktnummern"},
        {"#32=TRIANGULATED_FACE('',#20,4,((0.,0.,1.)),$,(5,6,7,12),((1,2,3),(1,3,4)));", 32,
         "#32: ihr Punktindex nennt an Stelle 4 Punkt 12, #20 hat 8 Punkte"},
        {"#33=COMPLEX_TRIANGULATED_FACE('',#20,4,(),$,(1,2,6,5),((1,2,0,3)),());", 33,
         "#33: Streifen 1 nennt Punkt 0, die Fläche hat 4 Punkte"},
        {"#34=COMPLEX_TRIANGULATED_FACE('',#20,4,(),$,(3,4,8,7),(),((1,2,3),(1,3,4,5)));", 34,
         "#34: Fächer 2 nennt Punkt 5, die Fläche hat 4 Punkte"},
        {"#35=COMPLEX_TRIANGULATED_FACE('',#20,4,(),$,(1,5,8,4),((1,2,3)));", 35,
         "#35: sie hat 7 statt 8 Angaben"},
        {"#36=TRIANGULATED_FACE('',#14,4,(),$,(),((1,2,3),(1,3,4)));", 36,
         "#36: #14 ist keine Liste von Punkten (COORDINATES_LIST)"},
        {"#36=TRIANGULATED_FACE('',#99,4,(),$,(),((1,2,3),(1,3,4)));", 36,
         "#36: #99 ist nicht definiert"},
        {"#21=COORDINATES_LIST('',4,((40.,0.,0.),(40.,30.),(40.,30.,20.),(40.,0.,20.)));", 36,
         "#36: die Punkte von #21 sind nicht je drei Zahlen"},
        {"#36=TRIANGULATED_FACE('',#21,4,(),$,(),());", 36, "#36: sie hat keine Dreiecke"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const Records records = readText(boxWith(c.record));
        const Scope scope = scopeOf(records, at(records, 40));
        ASSERT_TRUE(scope.tessellated);
        const Tessellation mesh = tessellate(records, scope);
        ASSERT_EQ(mesh.notes.size(), 1u);
        EXPECT_EQ(german(mesh.notes[0]), "1 Fläche ist nicht gezeigt\n" + c.reason);
        EXPECT_FALSE(mesh.closed); // a face missing: the inside shows
        // The face is there, without triangles; the other five are drawn.
        EXPECT_EQ(faceNumbers(records, mesh, false), kBoxFaces);
        EXPECT_EQ(mesh.triangleCount(), 10u);
        for (const auto &face : mesh.faces) {
            const bool bad = records.number(face.record).value() == c.face;
            EXPECT_EQ(face.meshed, !bad);
            EXPECT_EQ(face.triangleCount, bad ? 0u : 2u);
        }
        for (std::uint32_t t = 0; t < mesh.triangleCount(); ++t)
            EXPECT_NE(records.number(mesh.faceOfTriangle(t)->record).value(), c.face);
    }

    // No face drawable: each said (the first five), an empty box, no crash.
    std::string bytes = box();
    for (std::string::size_type p = 0; (p = bytes.find("((1,", p)) != std::string::npos; p += 4)
        bytes.replace(p, 4, "((0,");
    const Records records = readText(bytes);
    const Tessellation mesh = tessellate(records, scopeOf(records, at(records, 40)));
    EXPECT_EQ(mesh.triangleCount(), 0u);
    EXPECT_GT(mesh.min[0], mesh.max[0]);
    ASSERT_EQ(mesh.notes.size(), 2u);
    const std::string first = german(mesh.notes[0]);
    EXPECT_EQ(
        first.substr(0, first.find("\n#32")),
        "6 Flächen sind nicht gezeigt\n#31: Dreieck 1 nennt Punkt 0, die Fläche hat 8 Punkte");
    EXPECT_TRUE(first.ends_with("\n…"));
    EXPECT_EQ(german(mesh.notes[1]), "#40 hat keine Dreiecke, die sich zeigen lassen");
    EXPECT_EQ(step::englishArgument(mesh.notes[1].lines.at(0)),
              "#40 has no triangles that can be shown");
}

// Closed (its back left undrawn) only when every side is shared by two triangles running
// opposite ways and each closed piece is wound outwards.
TEST(FileTriangles, ClosedOnlyWhenEverySideIsSharedAndEachPieceFacesOutwards)
{
    const std::string outwards = "(1,3,2),(1,2,4),(1,4,3),(2,3,4)";
    const std::string inwards = "(1,2,3),(1,4,2),(1,3,4),(2,4,3)";
    const struct
    {
        const char *what;
        std::string first, second; // the triangles of two tetrahedra; the second may be none
        bool closed;
    } cases[] = {
        {"a tetrahedron", outwards, "", true},
        {"turned inside out", inwards, "", false},
        {"one triangle turned", "(1,2,3),(1,2,4),(1,4,3),(2,3,4)", "", false},
        {"one triangle missing", "(1,3,2),(1,2,4),(1,4,3)", "", false},
        {"one triangle twice", outwards + ",(2,3,4)", "", false},
        {"two, both outwards", outwards, outwards, true},
        {"two, one inside out", outwards, inwards, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes
            = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
              "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('X'));\nENDSEC;\nDATA;\n"
              "#1=COORDINATES_LIST('',4,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,1.)));\n"
              "#2=COORDINATES_LIST('',4,((5.,0.,0.),(6.,0.,0.),(5.,1.,0.),(5.,0.,1.)));\n"
              "#3=TRIANGULATED_FACE('',#1,4,(),$,(),("
              + c.first + "));\n";
        std::string faces = "#3";
        if (!c.second.empty()) {
            bytes += "#4=TRIANGULATED_FACE('',#2,4,(),$,(),(" + c.second + "));\n";
            faces += ",#4";
        }
        bytes += "#5=TESSELLATED_SOLID('',(" + faces + "),$);\nENDSEC;\nEND-ISO-10303-21;\n";
        const Records records = readText(bytes);
        const Tessellation mesh = tessellate(records, scopeOf(records, at(records, 5)));
        ASSERT_GT(mesh.triangleCount(), 0u);
        EXPECT_EQ(mesh.closed, c.closed);
    }
}

TEST(FileTriangles, ARealFilesTessellatedSolid)
{
    const std::filesystem::path file
        = std::filesystem::path(KELVORNIS_CORPUS_DIR) / "nist_ftc_08_asme1_ap242-2.stp";
    ASSERT_TRUE(kelvornis::test::isCorpusFile(file.string()));
    const Records records = readText(readFile(file.string()));
    const Scope scope = scopeOf(records, at(records, 11436));
    ASSERT_TRUE(scope.tessellated);
    EXPECT_EQ(scope.tessellatedFaceCount, 272u); // the file's 273rd is in a shell of its own
    const Tessellation mesh = tessellate(records, scope);
    EXPECT_TRUE(mesh.notes.empty()) << german(mesh.notes.front());
    EXPECT_TRUE(mesh.closed); // one list of points for all faces, each side shared
    std::set<std::uint64_t> faces;
    for (const auto &face : mesh.faces) {
        EXPECT_TRUE(faces.insert(records.number(face.record).value()).second);
        EXPECT_GT(face.triangleCount, 0u);
    }
    EXPECT_EQ(faces.size(), 272u);
    EXPECT_GT(mesh.triangleCount(), 1000u);
    // Its extent is that of the part, in millimetres (the file's unit).
    EXPECT_GT(mesh.max[0] - mesh.min[0], 100);
    EXPECT_LT(mesh.max[0] - mesh.min[0], 1000);

    // A surface a tessellated face stands for: that face highlighted.
    const Scope surface = scopeOf(records, at(records, 136));
    EXPECT_EQ(records.number(surface.root).value(), 11436u);
    EXPECT_EQ(faceNumbers(records, tessellate(records, surface), true),
              std::vector<std::uint64_t>{141});
}
