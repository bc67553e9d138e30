// find, show, usedby and extract: extraction on every face and solid of the corpus read back
// record for record, the type search against a plain count, the users' tree, and the commands'
// output and failures end to end.

#include "steptest.h"
#include "support.h"

#include "step/extract.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;
using namespace kelvornis::test;
using Json = nlohmann::json;

namespace {

const std::string kCorpus = KELVORNIS_CORPUS_DIR;

std::vector<std::string> corpusStepFiles()
{
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(kCorpus)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".stp" || ext == ".step")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

Records readFileRecords(const std::string &path)
{
    return Records::read(Document::open(path, LoadOptions{}));
}

ProcessRun cli(const std::vector<std::string> &args)
{
    ProcessRun r = runProcess(KELVORNIS_CLI, args);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0);
    return r;
}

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
            const auto target = records.find(ref.number);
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
    ASSERT_EQ(closure.records, std::vector<RecordIndex>(expected.begin(), expected.end()))
        << "closure of #" << records.number(root);

    Writer out;
    writeExtract(records, closure, out);
    const Records back = readText(out.bytes);
    ASSERT_EQ(back.errorCount(), 0u) << "#" << records.number(root) << ": "
                                     << ::testing::PrintToString(describeDiagnostics(back));
    ASSERT_EQ(back.size(), closure.records.size());
    for (RecordIndex i = 0; i < back.size(); ++i)
        ASSERT_EQ(back.source(i), records.source(closure.records[i]));
    EXPECT_EQ(back.undefinedReferenceCount(), 0u);
    EXPECT_EQ(headerSection(back), headerSection(records));
}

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
    EXPECT_GT(solids, 40u);
}

// The command writes what the library gives, and the result passes check.
TEST(ExtractCorpus, CommandWritesTheClosureAndItPassesCheck)
{
    const std::string file = kCorpus + "/arm.step";
    const Records records = readFileRecords(file);
    const RecordIndex solid = recordsOfType(records, "MANIFOLD_SOLID_BREP").front();
    const RecordIndex face = recordsOfType(records, "ADVANCED_FACE").back();
    const RecordIndex roots[] = {solid, face};
    Writer expected;
    writeExtract(records, closureOf(records, roots), expected);

    TempDir dir;
    const std::string out = dir.path("part.stp");
    const std::string n1 = std::to_string(records.number(face));
    const std::string n2 = "#" + std::to_string(records.number(solid));
    const ProcessRun r = cli({"extract", file, n1, n2, "--output", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(out), expected.bytes);
    EXPECT_EQ(cli({"extract", file, n1, n2}).out, expected.bytes);

    const ProcessRun check = cli({"check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find("0 errors, 0 warnings"), std::string::npos) << check.out;
}

// "#N=TYPE(" and the parts of "#N=(A() TYPE() ...)" by a plain walk over each line.
std::size_t plainTypeCount(const std::string &text, const std::string &type)
{
    std::size_t count = 0;
    for (const std::string &line : splitLf(text)) {
        if (line.empty() || line[0] != '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::size_t at = line.find_first_not_of(' ', eq + 1);
        if (at == std::string::npos)
            continue;
        if (line.compare(at, type.size() + 1, type + "(") == 0) {
            ++count;
            continue;
        }
        if (line[at] != '(')
            continue;
        // A complex instance: its parts stand at depth one, each a name and a list.
        int depth = 0;
        bool found = false;
        for (std::size_t i = at; i < line.size() && !found; ++i) {
            const char c = line[i];
            if (c == '\'') {
                i = line.find('\'', i + 1);
                if (i == std::string::npos)
                    break;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (depth == 1
                       && (line[i - 1] == '(' || line[i - 1] == ' ' || line[i - 1] == ')')
                       && line.compare(i, type.size(), type) == 0) {
                const std::size_t after = line.find_first_not_of(' ', i + type.size());
                found = after != std::string::npos && line[after] == '(';
            }
        }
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
    for (const std::string &file : corpusStepFiles()) {
        // Files written one record a line: the plain walk reads lines.
        const std::string text = readFile(file);
        const Records records = readFileRecords(file);
        bool oneRecordALine = true;
        for (RecordIndex r = 0; r < records.size() && oneRecordALine; ++r)
            oneRecordALine = records.source(r).find('\n') == std::string_view::npos;
        if (!oneRecordALine)
            continue;
        for (const std::string type : types) {
            const ProcessRun r = cli({"find", file, type});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(splitLf(r.out).size(), plainTypeCount(text, type)) << file << " " << type;
        }
    }
}

TEST(FindCorpus, ComplexInstancesCountUnderEachPart)
{
    const std::string file = kCorpus + "/arm.step";
    const ProcessRun named = cli({"find", file, "NAMED_UNIT"});
    const ProcessRun si = cli({"find", file, "SI_UNIT"});
    const ProcessRun angle = cli({"find", file, "PLANE_ANGLE_UNIT"});
    EXPECT_GT(splitLf(named.out).size(), 2u);
    EXPECT_GT(splitLf(si.out).size(), 0u);
    EXPECT_GT(splitLf(angle.out).size(), 0u);
    // PLANE is no prefix match: no unit among the planes.
    const ProcessRun plane = cli({"find", file, "PLANE"});
    EXPECT_GT(splitLf(plane.out).size(), 0u);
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
        const auto used = std::find_if(points.begin(), points.end(), [&](RecordIndex p) {
            return !records.referencedBy(p).empty();
        });
        ASSERT_NE(used, points.end());
        const ProcessRun r
            = cli({"usedby", file, std::to_string(records.number(*used)), "--all", "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Json j = Json::parse(r.out);
        std::map<std::uint64_t, std::size_t> depthOf{{records.number(*used), 0}};
        bool reached = false;
        for (const Json &entry : j["used_by"]) {
            const auto number = entry["number"].get<std::uint64_t>();
            const auto uses = entry["uses"].get<std::uint64_t>();
            ASSERT_TRUE(depthOf.count(uses)) << "parent listed before its users";
            EXPECT_EQ(entry["depth"].get<std::size_t>(), depthOf[uses] + 1);
            EXPECT_TRUE(depthOf.emplace(number, depthOf[uses] + 1).second)
                << "#" << number << " twice";
            const auto record = records.find(number);
            ASSERT_TRUE(record);
            const auto refs = referencesIn(records.source(*record));
            EXPECT_TRUE(std::any_of(refs.begin(), refs.end(),
                                    [&](const ReferenceAt &ref) { return ref.number == uses; }));
            const std::string type = entry["type"];
            reached = reached || type == "PRODUCT_DEFINITION_SHAPE"
                      || (type.size() >= 20
                          && type.compare(type.size() - 20, 20, "SHAPE_REPRESENTATION") == 0);
        }
        EXPECT_TRUE(reached);
    }
}

// ---- the commands on a small file ----

const std::string kSmall = inData("#1=CARTESIAN_POINT('O\\X\\C4',(0.,0.,0.));\n"
                                  "#2=DIRECTION('',(0.,0.,1.));\n"
                                  "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                                  "#4=PLANE('\\X2\\041F\\X0\\',#3);\n"
                                  "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
                                  "#6=SHAPE_REPRESENTATION('s',(#4,#3),#5);\n"
                                  "#7=PRODUCT_DEFINITION_SHAPE('',$,#6);\n"
                                  "#8=LINE('',#1,\n  #9);\n"
                                  "#9=VECTOR('',#2,1.);");

class Commands : public ::testing::Test
{
protected:
    void SetUp() override { writeFile(m_file, kSmall); }
    TempDir m_dir;
    std::string m_file = m_dir.path("small.stp");
};

TEST_F(Commands, FindGivesLineNumberAndFirstLine)
{
    EXPECT_EQ(cli({"find", m_file, "PLANE"}).out, "11\t#4\t#4=PLANE('\\X2\\041F\\X0\\',#3);\n");
    EXPECT_EQ(cli({"find", m_file, "SI_UNIT"}).out,
              "12\t#5\t#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n");
    EXPECT_EQ(cli({"find", m_file, "LINE"}).out, "15\t#8\t#8=LINE('',#1,\n");
    const ProcessRun none = cli({"find", m_file, "CIRCLE"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(cli({"find", m_file, "CIRCLE", "--json"}).out, "[]\n");

    const Json j = Json::parse(cli({"find", m_file, "PLANE", "--json"}).out);
    EXPECT_EQ(j, Json::parse(R"([{"number":4,"type":"PLANE","line":11,
                                  "text":"#4=PLANE('\u041f',#3);"}])"));
}

TEST_F(Commands, ShowGivesPlaceTextAndNeighbours)
{
    const ProcessRun r = cli({"show", m_file, "#3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "#3 AXIS2_PLACEMENT_3D, line 10, column 1\n"
                     "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                     "\n"
                     "references (2):\n"
                     "  #1 CARTESIAN_POINT (line 8)\n"
                     "  #2 DIRECTION (line 9)\n"
                     "\n"
                     "referenced by (2):\n"
                     "  #4 PLANE (line 11)\n"
                     "  #6 SHAPE_REPRESENTATION (line 13)\n");

    EXPECT_EQ(splitLf(cli({"show", m_file, "1"}).out)[1],
              "#1=CARTESIAN_POINT('O\\X\\C4',(0.,0.,0.));");
    EXPECT_EQ(splitLf(cli({"show", m_file, "1", "--decode"}).out)[1],
              "#1=CARTESIAN_POINT('O\xC3\x84',(0.,0.,0.));");

    const Json j = Json::parse(cli({"show", m_file, "8", "--json"}).out);
    EXPECT_EQ(j["line"], 15);
    EXPECT_EQ(j["column"], 1);
    EXPECT_EQ(j["source"], "#8=LINE('',#1,\n  #9);");
    EXPECT_EQ(j["strings"], Json::array({""}));
    EXPECT_EQ(j["references"], Json::parse(R"([{"number":1,"type":"CARTESIAN_POINT","line":8},
                                               {"number":9,"type":"VECTOR","line":17}])"));
    EXPECT_EQ(j["referenced_by"], Json::array());
    EXPECT_EQ(Json::parse(cli({"show", m_file, "4", "--json"}).out)["text"],
              "#4=PLANE('\xD0\x9F',#3);");
}

TEST_F(Commands, UsedByGivesUsersOrTheWholeTree)
{
    EXPECT_EQ(cli({"usedby", m_file, "1"}).out, "#1 CARTESIAN_POINT (line 8)\n"
                                                "  #3 AXIS2_PLACEMENT_3D (line 10)\n"
                                                "  #8 LINE (line 15)\n");
    // #6 uses #3 directly and through #4: it is shown once, under #3.
    EXPECT_EQ(cli({"usedby", m_file, "1", "--all"}).out,
              "#1 CARTESIAN_POINT (line 8)\n"
              "  #3 AXIS2_PLACEMENT_3D (line 10)\n"
              "    #4 PLANE (line 11)\n"
              "    #6 SHAPE_REPRESENTATION (line 13)\n"
              "      #7 PRODUCT_DEFINITION_SHAPE (line 14)\n"
              "  #8 LINE (line 15)\n");
    EXPECT_EQ(cli({"usedby", m_file, "7", "--all"}).out, "#7 PRODUCT_DEFINITION_SHAPE (line 14)\n");
}

// A record that many records use, twice each, and one that references many: each neighbour once.
TEST_F(Commands, ManyNeighboursEachOnce)
{
    std::string body = "#1=A();\n";
    std::string list;
    for (int k = 2; k <= 50001; ++k) {
        body += "#" + std::to_string(k) + "=B(#1,(#1));\n";
        list += (k == 2 ? "#" : ",#") + std::to_string(k);
    }
    body += "#60000=C((" + list + "," + list + "));";
    writeFile(m_file, inData(body));

    const Json users = Json::parse(cli({"show", m_file, "1", "--json"}).out)["referenced_by"];
    ASSERT_EQ(users.size(), 50000u);
    EXPECT_EQ(users[0]["number"], 2);
    EXPECT_EQ(users[49999]["number"], 50001);
    const Json refs = Json::parse(cli({"show", m_file, "60000", "--json"}).out)["references"];
    ASSERT_EQ(refs.size(), 50000u);
    const Json tree = Json::parse(cli({"usedby", m_file, "1", "--all", "--json"}).out)["used_by"];
    ASSERT_EQ(tree.size(), 50001u);
    EXPECT_EQ(tree[1]["number"], 60000);
    EXPECT_EQ(tree[1]["depth"], 2);
}

TEST_F(Commands, ExtractWritesAValidFileAtomically)
{
    const std::string out = m_dir.path("out.stp");
    const ProcessRun r = cli({"extract", m_file, "4", "--output", out, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["records"], 4);
    EXPECT_EQ(readFile(out), inData("#1=CARTESIAN_POINT('O\\X\\C4',(0.,0.,0.));\n"
                                    "#2=DIRECTION('',(0.,0.,1.));\n"
                                    "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                                    "#4=PLANE('\\X2\\041F\\X0\\',#3);"));
}

TEST_F(Commands, ExtractFailures)
{
    const std::string out = m_dir.path("out.stp");
    writeFile(out, "old content");

    // Numbers no record defines: named, and nothing written.
    const ProcessRun undefined = cli({"extract", m_file, "4", "#12", "40", "--output", out});
    EXPECT_EQ(undefined.exitCode, 1);
    EXPECT_EQ(undefined.err, "kelvornis-cli: #12, #40 are not defined in " + m_file + "\n");
    EXPECT_EQ(readFile(out), "old content");
    EXPECT_EQ(cli({"show", m_file, "12"}).err,
              "kelvornis-cli: #12 is not defined in " + m_file + "\n");
    EXPECT_EQ(cli({"usedby", m_file, "x1"}).err,
              "kelvornis-cli: 'x1' is not an instance number (write it as 12 or #12)\n");

    // A write that fails half way leaves the old file as it was.
    const ProcessRun full = runProcess(KELVORNIS_CLI, {"extract", m_file, "7", "--output", out},
                                       120, [] { ScopedFileSizeLimit::applyInChild(200); });
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "kelvornis-cli: Stream-Write-Fehler\n");
    EXPECT_EQ(readFile(out), "old content");
    EXPECT_EQ(std::filesystem::directory_iterator(m_dir.dir())
                  != std::filesystem::directory_iterator(),
              true);
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.dir()))
        EXPECT_TRUE(entry.path() == out || entry.path() == m_file)
            << entry.path() << " left behind";

    // A target that cannot be created.
    const ProcessRun nowhere
        = cli({"extract", m_file, "7", "--output", m_dir.path("no/dir/x.stp")});
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_EQ(nowhere.err, "kelvornis-cli: Datei " + m_dir.path("no/dir/x.stp")
                               + " kann nicht erstellt werden\n");
}

TEST_F(Commands, ExtractWithUndefinedReferencesWarnsAndWrites)
{
    writeFile(m_file, inData("#1=A(#2,#77);\n#2=B((#1,#78));\n#3=C(#79);"));
    const std::string out = m_dir.path("out.stp");
    const ProcessRun r = cli({"extract", m_file, "2", "--output", out});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err,
              "kelvornis-cli: warning: #1 (line 8) references #77, which no record defines\n"
              "kelvornis-cli: warning: #2 (line 9) references #78, which no record defines\n");
    EXPECT_EQ(readFile(out), inData("#1=A(#2,#77);\n#2=B((#1,#78));"));

    const Json j = Json::parse(cli({"extract", m_file, "1", "--output", out, "--json"}).out);
    EXPECT_EQ(j["undefined_references"], Json::parse(R"([{"record":1,"number":77},
                                                          {"record":2,"number":78}])"));
}

TEST_F(Commands, ExtractFromAFaultyFileWarnsAndWrites)
{
    writeFile(m_file, inData("#1=A(#2);\n#2=B('x);\n#3=C();"));
    const std::string out = m_dir.path("out.stp");
    const ProcessRun r = cli({"extract", m_file, "3", "--output", out});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("warning: " + m_file + " has 1 fault (see kelvornis-cli check)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(Commands, ExtractKeepsTheHeaderOrWritesAMinimalOne)
{
    writeFile(m_file, "ISO-10303-21;\nHEADER;\n/* c */ FILE_DESCRIPTION(('a'),'2;1');\n"
                      "FILE_NAME('n','t',(''),(''),'','','');\nFILE_SCHEMA(('S'));\n"
                      "ENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");
    EXPECT_EQ(cli({"extract", m_file, "1"}).out,
              "ISO-10303-21;\nHEADER;\n/* c */ FILE_DESCRIPTION(('a'),'2;1');\n"
              "FILE_NAME('n','t',(''),(''),'','','');\nFILE_SCHEMA(('S'));\n"
              "ENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");

    writeFile(m_file, "ISO-10303-21;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");
    const ProcessRun r = cli({"extract", m_file, "1"});
    EXPECT_EQ(r.out, "ISO-10303-21;\n" + std::string(kMinimalHeader)
                         + "\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n");
    EXPECT_EQ(readText(r.out).errorCount(), 0u);
}

} // namespace
