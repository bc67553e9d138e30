// kelvornis-cli diff end to end: what it prints and the exit codes scripts rely on.

#include "gtestsupport.h"

#include <gtest/gtest.h>

using namespace kelvornis::test;

namespace {

// Wraps the given records in the smallest exchange file the tests need. The header is the same for
// each file, so two files differ only by their records. ENDSEC; is appended straight after them,
// so the last record must bring its own line break.
std::string stepFile(const std::string &data)
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('TEST_SCHEMA'));\nENDSEC;\nDATA;\n"
           + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A single face whose parts can be changed one at a time: P(0.) is reached only through the
// surface (#3, #5) and V(1.) only through the bound (#2, #4, #6). Each text the tests replace
// occurs once, so editing this string must keep them unique.
const std::string kFace = "#1=ADVANCED_FACE('f',(#2),#3,.T.);\n#2=FACE_BOUND('',#4,.T.);\n"
                          "#3=PLANE('',#5);\n#4=VERTEX_LOOP('',#6);\n#5=P(0.);\n#6=V(1.);\n";

class CliDiff : public ::testing::Test
{
protected:
    std::string file(const std::string &name, const std::string &data)
    {
        const std::string path = dir.path(name);
        writeFile(path, stepFile(data));
        return path;
    }
    TempDir dir;
};

TEST_F(CliDiff, ExitCodesAsDiff)
{
    const std::string a = file("a.stp", kFace);
    const std::string b = file("b.stp", replacedOnce(kFace, "P(0.)", "P(1.)"));
    EXPECT_EQ(runCli({"diff", a, a}).exitCode, 0);
    const ProcessRun different = runCli({"diff", a, b});
    EXPECT_EQ(different.exitCode, 1);
    // A difference is a result, not a failure, so it sets the exit code but leaves stderr empty.
    EXPECT_EQ(different.err, "");
    // Trouble is neither "equal" nor "different".
    const ProcessRun missing = runCli({"diff", a, dir.path("missing.stp")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("missing.stp"), std::string::npos) << missing.err;
    EXPECT_EQ(runCli({"diff", a}).exitCode, 2);
    EXPECT_EQ(runCli({"diff", a, b, "--tolerance", "-1"}).exitCode, 2);
}

TEST_F(CliDiff, FaceReportSaysWhatChanged)
{
    const std::string a = file("a.stp", kFace);
    struct Case
    {
        std::string from, to, expected;
    };
    const Case cases[] = {
        {"P(0.)", "P(1.)", "  changed  #1 -> #1  ADVANCED_FACE: surface\n"},
        {"#3,.T.);", "#3,.F.);", "  changed  #1 -> #1  ADVANCED_FACE: orientation\n"},
        {"V(1.)", "V(2.)", "  changed  #1 -> #1  ADVANCED_FACE: bounds\n"},
    };
    // Each round starts again from kFace and writes b.stp anew, so changes do not add up. The
    // second case turns only the last flag of #1 to .F. and leaves surface and bound as they were.
    for (const Case &c : cases) {
        const std::string b = file("b.stp", replacedOnce(kFace, c.from, c.to));
        const ProcessRun run = runCli({"diff", a, b});
        EXPECT_EQ(run.exitCode, 1) << c.to;
        // Joining the heading to the expected line requires the changed face to come first in a
        // section that counts one face.
        EXPECT_NE(run.out.find("faces (1):\n" + c.expected), std::string::npos) << run.out;
    }
}

TEST_F(CliDiff, RecordsListsTheUnmatchedOnes)
{
    const std::string a = file("a.stp", kFace);
    // The numbers differ from those of a.stp on purpose: records pair up by content. One pair
    // leaves five of the six records unmatched in A and one of the two in B.
    const std::string b = file("b.stp", "#10=P(0.);\n#11=Q(2);\n");
    const ProcessRun run = runCli({"diff", a, b, "--records"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("< #1=ADVANCED_FACE('f',(#2),#3,.T.);\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("> #11=Q(2);\n"), std::string::npos) << run.out;
    // #5 and #10 say the same: matched, not listed.
    EXPECT_EQ(run.out.find("P(0.)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("A: 6 records, 1 matched; B: 2 records, 1 matched\n"), std::string::npos)
        << run.out;
}

TEST_F(CliDiff, ToleranceRoundsReals)
{
    const std::string a = file("a.stp", kFace);
    // 1.E-9 lies far below the tolerance of 1e-6, so it rounds to the same value as 0. and the
    // files count as equal; without the option the same pair differs.
    const std::string b = file("b.stp", replacedOnce(kFace, "P(0.)", "P(1.E-9)"));
    EXPECT_EQ(runCli({"diff", a, b}).exitCode, 1);
    const ProcessRun rounded = runCli({"diff", a, b, "--tolerance", "1e-6"});
    EXPECT_EQ(rounded.exitCode, 0) << rounded.out;
    EXPECT_EQ(rounded.out, "");
}

} // namespace
