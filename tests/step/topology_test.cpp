// The topology check: the fixtures of tests/data/topology give exactly their faults at their
// #ids; small changes to them (wrong types, a face twice, reversed faces and bounds, complex
// instances, undefined and omitted values, cycles) give theirs and no others; many copies of a
// faulty part give every copy's faults, from two threads as from one; real parts give no error;
// and `check --topology` prints them, with the subject in its JSON.

#include "gtestsupport.h"
#include "steptest.h"

#include "core/sourcetext.h"
#include "step/check/check.h"
#include "step/check/topology.h"
#include "step/read/entities.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;
using kelvornis::test::replacedOnce;
using kelvornis::test::runCli;

namespace {

const std::string kData = KELVORNIS_TOPOLOGY_DATA;

// "open_edge_loop #87 in #95", "WrongType #39": the criterion (or, for faults that stand for
// none, the fault's name), the subject and what it was found in.
std::string describeTopology(const Records &records, const Diagnostic &t)
{
    const std::string_view criterion = criterionOf(t.fault);
    std::string s
        = criterion.empty() ? std::string(faultInfo(t.fault).name) : std::string(criterion);
    s += " #" + std::to_string(records.number(t.subject).value());
    if (t.within != kUndefined)
        s += " in #" + std::to_string(records.number(t.within).value());
    return s;
}

std::vector<std::string> faultsOf(const Records &records, const TopologyReport &report)
{
    std::vector<std::string> out;
    for (const Diagnostic &d : report.diagnostics) {
        // Each at its subject: the record's '#', or a reference inside it for a wrong type.
        const RecordIndex subject = d.subject;
        EXPECT_LT(subject, records.size());
        if (subject >= records.size())
            continue;
        EXPECT_TRUE(d.within == kUndefined || d.within < records.size());
        EXPECT_TRUE(isTopologyFault(d.fault)) << faultInfo(d.fault).name;
        out.push_back(describeTopology(records, d));
        EXPECT_EQ(d.severity, faultInfo(d.fault).severity) << out.back();
        if (d.fault == Fault::WrongType || d.fault == Fault::WrongValue
            || d.fault == Fault::AttributeCount) {
            // At the value itself (for a count: the first value too many, or the ')' too soon).
            EXPECT_GT(d.offset, records.begin(subject)) << out.back();
            EXPECT_LT(d.offset, records.end(subject)) << out.back();
            if (d.fault == Fault::WrongType) {
                EXPECT_EQ(records.text().text()[d.offset], '#') << out.back();
            }
        } else {
            EXPECT_EQ(d.offset, records.begin(subject)) << out.back();
            EXPECT_EQ(d.line, records.line(subject)) << out.back();
            EXPECT_EQ(d.column, records.column(subject)) << out.back();
        }
    }
    EXPECT_EQ(report.errors + report.warnings, report.diagnostics.size());
    return out;
}

std::vector<std::string> topologyFaults(const std::string &text)
{
    const Records records = readText(text);
    return faultsOf(records, checkTopology(records, 1000));
}

// Records added before the end of the data section.
std::string withRecords(std::string text, const std::string &records)
{
    return replacedOnce(std::move(text), "ENDSEC;\nEND-ISO", records + "\nENDSEC;\nEND-ISO");
}

// ---- the fixtures ------------------------------------------------------------------------------

struct FixtureCase
{
    const char *file;
    std::vector<std::string> faults;
};

const FixtureCase kFixtures[] = {
    {"cube.stp", {}},
    {"cube_missing_face.stp",
     {"open_closed_shell #49 in #149", "open_closed_shell #57 in #149",
      "open_closed_shell #65 in #149", "open_closed_shell #71 in #149"}},
    // The flipped oriented edge #87 starts where #81 before it starts, and #88 after it starts
    // where #87 starts: the loop breaks twice; its edge #86 runs the same way in two faces.
    {"cube_flipped_edge.stp",
     {"inconsistent_adjacent_face_normals #86 in #149", "open_edge_loop #87 in #95",
      "open_edge_loop #88 in #95"}},
    // #87 was pointed at the back face's edge #99: #86 is left with one face, #99 has three.
    {"cube_wrong_edge.stp",
     {"open_closed_shell #86 in #149", "open_edge_loop #87 in #100", "open_edge_loop #88 in #100",
      "non_manifold_at_edge #99 in #149"}},
    {"cube_fin.stp",
     {"non_manifold_at_edge #49 in #172", "open_closed_shell #156 in #172",
      "open_closed_shell #162 in #172"}},
    {"cylinder.stp", {}}, // its seam counts twice, once each way
    {"sphere.stp", {}},   // no edges at all
    {"void.stp", {}},
    {"void_wrong.stp", {"wrongly_oriented_void #202 in #203"}},
    {"plate.stp", {}},
    {"part_mm.stp", {}},
    {"part_cm.stp", {}},
    {"part_inch.stp", {}},
    {"two_contexts.stp", {}},
};

class TopologyFixture : public ::testing::TestWithParam<FixtureCase>
{};

TEST_P(TopologyFixture, GivesExactlyItsFaults)
{
    const FixtureCase &c = GetParam();
    const Records records = readText(fixtureText(c.file));
    ASSERT_EQ(records.errorCount(), 0u) << ::testing::PrintToString(describeDiagnostics(records));
    const TopologyReport report = checkTopology(records, 100);
    EXPECT_EQ(faultsOf(records, report), c.faults);
    EXPECT_GT(report.shells, 0u);
    EXPECT_EQ(report.shellsNotCounted, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, TopologyFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase> &param) {
                             std::string name = param.param.file;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

// The one check every front end calls: the topology's faults merged with the reader's and the
// cycles' in text order, counted, cut at the limit, --strict applied and every shown one placed.
TEST(Topology, CheckMergesTheTopologyWithTheReadersFaults)
{
    const Records records = readText(
        withRecords(fixtureText("cube_flipped_edge.stp"), "#900=A(#901);\n#901=B(#900,#999);"));
    auto shown = [&](const CheckReport &report) {
        std::vector<std::string> out;
        for (const Diagnostic &d : report.shown) {
            EXPECT_EQ(records.text().lineStart(d.line.value() - 1) + d.column - 1, d.offset)
                << describe(d);
            out.push_back(describe(d));
        }
        return out;
    };
    const std::string normals = "93:1 error: edge #86 is used twice in the same direction in "
                                "shell #149, by faces #102 and #148 "
                                "(inconsistent_adjacent_face_normals)";
    const CheckReport all = check(records, CheckOptions{.topology = true});
    EXPECT_EQ(shown(all), (std::vector<std::string>{
                              normals,
                              "94:1 error: edge loop #95 is open: oriented edge #87 starts at #44, "
                              "but #81 before it ends at #20 (open_edge_loop)",
                              "95:1 error: edge loop #95 is open: oriented edge #88 starts at #44, "
                              "but #87 before it ends at #20 (open_edge_loop)",
                              "164:1 warning: reference cycle: #900 -> #901 -> #900",
                              "165:13 error: #999 is not defined"}));
    EXPECT_EQ(all.errors, 4u);
    EXPECT_EQ(all.warnings, 1u);
    EXPECT_EQ(all.notShown, 0u);
    EXPECT_EQ(all.shown[0].subject, *records.find(RecordNumber(86)));
    EXPECT_EQ(all.shown[0].within, *records.find(RecordNumber(149)));
    EXPECT_EQ(all.shown[3].subject, *records.find(RecordNumber(900)));
    EXPECT_EQ(all.shown[4].subject, kUndefined);

    // The window's topology check shows the topology's faults alone.
    const CheckReport alone = check(records, CheckOptions{.reading = false, .topology = true});
    EXPECT_EQ(alone.shown.size(), 3u);
    EXPECT_EQ(alone.errors + alone.warnings, 3u);

    // Cut at the limit, all counted; the cycle is legal and stays a warning under strict.
    const CheckReport cut
        = check(records, CheckOptions{.limit = 1, .strict = true, .topology = true});
    EXPECT_EQ(shown(cut), std::vector<std::string>{normals});
    EXPECT_EQ(cut.errors, 4u);
    EXPECT_EQ(cut.warnings, 1u);
    EXPECT_EQ(cut.notShown, 4u);
}

TEST(Topology, MessagesNameTheRecords)
{
    const Records flipped = readText(fixtureText("cube_flipped_edge.stp"));
    const TopologyReport a = checkTopology(flipped, 100);
    ASSERT_EQ(a.diagnostics.size(), 3u);
    EXPECT_EQ(describe(a.diagnostics[0]),
              "93:1 error: edge #86 is used twice in the same direction in shell #149, by faces "
              "#102 and #148 (inconsistent_adjacent_face_normals)");
    EXPECT_EQ(describe(a.diagnostics[1]),
              "94:1 error: edge loop #95 is open: oriented edge #87 starts at #44, but #81 before "
              "it ends at #20 (open_edge_loop)");

    const Records open = readText(fixtureText("cube_missing_face.stp"));
    EXPECT_EQ(englishMessage(checkTopology(open, 1).diagnostics.front()),
              "edge #49 is used by one face only, #102, of closed shell #149 (open_closed_shell)");

    const Records bound = readText(replacedOnce(
        fixtureText("cube.stp"), "#39=FACE_OUTER_BOUND('',#33,", "#39=FACE_OUTER_BOUND('',#34,"));
    const TopologyReport b = checkTopology(bound, 100);
    ASSERT_EQ(b.diagnostics.size(), 1u);
    EXPECT_EQ(describe(b.diagnostics[0]),
              "46:25 error: #34 is a CARTESIAN_POINT, but the bound of #39 must be a loop "
              "(EDGE_LOOP, VERTEX_LOOP or POLY_LOOP)");

    // A record whose type the reader could not read is named as such, not as "a ?".
    const Records unreadable
        = readText(withRecords(replacedOnce(fixtureText("cube.stp"), "#149=CLOSED_SHELL('',(#40,",
                                            "#149=CLOSED_SHELL('',(#900,"),
                               "#900=1 ADVANCED_FACE('',(#39),#38,.T.);"));
    const TopologyReport u = checkTopology(unreadable, 100);
    ASSERT_EQ(u.diagnostics.size(), 1u);
    EXPECT_EQ(englishMessage(u.diagnostics[0]),
              "#900 is a record whose type cannot be read, but a face of #149 must be a face "
              "(ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE or FACE)");
}

// What stands where it cannot, and records of too few or too many values, named in the message
// with what must stand there.
TEST(Topology, MessagesNameTheValueAndWhatMustStandThere)
{
    const struct
    {
        const char *from;
        const char *to;
        const char *message;
    } cases[] = {
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,$,.T.)",
         "17:26 error: the edge_element of #10 is $ (no value), but must be an edge that is no "
         "ORIENTED_EDGE (EDGE_CURVE, EDGE or SUBEDGE)"},
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,.U.)",
         "17:29 error: the orientation of #10 is the enumeration .U., but must be .T. or .F."},
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,'T')",
         "17:29 error: the orientation of #10 is the string 'T', but must be .T. or .F."},
        // At the ')' that ends the list too soon, or at the first value too many; read plainly
        // or as a tree (a comment in the record) alike.
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',#9,.T.)",
         "17:28 error: ORIENTED_EDGE #10 has 3 parameters, not 5 (name, edge_start, edge_end, "
         "edge_element, orientation)"},
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',/* */#9,.T.)",
         "17:33 error: ORIENTED_EDGE #10 has 3 parameters, not 5 (name, edge_start, edge_end, "
         "edge_element, orientation)"},
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,.T.,.T.)",
         "17:33 error: ORIENTED_EDGE #10 has 6 parameters, not 5 (name, edge_start, edge_end, "
         "edge_element, orientation)"},
        {"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,.T.,/* */.T.)",
         "17:38 error: ORIENTED_EDGE #10 has 6 parameters, not 5 (name, edge_start, edge_end, "
         "edge_element, orientation)"},
        {"#40=ADVANCED_FACE('',(#39),#38,.T.)", "#40=ADVANCED_FACE('',#39,#38,.T.)",
         "47:22 error: the bounds of #40 is the reference #39, but must be a list of one or more "
         "bounds (FACE_BOUND or FACE_OUTER_BOUND)"},
        {"#40=ADVANCED_FACE('',(#39),#38,.T.)", "#40=ADVANCED_FACE('',(#39),#1,.T.)",
         "47:28 error: #1 is a CARTESIAN_POINT, but the face_geometry of #40 must be a surface "
         "(PLANE, CYLINDRICAL_SURFACE, B_SPLINE_SURFACE_WITH_KNOTS or another)"},
        {"#33=EDGE_LOOP('',(#10,#18,#26,#32))", "#33=EDGE_LOOP('',())",
         "40:18 error: the edge_list of #33 is an empty list, but must be a list of one or more "
         "oriented edges (ORIENTED_EDGE)"},
        {"(#40,#80,", "(#40,*,#80,",
         "156:27 error: a face of #149 is * (a derived value), but must be a face (ADVANCED_FACE, "
         "FACE_SURFACE, ORIENTED_FACE or FACE)"},
        {"#40=ADVANCED_FACE('',(#39),#38,.T.)",
         "#40=(ADVANCED_FACE()FACE((#39))FACE_SURFACE(#38)GEOMETRIC_REPRESENTATION_ITEM()"
         "REPRESENTATION_ITEM('')TOPOLOGICAL_REPRESENTATION_ITEM())",
         "47:48 error: the FACE_SURFACE part of #40 has 1 parameter, not 2 (face_geometry, "
         "same_sense)"},
        {"#40=ADVANCED_FACE('',(#39),#38,.T.)",
         "#40=(ADVANCED_FACE()FACE_SURFACE(#38,.T.)GEOMETRIC_REPRESENTATION_ITEM()"
         "REPRESENTATION_ITEM('')TOPOLOGICAL_REPRESENTATION_ITEM())",
         "47:1 error: #40 has no bounds: its complex instance has no FACE part"},
    };
    for (const auto &c : cases) {
        const Records records = readText(replacedOnce(fixtureText("cube.stp"), c.from, c.to));
        const TopologyReport report = checkTopology(records, 100);
        ASSERT_EQ(report.diagnostics.size(), 1u) << c.to;
        EXPECT_EQ(describe(report.diagnostics[0]), c.message);
    }
}

TEST(Topology, EdgesLeftUnjudgedByALoopWithoutEdgesAreCounted)
{
    const Records records
        = readText(withRecords(replacedOnce(fixtureText("cube.stp"), "#79=FACE_OUTER_BOUND('',#73,",
                                            "#79=FACE_OUTER_BOUND('',#900,"),
                               "#900=POLY_LOOP('',(#41,#43,#51));"));
    const TopologyReport report = checkTopology(records, 100);
    ASSERT_EQ(report.diagnostics.size(), 1u);
    EXPECT_EQ(describe(report.diagnostics[0]),
              "156:1 warning: shell #149 is not judged for 4 edges used once: its face #80 is "
              "bounded by a POLY_LOOP #900, which lists no edges that could use them");
    EXPECT_EQ(report.legalWarnings, 1u); // the file is not at fault
}

// ---- changes to the fixtures -------------------------------------------------------------------

struct Change
{
    const char *name;
    const char *file;
    std::vector<std::pair<std::string, std::string>> replace;
    std::string add; // records added
    std::vector<std::string> faults;
};

const std::string kSbsm = "#150=SHELL_BASED_SURFACE_MODEL('',(#149));";

const Change kChanges[] = {
    // Wrong types: reported at the reference; the shell is then not whole, so its edges used
    // once are not blamed.
    {"BoundIsAPoint",
     "cube.stp",
     {{"#39=FACE_OUTER_BOUND('',#33,", "#39=FACE_OUTER_BOUND('',#34,"}},
     "",
     {"WrongType #39"}},
    {"EdgeElementIsAnOrientedEdge",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,", "#10=ORIENTED_EDGE('',*,*,#18,"}},
     "",
     {"WrongType #10"}},
    {"FaceIsAPoint",
     "cube.stp",
     {{"#149=CLOSED_SHELL('',(#40,", "#149=CLOSED_SHELL('',(#34,"}},
     "",
     {"WrongType #149"}},
    {"OuterIsAnOpenShell",
     "cube.stp",
     {{"#149=CLOSED_SHELL(", "#149=OPEN_SHELL("}},
     "",
     {"WrongType #150"}},
    {"EdgeStartIsAPoint",
     "cube.stp",
     {{"#9=EDGE_CURVE('',#2,", "#9=EDGE_CURVE('',#1,"}},
     "",
     {"WrongType #9"}},
    {"VoidIsAPlainShell",
     "void.stp",
     {{"BREP_WITH_VOIDS('',#149,(#202))", "BREP_WITH_VOIDS('',#149,(#201))"}},
     "",
     {"WrongType #203"}},
    {"OrientedShellOfAnOpenShell",
     "void.stp",
     {{"#201=CLOSED_SHELL(", "#201=OPEN_SHELL("}},
     "",
     {"WrongType #202"}},
    // A second outer bound (on a vertex, so that no edge changes).
    {"TwoOuterBounds",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39)", "#40=ADVANCED_FACE('',(#39,#901)"}},
     "#900=VERTEX_LOOP('',#2);\n#901=FACE_OUTER_BOUND('',#900,.T.);",
     {"OuterBoundTwice #40"}},
    // The bottom face twice: each of its edges has three uses.
    {"FaceTwice",
     "cube.stp",
     {{"(#40,#80,", "(#40,#40,#80,"}},
     "",
     {"non_manifold_at_edge #9 in #149", "non_manifold_at_edge #17 in #149",
      "non_manifold_at_edge #25 in #149", "non_manifold_at_edge #31 in #149"}},
    // The top face reversed: by an ORIENTED_FACE, by its bound, by both (which is no change).
    {"FaceReversed",
     "cube.stp",
     {{"(#40,#80,", "(#40,#900,"}},
     "#900=ORIENTED_FACE('',*,#80,.F.);",
     {"inconsistent_adjacent_face_normals #49 in #149",
      "inconsistent_adjacent_face_normals #57 in #149",
      "inconsistent_adjacent_face_normals #65 in #149",
      "inconsistent_adjacent_face_normals #71 in #149"}},
    {"BoundReversed",
     "cube.stp",
     {{"#79=FACE_OUTER_BOUND('',#73,.T.)", "#79=FACE_OUTER_BOUND('',#73,.F.)"}},
     "",
     {"inconsistent_adjacent_face_normals #49 in #149",
      "inconsistent_adjacent_face_normals #57 in #149",
      "inconsistent_adjacent_face_normals #65 in #149",
      "inconsistent_adjacent_face_normals #71 in #149"}},
    {"FaceAndBoundReversed",
     "cube.stp",
     {{"(#40,#80,", "(#40,#900,"},
      {"#79=FACE_OUTER_BOUND('',#73,.T.)", "#79=FACE_OUTER_BOUND('',#73,.F.)"}},
     "#900=ORIENTED_FACE('',*,#80,.F.);",
     {}},
    {"FaceKeptByOrientedFace",
     "cube.stp",
     {{"(#40,#80,", "(#40,#900,"}},
     "#900=ORIENTED_FACE('',*,#80,.T.);",
     {}},
    // Complex instances: each entity's attributes under its own name.
    {"ComplexFace",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,.T.)",
       "#40=(ADVANCED_FACE()FACE((#39))FACE_SURFACE(#38,.T.)GEOMETRIC_REPRESENTATION_ITEM()"
       "REPRESENTATION_ITEM('')TOPOLOGICAL_REPRESENTATION_ITEM())"}},
     "",
     {}},
    {"ComplexFaceBoundIsAPoint",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,.T.)",
       "#40=(ADVANCED_FACE()FACE((#34))FACE_SURFACE(#38,.T.)GEOMETRIC_REPRESENTATION_ITEM()"
       "REPRESENTATION_ITEM('')TOPOLOGICAL_REPRESENTATION_ITEM())"}},
     "",
     {"WrongType #40"}},
    {"ComplexFlippedEdge",
     "cube_flipped_edge.stp",
     {{"#87=ORIENTED_EDGE('',*,*,#86,.F.)",
       "#87=(EDGE(*,*)ORIENTED_EDGE(#86,.F.)REPRESENTATION_ITEM('')"
       "TOPOLOGICAL_REPRESENTATION_ITEM())"}},
     "",
     {"inconsistent_adjacent_face_normals #86 in #149", "open_edge_loop #87 in #95",
      "open_edge_loop #88 in #95"}},
    // An open shell's edges used once are free, and legal: warnings.
    {"OpenShell",
     "cube_missing_face.stp",
     {{"#149=CLOSED_SHELL(", "#149=OPEN_SHELL("}, {"#150=MANIFOLD_SOLID_BREP('',#149);", kSbsm}},
     "",
     {"free_edge #49 in #149", "free_edge #57 in #149", "free_edge #65 in #149",
      "free_edge #71 in #149"}},
    // Undefined references are the reader's to report: the walk says nothing, and blames no
    // edge on what is unknown.
    {"UndefinedFace", "cube.stp", {{"(#40,#80,", "(#999,#80,"}}, "", {}},
    {"UndefinedOrientedEdge", "cube.stp", {{"(#10,#18,", "(#998,#18,"}}, "", {}},
    // A value that cannot stand where it stands: an error at the value, and what depends on it
    // is not judged (no loop is called open for an edge whose direction is unknown).
    {"OmittedEdgeElement",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,", "#10=ORIENTED_EDGE('',*,*,$,"}},
     "",
     {"WrongValue #10"}},
    {"StringAsEdgeElement",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,", "#10=ORIENTED_EDGE('',*,*,'#9',"}},
     "",
     {"WrongValue #10"}},
    {"DerivedEdgeStart",
     "cube.stp",
     {{"#9=EDGE_CURVE('',#2,", "#9=EDGE_CURVE('',*,"}},
     "",
     {"WrongValue #9"}},
    {"OmittedOrientation",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,$)"}},
     "",
     {"WrongValue #10"}},
    {"UnknownOrientation",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,.U.)"}},
     "",
     {"WrongValue #10"}},
    {"NumberAsOrientation",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,1)"}},
     "",
     {"WrongValue #10"}},
    {"StringAsOrientation",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,'T')"}},
     "",
     {"WrongValue #10"}},
    {"OmittedBoundOrientation",
     "cube.stp",
     {{"#39=FACE_OUTER_BOUND('',#33,.T.)", "#39=FACE_OUTER_BOUND('',#33,$)"}},
     "",
     {"WrongValue #39"}},
    {"UnknownBoundOrientation",
     "cube.stp",
     {{"#79=FACE_OUTER_BOUND('',#73,.T.)", "#79=FACE_OUTER_BOUND('',#73,.U.)"}},
     "",
     {"WrongValue #79"}},
    {"UnknownEdgeSameSense",
     "cube.stp",
     {{"#9=EDGE_CURVE('',#2,#4,#8,.T.)", "#9=EDGE_CURVE('',#2,#4,#8,$)"}},
     "",
     {"WrongValue #9"}},
    {"UnknownSameSense",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,.T.)", "#40=ADVANCED_FACE('',(#39),#38,.U.)"}},
     "",
     {"WrongValue #40"}},
    {"BoundsNoList",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),", "#40=ADVANCED_FACE('',#39,"}},
     "",
     {"WrongValue #40"}},
    {"FacesNoList",
     "cube.stp",
     {{"#149=CLOSED_SHELL('',(#40,#80,#102,#124,#136,#148))", "#149=CLOSED_SHELL('',#40)"}},
     "",
     {"WrongValue #149"}},
    {"EmptyEdgeList",
     "cube.stp",
     {{"#33=EDGE_LOOP('',(#10,#18,#26,#32))", "#33=EDGE_LOOP('',())"}},
     "",
     {"WrongValue #33"}},
    {"OmittedFace", "cube.stp", {{"(#40,#80,", "(#40,$,#80,"}}, "", {"WrongValue #149"}},
    // face_geometry: a surface of any kind, and nothing else.
    {"FaceGeometryIsAPoint",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,", "#40=ADVANCED_FACE('',(#39),#1,"}},
     "",
     {"WrongType #40"}},
    {"FaceGeometryOmitted",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,", "#40=ADVANCED_FACE('',(#39),$,"}},
     "",
     {"WrongValue #40"}},
    {"FaceGeometryIsASplineSurface",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,", "#40=ADVANCED_FACE('',(#39),#900,"}},
     "#900=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#3),(#19,#11)),.UNSPECIFIED.,.F.,.F.,.F.,"
     "(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);",
     {}},
    {"FaceGeometryIsAComplexSplineSurface",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,", "#40=ADVANCED_FACE('',(#39),#900,"}},
     "#900=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#3),(#19,#11)),.UNSPECIFIED.,.F.,.F.,.F.)"
     "B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)"
     "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.),(1.,1.)))"
     "REPRESENTATION_ITEM('')SURFACE());",
     {}},
    {"FaceGeometryIsASurfaceOfAnotherSchema",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,", "#40=ADVANCED_FACE('',(#39),#900,"}},
     "#900=LOCALLY_REFINED_SPLINE_SURFACE('',#1);",
     {}},
    // Too few or too many values: one error at the record, for all that is missing or out of
    // place.
    {"TooFewParameters",
     "cube.stp",
     {{"#9=EDGE_CURVE('',#2,#4,#8,.T.)", "#9=EDGE_CURVE('')"}},
     "",
     {"AttributeCount #9"}},
    {"DerivedValuesLeftOut",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',#9,.T.)"}},
     "",
     {"AttributeCount #10"}},
    {"TooManyParameters",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,.T.)", "#10=ORIENTED_EDGE('',*,*,#9,.T.,.T.)"}},
     "",
     {"AttributeCount #10"}},
    {"ComplexFaceWithoutItsFacePart",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,.T.)",
       "#40=(ADVANCED_FACE()FACE_SURFACE(#38,.T.)GEOMETRIC_REPRESENTATION_ITEM()"
       "REPRESENTATION_ITEM('')TOPOLOGICAL_REPRESENTATION_ITEM())"}},
     "",
     {"AttributeMissing #40"}},
    {"ComplexFacePartTooShort",
     "cube.stp",
     {{"#40=ADVANCED_FACE('',(#39),#38,.T.)",
       "#40=(ADVANCED_FACE()FACE((#39))FACE_SURFACE(#38)GEOMETRIC_REPRESENTATION_ITEM()"
       "REPRESENTATION_ITEM('')TOPOLOGICAL_REPRESENTATION_ITEM())"}},
     "",
     {"AttributeCount #40"}},
    // A loop that lists no edges (legal) leaves the edges used once unjudged, and says so once
    // for the shell; a shell with no edge at all has nothing to judge.
    {"TopFaceOnAPolyLoop",
     "cube.stp",
     {{"#79=FACE_OUTER_BOUND('',#73,", "#79=FACE_OUTER_BOUND('',#900,"}},
     "#900=POLY_LOOP('',(#41,#43,#51));",
     {"ShellEdgesNotJudged #149"}},
    {"ShellOfPolyLoopsOnly",
     "cube.stp",
     {},
     "#900=POLY_LOOP('',(#1,#3,#11));\n#901=FACE_OUTER_BOUND('',#900,.T.);\n"
     "#902=FACE_SURFACE('',(#901),#38,.T.);\n#903=OPEN_SHELL('',(#902));",
     {}},
    // References in a cycle end where the type does not fit.
    {"ShellHoldsItself", "cube.stp", {{"(#40,#80,", "(#149,#80,"}}, "", {"WrongType #149"}},
    {"OrientedFaceOfItself",
     "cube.stp",
     {{"(#40,#80,", "(#900,#80,"}},
     "#900=ORIENTED_FACE('',*,#900,.T.);",
     {"WrongType #900"}},
    // A number defined twice names two records: the fault is the second one's, and there.
    {"BoundDefinedTwice", "cube.stp", {}, "#39=FACE_OUTER_BOUND('',#34,.T.);", {"WrongType #39"}},
    {"LoopOfItself",
     "cube.stp",
     {{"#10=ORIENTED_EDGE('',*,*,#9,", "#10=ORIENTED_EDGE('',*,*,#33,"}},
     "",
     {"WrongType #10"}},
};

class TopologyChange : public ::testing::TestWithParam<Change>
{};

TEST_P(TopologyChange, GivesItsFaults)
{
    const Change &c = GetParam();
    std::string text = fixtureText(c.file);
    for (const auto &[from, to] : c.replace)
        text = replacedOnce(text, from, to);
    if (!c.add.empty())
        text = withRecords(text, c.add);
    EXPECT_EQ(topologyFaults(text), c.faults);
}

INSTANTIATE_TEST_SUITE_P(Cases, TopologyChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change> &param) {
                             return std::string(param.param.name);
                         });

// ---- many copies -------------------------------------------------------------------------------

// The data section of text, every number n made n + k * step in copy k.
std::string copies(const std::string &text, int count, std::uint64_t step)
{
    const std::size_t from = text.find("DATA;\n") + 6;
    const std::size_t to = text.find("ENDSEC;", from);
    const std::string data = text.substr(from, to - from);
    std::string out = text.substr(0, from);
    for (int k = 0; k < count; ++k) {
        for (std::size_t i = 0; i < data.size();) {
            if (data[i] != '#') {
                out += data[i++];
                continue;
            }
            std::size_t end = i + 1;
            while (end < data.size() && std::isdigit(static_cast<unsigned char>(data[end])))
                ++end;
            out += '#'
                   + std::to_string(std::stoull(data.substr(i + 1, end - i - 1))
                                    + static_cast<std::uint64_t>(k) * step);
            i = end;
        }
    }
    return out + text.substr(to);
}

// Enough copies that up to seven threads read the records, each its part: every copy's faults,
// in file order, the first ones kept and all counted, whatever the threads allowed.
TEST(Topology, ManyCopiesGiveEveryCopysFaults)
{
    const int n = 1200;
    const Records records = readText(copies(fixtureText("cube_flipped_edge.stp"), n, 1000));
    ASSERT_EQ(records.errorCount(), 0u);
    struct BackToTheDefault
    {
        ~BackToTheDefault() { setThreadLimit(0); }
    } backToTheDefault;
    for (const unsigned threads : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        setThreadLimit(threads);
        const TopologyReport all = checkTopology(records, 100000);
        ASSERT_EQ(all.diagnostics.size(), 3u * n);
        for (int k = 0; k < n; ++k) {
            const std::uint64_t o = static_cast<std::uint64_t>(k) * 1000;
            auto at = [&](int i) {
                return describeTopology(records,
                                        all.diagnostics[static_cast<std::size_t>(3 * k + i)]);
            };
            EXPECT_EQ(at(0), "inconsistent_adjacent_face_normals #" + std::to_string(86 + o)
                                 + " in #" + std::to_string(149 + o));
            EXPECT_EQ(at(1), "open_edge_loop #" + std::to_string(87 + o) + " in #"
                                 + std::to_string(95 + o));
            EXPECT_EQ(at(2), "open_edge_loop #" + std::to_string(88 + o) + " in #"
                                 + std::to_string(95 + o));
        }
        const TopologyReport few = checkTopology(records, 5);
        EXPECT_EQ(few.errors, 3u * n);
        ASSERT_EQ(few.diagnostics.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(englishMessage(few.diagnostics[i]), englishMessage(all.diagnostics[i]));
        EXPECT_EQ(all.shells, static_cast<std::size_t>(n));
        EXPECT_EQ(all.faces, 6u * n);
        EXPECT_EQ(all.edges, 12u * n);
    }
}

// Shells that list the same faces over and over are counted up to a bound of work linear in the
// file, and the rest are said to be left.
TEST(Topology, SharedFacesAreCountedUpToABound)
{
    std::string shells;
    for (int k = 0; k < 40000; ++k)
        shells += "#" + std::to_string(1000 + k)
                  + "=CLOSED_SHELL('',(#40,#80,#102,#124,#136,#148));\n";
    const Records records = readText(withRecords(fixtureText("cube.stp"), shells));
    const TopologyReport report = checkTopology(records, 100000);
    EXPECT_EQ(report.errors, 0u);
    EXPECT_EQ(report.shells, 40001u);
    EXPECT_GT(report.shellsNotCounted, 0u);
    EXPECT_LT(report.shellsNotCounted, 40001u);
    // Each shell left is named, as a warning that --strict leaves one (the file is not at
    // fault): the last ones of the file.
    EXPECT_EQ(report.warnings, report.shellsNotCounted);
    EXPECT_EQ(report.legalWarnings, report.shellsNotCounted);
    ASSERT_EQ(report.diagnostics.size(), report.shellsNotCounted);
    const std::uint64_t first = 1000 + 40000 - report.shellsNotCounted;
    for (std::size_t i = 0; i < report.diagnostics.size(); ++i) {
        ASSERT_EQ(report.diagnostics[i].fault, Fault::ShellNotJudged);
        EXPECT_EQ(records.number(report.diagnostics[i].subject).value(), first + i);
    }
    EXPECT_EQ(englishMessage(report.diagnostics.back()),
              "shell #40999 is not judged for its edges: so many shells share its faces that the "
              "check's bound of work is reached");
}

// ---- lines -------------------------------------------------------------------------------------

// A text read with lazy lines (as kelvornis-cli reads it) is not split into lines for the
// diagnostics: their lines are counted, and must be those of the split text, whatever the line
// ends (LF, CR LF, CR, a mix) and wherever they fall in the blocks the counting reads at once.
TEST(Topology, LinesOfATextNotSplitAreThoseOfTheSplitText)
{
    const std::string original
        = withRecords(fixtureText("cube_wrong_edge.stp"), "#500=EDGE_LOOP('',(#9,#1));");
    struct Ends
    {
        const char *name;
        std::vector<std::string> cycle; // the line ends used in turn
    };
    const Ends kEnds[] = {{"LF", {"\n"}},
                          {"CR LF", {"\r\n"}},
                          {"CR", {"\r"}},
                          {"mixed", {"\r\n", "\r", "\n", "\n\r", "\r\r\n"}}};
    for (const Ends &e : kEnds) {
        for (std::size_t shift = 0; shift < 17; ++shift) {
            std::string text;
            std::size_t k = 0;
            for (const char c : original) {
                if (c != '\n') {
                    text += c;
                    continue;
                }
                text += e.cycle[k++ % e.cycle.size()];
                if (text.ends_with("DATA;" + e.cycle[(k - 1) % e.cycle.size()]))
                    text += std::string(shift, ' ') + "\n";
            }
            const std::string where = std::string(e.name) + ", shifted by " + std::to_string(shift);
            const Records split = readText(text);
            LoadOptions load;
            load.lazyLines = true;
            const Records lazy
                = Records::read(std::make_shared<const SourceText>(InMemory{text}, load));
            const TopologyReport expected = checkTopology(split, 1000);
            const TopologyReport counted = checkTopology(lazy, 1000);
            EXPECT_FALSE(lazy.text().hasLines()) << where;
            ASSERT_EQ(counted.diagnostics.size(), expected.diagnostics.size()) << where;
            ASSERT_GE(expected.diagnostics.size(), 6u) << where;
            for (std::size_t i = 0; i < expected.diagnostics.size(); ++i) {
                EXPECT_EQ(describe(counted.diagnostics[i]), describe(expected.diagnostics[i]))
                    << where;
            }
        }
    }
}

// ---- real parts --------------------------------------------------------------------------------

class TopologyCorpus : public kelvornis::test::CorpusFileTest
{};

TEST_P(TopologyCorpus, NoErrorOnARealPart)
{
    const std::shared_ptr<const Document> document = Document::open(GetParam());
    const Records records = Records::read(document);
    const TopologyReport report = checkTopology(records, 20);
    std::vector<std::string> shown;
    for (const Diagnostic &t : report.diagnostics) {
        if (t.severity == Severity::Error)
            shown.push_back(describe(t));
    }
    EXPECT_EQ(report.errors, 0u) << ::testing::PrintToString(shown);
    // Warnings only for the free edges of open shells.
    for (const Diagnostic &t : report.diagnostics)
        EXPECT_EQ(t.fault, Fault::FreeEdge) << describe(t);
}

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files
        = kelvornis::test::corpusParameters(KELVORNIS_CORPUS_DIR, {".stp", ".step"});
    files.push_back(KELVORNIS_EXAMPLE_BLOCK);
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(Files, TopologyCorpus, ::testing::ValuesIn(corpusFiles()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             return kelvornis::test::fileTestName(param.param);
                         });

// ---- check --topology --------------------------------------------------------------------------

TEST(CheckTopology, PrintsTheFaultsWithTheFilesAndExitsOne)
{
    const std::string f = kData + "/cube_flipped_edge.stp";
    const auto plain = runCli({"check", f});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, "0 errors, 0 warnings in 156 records\n");

    const auto r = runCli({"check", "--topology", f});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out,
              f
                  + ":93:1: error: edge #86 is used twice in the same direction in shell #149, by "
                    "faces #102 and #148 (inconsistent_adjacent_face_normals)\n"
                  + f
                  + ":94:1: error: edge loop #95 is open: oriented edge #87 starts at #44, "
                    "but #81 before it ends at #20 (open_edge_loop)\n"
                  + f
                  + ":95:1: error: edge loop #95 is open: oriented edge #88 starts at #44, "
                    "but #87 before it ends at #20 (open_edge_loop)\n"
                  + "3 errors, 0 warnings in 156 records\n");

    const auto capped = runCli({"check", "--topology", "--max-diagnostics", "1", f});
    EXPECT_EQ(capped.exitCode, 1);
    EXPECT_NE(capped.out.find("2 more diagnostics not shown (--max-diagnostics)\n3 errors"),
              std::string::npos)
        << capped.out;
}

TEST(CheckTopology, JsonNamesCriterionSubjectAndWhereItWasFound)
{
    kelvornis::test::TempDir dir;
    const std::string f = dir.path("f.stp");
    // Besides the topology's faults, an undefined number: the reader's, without a subject.
    kelvornis::test::writeFile(
        f, replacedOnce(fixtureText("cube_wrong_edge.stp"),
                        "#156=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#150)",
                        "#156=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#150,#777)"));
    const auto r = runCli({"check", "--topology", "--json", f});
    EXPECT_EQ(r.exitCode, 1);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["errors"], 5);
    const nlohmann::json &d = j["diagnostics"];
    ASSERT_EQ(d.size(), 5u) << r.out;
    EXPECT_EQ(d[0]["criterion"], "open_closed_shell");
    EXPECT_EQ(d[0]["record"], 86);
    EXPECT_EQ(d[0]["within"], 149);
    EXPECT_EQ(d[0]["line"], 93);
    EXPECT_EQ(d[0]["column"], 1);
    EXPECT_EQ(d[0]["severity"], "error");
    EXPECT_EQ(d[0]["fault"], "open_closed_shell");
    EXPECT_EQ(d[1]["criterion"], "open_edge_loop");
    EXPECT_EQ(d[1]["record"], 87);
    EXPECT_EQ(d[1]["within"], 100);
    EXPECT_EQ(d[3]["criterion"], "non_manifold_at_edge");
    EXPECT_EQ(d[4]["message"], "#777 is not defined");
    EXPECT_FALSE(d[4].contains("criterion"));
    EXPECT_EQ(d[4]["fault"], "not_defined");

    // A wrong type: no criterion, found in nothing.
    kelvornis::test::writeFile(f,
                               replacedOnce(fixtureText("cube.stp"), "#39=FACE_OUTER_BOUND('',#33,",
                                            "#39=FACE_OUTER_BOUND('',#34,"));
    const nlohmann::json w
        = nlohmann::json::parse(runCli({"check", "--topology", "--json", f}).out);
    ASSERT_EQ(w["diagnostics"].size(), 1u);
    EXPECT_TRUE(w["diagnostics"][0]["criterion"].is_null());
    EXPECT_EQ(w["diagnostics"][0]["record"], 39);
    EXPECT_TRUE(w["diagnostics"][0]["within"].is_null());
}

// A value that cannot stand where it stands fails the check; shells not judged are named, as
// warnings that --strict leaves (the file is not at fault).
TEST(CheckTopology, WrongValuesFailAndShellsNotJudgedAreNamed)
{
    kelvornis::test::TempDir dir;
    const std::string f = dir.path("f.stp");
    kelvornis::test::writeFile(f, replacedOnce(fixtureText("cube.stp"),
                                               "#10=ORIENTED_EDGE('',*,*,#9,.T.)",
                                               "#10=ORIENTED_EDGE('',*,*,#9,$)"));
    const auto wrong = runCli({"check", "--topology", f});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, f
                             + ":17:29: error: the orientation of #10 is $ (no value), but must be "
                               ".T. or .F.\n1 error, 0 warnings in 156 records\n");

    std::string shells;
    for (int k = 0; k < 40000; ++k)
        shells += "#" + std::to_string(1000 + k)
                  + "=CLOSED_SHELL('',(#40,#80,#102,#124,#136,#148));\n";
    kelvornis::test::writeFile(f, withRecords(fixtureText("cube.stp"), shells));
    const auto shared = runCli({"check", "--topology", "--strict", "--json", f});
    EXPECT_EQ(shared.exitCode, 0) << shared.err;
    const nlohmann::json j = nlohmann::json::parse(shared.out);
    EXPECT_EQ(j["errors"], 0);
    EXPECT_GT(j["warnings"], 0);
    const nlohmann::json &d = j["diagnostics"];
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0]["severity"], "warning");
    EXPECT_TRUE(d[0]["criterion"].is_null());
    EXPECT_GE(d[0]["record"], 1000);
    EXPECT_NE(d[0]["message"].get<std::string>().find("is not judged for its edges"),
              std::string::npos);
}

// Free edges are legal: warnings, under --strict too.
TEST(CheckTopology, FreeEdgesStayWarningsUnderStrict)
{
    kelvornis::test::TempDir dir;
    const std::string f = dir.path("open.stp");
    kelvornis::test::writeFile(f,
                               replacedOnce(replacedOnce(fixtureText("cube_missing_face.stp"),
                                                         "#149=CLOSED_SHELL(", "#149=OPEN_SHELL("),
                                            "#150=MANIFOLD_SOLID_BREP('',#149);", kSbsm));
    for (const bool strict : {false, true}) {
        std::vector<std::string> args{"check", "--topology", "--json", f};
        if (strict)
            args.push_back("--strict");
        const auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << strict;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["errors"], 0) << strict;
        EXPECT_EQ(j["warnings"], 4) << strict;
        EXPECT_EQ(j["diagnostics"][0]["criterion"], "free_edge");
        EXPECT_EQ(j["diagnostics"][0]["severity"], "warning");
    }
}

} // namespace
