// kelvornis-cli check and stats end to end: what they print (text and JSON) and exit with; and
// the JSON of every command as README documents it.

#include "gtestsupport.h"
#include "steptest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace kelvornis::test;
using kelvornis::step::test::inData;

namespace {

// The directory comes from a macro set by the build. Tests below pin exact record, byte and type
// counts of files in it, so replacing a corpus file means updating those numbers.
const std::string kCorpus = KELVORNIS_CORPUS_DIR;

using CliRun = ProcessRun;

// GoogleTest builds a new fixture object for each TEST_F, so each test has its own temporary
// directory and its file counter starts again at 0.
class CheckAndStats : public ::testing::Test
{
protected:
    std::string file(const std::string &bytes)
    {
        // The counter goes up with each call, giving f0.stp, f1.stp and so on, so a test that
        // writes several inputs keeps them all. The returned path is also what the expected output
        // is built from, since check prints it before every diagnostic.
        const std::string path = m_dir.path("f" + std::to_string(m_files++) + ".stp");
        writeFile(path, bytes);
        return path;
    }

private:
    TempDir m_dir;
    int m_files = 0;
};

TEST_F(CheckAndStats, CheckWellFormedFileExitsZero)
{
    const CliRun r = runCli({"check", kCorpus + "/arm.step"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The same record count is pinned in StatsJsonOfRealFile, so check and stats must agree on
    // this file.
    EXPECT_EQ(r.out, "0 errors, 0 warnings in 50359 records\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CheckAndStats, CheckListsFaultsLikeACompilerAndExitsOne)
{
    const std::string f = file(inData("#1=A(#2,#9);\n#1=B('x\\Q');\n#2=C(#2);\n#3=D(#1)"));
    const CliRun r = runCli({"check", f});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              f + ":8:9: error: #9 is not defined\n" + f
                  + ":9:1: error: #1 is defined again (first on line 8)\n" + f
                  + ":9:8: warning: unknown string directive '\\Q' (a backslash is written \\\\)\n"
                  + f + ":10:1: warning: reference cycle: #2 -> #2\n" + f
                  + ":11:9: error: record #3 is not ended by ';'\n"
                  + "3 errors, 2 warnings in 4 records\n");

    // The cap limits only what is printed: the first two of five diagnostics in file order appear,
    // the other three become one line, and the summary and exit code still cover all five.
    const CliRun capped = runCli({"check", "--max-diagnostics", "2", f});
    EXPECT_EQ(capped.exitCode, 1);
    EXPECT_EQ(capped.out, f + ":8:9: error: #9 is not defined\n" + f
                              + ":9:1: error: #1 is defined again (first on line 8)\n"
                              + "3 more diagnostics not shown (--max-diagnostics)\n"
                              + "3 errors, 2 warnings in 4 records\n");
    // A cap of 0 is valid and hides every diagnostic, leaving 5 in the "not shown" line. Here the
    // options follow the file name, so both orders of arguments have to work.
    EXPECT_EQ(
        runCli({"check", f, "--max-diagnostics", "0"}).out,
        "5 more diagnostics not shown (--max-diagnostics)\n3 errors, 2 warnings in 4 records\n");
}

TEST_F(CheckAndStats, CheckWarningsOnlyExitZero)
{
    // In "#1=A(<tab>#1);" the tab is the sixth character, and the cycle is reported at the start
    // of its record. The messages are searched for one by one, so this test doesn't fix their
    // order.
    const CliRun r = runCli({"check", file(inData("#1=A(\t#1);"))});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(":8:6: warning: tab character"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(":8:1: warning: reference cycle: #1 -> #1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 errors, 2 warnings in 1 record\n"), std::string::npos) << r.out;
}

TEST_F(CheckAndStats, CheckJson)
{
    const std::string f = file(inData("#1=A(#2);"));
    const CliRun r = runCli({"check", "--json", f});
    EXPECT_EQ(r.exitCode, 1);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["file"], f);
    EXPECT_EQ(j["records"], 1);
    EXPECT_EQ(j["errors"], 1);
    EXPECT_EQ(j["warnings"], 0);
    EXPECT_EQ(j["not_shown"], 0);
    ASSERT_EQ(j["diagnostics"].size(), 1u);
    // The whole object is compared, so an additional member in a diagnostic fails the test just as
    // a missing or changed one does. Column 6 is where #2 starts in "#1=A(#2);".
    EXPECT_EQ(j["diagnostics"][0], nlohmann::json({{"line", 8},
                                                   {"column", 6},
                                                   {"severity", "error"},
                                                   {"fault", "not_defined"},
                                                   {"message", "#2 is not defined"}}));

    // A file without faults still has to print the diagnostics member, as an empty array, so that
    // a consumer can loop over it without a special case.
    const auto clean
        = nlohmann::json::parse(runCli({"check", kCorpus + "/screw.step", "--json"}).out);
    EXPECT_EQ(clean["errors"], 0);
    EXPECT_TRUE(clean["diagnostics"].empty());
}

// --strict: every warning but a reference cycle (cycles are legal) is printed and counted as an
// error, also those past --max-diagnostics; without it nothing changes.
TEST_F(CheckAndStats, CheckStrictMakesDeparturesErrors)
{
    // The name only labels failures. Each entry of lines is looked for separately, so neither
    // order nor additional output is checked there; the counts in summary are what reveal an
    // unexpected diagnostic.
    struct Case
    {
        const char *name;
        std::string body;
        std::vector<std::string> options;
        int exitCode;
        std::vector<std::string> lines; // each somewhere in the output
        std::string summary;            // the output's last line
    };
    const std::string directive = "#1=B('x\\Q');";
    const std::string unknown = "unknown string directive '\\Q' (a backslash is written \\\\)";
    // The last case combines the rules: the directive and the tab become errors while the cycle
    // stays a warning, which gives 2 errors and 1 warning. With a cap of 0 none of the three is
    // printed, yet the exit code is still 1, so strictness can't depend on what is shown.
    const std::vector<Case> cases = {
        {"directive",
         directive,
         {},
         0,
         {":8:8: warning: " + unknown},
         "0 errors, 1 warning in 1 record"},
        {"directive strict",
         directive,
         {"--strict"},
         1,
         {":8:8: error: " + unknown},
         "1 error, 0 warnings in 1 record"},
        {"cycle strict",
         "#1=A(#1);",
         {"--strict"},
         0,
         {":8:1: warning: reference cycle: #1 -> #1"},
         "0 errors, 1 warning in 1 record"},
        {"tab and cycle strict",
         "#1=A(\t#1);",
         {"--strict"},
         1,
         {":8:1: warning: reference cycle: #1 -> #1", ":8:6: error: tab character"},
         "1 error, 1 warning in 1 record"},
        {"not shown strict",
         directive + "\n#2=A(\t#2);",
         {"--strict", "--max-diagnostics", "0"},
         1,
         {"3 more diagnostics not shown"},
         "2 errors, 1 warning in 2 records"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"check", file(inData(c.body))};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << '\n' << r.out << r.err;
        for (const std::string &line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.name << ": " << line << '\n'
                                                           << r.out;
        EXPECT_TRUE(r.out.ends_with(c.summary + '\n')) << c.name << '\n' << r.out;
    }

    const std::string f = file(inData(directive + "\n#2=A(#2);"));
    const auto strict = nlohmann::json::parse(runCli({"check", f, "--strict", "--json"}).out);
    EXPECT_EQ(strict["errors"], 1);
    EXPECT_EQ(strict["warnings"], 1);
    ASSERT_EQ(strict["diagnostics"].size(), 2u);
    EXPECT_EQ(strict["diagnostics"][0]["severity"], "error");
    EXPECT_EQ(strict["diagnostics"][0]["message"], unknown);
    EXPECT_EQ(strict["diagnostics"][1]["severity"], "warning");
    const auto plain = nlohmann::json::parse(runCli({"check", f, "--json"}).out);
    EXPECT_EQ(plain["errors"], 0);
    EXPECT_EQ(plain["warnings"], 2);
    EXPECT_EQ(plain["diagnostics"][0]["severity"], "warning");
}

TEST_F(CheckAndStats, StatsCountsTypesLargestFirst)
{
    // The complex record #1=(A()B()) counts under A, under B and under its combination (A B), so
    // four records give type counts of 2, 2, 1 and 1. The references are counted one by one, both
    // uses of #1 and the undefined #9 included, which makes 4. Nothing refers to #2 or #4, so 2
    // records are unreferenced. Types with equal counts are expected in the order A, B and then (A
    // B), C.
    const std::string f = file(inData("#1=(A()B());\n#2=A();\n#3=B(#1,#1,#9);\n#4=C(#3);"));
    const CliRun r = runCli({"stats", f});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string expected = "file                  " + f
                                 + "\n"
                                   "schema                TEST_SCHEMA\n"
                                   "originating system    \n"
                                   "preprocessor          \n"
                                   "time stamp            2024-01-01T00:00:00\n"
                                   "file name             t.stp\n";
    // Only the start of the output is compared here, and the counts are searched for below, so
    // lines printed between the two blocks are left open.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_NE(r.out.find("records               4\n"
                         "references            4\n"
                         "undefined references  1\n"
                         "unreferenced records  2\n"
                         "errors                1\n"
                         "warnings              0\n"
                         "entity types          4\n"
                         "         2  A\n"
                         "         2  B\n"
                         "         1  (A B)\n"
                         "         1  C\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CheckAndStats, StatsJsonOfRealFile)
{
    const CliRun r = runCli({"stats", "--json", kCorpus + "/arm.step"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    // The schema is an array even with one entry, because FILE_SCHEMA holds a list of names.
    EXPECT_EQ(j["header"]["schema"],
              nlohmann::json::array({"AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }"}));
    EXPECT_EQ(j["header"]["originating_system"], "Autodesk Translation Framework v12.20.1.177");
    EXPECT_EQ(j["header"]["preprocessor_version"], "ST-DEVELOPER v20");
    EXPECT_EQ(j["header"]["time_stamp"], "2024-05-23T20:24:58-07:00");
    EXPECT_EQ(j["header"]["name"], "arm.step");
    EXPECT_EQ(j["bytes"], 2470516);
    EXPECT_EQ(j["lines"], 53560);
    EXPECT_EQ(j["records"], 50359);
    EXPECT_EQ(j["undefined_references"], 0);
    ASSERT_FALSE(j["types"].empty());
    EXPECT_EQ(j["types"][0], nlohmann::json({{"name", "CARTESIAN_POINT"}, {"count", 10798}}));
    // The sum may exceed the number of records, since a complex record counts under each of its
    // parts as well as under its combination. It can't be lower, as each record has at least one
    // type.
    std::uint64_t sum = 0;
    for (const auto &t : j["types"])
        sum += t["count"].get<std::uint64_t>();
    EXPECT_GE(sum, 50359u);
}

// Header strings: '' becomes ', other directives stay; bytes that are no UTF-8 become U+FFFD.
TEST_F(CheckAndStats, StatsJsonHeaderStrings)
{
    const std::string f = file("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'1');\n"
                               "FILE_NAME('it''s \\X2\\00E9\\X0\\ \xE9','',(''),(''),'','','');\n"
                               "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
    const auto j = nlohmann::json::parse(runCli({"stats", "--json", f}).out);
    // Decoded to UTF-8; a byte that is no UTF-8 becomes U+FFFD.
    EXPECT_EQ(j["header"]["name"], "it's \xC3\xA9 \xEF\xBF\xBD");
    EXPECT_EQ(j["records"], 0);
}

// The header's strings in the text output: control characters as escapes, never raw.
TEST_F(CheckAndStats, StatsHeaderStringsAreSafeForATerminal)
{
    const std::string f = file("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'1');\n"
                               "FILE_NAME('a\\X\\1B]0;x\\X\\07\xE9','',(''),(''),'','','');\n"
                               "FILE_SCHEMA(('S\\X\\0A'));\nENDSEC;\nDATA;\nENDSEC;\n"
                               "END-ISO-10303-21;\n");
    const CliRun r = runCli({"stats", f});
    EXPECT_NE(r.out.find("schema                S\\u000A\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file name             a\\u001B]0;x\\u0007\xEF\xBF\xBD\n"),
              std::string::npos)
        << r.out;
    // The cast matters where char is signed: the bytes of U+FFFD would otherwise be negative and
    // count as control characters. Line feeds are left out because they end the output's own
    // lines.
    EXPECT_EQ(
        std::count_if(r.out.begin(), r.out.end(),
                      [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }),
        0);
}

TEST_F(CheckAndStats, FailuresAndUsageErrors)
{
    // A file that can't be opened exits with 1, as a file with errors does; what tells them apart
    // is the message on stderr and the empty stdout.
    const CliRun missing = runCli({"check", "/nonexistent/x.stp"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("kelvornis-cli: ")) << missing.err;
    EXPECT_NE(missing.err.find("/nonexistent/x.stp"), std::string::npos) << missing.err;
    EXPECT_EQ(runCli({"stats", "/nonexistent/x.stp", "--json"}).exitCode, 1);

    // The file itself is valid, so an exit code of 2 can only come from the arguments.
    const std::string f = file(inData(""));
    const std::vector<std::vector<std::string>> usages = {{"check"},
                                                          {"stats"},
                                                          {"check", f, f},
                                                          {"check", f, "--max-diagnostics", "-1"},
                                                          {"check", f, "--max-diagnostics", "many"},
                                                          {"stats", f, "--max-diagnostics", "3"},
                                                          {"check", f, "--bogus"}};
    for (const auto &args : usages) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        // Exactly one line feed means that a usage error is reported as a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// ---- the JSON that README documents ----

// The kinds of j's values: an object's members each with its kind, an array as the distinct
// kinds of its elements, a string, number, boolean or null as that word.
nlohmann::json shapeOf(const nlohmann::json &j)
{
    if (j.is_object()) {
        nlohmann::json shape = nlohmann::json::object();
        for (const auto &[key, value] : j.items())
            shape[key] = shapeOf(value);
        return shape;
    }
    // Equal kinds collapse in the set, which also sorts them, so the shape depends on neither the
    // length nor the order of the array: [1, "a", 2] gives ["number", "string"]. An element with
    // an additional or missing member adds a second kind and shows up as a difference. An empty
    // array gives [], which doesn't match an array with elements.
    if (j.is_array()) {
        std::set<std::string> kinds;
        for (const auto &element : j)
            kinds.insert(shapeOf(element).dump());
        // The kinds were kept as text so that the set could compare them; parsing turns them back
        // into JSON, so nested shapes print readably.
        nlohmann::json shape = nlohmann::json::array();
        for (const std::string &kind : kinds)
            shape.push_back(nlohmann::json::parse(kind));
        return shape;
    }
    if (j.is_string())
        return "string";
    if (j.is_number())
        return "number";
    if (j.is_boolean())
        return "boolean";
    return "null";
}

struct DocumentedJson
{
    std::vector<std::string> command; // as README writes it, "kelvornis-cli" left out
    nlohmann::json json;
};

// Each block of JSON in readme with the command written last before it, `kelvornis-cli ...`.
std::vector<DocumentedJson> documentedJson(const std::string &readme)
{
    std::vector<DocumentedJson> out;
    const std::string open = "```json\n";
    for (std::size_t at = readme.find(open); at != std::string::npos;
         at = readme.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = readme.find("```", begin);
        // Searching backwards from the block finds the nearest command before it, so two blocks
        // after one command both belong to that command.
        const std::size_t command = readme.rfind("`kelvornis-cli ", at);
        // EXPECT and a break are used because ASSERT macros only work in functions returning void.
        EXPECT_NE(command, std::string::npos) << "no command before the JSON at " << at;
        if (end == std::string::npos || command == std::string::npos)
            break;
        const std::size_t from = command + std::string("`kelvornis-cli ").size();
        const std::string line = readme.substr(from, readme.find('`', from) - from);
        DocumentedJson d;
        // Words are split at white space only, so a documented command can't use quotes to keep an
        // argument with spaces together.
        std::istringstream words(line);
        for (std::string word; words >> word;)
            d.command.push_back(word);
        // With exceptions off, a parse error gives a discarded value, which the next check reports
        // together with the command it belongs to.
        d.json = nlohmann::json::parse(readme.substr(begin, end - begin), nullptr, false);
        EXPECT_FALSE(d.json.is_discarded()) << line << ": README's JSON does not parse";
        out.push_back(std::move(d));
    }
    return out;
}

// README's part.stp: the indented lines after it is named, up to the first line that is not.
std::string readmePart(const std::string &readme)
{
    std::size_t at = readme.find("prints for this `part.stp`");
    EXPECT_NE(at, std::string::npos);
    // The match starts at the line feed before the blank line, so adding 2 leads to the first
    // indented line.
    at = readme.find("\n\n    ", at);
    std::string text;
    // Each line loses its four spaces of indentation and gets its line feed back. A blank line
    // ends the text too, as it doesn't start with four spaces.
    for (std::size_t line = at + 2; readme.compare(line, 4, "    ") == 0;) {
        const std::size_t next = readme.find('\n', line);
        text += readme.substr(line + 4, next - line - 4) + "\n";
        line = next + 1;
    }
    return text;
}

// Every command's JSON is documented in README by an example; each example is what the command
// prints for README's part.stp: the same members of the same kinds (also in every element of an
// array), and the same values but for the paths.
TEST(JsonDocumented, ReadmeExamplesAreWhatTheToolPrints)
{
    const std::string readme = readFile(KELVORNIS_README);
    const std::string part = readmePart(readme);
    // Checking both ends of the extracted text stops the test here if README's layout changed,
    // instead of failing in every example with a truncated part.stp.
    ASSERT_TRUE(part.starts_with("ISO-10303-21;\n")) << part;
    ASSERT_TRUE(part.ends_with("END-ISO-10303-21;\n")) << part;
    TempDir dir;
    writeFile(dir.path("part.stp"), part);

    std::set<std::string> documented;
    for (const DocumentedJson &d : documentedJson(readme)) {
        std::vector<std::string> args;
        // part.stp is README's; a path names a file of the source tree.
        const std::filesystem::path source = std::filesystem::path(KELVORNIS_README).parent_path();
        // "part.stp" becomes the copy in the temporary directory, while a name with a slash, such
        // as "dir/x.stp", is resolved against the directory that holds README. Other words are
        // passed on unchanged.
        for (const std::string &arg : d.command) {
            if (!arg.ends_with(".stp"))
                args.push_back(arg);
            else
                args.push_back(arg.find('/') == std::string::npos ? dir.path(arg)
                                                                  : (source / arg).string());
        }
        const std::string what = ::testing::PrintToString(d.command);
        ASSERT_FALSE(args.empty());
        ASSERT_NE(std::find(args.begin(), args.end(), "--json"), args.end()) << what;
        // The first word is the command's name. A command with several examples is entered once.
        documented.insert(args[0]);

        // The schema part.stp names found where the tests keep the schema files, as README's
        // show example has its attributes by name.
#ifdef _WIN32
        // No child to prepare on Windows: the variable is inherited, the directory named as Wine
        // names the Unix root.
        _putenv_s("KELVORNIS_SCHEMAS", "Z:" KELVORNIS_SCHEMAS_DIR);
        const CliRun r = runCli(args);
        // An empty value removes the variable on Windows, so later runs from this process don't
        // inherit it.
        _putenv_s("KELVORNIS_SCHEMAS", "");
#else
        const CliRun r
            = runCli(args, [] { ::setenv("KELVORNIS_SCHEMAS", KELVORNIS_SCHEMAS_DIR, 1); });
#endif
        const nlohmann::json printed = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(printed.is_discarded()) << what << "\n" << r.out << r.err;
        // The kinds are compared before any path is replaced, so this is the check that a printed
        // path has the documented kind. It doesn't stop the test, so the values are compared as
        // well.
        EXPECT_EQ(shapeOf(printed), shapeOf(d.json))
            << what << "\nprinted:\n"
            << shapeOf(printed).dump(2) << "\ndocumented:\n"
            << shapeOf(d.json).dump(2);
        // Paths differ from one run to the next, so the copy takes README's. A path is replaced
        // only where both sides have the member, so one that is missing on either side still makes
        // the comparison fail.
        nlohmann::json same = printed;
        for (const char *path : {"file", "output"}) {
            if (same.is_object() && same.contains(path) && d.json.contains(path))
                same[path] = d.json[path];
        }
        for (const char *side : {"a", "b"}) { // diff names its two files inside
            if (same.is_object() && same.contains(side) && same[side].is_object()
                && same[side].contains("file") && d.json.contains(side))
                same[side]["file"] = d.json[side]["file"];
        }
        EXPECT_EQ(same, d.json) << what << "\nprinted:\n" << r.out;
    }
    // Comparing the whole set works both ways: a command whose example disappears from README
    // fails, and so does an example for a command not listed here.
    EXPECT_EQ(documented,
              (std::set<std::string>{"check", "stats", "find", "show", "usedby", "extract",
                                     "surfaces", "diff", "tree", "styles", "props"}));
}

} // namespace
