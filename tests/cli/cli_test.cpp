// kelvornis-cli end to end: what it prints, writes and exits with.

#include "support.h"

#include <gtest/gtest.h>

using namespace kelvornis::test;

namespace {

const std::string kData = KELVORNIS_TEST_DATA_DIR;

ProcessRun run(const std::vector<std::string> &args)
{
    ProcessRun result = runProcess(KELVORNIS_CLI, args);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.signal, 0);
    return result;
}

TEST(Cli, ListPrintsResultTopToBottom)
{
    const ProcessRun r = run({"list", "PLANE", kData + "/planes.stp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, " \n#22=CARTESIAN_POINT('',(1.,0.,0.));\n#21=AXIS2_PLACEMENT_3D('',#22,$,$);\n"
                     "#20=PLANE('',#21);\n \n#12=CARTESIAN_POINT('',(0.,0.,0.));\n"
                     "#11=AXIS2_PLACEMENT_3D('',#12,$,$);\n#10=PLANE('',#11);\n");
    EXPECT_EQ(r.err, "");
}

TEST(Cli, ListMatchesAndAnyEntityText)
{
    EXPECT_EQ(run({"list", "PLANE", kData + "/planes.stp", "--matches"}).out,
              "#20=PLANE('',#21);\n#10=PLANE('',#11);\n");
    EXPECT_EQ(run({"list", "ISO-10303", kData + "/planes.stp", "--matches"}).out,
              "END-ISO-10303-21;\nISO-10303-21;\n");
    const ProcessRun none = run({"list", "CONICAL_SURFACE", kData + "/planes.stp"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
}

TEST(Cli, ExpandCountsLinesFromOneAndFilters)
{
    const std::string file = kData + "/broken_tail.stp";
    EXPECT_EQ(run({"expand", file, "3"}).out, "#3=C();\n#2=B(#3);\n");
    EXPECT_EQ(run({"expand", file, "6"}).out,
              "#3=C();\n#3=C();\n#6=LINE('',#3,#3);\n#5=VERTEX_POINT('',#6);\n");
    EXPECT_EQ(run({"expand", file, "6", "--geometry"}).out, "#6=LINE('',#3,#3);\n");
}

TEST(Cli, OutputWritesCrLfLikeSaving)
{
    TempDir dir;
    const ProcessRun r
        = run({"expand", kData + "/broken_tail.stp", "3", "--output", dir.path("out.txt")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir.path("out.txt")), "#3=C();\r\n#2=B(#3);\r\n");
}

// A failure still delivers what was produced before it, then the message and exit 1.
TEST(Cli, FailuresReportOnStderrAfterPartialOutput)
{
    const std::string file = kData + "/broken_tail.stp";
    const ProcessRun broken = run({"list", "PLANE", file});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.out, "#7=PLANE('',#8);\n \n#3=C();\n#3=C();\n#6=LINE('',#3,#3);\n"
                          "#5=VERTEX_POINT('',#6);\n#4=PLANE('',#5);\n");
    EXPECT_EQ(broken.err, "kelvornis-cli: Der Index der Liste überschreitet das Maximum (10)\n");

    const ProcessRun outside = run({"expand", file, "0"});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_EQ(outside.err, "kelvornis-cli: Der Index der Liste überschreitet das Maximum (-1)\n");

    const ProcessRun missing = run({"list", "PLANE", kData + "/missing.stp"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "kelvornis-cli: Datei " + kData + "/missing.stp kann nicht geöffnet werden\n");

    TempDir dir;
    const ProcessRun unwritable
        = run({"expand", file, "3", "--output", dir.path("no/dir/out.txt")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(unwritable.err, "kelvornis-cli: Datei " + dir.path("no/dir/out.txt")
                                  + " kann nicht erstellt werden\n");
}

TEST(Cli, UsageErrorsExitTwoWithOneLine)
{
    const std::vector<std::vector<std::string>> usages = {{},
                                                          {"list"},
                                                          {"list", "PLANE"},
                                                          {"expand", "f.stp", "three"},
                                                          {"frobnicate"},
                                                          {"list", "PLANE", "f.stp", "--bogus"}};
    for (const auto &args : usages) {
        const ProcessRun r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const ProcessRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("expand"), std::string::npos);
    const ProcessRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("kelvornis-cli ", 0), 0u);
}

} // namespace
