// The schema check: each rule on a small schema of our own (a fault at its line and column, with
// its severity and the attribute it is about), tricky records it must leave alone, --strict, the
// front end's --json, and every corpus file against its schema with what was read and judged.

#include "step/check/schemacheck.h"

#include "gtestsupport.h"
#include "steptest.h"

#include "step/check/check.h"
#include "step/schema/schemasearch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::schema;
using namespace kelvornis::test;
using namespace kelvornis::step::test;

namespace {

const std::string kSchemas = KELVORNIS_SCHEMAS_DIR;
const std::string kCorpus = KELVORNIS_CORPUS_DIR;

constexpr const char *kSchemaText = R"(
SCHEMA test_schema '{1 0 10303 999 1 1 1}';
TYPE label = STRING; END_TYPE;
TYPE code = STRING (3) FIXED; END_TYPE;
TYPE short_text = STRING (5); END_TYPE;
TYPE flags = BINARY (8); END_TYPE;
TYPE length = REAL; END_TYPE;
TYPE count_measure = INTEGER; END_TYPE;
TYPE colour = ENUMERATION OF (red, green); END_TYPE;
TYPE more_colour = EXTENSIBLE ENUMERATION OF (cyan); END_TYPE;
TYPE extra_colour = ENUMERATION BASED_ON more_colour WITH (magenta); END_TYPE;
TYPE measure_select = SELECT (length, count_measure); END_TYPE;
TYPE thing_select = SELECT (point, measure_select); END_TYPE;
TYPE outer_select = SELECT (thing_select, label); END_TYPE;
TYPE points = LIST [2:?] OF point; END_TYPE;
ENTITY item ABSTRACT SUPERTYPE; name : label; END_ENTITY;
ENTITY point SUBTYPE OF (item); x : REAL; y : OPTIONAL REAL; END_ENTITY;
ENTITY special_point SUBTYPE OF (point); END_ENTITY;
ENTITY line SUBTYPE OF (item); start : point; finish : point; END_ENTITY;
ENTITY polyline SUBTYPE OF (item); vertices : points; END_ENTITY;
ENTITY holder;
  value : outer_select; flag : BOOLEAN; state : LOGICAL; c : colour; mc : more_colour;
  n : NUMBER; i : INTEGER;
END_ENTITY;
ENTITY grid;
  rows : LIST [1:2] OF LIST [2:2] OF REAL; cells : ARRAY [1:3] OF OPTIONAL INTEGER;
  tags : SET [0:?] OF code; bits : flags; note : short_text;
END_ENTITY;
ENTITY circle SUBTYPE OF (item); radius : length; DERIVE area : REAL := radius * radius;
END_ENTITY;
ENTITY unit_circle SUBTYPE OF (circle); DERIVE SELF\circle.radius : length := 1.0; END_ENTITY;
ENTITY a_part; p : INTEGER; END_ENTITY;
ENTITY b_part SUBTYPE OF (a_part); q : REAL; END_ENTITY;
ENTITY c_part SUBTYPE OF (a_part); r : label; END_ENTITY;
ENTITY d_part SUBTYPE OF (a_part); DERIVE SELF\a_part.p : INTEGER := 3; END_ENTITY;
END_SCHEMA;
)";

const SchemaFile &testSchemaFile()
{
    static const SchemaFile file = readExpress(std::string(kSchemaText));
    return file;
}

const Schema &testSchema()
{
    return testSchemaFile().schemas.at(0);
}

// Records every case refers to, on lines 8 to 10; the case's record is on line 11.
constexpr const char *kPrelude = "#1=POINT('p',1.,2.);\n"
                                 "#2=SPECIAL_POINT('s',1.,$);\n"
                                 "#3=LINE('l',#1,#2);\n";
constexpr std::uint64_t kCaseLine = kHeaderLines + 4;

// "line:column severity fault attribute position" (- for none) for each diagnostic of the check.
std::vector<std::string> judged(const Records &records, const Schema &schema,
                                std::string_view fileSchema = {}, bool strict = false)
{
    const SchemaJudge judge(schema, fileSchema);
    CheckOptions options;
    options.schema = &judge;
    options.strict = strict;
    const CheckReport report = check(records, options);
    std::vector<std::string> out;
    for (const Diagnostic &d : report.shown) {
        const SchemaFields f = schemaFieldsOf(d.fault);
        auto arg = [&](int i) {
            return i < 0 || static_cast<std::size_t>(i) >= d.arguments.size()
                       ? std::string("-")
                       : englishArgument(d.arguments[static_cast<std::size_t>(i)]);
        };
        out.push_back(std::to_string(d.line.value()) + ":" + std::to_string(d.column) + " "
                      + (d.severity == Severity::Error ? "error " : "warning ") + faultCode(d.fault)
                      + " " + arg(f.attribute) + " " + arg(f.position));
    }
    EXPECT_EQ(report.errors + report.warnings, report.shown.size() + report.notShown);
    return out;
}

struct FaultCase
{
    const char *what;
    const char *record;
    // Where each diagnostic is: the first byte of this text in the record (the record's column
    // counted from there), and the rest of its line as judged() writes it.
    std::vector<std::pair<const char *, const char *>> expected;
};

const FaultCase kFaultCases[] = {
    {"entity not in the schema", "#10=NOPE(1);", {{"NOPE", "error schema_entity_unknown - -"}}},
    {"abstract entity on its own",
     "#10=ITEM('x');",
     {{"ITEM", "error schema_abstract_entity - -"}}},
    {"too few values", "#10=POINT('p',1.);", {{")", "error schema_too_few_values y 3"}}},
    {"too many values", "#10=POINT('p',1.,2.,3.);", {{"3.", "error schema_too_many_values - 4"}}},
    {"'$' for an attribute that is not optional",
     "#10=POINT('p',$,2.);",
     {{"$", "warning schema_omitted_not_optional x 2"}}},
    {"'*' for an attribute that is not derived",
     "#10=POINT('p',*,2.);",
     {{"*", "error schema_derived_not_derived x 2"}}},
    {"a value where a subtype derives the attribute",
     "#10=UNIT_CIRCLE('c',2.);",
     {{"2.", "warning schema_value_where_derived radius 2"}}},
    {"an integer where a real is declared",
     "#10=POINT('p',1,2.);",
     {{"1,", "warning schema_integer_for_real x 2"}}},
    {"a string where a real is declared",
     "#10=POINT('p','a',2.);",
     {{"'a'", "error schema_wrong_value x 2"}}},
    {"a real where an integer is declared",
     "#10=HOLDER(#1,.T.,.U.,.RED.,.CYAN.,1,2.5);",
     {{"2.5", "error schema_wrong_value i 7"}}},
    {"an integer where a string is declared",
     "#10=POINT(5,1.,2.);",
     {{"5", "error schema_wrong_value name 1"}}},
    {"'.U.' where a BOOLEAN is declared",
     "#10=HOLDER(#1,.U.,.U.,.RED.,.CYAN.,1,2);",
     {{".U.,.U.", "error schema_wrong_value flag 2"}}},
    {"not an item of the enumeration",
     "#10=HOLDER(#1,.T.,.U.,.BLUE.,.CYAN.,1,2);",
     {{".BLUE.", "error schema_not_enumeration_item c 4"}}},
    {"a reference to a record of another entity",
     "#10=LINE('l',#1,#3);",
     {{"#3", "error schema_wrong_entity finish 3"}}},
    {"a reference where a number is declared",
     "#10=POINT('p',#1,2.);",
     {{"#1,", "error schema_wrong_value x 2"}}},
    {"a list longer than its bound",
     "#10=GRID(((1.,2.),(1.,2.),(1.,2.)),(1,2,3),(),\"0FF\",'a');",
     {{"((1.", "error schema_aggregate_size rows 1"}}},
    {"a nested list shorter than its bound",
     "#10=GRID(((1.,2.),(1.)),(1,2,3),(),\"0FF\",'a');",
     {{"(1.))", "error schema_aggregate_size rows 1"}}},
    {"an array without all its elements",
     "#10=GRID(((1.,2.)),(1,2),(),\"0FF\",'a');",
     {{"(1,2)", "error schema_aggregate_size cells 2"}}},
    {"a list through a defined type shorter than its bound",
     "#10=POLYLINE('p',(#1));",
     {{"(#1)", "error schema_aggregate_size vertices 2"}}},
    {"'$' in an aggregate of no optional elements",
     "#10=GRID(((1.,$)),(1,2,3),(),\"0FF\",'a');",
     {{"$", "error schema_wrong_value rows 1"}}},
    {"a string wider than declared",
     "#10=GRID(((1.,2.)),(1,2,3),(),\"0FF\",'abcdef');",
     {{"'abcdef'", "warning schema_string_width note 5"}}},
    {"a fixed string of another width",
     "#10=GRID(((1.,2.)),(1,2,3),('ab'),\"0FF\",'a');",
     {{"'ab'", "warning schema_string_width tags 3"}}},
    {"a binary wider than declared",
     "#10=GRID(((1.,2.)),(1,2,3),(),\"0FFF\",'a');",
     {{"\"0FFF\"", "warning schema_binary_width bits 4"}}},
    {"a typed parameter where no select is declared",
     "#10=POINT('p',LENGTH(1.),2.);",
     {{"LENGTH", "warning schema_typed_not_select x 2"}}},
    {"a typed parameter of a type not in the select",
     "#10=HOLDER(COLOUR(.RED.),.T.,.U.,.RED.,.CYAN.,1,2);",
     {{"COLOUR", "error schema_not_select_type value 1"}}},
    {"a select's value without its type",
     "#10=HOLDER(1.5,.T.,.U.,.RED.,.CYAN.,1,2);",
     {{"1.5", "warning schema_untyped_select value 1"}}},
    {"a select's typed value of the wrong kind",
     "#10=HOLDER(COUNT_MEASURE(1.5),.T.,.U.,.RED.,.CYAN.,1,2);",
     {{"1.5", "error schema_wrong_value value 1"}}},
    {"a select's reference to a record of no member",
     "#10=HOLDER(#3,.T.,.U.,.RED.,.CYAN.,1,2);",
     {{"#3", "error schema_wrong_entity value 1"}}},
    // Blanks and line breaks between values are read as they are in the file, not only in the
    // plainest writing.
    {"a reference to another entity, values spaced out",
     "#10=LINE( 'l' , #1 , #3\n);",
     {{"#3", "error schema_wrong_entity finish 3"}}},
    {"a fixed string of another width, lists spaced out",
     "#10=GRID( ( (1.,2.) ) , (1, 2, 3) , ( 'ab' ) ,\"0FF\",\r\n'a');",
     {{"'ab'", "warning schema_string_width tags 3"}}},
    {"an integer where a real is declared, in a nested list",
     "#10=GRID(((1.,2)),(1,2,3),(),\"0FF\",'a');",
     {{"2)", "warning schema_integer_for_real rows 1"}}},
    {"a complex instance out of alphabetical order",
     "#10=(B_PART(2.)A_PART(1));",
     {{"A_PART", "warning schema_complex_order - -"}}},
    {"a complex instance without a supertype part",
     "#10=(B_PART(2.)C_PART('x'));",
     {{"B_PART", "error schema_complex_supertype_missing - -"}}},
    {"a complex instance with a part the schema lacks",
     "#10=(A_PART(1)B_PART(2.)ZZZ_PART());",
     {{"A_PART", "error schema_entity_unknown - -"}}},
    {"a complex instance's part with a value of the wrong type",
     "#10=(A_PART(1.5)B_PART(2.));",
     {{"1.5", "error schema_wrong_value p 1"}}},
    {"a complex instance's part with a value too many",
     "#10=(A_PART(1)B_PART(2.,3.));",
     {{"3.", "error schema_too_many_values - 2"}}},
};

class SchemaFaults : public ::testing::TestWithParam<FaultCase>
{};

TEST_P(SchemaFaults, AtTheValueWithItsAttribute)
{
    const FaultCase &c = GetParam();
    ASSERT_EQ(testSchemaFile().errors, 0u);
    const Records records = readText(inData(std::string(kPrelude) + c.record));
    ASSERT_EQ(records.errorCount(), 0u) << describeDiagnostics(records).front();
    std::vector<std::string> expected;
    const std::string record = c.record;
    for (const auto &[at, rest] : c.expected) {
        const std::size_t column = record.find(at);
        ASSERT_NE(column, std::string::npos) << at;
        expected.push_back(std::to_string(kCaseLine) + ":" + std::to_string(column + 1) + " "
                           + rest);
    }
    EXPECT_EQ(judged(records, testSchema()), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rules, SchemaFaults, ::testing::ValuesIn(kFaultCases));

TEST(SchemaCheck, LegalTrickyRecordsHaveNoDiagnostic)
{
    const char *records[] = {
        // a select's value of a defined type, typed; through a select of selects too
        "#10=HOLDER(LABEL('x'),.T.,.U.,.RED.,.CYAN.,1,2);",
        "#11=HOLDER(LENGTH(2.5),.F.,.T.,.GREEN.,.CYAN.,1.5,-2);",
        "#12=HOLDER(COUNT_MEASURE(3),.F.,.F.,.GREEN.,.CYAN.,1,2);",
        // an entity reached through a select of selects, and a subtype of it
        "#13=HOLDER(#1,.T.,.U.,.RED.,.MAGENTA.,1,2);",
        "#14=HOLDER(#2,.T.,.U.,.RED.,.CYAN.,1,2);",
        // a subtype where its supertype is declared
        "#15=LINE('l',#2,#2);",
        "#16=POLYLINE('p',(#1,#2,#1));",
        // a derived attribute written '*', also in a complex instance's part
        "#17=UNIT_CIRCLE('c',*);",
        "#18=(A_PART(*)D_PART());",
        // complex instances in alphabetical order
        "#19=(A_PART(1)B_PART(2.)C_PART('x'));",
        "#20=(A_PART(1)B_PART(2.));",
        // nested lists at their bounds, an array of optional elements, widths at their bounds
        "#21=GRID(((1.,2.),(3.,4.)),(1,$,3),('abc','XYZ'),\"0FF\",'abcde');",
        "#22=GRID(((1.,2.)),($,$,$),(),\"3F\",'');",
        // OPTIONAL left out
        "#23=POINT('p',1.,$);",
        // blanks and line breaks between values
        "#24=GRID( ( (1. , 2.E-3) ,\n(3.,4.) ) ,( 1 ,$,3),( 'abc' ),\"0FF\" , '' ) ;",
        "#25=HOLDER( #1 , .T. , .U. , .RED. ,\r\n.CYAN. , 1 , -2 );",
    };
    std::string body = kPrelude;
    for (const char *r : records)
        body += std::string(r) + "\n";
    const Records file = readText(inData(body));
    ASSERT_EQ(file.errorCount(), 0u);
    EXPECT_EQ(judged(file, testSchema()), std::vector<std::string>());
}

TEST(SchemaCheck, AnEntityOfANewerEditionIsAWarningEvenWhenStrict)
{
    const Records records = readText(inData(std::string(kPrelude) + "#10=NOPE(1);"));
    const std::string at = std::to_string(kCaseLine) + ":5 ";
    // The schema file is of edition 1; a file of edition 2 may hold what edition 1 lacks.
    EXPECT_EQ(judged(records, testSchema(), "TEST_SCHEMA { 1 0 10303 999 2 1 1 }", true),
              std::vector<std::string>{at + "warning schema_entity_of_newer_edition - -"});
    EXPECT_EQ(judged(records, testSchema(), "TEST_SCHEMA { 1 0 10303 999 1 1 1 }", true),
              std::vector<std::string>{at + "error schema_entity_unknown - -"});
    EXPECT_EQ(judged(records, testSchema(), "TEST_SCHEMA", false),
              std::vector<std::string>{at + "error schema_entity_unknown - -"});
}

TEST(SchemaCheck, StrictRaisesTheDeparturesButNotTheLegalOnes)
{
    const Records records = readText(
        inData(std::string(kPrelude) + "#10=POINT('p',1,$);\n" + "#11=(B_PART(2.)A_PART(1));"));
    EXPECT_EQ(judged(records, testSchema(), {}, true),
              (std::vector<std::string>{"11:15 error schema_integer_for_real x 2",
                                        "12:16 error schema_complex_order - -"}));
    const SchemaJudge judge(testSchema());
    CheckOptions options;
    options.schema = &judge;
    options.limit = 1;
    const CheckReport report = check(records, options);
    EXPECT_EQ(report.shown.size(), 1u);
    EXPECT_EQ(report.warnings, 2u);
    EXPECT_EQ(report.notShown, 1u);
}

TEST(SchemaCheck, EditionsOfObjectIdentifiers)
{
    const std::pair<const char *, int> cases[] = {
        {"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }", 3},
        {"{1 0 10303 442 1 1 4}", 1},
        {"AUTOMOTIVE_DESIGN { 1 2 10303 214 -1 1 3 2}", 0},
        {"AUTOMOTIVE_DESIGN { 1 2 10303 214 0 1 1 1 }", 0},
        {"AUTOMOTIVE_DESIGN", 0},
        {"{ 10303 }", 0},
        {"{ 1 0 10303 214 2", 2},
    };
    for (const auto &[text, edition] : cases)
        EXPECT_EQ(editionOf(text), edition) << text;
}

TEST(SchemaCheck, ManyRecordsOverThreadsKeepTheFirstInTextOrder)
{
    // Enough records for several parts; every tenth one faulty.
    std::string body = kPrelude;
    constexpr int kRecords = 60000;
    for (int i = 0; i < kRecords; ++i)
        body += "#" + std::to_string(100 + i) + "=POINT('p'," + (i % 10 == 0 ? "1" : "1.")
                + ",2.);\n";
    const Records records = readText(inData(body));
    const SchemaJudge judge(testSchema());
    const RecordJudge::Result all = judge.judge(records, 1000000, false);
    EXPECT_EQ(all.warnings, static_cast<std::size_t>(kRecords / 10));
    ASSERT_EQ(all.diagnostics.size(), all.warnings);
    EXPECT_TRUE(std::is_sorted(
        all.diagnostics.begin(), all.diagnostics.end(),
        [](const Diagnostic &a, const Diagnostic &b) { return a.offset < b.offset; }));
    const RecordJudge::Result few = judge.judge(records, 5, false);
    ASSERT_EQ(few.diagnostics.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(few.diagnostics[i].offset, all.diagnostics[i].offset);
}

// ---- kelvornis-cli check --schema ----

class SchemaCheckCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path()
              / ("kelvornis-schemacheck-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        writeFile((dir / "test.exp").string(), kSchemaText);
        step = (dir / "t.stp").string();
        writeFile(step, inData(std::string(kPrelude) + "#10=LINE('l',#1,#3);"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::string step;
};

TEST_F(SchemaCheckCli, JsonCarriesRecordAttributeAndPosition)
{
    const ProcessRun run = runCli({"check", step, "--schemas", dir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["schema"]["name"], "test_schema");
    ASSERT_EQ(j["diagnostics"].size(), 1u);
    const auto &d = j["diagnostics"][0];
    EXPECT_EQ(d["fault"], "schema_wrong_entity");
    EXPECT_EQ(d["record"], 10);
    EXPECT_EQ(d["attribute"], "finish");
    EXPECT_EQ(d["position"], 3);
    EXPECT_EQ(d["line"], kCaseLine);
    EXPECT_EQ(d["column"], 17);
}

TEST_F(SchemaCheckCli, SchemaGivenSearchedOrMissing)
{
    // --schema FILE forces the schema; --schema before the STEP file searches for it.
    const ProcessRun given = runCli({"check", "--schema", (dir / "test.exp").string(), step});
    EXPECT_EQ(given.exitCode, 1) << given.err;
    EXPECT_NE(given.out.find(":17: error: #10 finish (attribute 3 of line) refers to #3, which "
                             "is LINE, not point"),
              std::string::npos)
        << given.out;
    EXPECT_NE(given.out.find("(schema test_schema from "), std::string::npos) << given.out;

    const ProcessRun searched = runCli({"check", "--schemas", dir.string(), "--schema", step});
    EXPECT_EQ(searched.exitCode, 1) << searched.err;
    EXPECT_EQ(searched.out, given.out);

    // Without it: which schema was looked for and where, and no check made.
    const std::string empty = (dir / "none").string();
    std::filesystem::create_directories(empty);
#ifndef _WIN32
    // (A child prepared with its own environment is POSIX only; Windows has no system data
    // directories to keep out.)
    const ProcessRun missing = runCli({"check", step, "--schemas", empty},
                                      [] { ::setenv("XDG_DATA_DIRS", "/nonexistent", 1); });
#else
    const ProcessRun missing = runCli({"check", step, "--schemas", empty});
#endif
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("TEST_SCHEMA"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find(empty), std::string::npos) << missing.err;

    // Without --schema, check is as it was.
    const ProcessRun plain = runCli({"check", step});
    EXPECT_EQ(plain.exitCode, 0) << plain.out;
    EXPECT_EQ(plain.out.find("schema"), std::string::npos) << plain.out;
}

// ---- the corpus ----

// Each file against the schema its FILE_SCHEMA names; the counts of each fault found. Every
// error below was read in the file and in the schema and judged real:
// - bug31670_russian.stp: styled_item.item is a representation_item in AUTOMOTIVE_DESIGN (a
//   later schema's select allows a representation); the file's 8 styled items name
//   ADVANCED_BREP_SHAPE_REPRESENTATION records.
// - linkrods.step, screw.step: MECHANICAL_CONTEXT is config_control_design's, not declared in
//   AUTOMOTIVE_DESIGN (its context is product_context).
// - nist_ftc_08_asme1_ap242-2.stp: INTEGER_REPRESENTATION_ITEM('number of facets',3388.) and
//   128 more write reals where int_literal's the_value is INTEGER.
// The warnings: arm.step leaves the mandatory names of 126 item_defined_transformation,
// representation_relationship and product_definition_shape records out ('$'); trj5 writes its
// trimmed curves' parameters untyped ((0.0) for (PARAMETER_VALUE(0.0))), which readers take as
// the one member of trimming_select a real can be.
struct CorpusCase
{
    const char *file;
    std::map<std::string, std::size_t> faults; // schema faults only
};

const CorpusCase kCorpusCases[] = {
    {"4040_base_mount.step", {}},
    {"arm.step", {{"schema_omitted_not_optional", 378}}},
    {"bug25045_ick_0433.stp", {}},
    {"bug31670_russian.stp", {{"schema_wrong_entity", 8}}},
    {"bug33398.step", {}},
    {"linkrods.step", {{"schema_entity_unknown", 1}}},
    {"nist_ftc_08_asme1_ap242-2.stp", {{"schema_wrong_value", 129}}},
    {"screw.step", {{"schema_entity_unknown", 1}}},
    {"tr10_r0901_ec.stp", {}},
    {"trj5_d3-tc-214.stp", {{"schema_untyped_select", 48}}},
    {"SimpleWall.ifc", {}},
};

TEST(SchemaCheckCorpus, EveryFileAgainstItsSchema)
{
    if (!std::filesystem::is_directory(kSchemas) || !std::filesystem::is_directory(kCorpus))
        GTEST_SKIP() << "no corpus or schema files";
    for (const CorpusCase &c : kCorpusCases) {
        SCOPED_TRACE(c.file);
        const Records records = Records::read(Document::open(kCorpus + "/" + c.file));
        SchemaSearch search;
        search.directories = {kSchemas};
        search.environment = [](const char *) { return std::optional<std::string>(); };
        const FoundSchema found = findSchema(records.header().schemas, search);
        const SchemaJudge judge(*found.schema, found.name);
        const RecordJudge::Result result = judge.judge(records, 100000, false);
        std::map<std::string, std::size_t> faults;
        for (const Diagnostic &d : result.diagnostics)
            ++faults[faultCode(d.fault)];
        EXPECT_EQ(faults, c.faults);
        EXPECT_EQ(result.errors + result.warnings, result.diagnostics.size());
    }
}

} // namespace
