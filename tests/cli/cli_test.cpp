// kelvornis-cli end to end: what it prints, writes and exits with.

#include "gtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace kelvornis::test;

namespace {

const std::string kData = KELVORNIS_TEST_DATA_DIR;

TEST(Cli, ListPrintsResultTopToBottom)
{
    // A group starts with a line holding one space, then come the referenced records, deepest
    // first, and the matching record last. Groups stand in reverse file order.
    const ProcessRun r = runCli({"list", "PLANE", kData + "/planes.stp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, " \n#22=CARTESIAN_POINT('',(1.,0.,0.));\n#21=AXIS2_PLACEMENT_3D('',#22,$,$);\n"
                     "#20=PLANE('',#21);\n \n#12=CARTESIAN_POINT('',(0.,0.,0.));\n"
                     "#11=AXIS2_PLACEMENT_3D('',#12,$,$);\n#10=PLANE('',#11);\n");
    EXPECT_EQ(r.err, "");
}

TEST(Cli, ListMatchesAndAnyEntityText)
{
    // With --matches just the matching lines are printed, without references or separator lines.
    EXPECT_EQ(runCli({"list", "PLANE", kData + "/planes.stp", "--matches"}).out,
              "#20=PLANE('',#21);\n#10=PLANE('',#11);\n");
    // The key is plain text searched for in the line, not an entity name: it also hits the first
    // and last lines of the file, the last one printed first.
    EXPECT_EQ(runCli({"list", "ISO-10303", kData + "/planes.stp", "--matches"}).out,
              "END-ISO-10303-21;\nISO-10303-21;\n");
    // Finding nothing is a success with empty output, not a failure.
    const ProcessRun none = runCli({"list", "CONICAL_SURFACE", kData + "/planes.stp"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
}

TEST(Cli, ExpandCountsLinesFromOneAndFilters)
{
    const std::string file = kData + "/broken_tail.stp";
    EXPECT_EQ(runCli({"expand", file, "3"}).out, "#3=C();\n#2=B(#3);\n");
    // #6 refers to #3 twice, so #3 is listed twice: a repeated reference is not merged.
    EXPECT_EQ(runCli({"expand", file, "6"}).out,
              "#3=C();\n#3=C();\n#6=LINE('',#3,#3);\n#5=VERTEX_POINT('',#6);\n");
    // Of the four lines above, the geometry filter keeps just the LINE record.
    EXPECT_EQ(runCli({"expand", file, "6", "--geometry"}).out, "#6=LINE('',#3,#3);\n");
}

TEST(Cli, OutputWritesCrLfLikeSaving)
{
    TempDir dir;
    const ProcessRun r
        = runCli({"expand", kData + "/broken_tail.stp", "3", "--output", dir.path("out.txt")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    // The same two lines as on the standard output, but ended with CR LF instead of LF.
    EXPECT_EQ(readFile(dir.path("out.txt")), "#3=C();\r\n#2=B(#3);\r\n");
}

// A failure still delivers what was produced before it, then the message and exit 1.
TEST(Cli, FailuresReportOnStderrAfterPartialOutput)
{
    const std::string file = kData + "/broken_tail.stp";
    const ProcessRun broken = runCli({"list", "PLANE", file});
    EXPECT_EQ(broken.exitCode, 1);
    // The group of #4 is complete. The one of #7 has just its own line, without references or
    // separator above it, because the failure came while it was being built.
    EXPECT_EQ(broken.out, "#7=PLANE('',#8);\n \n#3=C();\n#3=C();\n#6=LINE('',#3,#3);\n"
                          "#5=VERTEX_POINT('',#6);\n#4=PLANE('',#5);\n");
    // The index counts from 0: the file has 10 lines, 0 to 9, so 10 is the first one past the end.
    EXPECT_EQ(broken.err, "kelvornis-cli: list index out of bounds (10)\n");

    // The message for a line past the end counts from 1, as the argument does. The exit code is 1,
    // not 2, since the number is well formed and just this file is too short for it.
    const ProcessRun pastTheEnd = runCli({"expand", file, "11"});
    EXPECT_EQ(pastTheEnd.exitCode, 1);
    EXPECT_EQ(pastTheEnd.err, "kelvornis-cli: " + file + " has 10 lines: there is no line 11\n");

    const ProcessRun missing = runCli({"list", "PLANE", kData + "/missing.stp"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "kelvornis-cli: cannot open " + kData + "/missing.stp: No such file or directory\n");
}

// The output file is replaced only when the work succeeded: a failure half way keeps it as it
// was, while without --output the part done is printed.
TEST(Cli, FailureKeepsTheOutputFile)
{
    TempDir dir;
    const std::string out = dir.path("out.txt");
    writeFile(out, "older\r\n");
    // The same command without --output prints half a listing; here that half must reach neither
    // the standard output nor the file.
    const ProcessRun r = runCli({"list", "PLANE", kData + "/broken_tail.stp", "--output", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(out), "older\r\n");
    // No temporary file may stay behind after a failure either.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

// Saving over an output that exists replaces all of it, a longer one too, again and again, and
// leaves nothing beside it (on Windows a rename does not replace a file).
TEST(Cli, OutputReplacesAnExistingFile)
{
    TempDir dir;
    const std::string out = dir.path("out.txt");
    writeFile(out, std::string(10000, 'x') + "\r\n");
    for (int round = 0; round < 2; ++round) {
        const ProcessRun r = runCli({"expand", kData + "/broken_tail.stp", "3", "--output", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(out), "#3=C();\r\n#2=B(#3);\r\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
    }
}

// File names that are not ASCII (UTF-8 on the command line, on Windows through the manifest or
// the wide-character functions): read, named in messages and written as given.
TEST(Cli, NonAsciiFileNames)
{
    TempDir dir;
    const std::string input
        = dir.path("W\xc3\xbcrfel \xce\xb1\xce\xb2 \xe9\x83\xa8\xe5\x93\x81.stp");
    const std::string output = dir.path("Ausz\xc3\xbcge \xe2\x82\xac.txt");
    writeFile(input, readFile(kData + "/planes.stp"));

    const ProcessRun list = runCli({"list", "PLANE", input, "--matches"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "#20=PLANE('',#21);\n#10=PLANE('',#11);\n");

    const ProcessRun saved = runCli({"list", "PLANE", input, "--matches", "--output", output});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(readFile(output), "#20=PLANE('',#21);\r\n#10=PLANE('',#11);\r\n");

    const ProcessRun stats = runCli({"stats", input, "--json"});
    EXPECT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_NE(stats.out.find("W\xc3\xbcrfel \xce\xb1\xce\xb2 \xe9\x83\xa8\xe5\x93\x81.stp"),
              std::string::npos)
        << stats.out;

    const std::string missing = dir.path("fehlt-\xc3\xa4\xc3\xb6\xc3\xbc.stp");
    const ProcessRun notThere = runCli({"check", missing});
    EXPECT_EQ(notThere.exitCode, 1);
    EXPECT_EQ(notThere.err,
              "kelvornis-cli: cannot open " + missing + ": No such file or directory\n");

    EXPECT_EQ(runCli({"list", "PLANE", input, "--output", input}).exitCode, 2);
    EXPECT_EQ(readFile(input), readFile(kData + "/planes.stp"));
}

// "--output -" is the standard output: printed as without --output.
TEST(Cli, OutputDashIsTheStandardOutput)
{
    TempDir dir;
    const std::string file = kData + "/broken_tail.stp";
    const ProcessRun dash = runCli({"expand", file, "6", "--output", "-"});
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    // Compared with a second run instead of a literal, so this test holds just the rule that both
    // forms print the same.
    EXPECT_EQ(dash.out, runCli({"expand", file, "6"}).out);
    const ProcessRun list = runCli({"list", "PLANE", kData + "/planes.stp", "--output", "-"});
    EXPECT_EQ(list.out, runCli({"list", "PLANE", kData + "/planes.stp"}).out);
}

// --- Exit codes ------------------------------------------------------------------------------

struct ExitCase
{
    const char *name;
    std::vector<std::string> args; // FILE: a good file, BROKEN: a file with a fault
    int exitCode;
    std::string err;      // the whole of stderr when not empty
    bool verdict = false; // exit 1 is check's verdict on the file: nothing on stderr
    bool usage = false;   // stderr is the usage, as --help prints it
};

// gtest finds this by argument-dependent lookup and prints the row's name instead of the bytes of
// the struct.
void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExitCodeTest : public testing::TestWithParam<ExitCase>
{};

// The usage names every command.
const std::string kCommandList = "Subcommands:\n  list ";

// 0 success, 1 a fault in a file or of the system, 2 usage: one row each way a command line can
// end, and a single line on stderr for every failure.
TEST_P(ExitCodeTest, EndsWithItsCode)
{
    const ExitCase &c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string &a : args) {
        if (a == "FILE")
            a = std::string(KELVORNIS_EXAMPLES_DIR) + "/block.stp";
        else if (a == "BROKEN")
            a = kData + "/broken_tail.stp";
        else if (a == "DIR")
            a = kData;
    }
    std::string err = c.err;
    for (std::size_t at = err.find("DIR"); at != std::string::npos;
         at = err.find("DIR", at + kData.size()))
        err.replace(at, 3, kData);
    const ProcessRun r = runCli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.usage) {
        EXPECT_EQ(r.err, runCli({"--help"}).out);
        EXPECT_NE(r.err.find(kCommandList), std::string::npos) << r.err;
    } else if (c.exitCode != 0 && !c.verdict) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kelvornis-cli: ", 0), 0u) << r.err;
    }
    if (!err.empty()) {
        EXPECT_EQ(r.err, err);
    }
    if (c.exitCode == 2) {
        EXPECT_EQ(r.out, "");
    }
}

const std::string kCommands
    = "list, expand, check, stats, find, show, usedby, extract, surfaces, schema, diff, compact, "
      "tree, styles, props";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodeTest,
    testing::Values(
        ExitCase{"List", {"list", "PLANE", "FILE"}, 0, ""},
        ExitCase{"Check", {"check", "FILE"}, 0, ""}, ExitCase{"Help", {"--help"}, 0, ""},
        ExitCase{"Version", {"--version"}, 0, ""},
        ExitCase{"CommandHelp", {"extract", "--help"}, 0, ""},
        ExitCase{"CheckFindsAnError", {"check", "BROKEN"}, 1, "", true},
        ExitCase{"FaultInTheFile", {"list", "PLANE", "BROKEN"}, 1, ""},
        ExitCase{"MissingFile",
                 {"stats", "/nonexistent/x.stp"},
                 1,
                 "kelvornis-cli: cannot open /nonexistent/x.stp: No such file or directory\n"},
        ExitCase{"LinePastTheEnd", {"expand", "FILE", "100000"}, 1, ""},
        ExitCase{"NumberNoRecordDefines", {"extract", "FILE", "100000"}, 1, ""},
        ExitCase{"NoCommand", {}, 2, "", false, true},
        ExitCase{"UnknownCommand",
                 {"bogus"},
                 2,
                 "kelvornis-cli: unknown command 'bogus' (the commands: " + kCommands
                     + "; see --help)\n"},
        ExitCase{"UnknownCommandWithArguments",
                 {"lsit", "PLANE", "FILE"},
                 2,
                 "kelvornis-cli: unknown command 'lsit' (the commands: " + kCommands
                     + "; see --help)\n"},
        ExitCase{"UnknownOption", {"list", "PLANE", "FILE", "--bogus"}, 2, ""},
        ExitCase{"MissingEntity", {"list"}, 2, ""},
        ExitCase{"MissingFileArgument", {"list", "PLANE"}, 2, ""},
        ExitCase{"MissingLine", {"expand", "FILE"}, 2, ""},
        ExitCase{"MissingNumber", {"show", "FILE"}, 2, ""},
        ExitCase{"LineNotANumber",
                 {"expand", "FILE", "three"},
                 2,
                 "kelvornis-cli: 'three' is not a line number (lines count from 1)\n"},
        ExitCase{"LineWithTrailingLetters",
                 {"expand", "FILE", "12abc"},
                 2,
                 "kelvornis-cli: '12abc' is not a line number (lines count from 1)\n"},
        ExitCase{"LineNegative",
                 {"expand", "FILE", "-5"},
                 2,
                 "kelvornis-cli: '-5' is not a line number (lines count from 1)\n"},
        ExitCase{"LineZero",
                 {"expand", "FILE", "0"},
                 2,
                 "kelvornis-cli: '0' is not a line number (lines count from 1)\n"},
        ExitCase{"LineBeyond64Bits",
                 {"expand", "FILE", "18446744073709551616"},
                 2,
                 "kelvornis-cli: '18446744073709551616' is not a line number (lines count from "
                 "1)\n"},
        ExitCase{"NumberWithTrailingLetters", {"show", "FILE", "12abc"}, 2, ""},
        ExitCase{"NumberNegative", {"usedby", "FILE", "-5"}, 2, ""},
        ExitCase{"NumberBeyond64Bits", {"extract", "FILE", "18446744073709551616"}, 2, ""},
        ExitCase{"NegativeMaxDiagnostics", {"check", "FILE", "--max-diagnostics", "-5"}, 2, ""},
        ExitCase{"JsonExtractWithoutOutput", {"extract", "FILE", "10", "--json"}, 2, ""},
        ExitCase{"OutputIsTheInput", {"list", "PLANE", "FILE", "--output", "FILE"}, 2, ""},
        // Each message names its cause.
        ExitCase{"IdsIsADirectory",
                 {"show", "FILE", "--ids", "DIR"},
                 1,
                 "kelvornis-cli: cannot open DIR: Is a directory\n"},
        ExitCase{"IdsMissing",
                 {"usedby", "FILE", "--ids", "/nonexistent/ids.txt"},
                 1,
                 "kelvornis-cli: cannot open /nonexistent/ids.txt: No such file or directory\n"},
        ExitCase{"DiameterNotANumber",
                 {"surfaces", "FILE", "--diameter", "abc"},
                 2,
                 "kelvornis-cli: --diameter: 'abc' is not a number of 0 or more, such as 6.35 or "
                 "1e-3 (see --help)\n"},
        ExitCase{"DiameterNotFinite",
                 {"surfaces", "FILE", "--diameter", "nan"},
                 2,
                 "kelvornis-cli: --diameter: 'nan' is not a number of 0 or more, such as 6.35 or "
                 "1e-3 (see --help)\n"},
        ExitCase{"ToleranceNegative",
                 {"surfaces", "FILE", "--tolerance", "-1e-3"},
                 2,
                 "kelvornis-cli: --tolerance: '-1e-3' is not a number of 0 or more, such as 6.35 "
                 "or 1e-3 (see --help)\n"},
        ExitCase{"MaxDiagnosticsNotANumber",
                 {"check", "FILE", "--max-diagnostics", "many"},
                 2,
                 "kelvornis-cli: --max-diagnostics: 'many' is not a whole number of 0 or more "
                 "(see --help)\n"},
        ExitCase{"ThreadsZero",
                 {"stats", "FILE", "--threads", "0"},
                 2,
                 "kelvornis-cli: --threads: '0' is not a whole number of 1 or more (see --help)\n"},
        ExitCase{"ThreadsNotANumber",
                 {"find", "FILE", "PLANE", "--threads", "all"},
                 2,
                 "kelvornis-cli: --threads: 'all' is not a whole number of 1 or more "
                 "(see --help)\n"},
        ExitCase{"MaxDiagnosticsBeyond64Bits",
                 {"check", "FILE", "--max-diagnostics", "18446744073709551616"},
                 2,
                 "kelvornis-cli: --max-diagnostics: '18446744073709551616' is more than the most, "
                 "18446744073709551615 (see --help)\n"}),
    [](const testing::TestParamInfo<ExitCase> &param) { return std::string(param.param.name); });

} // namespace

// --- Compressed files ------------------------------------------------------------------------

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: in a\b the backslash at 1 becomes two and the search resumes at 3. The
// searched text must not be empty, since it would then match at every position.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A path as a JSON string writes it: backslashes doubled.
std::string jsonPath(const std::string &path)
{
    return replaced(path, "\\", "\\\\");
}

// Every command gives for a compressed file what it gives for the plain one (its name aside):
// lines and columns count in the decompressed text.
TEST(Compressed, EveryCommandAnswersAsForThePlainFile)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> commands = {{"check", "FILE"},
                                                            {"check", "FILE", "--json"},
                                                            {"stats", "FILE"},
                                                            {"stats", "FILE", "--json"},
                                                            {"list", "ADVANCED_FACE", "FILE"},
                                                            {"list", "PLANE", "FILE", "--matches"},
                                                            {"expand", "FILE", "40"},
                                                            {"find", "FILE", "PLANE"},
                                                            {"show", "FILE", "1"},
                                                            {"usedby", "FILE", "2"},
                                                            {"extract", "FILE", "1"}};
    // The second source makes some commands fail, so exit code 1 and the messages are compared as
    // well as the results.
    for (const std::string &source :
         {std::string(KELVORNIS_EXAMPLES_DIR) + "/block.stp", kData + "/broken_tail.stp"}) {
        const std::string plain = dir.path("part.stp");
        writeFile(plain, readFile(source));
        // Both names hold the same gzip data, so the two endings must be treated alike.
        for (const char *name : {"part.stp.gz", "part.stpZ"}) {
            const std::string compressed = dir.path(name);
            writeFile(compressed, gzipped(readFile(source)));
            for (const auto &command : commands) {
                // Two copies of the command, one for each file, leave the table unchanged for the
                // next round.
                std::vector<std::string> a = command;
                std::vector<std::string> b = command;
                std::replace(a.begin(), a.end(), std::string("FILE"), plain);
                std::replace(b.begin(), b.end(), std::string("FILE"), compressed);
                const ProcessRun p = runCli(a);
                const ProcessRun c = runCli(b);
                // The name of the compressed file is put back to the plain one before comparing,
                // since messages and reports contain it. Everything else must be equal, byte for
                // byte.
                EXPECT_EQ(c.exitCode, p.exitCode) << name << " " << command[0];
                // JSON writes a Windows path's backslashes doubled.
                EXPECT_EQ(replaced(replaced(c.out, compressed, plain), jsonPath(compressed),
                                   jsonPath(plain)),
                          p.out)
                    << name << " " << command[0];
                EXPECT_EQ(replaced(c.err, compressed, plain), p.err) << name << " " << command[0];
            }
        }
    }
}

TEST(Compressed, DamagedFileNamesTheDamage)
{
    TempDir dir;
    const std::string cut = dir.path("cut.stp.gz");
    writeFile(cut, gzipped(readFile(kData + "/planes.stp")).substr(0, 30));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"check", cut}, {"list", "PLANE", cut}}) {
        const ProcessRun r = runCli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "kelvornis-cli: cannot decompress " + cut
                             + ": the compressed data ends early (the file is cut off)\n");
        EXPECT_EQ(r.out, "");
    }
}

// --- What reaches a terminal ---------------------------------------------------------------------

// A unit's name is a string of the file: surfaces shows it with its control characters and
// bidirectional controls escaped, in its rows and its summary alike, wherever it goes.
TEST(Surfaces, UnitNamesOfTheFileAreEscaped)
{
    TempDir dir;
    const std::string file = dir.path("inch.stp");
    writeFile(file,
              replaced(readFile(kData + "/topology/part_inch.stp"), "CONVERSION_BASED_UNIT('INCH'",
                       "CONVERSION_BASED_UNIT('\\X\\1B]0;owned\\X\\07INCH\\X2\\202E\\X0\\'"));
    const ProcessRun r = runCli({"surfaces", "--unit", "file", "--kind", "cylinder", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string shown = "\xC3\x98"
                              "0.25 \\u001B]0;owned\\u0007inch\\u202E";
    EXPECT_NE(r.out.find("\tcylinder\t" + shown + "\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cylinder " + shown + ": 1 face"), std::string::npos) << r.out;
    for (const char *bad : {"\x1B", "\x07", "\xE2\x80\xAE"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << r.out;
}

// --- Named pipes ------------------------------------------------------------------------------

#ifndef _WIN32
// A named pipe whose writer comes after the tool opened it is read whole, as cat reads it: the
// file to read, compressed too, and the numbers of --ids.
TEST(NamedPipe, WriterThatComesSecondIsReadWhole)
{
    const std::string plain = kData + "/planes.stp";
    const std::string text = readFile(plain);
    const struct
    {
        const char *name;
        std::vector<std::string> args; // PIPE: the pipe, in place of the plain file
        std::string bytes;             // what the writer writes
    } cases[] = {
        {"check", {"check", "PIPE"}, text},
        {"list", {"list", "PLANE", "PIPE", "--matches"}, text},
        {"find", {"find", "PIPE", "PLANE"}, text},
        {"compressed", {"check", "PIPE"}, gzipped(text)},
        {"ids", {"show", plain, "--ids", "PIPE"}, "#10 20\n"},
    };
    for (const auto &c : cases) {
        FifoWriter writer(c.bytes);
        std::vector<std::string> piped = c.args;
        std::vector<std::string> direct = c.args;
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            if (c.args[i] == "PIPE") {
                piped[i] = writer.path();
                direct[i] = plain;
            }
        }
        if (std::string(c.name) == "ids")
            direct = {"show", plain, "10", "20"};
        const ProcessRun r = runCli(piped);
        EXPECT_TRUE(writer.delivered()) << c.name << ": the tool did not wait for the writer";
        const ProcessRun expected = runCli(direct);
        EXPECT_EQ(r.exitCode, expected.exitCode) << c.name << ": " << r.err;
        EXPECT_EQ(replaced(r.out, writer.path(), plain), expected.out) << c.name;
        EXPECT_NE(expected.out, "") << c.name;
    }
}
#endif

// --- Progress ----------------------------------------------------------------------------------

#ifdef _WIN32
TEST(Progress, BigFileShowsALineOnATerminalOnly)
{
    GTEST_SKIP() << "Windows has no pseudo-terminal to run kelvornis-cli on; ProgressLine's own "
                    "tests check that pipes, files and NUL get no line";
}
#else
// Runs the tool with its standard error on a terminal of its own, 120 columns wide; err is what
// the terminal showed.
ProcessRun runOnATerminal(const std::vector<std::string> &args)
{
    return runCliOnTerminal(args, TerminalStream::Error);
}

// Reading a file of more than 200 MB shows a progress line on a terminal, gone before the answer;
// never with --json.
TEST(Progress, BigFileShowsALineOnATerminalOnly)
{
    TempDir dir;
    const std::string file = dir.path("big.stp");
    {
        std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
        const std::string block = [] {
            std::string b;
            for (int i = 0; i < 1000; ++i)
                b += "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
            return b;
        }();
        text.reserve((std::size_t(210) << 20) + block.size());
        while (text.size() < (std::size_t(210) << 20))
            text += block;
        text += "ENDSEC;\nEND-ISO-10303-21;\n";
        writeFile(file, text);
    }

    // Which phases show depends on how long each takes; some line does, and is erased at the
    // end: the terminal's last bytes clear it.
    auto expectLineShownAndErased = [&](const ProcessRun &r) {
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err.rfind("\r\033[K", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" " + file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" of 220 MB ("), std::string::npos) << r.err;
        ASSERT_GE(r.err.size(), 4u);
        EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\033[K");
    };
    const ProcessRun shown = runOnATerminal({"stats", file});
    expectLineShownAndErased(shown);
    // Compressed: its few MB take as long as the text they give, so decompressing shows too.
    const std::string compressed = dir.path("big.stp.gz");
    writeFile(compressed, gzipped(readFile(file)));
    const ProcessRun inflated = runOnATerminal({"stats", compressed});
    EXPECT_EQ(inflated.exitCode, 0);
    EXPECT_NE(inflated.err.find("\r\033[Kdecompressing " + compressed + ": 0 bytes of "),
              std::string::npos)
        << inflated.err;
    EXPECT_NE(shown.out.find("records"), std::string::npos);
    expectLineShownAndErased(runOnATerminal({"list", "NOTHING", file}));

    // A pipe or a file never gets it (ProgressLine's own tests); --json does not either.
    const ProcessRun json = runOnATerminal({"stats", file, "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.err, "");
}
#endif

} // namespace
