// The record reader on small texts: for each, the records (number, type, line:column,
// references) and every diagnostic (line:column, severity, the gist of its message).

#include "steptest.h"

#include "step/read/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

// Runs the record reader on texts held in memory and compares what it reports with expectations
// written beside them. The main part is a table: each row becomes a test of its own, which reads
// the text, compares records and diagnostics in order, then counts the references again to check
// the reader's totals and inverse table. The tests after it take up single matters: header fields,
// lookup by number, positions with and without a line table, shared types, record spans. The last
// ones call the tokenizer's byte searches and its UTF-8 check directly.
struct Case
{
    // Also the source of the test's name, in which characters other than letters and digits become
    // '_'. Two rows must still differ after that, as GoogleTest wants unique names.
    const char *name;
    // A std::string because some texts hold NUL bytes. Such rows give the length explicitly, since
    // a bare literal would end at the first NUL.
    std::string text;
    // In file order. A reference to a number that no record has is written "#?".
    std::vector<std::string> records;     // as describeRecords writes them
    // In the order the reader reports them, since the test compares index by index.
    std::vector<std::string> diagnostics; // "LINE:COLUMN severity: part of the message"
};

// GoogleTest prints a failing parameter with this operator. Without it the output would be the
// bytes of the structure instead of the row's name.
std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

// Puts a CR before each LF. It expects text with bare LF: a CR LF already there would become CR CR
// LF.
std::string crlf(std::string s)
{
    std::string out;
    for (const char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Lines of a data section made by inData(): body line 1 is line 8 of the text.
const std::vector<Case> kCases = {
    // ---- the grammar ----
    {"simple records", inData("#1=A(#2);\n#2=B();"), {"#1=A@8:1(#2)", "#2=B@9:1()"}, {}},
    {"blanks around '=' and between tokens",
     inData("#1 = A ( #2 ) ;\n#2 =B( ) ;"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {}},
    {"records over lines and two on a line",
     inData("#1=A(\n#2,\n  #3);\n#2=B();#3=C();"),
     {"#1=A@8:1(#2,#3)", "#2=B@11:1()", "#3=C@11:8()"},
     {}},
    {"complex instance",
     inData("#1=(A(#2)B()C(#3));\n#2=X();\n#3=Y();"),
     {"#1=(A B C)@8:1(#2,#3)", "#2=X@9:1()", "#3=Y@10:1()"},
     {}},
    {"complex instance with blanks and a comment",
     inData("#1 = ( A ( ) /* c */ B ( #2 ) ) ;\n#2=X();"),
     {"#1=(A B)@8:1(#2)", "#2=X@9:1()"},
     {}},
    {"strings hide '#', ';', '(', '/*' and doubled quotes",
     inData("#1=A('it''s #5; (/* x','#2',#2,'''');\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {}},
    {"comments between records and inside parameter lists",
     inData("/* #9=X(); */ #1=A(/* #8 ( ; ' */#2 /* ) */);\n/* between\n records */\n#2=B();"),
     {"#1=A@8:15(#2)", "#2=B@11:1()"},
     {}},
    {"enumerations, binaries, typed parameters, $ and *",
     inData("#1=A(.T.,\"0FF\",LENGTH_MEASURE(2.5),$,*,-1.E-3,(#2,$),'');\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {}},
    {"numbers up to 64 bits, leading zeros",
     inData("#18446744073709551615=A(#007);\n#7=B(#18446744073709551615);"),
     {"#18446744073709551615=A@8:1(#7)", "#7=B@9:1(#18446744073709551615)"},
     {}},
    {"CR LF line ends", crlf(inData("#1=A(\n#2);\n#2=B();")), {"#1=A@8:1(#2)", "#2=B@10:1()"}, {}},
    {"references to itself and forward",
     inData("#1=A(#1,#3);\n#3=B(#1);"),
     {"#1=A@8:1(#1,#3)", "#3=B@9:1(#1)"},
     {}},
    {"valid string directives",
     inData("#1=A('\\X2\\00E9\\X0\\ \\X4\\0001F600\\X0\\ \\X\\E9 \\\\ \\S\\a \\PA\\');"),
     {"#1=A@8:1()"},
     {}},
    {"user-defined type name",
     inData("#1=!MY_TYPE(#2);\n#2=POINT_3D();"),
     {"#1=!MY_TYPE@8:1(#2)", "#2=POINT_3D@9:1()"},
     {}},
    {"DATA with parameters, two DATA sections, header comments",
     "ISO-10303-21;\nHEADER;\n/* c */\nFILE_DESCRIPTION(('a','b'),'2;1');\n"
     "FILE_NAME('n''ame','t',('x'),('y'),'p','o','');\nFILE_SCHEMA(('S1','S2'));\nENDSEC;\n"
     "DATA('x',('S1'));\n#1=A(#2);\nENDSEC;\nDATA;\n#2=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n",
     {"#1=A@9:1(#2)", "#2=B@12:1(#1)"},
     {}},

    // ---- faults that leave the records readable ----
    {"tab between tokens",
     inData("#1=\tA(#2);\n#2=B(\t);"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:4 warning: tab character (2 tabs in the file)"}},
    {"malformed string directives",
     inData("#1=A('\\X2\\00E\\X0\\','\\Q','\\X\\G1','\\X2\\0041');"),
     {"#1=A@8:1()"},
     {"8:7 warning: \\X2\\ with 3 hex digits, not a multiple of 4",
      "8:21 warning: unknown string directive '\\Q'",
      "8:26 warning: \\X\\ is not followed by two hex digits",
      "8:34 warning: \\X2\\ is not ended by \\X0\\"}},
    {"bytes of 0x80 and above in strings: one warning",
     inData("#1=A('caf\xC3\xA9');\n#2=B('\xFF','\xFE');"),
     {"#1=A@8:1()", "#2=B@9:1()"},
     {"8:6 warning: string with bytes of 0x80 and above (3 strings in the file)"}},
    {"bytes outside strings, once a record",
     inData("#1=A(\xC3\xA9,#2,\x01);\n#2=B(1\x01);"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:6 error: byte 0xC3 outside a string",
      "9:7 error: control character 0x01 outside a string"}},
    {"control character in a string",
     inData("#1=A('a\x02"
            "b');"),
     {"#1=A@8:1()"},
     {"8:8 error: control character 0x02 in a string"}},
    {"characters only strings may hold",
     inData("#1=A({1},%,&);"),
     {"#1=A@8:1()"},
     {"8:6 error: character '{' is not allowed here"}},
    {"'#' without a number",
     inData("#1=A(#,#x);"),
     {"#1=A@8:1()"},
     {"8:6 error: '#' is not followed by an instance number",
      "8:8 error: '#' is not followed by an instance number"}},

    // ---- broken records ----
    {"record never ends: parenthesis left open",
     inData("#1=A(#2,(3\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:9 error: '(' is not closed before the next record (1 more '(' before it neither)"}},
    {"record not ended by ';'",
     inData("#1=A(#2)\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:9 error: record #1 is not ended by ';'"}},
    {"';' before ')'",
     inData("#1=A(#2;\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:5 error: '(' is not closed before ';'"}},
    {"one ')' too many",
     inData("#1=A(#2));\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:9 error: ')' without a matching '('"}},
    {"parameters after the closing parenthesis",
     inData("#1=A(#2),#3);\n#2=B();\n#3=C();"),
     {"#1=A@8:1(#2,#3)", "#2=B@9:1()", "#3=C@10:1()"},
     {"8:9 error: record #1 is not ended by ';'"}},
    {"a quote swallows the next records",
     inData("#1=A('abc);\n#2=B(#1);\n#3=C(#2);"),
     {"#1=A@8:1()", "#2=B@9:1(#1)", "#3=C@10:1(#2)"},
     {"8:6 error: string is not closed before the record on line 9"}},
    {"directives cut off before the next record",
     inData("#1=A('ab\\S\\\n#2=B(#1);\n#3=C('\\X2\\00\n#4=D();"),
     {"#1=A@8:1()", "#2=B@9:1(#1)", "#3=C@10:1()", "#4=D@11:1()"},
     {"8:6 error: string is not closed before the record on line 9",
      "8:9 warning: \\S\\ is not followed by a character of ISO 8859-1",
      "10:6 error: string is not closed before the record on line 11",
      "10:7 warning: \\X2\\ with 2 hex digits, not a multiple of 4",
      "10:7 warning: \\X2\\ is not ended by \\X0\\"}},
    {"string never closed",
     inData("#1=A('abc,#5\nx"),
     {"#1=A@8:1()"},
     {"8:6 error: string is never closed",
      "9:1 error: unexpected 'x' where a record or 'ENDSEC;'"}},
    {"garbage lines before a keyword",
     inData("#1=A();\nx y (\n z'\n#2=B();\n;;"),
     {"#1=A@8:1()", "#2=B@11:1()"},
     {"9:1 error: unexpected 'x' where a record or 'ENDSEC;'", "12:1 error: unexpected ';'"}},
    {"instance number defined twice",
     inData("#1=A();\n#1=B();\n#2=C(#1);"),
     {"#1=A@8:1()", "#1=B@9:1()", "#2=C@10:1(#1)"},
     {"9:1 error: #1 is defined again (first on line 8)"}},
    {"reference to an undefined instance",
     inData("#1=A(#2,\n  #3, #4);\n#3=C();"),
     {"#1=A@8:1(#?,#3,#?)", "#3=C@10:1()"},
     {"8:6 error: #2 is not defined", "9:7 error: #4 is not defined"}},
    {"numbers beyond 64 bits",
     inData("#18446744073709551616=A();\n#1=B(#18446744073709551616,#99999999999999999999999);"),
     {"#1=B@9:1()"},
     {"8:1 error: instance number '#18446744073709551616' is beyond 64 bits",
      "9:6 error: reference '#18446744073709551616' is beyond 64 bits",
      "9:28 error: reference '#99999999999999999999999' is beyond 64 bits"}},
    {"record numbered beyond 64 bits, cut off inside a complex instance",
     inData("#1=A();\n#2=B(#1);\n#18446744073709551616=(C(#1) /* open"),
     {"#1=A@8:1()", "#2=B@9:1(#1)"},
     {"10:1 error: instance number '#18446744073709551616' is beyond 64 bits",
      "10:30 error: comment is never closed"}},
    {"record numbered beyond 64 bits, cut off after a part's type",
     inData("#1=A();\n#18446744073709551616=(C(#1) D /* open"),
     {"#1=A@8:1()"},
     {"9:1 error: instance number '#18446744073709551616' is beyond 64 bits",
      "9:32 error: comment is never closed"}},
    {"comment never closed between records",
     inData("#1=A();\n/* open\n#2=B();"),
     {"#1=A@8:1()", "#2=B@10:1()"},
     {"9:1 error: comment is never closed"}},
    // Its lines after the first are read again: a control character there is reported once.
    {"comment never closed, a control character on its next line",
     inData("#1=A();\n/* open\n\x1B;\n#2=B();"),
     {"#1=A@8:1()", "#2=B@11:1()"},
     {"9:1 error: comment is never closed", "10:1 error: control character 0x1B outside a string"}},
    {"comment never closed inside a record",
     inData("#1=A(#2 /* open\n#2=B();"),
     {"#1=A@8:1(#2)", "#2=B@9:1()"},
     {"8:9 error: comment is never closed"}},
    {"garbage between records: one error",
     inData("#1=A();\n@@ garbage ; more garbage;\n#2=B();"),
     {"#1=A@8:1()", "#2=B@10:1()"},
     {"9:1 error: unexpected '@' where a record or a section keyword"}},
    {"a keyword where a record should start",
     inData("#1=A();\nFOO(#1);\n#2=B();"),
     {"#1=A@8:1()", "#2=B@10:1()"},
     {"9:1 error: unexpected 'FOO' where a record or 'ENDSEC;'"}},
    {"'=' missing",
     inData("#1 A();\n#2=B();"),
     {"#2=B@9:1()"},
     {"8:3 error: expected '=' after #1"}},
    {"no entity type",
     inData("#1=;\n#2=B(#1);"),
     {"#1=?@8:1()", "#2=B@9:1(#1)"},
     {"8:4 error: expected an entity type or '(' after '='"}},

    // ---- sections ----
    {"empty file", "", {}, {"1:1 error: the file is empty"}},
    {"no ISO-10303-21 line",
     "HEADER;\nFILE_DESCRIPTION((''),'1');\nFILE_NAME('','',(''),(''),'','','');\n"
     "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n",
     {"#1=A@7:1()"},
     {"1:1 error: the file does not start with 'ISO-10303-21;'"}},
    {"file cut off in the data section",
     "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'1');\nFILE_NAME('','',(''),(''),'','','');\n"
     "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n#1=A();\n",
     {"#1=A@8:1()"},
     {"8:8 error: 'ENDSEC;' missing at the end of the file",
      "8:8 error: 'END-ISO-10303-21;' missing at the end of the file"}},
    {"header entities missing, no data section",
     "ISO-10303-21;\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n",
     {},
     {"3:1 warning: FILE_DESCRIPTION is missing", "3:1 warning: FILE_NAME is missing",
      "3:1 warning: FILE_SCHEMA is missing", "4:18 warning: the file has no DATA section"}},
    {"records before DATA, ENDSEC missing before END",
     "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'1');\nFILE_NAME('','',(''),(''),'','','');\n"
     "FILE_SCHEMA(('S'));\nENDSEC;\n#1=A();\nEND-ISO-10303-21;\n",
     {"#1=A@7:1()"},
     {"7:1 error: record outside a DATA section",
      "8:1 error: 'ENDSEC;' missing before 'END-ISO-10303-21;'"}},
    {"misplaced and repeated keywords",
     "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'1');\nFILE_NAME('','',(''),(''),'','','');\n"
     "FILE_SCHEMA(('S'));\nENDSEC;\nHEADER;\nENDSEC;\nENDSEC;\nDATA;\n#1=A();\nENDSEC;\n"
     "END-ISO-10303-21;\n#2=B();\nEND-ISO-10303-21;\n",
     {"#1=A@11:1()", "#2=B@14:1()"},
     {"7:1 error: a second 'HEADER;' section", "9:1 error: 'ENDSEC;' without a section to end",
      "14:1 warning: bytes after 'END-ISO-10303-21;'"}},
    {"data section not ended before a header",
     "ISO-10303-21;\nDATA;\n#1=A();\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n",
     {"#1=A@3:1()"},
     {"2:1 error: 'HEADER;' section missing before 'DATA;'", "4:1 error: 'HEADER;' after the data",
      "4:1 error: 'ENDSEC;' missing before 'HEADER;'"}},
    {"DATA while the header is open",
     "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'1');\nFILE_NAME('','',(''),(''),'','','');\n"
     "FILE_SCHEMA(('S'));\nDATA;\n#1=A();\nENDSEC;\nEND-ISO-10303-21;\n",
     {"#1=A@7:1()"},
     {"6:1 error: 'ENDSEC;' missing before 'DATA;'"}},
    {"UTF-8 byte order mark",
     "\xEF\xBB\xBF" + inData("#1=A();"),
     {"#1=A@8:1()"},
     {"1:1 warning: UTF-8 byte order mark"}},
    {"UTF-16 text",
     std::string("\xFF\xFEI\0S\0O\0", 8),
     {},
     {"1:1 error: UTF-16 text", "1:4 error: NUL byte: the text ends here, the 5 bytes from here"}},
    {"NUL byte inside the data",
     inData(std::string("#1=A();\0#2=B();", 15)),
     {"#1=A@8:1()"},
     {"8:8 error: 'ENDSEC;' missing at the end of the file",
      "8:8 error: 'END-ISO-10303-21;' missing at the end of the file",
      "8:8 error: NUL byte: the text ends here, the 35 bytes from here on are not read"}},
    {"NUL byte after the end",
     inData("#1=A();") + std::string("\0\0", 2),
     {"#1=A@8:1()"},
     {"11:1 warning: NUL byte after 'END-ISO-10303-21;': the text ends here, the 2 bytes"}},
};

// The parameter is a copy of one table row, so each row runs, fails and can be selected on its
// own.
class Grammar : public ::testing::TestWithParam<Case>
{};

// Three checks on each row: the records, the diagnostics, and the agreement of the reader's counts
// and inverse table with the references of its records. The last needs no expectation in the
// table, so a new row gets it without further work.
TEST_P(Grammar, RecordsAndDiagnostics)
{
    const Case &c = GetParam();
    const Records r = readText(c.text);
    EXPECT_EQ(describeRecords(r), c.records);
    const std::vector<std::string> got = describeDiagnostics(r);
    // Must be fatal: the loop below uses one index for both lists. The message prints all the
    // diagnostics, as a missing or additional one is hard to find from the two sizes.
    ASSERT_EQ(got.size(), c.diagnostics.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // "L:C severity: " must be equal; the rest of the expectation is part of the message.
        const std::string &want = c.diagnostics[i];
        // The first colon followed by a blank is the one after the severity, as the colon between
        // line and column has a digit behind it. For "8:4 warning: tab character" it is at 11, so
        // the first 13 characters, "8:4 warning: ", must be equal.
        const std::size_t colon = want.find(": ");
        EXPECT_EQ(got[i].substr(0, colon + 2), want.substr(0, colon + 2)) << got[i];
        // The rest may stand anywhere in the message, so a row can give just the part that
        // matters.
        EXPECT_NE(got[i].find(want.substr(colon + 2)), std::string::npos) << got[i];
    }
    // Each comparison adds 0 or 1.
    std::size_t errors = 0;
    for (const Diagnostic &d : r.diagnostics())
        errors += d.severity == Severity::Error;
    EXPECT_EQ(r.errorCount(), errors);
    // What is not an error must be a warning, so the two counts together account for every
    // diagnostic.
    EXPECT_EQ(r.warningCount(), got.size() - errors);

    // The counts and the inverse table agree with the records' own references, whatever was
    // dropped on the way.
    std::vector<std::vector<RecordIndex>> users(r.size());
    // Counted from references(i) alone. For #1=A(#2,#3,#4) with only #3 defined this gives 3
    // references, 2 of them undefined.
    std::size_t references = 0;
    std::size_t undefined = 0;
    for (RecordIndex i = 0; i < r.size(); ++i) {
        for (const RecordIndex t : r.references(i)) {
            ++references;
            // kUndefined is no index of a record, so it must be sorted out before users is indexed
            // with it.
            if (t == kUndefined)
                ++undefined;
            else
                users[t].push_back(i);
        }
    }
    EXPECT_EQ(r.referenceCount(), references);
    EXPECT_EQ(r.undefinedReferenceCount(), undefined);
    // The outer loop above went through the records in file order, so each list of users is
    // ascending, and referencedBy must give the same order. For #1=A(#1,#3) and #3=B(#1) record 0
    // is used by 0 and 1, and record 1 by 0.
    for (RecordIndex i = 0; i < r.size(); ++i) {
        const auto by = r.referencedBy(i);
        EXPECT_EQ(std::vector<RecordIndex>(by.begin(), by.end()), users[i])
            << "#" << r.number(i).value();
    }
}

// The function at the end makes the test names from the rows, so a filter can pick a row by its
// name and not by its position.
INSTANTIATE_TEST_SUITE_P(Table, Grammar, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and '_' in these names:
                             // "'=' missing" becomes "____missing". The cast is needed because
                             // std::isalnum is undefined for negative values, which a signed char
                             // may have.
                             for (const char ch : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Header strings come out decoded, unlike the values of records, which other tests compare as
// written. The file has no DATA section, which must not keep the header from being read.
TEST(Header, FieldsDecoded)
{
    const Records r = readText(
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(/* d */('a','it''s'),'2;1');\n"
        "FILE_NAME('n''ame','2024-05-23T20:24:58',('au','thor'),('org'),'pre \\X2\\00E9\\X0\\',"
        "'sys','long text wrapped\n at the line''s end');\nFILE_SCHEMA(('S1 { 1 0 10303 214 3 1 1 "
        "}','S2'));\nENDSEC;\nEND-ISO-10303-21;\n");
    const Header &h = r.header();
    // These flags tell an entity that is absent from one whose fields are empty.
    EXPECT_TRUE(h.hasDescription && h.hasName && h.hasSchema);
    // Two things at once: the comment before the list is skipped, and the doubled quote in 'it''s'
    // becomes a single one.
    EXPECT_EQ(h.description, (std::vector<std::string>{"a", "it's"}));
    EXPECT_EQ(h.implementationLevel, "2;1");
    EXPECT_EQ(h.name, "n'ame");
    EXPECT_EQ(h.timeStamp, "2024-05-23T20:24:58");
    EXPECT_EQ(h.author, (std::vector<std::string>{"au", "thor"}));
    EXPECT_EQ(h.organization, (std::vector<std::string>{"org"}));
    EXPECT_EQ(h.preprocessorVersion, "pre \xC3\xA9");
    EXPECT_EQ(h.originatingSystem, "sys");
    // A line break inside a string is dropped without a replacement. The blank after "wrapped" is
    // the one that starts the next line of the text.
    EXPECT_EQ(h.authorisation, "long text wrapped at the line's end");
    // The object identifier in braces stays part of the schema's name; it is not split off here.
    EXPECT_EQ(h.schemas, (std::vector<std::string>{"S1 { 1 0 10303 214 3 1 1 }", "S2"}));
}

TEST(Lookup, ByNumberDenseSparseAndAbsent)
{
    // Dense numbers, and a few far away that go to the hash table.
    std::string body;
    // Makes a ring: each record refers to the next, and #1000 refers back to #1, since 1000 % 1000
    // + 1 is 1.
    for (int i = 1; i <= 1000; ++i)
        body += "#" + std::to_string(i) + "=A(#" + std::to_string(i % 1000 + 1) + ");\n";
    // One number beyond 32 bits, the largest of 64 bits, and #0, which is reported but still
    // becomes a record, hence the 1003 records below.
    body += "#5000000000=B(#1);\n#18446744073709551615=C();\n#0=D();\n";
    const Records r = readText(inData(body));
    ASSERT_EQ(r.size(), 1003u);
    // Number and index must lead back to each other for each record, the dense, the distant and #0
    // alike.
    for (RecordIndex i = 0; i < r.size(); ++i)
        EXPECT_EQ(r.find(RecordNumber(r.number(i).value())), i);
    EXPECT_EQ(r.number(*r.find(RecordNumber(5000000000u))).value(), 5000000000u);
    EXPECT_EQ(r.typeName(r.type(*r.find(RecordNumber(18446744073709551615u)))), "C");
    // Just past the dense range, then one below each of the two distant numbers: near misses that
    // a lookup must not take for a hit.
    EXPECT_FALSE(r.find(RecordNumber(1001)).has_value());
    EXPECT_FALSE(r.find(RecordNumber(4999999999u)).has_value());
    EXPECT_FALSE(r.find(RecordNumber(18446744073709551614u)).has_value());
    // #1 is used by #1000, at index 999, and by #5000000000, which comes right after it at index
    // 1000.
    const auto by = r.referencedBy(*r.find(RecordNumber(1)));
    EXPECT_EQ(std::vector<RecordIndex>(by.begin(), by.end()),
              (std::vector<RecordIndex>{999, 1000}));
    // #0 is the last of 1003 lines after the seven of the header: 7 + 1003 = 1010. The comparison
    // also shows that the large numbers cause no diagnostic.
    EXPECT_EQ(
        describeDiagnostics(r),
        std::vector<std::string>{"1010:1 error: instance name '#0' is not a positive number"});
}

// A text not split into lines (kelvornis-cli check) places its diagnostics where the line table
// would: every kind of line end, a fault at a line's end and at the text's end.
TEST(Diagnostics, PlacedAlikeWithAndWithoutTheLineTable)
{
    // Each text must have at least one fault, since the comparison is made on diagnostics alone.
    // Between them they mix CR LF, LF CR and single CR, break off inside a record, hold nothing
    // but line ends, or are empty.
    const std::string texts[] = {
        inData("#1=A(#9);\r\n#2=B(#8);\n\r#3=C(#7);\r#4=D(1.5.3);\r\n"),
        inData("#1=A('x',,#2);\n#2=B((1 2));\r\r\n#3=C(") + "\r\n",
        "ISO-10303-21;\r\nHEADER;\r\nENDSEC;\r\nDATA;\r\n#1=A(#2)",
        "\n\n\n",
        "",
    };
    for (const std::string &text : texts) {
        // Reads the text with or without the line table and returns the diagnostics as strings.
        // Nothing is shared between two calls, so the second cannot use lines found by the first.
        auto positions = [&](bool lazy) {
            LoadOptions load;
            load.lazyLines = lazy;
            const auto source = std::make_shared<const SourceText>(InMemory{text}, load);
            ReadOptions options;
            options.fileBytes = text.size();
            const Records records = Records::read(source, options);
            std::vector<std::string> out;
            for (const Diagnostic &d : records.diagnostics())
                out.push_back(describe(d));
            return out;
        };
        const std::vector<std::string> eager = positions(false);
        // Guards the comparison below, which two empty lists would pass.
        EXPECT_FALSE(eager.empty());
        // The whole strings are compared, so the messages and their order must agree as well as
        // the positions. A message that names a line, such as that of a string not closed before a
        // later record, is covered too.
        EXPECT_EQ(positions(true), eager) << ::testing::PrintToString(text);
    }
}

// Equal types share one identifier, so comparing identifiers is enough to compare types. For
// complex instances the order of the parts counts.
TEST(Types, InternedOncePerNameAndCombination)
{
    const Records r = readText(inData("#1=A();#2=B();#3=A();#4=(A()B());#5=(A()B());#6=(B()A());"));
    EXPECT_EQ(r.type(0), r.type(2));
    EXPECT_EQ(r.type(3), r.type(4));
    EXPECT_NE(r.type(4), r.type(5));
    // A, B, (A B) and (B A). The parts of a complex instance add no types of their own, as they
    // use those of A and B.
    EXPECT_EQ(r.typeCount(), 4u);
    // The parts of (A B) are the very identifiers that simple records of A and B have, in the
    // order written. A simple type has no parts, not itself as its only one, which is how the two
    // are told apart.
    const auto parts = r.typeParts(r.type(3));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], r.type(0));
    EXPECT_EQ(parts[1], r.type(1));
    EXPECT_TRUE(r.typeParts(r.type(0)).empty());
}

// Blanks before the '#' and after the ';' do not belong to a record, while those inside it do,
// line ends included. The ';' within the string 'x;' must not end the first record.
TEST(Spans, FromHashToSemicolon)
{
    const Records r = readText(inData("  #1 = A ( 'x;' ) ;  /* c */ #2=B()\n;"));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.source(0), "#1 = A ( 'x;' ) ;");
    EXPECT_EQ(r.source(1), "#2=B()\n;");
}

// The record at a line or a byte, as the window and the Python module ask for it: a record over
// lines is found from each of them, the last of two on a line wins, and lines or bytes between
// records, in the header or past the data find none.
TEST(Spans, TheRecordAtALineOrAnOffset)
{
    const std::string text
        = inData("#1=A(\n#2);  /* c */\n/* only a comment */\n#2=B();#3=C();\n#4=D()\n;");
    const Records r = readText(text);
    ASSERT_EQ(r.size(), 4u);
    const std::optional<RecordIndex> none;
    const struct
    {
        std::uint64_t line; // of the text, 1-based
        std::optional<RecordIndex> record;
    } lines[] = {
        {0, none},
        {1, none},            // the header
        {kHeaderLines, none}, // DATA;
        {kHeaderLines + 1, 0},
        {kHeaderLines + 2, 0}, // the second line of #1, and a comment after it
        {kHeaderLines + 3, none},
        {kHeaderLines + 4, 2}, // #2 and #3: the last
        {kHeaderLines + 5, 3},
        {kHeaderLines + 6, 3},    // the ';' of #4 alone
        {kHeaderLines + 7, none}, // ENDSEC;
        {kHeaderLines + 100, none},
    };
    // Both tables are run with EXPECT and a trace of the row, so a failure names the line or
    // offset and the other rows still run.
    for (const auto &c : lines) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        EXPECT_EQ(r.recordAtLine(SourceLine(c.line)), c.record);
    }

    const std::uint64_t first = text.find("#1=");
    // The '=' in the search matters: "#2" alone would first be found in the reference inside #1.
    const std::uint64_t second = text.find("#2=");
    const struct
    {
        // Counted from 0 over the whole text, header included. r.end(i) is the offset just past
        // the ';' of record i, so a record covers its start up to, but not including, r.end(i).
        std::uint64_t offset;
        std::optional<RecordIndex> record;
    } offsets[] = {
        {0, none},         // the header
        {first - 1, none}, // the line end before #1
        {first, 0},        // its '#'
        {r.end(0) - 1, 0}, // its ';'
        {r.end(0), none},  // the blank after it
        {text.find("/* c"), none},
        {second, 1},
        {r.end(1), 2}, // #3 starts where #2 ends
        {r.end(3) - 1, 3},
        {r.end(3), none},
        {text.size() - 1, none},
        {UINT64_MAX, none},
    };
    // The telling rows are the borders. #3 starts at the offset where #2 ends and must win there,
    // while the same offset after #1 or #4 lies in no record. The largest 64-bit value checks that
    // an offset far past the text is harmless.
    for (const auto &c : offsets) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        EXPECT_EQ(r.recordAt(c.offset), c.record);
    }
}

// A search of the tokenizer against its table, for every byte value at every place of 100 bytes:
// in each 16-byte block that a vector search reads and in the last 4 bytes, which it reads one by
// one as the bytewise search reads all of them.
void expectSearchAgreesWithTable(const char *(*findString)(const char *, const char *, bool),
                                 const char *(*findKeywordEnd)(const char *, const char *, bool &))
{
    // Runs through an int, as an unsigned char could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 100; ++at) {
            // 100 bytes are six blocks of 16 and four bytes left over. The filler 'a' is ordinary
            // for both searches, so the one byte that is replaced decides where they stop.
            std::string bytes(100, 'a');
            bytes[at] = static_cast<char>(c);
            const char *begin = bytes.data();
            const char *end = begin + bytes.size();
            // A plain char may be signed, and bytes from 0x80 would then be negative, which
            // std::isalnum does not allow.
            const auto uc = static_cast<unsigned char>(c);
            // The flag changes which bytes count as special, so the expected result is asked from
            // the table with the same flag.
            for (const bool ascii : {false, true}) {
                const std::size_t str
                    = static_cast<std::size_t>(findString(begin, end, ascii) - begin);
                // A special byte must be found at its own place. If it is not special the search
                // must run to the end, which is how a search that found nothing reports it.
                EXPECT_EQ(str, detail::isStringSpecialByte(uc, ascii) ? at : bytes.size()) << c;
            }
            bool lower = false;
            // What may be part of a keyword, stated here independently of the tokenizer: letters,
            // digits and '_'.
            const bool word = std::isalnum(uc) || uc == '_';
            const std::size_t keyword
                = static_cast<std::size_t>(findKeywordEnd(begin, end, lower) - begin);
            // The reverse of the string search: a byte that belongs to a keyword lets it run to
            // the end, any other stops it at that byte.
            EXPECT_EQ(keyword, word ? bytes.size() : at) << c << " at " << at;
            // lower tells whether the keyword has a small letter, and bytes after its end must not
            // count. With '(' at 20 the twenty 'a' before it set it; with '(' at 0 the keyword is
            // empty and it stays false, though 99 'a' follow.
            EXPECT_EQ(lower, word || at > 0) << c << " at " << at;
            // With capitals all round, only the byte under test can set the flag, which the filler
            // 'a' would have hidden.
            std::string upper(100, 'A');
            upper[at] = static_cast<char>(c);
            // lower is passed on as the first call left it, usually true. The function must
            // therefore also set it to false, not only to true.
            findKeywordEnd(upper.data(), upper.data() + upper.size(), lower);
            EXPECT_EQ(lower, uc >= 'a' && uc <= 'z') << c << " at " << at;
        }
    }
}

// The searches the reader uses: 16 bytes at a time with SSE2 in a build for a processor with it
// (every x86-64 one), chosen when building.
TEST(Tokenizer, VectorSearchAgreesWithTable)
{
    // A build without SSE2 skips here instead of passing, so the report does not suggest that a
    // vector search was tested.
    if (!detail::kVectorSearch)
        GTEST_SKIP() << "built for a processor without SSE2: the reader searches byte by byte, "
                        "which BytewiseSearchAgreesWithTable tests";
    // Puts the kind of search into the XML or JSON report, where a passing test would otherwise
    // not show which one ran.
    RecordProperty("search", "SSE2");
    // The same two functions and signatures as in the test below, so both kinds of search are held
    // to one table and cannot drift apart unnoticed.
    expectSearchAgreesWithTable(detail::findStringSpecial, detail::keywordEnd);
}

// The byte-by-byte searches, which a build without SSE2 uses for everything and the vector ones
// for their last bytes; tested in every build.
TEST(Tokenizer, BytewiseSearchAgreesWithTable)
{
    // Needs no condition, as these functions do not depend on the processor.
    expectSearchAgreesWithTable(detail::findStringSpecialBytewise, detail::keywordEndBytewise);
}

// What an edition-3 string may hold: each sequence at its shortest, within U+10FFFF, no
// surrogate, none cut short by the string's end.
TEST(Tokenizer, Utf8ByItsRules)
{
    // The rows sit at the borders of the rules: F4 8F BF BF is U+10FFFF and valid, F4 90 80 80
    // would be U+110000. ED A0 80 would be the first surrogate, U+D800. C0 AF and E0 80 AF both
    // spell '/' with more bytes than the one it needs.
    const struct
    {
        const char *name;
        // One row joins two literals because a hexadecimal escape takes all the hex digits that
        // follow: in "\x82a" the letter would become part of the escape.
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII", "abc", true},
        {"two bytes", "caf\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", true},
        {"Latin-1 byte", "caf\xE9", false},
        {"continuation byte alone", "\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short at the end", "a\xE2\x82", false},
        {"cut short by ASCII", std::string("\xE2\x82") + "a", false},
    };
    for (const auto &c : cases) {
        const char *begin = c.bytes.data();
        // The check gets a begin and an end, so a sequence cut short must be refused by the end it
        // is given and not by the byte that happens to follow.
        EXPECT_EQ(detail::isUtf8(begin, begin + c.bytes.size()), c.utf8) << c.name;
    }
}

} // namespace
