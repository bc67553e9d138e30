// The checker's findings in German: a text for every fault and every word of the reader, and the
// rows the window shows for a file.

#include "support.h"

#include "step/check/check.h"
#include "step/read/entities.h"
#include "ui/recordfindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::step;
using Lines = std::vector<std::string>;

namespace {

// A fault added to step/faults.h fails here until ui/faults_de.cpp has its German text.
TEST(GermanFaults, EveryFaultHasATextWithItsArguments)
{
    for (const Fault fault : allFaults()) {
        const FaultInfo &info = faultInfo(fault);
        const std::string_view german = germanFaultFormat(fault);
        EXPECT_FALSE(german.empty()) << info.name << " has no German text";
        // Arguments are filled into the {} places, so a German text with fewer or more of them
        // than the English one would lose an argument or leave a place unfilled.
        EXPECT_EQ(placeholderCount(german), placeholderCount(info.message)) << info.name;
        if (info.message != "{}") { // a message that is all argument
            EXPECT_NE(german, info.message) << info.name;
        }
    }
}

// A word added to step/faults.h fails here until ui/faults_de.cpp has its German text.
TEST(GermanFaults, EveryWordHasATextWithItsValues)
{
    // Word::Text stands for text that is passed through as it is, so its format must be the bare
    // place with nothing around it.
    EXPECT_EQ(germanWordFormat(Word::Text), "{}");
    for (const Word word : allWords()) {
        const WordInfo &info = wordInfo(word);
        const std::string_view german = germanWordFormat(word);
        EXPECT_FALSE(german.empty()) << info.name << " has no German text";
        // Words can carry values of their own, such as the "2" of MoreOpenBefore, and these need
        // the same number of places in both languages.
        EXPECT_EQ(placeholderCount(german), placeholderCount(info.english)) << info.name;
    }
}

// Builds a diagnostic by hand, without reading a file, so that a single fault can be worded with
// chosen arguments. The list may mix strings and words: a string stays as given in both languages,
// while a Word is translated.
Diagnostic diagnostic(Fault fault, std::initializer_list<FaultArgument> args)
{
    Diagnostic d;
    d.fault = fault;
    // The severity comes from the fault's own entry, so the cases cannot disagree with the table.
    // Line and column are not set here, as the messages compared below do not contain them.
    d.severity = faultInfo(fault).severity;
    d.arguments = faultArguments(args);
    return d;
}

// The arguments as the reader makes them: names and bytes of the file stay, its words become
// German ones; the English message is the one the reader always gave.
TEST(GermanFaults, ArgumentsOfTheReaderInGerman)
{
    using W = Word;
    // Each case gives a diagnostic and its full message in both languages. The fault's format
    // supplies the fixed part, so NotDefined with "18" becomes "#18 is not defined". counted()
    // picks the singular word for 1 and the plural otherwise, also for 0, as in "0 parameters";
    // where the verb depends on the number, it is an argument of its own, W::Is or W::Are.
    // typeWord() puts the article before a type name, "an ORIENTED_EDGE" but "a POLY_LOOP", and
    // turns "?" into a record whose type cannot be read.
    const struct
    {
        Diagnostic d;
        std::string english;
        std::string german;
    } cases[] = {
        {diagnostic(Fault::NotDefined, {"18"}), "#18 is not defined", "#18 ist nicht definiert"},
        {diagnostic(Fault::DefinedAgain, {"3", "11"}), "#3 is defined again (first on line 11)",
         "#3 wird noch einmal definiert (zuerst in Zeile 11)"},
        {diagnostic(Fault::NulByte, {counted(12, W::OneByte, W::Bytes), W::Are}),
         "NUL byte: the text ends here, the 12 bytes from here on are not read",
         "NUL-Byte: hier endet der Text, die 12 Bytes ab hier werden nicht gelesen"},
        {diagnostic(Fault::NulAfterEnd, {counted(1, W::OneByte, W::Bytes), W::Is}),
         "NUL byte after 'END-ISO-10303-21;': the text ends here, the 1 byte from here on is not "
         "read",
         "NUL-Byte nach 'END-ISO-10303-21;': hier endet der Text, das eine Byte ab hier wird "
         "nicht gelesen"},
        {diagnostic(Fault::Tab, {counted(1, W::OneTab, W::Tabs)}),
         "tab character (1 tab in the file): ISO 10303-21 separates tokens with blanks",
         "Tabulator (1 Tabulator in der Datei): ISO 10303-21 trennt Symbole durch Leerzeichen"},
        {diagnostic(Fault::HeaderParameterCount,
                    {"FILE_NAME", counted(6, W::OneParameter, W::Parameters), "7"}),
         "FILE_NAME has 6 parameters, not 7", "FILE_NAME hat 6 Parameter, nicht 7"},
        {diagnostic(Fault::HeaderParameterKind, {"2", "FILE_NAME", W::Derived, W::AString}),
         "parameter 2 of FILE_NAME is derived ('*'), not a string",
         "Parameter 2 von FILE_NAME ist abgeleitet ('*'), nicht eine Zeichenkette"},
        {diagnostic(Fault::HeaderParameterKind,
                    {"1", "FILE_SCHEMA", W::AListOfOtherValues, W::AListOfStrings}),
         "parameter 1 of FILE_SCHEMA is a list holding other values, not a list of strings",
         "Parameter 1 von FILE_SCHEMA ist eine Liste mit anderen Werten, nicht eine Liste von "
         "Zeichenketten"},
        {diagnostic(Fault::TypedParameterCount,
                    {"'LENGTH_MEASURE'", counted(2, W::OneValue, W::Values)}),
         "typed parameter 'LENGTH_MEASURE' holds 2 values, not one",
         "typisierter Parameter 'LENGTH_MEASURE' enthält 2 Werte, nicht einen"},
        {diagnostic(Fault::ParenNotClosed, {W::EndOfFile, ""}),
         "'(' is not closed before the end of the file",
         "'(' wird nicht geschlossen, bevor das Dateiende folgt"},
        {diagnostic(Fault::ParenNotClosed,
                    {W::NextRecord, FaultArgument(W::MoreOpenBefore, {"2"})}),
         "'(' is not closed before the next record (2 more '(' before it neither)",
         "'(' wird nicht geschlossen, bevor der nächste Datensatz folgt (und 2 weitere '(' davor "
         "auch nicht)"},
        {diagnostic(Fault::ParenNotClosed, {"';'", ""}), "'(' is not closed before ';'",
         "'(' wird nicht geschlossen, bevor ';' folgt"},
        {diagnostic(Fault::MissingComma, {W::EndOfFile}),
         "expected ',' or ')' before the end of the file",
         "',' oder ')' erwartet, es folgt das Dateiende"},
        {diagnostic(Fault::MissingComma, {"'#12'"}), "expected ',' or ')' before '#12'",
         "',' oder ')' erwartet, es folgt '#12'"},
        {diagnostic(Fault::HexRunCharacter, {FaultArgument(W::LowSurrogateAlone, {"DC00"})}),
         "\\X2\\ low surrogate DC00 without a high one before it",
         "\\X2\\-Low-Surrogat DC00 ohne High-Surrogat davor"},
        {diagnostic(Fault::HeaderEntityOrder, {"'FILE_NAME'", "'FILE_SCHEMA'"}),
         "'FILE_NAME' comes before 'FILE_SCHEMA' in the header",
         "'FILE_NAME' steht im Kopf vor 'FILE_SCHEMA'"},
        {diagnostic(Fault::WrongValue, {FaultArgument(W::TheAttributeOf, {"orientation"}), "10",
                                        FaultArgument(W::TheEnumeration, {".U."}), W::ABoolean}),
         "the orientation of #10 is the enumeration .U., but must be .T. or .F.",
         "orientation von #10 ist der Aufzählungswert .U., muss aber .T. oder .F. sein"},
        {diagnostic(Fault::WrongValue, {W::AFaceOf, "149", W::DerivedValue, W::AFace}),
         "a face of #149 is * (a derived value), but must be a face (ADVANCED_FACE, FACE_SURFACE, "
         "ORIENTED_FACE or FACE)",
         "eine Fläche von #149 ist * (ein abgeleiteter Wert), muss aber eine Fläche "
         "(ADVANCED_FACE, FACE_SURFACE, ORIENTED_FACE oder FACE) sein"},
        {diagnostic(Fault::WrongType,
                    {"7", typeWord("ORIENTED_EDGE"), W::AnEdgeOf, "8", typeWord("EDGE_CURVE")}),
         "#7 is an ORIENTED_EDGE, but an edge of #8 must be an EDGE_CURVE",
         "#7 ist ein ORIENTED_EDGE, aber eine Kante von #8 muss ein EDGE_CURVE sein"},
        {diagnostic(Fault::WrongType, {"7", typeWord("?"), W::ABoundOf, "8", W::ABound}),
         "#7 is a record whose type cannot be read, but a bound of #8 must be a FACE_BOUND or "
         "FACE_OUTER_BOUND",
         "#7 ist ein Datensatz, dessen Typ nicht lesbar ist, aber eine Berandung von #8 muss eine "
         "FACE_BOUND oder FACE_OUTER_BOUND sein"},
        {diagnostic(Fault::AttributeCount,
                    {FaultArgument(W::ThePartOf, {"FACE_SURFACE"}), "40",
                     counted(1, W::OneParameter, W::Parameters), "2", "face_geometry, same_sense"}),
         "the FACE_SURFACE part of #40 has 1 parameter, not 2 (face_geometry, same_sense)",
         "der Teil FACE_SURFACE von #40 hat 1 Parameter, nicht 2 (face_geometry, same_sense)"},
        {diagnostic(
             Fault::AttributeCount,
             {"VERTEX", "10", counted(0, W::OneParameter, W::Parameters), "0", W::NoAttributes}),
         "VERTEX #10 has 0 parameters, not 0 (none)",
         "VERTEX #10 hat 0 Parameter, nicht 0 (keine)"},
        {diagnostic(Fault::ShellEdgesNotJudged,
                    {"149", counted(1, W::OneEdgeUsedOnce, W::EdgesUsedOnce), "80",
                     typeWord("POLY_LOOP"), "900"}),
         "shell #149 is not judged for 1 edge used once: its face #80 is bounded by a POLY_LOOP "
         "#900, which lists no edges that could use them",
         "Hülle #149 wird für 1 einmal benutzte Kante nicht geprüft: ihre Fläche #80 hat als "
         "Berandung ein POLY_LOOP #900, die keine Kanten auflistet, die sie benutzen könnten"},
        // A text of the file that reads like a word stays as it is: only words are worded.
        {diagnostic(Fault::UnexpectedByte, {"is"}), "unexpected is", "unerwartet: is"},
        {diagnostic(Fault::ReferenceCycle, {"a list"}), "reference cycle: a list",
         "Verweiszyklus: a list"},
        {diagnostic(Fault::ReferenceCycle, {"#1 -> #2 -> #1"}), "reference cycle: #1 -> #2 -> #1",
         "Verweiszyklus: #1 -> #2 -> #1"},
        {diagnostic(Fault::ReferenceCycle,
                    {FaultArgument(
                        W::CycleOfInGroup,
                        {"#1 -> #2 -> #3 -> #4 -> #5 -> #6 -> #7 -> #8 -> ... -> #1", "9", "12"})}),
         "reference cycle: #1 -> #2 -> #3 -> #4 -> #5 -> #6 -> #7 -> #8 -> ... -> #1 (9 records); "
         "12 records reach each other",
         "Verweiszyklus: #1 -> #2 -> #3 -> #4 -> #5 -> #6 -> #7 -> #8 -> ... -> #1 (9 "
         "Datensätze); 12 Datensätze erreichen einander"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(englishMessage(c.d), c.english);
        // The English message is printed on failure because the loop has no other name for the
        // case.
        EXPECT_EQ(germanMessage(c.d), c.german) << englishMessage(c.d);
    }
}

// Words that fill other words: the units a context lacks and the 3D view's notes, worded all
// through in either language (no English left inside a German text).
TEST(GermanFaults, WordsWithinWords)
{
    using W = Word;
    // Here the values of a word are words again, so the wording has to go down through the levels.
    // In the case with 12 faces, counted() gives "12 faces cannot be meshed", Colon joins it to
    // "#1, #2", and AndMore appends the ", …". A level that was left out of the translation would
    // show up as English inside the German string.
    const struct
    {
        FaultArgument word;
        std::string english;
        std::string german;
    } cases[] = {
        {FaultArgument(W::LengthUnitAssumed, {FaultArgument(W::UnitNotDefined, {W::LengthKind})}),
         "length unit unknown (its length unit is not defined): millimetres assumed",
         "Längeneinheit unbekannt (die Längeneinheit ist nicht definiert): Millimeter angenommen"},
        {FaultArgument(W::UnitNotSiBase, {W::PlaneAngleKind, "#7", "second", W::Radian}),
         "its plane angle unit #7 is second, not radian",
         "die Winkeleinheit #7 ist second, nicht Radiant"},
        {FaultArgument(W::UnitNeitherKind, {W::LengthKind, "#7", typeWord("ORIENTED_EDGE")}),
         "its length unit #7 is an ORIENTED_EDGE, neither an SI_UNIT nor a CONVERSION_BASED_UNIT",
         "die Längeneinheit #7 ist ein ORIENTED_EDGE, weder eine SI_UNIT noch eine "
         "CONVERSION_BASED_UNIT"},
        {FaultArgument(W::AndMore, {FaultArgument(W::Colon, {counted(12, W::OneFaceNotMeshable,
                                                                     W::FacesNotMeshable),
                                                             "#1, #2"})}),
         "12 faces cannot be meshed: #1, #2, …", "12 Flächen sind nicht vernetzbar: #1, #2, …"},
        {FaultArgument(W::Colon, {"#31", FaultArgument(W::PointNotOfFace,
                                                       {W::Strip, "1", "0",
                                                        counted(1, W::OnePoint, W::Points)})}),
         "#31: strip 1 names point 0, the face has one point",
         "#31: Streifen 1 nennt Punkt 0, die Fläche hat einen Punkt"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(englishArgument(c.word), c.english);
        // The German wording may be absent, so this comparison holds only if there is a text and
        // it equals the expected one.
        EXPECT_EQ(germanArgument(c.word), c.german);
    }
    // A word without a German text leaves the whole argument to English.
    EXPECT_EQ(germanArgument(FaultArgument(static_cast<Word>(255))), std::nullopt);
}

// Takes the bytes of a file through the whole path: document, records, check, German rows. The
// results of the later steps stay available, so a test can look at the rows or at the report they
// were made from.
struct Report
{
    // maxDiagnostics limits how many diagnostics the report shows, not how many it counts: five
    // faults with a limit of 2 still give "5 Fehler" in the first row.
    explicit Report(const std::string &bytes, std::size_t maxDiagnostics = 100)
        : records(Records::read(Document::fromBytes(bytes)))
        , report(check(records, CheckOptions{.limit = maxDiagnostics}))
        , findings(germanFindings(report))
    {}
    // Gives just the texts of the rows, in their order, so that a test can compare all of them in
    // one expectation. The first one is the summary row, or the only row when nothing was found.
    Lines texts() const
    {
        Lines out;
        for (const Finding &f : findings)
            out.push_back(f.text);
        return out;
    }
    // These three members must stay in this order. C++ initialises members as they are declared,
    // whatever the constructor's list says, and report is made from records and findings from
    // report.
    Records records;
    CheckReport report;
    std::vector<Finding> findings;
};

const std::string kHead = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                          "FILE_NAME('t.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
                          "FILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n";
const std::string kFoot = "ENDSEC;\nEND-ISO-10303-21;\n";

TEST(Findings, RowsForAFileWithCountsAndLines)
{
    const Report r(kHead + "#1=A(#2,#18);\n#2=B(#1);\n#3=C('x',\t#2);\n" + kFoot);
    // The summary comes first and the rest follow by their place in the file, whatever their
    // severity: the warning at column 1 stands before the error at column 9 of the same line.
    EXPECT_EQ(
        r.texts(),
        (Lines{"1 Fehler, 2 Warnungen", "Zeile 8, Spalte 1: Warnung: Verweiszyklus: #1 -> #2 -> #1",
               "Zeile 8, Spalte 9: Fehler: #18 ist nicht definiert",
               "Zeile 10, Spalte 10: Warnung: Tabulator (1 Tabulator in der Datei): ISO "
               "10303-21 trennt Symbole durch Leerzeichen"}));
    // The summary row belongs to no place in the file and so has no line to point at.
    EXPECT_EQ(r.findings[0].line, std::nullopt);
    EXPECT_EQ(r.findings[2].line, 7u); // 0-based, as the window counts

    // Into a list: top to bottom as given, each row pointing at its line.
    LineList list;
    // A line that is already in the list shows where the rows go: they must be put above it and
    // leave it in place.
    list.insertText("below");
    insertFindings(list, r.findings);
    // Four rows of findings and the line that was there before.
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.line(0), "1 Fehler, 2 Warnungen");
    EXPECT_EQ(list.line(4), "below");
    EXPECT_EQ(list.targetLine(3), 9u);
}

TEST(Findings, MoreThanShownAndNone)
{
    // Five records that each refer to an undefined one, #101 to #105, so there are exactly five
    // errors and no warnings. The reference starts at column 6 each time.
    std::string body;
    for (int i = 1; i <= 5; ++i)
        body += '#' + std::to_string(i) + "=A(#" + std::to_string(100 + i) + ");\n";
    // With a limit of 2, two of the five errors get rows and the last row names the remaining 5 -
    // 2 = 3.
    const Report some(kHead + body + kFoot, 2);
    EXPECT_EQ(
        some.texts(),
        (Lines{"5 Fehler, 0 Warnungen", "Zeile 8, Spalte 6: Fehler: #101 ist nicht definiert",
               "Zeile 9, Spalte 6: Fehler: #102 ist nicht definiert", "… und 3 weitere Befunde"}));
    // Two errors with a limit of 1 leave exactly one over, which needs the singular form in
    // German.
    const Report one(kHead + "#1=A(#7);\n#2=A(#8);\n" + kFoot, 1);
    EXPECT_EQ(one.texts().back(), "… und 1 weiterer Befund");

    // Counts in groups of three digits, as German writes them; lines and columns stay plain.
    CheckReport many;
    // The numbers are set by hand, as a file with this many faults would be far too large for a
    // test. They need not match the one diagnostic in shown, because the rows take the counts as
    // they are.
    many.errors = 1'234'567;
    many.warnings = 40'800;
    many.notShown = 1000;
    // A real diagnostic is borrowed from the report above, so its fault, argument and column 6 are
    // filled in; the next line changes only where it stands.
    many.shown.push_back(some.report.shown.front());
    many.shown.front().line = SourceLine(12345);
    const std::vector<Finding> manyRows = germanFindings(many);
    // One summary, one shown diagnostic and one row for those not shown. The test stops here if
    // the number differs, since the rows are indexed next.
    ASSERT_EQ(manyRows.size(), 3u);
    EXPECT_EQ(manyRows[0].text, "1.234.567 Fehler, 40.800 Warnungen");
    EXPECT_EQ(manyRows[1].text, "Zeile 12345, Spalte 6: Fehler: #101 ist nicht definiert");
    EXPECT_EQ(manyRows[2].text, "… und 1.000 weitere Befunde");
    // The cases lie around the places where a point appears: none up to 999, the first at 1000.
    // The last is the largest 64-bit value; its 20 digits leave a leading group of two, and a
    // count must reach it without overflow.
    const struct
    {
        std::uint64_t n;
        const char *text;
    } counts[] = {{0, "0"},
                  {999, "999"},
                  {1000, "1.000"},
                  {100000, "100.000"},
                  {18446744073709551615u, "18.446.744.073.709.551.615"}};
    for (const auto &c : counts)
        EXPECT_EQ(germanCount(c.n), c.text);

    // Without findings there is a single row that says so, instead of a summary with two zeros,
    // and it points at no line either.
    const Report clean(kHead + "#1=A();\n" + kFoot);
    EXPECT_EQ(clean.texts(), (Lines{"Keine Befunde"}));
    EXPECT_EQ(clean.findings[0].line, std::nullopt);
}

// Every diagnostic the reader gives for a sample of broken files has a German text, filled with
// an argument for each of its places.
TEST(Findings, EveryMessageOfBrokenFilesInGerman)
{
    // The samples break different parts of a file. After the empty text comes one that starts with
    // a UTF-8 byte order mark and has open parentheses, an unclosed string, a second #1 and a
    // record number too large for 64 bits. The third has a tab, stray text between records and
    // more text after the end, and the fourth has malformed escapes in strings and a record
    // without its equals sign.
    const std::string broken[] = {
        "",
        "\xEF\xBB\xBFISO-10303-21;\nHEADER;\nFILE_NAME('a');\nFILE_SCHEMA(*);\nENDSEC;\n"
        "DATA;\n#1=A((1,2);\n#2=b(.X,'\\X2\\D800\\X0\\');\n#3=C(#4 #5, , 'abc\n#0=D();\n#4=E()\n"
        "#5=F(LENGTH_MEASURE(1,2));\n#1=G();\n#9999999999999999999999=H();\n",
        kHead + "#1=A(\t1.E,\"12\",#2);\n#2=B(#1);\nFOO;\n)\n" + kFoot + "HEADER;\nrest",
        kHead + "#1=A('\\S\\\x01','\\X\\G','\\Q\\','\\X4\\0011FFFF\\X0\\');\n#2 A();\n" + kFoot,
    };
    // Counts the diagnostics over all samples. Without it the test would also pass if the reader
    // reported nothing, since the inner loop would then never run.
    std::size_t seen = 0;
    for (const std::string &bytes : broken) {
        const Records records = Records::read(Document::fromBytes(bytes));
        // Only diagnostics in shown are tested, so the limit is set high enough to keep a sample's
        // findings from being cut off.
        const CheckReport report = check(records, CheckOptions{.limit = 1000});
        for (const Diagnostic &d : report.shown) {
            ++seen;
            // Equal strings would mean that the English wording came through where German was
            // expected. The fault's name is printed to show which text to look for.
            EXPECT_NE(germanMessage(d), englishMessage(d)) << faultInfo(d.fault).name;
            // Every {} of the format filled, so that the German one is too.
            EXPECT_EQ(d.arguments.size(), placeholderCount(faultInfo(d.fault).message))
                << faultInfo(d.fault).name << ": " << englishMessage(d);
            for (const FaultArgument &a : d.arguments) {
                // Plain text from the file is passed over, as the check is meant for words whose
                // format takes values. MoreOpenBefore, for example, must carry exactly the one
                // number its text has a place for.
                if (a.word != Word::Text) {
                    EXPECT_EQ(a.values.size(), placeholderCount(wordInfo(a.word).english))
                        << faultInfo(d.fault).name << ": " << englishMessage(d);
                }
            }
        }
    }
    // A lower bound and not an exact number, so that a change in what the reader reports for one
    // sample does not fail the test as long as the samples still yield plenty.
    EXPECT_GT(seen, 20u);
}

} // namespace
