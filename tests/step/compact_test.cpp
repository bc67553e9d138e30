// Compacting: what merges and what does not, what --drop-unreferenced peels, and on the corpus
// that the compacted file is the same model (diff finds nothing but the merges, check is clean).

#include "step/graph/compact.h"
#include "steptest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kelvornis::step::test {
namespace {

using kelvornis::test::runCli;
using kelvornis::test::TempDir;

std::string compacted(const std::string &data, CompactOptions options)
{
    const Records records = readText(inData(data));
    const StructuralHashes hashes = StructuralHashes::compute(records);
    const CompactPlan plan = planCompaction(records, hashes, options);
    struct Sink
    {
        std::string text;
        void write(std::string_view bytes) { text.append(bytes); }
    } out;
    writeCompacted(records, plan, out);
    const std::size_t begin = out.text.find("DATA;\n") + 6;
    return out.text.substr(begin, out.text.find("ENDSEC;\nEND-ISO") - begin);
}

struct CompactCase
{
    const char *name;
    const char *data;
    bool drop;
    bool renumber;
    const char *expected;
};

class CompactCases : public ::testing::TestWithParam<CompactCase>
{};

TEST_P(CompactCases, WritesExpectedRecords)
{
    const CompactCase &c = GetParam();
    EXPECT_EQ(compacted(c.data, {c.drop, c.renumber}), c.expected);
}

const CompactCase kCompactCases[] = {
    // The second point says what the first does: its users point to the first.
    {"PointsMerged",
     "#1=LINE('',#2,#3);#2=CARTESIAN_POINT('',(0.,0.,0.));#3=VECTOR('',#4,1.);"
     "#4=DIRECTION('',(1.,0.,0.));#5=CARTESIAN_POINT('',(0.,0.,0.E0));#6=LINE('',#5,#3);",
     false, false,
     "#1=LINE('',#2,#3);\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=VECTOR('',#4,1.);\n"
     "#4=DIRECTION('',(1.,0.,0.));\n"},
    // Equal lines merge only once their points have: the result references the same records.
    {"ChainsMergeBottomUp",
     "#10=LINE('',#11,#12);#11=CARTESIAN_POINT('',(1.,2.,3.));#12=VECTOR('',#13,1.);"
     "#13=DIRECTION('',(0.,0.,1.));#20=LINE('',#21,#22);#21=CARTESIAN_POINT('',(1.,2.,3.));"
     "#22=VECTOR('',#23,1.);#23=DIRECTION('',(0.,0.,1.));#30=EDGE(#10,#20);",
     false, true,
     "#1=LINE('',#2,#3);\n#2=CARTESIAN_POINT('',(1.,2.,3.));\n#3=VECTOR('',#4,1.);\n"
     "#4=DIRECTION('',(0.,0.,1.));\n#5=EDGE(#1,#1);\n"},
    // Products and topology have an identity of their own: equal ones stay apart.
    {"IdentitiesKept",
     "#1=PRODUCT('p','p','',(#3));#2=PRODUCT('p','p','',(#3));#3=PRODUCT_CONTEXT('',#4,'');"
     "#4=APPLICATION_CONTEXT('');#5=VERTEX_POINT('',#6);#6=CARTESIAN_POINT('',(0.,0.,0.));"
     "#7=VERTEX_POINT('',#6);",
     false, false,
     "#1=PRODUCT('p','p','',(#3));\n#2=PRODUCT('p','p','',(#3));\n"
     "#3=PRODUCT_CONTEXT('',#4,'');\n#4=APPLICATION_CONTEXT('');\n#5=VERTEX_POINT('',#6);\n"
     "#6=CARTESIAN_POINT('',(0.,0.,0.));\n#7=VERTEX_POINT('',#6);\n"},
    // Two curves equal in content whose representations are two records (equal, but no values
    // to merge) stay apart: the result would reference other records than one of them did.
    {"DifferentTargetsStayApart",
     "#1=PCURVE('',#3,#5);#2=PCURVE('',#3,#6);#3=PLANE('',#4);"
     "#4=AXIS2_PLACEMENT_3D('',#7,$,$);#5=DEFINITIONAL_REPRESENTATION('',(),#8);"
     "#6=DEFINITIONAL_REPRESENTATION('',(),#8);#7=CARTESIAN_POINT('',(0.,0.,0.));"
     "#8=GEOMETRIC_REPRESENTATION_CONTEXT(2);",
     false, false,
     "#1=PCURVE('',#3,#5);\n#2=PCURVE('',#3,#6);\n#3=PLANE('',#4);\n"
     "#4=AXIS2_PLACEMENT_3D('',#7,$,$);\n#5=DEFINITIONAL_REPRESENTATION('',(),#8);\n"
     "#6=DEFINITIONAL_REPRESENTATION('',(),#8);\n#7=CARTESIAN_POINT('',(0.,0.,0.));\n"
     "#8=GEOMETRIC_REPRESENTATION_CONTEXT(2);\n"},
    // A placement nothing uses goes, and with it its point and direction; a product nothing
    // uses stays, and so does what it uses.
    {"DropUnreferencedPeels",
     "#1=AXIS2_PLACEMENT_3D('',#2,#3,$);#2=CARTESIAN_POINT('',(0.,0.,0.));"
     "#3=DIRECTION('',(0.,0.,1.));#4=PRODUCT('p','p','',(#5));#5=PRODUCT_CONTEXT('',#6,'');"
     "#6=APPLICATION_CONTEXT('');#7=CARTESIAN_POINT('',(1.,1.,1.));#8=STYLED_ITEM('',(),#7);",
     true, true,
     "#1=PRODUCT('p','p','',(#2));\n#2=PRODUCT_CONTEXT('',#3,'');\n"
     "#3=APPLICATION_CONTEXT('');\n#4=CARTESIAN_POINT('',(1.,1.,1.));\n"
     "#5=STYLED_ITEM('',(),#4);\n"},
    // Two members of one cycle may say the same: merging them would make another cycle.
    {"CyclesKept", "#1=CARTESIAN_POINT(#2);#2=CARTESIAN_POINT(#1);", false, false,
     "#1=CARTESIAN_POINT(#2);\n#2=CARTESIAN_POINT(#1);\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompactCases, ::testing::ValuesIn(kCompactCases),
                         [](const auto &c) { return std::string(c.param.name); });

class CorpusCompact : public kelvornis::test::CorpusFileTest
{
protected:
    TempDir dir;
};

// The compacted file says what the source says: diff finds every record of it in the source
// and nothing but merges (exit 0), check is as clean, and the file is no bigger.
TEST_P(CorpusCompact, CompactedFileIsTheSameModel)
{
    const std::string out = dir.path("compact.stp");
    const auto run = runCli({"compact", GetParam(), "--output", out, "--renumber"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("bytes "), std::string::npos) << run.out;
    const auto diff = runCli({"diff", GetParam(), out, "--json"});
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
    EXPECT_EQ(runCli({"check", out}).exitCode, runCli({"check", GetParam()}).exitCode);
    EXPECT_LE(std::filesystem::file_size(out), std::filesystem::file_size(GetParam()));

    // Dropping what nothing uses removes records of those types only.
    const auto dropped = runCli({"compact", GetParam(), "--output", out, "--drop-unreferenced"});
    ASSERT_EQ(dropped.exitCode, 0) << dropped.err;
    const auto after = runCli({"diff", GetParam(), out, "--json"});
    const nlohmann::json j = nlohmann::json::parse(after.out);
    for (const char *group : {"products", "solids", "shells", "faces"})
        EXPECT_EQ(j[group].size(), 0u) << group;
    for (const auto &t : j["types"]) {
        EXPECT_TRUE(isDroppableType(t["type"].get<std::string>())) << t.dump();
        EXPECT_EQ(t["changed"], 0) << t.dump();
        EXPECT_EQ(t["changed_below"], 0) << t.dump();
        EXPECT_EQ(t["added"], 0) << t.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorpusCompact,
    ::testing::ValuesIn(kelvornis::test::corpusParameters(KELVORNIS_CORPUS_DIR, {".stp", ".step"})),
    [](const auto &param) { return kelvornis::test::fileTestName(param.param, true); });

// Where the references stand in a record's bytes, found by the search for '#' or by the
// tokenizer: the same places and numbers whatever the record holds.
TEST(Compact, LocatesReferencesAsTheTokenizerReadsThem)
{
    const char *const kRecords[] = {
        "#1=A(#2,(#3,#44),$);",
        "#1 = A ( #2 , #3 ) ;",
        "#1=A('#9',#2,'it''s #8',#3);",
        "#1=A('caf\\X\\E9 #7',#2);",     // a directive: the tokenizer's path
        "#1=A(/* #5 */#2,#3 /* #6 */);", // comments
        "#1=A(#2\t,\t#3);",
        "#1=A(\"0#1\",#2);",                   // a binary, malformed around a '#'
        "#1=A(<http://x/#4>,#2);",             // a resource
        "#1=A(#,#ABC,#2);",                    // no digits, a constant's name
        "#1=A(#123456789012345678901234,#2);", // beyond 64 bits
        "#1=A(#2 /* c */ = #3);",              // '=' after a comment
        "#1=A(#2);#3=B(#4);",                  // a second record's name in the bytes
        "#1=A('\xC3\xA9',#2);",                // bytes from 0x80 on in a string
        "#1=A('unclosed,#2);",
    };
    std::vector<ReferenceAt> located;
    for (const std::string_view bytes : kRecords) {
        locateReferences(bytes, located);
        const std::vector<ReferenceAt> expected = referencesIn(bytes);
        ASSERT_EQ(located.size(), expected.size()) << bytes;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(located[k].offset, expected[k].offset) << bytes;
            EXPECT_EQ(located[k].number, expected[k].number) << bytes;
        }
    }
}

TEST(Compact, RefusesFaultyFilesAndItsInput)
{
    TempDir dir;
    const std::string in = dir.path("in.stp");
    kelvornis::test::writeFile(in, inData("#1=CARTESIAN_POINT('',(0.,0.,0.));#1=P(;"));
    const auto faulty = runCli({"compact", in, "--output", dir.path("out.stp")});
    EXPECT_EQ(faulty.exitCode, 1);
    EXPECT_NE(faulty.err.find("not compacted"), std::string::npos) << faulty.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.stp")));
    const auto self = runCli({"compact", in, "--output", in});
    EXPECT_EQ(self.exitCode, 2) << self.err;
}

} // namespace
} // namespace kelvornis::step::test
