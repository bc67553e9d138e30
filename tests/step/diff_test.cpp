// Comparing two files by content: the engine on small files, and kelvornis-cli diff on copies
// of the corpus that say the same with other bytes, or change one surface or one product.

#include "rewritten.h"
#include "step/graph/structuraldiff.h"
#include "steptest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvornis::step::test {
namespace {

using kelvornis::test::runCli;
using kelvornis::test::TempDir;

// "changed #1->#1", "removed #3", "added #4": the entries in order.
std::vector<std::string> describeDiff(const std::string &textA, const std::string &textB)
{
    const Records a = readText(inData(textA));
    const Records b = readText(inData(textB));
    const StructuralHashes ha = StructuralHashes::compute(a);
    const StructuralHashes hb = StructuralHashes::compute(b);
    const StructuralDiff diff = compareStructures(a, ha, b, hb);
    std::vector<std::string> out;
    for (const DiffEntry &e : diff.entries) {
        static const char *const kNames[] = {"changed", "below", "removed", "added"};
        std::string s = kNames[static_cast<int>(e.change)];
        if (e.a != kUndefined)
            s += " #" + std::to_string(a.number(e.a).value());
        if (e.a != kUndefined && e.b != kUndefined)
            s += "->";
        if (e.b != kUndefined)
            s += (e.a != kUndefined ? "#" : " #") + std::to_string(b.number(e.b).value());
        out.push_back(s);
    }
    for (const DuplicateCount &d : diff.duplicates)
        out.push_back("duplicates " + d.type + " " + std::to_string(d.a) + ":"
                      + std::to_string(d.b));
    return out;
}

struct DiffCase
{
    const char *name;
    const char *a;
    const char *b;
    std::vector<std::string> expected;
};

class DiffCases : public ::testing::TestWithParam<DiffCase>
{};

TEST_P(DiffCases, EntriesAsExpected)
{
    EXPECT_EQ(describeDiff(GetParam().a, GetParam().b), GetParam().expected);
}

const DiffCase kDiffCases[] = {
    {"Renumbered", "#1=F(#2,#3);#2=B(1);#3=S(1.);", "#9=S(1.0);#7=F(#8,#9);#8=B(1);", {}},
    // The face keeps its bound, its surface changed: both paired, through the matched bound.
    {"SurfaceChanged",
     "#1=F(#2,#3);#2=B(1);#3=S(1.);",
     "#7=F(#8,#9);#8=B(1);#9=S(2.);",
     {"below #1->#7", "changed #3->#9"}},
    {"FlagChanged", "#1=F(#2,.T.);#2=B(1);", "#1=F(#2,.F.);#2=B(1);", {"changed #1->#1"}},
    {"RemovedAndAdded",
     "#1=L((#2,#3));#2=P(1.);#3=P(2.);",
     "#1=L((#2,#4));#2=P(1.);#4=Q(5);",
     {"below #1->#1", "removed #3", "added #4"}},
    // A record written twice in one file is the same model.
    {"Duplicates", "#1=L(#2,#3);#2=P(1.);#3=P(1.);", "#1=L(#2,#2);#2=P(1.);", {"duplicates P 2:1"}},
    // Paired downwards from paired users, at the same place.
    {"ChainChanged",
     "#1=R(#2,#5);#2=M(#3);#3=N(#4);#4=P(1.);#5=C(0);",
     "#1=R(#2,#5);#2=M(#3);#3=N(#4);#4=P(3.);#5=C(0);",
     {"below #1->#1", "below #2->#2", "below #3->#3", "changed #4->#4"}},
    {"CycleRenumbered", "#1=A(#2,1.);#2=B(#1);", "#4=B(#8);#8=A(#4,1.E0);", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiffCases, ::testing::ValuesIn(kDiffCases),
                         [](const auto &c) { return std::string(c.param.name); });

std::vector<std::string> diffedFiles()
{
    return kelvornis::test::corpusParameters(KELVORNIS_CORPUS_DIR, {".stp", ".step"});
}

nlohmann::json diffJson(const std::string &a, const std::string &b, int expectedExit)
{
    const auto run = runCli({"diff", a, b, "--json"});
    EXPECT_EQ(run.exitCode, expectedExit) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::json::parse(run.out);
}

// Sum of the counts of one kind of change over the other records' types.
std::size_t typeCount(const nlohmann::json &j, const std::string &change)
{
    std::size_t n = 0;
    for (const auto &t : j["types"])
        n += t[change].get<std::size_t>();
    return n;
}

class CorpusDiff : public kelvornis::test::CorpusFileTest
{
protected:
    std::string source() const { return kelvornis::test::requiredText(GetParam()); }
    TempDir dir;
};

// Renumbered, reordered and renoted: nothing to report, exit 0 (the cycles of trj5_d3 too).
TEST_P(CorpusDiff, RewrittenCopyIsEqual)
{
    const std::string copy = dir.path("copy.stp");
    kelvornis::test::writeFile(copy, rewritten(source(), {true, true, true}).text);
    const auto run = runCli({"diff", GetParam(), copy});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const nlohmann::json j = diffJson(GetParam(), copy, 0);
    EXPECT_TRUE(j["equal"].get<bool>());
    EXPECT_EQ(j["a"]["matched"], j["a"]["records"]);
}

// The radius of one face's cylinder changed (in a renumbered, reordered copy): exactly that
// face, with both its numbers and "surface", and the one cylinder among the other records.
TEST_P(CorpusDiff, ChangedRadiusReportsThatFace)
{
    const std::string text = source();
    const Records records = readText(text);
    const auto cylinderType = records.typeNamed("CYLINDRICAL_SURFACE");
    const auto faceType = records.typeNamed("ADVANCED_FACE");
    if (!cylinderType || !faceType)
        GTEST_SKIP() << "no cylinder faces";
    // A cylinder that is one face's surface.
    RecordIndex cylinder = kUndefined;
    RecordIndex face = kUndefined;
    for (RecordIndex r = 0; r < records.size() && cylinder == kUndefined; ++r) {
        if (records.type(r) != *cylinderType)
            continue;
        const auto users = records.referencedBy(r);
        std::size_t faces = 0;
        for (const RecordIndex u : users)
            faces += records.type(u) == *faceType;
        if (faces == 1) {
            cylinder = r;
            for (const RecordIndex u : users) {
                if (records.type(u) == *faceType)
                    face = u;
            }
        }
    }
    ASSERT_NE(cylinder, kUndefined);
    const ParameterView view = parametersOf(records, cylinder);
    std::uint32_t radius = 0;
    for (std::uint32_t i = 0; i < view.size(); ++i) {
        if (view[i].kind == ParamKind::Real)
            radius = i;
    }
    ASSERT_NE(radius, 0u);
    std::string changed = text;
    changed.replace(view[radius].begin, view[radius].end - view[radius].begin,
                    renotedReal(*view.real(radius) * 1.5));
    const RewrittenText copy = rewritten(changed, {true, true, false});
    const std::string path = dir.path("changed.stp");
    kelvornis::test::writeFile(path, copy.text);

    const nlohmann::json j = diffJson(GetParam(), path, 1);
    ASSERT_EQ(j["faces"].size(), 1u) << j["faces"].dump();
    const nlohmann::json &f = j["faces"][0];
    EXPECT_EQ(f["change"], "changed");
    EXPECT_EQ(f["a"], records.number(face).value());
    EXPECT_EQ(f["b"], copy.numbers[face]);
    EXPECT_EQ(f["what"], nlohmann::json::array({"surface"}));
    EXPECT_EQ(j["products"].size(), 0u);
    std::size_t cylinders = 0;
    for (const auto &t : j["types"]) {
        if (t["type"] == "CYLINDRICAL_SURFACE")
            cylinders = t["changed"];
    }
    EXPECT_EQ(cylinders, 1u);
    EXPECT_EQ(typeCount(j, "changed"), 1u) << j["types"].dump();
    EXPECT_EQ(typeCount(j, "removed") + typeCount(j, "added"), 0u) << j["types"].dump();
}

// One product renamed: that product, by id and both names, and no geometry.
TEST_P(CorpusDiff, RenamedProductReportsThatProduct)
{
    const std::string text = source();
    const Records records = readText(text);
    const auto productType = records.typeNamed("PRODUCT");
    if (!productType)
        GTEST_SKIP() << "no product";
    // A product whose content no other record repeats (identical products are one content,
    // and a renamed one of them would be a new content beside it).
    const StructuralHashes hashes = StructuralHashes::compute(records);
    std::map<std::uint64_t, std::size_t> times;
    for (RecordIndex r = 0; r < records.size(); ++r)
        ++times[hashes.of(r)];
    RecordIndex product = 0;
    while (product < records.size()
           && (records.type(product) != *productType || times[hashes.of(product)] != 1))
        ++product;
    if (product == records.size())
        GTEST_SKIP() << "every product is written more than once";
    const ParameterView view = parametersOf(records, product);
    const std::vector<std::uint32_t> attributes = view.children(view.entities()[0].list);
    ASSERT_GE(attributes.size(), 2u);
    const Parameter &name = view[attributes[1]];
    std::string changed = text;
    changed.replace(name.begin, name.end - name.begin, "'renamed by the test'");
    const RewrittenText copy = rewritten(changed, {true, false, true});
    const std::string path = dir.path("renamed.stp");
    kelvornis::test::writeFile(path, copy.text);

    const nlohmann::json j = diffJson(GetParam(), path, 1);
    ASSERT_EQ(j["products"].size(), 1u) << j["products"].dump();
    const nlohmann::json &p = j["products"][0];
    EXPECT_EQ(p["a"], records.number(product).value());
    EXPECT_EQ(p["b"], copy.numbers[product]);
    EXPECT_EQ(p["what"], nlohmann::json::array({"name"}));
    EXPECT_EQ(p["name"]["b"], "renamed by the test");
    EXPECT_EQ(p["id"]["a"], p["id"]["b"]);
    EXPECT_EQ(j["faces"].size(), 0u);
    EXPECT_EQ(j["solids"].size(), 0u);
    EXPECT_EQ(typeCount(j, "changed") + typeCount(j, "removed") + typeCount(j, "added"), 0u)
        << j["types"].dump();
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusDiff, ::testing::ValuesIn(diffedFiles()),
                         [](const auto &param) {
                             return kelvornis::test::fileTestName(param.param, true);
                         });

} // namespace
} // namespace kelvornis::step::test
