// What the front ends hand to step/ instead of checking it themselves: the surface census's
// options (kinds, unit and lengths by name and as written), extract's roots, missing numbers and
// output, and compact's refusals and counts. Each refusal leaves every file as it was.

#include "core/exceptions.h"
#include "step/graph/compactjob.h"
#include "step/graph/extractjob.h"
#include "step/model/surfacequery.h"
#include "steptest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace kelvornis::step::test {
namespace {

using kelvornis::test::TempDir;
using Code = EArgumentError::Code;

// Binary mode keeps CR LF and LF apart, so the comparisons below are byte for byte. A file that
// cannot be opened reads as "", the same as an empty one, so a missing file shows up where some
// text is expected.
std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on to read it. What the file held before is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

// The refusal that work throws: its code and arguments, or nothing when it throws none.
std::optional<std::pair<Code, std::vector<std::string>>> refusal(const std::function<void()> &work)
{
    // Just EArgumentError becomes a value here. Another exception passes through and fails the
    // calling test, so a different kind of failure is not mistaken for a refusal or for success.
    try {
        work();
    } catch (const EArgumentError &e) {
        return std::make_pair(e.code(), e.arguments());
    }
    return std::nullopt;
}

TEST(SurfaceQuery, KindsUnitAndLengthsBecomeTheCensusOptions)
{
    SurfaceQuery query;
    // One entry may hold several names parted by commas, and the entries add up: "plane,cone" and
    // "torus" give three kinds in the order written.
    query.kinds = {"plane,cone", "torus"};
    query.unit = "file";
    // Zero is a valid length. Comparing the option with 0.0 below also tells a zero that was given
    // from no length at all, since an empty optional does not equal 0.0.
    query.diameter = GivenLength{0, "0"};
    query.tolerance = GivenLength{0.25, "0.25"};
    query.holes = true;
    const SurfaceOptions options = surfaceOptionsOf(query);
    EXPECT_EQ(options.kinds, (std::vector<SurfaceKind>{SurfaceKind::Plane, SurfaceKind::Cone,
                                                       SurfaceKind::Torus}));
    EXPECT_TRUE(options.fileUnits);
    EXPECT_EQ(options.diameter, 0.0);
    EXPECT_EQ(options.tolerance, 0.25);
    EXPECT_TRUE(options.holes);

    // An empty query leaves the lengths unset instead of turning them into zeros, and an empty
    // list of kinds is what stands for no choice of kind.
    const SurfaceOptions all = surfaceOptionsOf({});
    EXPECT_TRUE(all.kinds.empty());
    EXPECT_FALSE(all.fileUnits || all.diameter || all.tolerance || all.holes);
}

TEST(SurfaceQuery, EachBadOptionIsRefusedWithWhatWasGiven)
{
    // Neither NaN nor infinity is less than zero, so a plain comparison with zero would let both
    // through. They need cases of their own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *name;
        // Works on a fresh query, so a case holds the faults it sets and none left over from the
        // case before.
        std::function<void(SurfaceQuery &)> set;
        Code code;
        std::vector<std::string> arguments;
    } cases[] = {
        {"unknown kind",
         [](SurfaceQuery &q) {
             q.kinds = {"plane", "cylindre"};
         },
         Code::UnknownSurfaceKind,
         {"cylindre"}},
        {"empty kind after a comma",
         [](SurfaceQuery &q) { q.kinds = {"plane,"}; },
         Code::UnknownSurfaceKind,
         {""}},
        {"kind in a list",
         [](SurfaceQuery &q) { q.kinds = {"cone,ball,torus"}; },
         Code::UnknownSurfaceKind,
         {"ball"}},
        {"unknown unit", [](SurfaceQuery &q) { q.unit = "inch"; }, Code::UnknownUnit, {"inch"}},
        {"negative diameter",
         [](SurfaceQuery &q) {
             q.diameter = GivenLength{-1, "-1.0"};
         },
         Code::NegativeLength,
         {"diameter", "-1.0"}},
        {"NaN tolerance",
         [=](SurfaceQuery &q) {
             q.tolerance = GivenLength{nan, "nan"};
         },
         Code::NegativeLength,
         {"tolerance", "nan"}},
        {"infinite diameter",
         [=](SurfaceQuery &q) {
             q.diameter = GivenLength{inf, "inf"};
         },
         Code::NegativeLength,
         {"diameter", "inf"}},
        // The first fault in the order of the options is the one named.
        {"kind before unit and lengths",
         [](SurfaceQuery &q) {
             q.kinds = {"ball"};
             q.unit = "inch";
             q.diameter = GivenLength{-1, "-1"};
         },
         Code::UnknownSurfaceKind,
         {"ball"}},
        {"diameter before tolerance",
         [](SurfaceQuery &q) {
             q.diameter = GivenLength{-2, "-2"};
             q.tolerance = GivenLength{-3, "-3"};
         },
         Code::NegativeLength,
         {"diameter", "-2"}},
    };
    for (const auto &c : cases) {
        SurfaceQuery query;
        c.set(query);
        const auto refused = refusal([&] { surfaceOptionsOf(query); });
        // The refusal is dereferenced below, which an empty optional does not allow, so this check
        // has to end the test where the next two may go on.
        ASSERT_TRUE(refused) << c.name;
        EXPECT_EQ(refused->first, c.code) << c.name;
        EXPECT_EQ(refused->second, c.arguments) << c.name;
    }
}

// #1 uses #2 and #3; #3 uses #9, which no record defines; #4 stands alone.
const std::string kPart = inData("#1=A(#2,#3);\n#2=B(1.);\n#3=C(#9);\n#4=D('x');");

// The tests pass records read from kPart while the same text lies on disk as the input; the path
// serves the refusals and the proof that the input is unchanged. dir is declared before input
// because members are initialised in that order and input takes its path from dir.
class ExtractJobTest : public ::testing::Test
{
protected:
    void SetUp() override { writeFile(input, kPart); }

    // A root is a record index with an instance number, and kUndefined as the index leaves the
    // number to be looked up. Indices count from 0 in file order, so #4 is record 3.
    ExtractJob job(std::vector<ExtractRoot> roots, const std::string &output) const
    {
        ExtractJob j;
        j.input = input;
        j.roots = std::move(roots);
        j.output = output;
        return j;
    }

    TempDir dir;
    std::string input = dir.path("part.stp");
    Records records = readText(kPart);
};

TEST_F(ExtractJobTest, RootsEachOnceInTheOrderGivenAndTheirClosureWritten)
{
    const std::string out = dir.path("out.stp");
    // #4 by number, #1 as its record, #4 again by number and as its record.
    const ExtractResult result
        = runExtract(records, job({{kUndefined, 4}, {0, 1}, {kUndefined, 4}, {3, 4}}, out));
    EXPECT_EQ(result.roots, (std::vector<RecordIndex>{3, 0}));
    // The closure is in file order whatever the order of the roots. #1 brings in #2 and #3, and #4
    // is a root itself, so all four records are written and the output equals kPart.
    EXPECT_EQ(result.closure.records, (std::vector<RecordIndex>{0, 1, 2, 3}));
    ASSERT_EQ(result.closure.undefined.size(), 1u);
    EXPECT_EQ(result.closure.undefined[0].number, 9u);
    EXPECT_EQ(fileText(out), kPart);

    // Without an output nothing is written: the caller writes the closure.
    const ExtractResult unwritten = runExtract(records, job({{kUndefined, 2}}, ""));
    EXPECT_EQ(unwritten.closure.records, (std::vector<RecordIndex>{1}));
}

TEST_F(ExtractJobTest, RefusalsLeaveTheFilesAsTheyWere)
{
    const std::string out = dir.path("out.stp");
    // No extract reads like this, so a refusal that came after opening the output would show in
    // the comparison at the end.
    writeFile(out, "kept");
#ifdef _WIN32
    // No symbolic links without privileges there: the input under its own name.
    const std::string link = input;
#else
    const std::string link = dir.path("link.stp");
    std::filesystem::create_symlink(input, link);
#endif

    try {
        runExtract(records, job({{kUndefined, 12}, {kUndefined, 1}, {kUndefined, 9}}, out));
        ADD_FAILURE() << "nothing thrown";
    } catch (const EUndefinedNumbers &e) {
        // 12 and 9 are reported in the order they were asked for, and 1 is left out because a
        // record defines it. That #3 references #9 does not make it a possible root.
        EXPECT_EQ(e.numbers(), (std::vector<std::uint64_t>{12, 9}));
        EXPECT_EQ(e.fileName(), input);
    }
    const auto none = refusal([&] { runExtract(records, job({}, out)); });
    EXPECT_EQ(none, std::make_pair(Code::NoRoots, std::vector<std::string>{}));
    // Where links can be made, the output has another name than the input, so comparing the two
    // paths as text would miss it. The refusal gives the path as the caller wrote it.
    const auto itself = refusal([&] { runExtract(records, job({{kUndefined, 1}}, link)); });
    EXPECT_EQ(itself, std::make_pair(Code::OutputIsInput, std::vector<std::string>{link}));

    EXPECT_EQ(fileText(out), "kept");
    EXPECT_EQ(fileText(input), kPart);
    // A file not there yet is no input.
    EXPECT_NO_THROW(refuseOutputThatIsInput(input, dir.path("new.stp")));
    // An empty path stands for no output, as in the job without one above.
    EXPECT_NO_THROW(refuseOutputThatIsInput(input, ""));
}

TEST(CompactJob, MergesCountedByTypeAndRefusalsBeforeAnyWrite)
{
    TempDir dir;
    const std::string input = dir.path("in.stp");
    const std::string out = dir.path("out.stp");
    // The second point says what the first does, and so the second line; #7 nobody uses.
    const std::string same = inData("#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                                    "#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=LINE('',#1,#4);\n"
                                    "#4=VECTOR('',#5,1.);\n#5=DIRECTION('',(1.,0.,0.));\n"
                                    "#6=LINE('',#2,#4);\n#7=DIRECTION('',(0.,1.,0.));");
    writeFile(input, same);
    CompactJob job;
    job.input = input;
    job.output = out;
    job.options.dropUnreferenced = true;
    // Once the second point counts as the first, #6 reads as #3 does, so one merged point leads to
    // one merged line. Of 7 records, 2 merged and 1 dropped leave 4. The line that remains is kept
    // although nothing references it.
    const CompactResult result = runCompact(readText(same), job);
    EXPECT_EQ(result.merged,
              (std::map<std::string, std::size_t>{{"CARTESIAN_POINT", 1}, {"LINE", 1}}));
    EXPECT_EQ(result.removed, (std::map<std::string, std::size_t>{{"DIRECTION", 1}}));
    EXPECT_EQ(result.records, 4u);
    EXPECT_EQ(result.bytesBefore, same.size());
    ASSERT_TRUE(result.bytesAfter);
    EXPECT_EQ(*result.bytesAfter, fileText(out).size());

    // Hashes the caller keeps are taken instead of computed.
    const Records records = readText(same);
    const StructuralHashes kept = StructuralHashes::compute(records);
    bool asked = false;
    // The job holds a callback that returns a reference, so kept has to outlive the runs made with
    // this job. It was computed from the same records that are passed along with it below.
    job.hashes = [&]() -> const StructuralHashes & {
        asked = true;
        return kept;
    };
    EXPECT_EQ(runCompact(records, job).merged, result.merged);
    EXPECT_TRUE(asked);

    // Replaces the compacted file of the runs above, so that a write by one of the refused runs
    // below would be noticed.
    writeFile(out, "kept");
    const std::string faulty = inData("#1=P(#9);");
    try {
        runCompact(readText(faulty), job);
        ADD_FAILURE() << "nothing thrown";
    } catch (const EArgumentError &) {
        // A faulty file is no wrong argument: the refusal has to arrive as an Exception of another
        // kind, with the number of errors in its message.
        ADD_FAILURE() << "refused as an argument";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), input + " has 1 error: not compacted (check lists them)");
    }
    job.output = input;
    const auto itself = refusal([&] { runCompact(records, job); });
    EXPECT_EQ(itself, std::make_pair(Code::OutputIsInput, std::vector<std::string>{input}));
    EXPECT_EQ(fileText(out), "kept");
    EXPECT_EQ(fileText(input), same);
}

} // namespace
} // namespace kelvornis::step::test
