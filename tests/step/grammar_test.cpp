// The grammar the reader judges, one rule a row: the text, every diagnostic it gives, and whether
// the file passes `check --strict` (every diagnostic an error but a reference cycle). Then the
// legal texts that are easy to read wrongly: no diagnostic, the right records, from one thread
// and from two wherever the second one starts. Then the table of faults against README.

#include "steptest.h"

#include "step/check/cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

// The diagnostics of the reader and of the cycle search, in text order.
std::vector<Diagnostic> allDiagnostics(const Records &r)
{
    // A copy is taken because the cycle search returns its diagnostics in a separate report, and
    // both have to end up in one list to be sorted.
    std::vector<Diagnostic> all = r.diagnostics();
    const CycleReport cycles = findReferenceCycles(r, 1000);
    all.insert(all.end(), cycles.diagnostics.begin(), cycles.diagnostics.end());
    // The rows are compared by position, so the order must be fixed. The sort is stable: at equal
    // offsets a diagnostic of the reader stays before one of the cycle search, as they were
    // appended.
    std::stable_sort(all.begin(), all.end(),
                     [](const Diagnostic &a, const Diagnostic &b) { return a.offset < b.offset; });
    return all;
}

// Decides by the kind of fault and not by its severity: a warning fails the file just as an error
// does, unless isLegal() accepts its fault. A text without diagnostics passes.
bool passesStrict(const std::vector<Diagnostic> &diagnostics)
{
    // An unknown string directive and a reference cycle are both warnings, yet the first fails
    // here and the second passes, as their rows in kRules expect.
    return std::all_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic &d) { return isLegal(d.fault); });
}

// "L:C severity: " must be equal; the rest of the expectation is part of the message.
void expectDiagnostics(const std::vector<Diagnostic> &got, const std::vector<std::string> &want)
{
    // Described up front, so that a wrong count can print the whole list in its failure message.
    std::vector<std::string> described;
    for (const Diagnostic &d : got)
        described.push_back(describe(d));
    // The loop below indexes both vectors with one counter, so the sizes must agree first. ASSERT
    // leaves this helper and not the test that called it: the test goes on to its remaining
    // checks.
    ASSERT_EQ(described.size(), want.size()) << ::testing::PrintToString(described);
    for (std::size_t i = 0; i < described.size(); ++i) {
        // The first colon followed by a blank ends the prefix; the one between line and column has
        // no blank after it. In "8:16 error: missing parameter" it is found at 10, so the prefix
        // is the 12 characters "8:16 error: " and the message starts at 12.
        const std::size_t colon = want[i].find(": ");
        // Both prefixes are cut to the length the expectation has, so a different line, column or
        // severity shows up as a difference here.
        EXPECT_EQ(described[i].substr(0, colon + 2), want[i].substr(0, colon + 2)) << described[i];
        // A search and not a comparison: a row may give just the start or the middle of a message
        // and leave out the rest of its wording.
        EXPECT_NE(described[i].find(want[i].substr(colon + 2)), std::string::npos) << described[i];
    }
}

// GoogleTest accepts only letters, digits and '_' in the name of a parameterized test and refuses
// two equal names in one suite. Row names must therefore still differ once their other characters
// are replaced: "instance name #0" becomes "instance_name__0" and "instance name #00" becomes
// "instance_name__00".
std::string testName(const char *name)
{
    std::string out;
    // isalnum() is undefined for negative values, which a plain char can hold for bytes of 0x80
    // and above; hence the cast.
    for (const char ch : std::string(name))
        out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

// A whole file around a header section of the given lines (line 3 on) and one record.
std::string withHeader(const std::string &lines, const std::string &after = "")
{
    return "ISO-10303-21;\nHEADER;\n" + lines
           + "ENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n" + after;
}
// These three strings go into kRules and kTricky while those are being initialized. Within one
// source file that happens in order of definition, so the strings must stay above both tables.
const std::string kDescription = "FILE_DESCRIPTION((''),'2;1');\n";
const std::string kName = "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n";
const std::string kSchema = "FILE_SCHEMA(('S'));\n";

// A whole file of implementation level: the three header entities (lines 3 to 5), the header's
// further lines, the sections before DATA, and the data section's lines.
std::string fileOf(const std::string &level, const std::string &header, const std::string &before,
                   const std::string &data)
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'" + level + "');\n" + kName + kSchema
           + header + "ENDSEC;\n" + before + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Repeats a group of characters, where the constructor of std::string repeats a single one: "00E9"
// 56 times is 224 bytes of hex digits for 56 characters. Zero times gives an empty string.
std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// text with insert put before the first `before` in it.
std::string insertedBefore(std::string text, const std::string &before, const std::string &insert)
{
    // The marker must occur in the text, since insert() throws std::out_of_range for npos. The
    // first match counts: "END-ISO" is found in the last line, as the opening line has no "END-"
    // before its ISO. What is inserted takes over the marker's line, and the marker's line moves
    // down.
    return text.insert(text.find(before), insert);
}

// ---- one row per rule ---------------------------------------------------------------------------

struct Rule
{
    // Printed for a failing row and turned into the test's name by testName(), so it has to be
    // unique among the rows.
    const char *name;
    std::string text;
    std::vector<std::string> diagnostics;  // "LINE:COLUMN severity: part of the message"
    bool strict;                           // whether `check --strict` passes the file
    // The default lets a row leave the records out. The test takes an empty list as "not checked",
    // so a row cannot use it to demand that no record was read.
    std::vector<std::string> records = {}; // as describeRecords writes them, when given
};

// GoogleTest prints a parameter with this operator when the type has one. The name is enough to
// find the row; the text may hold control characters and bytes that are no UTF-8.
std::ostream &operator<<(std::ostream &out, const Rule &r)
{
    return out << r.name;
}

// Lines of a data section made by inData(): body line 1 is line 8; "#1=A(" puts its first
// parameter in column 6.
const std::vector<Rule> kRules = {
    // ---- parameter lists ----
    {"empty parameter between commas",
     inData("#7=PRODUCT('a',,'c',(#2));\n#2=X();"),
     {"8:16 error: missing parameter before ','"},
     false,
     {"#7=PRODUCT@8:1(#2)", "#2=X@9:1()"}},
    {"list starting with a comma",
     inData("#1=A((,1));"),
     {"8:7 error: missing parameter before ','"},
     false},
    {"list ending with a comma",
     inData("#1=A((1,));"),
     {"8:9 error: missing parameter before ')'"},
     false},
    {"comma missing between values",
     inData("#1=A((1 2));"),
     {"8:9 error: expected ',' or ')' before '2'"},
     false},
    {"'=' inside a list",
     inData("#1=A((1=2));"),
     {"8:8 error: unexpected '=' in a parameter list", "8:9 error: expected ',' or ')' before '2'"},
     false},
    {"typed parameter without a value",
     inData("#1=A(LENGTH_MEASURE());"),
     {"8:20 error: typed parameter 'LENGTH_MEASURE' holds 0 values, not one"},
     false},
    {"typed parameter with two values",
     inData("#1=A(LENGTH_MEASURE(1.,2.));"),
     {"8:20 error: typed parameter 'LENGTH_MEASURE' holds 2 values, not one"},
     false},
    {"keyword without '(' inside a list",
     inData("#1=A((FOO,1));"),
     {"8:10 error: expected '(' after 'FOO'"},
     false},
    {"typed parameters nested and with blanks", inData("#1=A(X (Y((1.,2.))),Z( 'a' ));"), {}, true},

    // ---- keywords and enumerations ----
    {"lower-case entity type",
     inData("#1=cartesian_point('',(0.,0.,0.));"),
     {"8:4 error: 'cartesian_point' is not upper case"},
     false,
     {"#1=CARTESIAN_POINT@8:1()"}},
    {"lower-case enumeration", inData("#1=A(.t.);"), {"8:6 error: '.t.' is not upper case"}, false},
    {"real without the digit before its point",
     inData("#1=A(.5,.5E3,(.25));"),
     {"8:6 error: malformed number '.5'", "8:9 error: malformed number '.5E3'",
      "8:15 error: malformed number '.25'"},
     false},
    {"enumeration not closed",
     inData("#1=A(.T);"),
     {"8:6 error: malformed enumeration '.T'"},
     false},
    {"enumerations with digits and '_'", inData("#1=A(.T.,.UNSPECIFIED.,.A_1.);"), {}, true},

    // ---- numbers ----
    {"real with two dots", inData("#1=A(1.5.3);"), {"8:6 error: malformed number '1.5.3'"}, false},
    {"integer with letters",
     inData("#1=A(12abc);"),
     {"8:6 error: malformed number '12abc'"},
     false},
    {"lower-case exponent", inData("#1=A(1.5e3);"), {"8:6 error: malformed number '1.5e3'"}, false},
    {"exponent without digits", inData("#1=A(1.E);"), {"8:6 error: malformed number '1.E'"}, false},
    {"sign alone", inData("#1=A(-);"), {"8:6 error: malformed number '-'"}, false},
    {"real without digits before the dot",
     inData("#1=A(+.5);"),
     {"8:6 error: malformed number '+.5'"},
     false},
    {"legal reals", inData("#1=A(-1.E-3,+2.,1.5E+10,0.,2.5E3,1.E0);"), {}, true},
    {"legal integers", inData("#1=A(0,-12,+7,007);"), {}, true},

    // ---- binaries ----
    {"legal binaries", inData("#1=A(\"0FF\",\"3A\",\"0\");"), {}, true},
    {"binary with more than 3 unused bits",
     inData("#1=A(\"4F\");"),
     {"8:6 error: malformed binary '\"4F\"'"},
     false},
    {"binary with a byte no hex digit",
     inData("#1=A(\"0fg\",1);"),
     {"8:6 error: malformed binary '\"0fg"},
     false},
    {"empty binary", inData("#1=A(\"\");"), {"8:6 error: malformed binary '\"\"'"}, false},
    {"binary not closed", inData("#1=A(\"0F);"), {"8:6 error: malformed binary '\"0F'"}, false},

    // ---- instance names ----
    {"instance name #0",
     inData("#0=A();"),
     {"8:1 error: instance name '#0' is not a positive number"},
     false},
    // #00 is the number 0 written with a leading zero: as faulty as #0.
    {"instance name #00",
     inData("#00=A();"),
     {"8:1 error: instance name '#00' is not a positive number"},
     false},
    {"leading zeros name the same instance",
     inData("#007=A();\n#1=B(#7,#0007);"),
     {},
     true,
     {"#7=A@8:1()", "#1=B@9:1(#7,#7)"}},

    // ---- header ----
    {"FILE_NAME with 8 parameters",
     withHeader(kDescription + "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','','x');\n"
                + kSchema),
     {"4:1 error: FILE_NAME has 8 parameters, not 7"},
     false},
    {"FILE_DESCRIPTION with 1 parameter",
     withHeader("FILE_DESCRIPTION((''));\n" + kName + kSchema),
     {"3:1 error: FILE_DESCRIPTION has 1 parameter, not 2"},
     false},
    {"number where a header string belongs",
     withHeader(kDescription + "FILE_NAME(5,'2024-01-01T00:00:00',(''),(''),'','','');\n"
                + kSchema),
     {"4:11 error: parameter 1 of FILE_NAME is an integer, not a string"},
     false},
    {"number in a header list of strings",
     withHeader(kDescription + kName + "FILE_SCHEMA(('S',5));\n"),
     {"5:13 error: parameter 1 of FILE_SCHEMA is a list holding other values, not a list of "
      "strings"},
     false},
    {"'$' for a header string",
     withHeader(kDescription + "FILE_NAME('t.stp',$,(''),(''),'','','');\n" + kSchema),
     {"4:19 warning: parameter 2 of FILE_NAME is omitted ('$')"},
     false},
    {"header entities out of order",
     withHeader(kName + kDescription + kSchema),
     {"4:1 warning: 'FILE_DESCRIPTION' comes before 'FILE_NAME' in the header"},
     false},
    {"header entity twice",
     withHeader(kDescription + kName + kSchema + kDescription),
     {"6:1 warning: 'FILE_DESCRIPTION' appears twice in the header"},
     false},
    {"unknown standard header entity",
     withHeader(kDescription + kName + kSchema + "FILE_THING('x');\n"),
     {"6:1 warning: 'FILE_THING' is not a header entity"},
     false},
    {"user-defined header entity",
     withHeader(kDescription + kName + kSchema + "!MY_ENTITY('x',(1,#2),.T.);\n"),
     {},
     true},
    {"FILE_DESCRIPTION with an empty list",
     withHeader("FILE_DESCRIPTION((),'2;1');\n" + kName + kSchema),
     {"3:18 warning: parameter 1 of FILE_DESCRIPTION is an empty list"},
     false},
    {"header string over 256 characters",
     withHeader(kDescription + "FILE_NAME('" + std::string(257, 'a')
                + "','2024-01-01T00:00:00',(''),(''),'','','');\n" + kSchema),
     {"4:11 warning: parameter 1 of FILE_NAME has a string of 257 characters: at most 256"},
     false},
    // Characters, not bytes: 200 letters and 56 written as \X2\ groups are 256.
    {"header string of 256 characters in more bytes",
     withHeader("FILE_DESCRIPTION(('" + std::string(200, 'a') + "\\X2\\" + repeated("00E9", 56)
                + "\\X0\\'),'2;1');\n" + kName + kSchema),
     {},
     true},
    {"user-defined header entity before a standard one",
     withHeader(kDescription + kName + "!MY_ENTITY('x');\n" + kSchema),
     {"6:1 warning: 'FILE_SCHEMA' comes before '!MY_ENTITY' in the header"},
     false},
    {"edition-3 header entity before one every file has",
     insertedBefore(fileOf("3;1", "", "", "#1=A();\n"), "FILE_NAME",
                    "FILE_POPULATION('S','x',$);\n"),
     {"5:1 warning: 'FILE_NAME' comes before 'FILE_POPULATION' in the header",
      "6:1 warning: 'FILE_SCHEMA' comes before 'FILE_POPULATION' in the header"},
     false},
    {"edition-3 header entities after the three",
     fileOf("3;1",
            "FILE_POPULATION('S','x',('s1','s2'));\nFILE_POPULATION('T','y',$);\n"
            "SECTION_LANGUAGE($,'EN');\nSECTION_LANGUAGE('s1','DE');\n"
            "SECTION_CONTEXT('s1',('c1'));\n"
            "SCHEMA_POPULATION((('part2.stp','2016-01-01T00:00:00','d'),('p3.stp','x')));\n"
            "!MY_ENTITY(1);\n",
            "", "#1=A();\n"),
     {},
     true},
    {"edition-3 header entities with the wrong parameters",
     fileOf("3;1",
            "FILE_POPULATION('S');\nSECTION_LANGUAGE($,5);\nSECTION_CONTEXT('s1','c1');\n"
            "SCHEMA_POPULATION(('part2.stp'));\nFILE_POPULATION('S','x',());\n",
            "", "#1=A();\n"),
     {"6:1 warning: FILE_POPULATION has 1 parameter, not 3",
      "7:20 warning: parameter 2 of SECTION_LANGUAGE is an integer, not a string",
      "8:22 warning: parameter 2 of SECTION_CONTEXT is a string, not a list of strings",
      "9:19 warning: parameter 1 of SCHEMA_POPULATION is a list holding other values, not a list "
      "of lists of strings",
      "10:25 warning: parameter 3 of FILE_POPULATION is an empty list"},
     false},
    {"a second header section judged on its own",
     "ISO-10303-21;\nHEADER;\n" + kDescription + kName + kSchema + "ENDSEC;\nHEADER;\n"
         + kDescription + "ENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n",
     {"7:1 error: a second 'HEADER;' section"},
     false},
    {"edition-3 FILE_POPULATION",
     withHeader("FILE_DESCRIPTION((''),'3;1');\n" + kName + kSchema
                + "FILE_POPULATION('S','x',$);\n"),
     {},
     true},

    // ---- string directives ----
    {"\\S\\ takes a quote", inData("#1=A('abc\\S\\'def');"), {}, true, {"#1=A@8:1()"}},
    {"\\S\\ takes a backslash", inData("#1=A('\\S\\\\','x');"), {}, true},
    {"\\P?\\ for each code page",
     inData("#1=A('\\PA\\\\S\\a\\PB\\\\S\\a\\PE\\\\S\\a\\PI\\\\S\\a');"),
     {},
     true},
    {"\\S\\ with a character the code page lacks",
     inData("#1=A('\\PC\\\\S\\%');"),
     {"8:11 warning: \\S\\ is not followed by a character of ISO 8859-3"},
     false},
    {"\\X\\ with two hex digits", inData("#1=A('\\X\\E9\\X\\41x');"), {}, true},
    {"\\X2\\ and \\X4\\ with whole groups",
     inData("#1=A('\\X2\\00E900E8\\X0\\','\\X4\\0001F6000001F601\\X0\\');"),
     {},
     true},
    {"\\X0\\ alone",
     inData("#1=A('\\X0\\');"),
     {"8:7 warning: \\X0\\ without \\X2\\ or \\X4\\ before it"},
     false},
    {"lower-case hex digits",
     inData("#1=A('\\X\\e9','\\X2\\00e9\\X0\\');"),
     {"8:7 warning: \\X\\ with hex digits in lower case",
      "8:15 warning: \\X2\\ with hex digits in lower case"},
     false},
    {"\\X2\\ without a group",
     inData("#1=A('\\X2\\\\X0\\');"),
     {"8:7 warning: \\X2\\ without a group of hex digits before \\X0\\"},
     false},
    {"directives wrapped over line breaks",
     inData("#1=A('\\X2\\00\nE9\\X0\\','\\X\\E\r\n9','\\S\\\nA','\\\nX\\41');"),
     {},
     true},
    {"backslashes that start no directive",
     inData("#1=A('D:\\TEMP\\x');"),
     {"8:9 warning: unknown string directive '\\T'",
      "8:14 warning: unknown string directive '\\x'"},
     false},

    // ---- bytes and the frame of the file ----
    {"UTF-8 byte order mark",
     "\xEF\xBB\xBF" + withHeader(kDescription + kName + kSchema),
     {"1:1 warning: UTF-8 byte order mark"},
     false},
    {"bytes after END-ISO-10303-21",
     withHeader(kDescription + kName + kSchema, "trailer;\n"),
     {"11:1 warning: bytes after 'END-ISO-10303-21;'"},
     false},
    {"a data section after END-ISO-10303-21",
     withHeader(kDescription + kName + kSchema, "DATA;\n#5=X();\nENDSEC;\n"),
     {"11:1 warning: bytes after 'END-ISO-10303-21;'"},
     false,
     {"#1=A@8:1()", "#5=X@12:1()"}},
    {"SIGNATURE before the end",
     insertedBefore(fileOf("3;1", "", "", "#1=A();\n"), "END-ISO",
                    "SIGNATURE;\nMIIB/+x==\nENDSEC;\n"),
     {"10:1 error: 'SIGNATURE' before 'END-ISO-10303-21;'"},
     false},
    {"ANCHOR section in an edition-2 file",
     fileOf("2;1", "", "ANCHOR;\n<a1>=#1;\nENDSEC;\n", "#1=A();\n"),
     {"7:1 warning: 'ANCHOR;' section in a file of implementation level '2;1'"},
     false},
    {"control characters in a comment",
     inData("#1=A(/* \x1B]0;title\x07 */1);\n/*\x7F*/#2=B();"),
     {"8:9 error: control character 0x1B in a comment",
      "9:3 error: control character 0x7F in a comment"},
     false},
    {"control character in a string beside a list fault",
     inData("#1=X('b\x1B"
            "c',(1,,2));"),
     {"8:8 error: control character 0x1B in a string", "8:15 error: missing parameter before ','"},
     false},
    {"byte that is no UTF-8 in an edition-3 string",
     fileOf("3;1", "", "", "#1=A('caf\xC3\xA9','caf\xE9','\xC0\xAF');\n"),
     {"8:14 warning: string with bytes that are no UTF-8 (2 strings in the file)"},
     false},
    {"value name that no REFERENCE section defines",
     fileOf("3;1", "", "REFERENCE;\n@1=<http://x/y#v>;\nENDSEC;\n",
            "#1=A(@1,@2,@NAME);\n#2=B((@2));\n"),
     {"11:9 error: @2 is not defined: no REFERENCE section defines it",
      "12:7 error: @2 is not defined"},
     false},
    {"a comment after END-ISO-10303-21",
     withHeader(kDescription + kName + kSchema, "/* x */\n"),
     {},
     true},
    {"8-bit bytes in a string",
     inData("#1=A('caf\xC3\xA9');"),
     {"8:6 warning: string with bytes of 0x80 and above (1 string in the file)"},
     false},
    {"8-bit bytes in a string at implementation level 3",
     withHeader("FILE_DESCRIPTION(('caf\xC3\xA9'),'3;1');\n" + kName + kSchema),
     {},
     true},

    // ---- references ----
    {"reference cycle: legal under strict",
     inData("#1=A(#2);\n#2=B((#1));"),
     {"8:1 warning: reference cycle: #1 -> #2 -> #1"},
     true},
};

// Adds nothing to the base class; it gives the tests over kRules a suite of their own, apart from
// TrickyText.
class GrammarRule : public ::testing::TestWithParam<Rule>
{};

// Runs once for each row of kRules. The strict result is worked out from the diagnostics actually
// found and not from those the row lists, so a row with a wrong expectation can fail in both
// checks.
TEST_P(GrammarRule, DiagnosticsAndStrict)
{
    const Rule &rule = GetParam();
    const Records r = readText(rule.text);
    // Includes the cycle search, which readText() does not show in r.diagnostics(). Without it the
    // row on reference cycles would find no diagnostic.
    const std::vector<Diagnostic> diagnostics = allDiagnostics(r);
    expectDiagnostics(diagnostics, rule.diagnostics);
    EXPECT_EQ(passesStrict(diagnostics), rule.strict);
    // Rows give records where the reader must recover after a fault or normalize a name: '#007' is
    // read as #7, and the record after a missing parameter is still there.
    if (!rule.records.empty()) {
        EXPECT_EQ(describeRecords(r), rule.records);
    }
}

// The row's name becomes the end of the test's name, as in
// Table/GrammarRule.DiagnosticsAndStrict/real_with_two_dots, so a single row can be run with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, GrammarRule, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rule> &param) {
                             return testName(param.param.name);
                         });

// A lower-case type is the upper-case one: one type for both spellings, found by either.
TEST(GrammarTypes, LowerCaseTypeReadAsUpperCase)
{
    // One spelling each in lower, upper and mixed case, with the lower-case one first: the name
    // stored for the type must be upper case even though the text introduces it otherwise.
    const Records r
        = readText(inData("#1=cartesian_point('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                          "#3=Cartesian_Point('',(2.,0.,0.));"));
    // Fatal, because the checks below ask for the records 0 to 2.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.typeName(r.type(0)), "CARTESIAN_POINT");
    EXPECT_EQ(r.type(0), r.type(1));
    EXPECT_EQ(r.type(0), r.type(2));
    // The lookup by name ignores case as well: both spellings lead to the type of the first
    // record. A mere beginning of the name, "CARTESIAN", finds nothing.
    EXPECT_EQ(r.typeNamed("CARTESIAN_POINT"), r.type(0));
    EXPECT_EQ(r.typeNamed("cartesian_point"), r.type(0));
    EXPECT_FALSE(r.typeNamed("CARTESIAN").has_value());
    // The records #1 and #3 give one diagnostic each for their spelling. Sharing a type with them
    // gives #2 none.
    EXPECT_EQ(describeDiagnostics(r).size(), 2u)
        << ::testing::PrintToString(describeDiagnostics(r));
}

// ---- legal texts that are easy to read wrongly -------------------------------------------------

// Where {A} stands, a comment goes; where {B} stands, filler records. Both are empty for the
// plain reading.
struct Tricky
{
    // Becomes the test's name by way of testName(), with the same need to be unique as the names
    // in kRules.
    const char *name;
    std::string text;
    std::vector<std::string> records; // as describeRecords writes them, for the plain text
};

// Keeps the printed parameter to its name, as for Rule.
std::ostream &operator<<(std::ostream &out, const Tricky &t)
{
    return out << t.name;
}

std::string edition3(const std::string &sections)
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'3;1');\n" + kName
           + "FILE_SCHEMA(('SCHEMA_A','SCHEMA_B'));\nENDSEC;\n" + sections;
}

const std::vector<Tricky> kTricky = {
    {"quote taken by \\S\\",
     inData("{A}#1=A('abc\\S\\'def',#2,'\\S\\',#9,');\n#2=B();\n{B}"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"}},
    {"string wrapped before a line that starts like a record",
     inData("{A}#1=PRODUCT('see note\n#2=old value','x','',(#3));\n#3=X();\n{B}"),
     {"#1=PRODUCT@8:1(#3)", "#3=X@10:1()"}},
    {"empty strings at line ends",
     inData("{A}#1=A('',''\n,#2,''\n);\n#2=B('','''\n#1=X();');\n{B}"),
     {"#1=A@8:1(#2)", "#2=B@11:1()"}},
    {"directives wrapped over line breaks",
     inData("{A}#1=A('\\X2\\00\nE9\\X0\\',#2);\n#2=B('\\S\\\nA','\\X\\E\n9');\n{B}"),
     {"#1=A@8:1(#2)", "#2=B@10:1()"}},
    {"comments inside lists",
     inData("{A}#1=A((#2,/* #3, ') */#4),/*)*/'x'/*;*/);\n#2=B();\n#4=C();\n{B}"),
     {"#1=A@8:1(#2,#4)", "#2=B@9:1()", "#4=C@10:1()"}},
    {"record over many lines",
     inData("{A}#1=\nA\n(\n#2\n,\n'x'\n)\n;\n#2=B();\n{B}"),
     {"#1=A@8:1(#2)", "#2=B@16:1()"}},
    {"ANCHOR section",
     edition3("{A}ANCHOR;\n<a1>=#1;\n<a2>=(#1,#2);\nENDSEC;\nDATA;\n#1=A(#2);\n#2=B();\n{B}"
              "ENDSEC;\nEND-ISO-10303-21;\n"),
     {"#1=A@12:1(#2)", "#2=B@13:1()"}},
    {"value names defined by a REFERENCE section",
     edition3("{A}REFERENCE;\n@7=<http://x/y#v>;\n#100 = <#w>;\nENDSEC;\nDATA;\n"
              "#1=A(@7,#2,#100);\n#2=B((@7),'@8');\n{B}ENDSEC;\nEND-ISO-10303-21;\n"),
     {"#1=A@12:1(#2,#?)", "#2=B@13:1()"}},
    {"REFERENCE section",
     edition3("{A}REFERENCE;\n#100=<http://x/y#z>;\n#101 = <#w>;\nENDSEC;\nDATA;\n"
              "#1=A(#100,#2);\n#2=B(#101);\n{B}ENDSEC;\nEND-ISO-10303-21;\n"),
     {"#1=A@12:1(#?,#2)", "#2=B@13:1(#?)"}},
    {"DATA sections with parameters",
     edition3("{A}DATA('s1',('SCHEMA_A'));\n#1=A(#2);\n#2=B();\nENDSEC;\n"
              "DATA('s2',('SCHEMA_B'));\n#3=C(#1,#2);\n{B}ENDSEC;\nEND-ISO-10303-21;\n"),
     {"#1=A@8:1(#2)", "#2=B@9:1()", "#3=C@12:1(#1,#2)"}},
    {"SIGNATURE section after the end",
     edition3("DATA;\n{B}#1=A(#2);\n#2=B();\nENDSEC;\nEND-ISO-10303-21;\nSIGNATURE;\n"
              "MIIB/+x==\nAbC+/9z=\nENDSEC;\n{A}"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"}},
};

// Replaces the first occurrence and returns the text unchanged when there is none, unlike
// insertedBefore(), which needs its marker to be present.
std::string replaced(std::string text, const std::string &marker, const std::string &with)
{
    const std::size_t at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), with);
    return text;
}

// Filler records #50000 on, each referencing the one before: no cycle, nothing undefined.
constexpr std::uint64_t kFirstFiller = 50000;
// The length is tested before each record is added, so the result is whole lines and at least
// `bytes` long, by up to one record more.
std::string fillerRecords(std::size_t bytes)
{
    std::string text;
    for (std::uint64_t i = kFirstFiller; text.size() < bytes; ++i) {
        // The first record has nothing before it to refer to and gets an empty list:
        // "#50000=FILLER('filler record',(),.T.);", then "#50001=FILLER('filler
        // record',(#50000),.T.);". A reference to #49999 would be undefined and give a diagnostic.
        text += '#' + std::to_string(i) + "=FILLER('filler record',("
                + (i == kFirstFiller ? std::string() : '#' + std::to_string(i - 1)) + "),.T.);\n";
    }
    return text;
}

// The records that are no filler, without their places: "#1=A(#2)".
std::vector<std::string> caseRecords(const Records &r)
{
    std::vector<std::string> out;
    // Describes all records in one call, in the same order as the indexes of r, so all[i] belongs
    // to record i.
    const std::vector<std::string> all = describeRecords(r);
    for (RecordIndex i = 0; i < r.size(); ++i) {
        // A case is told from the fillers by its number alone; a case record numbered 50000 or
        // above would be dropped here.
        if (r.number(i).value() >= kFirstFiller)
            continue;
        const std::string &s = all[i];
        const std::size_t at = s.find('@');
        // In "#1=A@8:1(#2)" the '@' is at 4 and the first '(' after it at 8, which leaves "#1=A"
        // and "(#2)".
        out.push_back(s.substr(0, at) + s.substr(s.find('(', at)));
    }
    return out;
}

// Shared by the two tests below, so each case is read both in its plain form and with fillers and
// comments.
class TrickyText : public ::testing::TestWithParam<Tricky>
{};

TEST_P(TrickyText, NoDiagnosticAndTheRightRecords)
{
    const Tricky &c = GetParam();
    // Removing both markers gives the text whose lines and columns the expected records name.
    const Records r = readText(replaced(replaced(c.text, "{A}", ""), "{B}", ""));
    EXPECT_EQ(describeRecords(r), c.records);
    // Compared with an empty vector instead of tested for being empty, so that a failure prints
    // the diagnostics.
    EXPECT_EQ(describeDiagnostics(r), std::vector<std::string>{});
    EXPECT_TRUE(passesStrict(allDiagnostics(r)));
}

// A comment of every length at {A} moves the middle of the text, where a second thread starts
// reading at the next line that starts like a record, over every byte of the case: the records
// must be the same from two threads as from one, whatever the guess was.
TEST_P(TrickyText, SameFromTwoThreadsWhereverTheSplitFalls)
{
    const Tricky &c = GetParam();
    const std::size_t a = c.text.find("{A}");
    const std::size_t b = c.text.find("{B}");
    // The offsets below are computed from both markers; a case without one of them would turn npos
    // into meaningless positions.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // The fillers have to outweigh the rest of the text. With the shortest comment the middle is
    // near n / 2, which must lie beyond the case when the fillers follow it, or before the case
    // when they precede it. From there a growing comment can push the middle across the whole
    // case.
    const std::string filler = fillerRecords(3000);
    const std::string base = replaced(replaced(c.text, "{A}", ""), "{B}", filler);
    const std::size_t n = base.size();
    // In base: where the comment goes, and the case's own bytes between comment and fillers.
    const std::size_t at = a < b ? a : a - 3 + filler.size();
    // The offsets a and b were taken with the markers still in the text. If {A} comes first, its
    // removal moves {B} back by 3, so the case is the bytes from a to b - 3. If {B} comes first,
    // as in the SIGNATURE case, its 3 bytes give way to the fillers: the case starts at b +
    // filler.size() and ends at the comment.
    const std::size_t lo = a < b ? a : b + filler.size();
    const std::size_t hi = a < b ? b - 3 : at;

    std::vector<std::string> expected;
    for (const std::string &s : c.records) {
        const std::size_t pos = s.find('@');
        // Takes the place out just as caseRecords() does; the two must produce the same form or no
        // comparison below could hold.
        expected.push_back(s.substr(0, pos) + s.substr(s.find('(', pos)));
    }
    ReadOptions one;
    one.threads = 1;
    ReadOptions two;
    two.threads = 2;
    // Set to one byte so that the size of these texts, a few thousand bytes, does not keep the
    // second thread from starting. The count in `split` shows whether it did.
    two.parallelBytes = 1;
    std::size_t reads = 0;
    std::size_t split = 0;
    // Two bytes more of comment move the middle by one byte.
    for (std::size_t k = 4; k <= 2 * n; k += 2) {
        // The middle of the text with a comment of k bytes, as an offset in base, doubled.
        const std::size_t middle2 = a < b ? (k <= n ? n - k : 0) : n + k;
        // Reads just the lengths that put the middle inside the case or up to 40 bytes to either
        // side of it (80 when doubled). The 80 is added on the left, since 2 * lo - 80 could wrap
        // around in an unsigned type.
        if (middle2 + 80 < 2 * lo || middle2 > 2 * hi + 80)
            continue;
        std::string text = base;
        // The four delimiter characters and k - 4 blanks make k bytes exactly, which is why k
        // starts at 4. The comment has no line break, so it moves columns but no line numbers.
        text.insert(at, "/*" + std::string(k - 4, ' ') + "*/");
        const Records alone = readText(text, one);
        const Records both = readText(text, two);
        ++reads;
        // Counts the readings that reported two threads; a reading that reports another number
        // still has to give the same records.
        split += both.threadsUsed() == 2;
        EXPECT_EQ(describeDiagnostics(alone), std::vector<std::string>{}) << "comment of " << k;
        EXPECT_EQ(describeDiagnostics(both), std::vector<std::string>{}) << "comment of " << k;
        EXPECT_EQ(caseRecords(alone), expected) << "comment of " << k;
        // Compares everything, fillers and places included, so a line number counted wrongly from
        // the split onwards is noticed too. Fatal, because neighbouring lengths would mostly
        // repeat the same failure.
        ASSERT_EQ(describeRecords(both), describeRecords(alone)) << "comment of " << k;
    }
    // The middle went over every byte of the case, and some guesses fell on a record boundary,
    // so that two threads did read.
    EXPECT_GT(reads, hi - lo);
    // Without this the test could pass while each text was read by one thread and nothing was
    // compared.
    EXPECT_GT(split, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, TrickyText, ::testing::ValuesIn(kTricky),
                         [](const ::testing::TestParamInfo<Tricky> &param) {
                             return testName(param.param.name);
                         });

// ---- the table of faults ----------------------------------------------------------------------

std::string readmeText()
{
    // KELVORNIS_README has to be defined as the path of the file when this is compiled. If the
    // file cannot be opened, the result is an empty string; that yields no table rows, and the
    // test of the table is skipped instead of failing.
    std::ifstream in(KELVORNIS_README, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The rows of the Markdown table under the first heading that names "Diagnostics", up to the
// next heading of the same or a higher level; empty when there is no such heading.
std::vector<std::string> diagnosticsTableRows(const std::string &readme)
{
    std::vector<std::string> rows;
    std::istringstream lines(readme);
    std::string line;
    std::size_t level = 0; // of the heading we are under; 0: not there yet
    // Inside a fenced block a line may start with '#' or '|' without being a heading or a table
    // row, as a shell comment does; such lines are passed over.
    bool inFence = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("```")) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        if (line.starts_with("#")) {
            // The position of the first other character equals the number of leading hashes, which
            // is the heading's level.
            const std::size_t hashes = line.find_first_not_of('#');
            // Under "## Diagnostics" a "### Strings" goes on with the section, while another "##"
            // or a "#" ends it. The test for level != 0 keeps headings before the section from
            // ending the search.
            if (level != 0 && hashes <= level)
                break;
            // Applies until a heading has matched; a later, deeper heading that also names
            // "Diagnostics" does not change the level.
            if (level == 0 && line.find("Diagnostics") != std::string::npos)
                level = hashes;
            continue;
        }
        // Collects the lines of any table in the section, with its column names and the line below
        // them. The caller drops those two for the first table, so the section is expected to hold
        // a single one.
        if (level != 0 && line.starts_with("|"))
            rows.push_back(line);
    }
    return rows;
}

// The message as README writes it: each {} as an ellipsis.
std::string messageInReadme(std::string_view message)
{
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // A lone '{', or one at the very end of the message, is copied as it is; the bound is
        // tested before the next character is read.
        if (message[i] == '{' && i + 1 < message.size() && message[i + 1] == '}') {
            // The UTF-8 bytes of the character U+2026, written as escapes so that the result does
            // not depend on the encoding of this source file. "a {} b" becomes "a … b".
            out += "\xE2\x80\xA6";
            // Steps over the closing brace; the loop's own increment steps over the opening one.
            ++i;
        } else {
            out += message[i];
        }
    }
    return out;
}

TEST(Faults, EveryFaultHasMessageAndRule)
{
    // With an empty list the loops below would check nothing and the test would pass.
    ASSERT_FALSE(allFaults().empty());
    // Views and not copies: the texts behind faultInfo() must outlive the loop that collects them.
    std::vector<std::string_view> names;
    for (const Fault f : allFaults()) {
        const FaultInfo &info = faultInfo(f);
        EXPECT_FALSE(info.name.empty());
        EXPECT_FALSE(info.message.empty()) << info.name;
        EXPECT_FALSE(info.rule.empty()) << info.name;
        names.push_back(info.name);
    }
    // Sorting brings equal names next to each other, which is where adjacent_find() looks for
    // them; end() means that each name occurs once.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // The names scripts match in check --json: snake case, one for each fault.
    std::vector<std::string> codes;
    for (const Fault f : allFaults()) {
        codes.push_back(faultCode(f));
        EXPECT_EQ(codes.back().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                  std::string::npos)
            << codes.back();
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
    // Pins a few codes literally, since a change in how they are formed could keep them unique and
    // in snake case and still break scripts. The choice covers digits: "utf16" and
    // "edition3_section" have no '_' before the number, but one before the next word.
    const struct
    {
        Fault fault;
        const char *code;
    } named[] = {{Fault::NotDefined, "not_defined"},
                 {Fault::Utf16, "utf16"},
                 {Fault::Edition3Section, "edition3_section"},
                 {Fault::EmptyFile, "empty_file"},
                 {Fault::OpenEdgeLoop, "open_edge_loop"}};
    for (const auto &n : named)
        EXPECT_EQ(faultCode(n.fault), n.code);
    // One fault from either side of the distinction that passesStrict() relies on.
    EXPECT_TRUE(isLegal(Fault::ReferenceCycle));
    EXPECT_FALSE(isLegal(Fault::NotDefined));
}

// The cells of a Markdown table row, trimmed; a cell that starts with a code span is that code
// span, its backticks taken off (what follows it explains it).
std::vector<std::string> cells(const std::string &row)
{
    std::vector<std::string> out;
    // Starts behind the opening bar. Each cell ends at the next bar, so whatever follows the last
    // one is ignored, and a bar within a cell would split it in two.
    std::size_t from = row.find('|') + 1;
    for (std::size_t bar = row.find('|', from); bar != std::string::npos;
         from = bar + 1, bar = row.find('|', from)) {
        std::string cell = row.substr(from, bar - from);
        // In a cell of nothing but blanks the search gives npos and erase() removes the whole
        // cell. The next line then adds 1 to npos, which wraps to 0, and erases from the start of
        // an empty string, which is allowed.
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        // Searches from position 1 to get past an opening backtick. The cell "`not_defined` in
        // scripts" gives "not_defined"; a cell with an opening backtick and no closing one stays
        // as it is.
        const std::size_t close = cell.find('`', 1);
        if (cell.size() >= 2 && cell.front() == '`' && close != std::string::npos)
            cell = cell.substr(1, close - 1);
        out.push_back(cell);
    }
    return out;
}

// README's table of diagnostics: a row for each fault with its message, severity and rule, and
// no row for a fault the reader does not have.
TEST(Faults, ReadmeTableIsTheFaultTable)
{
    std::vector<std::string> rows = diagnosticsTableRows(readmeText());
    // No heading, no table under it and no readable README all lead here.
    if (rows.empty())
        GTEST_SKIP() << "README.md has no table under a heading with \"Diagnostics\"";
    // The next line erases two rows, which is undefined behaviour if there are fewer.
    ASSERT_GE(rows.size(), 2u);
    rows.erase(rows.begin(), rows.begin() + 2); // the column names and the line below them
    // Runs parallel to rows, after the two heading lines are gone; it records which rows some
    // fault has claimed, for the check in the opposite direction at the end.
    std::vector<bool> used(rows.size(), false);
    for (const Fault f : allFaults()) {
        const FaultInfo &info = faultInfo(f);
        const std::string message = messageInReadme(info.message);
        const std::string severity = info.severity == Severity::Error ? "error" : "warning";
        bool found = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string> c = cells(rows[i]);
            // Looks in any cell of the row, so the order of the columns and further columns do not
            // matter. The text must fill the cell completely, as cells() returns it.
            auto has = [&](std::string_view text) {
                return std::find(c.begin(), c.end(), text) != c.end();
            };
            // All four must be in one row: a right message beside the wrong severity does not
            // count. The loop goes on after a match, so a second row that matches the same fault
            // is marked as used too.
            if (has(message) && has(severity) && has(info.rule) && has(faultCode(f))) {
                found = true;
                used[i] = true;
            }
        }
        EXPECT_TRUE(found) << info.name << ": no row with \"" << message << "\", " << severity
                           << ", \"" << info.rule << "\" and " << faultCode(f);
    }
    // The other direction: a row that no fault matched, such as one left behind by a removed or
    // reworded fault, fails here with its full text.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(used[i]) << "a row for no fault: " << rows[i];
}

} // namespace
