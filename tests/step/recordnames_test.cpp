// A record's values by the schema's names and the types that are an entity or a subtype of it;
// and kelvornis-cli show and find --subtypes with them, on small files and on the corpus.

#include "step/schema/recordnames.h"

#include "gtestsupport.h"
#include "steptest.h"

#include "core/exceptions.h"
#include "step/graph/navigate.h"
#include "step/read/parameters.h"
#include "step/schema/schemasearch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::schema;
using namespace kelvornis::test;
using namespace kelvornis::step::test;

namespace {

// Checks how a record's raw values are matched to the attribute names of a schema, first through
// the library and then through the command-line program. Library tests take a record through
// readText and parametersOf to namedParts and compare the parts as text, or collect the records of
// an entity and its subtypes with typesOfEntity and recordsOfTypes. Schemas asked for by file name
// are parsed on first use and kept in one cache. The command tests write a small file to a
// temporary directory, run the program with the environment's schema directories out of the way,
// and compare exit code and output.
const std::string kSchemas = KELVORNIS_SCHEMAS_DIR;

// Each schema file read once for all tests.
const SchemaFile &schemaFile(const std::string &name)
{
    // The map holds pointers, so a returned SchemaFile stays at its address until the program
    // ends, however many files are added later.
    static std::map<std::string, std::unique_ptr<SchemaFile>> read;
    // The lookup inserts a null entry for a new name. If reading the file throws, the entry stays
    // null and the next call tries again.
    auto &file = read[name];
    if (!file)
        file = std::make_unique<SchemaFile>(readExpressFile(kSchemas + "/" + name));
    return *file;
}

// The reference points into the cached file, so callers may keep it. A file without a schema makes
// at(0) throw instead of giving a bad reference.
const Schema &ap214()
{
    return schemaFile("AP214E3_2010.exp").schemas.at(0);
}

// The parts of the record as "TYPE: name=value name=value", "?" for an entity the schema lacks,
// "+value" for a value beyond the attributes, "-n" for n attributes not written.
std::vector<std::string> named(const Schema &schema, const std::string &record)
{
    // inData puts the data section and the rest of a file around the record, so the one record
    // read has index 0.
    const Records records = readText(inData(record));
    EXPECT_EQ(records.size(), 1u) << record;
    // Values are nodes of this view; view.bytes gives the text a node was written with, so quotes,
    // dots and nested lists show up unchanged in the expectations.
    const ParameterView view = parametersOf(records, 0);
    std::vector<std::string> out;
    for (const NamedPart &part : namedParts(schema, view)) {
        std::string s = std::string(part.type) + ":";
        // Without an entity there are no attributes to name, so the values that follow are written
        // with '+': NO_SUCH_ENTITY(1,2) becomes "NO_SUCH_ENTITY: ? +1 +2".
        if (!part.entity)
            s += " ?";
        for (const NamedValue &v : part.values)
            s += " " + (v.attribute ? std::string(v.name) + "=" : std::string("+"))
                 + std::string(view.bytes(v.node));
        if (part.missing > 0)
            s += " -" + std::to_string(part.missing);
        out.push_back(s);
    }
    return out;
}

// A fatal failure in SetUp keeps the test body from running, so a missing schema directory gives
// one clear message per test instead of errors from reading the files.
class RecordNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_directory(kSchemas))
            << "the schema files are missing: no " << kSchemas
            << " (configure with -DKELVORNIS_SCHEMAS_DIR=... to name another directory)";
    }
};

// Each row is a record and the text that named() must make of it, one string per part.
// VERTEX_POINT has two attributes, so in VERTEX_POINT('',#2,#3) the third value has none to stand
// for and comes out as "+#3"; CARTESIAN_POINT('') lacks its second value and ends in "-1".
TEST_F(RecordNames, ValuesByTheAttributesTheyStandFor)
{
    struct Case
    {
        const char *what;
        const char *record;
        // One string for a simple record, one per part for a complex instance. Values left over
        // after the parameter list form a part with an empty type, hence the ": ? +5" of one row.
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"inherited attributes first",
         "#1=ADVANCED_FACE('f',(#2),#3,.T.);",
         {"ADVANCED_FACE: name='f' bounds=(#2) face_geometry=#3 same_sense=.T."}},
        {"derived ones written as '*' keep their names",
         "#1=ORIENTED_EDGE('',*,*,#2,.F.);",
         {"ORIENTED_EDGE: name='' edge_start=* edge_end=* edge_element=#2 orientation=.F."}},
        {"the type in any letter case, a typed value as written",
         "#1=measure_representation_item('m',LENGTH_MEASURE(2.5),#2);",
         {"measure_representation_item: name='m' value_component=LENGTH_MEASURE(2.5) "
          "unit_component=#2"}},
        {"a complex instance: each part its own entity's attributes",
         "#1=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));",
         {"LENGTH_UNIT:", "NAMED_UNIT: dimensions=*", "SI_UNIT: prefix=.MILLI. name=.METRE."}},
        {"a value too many is kept, unnamed",
         "#1=VERTEX_POINT('',#2,#3);",
         {"VERTEX_POINT: name='' vertex_geometry=#2 +#3"}},
        {"values missing are counted", "#1=CARTESIAN_POINT('');", {"CARTESIAN_POINT: name='' -1"}},
        {"values after the list do not make the record a complex instance",
         "#1=CARTESIAN_POINT('',(0.,0.)) 5;",
         {"CARTESIAN_POINT: name='' coordinates=(0.,0.)", ": ? +5"}},
        {"a type the schema lacks", "#1=NO_SUCH_ENTITY(1,2);", {"NO_SUCH_ENTITY: ? +1 +2"}},
        {"a complex instance with a part the schema lacks",
         "#1=(NAMED_UNIT(*) NOT_A_UNIT(1));",
         {"NAMED_UNIT: dimensions=*", "NOT_A_UNIT: ? +1"}},
    };
    // EXPECT, not ASSERT, so that one wrong row does not hide the results of the rows after it.
    for (const Case &c : cases)
        EXPECT_EQ(named(ap214(), c.record), c.parts) << c.what;

    // An IFC entity by the schema's spelling, its inherited attributes first.
    const Schema &ifc = *schemaFile("IFC2X3_TC1.exp").find("IFC2X3");
    // The part keeps the type as the record writes it, IFCWALL, while the attribute names keep the
    // mixed case of the schema. The eight values fill eight attributes, so neither '+' nor a count
    // of missing ones appears.
    EXPECT_EQ(named(ifc, "#1=IFCWALL('2XQ$n5SLP5MBLyL442paFx',#2,'Wall',$,$,#3,#4,$);"),
              std::vector<std::string>{"IFCWALL: GlobalId='2XQ$n5SLP5MBLyL442paFx' "
                                       "OwnerHistory=#2 Name='Wall' Description=$ "
                                       "ObjectType=$ ObjectPlacement=#3 Representation=#4 "
                                       "Tag=$"});
}

TEST_F(RecordNames, TypesOfAnEntityAndItsSubtypes)
{
    // The records cover an entity itself, direct and indirect subtypes, an unrelated entity (#5),
    // a complex instance with a part the schema lacks (#6) and a type it lacks altogether (#7). #9
    // is not defined, which does not matter here since only types are compared.
    const Records records = readText(inData("#1=FACE('',());\n"
                                            "#2=ADVANCED_FACE('',(),#9,.T.);\n"
                                            "#3=FACE_SURFACE('',(),#9,.T.);\n"
                                            "#4=ORIENTED_FACE('',(),#1,.T.);\n"
                                            "#5=EDGE('',#9,#9);\n"
                                            "#6=(FACE('',()) SUBFACE('',(),#1) X_UNKNOWN());\n"
                                            "#7=NO_SUCH_ENTITY();\n"));
    // Works in two steps: the schema entity is turned into the types of this file that are it or a
    // subtype, then the records of those types are collected. Entity names are given in either
    // letter case on purpose.
    const auto numbersOf = [&](const char *entity) {
        const auto id = ap214().findEntity(entity);
        EXPECT_TRUE(id) << entity;
        std::vector<std::uint64_t> out;
        for (const RecordIndex r : recordsOfTypes(records, typesOfEntity(records, ap214(), *id)))
            out.push_back(records.number(r).value());
        return out;
    };
    // #6 is listed once although two of its parts, FACE and SUBFACE, match. ADVANCED_FACE (#2) is
    // found through FACE_SURFACE, as the next expectation shows.
    EXPECT_EQ(numbersOf("face"), (std::vector<std::uint64_t>{1, 2, 3, 4, 6}));
    EXPECT_EQ(numbersOf("FACE_SURFACE"), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(numbersOf("subface"), (std::vector<std::uint64_t>{6}));
    // Going up one level adds the EDGE #5. #7 stays out, because a type the schema lacks is a
    // subtype of nothing.
    EXPECT_EQ(numbersOf("topological_representation_item"),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
    // The schema knows this entity but no record uses it: the result is empty and not an error.
    EXPECT_EQ(numbersOf("vertex"), (std::vector<std::uint64_t>{}));
}

// Every record of a corpus file of a schema writes as many values as its entity has
// attributes: what shows that the names fall on the right values (inherited attributes in the
// order of SUBTYPE OF, each once; a complex instance's parts their own ones). The types a file
// uses that its schema lacks are those read in it.
TEST_F(RecordNames, EveryCorpusRecordWritesItsAttributes)
{
    const std::string corpus = KELVORNIS_CORPUS_DIR;
    // #3 = MECHANICAL_CONTEXT('Mechanical',#4,'Assembly'): an entity of AP203 and of early
    // drafts of AP214, which the schema of AUTOMOTIVE_DESIGN no longer declares.
    const std::map<std::string, std::set<std::string>> unknown = {
        {"linkrods.step", {"MECHANICAL_CONTEXT"}},
        {"screw.step", {"MECHANICAL_CONTEXT"}},
    };
    // Only the schema directory of the tests is named here; the schema of each file is then chosen
    // by the names in its header.
    SchemaSearch search;
    search.directories = {kSchemas};
    ASSERT_TRUE(std::filesystem::is_directory(corpus))
        << kelvornis::test::missingCorpusMessage(corpus);
    // Counts the files whose schema was found. The check after the loop needs it, as an empty
    // directory would otherwise pass without testing anything.
    std::size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        if (path.ends_with(".md"))
            continue;
        const Records records
            = Records::read(std::make_shared<SourceText>(path, LoadOptions{}), ReadOptions{});
        FoundSchema found;
        // A file without a schema is a failure of its own, and the loop goes on to the other
        // files.
        try {
            found = findSchema(records.header().schemas, search);
        } catch (const ESchemaNotFound &) {
            ADD_FAILURE() << "no schema for " << path;
            continue;
        }
        ++files;
        // Counts parts, not records: a complex instance with two wrong parts adds two. Only the
        // first is kept for the message, which stays short even if a whole file is off.
        std::size_t faults = 0;
        std::string first;
        std::set<std::string> lacking;
        for (RecordIndex r = 0; r < records.size(); ++r) {
            const ParameterView view = parametersOf(records, r);
            for (const NamedPart &part : namedParts(*found.schema, view)) {
                // A part of an unknown entity has no attribute count to compare with, so it goes
                // to the set of lacking types and not to the faults.
                if (!part.entity) {
                    lacking.insert(std::string(part.type));
                    continue;
                }
                // A value without an attribute is one too many. Together with part.missing this
                // catches a deviation in either direction.
                bool extra = false;
                for (const NamedValue &v : part.values)
                    extra = extra || v.attribute == nullptr;
                if (!extra && part.missing == 0)
                    continue;
                if (faults++ == 0)
                    first = "#" + std::to_string(records.number(r).value()) + " "
                            + std::string(part.type);
            }
        }
        EXPECT_EQ(faults, 0u) << path << " (" << found.schema->name() << "), first: " << first;
        // The sets must be equal, so the list of known exceptions is checked both ways: a new
        // lacking type fails, and so does a listed one that no longer turns up. A file that is not
        // listed must lack nothing.
        const auto expected = unknown.find(name);
        EXPECT_EQ(lacking, expected == unknown.end() ? std::set<std::string>() : expected->second)
            << path;
    }
    EXPECT_GT(files, 0u);
}

// --- kelvornis-cli show and find --subtypes ---

#ifndef _WIN32

ProcessRun runWithoutSchemas(const std::vector<std::string> &args)
{
    // Leaves the program only the schemas that its arguments name, so the results do not depend on
    // what is installed on the machine. The last argument 1 of setenv replaces a value that is
    // already set.
    return runCli(args, [] {
        ::unsetenv("KELVORNIS_SCHEMAS");
        ::setenv("XDG_DATA_HOME", "/nonexistent/home", 1);
        ::setenv("XDG_DATA_DIRS", "/nonexistent/system", 1);
    });
}

// A small AP214 file: a face, its subtypes, and a complex instance with a face part.
const std::string kFaces
    = replacedOnce(inData("#1=CARTESIAN_POINT('p',(0.,0.,0.));\n"
                          "#2=VERTEX_POINT('v',#1);\n"
                          "#3=FACE('',());\n"
                          "#4=ADVANCED_FACE('a',(),#9,.T.);\n"
                          "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
                          "#6=(FACE('',()) SUBFACE('',(),#3));\n"
                          "#7=EDGE('',#2,#2);\n"),
                   "TEST_SCHEMA", "AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }");

// The order of the members matters: m_file is initialised from m_dir, and members are initialised
// in the order of their declaration.
class NamesCommands : public RecordNames
{
protected:
    void SetUp() override
    {
        // Must be called explicitly, since overriding SetUp hides the base's check. A fatal
        // failure there returns only from the base's function; the file below is still written,
        // but the test body does not run.
        RecordNames::SetUp();
        writeFile(m_file, kFaces);
    }
    TempDir m_dir;
    std::string m_file = m_dir.path("faces.stp");
};

TEST_F(NamesCommands, ShowNamesEachAttribute)
{
    const ProcessRun r = runWithoutSchemas({"show", m_file, "2", "5", "--schemas", kSchemas});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // #7 uses #2 for both ends of the edge but is listed and counted once under "referenced by".
    // The parts of #5 become subheadings, and PLANE_ANGLE_UNIT keeps its heading though it has no
    // attributes.
    EXPECT_EQ(r.out, "#2 VERTEX_POINT, line 9, column 1\n#2=VERTEX_POINT('v',#1);\n\n"
                     "attributes (schema AUTOMOTIVE_DESIGN):\n"
                     "  name: 'v'\n  vertex_geometry: #1 CARTESIAN_POINT\n\n"
                     "references (1):\n  #1 CARTESIAN_POINT (line 8)\n\n"
                     "referenced by (1):\n  #7 EDGE (line 14)\n"
                     "\n#5 (NAMED_UNIT PLANE_ANGLE_UNIT SI_UNIT), line 12, column 1\n"
                     "#5=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n\n"
                     "attributes (schema AUTOMOTIVE_DESIGN):\n"
                     "  NAMED_UNIT:\n    dimensions: *\n  PLANE_ANGLE_UNIT:\n"
                     "  SI_UNIT:\n    prefix: $\n    name: .RADIAN.\n\n"
                     "references (0):\n\nreferenced by (0):\n");
    // An undefined reference says so; the JSON has the values by name, a complex instance's
    // by part.
    const ProcessRun j = runWithoutSchemas(
        {"show", m_file, "4", "5", "--json", "--schema", kSchemas + "/AP214E3_2010.exp"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    // The array follows the order of the numbers on the command line: element 0 is #4, element 1
    // is #5.
    const auto shown = nlohmann::json::parse(j.out);
    // Values are strings of the text as written, so the name keeps its quotes inside the JSON
    // string, and the undefined #9 looks like any other reference. That it is undefined is said in
    // the plain output checked below.
    EXPECT_EQ(shown[0]["attributes"], nlohmann::json::parse(R"j({"name": "'a'", "bounds": "()",
        "face_geometry": "#9", "same_sense": ".T."})j"));
    EXPECT_EQ(shown[1]["attributes"], nlohmann::json::parse(R"({"NAMED_UNIT":
        {"dimensions": "*"}, "PLANE_ANGLE_UNIT": {}, "SI_UNIT": {"prefix": "$",
        "name": ".RADIAN."}})"));
    EXPECT_NE(runWithoutSchemas({"show", m_file, "4", "--schemas", kSchemas})
                  .out.find("  face_geometry: #9 (not defined in the file)\n"),
              std::string::npos);

    // Without the schema: the rest as before, and a note that says what was looked for where.
    const ProcessRun none = runWithoutSchemas({"show", m_file, "2", "--json"});
    // For show a missing schema is no failure: the exit code stays 0, the attributes are null, and
    // the note goes to the error stream, so the JSON remains parseable.
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(nlohmann::json::parse(none.out)[0]["attributes"].is_null());
    EXPECT_EQ(none.err, "kelvornis-cli: note: attributes not named: no schema AUTOMOTIVE_DESIGN "
                        "found (looked in /nonexistent/home/kelvornis/schemas (XDG_DATA_HOME), "
                        "/nonexistent/system/kelvornis/schemas (XDG_DATA_DIRS))\n");
}

// Tells apart the outcomes of a subtype search: records found, a known entity without records
// (exit code 0 with a message), an unknown entity or no schema (1), and a call without a type (2).
TEST_F(NamesCommands, FindSubtypes)
{
    struct Case
    {
        // What follows "--subtypes" on the command line, the types first.
        std::vector<std::string> args;
        int exitCode;
        std::string numbers; // of the records found, in file order
        std::string err;
    };
    // The directories appear in the order they are searched. Unlike show, find cannot answer
    // without the schema, so the same lack is an error here and gives exit code 1.
    const std::string noSchema = "kelvornis-cli: no schema AUTOMOTIVE_DESIGN found (looked in "
                                 "/nonexistent/home/kelvornis/schemas (XDG_DATA_HOME), "
                                 "/nonexistent/system/kelvornis/schemas (XDG_DATA_DIRS))\n";
    const Case cases[] = {
        {{"face", "--schemas", kSchemas}, 0, "#3 #4 #6", ""},
        {{"FACE", "EDGE", "--schemas", kSchemas}, 0, "#3 #4 #6 #7", ""},
        {{"topological_representation_item", "--schemas", kSchemas}, 0, "#2 #3 #4 #6 #7", ""},
        {{"named_unit", "--schemas", kSchemas}, 0, "#5", ""},
        {{"vertex_loop", "--schemas", kSchemas},
         0,
         "",
         "kelvornis-cli: no record is of type vertex_loop or a subtype of it in {F}\n"},
        {{"ADVANCED_FAC", "--schemas", kSchemas},
         1,
         "",
         "kelvornis-cli: no entity ADVANCED_FAC in schema AUTOMOTIVE_DESIGN (" + kSchemas
             + "/AP214E3_2010.exp; closest: advanced_face)\n"},
        {{"face"}, 1, "", noSchema},
        {{"--unreferenced"}, 2, "", "kelvornis-cli: --subtypes needs a TYPE\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"find", m_file, "--subtypes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessRun r = runWithoutSchemas(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.front() << "\n" << r.err;
        std::string numbers;
        std::size_t at = 0;
        // Takes the number field out of each output line, the one between a tab followed by '#'
        // and the next tab. Going on from the line's end keeps a later field that starts with '#'
        // from being counted as a record.
        while ((at = r.out.find("\t#", at)) != std::string::npos) {
            const std::size_t end = r.out.find('\t', at + 1);
            numbers += (numbers.empty() ? "" : " ") + r.out.substr(at + 1, end - at - 1);
            at = r.out.find('\n', at);
        }
        EXPECT_EQ(numbers, c.numbers) << c.args.front();
        std::string err = c.err;
        // {F} in an expected message stands for the path of the temporary file, which differs from
        // run to run.
        if (const std::size_t f = err.find("{F}"); f != std::string::npos)
            err.replace(f, 3, m_file);
        EXPECT_EQ(r.err, err) << c.args.front();
    }
}

// Checks the subtype search against a plain one that names both types itself and therefore needs
// no schema.
TEST_F(NamesCommands, FindSubtypesOnIfc)
{
    const std::string file = std::string(KELVORNIS_CORPUS_DIR) + "/SimpleWall.ifc";
    ASSERT_TRUE(kelvornis::test::isCorpusFile(file));
    const ProcessRun walls
        = runWithoutSchemas({"find", file, "--subtypes", "IFCWALL", "--schemas", kSchemas});
    EXPECT_EQ(walls.exitCode, 0) << walls.err;
    const ProcessRun plain = runWithoutSchemas({"find", file, "IFCWALL", "IFCWALLSTANDARDCASE"});
    // Two empty outputs would be equal too, so there must be something to compare first.
    EXPECT_FALSE(walls.out.empty());
    EXPECT_EQ(walls.out, plain.out);
}

#endif // _WIN32

} // namespace
