// The surface census: the fixtures' faces with their sizes, placements and holes; one part in
// millimetres, centimetres and inches giving one census; two contexts in one file; holes through
// shells, oriented faces and voids; the filters and the summary; faces whose surface or units
// cannot be resolved, listed with the reason; the corpus against a plain reading of the
// surfaces as written; and `kelvornis-cli surfaces`.

#include "gtestsupport.h"
#include "steptest.h"

#include "step/model/surfaces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;
using kelvornis::test::replacedOnce;
using kelvornis::test::runCli;

namespace {

// The directory of the fixture files, without a trailing slash. The command line tests build paths
// from it because the program opens files itself, while the tests of the library take a fixture's
// text through fixtureText.
const std::string kData = KELVORNIS_TOPOLOGY_DATA;

// Nine significant digits hide the rounding noise of unit conversions, so 0.125 inch doubled and
// turned into millimetres reads 6.35. They still tell 5.0000004 from 5, which the grouping tests
// need.
std::string number(double x)
{
    char buffer[40];
    // Adding 0.0 turns a negative zero into a plain one, so an axis or origin that comes out as
    // -0.0 is written "0" and not "-0". The longest text at nine digits, with sign, point and
    // exponent, is well under 40 characters, so the error code of to_chars is not looked at.
    const auto end
        = std::to_chars(buffer, buffer + sizeof buffer, x + 0.0, std::chars_format::general, 9).ptr;
    return std::string(buffer, end);
}

// "#209 cylinder d=6.6 hole at (10,10,0) along (0,0,1)", or "#209 ? its surface ...".
std::string describeFace(const Records &records, const SurfaceFace &f)
{
    // The face is held as a record index; the expected texts name the number written in the file,
    // so the records turn one into the other. "?" stands for a face whose surface kind could not
    // be found at all.
    std::string s = "#" + std::to_string(records.number(f.face).value()) + " "
                    + (f.kind ? std::string(surfaceKindName(*f.kind)) : "?");
    // A face may have a known kind and still not be resolved, for example a cylinder without a
    // valid radius. Returning here keeps sizes and placement of such a face out of the text, and
    // the switch below dereferences the kind, which only resolved faces are relied on to have.
    if (!f.resolved())
        return s + " " + f.problem;
    switch (*f.kind) {
    case SurfaceKind::Plane:
        break;
    case SurfaceKind::Cylinder:
    case SurfaceKind::Sphere:
        s += " d=" + number(*f.diameter());
        break;
    case SurfaceKind::Cone:
        s += " d=" + number(*f.diameter()) + " a=" + number(f.semiAngle);
        break;
    case SurfaceKind::Torus:
        s += " R=" + number(f.radius) + " r=" + number(f.minorRadius);
        break;
    }
    // The flag has three states. When it is empty, as for a plane, the sphere fixture or a
    // cylinder in an open shell, neither word is written, so the expected texts also check that no
    // judgement was made.
    if (f.hole)
        s += *f.hole ? " hole" : " boss";
    s += " at (" + number(f.origin[0]) + "," + number(f.origin[1]) + "," + number(f.origin[2])
         + ") along (" + number(f.axis[0]) + "," + number(f.axis[1]) + "," + number(f.axis[2])
         + ")";
    return s;
}

// Runs the whole path from text to records to survey to one line a face. The lines keep the order
// of the survey, so a test that compares the whole vector checks the order and the number of faces
// too.
std::vector<std::string> census(const std::string &text, const SurfaceOptions &options = {})
{
    const Records records = readText(text);
    std::vector<std::string> out;
    // The loop binds to a member of the temporary census, which keeps the whole census alive until
    // the loop ends. Going through a function that returns a reference into it would not.
    for (const SurfaceFace &f : surveySurfaces(records, options).faces)
        out.push_back(describeFace(records, f));
    return out;
}

// "cylinder 6.6 mm: 2 faces, 1 hole, 1 boss"
std::vector<std::string> summaryOf(const std::string &text, const SurfaceOptions &options = {})
{
    const Records records = readText(text);
    std::vector<std::string> out;
    // Reads the groups in the order the survey gives them. Sizes are added by kind: a plane has
    // none, a cone adds its angle and a torus its minor radius, so two groups that differ only
    // there get different texts.
    for (const SurfaceGroup &g : surveySurfaces(records, options).summary) {
        std::string s(surfaceKindName(g.kind));
        if (g.kind != SurfaceKind::Plane)
            s += " " + number(g.diameter);
        if (g.kind == SurfaceKind::Cone)
            s += " " + number(g.semiAngle);
        if (g.kind == SurfaceKind::Torus)
            s += " " + number(g.minorRadius);
        // The words stay plural whatever the count, so one face reads "1 faces". The singular
        // forms belong to the command line's output and are checked in its own tests.
        s += " " + g.unit + ": " + std::to_string(g.faces) + " faces, " + std::to_string(g.holes)
             + " holes, " + std::to_string(g.bosses) + " bosses";
        out.push_back(s);
    }
    return out;
}

// Places in this list matter: the filter cases take the first six entries as the planes and
// entries 6 and 7 as the holes of 6.6 and 5 mm. It must also stay defined above kFilters, which
// copies its strings while the file's globals are initialised in order of definition.
const std::vector<std::string> kPlate = {
    "#78 plane at (0,0,0) along (0,0,-1)",
    "#124 plane at (0,0,10) along (0,0,1)",
    "#146 plane at (0,0,0) along (0,-1,0)",
    "#168 plane at (40,20,0) along (0,1,0)",
    "#180 plane at (0,0,0) along (-1,0,0)",
    "#192 plane at (40,0,0) along (1,0,0)",
    "#209 cylinder d=6.6 hole at (10,10,0) along (0,0,1)",
    "#226 cylinder d=5 hole at (30,10,0) along (0,0,1)",
};

// The cylinder and the frustum of the part, in millimetres and degrees whatever the file's
// units.
const std::vector<std::string> kPart = {
    "#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)",
    "#42 plane at (0,0,0) along (0,0,-1)",
    "#51 plane at (0,0,12.7) along (0,0,1)",
    "#86 cone d=6.35 a=45 boss at (20,0,0) along (0,0,1)",
    "#95 plane at (20,0,0) along (0,0,-1)",
    "#104 plane at (20,0,1.27) along (0,0,1)",
};

TEST(Surfaces, FacesOfThePlate)
{
    EXPECT_EQ(census(fixtureText("plate.stp")), kPlate);
    // The groups are not in the order of the faces. Planes come first, then the cylinders by
    // rising diameter, so 5 mm stands before 6.6 mm although the 6.6 mm hole is face #209 and the
    // other #226.
    EXPECT_EQ(summaryOf(fixtureText("plate.stp")),
              (std::vector<std::string>{"plane mm: 6 faces, 0 holes, 0 bosses",
                                        "cylinder 5 mm: 1 faces, 1 holes, 0 bosses",
                                        "cylinder 6.6 mm: 1 faces, 1 holes, 0 bosses"}));
}

// A coordinate beyond what a double holds is no coordinate: the face is not resolved, not put at
// 0 or at infinity; one too small to hold is 0, which is as near as a double comes.
TEST(Surfaces, CoordinatesOutOfRange)
{
    // The exponent alone does not decide. -12345.678E305 is about -1.2E309 and overflows although
    // 305 is a legal exponent, while 0.001E310 is 1E307 and fits although 310 is not. -0.0001E-320
    // is -1E-324, less than half the smallest double, so it rounds to a zero.
    const struct
    {
        const char *x;
        const char *face; // #209 as the census describes it
    } cases[] = {
        {"1.E999", "#209 cylinder the location of its placement #201 is no point of three "
                   "coordinates"},
        {"-12345.678E305", "#209 cylinder the location of its placement #201 is no point of "
                           "three coordinates"},
        {"1.E-999", "#209 cylinder d=6.6 hole at (0,10,0) along (0,0,1)"},
        {"-0.0001E-320", "#209 cylinder d=6.6 hole at (0,10,0) along (0,0,1)"},
        {"0.001E310", "#209 cylinder d=6.6 hole at (1e+307,10,0) along (0,0,1)"},
    };
    const std::string plate = fixtureText("plate.stp");
    for (const auto &c : cases) {
        // Only the x of the location is exchanged; y and z stay 10 and 0, as the expected origins
        // show. The point belongs to the placement of face #209, so that is the line looked for in
        // the census.
        const std::string text = replacedOnce(plate, "#198=CARTESIAN_POINT('',(10.,",
                                              std::string("#198=CARTESIAN_POINT('',(") + c.x + ",");
        const std::vector<std::string> faces = census(text);
        // Looks for one line and not the whole list, so that each case states just the face it is
        // about; the full list is printed when the line is missing.
        EXPECT_NE(std::find(faces.begin(), faces.end(), c.face), faces.end())
            << c.x << ": " << ::testing::PrintToString(faces);
    }
}

TEST(Surfaces, OnePartInEveryUnitGivesOneCensus)
{
    // The same lengths are written in three units: a radius of 3.175 mm is 0.3175 cm and 0.125
    // inch, and each must come out as d=6.35. The inch file also writes its angle as 45 degrees
    // where the others write a quarter of pi in radians.
    for (const char *file : {"part_mm.stp", "part_cm.stp", "part_inch.stp"})
        EXPECT_EQ(census(fixtureText(file)), kPart) << file;

    // As written: the radius and the angle in the file's own units.
    SurfaceOptions asWritten;
    asWritten.fileUnits = true;
    struct Written
    {
        const char *file;
        const char *unit;
        double radius;
        const char *angleUnit;
        double angle;
        double tolerance;
    };
    // The last column is the uncertainty as the file states it, in the file's own length unit. It
    // is not converted when file units are asked for, so it is 1e-6 both for millimetres and for
    // centimetres.
    const Written written[] = {
        {"part_mm.stp", "mm", 3.175, "rad", std::numbers::pi / 4, 1e-6},
        {"part_cm.stp", "cm", 0.3175, "rad", std::numbers::pi / 4, 1e-6},
        {"part_inch.stp", "inch", 0.125, "degree", 45, 1e-5},
    };
    for (const Written &w : written) {
        const Records records = readText(fixtureText(w.file));
        const SurfaceCensus c = surveySurfaces(records, asWritten);
        // The two lines below index the faces by place, the cylinder first and the cone fourth as
        // in kPart, so a shorter census has to end the test here.
        ASSERT_EQ(c.faces.size(), 6u) << w.file;
        const SurfaceFace &cylinder = c.faces[0];
        const SurfaceFace &cone = c.faces[3];
        EXPECT_EQ(cylinder.unit, w.unit);
        EXPECT_NEAR(cylinder.radius, w.radius, 1e-12) << w.file;
        EXPECT_NEAR(cylinder.tolerance, w.tolerance, 1e-15) << w.file;
        EXPECT_EQ(cone.angleUnit, w.angleUnit);
        EXPECT_NEAR(cone.semiAngle, w.angle, 1e-9) << w.file;
    }
    // In millimetres the inch part's uncertainty is 1e-5 inch.
    const Records inch = readText(fixtureText("part_inch.stp"));
    // The tolerance is converted along with the sizes: 1e-5 inch times 25.4 is 2.54e-4 mm. Left
    // unconverted, it would group and filter sizes in millimetres far more tightly than the file
    // states.
    EXPECT_NEAR(surveySurfaces(inch).faces[0].tolerance, 2.54e-4, 1e-15);
}

TEST(Surfaces, TwoContextsInOneFile)
{
    // The second solid is written in inches in its own context, with a diameter of 0.5 inch that
    // has to appear as 12.7 mm. Using one context's unit for the whole file would get one of the
    // two solids wrong.
    EXPECT_EQ(census(fixtureText("two_contexts.stp"), {}),
              (std::vector<std::string>{"#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)",
                                        "#42 plane at (0,0,0) along (0,0,-1)",
                                        "#51 plane at (0,0,12.7) along (0,0,1)",
                                        "#92 cylinder d=12.7 boss at (20,0,0) along (0,0,1)",
                                        "#101 plane at (20,0,0) along (0,0,-1)",
                                        "#110 plane at (20,0,12.7) along (0,0,1)"}));
    SurfaceOptions asWritten;
    asWritten.fileUnits = true;
    const Records records = readText(fixtureText("two_contexts.stp"));
    // With file units each face carries the unit of its own context. The four groups expected
    // below are a plane and a cylinder group for each of the two units, so even planes, which have
    // no size, are not merged across units.
    const SurfaceCensus c = surveySurfaces(records, asWritten);
    EXPECT_EQ(c.faces[0].unit, "mm");
    EXPECT_EQ(c.faces[3].unit, "inch");
    EXPECT_NEAR(*c.faces[3].diameter(), 0.5, 1e-12);
    // Sizes in different units are never one group.
    EXPECT_EQ(c.summary.size(), 4u);
}

// Whether a cylinder or cone is a hole: from its same_sense, its ORIENTED_FACE, its shell's use
// by the solid; only in a closed shell.
struct HoleCase
{
    const char *name;
    const char *file;
    // Pairs of text to find and its replacement, applied in order, each to the result of the one
    // before. A later pair therefore has to match the text as already changed.
    std::vector<std::pair<std::string, std::string>> replace;
    // Records put at the end of the data section, for example the #900 that a replacement refers
    // to. When empty, nothing is inserted.
    std::string add;
    std::string face; // the description of the face looked at
};

// A cylinder's own normal points away from its axis, so with every sense true the material is
// inside and it is a boss. Each .F. on the way from surface to solid turns that round: one in the
// face's same_sense, in the ORIENTED_FACE or in the ORIENTED_CLOSED_SHELL gives a hole. An open
// shell has no inside, so the expected text has neither word. The two void fixtures differ in
// result because the senses are taken as written.
const HoleCase kHoles[] = {
    {"Boss", "cylinder.stp", {}, "", "#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)"},
    {"SameSenseFalse",
     "cylinder.stp",
     {{"#33=ADVANCED_FACE('',(#32),#26,.T.)", "#33=ADVANCED_FACE('',(#32),#26,.F.)"}},
     "",
     "#33 cylinder d=6.35 hole at (0,0,0) along (0,0,1)"},
    {"ReversedByOrientedFace",
     "cylinder.stp",
     {{"CLOSED_SHELL('',(#33,", "CLOSED_SHELL('',(#900,"}},
     "#900=ORIENTED_FACE('',*,#33,.F.);",
     "#33 cylinder d=6.35 hole at (0,0,0) along (0,0,1)"},
    {"KeptByOrientedFace",
     "cylinder.stp",
     {{"CLOSED_SHELL('',(#33,", "CLOSED_SHELL('',(#900,"}},
     "#900=ORIENTED_FACE('',*,#33,.T.);",
     "#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)"},
    {"InAnOpenShell",
     "cylinder.stp",
     {{"CLOSED_SHELL(", "OPEN_SHELL("},
      {"#53=MANIFOLD_SOLID_BREP('',#52)", "#53=SHELL_BASED_SURFACE_MODEL('',(#52))"}},
     "",
     "#33 cylinder d=6.35 at (0,0,0) along (0,0,1)"},
    {"InAVoid", "void.stp", {}, "", "#182 cylinder d=5 hole at (10,10,5) along (0,0,1)"},
    {"InAVoidAsWritten",
     "void_wrong.stp",
     {},
     "",
     "#182 cylinder d=5 boss at (10,10,5) along (0,0,1)"},
    {"ThroughTheWholeSolidReversed",
     "cylinder.stp",
     {{"#53=MANIFOLD_SOLID_BREP('',#52)", "#53=MANIFOLD_SOLID_BREP('',#900)"}},
     "#900=ORIENTED_CLOSED_SHELL('',*,#52,.F.);",
     "#33 cylinder d=6.35 hole at (0,0,0) along (0,0,1)"},
};

// Has no state of its own; it only binds the parameter type to a suite name, so each row of kHoles
// becomes a separate test that fails alone.
class SurfaceHole : public ::testing::TestWithParam<HoleCase>
{};

TEST_P(SurfaceHole, IsJudgedFromTheTopology)
{
    const HoleCase &c = GetParam();
    std::string text = fixtureText(c.file);
    for (const auto &[from, to] : c.replace)
        text = replacedOnce(text, from, to);
    // The header section of a STEP file ends in ENDSEC; as well, so the match includes the start
    // of the closing END-ISO line. That puts the new records inside the data section, where
    // references such as #900 can find them.
    if (!c.add.empty())
        text = replacedOnce(text, "ENDSEC;\nEND-ISO", c.add + "\nENDSEC;\nEND-ISO");
    const std::vector<std::string> faces = census(text);
    EXPECT_NE(std::find(faces.begin(), faces.end(), c.face), faces.end())
        << ::testing::PrintToString(faces);
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceHole, ::testing::ValuesIn(kHoles),
                         [](const ::testing::TestParamInfo<HoleCase> &param) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name and wants each to be unique in the suite, so the name field of
                             // a new row has to keep to that.
                             return std::string(param.param.name);
                         });

TEST(Surfaces, SphereOnAVertexLoopAndTheExampleBlock)
{
    // The face of this fixture is bounded by a loop of a single vertex, without edges. It must be
    // listed all the same, and a sphere is given neither "hole" nor "boss".
    EXPECT_EQ(census(fixtureText("sphere.stp")),
              (std::vector<std::string>{"#10 sphere d=10 at (0,0,0) along (0,0,1)"}));
    // examples/block.stp: a drilled hole of 10 mm, countersunk at 90 degrees.
    const std::string block = kelvornis::test::readFile(KELVORNIS_EXAMPLE_BLOCK);
    SurfaceOptions holes;
    // Asking for holes drops the planes too, as they have no hole flag. What remains is the drill
    // and its countersink, whose a=45 is the half angle of the 90 degrees.
    holes.holes = true;
    EXPECT_EQ(census(block, holes),
              (std::vector<std::string>{"#218 cylinder d=10 hole at (30,20,0) along (0,0,1)",
                                        "#230 cone d=10 a=45 hole at (30,20,16) along (0,0,1)"}));
}

// ---- filters and summary -----------------------------------------------------------------------

struct FilterCase
{
    const char *name;
    // An empty list lets every kind through. The order in the list does not change the order of
    // the result, which stays that of the faces.
    std::vector<SurfaceKind> kinds;
    // Compared with the diameter in millimetres here, because the test leaves the option for file
    // units off. Empty means no filter by size.
    std::optional<double> diameter;
    // When empty, the uncertainty stated in the file decides how near a diameter has to be; a
    // value given here takes its place.
    std::optional<double> tolerance;
    bool holes;
    std::vector<std::string> faces;
};

// The plate's uncertainty is 1e-6 mm, so 6.600002, which is 2e-6 away from the hole of 6.6, finds
// nothing. With a tolerance of 0.05 even 6.62 finds it, being 0.02 away. The row of kinds asks for
// spheres as well, of which the plate has none; that is no error and adds nothing.
const FilterCase kFilters[] = {
    {"Kind", {SurfaceKind::Cylinder}, {}, {}, false, {kPlate[6], kPlate[7]}},
    {"Kinds",
     {SurfaceKind::Sphere, SurfaceKind::Plane},
     {},
     {},
     false,
     {kPlate.begin(), kPlate.begin() + 6}},
    {"Diameter", {}, 6.6, {}, false, {kPlate[6]}},
    {"DiameterOutsideTheUncertainty", {}, 6.600002, {}, false, {}},
    {"DiameterWithinTheTolerance", {}, 6.62, 0.05, false, {kPlate[6]}},
    {"Holes", {}, {}, {}, true, {kPlate[6], kPlate[7]}},
    {"HolesOfADiameter", {SurfaceKind::Cylinder}, 5, {}, true, {kPlate[7]}},
};

// Carries only the parameter type. All rows run on the same plate, so their expected faces can be
// taken from kPlate instead of being written again.
class SurfaceFilter : public ::testing::TestWithParam<FilterCase>
{};

// Copies each field of the row into the options, with empty ones left empty, so a row tests the
// filters in combination just as a caller would set them.
TEST_P(SurfaceFilter, LetsThroughItsFaces)
{
    const FilterCase &c = GetParam();
    SurfaceOptions options;
    options.kinds = c.kinds;
    options.diameter = c.diameter;
    options.tolerance = c.tolerance;
    options.holes = c.holes;
    EXPECT_EQ(census(fixtureText("plate.stp"), options), c.faces);
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceFilter, ::testing::ValuesIn(kFilters),
                         [](const ::testing::TestParamInfo<FilterCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(Surfaces, SummaryGroupsSizesWithinTheTolerance)
{
    // The 6.6 mm hole made 5.0000004 mm: within the uncertainty of 1e-6 mm of the 5 mm one.
    const std::string text
        = replacedOnce(fixtureText("plate.stp"), "CYLINDRICAL_SURFACE('',#201,3.3)",
                       "CYLINDRICAL_SURFACE('',#201,2.5000002)");
    // The diameters 5.0000004 and 5 are 4e-7 apart and fall into one group. Its label is 5
    // although the face of 5.0000004 comes first in the file, and nine digits would show the
    // difference, so the label is not simply the first face's size.
    EXPECT_EQ(summaryOf(text),
              (std::vector<std::string>{"plane mm: 6 faces, 0 holes, 0 bosses",
                                        "cylinder 5 mm: 2 faces, 2 holes, 0 bosses"}));
    SurfaceOptions exact;
    // Zero is a tolerance like any other and not the same as leaving it unset: it puts the file's
    // uncertainty aside, and only equal sizes share a group.
    exact.tolerance = 0;
    EXPECT_EQ(summaryOf(text, exact),
              (std::vector<std::string>{"plane mm: 6 faces, 0 holes, 0 bosses",
                                        "cylinder 5 mm: 1 faces, 1 holes, 0 bosses",
                                        "cylinder 5.0000004 mm: 1 faces, 1 holes, 0 bosses"}));
    // A cone and a torus are told apart by their angle and minor radius too.
    EXPECT_EQ(summaryOf(fixtureText("part_mm.stp")),
              (std::vector<std::string>{"plane mm: 4 faces, 0 holes, 0 bosses",
                                        "cylinder 6.35 mm: 1 faces, 0 holes, 1 bosses",
                                        "cone 6.35 45 mm: 1 faces, 0 holes, 1 bosses"}));
}

// ---- what cannot be resolved -------------------------------------------------------------------

struct Unresolved
{
    const char *name;
    const char *file;
    std::vector<std::pair<std::string, std::string>> replace;
    std::string add;
    // The test compares this list with every face that is not described as a plane, in census
    // order. A row on the inch or millimetre part therefore names both the cylinder and the cone,
    // even where one of them is unchanged.
    std::vector<std::string> faces; // those of the census that differ from the fixture's
    // As the last member with a default, it can be left out of a row. Only the row without a
    // representation sets it: as written the face needs no unit conversion, so it is resolved
    // although its units are unknown.
    bool fileUnits = false;
};

// "?" starts the line when no surface kind is known; otherwise the kind is kept before the reason.
// Some rows rest on arithmetic. A foot of 12 inches is 304.8 mm, so a radius of 0.125 gives
// d=76.2. The direction (0,3,4) has length 5 and becomes (0,0.6,0.8). The giant unit is 1E307
// times 25.4 mm, beyond the largest double of about 1.8E308. A radius of 1E303 km is 1E309 mm, and
// a radius of 1E308 mm fits while its diameter of 2E308 does not.
const Unresolved kUnresolved[] = {
    {"SurfaceNotDefined",
     "cylinder.stp",
     {{"#33=ADVANCED_FACE('',(#32),#26,.T.)", "#33=ADVANCED_FACE('',(#32),#999,.T.)"}},
     "",
     {"#33 ? its surface #999 is not defined"}},
    {"GeometryNoReference",
     "cylinder.stp",
     {{"#33=ADVANCED_FACE('',(#32),#26,.T.)", "#33=ADVANCED_FACE('',(#32),$,.T.)"}},
     "",
     {"#33 ? its face_geometry is no reference to a surface"}},
    {"GeometryIsAPoint",
     "cylinder.stp",
     {{"#33=ADVANCED_FACE('',(#32),#26,.T.)", "#33=ADVANCED_FACE('',(#32),#22,.T.)"}},
     "",
     {"#33 ? its face_geometry #22 is a CARTESIAN_POINT, not a surface"}},
    {"GeometryIsACurve",
     "cylinder.stp",
     {{"#33=ADVANCED_FACE('',(#32),#26,.T.)", "#33=ADVANCED_FACE('',(#32),#20,.T.)"}},
     "",
     {"#33 ? its face_geometry #20 is a LINE, not a surface"}},
    {"RadiusMissing",
     "cylinder.stp",
     {{"CYLINDRICAL_SURFACE('',#25,3.175)", "CYLINDRICAL_SURFACE('',#25,$)"}},
     "",
     {"#33 cylinder its surface #26 has no valid radius"}},
    {"RadiusNegative",
     "cylinder.stp",
     {{"CYLINDRICAL_SURFACE('',#25,3.175)", "CYLINDRICAL_SURFACE('',#25,-3.175)"}},
     "",
     {"#33 cylinder its surface #26 has no valid radius"}},
    {"PositionIsAPoint",
     "cylinder.stp",
     {{"CYLINDRICAL_SURFACE('',#25,", "CYLINDRICAL_SURFACE('',#22,"}},
     "",
     {"#33 cylinder the position of its surface #26 is a CARTESIAN_POINT, not an "
      "AXIS2_PLACEMENT_3D"}},
    {"AxisOfZeroLength",
     "cylinder.stp",
     {{"#23=DIRECTION('',(0.,0.,1.))", "#23=DIRECTION('',(0.,0.,0.))"}},
     "",
     {"#33 cylinder the axis of its placement #25 is no direction of three ratios and a length"}},
    {"NoRepresentation",
     "cylinder.stp",
     {{"ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53)", "ADVANCED_BREP_SHAPE_REPRESENTATION('',()"}},
     "",
     {"#33 cylinder no representation holds it, so its units are unknown"}},
    {"RepresentationWithoutContext",
     "cylinder.stp",
     {{"ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53),#58)",
       "ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53),$)"}},
     "",
     {"#33 cylinder its representation #59 has no context, so its units are unknown"}},
    {"RepresentationContextNotDefined",
     "cylinder.stp",
     {{"ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53),#58)",
       "ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53),#998)"}},
     "",
     {"#33 cylinder the context #998 of its representation #59 is not defined, so its units are "
      "unknown"}},
    // A representation with a context holds the face, whichever comes first.
    {"ContextFromAnotherRepresentation",
     "cylinder.stp",
     {{"ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53),#58)",
       "ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53),$)"}},
     "#900=SHAPE_REPRESENTATION('',(#53),#58);",
     {"#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)"}},
    {"NoLengthUnit",
     "cylinder.stp",
     {{"GLOBAL_UNIT_ASSIGNED_CONTEXT((#54,#55,#56))", "GLOBAL_UNIT_ASSIGNED_CONTEXT((#55,#56))"}},
     "",
     {"#33 cylinder its context assigns no length unit"}},
    {"UnknownPrefix",
     "cylinder.stp",
     {{"#54=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,",
       "#54=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLIONTH.,"}},
     "",
     {"#33 cylinder its length unit #54 has the unknown prefix .MILLIONTH."}},
    {"LengthUnitInRadians",
     "cylinder.stp",
     {{"#54=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))",
       "#54=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.RADIAN.))"}},
     "",
     {"#33 cylinder its length unit #54 is radian, not metre"}},
    {"ConversionInACycle",
     "part_inch.stp",
     {{"LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#107)",
       "LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#110)"}},
     "",
     {"#33 cylinder its length unit is converted more than 16 times (a cycle?)",
      "#86 cone its length unit is converted more than 16 times (a cycle?)"}},
    {"ConversionByZero",
     "part_inch.stp",
     {{"LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#107)",
       "LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.),#107)"}},
     "",
     {"#33 cylinder the conversion factor #108 of its length unit is no positive number",
      "#86 cone the conversion factor #108 of its length unit is no positive number"}},
    {"ConeWithoutAngleUnit",
     "part_mm.stp",
     {{"GLOBAL_UNIT_ASSIGNED_CONTEXT((#107,#108,#109))",
       "GLOBAL_UNIT_ASSIGNED_CONTEXT((#107,#109))"}},
     "",
     {"#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)",
      "#86 cone its context assigns no plane angle unit"}},
    // What is resolved nevertheless.
    {"AxisOmitted",
     "cylinder.stp",
     {{"AXIS2_PLACEMENT_3D('',#22,#23,#24)", "AXIS2_PLACEMENT_3D('',#22,$,$)"}},
     "",
     {"#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)"}},
    {"AxisNotOfUnitLength",
     "cylinder.stp",
     {{"#23=DIRECTION('',(0.,0.,1.))", "#23=DIRECTION('',(0.,3.,4.))"}},
     "",
     {"#33 cylinder d=6.35 boss at (0,0,0) along (0,0.6,0.8)"}},
    {"FootThroughInch",
     "part_inch.stp",
     {{"GLOBAL_UNIT_ASSIGNED_CONTEXT((#110,", "GLOBAL_UNIT_ASSIGNED_CONTEXT((#901,"}},
     "#900=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(12.),#110);\n"
     "#901=(CONVERSION_BASED_UNIT('FOOT',#900)LENGTH_UNIT()NAMED_UNIT(#109));",
     {"#33 cylinder d=76.2 boss at (0,0,0) along (0,0,1)",
      "#86 cone d=76.2 a=45 boss at (240,0,0) along (0,0,1)"}},
    // Records not written plainly (a typed value, a comment, blanks, lower case) are read as
    // the plainly written ones are.
    {"WrittenOtherwise",
     "cylinder.stp",
     {{"#33=ADVANCED_FACE('',(#32),#26,.T.)",
       "#33=ADVANCED_FACE('' , (#32) /* its cylinder */ ,#26,.T.)"},
      {"CYLINDRICAL_SURFACE('',#25,3.175)",
       "CYLINDRICAL_SURFACE('',#25,POSITIVE_LENGTH_MEASURE(3.175))"},
      {"AXIS2_PLACEMENT_3D('',#22,#23,#24)", "axis2_placement_3d('',#22,#23,#24)"},
      {"#22=CARTESIAN_POINT('',(0.,0.,0.))", "#22=CARTESIAN_POINT('',(0.,/* y */0.,0.))"},
      {"#23=DIRECTION('',(0.,0.,1.))", "#23=DIRECTION('',(0.,0.,1E0))"}},
     "",
     {"#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)"}},
    // Conversions and sizes beyond what a double holds.
    {"UnitBeyondANumber",
     "part_inch.stp",
     {{"GLOBAL_UNIT_ASSIGNED_CONTEXT((#110,", "GLOBAL_UNIT_ASSIGNED_CONTEXT((#901,"}},
     "#900=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E307),#110);\n"
     "#901=(CONVERSION_BASED_UNIT('GIANT',#900)LENGTH_UNIT()NAMED_UNIT(#109));",
     {"#33 cylinder its length unit converts to millimetres beyond what a number holds",
      "#86 cone its length unit converts to millimetres beyond what a number holds"}},
    {"SizeBeyondANumber",
     "cylinder.stp",
     {{"CYLINDRICAL_SURFACE('',#25,3.175)", "CYLINDRICAL_SURFACE('',#25,1.E303)"},
      {"SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT(.KILO.,.METRE.)"}},
     "",
     {"#33 cylinder its measures in millimetres and degrees are beyond what a number holds"}},
    // A radius that a number holds, but not its diameter.
    {"DiameterBeyondANumber",
     "cylinder.stp",
     {{"CYLINDRICAL_SURFACE('',#25,3.175)", "CYLINDRICAL_SURFACE('',#25,1.E308)"}},
     "",
     {"#33 cylinder its measures in millimetres and degrees are beyond what a number holds"}},
    {"NoRepresentationAsWritten",
     "cylinder.stp",
     {{"ADVANCED_BREP_SHAPE_REPRESENTATION('',(#53)", "ADVANCED_BREP_SHAPE_REPRESENTATION('',()"}},
     "",
     {"#33 cylinder d=6.35 boss at (0,0,0) along (0,0,1)"},
     true},
};

// Binds the rows of kUnresolved to a suite of their own, so that every reason is reported as a
// test with its own name.
class SurfaceUnresolved : public ::testing::TestWithParam<Unresolved>
{};

// Edits the fixture as the row says, surveys it without any filter and compares the faces left
// after the planes are taken out. The edits work on the text, so the reader, the units and the
// placements are all passed through on the way to the reason.
TEST_P(SurfaceUnresolved, IsListedWithTheReason)
{
    const Unresolved &c = GetParam();
    std::string text = fixtureText(c.file);
    for (const auto &[from, to] : c.replace)
        text = replacedOnce(text, from, to);
    if (!c.add.empty())
        text = replacedOnce(text, "ENDSEC;\nEND-ISO", c.add + "\nENDSEC;\nEND-ISO");
    SurfaceOptions options;
    options.fileUnits = c.fileUnits;
    const std::vector<std::string> got = census(text, options);
    std::vector<std::string> faces;
    for (const std::string &f : got) {
        // Skips the record number and looks at the word after it. Planes go whether resolved or
        // not, so a row need not list what its edit does to them when they use the same units or
        // points. A face marked "?" stays, as its kind is not known to be a plane.
        if (!f.substr(f.find(' ') + 1).starts_with("plane"))
            faces.push_back(f);
    }
    EXPECT_EQ(faces, c.faces);
    // Never left out: as many faces as the fixture lists.
    EXPECT_EQ(got.size(), census(fixtureText(c.file)).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SurfaceUnresolved, ::testing::ValuesIn(kUnresolved),
                         [](const ::testing::TestParamInfo<Unresolved> &param) {
                             return std::string(param.param.name);
                         });

// A face on a surface of another kind is no part of the census, whatever the surface's type is
// written as; one on what is no surface is listed as not resolved.
TEST(Surfaces, FacesOnOtherSurfacesAreLeftOutAndOnNoSurfaceListed)
{
    // A surface written as a simple record of one type. It is well formed: with degree 1 and two
    // points each way the knot multiplicities have to add up to 2 + 1 + 1 = 4, which (2,2) does.
    const std::string spline
        = "#900=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#22,#22),(#22,#22)),.UNSPECIFIED.,.F.,.F.,"
          ".F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);";
    // The same surface as a complex record, a list of partial types in parentheses with no single
    // type name in front. The census has to see that it is a surface from the parts, though the
    // first of them is BOUNDED_SURFACE.
    const std::string complexSpline
        = "#900=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#22,#22),(#22,#22)),.UNSPECIFIED.,.F.,"
          ".F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)"
          "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.),(1.,1.)))"
          "REPRESENTATION_ITEM('')SURFACE());";
    // Each row defines the record #900 that face #33 is made to use. The two VECTOR rows show that
    // both ways of writing are also told apart when the record is no surface.
    const struct
    {
        std::string surface;
        // True when the face must appear, as not resolved. False means it must be absent from the
        // census, which is also how a caller can tell a surface outside the five kinds from a
        // faulty one.
        bool listed;
    } cases[] = {
        {spline, false},
        {complexSpline, false},
        {"#900=SURFACE_OF_LINEAR_EXTRUSION('',#20,#18);", false},
        {"#900=LOCALLY_REFINED_SPLINE_SURFACE('',#22);", false}, // of a schema not known here
        {"#900=VECTOR('',#23,1.);", true},
        {"#900=(GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')VECTOR(#23,1.));", true},
    };
    // Counted from the untouched fixture, so the comparison below also shows that no other face is
    // lost or gained by the edit.
    const std::size_t all = census(fixtureText("cylinder.stp")).size();
    for (const auto &c : cases) {
        // The inner replacement points face #33 at #900 and the outer one adds that record; with
        // only the first, the face would fail for an undefined reference and not for the type
        // under test.
        const std::string text = replacedOnce(replacedOnce(fixtureText("cylinder.stp"),
                                                           "#33=ADVANCED_FACE('',(#32),#26,.T.)",
                                                           "#33=ADVANCED_FACE('',(#32),#900,.T.)"),
                                              "ENDSEC;\nEND-ISO", c.surface + "\nENDSEC;\nEND-ISO");
        const std::vector<std::string> got = census(text);
        // The blank after the number is part of the match, so a face such as #330 would not be
        // taken for #33.
        const bool listed = std::find_if(got.begin(), got.end(),
                                         [](const std::string &f) { return f.starts_with("#33 "); })
                            != got.end();
        EXPECT_EQ(listed, c.listed) << c.surface;
        EXPECT_EQ(got.size(), c.listed ? all : all - 1) << c.surface;
    }
}

// Unresolved faces go through the filters they cannot be judged by, and count apart.
TEST(Surfaces, UnresolvedFacesPassFiltersTheyCannotBeJudgedBy)
{
    const std::string text
        = replacedOnce(fixtureText("plate.stp"), "#209=ADVANCED_FACE('',(#208),#202,.F.)",
                       "#209=ADVANCED_FACE('',(#208),#999,.F.)");
    // Three filters at once, none of which can be answered for a face without a surface: its kind,
    // diameter and side are unknown. It is kept next to the one real match, so a search for 5 mm
    // holes shows that a face could not be judged. The 6.6 mm cylinder is the very face that was
    // broken.
    SurfaceOptions options;
    options.kinds = {SurfaceKind::Cylinder};
    options.diameter = 5;
    options.holes = true;
    EXPECT_EQ(census(text, options),
              (std::vector<std::string>{"#209 ? its surface #999 is not defined", kPlate[7]}));
    const Records records = readText(text);
    EXPECT_EQ(surveySurfaces(records).unresolved, 1u);
}

// ---- the corpus --------------------------------------------------------------------------------

// The numbers of a record's text outside strings and instance names, as a plain reading of the
// bytes finds them.
// The record's text after its '=', its strings taken out ('' stays a quote inside one).
std::string withoutStrings(std::string_view source)
{
    std::string s;
    bool inString = false;
    // Starting after the '=' leaves out the record's own number, which would otherwise count as
    // its first reference. In a text without '=' the failed find plus one wraps round to 0, so the
    // whole text is read.
    for (std::size_t i = source.find('=') + 1; i < source.size(); ++i) {
        // No look ahead is needed for a doubled quote: it flips the state twice and leaves it
        // inside the string. So 'a''b' is dropped entirely, and a '#' or digit in a name cannot be
        // mistaken for data.
        if (source[i] == '\'')
            inString = !inString;
        else if (!inString)
            s += source[i];
    }
    return s;
}

// Written apart from the library's own reader on purpose of the comparison: the corpus test checks
// the census against these values, so using the reader's parser here would only compare it with
// itself. It expects plain records, without comments holding digits.
std::vector<double> plainNumbers(std::string_view source)
{
    const std::string s = withoutStrings(source);
    std::vector<double> out;
    for (std::size_t i = 0; i < s.size();) {
        // A sign counts only with a digit behind it, and a real in STEP has a digit before its
        // point, so a lone point, as in .T., does not start a number. The casts are needed because
        // isdigit is undefined for negative values of char.
        const bool starts = std::isdigit(static_cast<unsigned char>(s[i]))
                            || ((s[i] == '-' || s[i] == '+') && i + 1 < s.size()
                                && std::isdigit(static_cast<unsigned char>(s[i + 1])));
        // Whole words are skipped at once, so neither the 25 of #25 nor the 2 and 3 of
        // AXIS2_PLACEMENT_3D are taken for numbers.
        if (s[i] == '#' || std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_') {
            // An instance name or a keyword, digits and all.
            ++i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                ++i;
        } else if (starts) {
            // stod reads as far as the number goes, exponent included, and tells how much it took:
            // for "3.175)" that is 5. At least the digit found above is read, so the loop always
            // moves on.
            std::size_t used = 0;
            out.push_back(std::stod(s.substr(i), &used));
            i += used;
        } else {
            ++i;
        }
    }
    return out;
}

// Gives the references in the order written, repeats included. The corpus test depends on that
// order: the last one of a face is its surface, the first one of a surface its placement, and a
// placement names its location before its axis.
std::vector<std::uint64_t> plainReferences(std::string_view source)
{
    const std::string s = withoutStrings(source);
    std::vector<std::uint64_t> out;
    // stoull stops at the first character that is no digit, so "#25,3.175)" gives 25. The search
    // goes on just behind the '#', which is enough as the digits contain no other.
    for (std::size_t i = s.find('#'); i != std::string::npos; i = s.find('#', i + 1))
        out.push_back(std::stoull(s.substr(i + 1)));
    return out;
}

class SurfacesCorpus : public kelvornis::test::CorpusFileTest
{};

// Every corpus part is in millimetres and radians: the census gives each face's surface as
// written, angles turned into degrees; and it lists every face whose surface is elementary.
TEST_P(SurfacesCorpus, AgreesWithTheSurfacesAsWritten)
{
    const std::shared_ptr<const Document> document = Document::open(GetParam());
    const Records records = Records::read(document);
    const SurfaceCensus c = surveySurfaces(records);
    EXPECT_EQ(c.unresolved, 0u);
    // Text of the record with that number. The result of the search is dereferenced directly, so
    // it may only be called for numbers that the file defines.
    auto record = [&](std::uint64_t n) { return records.source(*records.find(RecordNumber(n))); };
    std::size_t elementary = 0;
    for (RecordIndex r = 0; r < records.size(); ++r) {
        if (records.typeName(records.type(r)) != "ADVANCED_FACE")
            continue;
        // The arguments of ADVANCED_FACE are a name, the bounds, the surface and a flag, so the
        // surface is the last reference however many bounds there are.
        const std::string_view surface = records.typeName(
            records.type(*records.find(RecordNumber(plainReferences(records.source(r)).back()))));
        // Adds the truth of the comparison, 1 or 0. Faces on splines and other surfaces count
        // nothing, and the census leaves them out as well, which is why the two totals can be
        // compared.
        elementary += surface == "PLANE" || surface == "CYLINDRICAL_SURFACE"
                      || surface == "CONICAL_SURFACE" || surface == "SPHERICAL_SURFACE"
                      || surface == "TOROIDAL_SURFACE";
    }
    EXPECT_EQ(c.faces.size(), elementary);
    for (const SurfaceFace &f : c.faces) {
        ASSERT_TRUE(f.resolved()) << f.problem;
        const std::string_view s = records.source(f.surface);
        const std::vector<double> numbers = plainNumbers(s);
        // Two steps of plain reading: the surface's first reference leads to the placement, and
        // the references of that record lead to its location and axis.
        const std::vector<std::uint64_t> placement
            = plainReferences(record(plainReferences(s).at(0)));
        const std::vector<double> origin = plainNumbers(record(placement.at(0)));
        ASSERT_EQ(origin.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(f.origin[i], origin[i]) << s;
        // A placement that names only its location has no axis written to compare with, so the
        // check is passed over for it.
        if (placement.size() > 1) {
            const std::vector<double> axis = plainNumbers(record(placement[1]));
            // The file may write a direction of any length while the census gives unit vectors, so
            // the written one is divided by its length first. That rounding is also why the
            // comparison is near and not exact.
            const double length = std::hypot(axis[0], axis[1], axis[2]);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(f.axis[i], axis[i] / length, 1e-12) << s;
        }
        // The written numbers come in a fixed order: radius then half angle for a cone, major then
        // minor radius for a torus. Each count is asserted before the numbers are indexed.
        switch (*f.kind) {
        case SurfaceKind::Plane:
            // A plane has only a name and a placement. A number found here would mean that the
            // plain reading took something else for one, so this also checks the helper.
            EXPECT_TRUE(numbers.empty()) << s;
            break;
        case SurfaceKind::Cylinder:
        case SurfaceKind::Sphere:
            ASSERT_EQ(numbers.size(), 1u) << s;
            EXPECT_DOUBLE_EQ(f.radius, numbers[0]) << s;
            break;
        case SurfaceKind::Cone:
            ASSERT_EQ(numbers.size(), 2u) << s;
            EXPECT_DOUBLE_EQ(f.radius, numbers[0]) << s;
            // The files write radians and the census gives degrees: a quarter of pi has to come
            // out as 45. Lengths need no such step, because the files are in millimetres already.
            EXPECT_NEAR(f.semiAngle, numbers[1] * 180 / std::numbers::pi, 1e-9) << s;
            break;
        case SurfaceKind::Torus:
            ASSERT_EQ(numbers.size(), 2u) << s;
            EXPECT_DOUBLE_EQ(f.radius, numbers[0]) << s;
            EXPECT_DOUBLE_EQ(f.minorRadius, numbers[1]) << s;
            break;
        }
    }
}

std::vector<std::string> corpusParts()
{
    return kelvornis::test::corpusParameters(KELVORNIS_CORPUS_DIR, {".stp", ".step"});
}

// One test for each file of the corpus, named after it, so a new part is covered by being put in
// the directory. The path itself could not serve as the name because of its slashes and points.
INSTANTIATE_TEST_SUITE_P(Files, SurfacesCorpus, ::testing::ValuesIn(corpusParts()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             return kelvornis::test::fileTestName(param.param);
                         });

// Holes of the corpus parts, as their summaries count them.
TEST(Surfaces, KnownHolesOfCorpusParts)
{
    struct Known
    {
        const char *file;
        double diameter;
        std::size_t holes;
    };
    // Fixed counts, to notice a change in judging holes that the comparison above would not see,
    // as it checks only surfaces, placements and the number of faces. They hold for the diameter
    // within each file's own uncertainty, no tolerance being set.
    const Known known[] = {
        {"4040_base_mount.step", 5, 5},
        {"tr10_r0901_ec.stp", 10, 22},
        {"bug33398.step", 24, 4},
    };
    for (const Known &k : known) {
        const Records records
            = Records::read(Document::open(std::string(KELVORNIS_CORPUS_DIR) + "/" + k.file));
        SurfaceOptions options;
        options.kinds = {SurfaceKind::Cylinder};
        options.diameter = k.diameter;
        options.holes = true;
        const SurfaceCensus c = surveySurfaces(records, options);
        EXPECT_EQ(c.faces.size(), k.holes) << k.file;
        // Filtering to one kind and one diameter has to leave a single group; this is asserted
        // because the next line reads the first one.
        ASSERT_EQ(c.summary.size(), 1u) << k.file;
        EXPECT_EQ(c.summary[0].holes, k.holes) << k.file;
    }
}

// ---- kelvornis-cli surfaces --------------------------------------------------------------------

TEST(SurfacesCli, PrintsFacesThenTheSummary)
{
    const std::string f = kData + "/plate.stp";
    // Planes are asked for but do not appear: a face has to pass every filter, and a plane is no
    // hole.
    const auto r = runCli({"surfaces", f, "--kind", "cylinder,plane", "--holes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The first column is the line of the face in the file and the last names the surface with its
    // line. The literal is broken after \x98 because a hexadecimal escape takes in all hexadecimal
    // digits that follow, so the 6 of 6.6 would become part of it. The rows keep the order of the
    // file, while the summary goes by diameter and uses the singular for one.
    EXPECT_EQ(r.out, "216\t#209\tcylinder\t\xC3\x98"
                     "6.6 mm\thole\torigin (10, 10, 0)\taxis (0, 0, 1)"
                     "\tsurface #202 line 209\n"
                     "233\t#226\tcylinder\t\xC3\x98"
                     "5 mm\thole\torigin (30, 10, 0)\taxis (0, 0, 1)"
                     "\tsurface #219 line 226\n"
                     "\n"
                     "cylinder \xC3\x98"
                     "5 mm: 1 face, 1 hole\n"
                     "cylinder \xC3\x98"
                     "6.6 mm: 1 face, 1 hole\n");
    EXPECT_EQ(r.err, "");

    const auto cone
        = runCli({"surfaces", kData + "/part_inch.stp", "--kind", "cone", "--unit", "file"});
    // File units hold for every measure of the row: 6.35 mm is 0.25 inch, and the origin at 20 mm
    // is 20 / 25.4 = 0.7874015748 inch. The angle is shown in degrees because this file's context
    // assigns them.
    EXPECT_EQ(cone.out, "93\t#86\tcone\t\xC3\x98"
                        "0.25 inch 45 degree\tboss\torigin (0.7874015748, 0, 0)"
                        "\taxis (0, 0, 1)\tsurface #79 line 86\n"
                        "\n"
                        "cone \xC3\x98"
                        "0.25 inch 45 degree: 1 face, 1 boss\n");
}

// A face on what is no surface is a row of its own, not resolved, and counted so; the file has
// no fault of its reader, so nothing goes to stderr.
TEST(SurfacesCli, AFaceOnNoSurfaceIsARowNotResolved)
{
    kelvornis::test::TempDir dir;
    const std::string f = dir.path("point.stp");
    kelvornis::test::writeFile(f, replacedOnce(fixtureText("cylinder.stp"),
                                               "#33=ADVANCED_FACE('',(#32),#26,.T.)",
                                               "#33=ADVANCED_FACE('',(#32),#22,.T.)"));
    // The filter for cylinders does not drop the face, as its kind is unknown, but it does drop
    // the planes. So the row and the count of unresolved faces are all that is printed, with no
    // summary line for a kind.
    const auto r = runCli({"surfaces", f, "--kind", "cylinder"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "40\t#33\t?\tnot resolved: its face_geometry #22 is a CARTESIAN_POINT, not a "
                     "surface\n\n1 face not resolved\n");
    // The second run has no filter and still counts one, so the two resolved planes of the fixture
    // are not counted with it.
    const nlohmann::json j = nlohmann::json::parse(runCli({"surfaces", f, "--json"}).out);
    EXPECT_EQ(j["unresolved"], 1);
}

TEST(SurfacesCli, Json)
{
    const auto r = runCli({"surfaces", kData + "/part_mm.stp", "--kind", "cone", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["unit"], "mm");
    ASSERT_EQ(j["faces"].size(), 1u);
    const nlohmann::json &f = j["faces"][0];
    EXPECT_EQ(f["face"], 86);
    EXPECT_EQ(f["line"], 93);
    EXPECT_EQ(f["surface"], 79);
    EXPECT_EQ(f["surface_line"], 86);
    EXPECT_EQ(f["kind"], "cone");
    EXPECT_DOUBLE_EQ(f["radius"].get<double>(), 3.175);
    EXPECT_DOUBLE_EQ(f["diameter"].get<double>(), 6.35);
    EXPECT_EQ(f["semi_angle"].get<double>(), 45);
    EXPECT_EQ(f["origin"], nlohmann::json::array({20.0, 0.0, 0.0}));
    EXPECT_EQ(f["axis"], nlohmann::json::array({0.0, 0.0, 1.0}));
    // False says that the face was judged and is a boss, which agrees with the count of bosses in
    // the summary below.
    EXPECT_EQ(f["hole"], false);
    EXPECT_EQ(f["unit"], "mm");
    ASSERT_EQ(j["summary"].size(), 1u);
    EXPECT_EQ(j["summary"][0]["kind"], "cone");
    EXPECT_EQ(j["summary"][0]["faces"], 1);
    EXPECT_EQ(j["summary"][0]["bosses"], 1);
    EXPECT_EQ(j["unresolved"], 0);

    kelvornis::test::TempDir dir;
    const std::string broken = dir.path("broken.stp");
    kelvornis::test::writeFile(broken, replacedOnce(fixtureText("cylinder.stp"),
                                                    "#33=ADVANCED_FACE('',(#32),#26,.T.)",
                                                    "#33=ADVANCED_FACE('',(#32),#999,.T.)"));
    // An undefined reference is an error of the file itself, so it is reported on stderr, unlike a
    // reference to a record of the wrong type. The survey goes on and exits with 0, and stdout
    // holds nothing but the JSON, so it can still be parsed.
    const auto b = runCli({"surfaces", broken, "--json"});
    EXPECT_EQ(b.exitCode, 0);
    EXPECT_NE(b.err.find("has 1 error (see kelvornis-cli check)"), std::string::npos) << b.err;
    const nlohmann::json u = nlohmann::json::parse(b.out);
    EXPECT_EQ(u["unresolved"], 1);
    EXPECT_EQ(u["faces"][0]["problem"], "its surface #999 is not defined");
    // The keys are there with the value null and not left out, so a reader of the JSON can rely on
    // them for faces that are not resolved too.
    EXPECT_TRUE(u["faces"][0]["kind"].is_null());
    EXPECT_TRUE(u["faces"][0]["surface"].is_null());
}

// The JSON is written as it is made, a block at a time: it must be the very document that
// nlohmann's dump(2) prints, for no faces, faces not resolved, file units, a file name to escape
// (with a byte that is no UTF-8) and more faces than one block of output holds.
TEST(SurfacesCli, JsonWrittenAsItIsMadeIsTheWholeDocument)
{
    kelvornis::test::TempDir dir;
    const std::string broken = dir.path("broken.stp");
    kelvornis::test::writeFile(broken, replacedOnce(fixtureText("cylinder.stp"),
                                                    "#33=ADVANCED_FACE('',(#32),#26,.T.)",
                                                    "#33=ADVANCED_FACE('',(#32),#999,.T.)"));
    // 3000 cylinders of one open shell: about 1.4 MB of JSON. Numbers of every form: a negative
    // zero, small and large exponents; the first radius is out of range (not resolved).
    constexpr int kFaces = 3000;
    // All cylinders share the placement #4, so these three coordinates appear in every resolved
    // face. The last has 17 significant digits, enough to bring back the very same double, which
    // the end of the test checks.
    std::string body
        = "#1=CARTESIAN_POINT('',(-0.,1.E-7,1.2345678901234567E23));\n"
          "#2=DIRECTION('',(0.,0.,1.));\n"
          "#3=DIRECTION('',(1.,0.,0.));\n#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
          "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
          "#6=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
          "#7=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6))"
          "REPRESENTATION_CONTEXT('',''));\n";
    // The list of faces grows alongside the records in the loop and is closed after it. Its number
    // 9001 is clear of the last face, which is 11 + 2 * 2999 = 6009; a larger kFaces could run
    // into it.
    std::string shell = "#9001=OPEN_SHELL('',(";
    for (int i = 0; i < kFaces; ++i) {
        const std::string surface = std::to_string(10 + 2 * i);
        const std::string face = std::to_string(11 + 2 * i);
        // The radii run 2.5, 3.5 and so on to 3000.5, all different, so that each resolved
        // cylinder makes a group of its own and the summary becomes long as well. The first
        // overflows a double and stands for a face not resolved in the midst of many.
        const std::string radius = i == 0 ? "1.E999" : std::to_string(i + 1) + ".5";
        body += "#" + surface + "=CYLINDRICAL_SURFACE('',#4," + radius + ");\n#" + face
                + "=ADVANCED_FACE('',(),#" + surface + ",.T.);\n";
        shell += (i == 0 ? "#" : ",#") + face;
    }
    body += shell
            + "));\n#9002=SHELL_BASED_SURFACE_MODEL('',(#9001));\n"
              "#9003=MANIFOLD_SURFACE_SHAPE_REPRESENTATION('',(#9002),#7);";
#ifdef _WIN32
    // Windows names hold neither quotes, backslashes nor bytes that are no UTF-8.
    const std::string many = dir.path("many faces \xC3\xA9.stp");
#else
    // The quotes and the backslash have to be escaped in JSON, and the byte FF can occur in no
    // UTF-8 text, so it has to be replaced for the output to be valid.
    const std::string many = dir.path("many \"faces\" \\ \xFF.stp");
#endif
    kelvornis::test::writeFile(many, inData(body));

    struct Case
    {
        std::vector<std::string> args;
        // The number of faces to expect; 0 means that the number is not checked. The inch part and
        // the broken file do have faces but are here only for the form of their output.
        std::size_t faces;
    };
    const Case cases[] = {
        {{kData + "/part_mm.stp", "--kind", "cone"}, 1},
        {{kData + "/plate.stp", "--kind", "sphere"}, 0},
        {{kData + "/part_inch.stp", "--unit", "file"}, 0},
        {{broken}, 0},
        {{many}, kFaces},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"surfaces", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runCli(args);
        const std::string where = ::testing::PrintToString(args);
        ASSERT_EQ(r.exitCode, 0) << where << r.err;
        // The ordered type keeps the keys as they were read. The plain json type sorts them, so
        // its dump would differ from the output even if every value were right.
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
        // Compares bytes, so indentation, the form of each number and the final newline all count.
        // Any mistake where one block of output meets the next shows up here.
        EXPECT_EQ(r.out, j.dump(2) + "\n") << where;
        if (c.faces > 0) {
            EXPECT_EQ(j["faces"].size(), c.faces) << where;
        }
    }
    const auto r = runCli({"surfaces", "--json", many});
    const nlohmann::json j = nlohmann::json::parse(r.out);
#ifdef _WIN32
    EXPECT_TRUE(j["file"].get<std::string>().ends_with("many faces \xC3\xA9.stp")) << j["file"];
#else
    // The invalid byte has become EF BF BD, the UTF-8 form of the replacement character U+FFFD,
    // while the quotes and the backslash are back as they were. Only the end is compared, since
    // the temporary directory varies.
    EXPECT_TRUE(j["file"].get<std::string>().ends_with("/many \"faces\" \\ \xEF\xBF\xBD.stp"))
        << j["file"];
#endif
    EXPECT_EQ(j["faces"][kFaces - 1]["face"], 11 + 2 * (kFaces - 1));
    EXPECT_EQ(j["faces"][kFaces - 1]["diameter"], 2 * (kFaces + 0.5));
    EXPECT_EQ(j["faces"][0]["problem"], "its surface #10 has no valid radius");
    EXPECT_EQ(j["faces"][1]["origin"][2], 1.2345678901234567E23);
    // The face with the radius out of range belongs to no group, so 2999 groups remain for 3000
    // faces, and the last has the index kFaces - 2.
    ASSERT_EQ(j["summary"].size(), static_cast<std::size_t>(kFaces - 1));
    EXPECT_EQ(j["summary"][kFaces - 2]["faces"], 1);
}

TEST(SurfacesCli, UsageErrors)
{
    const std::string f = kData + "/plate.stp";
    // A kind that does not exist, a unit that is not accepted, a negative diameter and no file at
    // all. Each gives exit code 2 and leaves stdout empty, so a script reading the output does not
    // take a message for data.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"surfaces", f, "--kind", "cube"},
          std::vector<std::string>{"surfaces", f, "--unit", "inch"},
          std::vector<std::string>{"surfaces", f, "--diameter", "-1"},
          std::vector<std::string>{"surfaces"}}) {
        const auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The arguments are in order here and only the file is missing, which gives 1 and so can be
    // told from wrong usage.
    EXPECT_EQ(runCli({"surfaces", kData + "/no-such-file.stp"}).exitCode, 1);
}

} // namespace
