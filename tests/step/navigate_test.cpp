// find, show, usedby and extract: extraction on every face and solid of the corpus read back
// record for record, the type search against a plain count, the users' tree; the functions of
// step/navigate.h and step/printable.h on small texts; and the commands' answers and failures
// end to end, on a terminal too.

#include "gtestsupport.h"
#include "steptest.h"

#include "step/check/check.h"
#include "step/graph/extract.h"
#include "step/graph/navigate.h"
#include "step/read/printable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;
using namespace kelvornis::test;
using Json = nlohmann::json;

namespace {

const std::string kCorpus = KELVORNIS_CORPUS_DIR;

// The .stp and .step files of the corpus; a missing corpus fails the test that asks, naming it.
std::vector<std::string> corpusStepFiles()
{
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. With an empty list the callers' loops do nothing, and the failure
    // noted here is what keeps such a run from passing.
    std::vector<std::string> files = filesIn(kCorpus, {".stp", ".step"});
    EXPECT_FALSE(files.empty()) << missingCorpusMessage(kCorpus);
    return files;
}

Records readFileRecords(const std::string &path)
{
    return Records::read(Document::open(path, LoadOptions{}));
}

// Gathers an extract in memory. writeExtract asks no more of its target than a write() taking each
// piece, and the pieces are copied, so bytes stays valid after the records are gone.
struct Writer
{
    std::string bytes;
    void write(std::string_view s) { bytes.append(s); }
};

// The closure by a plain walk: references read again from each record's bytes, in a set.
std::set<RecordIndex> plainClosure(const Records &records, RecordIndex root)
{
    std::set<RecordIndex> seen{root};
    std::vector<RecordIndex> todo{root};
    while (!todo.empty()) {
        const RecordIndex r = todo.back();
        todo.pop_back();
        for (const ReferenceAt &ref : referencesIn(records.source(r))) {
            const auto target = records.find(RecordNumber(ref.number));
            if (target && seen.insert(*target).second)
                todo.push_back(*target);
        }
    }
    return seen;
}

// Extracts root's closure, reads the file back and checks it holds exactly those records, their
// texts unchanged and in file order, under the source's header, with no error.
void expectExtractReadsBack(const Records &records, RecordIndex root)
{
    const RecordIndex roots[] = {root};
    const Closure closure = closureOf(records, roots);
    const std::set<RecordIndex> expected = plainClosure(records, root);
    // A failed ASSERT here returns from this helper alone, and the caller goes on with its next
    // record. The message therefore names the root by its instance number.
    ASSERT_EQ(closure.records, std::vector<RecordIndex>(expected.begin(), expected.end()))
        << "closure of #" << records.number(root).value();

    Writer out;
    writeExtract(records, closure, out);
    const Records back = readText(out.bytes);
    ASSERT_EQ(back.errorCount(), 0u) << "#" << records.number(root).value() << ": "
                                     << ::testing::PrintToString(describeDiagnostics(back));
    // The loop below uses i for both lists, so their sizes have to agree first.
    ASSERT_EQ(back.size(), closure.records.size());
    for (RecordIndex i = 0; i < back.size(); ++i)
        ASSERT_EQ(back.source(i), records.source(closure.records[i]));
    // This holds for roots whose whole closure is defined in the source. A record with a reference
    // to an undefined number keeps it in the extract, and reading back would then count it.
    EXPECT_EQ(back.undefinedReferenceCount(), 0u);
    EXPECT_EQ(headerSection(back), headerSection(records));
}

// Compares the whole type name. A complex instance is named by its combination, such as
// "(NAMED_UNIT SI_UNIT)", so asking for one of its parts does not find it here, unlike with the
// find command.
std::vector<RecordIndex> recordsOfType(const Records &records, std::string_view type)
{
    std::vector<RecordIndex> out;
    for (RecordIndex r = 0; r < records.size(); ++r) {
        if (records.typeName(records.type(r)) == type)
            out.push_back(r);
    }
    return out;
}

TEST(ExtractCorpus, EveryAdvancedFaceOfArmReadsBack)
{
    const Records records = readFileRecords(kCorpus + "/arm.step");
    const std::vector<RecordIndex> faces = recordsOfType(records, "ADVANCED_FACE");
    // Pins the number of faces, so that a file that was read short or a type name that no longer
    // matches cannot make the loop below pass by doing nothing.
    ASSERT_EQ(faces.size(), 1480u);
    for (const RecordIndex face : faces)
        expectExtractReadsBack(records, face);
}

TEST(ExtractCorpus, EverySolidOfEveryFileReadsBack)
{
    std::size_t solids = 0;
    for (const std::string &file : corpusStepFiles()) {
        SCOPED_TRACE(file);
        const Records records = readFileRecords(file);
        for (const RecordIndex solid : recordsOfType(records, "MANIFOLD_SOLID_BREP")) {
            expectExtractReadsBack(records, solid);
            ++solids;
        }
    }
    // With no solid found the loops above would pass without a single check, so a lower bound on
    // what was checked is part of the test.
    EXPECT_GT(solids, 40u);
}

// The command writes what the library gives, and the result passes check.
TEST(ExtractCorpus, CommandWritesTheClosureAndItPassesCheck)
{
    const std::string file = kCorpus + "/arm.step";
    const Records records = readFileRecords(file);
    const RecordIndex solid = recordsOfType(records, "MANIFOLD_SOLID_BREP").front();
    const RecordIndex face = recordsOfType(records, "ADVANCED_FACE").back();
    // The library gets the solid first and the command below gets the face first. Both must give
    // the same bytes, because the closure is put in file order however the roots are listed.
    const RecordIndex roots[] = {solid, face};
    Writer expected;
    writeExtract(records, closureOf(records, roots), expected);

    TempDir dir;
    const std::string out = dir.path("part.stp");
    // One number is passed bare and the other with '#', so that both spellings go through the
    // command.
    const std::string n1 = std::to_string(records.number(face).value());
    const std::string n2 = "#" + std::to_string(records.number(solid).value());
    const ProcessRun r = runCli({"extract", file, n1, n2, "--output", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(out), expected.bytes);
    // Without --output the same bytes go to the standard output, with no count or other text mixed
    // in.
    EXPECT_EQ(runCli({"extract", file, n1, n2}).out, expected.bytes);

    const ProcessRun check = runCli({"check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find("0 errors, 0 warnings"), std::string::npos) << check.out;
}

// The statements of a text by a plain walk over its bytes, each up to its ';' outside strings,
// without the blanks before it, its line breaks and comments: a record written over several
// lines reads as one line.
std::vector<std::string> plainStatements(const std::string &text)
{
    std::vector<std::string> statements;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            // Two quotes in a row are one quote inside the string, so the search goes on behind
            // each such pair. In 'it''s' it stops at the first quote of the pair, sees the second,
            // and resumes after it to find the closing one.
            std::size_t end = text.find('\'', i + 1);
            while (end != std::string::npos && end + 1 < text.size() && text[end + 1] == '\'')
                end = text.find('\'', end + 2);
            // A string that is never closed reaches to the last byte of the text.
            end = end == std::string::npos ? text.size() - 1 : end;
            current.append(text, i, end + 1 - i);
            i = end;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            // Leaves i on the closing '/', which the loop's own step then passes. A comment that
            // is not closed ends the walk.
            i = end == std::string::npos ? text.size() : end + 1;
        } else if (c == ';') {
            // What follows the last ';' is not returned. Header statements are returned too, and
            // plainTypeCount drops them because they do not start with '#'.
            statements.push_back(current + ';');
            current.clear();
        } else if (c != '\r' && c != '\n' && !(current.empty() && (c == ' ' || c == '\t'))) {
            current += c;
        }
    }
    return statements;
}

// "#N=TYPE(" and the parts of "#N=(A() TYPE() ...)" by a plain walk over each statement.
std::size_t plainTypeCount(const std::vector<std::string> &statements, const std::string &type)
{
    std::size_t count = 0;
    for (const std::string &line : statements) {
        if (line.empty() || line[0] != '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The first '=' ends the instance number, so what stands at this place is either a type
        // name or the '(' of a complex instance. Blanks after the '=' are allowed.
        std::size_t at = line.find_first_not_of(' ', eq + 1);
        if (at == std::string::npos)
            continue;
        // A simple instance: its name, blanks as some writers put them, its list.
        if (line.compare(at, type.size(), type) == 0) {
            // The name has to be followed by its list. Without this a search for PLANE would also
            // count PLANE_ANGLE_MEASURE(...), since the comparison above looks just at the first
            // letters.
            const std::size_t list = line.find_first_not_of(' ', at + type.size());
            if (list != std::string::npos && line[list] == '(') {
                ++count;
                continue;
            }
        }
        if (line[at] != '(')
            continue;
        // A complex instance: its parts stand at depth one, each a name and a list.
        int depth = 0;
        bool found = false;
        for (std::size_t i = at; i < line.size() && !found; ++i) {
            const char c = line[i];
            if (c == '\'') {
                // Brackets inside a string must not change the depth, so the walk jumps to the
                // next quote. A doubled quote needs no care here: it reads as two strings side by
                // side, and nothing between them is missed.
                i = line.find('\'', i + 1);
                // Leaving at once matters, because the loop's step would turn npos into 0 and
                // start over at the beginning of the line.
                if (i == std::string::npos)
                    break;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (depth == 1
                       && (line[i - 1] == '(' || line[i - 1] == ' ' || line[i - 1] == ')')
                       && line.compare(i, type.size(), type) == 0) {
                // The character before a match has to be a bracket or a blank, so UNIT is not
                // found inside NAMED_UNIT; this looks at the other end, so NAMED is not found
                // there either. i - 1 stays in range, since depth one is reached after the first
                // '('.
                const std::size_t after = line.find_first_not_of(' ', i + type.size());
                found = after != std::string::npos && line[after] == '(';
            }
        }
        // Adds one at most for each statement: an instance counts once however many of its parts
        // match, just as find prints one row for it.
        count += found;
    }
    return count;
}

TEST(FindCorpus, MatchesAPlainCountOfExactTypeNames)
{
    const char *types[] = {"ADVANCED_FACE",
                           "CARTESIAN_POINT",
                           "PLANE",
                           "NAMED_UNIT",
                           "SI_UNIT",
                           "REPRESENTATION_RELATIONSHIP",
                           "GLOBAL_UNIT_ASSIGNED_CONTEXT",
                           "B_SPLINE_CURVE_WITH_KNOTS"};
    // Every file, also those that write a record over several lines.
    const std::vector<std::string> files = corpusStepFiles();
    // Counts files, not records, as the inner loop stops at the first record that spans lines. It
    // is there to show that the corpus exercises the joining of lines in plainStatements.
    std::size_t multiLine = 0;
    for (const std::string &file : files) {
        const std::vector<std::string> statements = plainStatements(readFile(file));
        const Records records = readFileRecords(file);
        for (RecordIndex r = 0; r < records.size(); ++r) {
            if (records.source(r).find('\n') != std::string_view::npos) {
                ++multiLine;
                break;
            }
        }
        for (const std::string type : types) {
            const ProcessRun r = runCli({"find", file, type});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The number of rows is the number of records because find prints just the first line
            // of a record written over several lines.
            EXPECT_EQ(splitLf(r.out).size(), plainTypeCount(statements, type))
                << file << " " << type;
        }
    }
    EXPECT_GT(multiLine, 0u) << "no file of the corpus writes a record over several lines";
}

TEST(FindCorpus, ComplexInstancesCountUnderEachPart)
{
    const std::string file = kCorpus + "/arm.step";
    const ProcessRun named = runCli({"find", file, "NAMED_UNIT"});
    const ProcessRun si = runCli({"find", file, "SI_UNIT"});
    const ProcessRun angle = runCli({"find", file, "PLANE_ANGLE_UNIT"});
    // The unit types appear as parts of complex instances, so these counts depend on find looking
    // into the combinations and not just at whole type names.
    EXPECT_GT(splitLf(named.out).size(), 2u);
    EXPECT_GT(splitLf(si.out).size(), 0u);
    EXPECT_GT(splitLf(angle.out).size(), 0u);
    // PLANE is no prefix match: no unit among the planes.
    const ProcessRun plane = runCli({"find", file, "PLANE"});
    EXPECT_GT(splitLf(plane.out).size(), 0u);
    // The rows hold type and text, so a PLANE_ANGLE_UNIT taken for a PLANE would bring the word
    // UNIT into the output.
    EXPECT_EQ(plane.out.find("UNIT"), std::string::npos);
}

// From a point up through its users: each record once, each entry a real user of its parent one
// level up, and the top reaches the product's shape.
TEST(UsedByCorpus, PointsReachTheShapeRepresentation)
{
    for (const std::string &file : corpusStepFiles()) {
        SCOPED_TRACE(file);
        const Records records = readFileRecords(file);
        const std::vector<RecordIndex> points = recordsOfType(records, "CARTESIAN_POINT");
        ASSERT_FALSE(points.empty());
        // Takes the first point that something references. An unused point would give an empty
        // list, and every check in the loop over the entries would pass unseen.
        const auto used = std::find_if(points.begin(), points.end(), [&](RecordIndex p) {
            return !records.referencedBy(p).empty();
        });
        ASSERT_NE(used, points.end());
        const ProcessRun r = runCli(
            {"usedby", file, std::to_string(records.number(*used).value()), "--all", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = Json::parse(r.out).at(0);
        // Starts with the point itself at depth 0 and grows with each entry. An entry can then be
        // checked against the record it names in "uses", which has to have come earlier in the
        // list.
        std::map<std::uint64_t, std::size_t> depthOf{{records.number(*used).value(), 0}};
        bool reached = false;
        for (const Json &entry : j["used_by"]) {
            const auto number = entry["number"].get<std::uint64_t>();
            const auto uses = entry["uses"].get<std::uint64_t>();
            ASSERT_TRUE(depthOf.count(uses)) << "parent listed before its users";
            EXPECT_EQ(entry["depth"].get<std::size_t>(), depthOf[uses] + 1);
            // emplace reports false when the number is already there, which is how a record listed
            // twice, or the starting point listed among its users, is caught.
            EXPECT_TRUE(depthOf.emplace(number, depthOf[uses] + 1).second)
                << "#" << number << " twice";
            const auto record = records.find(RecordNumber(number));
            ASSERT_TRUE(record);
            // The references are read again from the record's own bytes, so the tree is checked
            // against the text and not against the index it was made from.
            const auto refs = referencesIn(records.source(*record));
            EXPECT_TRUE(std::any_of(refs.begin(), refs.end(),
                                    [&](const ReferenceAt &ref) { return ref.number == uses; }));
            const std::string type = entry["type"];
            // The ending is compared, so ADVANCED_BREP_SHAPE_REPRESENTATION counts like the plain
            // name. SHAPE_REPRESENTATION has 20 letters, and the test of the size comes first
            // because size() - 20 would wrap around for a shorter name.
            reached = reached || type == "PRODUCT_DEFINITION_SHAPE"
                      || (type.size() >= 20
                          && type.compare(type.size() - 20, 20, "SHAPE_REPRESENTATION") == 0);
        }
        EXPECT_TRUE(reached);
    }
}

// ---- step/navigate.h and step/printable.h directly ----

std::vector<std::uint64_t> numbersOf(const Records &records, const std::vector<RecordIndex> &list)
{
    std::vector<std::uint64_t> out;
    for (const RecordIndex r : list)
        out.push_back(records.number(r).value());
    return out;
}

// Gives record 0 when the number is not found, so that the caller can go on; the test has failed
// by then and the message names the number.
RecordIndex recordNumbered(const Records &records, std::uint64_t number)
{
    const auto r = records.find(RecordNumber(number));
    EXPECT_TRUE(r) << "#" << number;
    return r.value_or(0);
}

TEST(RecordSet, EachRecordOnceAndMembersInFileOrder)
{
    // The members go in out of order and have to come out sorted. 63 and 64 lie on either side of
    // a multiple of 64, and 0 and 199 are the first and the last index that a set for 200 records
    // takes.
    RecordSet set(200);
    for (const RecordIndex r : {129u, 0u, 64u, 63u, 199u})
        EXPECT_TRUE(set.insert(r)) << r;
    // insert tells whether the record was new. A walk over a graph can therefore mark a record and
    // decide whether to follow it in one step.
    EXPECT_FALSE(set.insert(64));
    EXPECT_TRUE(set.contains(63));
    EXPECT_FALSE(set.contains(65));
    EXPECT_EQ(set.members(), (std::vector<RecordIndex>{0, 63, 64, 129, 199}));
    EXPECT_EQ(set.count(), 5u);
    EXPECT_EQ(RecordSet(0).members(), std::vector<RecordIndex>{});
}

// Shared by the three tests below, whose expected numbers and counts depend on each line. #2 and
// #7 have the same combination, #3 another with two of the same parts, #5 has no type to read, and
// #8 has a type name that starts with '!'.
const std::string kTypes = inData("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                  "#2=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
                                  "#3=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"
                                  "#4=PLANE('',#1);\n"
                                  "#5=;\n"
                                  "#6=CARTESIAN_POINT('',(1.,0.,0.));\n"
                                  "#7=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
                                  "#8=!USER_TYPE(#4);");

TEST(Navigate, TypesMatchingNamesInAnyCaseAndCombinations)
{
    const Records records = readText(kTypes);
    struct Case
    {
        std::string name;
        std::vector<std::uint64_t> records; // by recordsOfTypes, in file order
    };
    // A bare name matches a whole type or a part of a combination. A name in brackets matches a
    // combination with just those parts, so "(SI_UNIT)" finds nothing although three records have
    // that part. Text that names no type gives an empty list and no failure.
    const std::vector<Case> cases = {
        {"CARTESIAN_POINT", {1, 6}},
        {"cartesian_Point", {1, 6}},
        {" PLANE ", {4}},
        {"PLANE_ANGLE_UNIT", {2, 7}}, // only as a part
        {"SI_UNIT", {2, 3, 7}},
        {"(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT)", {2, 7}},
        {"( si_unit  named_unit\tplane_angle_unit )", {2, 7}}, // any order, case and blanks
        {"(NAMED_UNIT,PLANE_ANGLE_UNIT, SI_UNIT)", {2, 7}},    // commas separate as blanks do
        {"(NAMED_UNIT,,SI_UNIT)", {}},
        {"(NAMED_UNIT SI_UNIT)", {}}, // a combination is exact
        {"(SI_UNIT)", {}},
        {"?", {5}}, // the type could not be read
        {"!user_type", {8}},
        {"PLAN", {}},
        {"", {}},
        {"()", {}},
    };
    for (const Case &c : cases) {
        const std::vector<TypeId> types = typesMatching(records, c.name);
        EXPECT_EQ(numbersOf(records, recordsOfTypes(records, types)), c.records) << c.name;
    }
    // Several types at once: each record once, in file order.
    std::vector<TypeId> both = typesMatching(records, "SI_UNIT");
    const std::vector<TypeId> points = typesMatching(records, "cartesian_point");
    both.insert(both.end(), points.begin(), points.end());
    const std::vector<TypeId> named = typesMatching(records, "NAMED_UNIT");
    both.insert(both.end(), named.begin(), named.end());
    EXPECT_EQ(numbersOf(records, recordsOfTypes(records, both)),
              (std::vector<std::uint64_t>{1, 2, 3, 6, 7}));
}

TEST(Navigate, ClosestTypeNames)
{
    const Records records = readText(kTypes);
    struct Case
    {
        std::string name;
        std::vector<std::string> closest;
    };
    // A near miss in spelling and a name contained in another both count as close. For UNIT the
    // names found are 3, 6 and 7 letters longer, which gives their order; PLANE_ANGLE_UNIT, 12
    // letters longer, is not among the three. A bracketed name is compared with combinations, and
    // a bare one here gets bare names.
    const std::vector<Case> cases = {
        {"CARTESIAN_PONT", {"CARTESIAN_POINT"}},
        {"plane_angle_units", {"PLANE_ANGLE_UNIT"}},
        {"UNIT", {"SI_UNIT", "NAMED_UNIT", "LENGTH_UNIT"}}, // contained, nearest first
        {"PLANES", {"PLANE"}},
        {"ADVANCED_FACE", {}},
        {"(SI_UNIT NAMED_UNIT)",
         {"(LENGTH_UNIT NAMED_UNIT SI_UNIT)", "(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT)"}},
        {"(SI_UNIT,NAMED_UNIT,LENGTH_UNITS)",
         {"(LENGTH_UNIT NAMED_UNIT SI_UNIT)", "(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT)"}},
        {"(LINE CIRCLE)", {}},
    };
    for (const Case &c : cases) {
        const auto found = closestTypeNames(records, c.name);
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.closest) << c.name;
    }
    // The last argument limits the number of names: the same search gives three without it.
    EXPECT_EQ(closestTypeNames(records, "UNIT", 1).size(), 1u);
}

TEST(Navigate, TypeTotalsCountComplexInstancesUnderEachPart)
{
    const Records records = readText(kTypes);
    std::vector<std::string> totals;
    for (const TypeTotal &t : typeTotals(records))
        totals.push_back(std::string(records.typeName(t.type)) + " " + std::to_string(t.count));
    // #2, #3 and #7 count once under their combination and once under each part, so the totals add
    // up to 17 for 8 records. Larger counts come first, and equal counts follow the byte order of
    // the names, which puts '!', '(' and '?' before the letters.
    EXPECT_EQ(totals,
              (std::vector<std::string>{
                  "NAMED_UNIT 3", "SI_UNIT 3", "(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT) 2",
                  "CARTESIAN_POINT 2", "PLANE_ANGLE_UNIT 2", "!USER_TYPE 1",
                  "(LENGTH_UNIT NAMED_UNIT SI_UNIT) 1", "? 1", "LENGTH_UNIT 1", "PLANE 1"}));
}

// Who uses what: #1 references itself and twice #2; #4 references #1 and #9, which no record
// defines; #3 references #9 twice and #8, which a REFERENCE section defines outside the file.
const std::string kUses = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'3;1');\n"
                          "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('S'));\nENDSEC;\n"
                          "REFERENCE;\n#8=<http://x/y#z>;\nENDSEC;\nDATA;\n"
                          "#1=A(#1,#2,(#2,#1));\n"
                          "#2=B();\n"
                          "#3=C(#9,#8,#9);\n"
                          "#4=D(#1,#9,#7);\n"
                          "#5=E(#4);\n"
                          "ENDSEC;\nEND-ISO-10303-21;\n";

TEST(Navigate, ReferencesAndUsers)
{
    const Records records = readText(kUses);
    const RecordIndex r1 = recordNumbered(records, 1);

    std::vector<std::string> refs;
    for (const Referenced &ref : distinctReferences(records, recordNumbered(records, 4)))
        refs.push_back("#" + std::to_string(ref.number)
                       + (ref.record == kUndefined ? "?" : "=" + std::to_string(ref.record)));
    // The number after '=' is the record's index, so #1 is 0. An undefined number is kept with
    // kUndefined as its record. The order is that of the references in the text and not that of
    // the numbers, as #9 before #7 shows.
    EXPECT_EQ(refs, (std::vector<std::string>{"#1=0", "#9?", "#7?"}));
    // #1 writes four references, to #1, #2, #2 and #1, and two numbers remain.
    EXPECT_EQ(distinctReferences(records, r1).size(), 2u);

    EXPECT_EQ(numbersOf(records, usersOf(records, r1)), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(numbersOf(records, usersOf(records, recordNumbered(records, 2))),
              (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(numbersOf(records, usersOf(records, recordNumbered(records, 5))),
              (std::vector<std::uint64_t>{}));
    // #1 references only itself and #2: referenced all the same.
    EXPECT_EQ(numbersOf(records, unreferencedRecords(records)), (std::vector<std::uint64_t>{3, 5}));

    const std::vector<UndefinedNumber> undefined = undefinedNumbers(records);
    // The list is sorted by number, although #9 is the first to appear in the file. #3 references
    // #9 twice and stands among its users once.
    ASSERT_EQ(undefined.size(), 3u);
    EXPECT_EQ(undefined[0].number, 7u);
    EXPECT_EQ(numbersOf(records, undefined[0].users), (std::vector<std::uint64_t>{4}));
    EXPECT_FALSE(undefined[0].definedOutside);
    EXPECT_EQ(undefined[1].number, 8u);
    // A number that the REFERENCE section defines is still listed, since no record of the file
    // defines it, and this flag tells it from one that is missing altogether.
    EXPECT_TRUE(undefined[1].definedOutside);
    EXPECT_EQ(undefined[2].number, 9u);
    EXPECT_EQ(numbersOf(records, undefined[2].users), (std::vector<std::uint64_t>{3, 4}));
    // The result points into the list that was passed, so the list has to outlive it. #1 is not
    // there because a record defines it, and 10 lies past the last entry; both give nullptr.
    EXPECT_EQ(findUndefined(undefined, 9), &undefined[2]);
    EXPECT_EQ(findUndefined(undefined, 1), nullptr);
    EXPECT_EQ(findUndefined(undefined, 10), nullptr);
}

// "#users<-#uses@depth" for each row.
std::vector<std::string> describeTree(const Records &records, const std::vector<UsedByRow> &rows)
{
    // A row right under the root has kUndefined in uses even when the root is a record. That lets
    // the same rows serve a root that is just a number, with no record to point to.
    std::vector<std::string> out;
    for (const UsedByRow &row : rows)
        out.push_back("#" + std::to_string(records.number(row.record).value()) + "<-"
                      + (row.uses == kUndefined
                             ? std::string("root")
                             : "#" + std::to_string(records.number(row.uses).value()))
                      + "@" + std::to_string(row.depth));
    return out;
}

TEST(Navigate, UsedByTree)
{
    // #6 uses #3 directly and through #4; #2 references itself and is used by #7.
    const Records records = readText(inData("#1=P();\n#2=S(#2,#1);\n#3=A(#1);\n#4=B(#3);\n"
                                            "#5=C(#1,#4);\n#6=D(#4,#3);\n#7=E(#2);\n#8=F(#9);"));
    struct Case
    {
        const char *name;
        std::uint64_t root; // an undefined number stands for itself
        bool all;
        std::vector<std::string> rows;
    };
    // In the whole tree of #1, #5 uses both #1 and #4 but stands under the root at depth 1, where
    // it is met first. #6 uses #3 and #4 and stands under #3 at depth 2. The rows still come as a
    // tree is read, each record followed by what was found through it.
    const std::vector<Case> cases = {
        {"direct users", 1, false, {"#2<-root@1", "#3<-root@1", "#5<-root@1"}},
        {"whole tree, each record once, under the first found to use it",
         1,
         true,
         {"#2<-root@1", "#7<-#2@2", "#3<-root@1", "#4<-#3@2", "#6<-#3@2", "#5<-root@1"}},
        {"a record that references itself is among its own users",
         2,
         false,
         {"#2<-root@1", "#7<-root@1"}},
        {"and is not followed again", 2, true, {"#2<-root@1", "#7<-root@1"}},
        {"a record nothing uses", 6, true, {}},
        {"a number no record defines", 9, true, {"#8<-root@1"}},
    };
    const std::vector<UndefinedNumber> undefined = undefinedNumbers(records);
    for (const Case &c : cases) {
        const auto r = records.find(RecordNumber(c.root));
        // A number that no record defines has no index and no list from usersOf. Its users come
        // from undefinedNumbers, and the root passed on is kUndefined.
        const RecordIndex root = r ? *r : kUndefined;
        std::vector<RecordIndex> users;
        if (r)
            users = usersOf(records, root);
        else if (const UndefinedNumber *u = findUndefined(undefined, c.root))
            users = u->users;
        EXPECT_EQ(describeTree(records, usedByTree(records, root, users, c.all)), c.rows) << c.name;
    }
}

// A chain far deeper than any stack: every record, each once, one level deeper than the last.
TEST(Navigate, UsedByTreeOfADeepChain)
{
    // One record per level. A walk that called itself for each level would need 200000 nested
    // calls, so this test guards the use of a list kept on the heap.
    constexpr int kDepth = 200000;
    std::string body = "#1=A();\n";
    for (int k = 2; k <= kDepth; ++k)
        body += "#" + std::to_string(k) + "=B(#" + std::to_string(k - 1) + ");\n";
    const Records records = readText(inData(body));
    const std::vector<UsedByRow> rows = usedByTree(records, 0, usersOf(records, 0), true);
    // The root has no row of its own: #2 to #200000 make 199999 rows, and the last one is at depth
    // 199999.
    ASSERT_EQ(rows.size(), std::size_t(kDepth - 1));
    EXPECT_EQ(rows.back().depth, std::uint32_t(kDepth - 1));
    EXPECT_EQ(records.number(rows.back().record).value(), std::uint64_t(kDepth));
}

TEST(Check, MergesCyclesAndAppliesStrict)
{
    // A tab (a warning), a reference cycle (a legal warning) and an undefined reference.
    const Records records = readText(inData("#1=A(\t#2);\n#2=B(#1);\n#3=C(#9);"));
    const CheckReport plain = check(records, CheckOptions{.limit = 100});
    std::vector<std::string> shown;
    for (const Diagnostic &d : plain.shown)
        shown.push_back(describe(d));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "8:1 warning: reference cycle: #1 -> #2 -> #1");
    EXPECT_NE(shown[1].find("8:6 warning: tab character"), std::string::npos) << shown[1];
    EXPECT_EQ(shown[2], "10:6 error: #9 is not defined");
    EXPECT_EQ(plain.errors, 1u);
    EXPECT_EQ(plain.warnings, 2u);
    EXPECT_EQ(plain.notShown, 0u);

    // Strict turns the tab into an error and leaves the cycle a warning, which makes 2 errors and
    // 1 warning. The limit cuts what is shown and not what is counted: two are shown and the third
    // appears in notShown.
    const CheckReport strict = check(records, CheckOptions{.limit = 2, .strict = true});
    ASSERT_EQ(strict.shown.size(), 2u);
    EXPECT_EQ(strict.shown[0].severity, Severity::Warning); // the cycle stays one
    EXPECT_EQ(strict.shown[1].severity, Severity::Error);
    EXPECT_EQ(strict.errors, 2u);
    EXPECT_EQ(strict.warnings, 1u);
    EXPECT_EQ(strict.notShown, 1u);
}

TEST(Printable, TextAsShown)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        TextOptions options;
        std::string shown;
    };
    // With neither option set the bytes pass unchanged, control characters and invalid UTF-8
    // included; just the line breaks between tokens become LF.
    const TextOptions raw{};
    const TextOptions escaped{.decode = false, .escape = true};
    const TextOptions decoded{.decode = true, .escape = true};
    // Leaves the control characters in, because the JSON writer escapes them itself. Escaping here
    // as well would put a backslash and digits into the value a reader gets back.
    const TextOptions json{.decode = true, .escape = false};
    const std::vector<Case> cases = {
        {"line breaks as LF", "#1=A('a',\r\n#2,\r#3,\n#4);", raw, "#1=A('a',\n#2,\n#3,\n#4);"},
        {"raw bytes kept", "#1=A('\x1B[31m\xE9');", raw, "#1=A('\x1B[31m\xE9');"},
        {"raw for a terminal", "#1=A('\x1B[31m\xE9\xC3\xA9',\t\x07);", escaped,
         "#1=A('\\u001B[31m\\xE9\xC3\xA9',\t\\u0007);"},
        {"C1 control and DEL", "#1=A('\xC2\x9B\x7F');", escaped, "#1=A('\\u009B\\u007F');"},
        {"decoded: directives, controls escaped", "#1=A('\\X\\1B[2J\\X2\\000A0041\\X0\\it''s');",
         decoded, "#1=A('\\u001B[2J\\u000AAit's');"},
        {"decoded: no UTF-8 becomes U+FFFD, a tab in a string escaped",
         "#1=A('\xE9\t\xC3\xA9',\x01);", decoded, "#1=A('\xEF\xBF\xBD\\u0009\xC3\xA9',\\u0001);"},
        {"decoded: a wrapped string joined, the record's line breaks kept",
         "#1=A('ab\r\ncd',\r\n#2);", decoded, "#1=A('abcd',\n#2);"},
        {"decoded for JSON: controls left to JSON", "#1=A('\\X\\1B',\r\n#2);", json,
         "#1=A('\x1B',\n#2);"},
        {"a string never closed", "#1=A('a\\X\\07", decoded, "#1=A('a\\u0007"},
        {"overlong and surrogate bytes", "'\xC0\xAF\xED\xA0\x80'", escaped,
         "'\\xC0\\xAF\\xED\\xA0\\x80'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recordText(c.bytes, c.options), c.shown) << c.name;

    // A line feed is escaped here, while recordText keeps a record's line breaks. The function
    // gets a string's value, where a line break is content. The four bytes of the last character
    // are valid UTF-8 and stay.
    EXPECT_EQ(printableString("a\x1B]0;title\x07 \xE9\n\xF0\x9F\x98\x80"),
              "a\\u001B]0;title\\u0007 \xEF\xBF\xBD\\u000A\xF0\x9F\x98\x80");
}

// Extracts keep the source's line ending throughout, inside header and records too.
TEST(Extract, WritesTheSourcesLineEnding)
{
    struct Case
    {
        const char *name;
        std::string eol;
        std::string inside; // a line break inside #2
    };
    // Each file mixes two kinds of line break, the usual one and a different one inside #2, so
    // copying the record's bytes unchanged would not give the expected text.
    const std::vector<Case> cases
        = {{"CR LF", "\r\n", "\n"}, {"LF", "\n", "\r\n"}, {"CR", "\r", "\r\n"}};
    for (const Case &c : cases) {
        std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),\n'2;1');\n"
                           "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('S'));\nENDSEC;\n"
                           "DATA;\n#1=A();\n#2=B(#1,\n#3);\n#3=C();\nENDSEC;\nEND-ISO-10303-21;\n";
        std::string source;
        for (const char ch : text)
            source += ch == '\n' ? c.eol : std::string(1, ch);
        // The 3 steps over "#1," to the line break behind it. That is the one break exchanged for
        // c.inside, and the rest of the file keeps c.eol.
        const std::size_t inside = source.find("#1," + c.eol) + 3;
        source.replace(inside, c.eol.size(), c.inside);

        const Records records = readText(source);
        EXPECT_EQ(lineEndingOf(records), c.eol) << c.name;
        // Record 1 is #2, which references #1 and #3, so the extract holds the whole data section
        // and can be compared with the source written with one line ending.
        const RecordIndex roots[] = {1};
        Writer out;
        writeExtract(records, closureOf(records, roots), out);
        std::string expected;
        for (const char ch : std::string("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),\n'2;1');\n"
                                         "FILE_NAME('','',(''),(''),'','','');\n"
                                         "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n#1=A();\n"
                                         "#2=B(#1,\n#3);\n#3=C();\nENDSEC;\nEND-ISO-10303-21;\n"))
            expected += ch == '\n' ? c.eol : std::string(1, ch);
        EXPECT_EQ(out.bytes, expected) << c.name;
    }
    // A text without a line break gives no ending to follow, and LF is taken.
    EXPECT_EQ(lineEndingOf(readText("ISO-10303-21;")), "\n");
}

// An extract of most of a big mapped file, written with the pages behind it given back (as
// kelvornis-cli writes it, from records read the same way), is the extract written holding them.
TEST(Extract, PagesGivenBackBehindChangeNoByte)
{
    std::string body;
    // Large enough for the text to pass kExtractReleaseBytes, which the ASSERT below checks. With
    // a smaller file the second extract could come out equal without a page having been given
    // back.
    constexpr int kRecords = 600'000;
    for (int i = 1; i <= kRecords; ++i) {
        // Each record references the one before it, so the closure of the last takes in all of
        // them. The CR LF inside each record has to be rewritten as LF, so the extract is not a
        // plain copy of the file's bytes.
        body += "#" + std::to_string(i) + "=CARTESIAN_POINT('point " + std::to_string(i)
                + "',(1.5,2.5,\r\n3.5)" + (i > 1 ? ",#" + std::to_string(i - 1) : "") + ");\r\n";
    }
    kelvornis::test::TempDir dir;
    kelvornis::test::writeFile(dir.path("big.stp"), inData(body));
    LoadOptions load;
    load.lazyLines = true;
    ReadOptions options;
    options.releaseBehind = true;
    // The text is opened from the file by its path and not handed over as a string, since giving
    // pages back concerns a mapped file.
    const Records records
        = Records::read(std::make_shared<const SourceText>(dir.path("big.stp"), load), options);
    ASSERT_GT(records.text().text().size(), kExtractReleaseBytes);
    const RecordIndex roots[] = {static_cast<RecordIndex>(kRecords - 1)};
    const Closure closure = closureOf(records, roots);
    ASSERT_EQ(closure.records.size(), static_cast<std::size_t>(kRecords));
    Writer held;
    writeExtract(records, closure, held);
    // Written second, after the first extract has read all the records. The source has to remain
    // readable after pages are given back, because records and closure are used again here.
    Writer released;
    writeExtract(records, closure, released, true);
    // Compares with == inside EXPECT_TRUE, for EXPECT_EQ would print both texts, tens of megabytes
    // each, when they differ.
    EXPECT_TRUE(held.bytes == released.bytes) << "the bytes written differ";
    EXPECT_NE(held.bytes.find("#600000=CARTESIAN_POINT('point 600000',(1.5,2.5,\n3.5),#599999);"),
              std::string::npos);
}

// ---- the commands on a small file ----

#ifndef _WIN32
// Runs kelvornis-cli with its standard output on a terminal of its own (raw, so that bytes pass
// unchanged) and gives what it printed.
std::string onTerminal(const std::vector<std::string> &args)
{
    // Gives the standard output alone. Raw mode matters because a terminal otherwise writes CR LF
    // for each LF, and the tests that look for a stray CR would find those.
    return runCliOnTerminal(args, TerminalStream::Output).out;
}
#endif

// Runs kelvornis-cli with stdinBytes as its standard input (through the shell but on Windows).
ProcessRun cliWithInput(const std::vector<std::string> &args, const std::string &stdinBytes,
                        const TempDir &dir)
{
    const std::string input = dir.path("stdin.txt");
    writeFile(input, stdinBytes);
#ifdef _WIN32
    return runProcessWithInput(KELVORNIS_CLI, args, input);
#else
    // exec puts the command in the place of the shell, so the exit code and messages are its own.
    // The arguments are set in single quotes, which holds as long as none of them contains one.
    std::string command = "exec '" + std::string(KELVORNIS_CLI) + "'";
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    return runProcess("/bin/sh", {"-c", command + " < '" + input + "'"});
#endif
}

// Lines 8 to 23.
const std::string kSmall = inData("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                  "#2=DIRECTION('',(0.,0.,1.));\n"
                                  "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                                  "#4=PLANE('\\X2\\041F\\X0\\',#3);\n"
                                  "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
                                  "#6=SHAPE_REPRESENTATION('s',(#4,#3,#18),#5);\n"
                                  "#7=PRODUCT_DEFINITION_SHAPE('',$,#6);\n"
                                  "#8=LINE('',#1,\n  #9);\n"
                                  "#9=VECTOR('',#2,1.);\n"
                                  "#10=LOOP_NODE(#10,#18,#19);\n"
                                  "#11=;\n"
                                  "#12=(\n GEOMETRIC_REPRESENTATION_CONTEXT(3)\n"
                                  " PARAMETRIC_REPRESENTATION_CONTEXT()\n"
                                  " REPRESENTATION_CONTEXT('c','3D'));");

class Commands : public ::testing::Test
{
protected:
    void SetUp() override { writeFile(m_file, kSmall); }
    TempDir m_dir;
    std::string m_file = m_dir.path("small.stp");
};

// Any output, for a case that does not pin it.
const std::string kAny = "<any>";
// Follows the quoted text in the message, and in one test the name of the list it was found in, so
// the wording is kept in one place.
const std::string kBadNumber = " is not an instance number (write it as 12 or #12)\n";
#ifdef _WIN32
const std::string kNoSchema = kAny; // the search path has no XDG places to pin there
#else
// The paths are those of the variables that Questions sets for the child process. The two have to
// be changed together, or the cases for show no longer match.
const std::string kNoSchema
    = "kelvornis-cli: note: attributes not named: no schema TEST_SCHEMA found (looked in "
      "/nonexistent/home/kelvornis/schemas (XDG_DATA_HOME), /nonexistent/system/kelvornis/schemas "
      "(XDG_DATA_DIRS))\n";
#endif

// find, usedby, show and extract on the small file, {F} standing for its path.
TEST_F(Commands, Questions)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    // #6 uses both #3 and #4 and is listed once, under #3, which is nearer to the root. Two cases
    // share this text: the plain tree and the one where #1 is given twice.
    const std::string tree1 = "#1 CARTESIAN_POINT (line 8)\n"
                              "  #3 AXIS2_PLACEMENT_3D (line 10)\n"
                              "    #4 PLANE (line 11)\n"
                              "    #6 SHAPE_REPRESENTATION (line 13)\n"
                              "      #7 PRODUCT_DEFINITION_SHAPE (line 14)\n"
                              "  #8 LINE (line 15)\n";
    // An undefined number has no source text and no references of its own, so the answer goes
    // straight to the records that reference it.
    const std::string showUndefined = "#18 (not defined in the file)\n"
                                      "\n"
                                      "referenced by (2):\n"
                                      "  #6 SHAPE_REPRESENTATION (line 13)\n"
                                      "  #10 LOOP_NODE (line 18)\n";
    const std::string show4 = "#4 PLANE, line 11, column 1\n"
                              "#4=PLANE('\\X2\\041F\\X0\\',#3);\n"
                              "\n"
                              "references (1):\n"
                              "  #3 AXIS2_PLACEMENT_3D (line 10)\n"
                              "\n"
                              "referenced by (1):\n"
                              "  #6 SHAPE_REPRESENTATION (line 13)\n";
    // The exit codes tell three things apart: 2 for a wrong command line, 1 for a number the file
    // does not have, and 0 for an answer. A type that occurs nowhere is an answer too, with a note
    // on the standard error. Where a command fails, the standard output stays empty, even if some
    // of the numbers given were good.
    const std::vector<Case> cases = {
        // ---- find ----
        {"find: type in any case",
         {"find", "{F}", "plane"},
         0,
         "11\t#4\tPLANE\t#4=PLANE('\\X2\\041F\\X0\\',#3);\n",
         ""},
        {"find: several types, each record once, in file order",
         {"find", "{F}", "LINE", "Plane", "line"},
         0,
         "11\t#4\tPLANE\t#4=PLANE('\\X2\\041F\\X0\\',#3);\n15\t#8\tLINE\t#8=LINE('',#1,\n",
         ""},
        {"find: a part of a complex instance, its row with the combination",
         {"find", "{F}", "SI_UNIT"},
         0,
         "12\t#5\t(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT)\t"
         "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n",
         ""},
        {"find: a combination as stats prints it",
         {"find", "{F}", "(si_unit named_unit plane_angle_unit)"},
         0,
         "12\t#5\t(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT)\t"
         "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n",
         ""},
        {"find: a complex instance over several lines",
         {"find", "{F}", "REPRESENTATION_CONTEXT"},
         0,
         "20\t#12\t(GEOMETRIC_REPRESENTATION_CONTEXT PARAMETRIC_REPRESENTATION_CONTEXT "
         "REPRESENTATION_CONTEXT)\t#12=(\n",
         ""},
        {"find: a type that occurs nowhere, with the closest",
         {"find", "{F}", "VECTR"},
         0,
         "",
         "kelvornis-cli: no record is of type VECTR in {F} (closest: VECTOR)\n"},
        {"find: a combination that occurs nowhere",
         {"find", "{F}", "(SI_UNIT NAMED_UNIT)"},
         0,
         "",
         "kelvornis-cli: no record is of type (SI_UNIT NAMED_UNIT) in {F} (closest: "
         "(NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT))\n"},
        {"find: nothing close",
         {"find", "{F}", "B_SPLINE_SURFACE", "PLANE"},
         0,
         "11\t#4\tPLANE\t#4=PLANE('\\X2\\041F\\X0\\',#3);\n",
         "kelvornis-cli: no record is of type B_SPLINE_SURFACE in {F}\n"},
        {"find: records of a type that could not be read",
         {"find", "{F}", "?"},
         0,
         "19\t#11\t?\t#11=;\n",
         ""},
        {"find: records nothing references",
         {"find", "{F}", "--unreferenced"},
         0,
         "14\t#7\tPRODUCT_DEFINITION_SHAPE\t#7=PRODUCT_DEFINITION_SHAPE('',$,#6);\n"
         "15\t#8\tLINE\t#8=LINE('',#1,\n19\t#11\t?\t#11=;\n20\t#12\t"
         "(GEOMETRIC_REPRESENTATION_CONTEXT PARAMETRIC_REPRESENTATION_CONTEXT "
         "REPRESENTATION_CONTEXT)\t#12=(\n",
         ""},
        {"find: of the types, those nothing references",
         {"find", "{F}", "PLANE", "LINE", "--unreferenced"},
         0,
         "15\t#8\tLINE\t#8=LINE('',#1,\n",
         ""},
        {"find: undefined numbers with the records that reference them",
         {"find", "{F}", "--undefined"},
         0,
         "#18 (not defined in the file)\n  #6 SHAPE_REPRESENTATION (line 13)\n"
         "  #10 LOOP_NODE (line 18)\n#19 (not defined in the file)\n  #10 LOOP_NODE (line 18)\n",
         ""},
        {"find: --undefined takes no type", {"find", "{F}", "PLANE", "--undefined"}, 2, "", kAny},
        {"find: a type or a flag is needed",
         {"find", "{F}"},
         2,
         "",
         "kelvornis-cli: find needs a TYPE, --unreferenced or --undefined\n"},

        // ---- usedby ----
        {"usedby: the whole tree", {"usedby", "{F}", "1", "--all"}, 0, tree1, ""},
        {"usedby: a record that references itself is among its users",
         {"usedby", "{F}", "10"},
         0,
         "#10 LOOP_NODE (line 18)\n  #10 LOOP_NODE (line 18)\n",
         ""},
        {"usedby: an undefined number",
         {"usedby", "{F}", "#18", "--all"},
         0,
         "#18 (not defined in the file)\n  #6 SHAPE_REPRESENTATION (line 13)\n"
         "    #7 PRODUCT_DEFINITION_SHAPE (line 14)\n  #10 LOOP_NODE (line 18)\n",
         ""},
        {"usedby: several numbers, each once",
         {"usedby", "{F}", "1", "7", "#1", "--all"},
         0,
         tree1 + "#7 PRODUCT_DEFINITION_SHAPE (line 14)\n",
         ""},
        {"usedby: a number neither defined nor referenced",
         {"usedby", "{F}", "1", "99", "98"},
         1,
         "",
         "kelvornis-cli: #99, #98 are neither defined nor referenced in {F}\n"},

        // ---- show ----
        {"show: an undefined number", {"show", "{F}", "18"}, 0, showUndefined, kNoSchema},
        {"show: several numbers",
         {"show", "{F}", "4", "#18"},
         0,
         show4 + "\n" + showUndefined,
         kNoSchema},
        {"show: a record that references itself",
         {"show", "{F}", "10"},
         0,
         "#10 LOOP_NODE, line 18, column 1\n#10=LOOP_NODE(#10,#18,#19);\n\nreferences (3):\n"
         "  #10 LOOP_NODE (line 18)\n  #18 (not defined in the file)\n"
         "  #19 (not defined in the file)\n\nreferenced by (1):\n  #10 LOOP_NODE (line 18)\n",
         kNoSchema},
        {"show: a number neither defined nor referenced",
         {"show", "{F}", "99"},
         1,
         "",
         "kelvornis-cli: #99 is neither defined nor referenced in {F}\n"},
        {"show: no number",
         {"show", "{F}"},
         2,
         "",
         "kelvornis-cli: no instance number given (N or --ids)\n"},

        // ---- extract ----
        {"extract: a number no record defines",
         {"extract", "{F}", "4", "18", "40"},
         1,
         "",
         "kelvornis-cli: #18, #40 are not defined in {F}\n"},
        {"extract: --json without --output",
         {"extract", "{F}", "4", "--json"},
         2,
         "",
         "kelvornis-cli: --json needs --output OUT: the extracted file goes to the standard "
         "output otherwise\n"},
        {"extract: --json with the standard output",
         {"extract", "{F}", "4", "--output", "-", "--json"},
         2,
         "",
         kAny},
        {"extract: the output is the input",
         {"extract", "{F}", "4", "--output", "{F}"},
         2,
         "",
         kAny},
        {"extract: to the standard output",
         {"extract", "{F}", "1", "--output", "-"},
         0,
         inData("#1=CARTESIAN_POINT('',(0.,0.,0.));"),
         kAny},
    };

    std::vector<Case> all = cases;
    // Malformed numbers, as arguments, are usage errors of every command that takes them.
    for (const std::string command : {"show", "usedby", "extract"}) {
        // One case for each way to miss the form: letters behind the digits, a sign, '#' with
        // nothing or a sign behind it, another base, and 18446744073709551616, which is one more
        // than 64 bits hold. The good number 4 before it must not lead to a partial answer.
        for (const std::string number : {"12abc", "-5", "18446744073709551616", "#", "#-1", "0x1F"})
            all.push_back({"malformed number",
                           {command, "{F}", "4", number},
                           2,
                           "",
                           "kelvornis-cli: '" + number + "'" + kBadNumber});
    }

    auto filled = [&](std::string s) {
        // The search goes on behind the path just put in, so a path that itself contained {F}
        // would not be replaced again and again.
        for (std::size_t at = s.find("{F}"); at != std::string::npos;
             at = s.find("{F}", at + m_file.size()))
            s.replace(at, 3, m_file);
        return s;
    };
    for (const Case &c : all) {
        std::vector<std::string> args;
        for (const std::string &arg : c.args)
            args.push_back(filled(arg));
            // No schema on the search path: show says so, and shows the rest as without one.
#ifdef _WIN32
        const ProcessRun r = runCli(args); // no child to prepare there: kNoSchema pins nothing
#else
        // The variables are changed in the child, so neither the other tests nor this process see
        // it. Without this a schema installed on the machine would change what show prints.
        const ProcessRun r = runCli(args, [] {
            ::unsetenv("KELVORNIS_SCHEMAS");
            ::setenv("XDG_DATA_HOME", "/nonexistent/home", 1);
            ::setenv("XDG_DATA_DIRS", "/nonexistent/system", 1);
        });
#endif
        const std::string what = c.name + (": " + ::testing::PrintToString(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
        if (c.out != kAny) {
            EXPECT_EQ(r.out, filled(c.out)) << what;
        }
        if (c.err != kAny) {
            // Compared as a whole, so an expected "" also means that no warning was printed.
            EXPECT_EQ(r.err, filled(c.err)) << what;
        } else if (c.exitCode != 0) {
            // A failing case that leaves its message open still has to explain itself under the
            // program's name, and not end silently.
            EXPECT_TRUE(r.err.starts_with("kelvornis-cli: ")) << what << "\n" << r.err;
        }
    }
    // None of the commands above may change its input, including the extract whose output is the
    // input.
    EXPECT_EQ(readFile(m_file), kSmall);
}

// Numbers from a file and from the standard input, with the arguments: whitespace between them,
// '#' or not, each number once.
TEST_F(Commands, NumbersFromIds)
{
    const std::string ids = m_dir.path("ids.txt");
    // Mixes the separators: line feeds, a blank, a tab, CR LF, an empty line and a blank at the
    // end. #4 appears twice and is answered once.
    writeFile(ids, "#4\n 9\t#4\r\n\n  7 ");
    const ProcessRun fromFile = runCli({"usedby", m_file, "3", "--ids", ids});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    // The argument comes first and the numbers of the list follow in their own order: 3, then 4, 9
    // and 7. Nothing is sorted.
    EXPECT_EQ(fromFile.out, "#3 AXIS2_PLACEMENT_3D (line 10)\n"
                            "  #4 PLANE (line 11)\n"
                            "  #6 SHAPE_REPRESENTATION (line 13)\n"
                            "#4 PLANE (line 11)\n"
                            "  #6 SHAPE_REPRESENTATION (line 13)\n"
                            "#9 VECTOR (line 17)\n"
                            "  #8 LINE (line 15)\n"
                            "#7 PRODUCT_DEFINITION_SHAPE (line 14)\n");

    const ProcessRun fromStdin = cliWithInput({"extract", m_file, "--ids", "-"}, "#4 7\n", m_dir);
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    // The numbers are given the other way round here, and the extract is the same because its
    // records stand in file order.
    EXPECT_EQ(fromStdin.out, runCli({"extract", m_file, "7", "4"}).out);
    EXPECT_NE(fromStdin.out.find("#7=PRODUCT_DEFINITION_SHAPE"), std::string::npos);

    const ProcessRun shown = cliWithInput({"show", m_file, "--ids", "-", "--json"}, "18\n4", m_dir);
    const Json j = Json::parse(shown.out);
    ASSERT_EQ(j.size(), 2u);
    // show keeps the order of the list, 18 before 4, and the last number counts although no line
    // break follows it.
    EXPECT_EQ(j[0]["number"], 18);
    EXPECT_EQ(j[1]["number"], 4);

    // Faults in the list name it; a list that cannot be read is a failure of its own.
    writeFile(ids, "4 5x");
    const ProcessRun bad = runCli({"show", m_file, "--ids", ids});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "kelvornis-cli: '5x' in " + ids + kBadNumber);
    // A list of nothing but blanks is the same usage error as giving no number at all, while a
    // list that cannot be opened is a failure with exit code 1.
    EXPECT_EQ(cliWithInput({"show", m_file, "--ids", "-"}, " \n", m_dir).exitCode, 2);
    const ProcessRun missing = runCli({"show", m_file, "--ids", m_dir.path("none.txt")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "kelvornis-cli: cannot open " + m_dir.path("none.txt")
                               + ": No such file or directory\n");
#ifndef _WIN32
    // A standard input that cannot be read says why.
    const ProcessRun directory
        = runProcess("/bin/sh", {"-c", "exec '" + std::string(KELVORNIS_CLI) + "' show '" + m_file
                                           + "' --ids - < /"});
    // The shell can open the directory, and it is reading from it that fails. Taking this for the
    // end of the input would report a missing number and hide the reason.
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.err, "kelvornis-cli: cannot read the standard input: Is a directory\n");
#endif
}

TEST_F(Commands, JsonAnswers)
{
    const Json found = Json::parse(runCli({"find", m_file, "PLANE", "--json"}).out);
    EXPECT_EQ(found, Json::parse(R"([{"number":4,"type":"PLANE","line":11,
                                      "text":"#4=PLANE('\u041f',#3);"}])"));
    // No match is still valid JSON, an empty array, so a program reading it needs no special case.
    EXPECT_EQ(runCli({"find", m_file, "CIRCLE", "--json"}).out, "[]\n");
    EXPECT_EQ(Json::parse(runCli({"find", m_file, "--undefined", "--json"}).out),
              Json::parse(R"([{"number":18,"referenced_by":[
                                 {"number":6,"type":"SHAPE_REPRESENTATION","line":13},
                                 {"number":10,"type":"LOOP_NODE","line":18}]},
                              {"number":19,"referenced_by":[
                                 {"number":10,"type":"LOOP_NODE","line":18}]}])"));

    const Json shown = Json::parse(runCli({"show", m_file, "8", "18", "--json"}).out);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["line"], 15);
    EXPECT_EQ(shown[0]["column"], 1);
    // "source" keeps the bytes as written, with the line break, while "text" is the decoded form.
    // "strings" has an entry for an empty string as well.
    EXPECT_EQ(shown[0]["source"], "#8=LINE('',#1,\n  #9);");
    EXPECT_EQ(shown[0]["strings"], Json::array({""}));
    EXPECT_EQ(shown[0]["references"],
              Json::parse(R"([{"number":1,"type":"CARTESIAN_POINT","line":8},
                              {"number":9,"type":"VECTOR","line":17}])"));
    EXPECT_EQ(shown[0]["referenced_by"], Json::array());
    // Just the undefined number carries "defined", set to false. A record that exists has its type
    // and line instead, so a reader has to treat the missing key as defined.
    EXPECT_EQ(shown[1], Json::parse(R"({"number":18,"defined":false,"referenced_by":[
                                          {"number":6,"type":"SHAPE_REPRESENTATION","line":13},
                                          {"number":10,"type":"LOOP_NODE","line":18}]})"));
    EXPECT_EQ(Json::parse(runCli({"show", m_file, "4", "--json"}).out)[0]["text"],
              "#4=PLANE('\xD0\x9F',#3);");

    const Json trees = Json::parse(runCli({"usedby", m_file, "19", "3", "--json"}).out);
    // The answers follow the order of the arguments. Direct users have the number asked for in
    // "uses", also when no record defines it, and depth 1.
    EXPECT_EQ(trees, Json::parse(R"([
        {"number":19,"defined":false,"used_by":[
            {"number":10,"type":"LOOP_NODE","line":18,"depth":1,"uses":19}]},
        {"number":3,"type":"AXIS2_PLACEMENT_3D","line":10,"used_by":[
            {"number":4,"type":"PLANE","line":11,"depth":1,"uses":3},
            {"number":6,"type":"SHAPE_REPRESENTATION","line":13,"depth":1,"uses":3}]}])"));
    EXPECT_EQ(Json::parse(runCli({"usedby", m_file, "7", "--json"}).out),
              Json::parse(R"([{"number":7,"type":"PRODUCT_DEFINITION_SHAPE","line":14,
                               "used_by":[]}])"));
}

// A record that many records use, twice each, and one that references many: each neighbour once.
TEST_F(Commands, ManyNeighboursEachOnce)
{
    std::string body = "#1=A();\n";
    std::string list;
    // Makes 50,000 records, #2 to #50001. Each references #1 twice, once inside a nested list, so
    // #1 has 100,000 references from half as many users. Comparing each new neighbour with all
    // earlier ones would be far too slow at this size.
    for (int k = 2; k <= 50001; ++k) {
        body += "#" + std::to_string(k) + "=B(#1,(#1));\n";
        list += (k == 2 ? "#" : ",#") + std::to_string(k);
    }
    // References all of them twice, so that both directions have to drop repeats.
    body += "#60000=C((" + list + "," + list + "));";
    writeFile(m_file, inData(body));

    const Json users = Json::parse(runCli({"show", m_file, "1", "--json"}).out)[0]["referenced_by"];
    ASSERT_EQ(users.size(), 50000u);
    EXPECT_EQ(users[0]["number"], 2);
    EXPECT_EQ(users[49999]["number"], 50001);
    const Json refs = Json::parse(runCli({"show", m_file, "60000", "--json"}).out)[0]["references"];
    ASSERT_EQ(refs.size(), 50000u);
    const Json tree
        = Json::parse(runCli({"usedby", m_file, "1", "--all", "--json"}).out)[0]["used_by"];
    // The 50,000 direct users and #60000. That record uses all of them and is listed once, right
    // after #2, the first one through which it is found, at depth 2.
    ASSERT_EQ(tree.size(), 50001u);
    EXPECT_EQ(tree[1]["number"], 60000);
    EXPECT_EQ(tree[1]["depth"], 2);
}

// What a file's bytes could do to a terminal: escaped when decoded, and in raw output when the
// standard output is a terminal; passed on unchanged to a pipe.
TEST_F(Commands, OutputATerminalCanTrust)
{
    // Holds the same danger in two forms: ESC and BEL written as directives, which are harmless
    // ASCII until decoded, and a raw ESC. \xE9 is a byte that is not valid UTF-8 here.
    writeFile(m_file, inData("#1=A('\\X\\1B]0;owned\\X\\07 \xE9',\x1B[2J);\n#2=B(#1);"));
    const std::string raw = "#1=A('\\X\\1B]0;owned\\X\\07 \xE9',\x1B[2J);";

    // The first line of show is its heading, so the record's text is at index 1.
    EXPECT_EQ(splitLf(runCli({"show", m_file, "1"}).out)[1], raw);
    const std::string decoded = "#1=A('\\u001B]0;owned\\u0007 \xEF\xBF\xBD',\\u001B[2J);";
    // Decoded text is escaped even in a pipe. It is no longer the file's own bytes, so there is
    // nothing to keep unchanged.
    EXPECT_EQ(splitLf(runCli({"show", m_file, "1", "--decode"}).out)[1], decoded);
    EXPECT_EQ(runCli({"find", m_file, "A"}).out, "8\t#1\tA\t" + raw + "\n");
#ifndef _WIN32 // no pseudo-terminal to read a console's bytes back from
    // Undecoded output leaves the directives as they are and escapes the raw bytes, so \xE9 keeps
    // its value where the decoded form has U+FFFD.
    EXPECT_EQ(splitLf(onTerminal({"show", m_file, "1"}))[1],
              "#1=A('\\X\\1B]0;owned\\X\\07 \\xE9',\\u001B[2J);");
    EXPECT_EQ(splitLf(onTerminal({"show", m_file, "1", "--decode"}))[1], decoded);
    EXPECT_EQ(onTerminal({"find", m_file, "A"}),
              "8\t#1\tA\t#1=A('\\X\\1B]0;owned\\X\\07 \\xE9',\\u001B[2J);\n");
#endif

    // JSON escapes control characters itself, and gives U+FFFD for bytes that are no UTF-8.
    const ProcessRun json = runCli({"show", m_file, "1", "--json"});
    EXPECT_EQ(json.out.find('\x1B'), std::string::npos);
    // Parsing the JSON gives the control characters back, so the escaping belongs to the output
    // and the value is not changed.
    EXPECT_EQ(Json::parse(json.out)[0]["strings"][0], "\x1B]0;owned\x07 \xEF\xBF\xBD");

    // The header's strings in stats.
    writeFile(m_file, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                      "FILE_NAME('a\\X\\1B[31m\xE9','',(''),(''),'','','');\n"
                      "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
    // The header's strings are decoded and escaped in the same way, though they are read by
    // another path than a record's text.
    EXPECT_NE(
        runCli({"stats", m_file}).out.find("file name             a\\u001B[31m\xEF\xBF\xBD\n"),
        std::string::npos);
}

// What each command prints of a record that holds a raw ESC, a byte that is no UTF-8, a raw
// right-to-left override and, as directives, a C1 control and another override: on a terminal
// none of them raw, whatever the command; into a pipe the raw bytes of list, expand, extract,
// find and show unchanged.
TEST_F(Commands, NoRawControlBytesOnATerminal)
{
    // Lines 8 and 9; CR LF, so that extract's line ends show as LF on a terminal.
    std::string text = inData("#1=A('\x1B[31m \xE9 \xE2\x80\xAE \\X\\9B31m \\X2\\202E\\X0\\');\n"
                              "#2=B(#1,'\xE2\x81\xA7 \xE2\x82\xAC\xE2\x80\xA6\xC2\xA0');");
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(m_file, crlf);
    const std::string raw1 = "#1=A('\x1B[31m \xE9 \xE2\x80\xAE \\X\\9B31m \\X2\\202E\\X0\\');";
    // The characters next to those escaped (a euro sign, an ellipsis, a no-break space) stay.
    const std::string raw2 = "#2=B(#1,'\xE2\x81\xA7 \xE2\x82\xAC\xE2\x80\xA6\xC2\xA0');";
    const std::string shown1 = "#1=A('\\u001B[31m \\xE9 \\u202E \\X\\9B31m \\X2\\202E\\X0\\');";
    const std::string shown2 = "#2=B(#1,'\\u2067 \xE2\x82\xAC\xE2\x80\xA6\xC2\xA0');";
    // Here the directives are resolved, so the C1 control and the second override turn into
    // characters and have to be escaped like the raw ones.
    const std::string decoded1 = "#1=A('\\u001B[31m \xEF\xBF\xBD \\u202E \\u009B31m \\u202E');";

    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        std::string piped;    // what a pipe gets (kAny: not pinned)
        std::string terminal; // what a terminal shows
    };
    const std::string extractRaw = [&] {
        std::string all = runCli({"extract", m_file, "2"}).out;
        return all;
    }();
    // A case that leaves its output open is still searched for the raw bytes below. The text for
    // extract ends its lines with LF although the file has CR LF, since a raw CR may not reach the
    // terminal either.
    const Case cases[] = {
        {"list", {"list", "B(", m_file, "--matches"}, raw2 + "\n", shown2 + "\n"},
        {"expand", {"expand", m_file, "9"}, raw1 + "\n", shown1 + "\n"},
        {"find", {"find", m_file, "A"}, "8\t#1\tA\t" + raw1 + "\n", "8\t#1\tA\t" + shown1 + "\n"},
        {"show", {"show", m_file, "2"}, kAny, kAny},
        {"show --decode", {"show", m_file, "1", "--decode"}, kAny, kAny},
        {"extract",
         {"extract", m_file, "2"},
         kAny,
         "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
         "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
         "FILE_SCHEMA(('TEST_SCHEMA'));\nENDSEC;\nDATA;\n"
             + shown1 + "\n" + shown2 + "\nENDSEC;\nEND-ISO-10303-21;\n"},
    };
    for (const Case &c : cases) {
        const ProcessRun piped = runCli(c.args);
        EXPECT_EQ(piped.exitCode, 0) << c.name << ": " << piped.err;
        if (c.piped != kAny) {
            EXPECT_EQ(piped.out, c.piped) << c.name;
        }
#ifndef _WIN32 // no pseudo-terminal to read a console's bytes back from
        const std::string shown = onTerminal(c.args);
        if (c.terminal != kAny) {
            EXPECT_EQ(shown, c.terminal) << c.name;
        }
        // Each entry is looked for by its bytes. The list holds both characters that appear raw in
        // the file and C2 9B, which appears only once a directive is decoded.
        for (const char *bad : {"\x1B", "\xE9", "\xE2\x80\xAE", "\xE2\x81\xA7", "\xC2\x9B", "\r"})
            EXPECT_EQ(shown.find(bad), std::string::npos) << c.name << ": " << shown;
#endif
    }
    // extract into a pipe: the file's bytes, CR LF and all.
    EXPECT_NE(extractRaw.find("DATA;\r\n" + raw1 + "\r\n" + raw2 + "\r\nENDSEC;"),
              std::string::npos)
        << extractRaw;
    EXPECT_EQ(splitLf(runCli({"show", m_file, "1", "--decode"}).out)[1], decoded1);
#ifndef _WIN32
    EXPECT_EQ(splitLf(onTerminal({"show", m_file, "1", "--decode"}))[1], decoded1);
    EXPECT_EQ(splitLf(onTerminal({"show", m_file, "1"}))[1], shown1);
#endif

    // JSON, wherever it goes, holds the same strings, with C1 and bidirectional controls (and
    // DEL) as its own escapes.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"show", m_file, "1", "2", "--json"},
          {"find", m_file, "A", "B", "--json"}}) {
        const ProcessRun json = runCli(args);
        EXPECT_EQ(json.exitCode, 0) << json.err;
        for (const char *bad : {"\x1B", "\xE2\x80\xAE", "\xE2\x81\xA7", "\xC2\x9B", "\x7F"})
            EXPECT_EQ(json.out.find(bad), std::string::npos) << args[0] << ": " << json.out;
        // The digits are in lower case here, as the JSON writer has them, while the text output
        // uses capitals.
        EXPECT_NE(json.out.find("\\u009b31m"), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("\\u202e"), std::string::npos) << json.out;
        const Json j = Json::parse(json.out);
        // The literal is split after \x9B because a hex escape takes in all hex digits that
        // follow, and the 3 and 1 of "31m" would become part of it.
        EXPECT_EQ(j[0]["text"], "#1=A('\x1B[31m \xEF\xBF\xBD \xE2\x80\xAE \xC2\x9B"
                                "31m \xE2\x80\xAE');")
            << args[0];
        // The second record has no directive and is valid UTF-8, so decoding leaves it equal to
        // its source.
        EXPECT_EQ(j[1]["text"], raw2) << args[0];
        EXPECT_NE(json.out.find("\\u2067 \xE2\x82\xAC\xE2\x80\xA6\xC2\xA0'"), std::string::npos)
            << json.out;
    }
    // A header string's DEL, C1 and override in stats, as text and as JSON.
    writeFile(m_file, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                      "FILE_NAME('a\x7F\\X\\85\\X2\\202D\\X0\\b','',(''),(''),'','','');\n"
                      "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
    EXPECT_NE(runCli({"stats", m_file}).out.find("file name             a\\u007F\\u0085\\u202Db\n"),
              std::string::npos);
    const ProcessRun stats = runCli({"stats", m_file, "--json"});
    EXPECT_NE(stats.out.find("\"name\": \"a\\u007f\\u0085\\u202db\""), std::string::npos)
        << stats.out;
    // The b stands in a literal of its own for the same reason: it is a hex digit and would be
    // read as part of \xAD.
    EXPECT_EQ(Json::parse(stats.out)["header"]["name"], "a\x7F\xC2\x85\xE2\x80\xAD"
                                                        "b");
}

// A file whose lines end with CR LF: extract writes CR LF throughout; show and JSON carry no CR
// of a line break.
TEST_F(Commands, LineEndings)
{
    std::string crlf;
    for (const char c : kSmall)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(m_file, crlf);

    const ProcessRun extracted = runCli({"extract", m_file, "8"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    std::string expected;
    // #8 needs #1 and #9, and #9 needs #2. The four records come in file order, and the break
    // inside #8 is CR LF like those between the records.
    for (const char c : inData("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n"
                               "#8=LINE('',#1,\n  #9);\n#9=VECTOR('',#2,1.);"))
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(extracted.out, expected);

    const ProcessRun shown = runCli({"show", m_file, "8", "12"});
    EXPECT_EQ(shown.out.find('\r'), std::string::npos);
    EXPECT_NE(shown.out.find("#8=LINE('',#1,\n  #9);\n"), std::string::npos) << shown.out;
    const ProcessRun json = runCli({"show", m_file, "8", "--json"});
    // Looks for the two characters of the JSON escape, a backslash and an r, because a raw CR
    // could not appear inside a JSON string anyway.
    EXPECT_EQ(json.out.find("\\r"), std::string::npos) << json.out;
    // The first line of #8 ends before its CR, which would otherwise stand at the end of the row.
    EXPECT_EQ(runCli({"find", m_file, "LINE"}).out, "15\t#8\tLINE\t#8=LINE('',#1,\n");
}

TEST_F(Commands, ExtractWritesAValidFileAtomically)
{
    const std::string out = m_dir.path("out.stp");
    const ProcessRun r = runCli({"extract", m_file, "4", "--output", out, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // #4 uses #3, which uses #1 and #2. With --output the standard output is free for the JSON
    // answer, and the count in it is that of the records written.
    EXPECT_EQ(Json::parse(r.out)["records"], 4);
    EXPECT_EQ(readFile(out), inData("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                    "#2=DIRECTION('',(0.,0.,1.));\n"
                                    "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                                    "#4=PLANE('\\X2\\041F\\X0\\',#3);"));
    const ProcessRun plain = runCli({"extract", m_file, "4", "--output", out});
    // The output exists from the run before and is replaced without a question; just the input is
    // refused as a target.
    EXPECT_EQ(plain.out, "4 records written to " + out + "\n");
    EXPECT_EQ(runCli({"extract", m_file, "1", "--output", out}).out,
              "1 record written to " + out + "\n");
}

TEST_F(Commands, ExtractNeverWritesOverItsInputOrHalfAFile)
{
    const std::string out = m_dir.path("out.stp");
    // Stands for a file the user already has. It has to be the same after each failure below.
    writeFile(out, "old content");

    // The input under another name: a hard link and a symbolic link.
    const std::string hard = m_dir.path("hard.stp");
    // A hard link has a path of its own that resolves to nothing else, so the input can be
    // recognised here just by asking whether both names mean one file.
    std::filesystem::create_hard_link(m_file, hard);
#ifdef _WIN32
    // mingw-w64's std::filesystem makes no symbolic links; the bad-input tests try one there.
    const std::vector<std::string> targets{m_file, hard};
#else
    const std::string soft = m_dir.path("soft.stp");
    std::filesystem::create_symlink(m_file, soft);
    const std::vector<std::string> targets{m_file, hard, soft};
#endif
    for (const std::string &target : targets) {
        const ProcessRun r = runCli({"extract", m_file, "4", "--output", target});
        // The refusal is a usage error, found before anything is opened for writing. Opening the
        // target would truncate the input that the records are read from.
        EXPECT_EQ(r.exitCode, 2) << target;
        EXPECT_TRUE(r.err.starts_with("kelvornis-cli: ")) << r.err;
    }
    EXPECT_EQ(readFile(m_file), kSmall);

    // Numbers no record defines: nothing written.
    EXPECT_EQ(runCli({"extract", m_file, "4", "#40", "--output", out}).exitCode, 1);
    EXPECT_EQ(readFile(out), "old content");

#ifndef _WIN32 // no file size limit for a process on Windows
    // A write that fails half way leaves the old file as it was, and no temporary file.
    const ProcessRun full = runProcess(KELVORNIS_CLI, {"extract", m_file, "7", "--output", out},
                                       120, [] { ScopedFileSizeLimit::applyInChild(200); });
    // The child may write 200 bytes to a file, fewer than the records #1 to #7 take, so the write
    // breaks off after it has begun.
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.err.starts_with("kelvornis-cli: ")) << full.err;
    EXPECT_EQ(readFile(out), "old content");
    // Lists the whole directory, so a temporary file left behind would show whatever its name. The
    // names are those made by this test and the fixture.
    EXPECT_EQ(m_dir.entries(),
              (std::vector<std::string>{"hard.stp", "out.stp", "small.stp", "soft.stp"}));
#endif

    // A target that cannot be created.
    const ProcessRun nowhere
        = runCli({"extract", m_file, "7", "--output", m_dir.path("no/dir/x.stp")});
    // The message has to name the path the user gave, and not just that of a temporary file next
    // to it.
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_NE(nowhere.err.find(m_dir.path("no/dir/x.stp")), std::string::npos) << nowhere.err;
}

TEST_F(Commands, ExtractWithUndefinedReferencesWarnsAndWrites)
{
    // #2 and #1 reference each other, so the extract of #2 holds both, and each has an undefined
    // reference. #3 stays outside, and so must its #79: the warnings concern the records written
    // and not the whole file.
    writeFile(m_file, inData("#1=A(#2,#77);\n#2=B((#1,#78));\n#3=C(#79);"));
    const std::string out = m_dir.path("out.stp");
    const ProcessRun r = runCli({"extract", m_file, "2", "--output", out});
    // Undefined references do not stop the extract. They are kept in the text as they are, and the
    // exit code stays 0.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err,
              "kelvornis-cli: warning: #1 (line 8) references #77, which no record defines\n"
              "kelvornis-cli: warning: #2 (line 9) references #78, which no record defines\n");
    EXPECT_EQ(readFile(out), inData("#1=A(#2,#77);\n#2=B((#1,#78));"));

    // Asked from the other end of the cycle, the list is the same, since the records come in file
    // order and not in the order they were reached.
    const Json j = Json::parse(runCli({"extract", m_file, "1", "--output", out, "--json"}).out);
    EXPECT_EQ(j["undefined_references"], Json::parse(R"([{"record":1,"number":77},
                                                          {"record":2,"number":78}])"));
}

// The warning counts the file's errors that the lines about undefined references do not name,
// and says that it counts only those.
TEST_F(Commands, ExtractFromAFaultyFileWarnsAndWrites)
{
    // An undefined reference is an error of the file as well, but it is left out of this count. In
    // the second case #9 and 1.5.3 are two errors and the warning says 1; in the third #9 and #8
    // are left out and 1.5.3 and 1..2 make 2.
    const struct
    {
        std::string data;
        std::string warning;
    } cases[] = {
        {"#1=A(#2);\n#2=B('x);\n#3=C();",
         " has 1 error (see kelvornis-cli check); the extracted records may hold it\n"},
        {"#1=A(#9);\n#2=B(1.5.3);\n#3=C();",
         " has 1 error besides its references to undefined numbers (see kelvornis-cli check)"},
        {"#1=A(#9,#8);\n#2=B(1.5.3,1..2);\n#3=C();",
         " has 2 errors besides its references to undefined numbers (see kelvornis-cli check);"
         " the extracted records may hold some of them\n"},
    };
    for (const auto &c : cases) {
        writeFile(m_file, inData(c.data));
        const std::string out = m_dir.path("out.stp");
        // The record asked for has no fault itself. The warning still comes, because it speaks of
        // the whole file, and #3 has to be found although it follows a record that could not be
        // read properly.
        const ProcessRun r = runCli({"extract", m_file, "3", "--output", out});
        EXPECT_EQ(r.exitCode, 0);
        // Looks for the beginning of the warning, so the second case, which ends at the bracket,
        // leaves the rest of the sentence open.
        EXPECT_NE(r.err.find("warning: " + m_file + c.warning), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(out));
    }
}

TEST_F(Commands, ExtractKeepsTheHeaderOrWritesAMinimalOne)
{
    // The header is copied as written, comment and all, and not put together again from its
    // values.
    writeFile(m_file, "ISO-10303-21;\nHEADER;\n/* c */ FILE_DESCRIPTION(('a'),'2;1');\n"
                      "FILE_NAME('n','t',(''),(''),'','','');\nFILE_SCHEMA(('S'));\n"
                      "ENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");
    EXPECT_EQ(runCli({"extract", m_file, "1"}).out,
              "ISO-10303-21;\nHEADER;\n/* c */ FILE_DESCRIPTION(('a'),'2;1');\n"
              "FILE_NAME('n','t',(''),(''),'','','');\nFILE_SCHEMA(('S'));\n"
              "ENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");

    // Without a HEADER section there is nothing to copy, and kMinimalHeader takes its place.
    writeFile(m_file, "ISO-10303-21;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");
    const ProcessRun r = runCli({"extract", m_file, "1"});
    EXPECT_EQ(r.out, "ISO-10303-21;\n" + std::string(kMinimalHeader)
                         + "\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");
    // The header put in has to make the extract a file that reads without an error.
    EXPECT_EQ(readText(r.out).errorCount(), 0u);
}

} // namespace
