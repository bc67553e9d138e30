/*
 * Drives RecordBrowser over texts of a few lines, and some huge ones, and compares the rows of its
 * two lists with expected ones. A walk pops the last pending number, inserts that record at the
 * top of the result list and pushes the numbers it refers to, until nothing is pending, so lists
 * read newest first. A listing walks from the lines that contain a key and puts those lines in the
 * match list. Walks over users take the numbers from a callback instead. Other tests stop a
 * command by a limit, an error or a cancel flag and check which rows remain.
 */
#include "core/exceptions.h"
#include "core/recordbrowser.h"
#include "support.h"
#include "ui/messages_de.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace kelvornis;
using namespace kelvornis::test;
using Lines = std::vector<std::string>;

namespace {

struct Browser
{
    explicit Browser(const Lines &lines) { open(lines); }
    // As opening a file in the window does.
    void open(const Lines &lines)
    {
        // The list and the browser share one document, so a line index taken from source means the
        // same line to the browser. Calling this again swaps the document for both, while the rows
        // of matches stay, which a later test relies on.
        source.setSource(documentOf(lines));
        browser.setSource(source.document());
    }
    LineList source;
    LineList result;
    LineList matches;
    // Declared last because it is bound to result and matches: they must be built before it and
    // destroyed after it.
    RecordBrowser browser{result, matches};
};

struct WalkCase
{
    // Becomes part of the test's name, so GoogleTest needs it to be unique in the suite and made
    // of letters, digits or underscores.
    const char *name;
    Lines source;
    // A number right at position 0 is skipped as the record's own. Cases that start with
    // "#0=S(#1);" therefore begin the walk at #1, though no line defines #0.
    std::string start; // the text whose references are collected
    // Hides records of other types from the result, but their references are still followed.
    bool geometryOnly;
    // LastReferenceFirst pushes 5 and then 6, so #6 is popped and shown first and #5 ends up above
    // it.
    Lines result; // from the top
};

// GoogleTest finds this overload through the namespace of WalkCase and prints the case name on a
// failure instead of the bytes of the struct.
void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

class WalkTest : public testing::TestWithParam<WalkCase>
{};

TEST_P(WalkTest, ShowsReferencedRecordsDepthFirst)
{
    const WalkCase &c = GetParam();
    Browser b(c.source);
    b.browser.setGeometryOnly(c.geometryOnly);
    // Must come before CollectReferences: starting a walk drops whatever is pending.
    b.browser.beginWalk();
    b.browser.CollectReferences(c.start);
    b.browser.ExpandPending();
    EXPECT_EQ(linesOf(b.result), c.result);
    EXPECT_EQ(b.browser.PendingCount(), 0u);
}

// A record is complete at the line whose last character is ';', and its lines are joined with
// nothing between: "#3=B(); " ends in a blank, so it runs on to "C;". A cycle ends when a number
// comes up again on its own path: for #1=A(#2) and #2=B(#1) the walk shows #1, #2 and #1 once
// more, and does not follow that last one. An instance reached along two separate paths is walked
// twice, as #5 is below #3 and #4. A number that no line defines adds the row "error".
INSTANTIATE_TEST_SUITE_P(
    Walks, WalkTest,
    testing::Values(WalkCase{"Chain",
                             {"#1=A(#2);", "#2=B(#3);", "#3=C();"},
                             "#1=A(#2);",
                             false,
                             {"#3=C();", "#2=B(#3);"}},
                    WalkCase{"LastReferenceFirst",
                             {"#4=D(#5,#6);", "#5=E();", "#6=F();"},
                             "#4=D(#5,#6);",
                             false,
                             {"#5=E();", "#6=F();"}},
                    WalkCase{"RecordOverThreeLines",
                             {"#1=X(#7);", "#7=LINE('',", "#8,", "#9);", "#8=P();", "#9=Q();"},
                             "#1=X(#7);",
                             false,
                             {"#8=P();", "#9=Q();", "#7=LINE('',#8,#9);"}},
                    WalkCase{"SemicolonThenBlankIsNotTheEnd",
                             {"#2=A(#3);", "#3=B(); ", "C;"},
                             "#2=A(#3);",
                             false,
                             {"#3=B(); C;"}},
                    WalkCase{"EmptyLinesInsideRecord",
                             {"#1=A(#2);", "#2=B(", "", "#3);", "#3=C();"},
                             "#1=A(#2);",
                             false,
                             {"#3=C();", "#2=B(#3);"}},
                    WalkCase{"BlanksAroundEquals",
                             {"#1 = A ( #2 ) ;", "#2\t=B(#3);", "#3   =C();"},
                             "#0=S(#1);",
                             false,
                             {"#3   =C();", "#2\t=B(#3);", "#1 = A ( #2 ) ;"}},
                    WalkCase{"BlankLayoutRecordOverLines",
                             {"#1 = X(#7);", "#7 = LINE ( '',", "#8,", "#9 ) ;", "#8 = P();",
                              "#9 =Q();"},
                             "#1 = X(#7);",
                             false,
                             {"#8 = P();", "#9 =Q();", "#7 = LINE ( '',#8,#9 ) ;"}},
                    WalkCase{"OneIsNotElevenOrTwentyOne",
                             {"#11=X();", "#21=Y();", "#1=Z();"},
                             "#0=S(#1);",
                             false,
                             {"#1=Z();"}},
                    WalkCase{"UndefinedGivesError",
                             {"#1=A(#2,#5);", "#2=B();"},
                             "#1=A(#2,#5);",
                             false,
                             {"#2=B();", "error"}},
                    WalkCase{"GeometryFilterHidesButFollows",
                             {"#20=VERTEX_POINT('',#21);", "#21=CARTESIAN_POINT('',(0.,0.,0.));",
                              "#22=POLYLINE('',(#23,#24));", "#23=DIRECTION('',(1.,0.,0.));",
                              "#24=CIRCLE('',#23,1.);"},
                             "#1=S(#20,#22);",
                             true,
                             {"#24=CIRCLE('',#23,1.);", "#22=POLYLINE('',(#23,#24));"}},
                    WalkCase{"KeywordInsideQuotedNameCounts",
                             {"#2=X('my PLANE',#3);", "#3=Y();"},
                             "#1=S(#2);",
                             true,
                             {"#2=X('my PLANE',#3);"}},
                    WalkCase{"SharedInstanceShownTwice",
                             {"#1=E(#3,#4);", "#3=V(#5);", "#4=V(#5);", "#5=P();"},
                             "#1=E(#3,#4);",
                             false,
                             {"#5=P();", "#3=V(#5);", "#5=P();", "#4=V(#5);"}},
                    WalkCase{"SelfReferenceShownOnceMore",
                             {"#1=A(#1);"},
                             "#0=S(#1);",
                             false,
                             {"#1=A(#1);", "#1=A(#1);"}},
                    WalkCase{"TwoInstanceCycle",
                             {"#1=A(#2);", "#2=B(#1);"},
                             "#0=S(#1);",
                             false,
                             {"#1=A(#2);", "#2=B(#1);", "#1=A(#2);"}},
                    WalkCase{"OwnNumberNotAtLineStart",
                             {" #5=A(#6);", "#6=B();"},
                             "#0=S(#5);",
                             false,
                             {" #5=A(#6);", "#6=B();", " #5=A(#6);"}},
                    WalkCase{"NegativeAndHugeNumbers",
                             {"#-3=N();", "#-1=M();"},
                             "#0=S(#-3,#18446744073709551615);",
                             false,
                             {"#-3=N();", "#-1=M();"}}),
    [](const testing::TestParamInfo<WalkCase> &p) { return std::string(p.param.name); });

// "nur Geometrie" by fixed answers: the six geometric names anywhere in the text, in upper case
// as written, also inside a longer name or a string; any other type not.
TEST(RecordBrowser, GeometryIsOneOfSixNamesAnywhereInTheText)
{
    // The last rows shorten or split a name ("LIN", "CIRCL", "PLAN_E"), so a comparison that looks
    // only at how a name begins would fail here.
    const struct
    {
        const char *text;
        bool geometry;
    } cases[] = {
        {"#1=LINE('',#2,#3);", true},
        {"#1=B_SPLINE_CURVE_WITH_KNOTS('',3,(#2,#3),.UNSPECIFIED.,.F.,.F.,(4),(0.,1.),.U.);", true},
        {"#1=CIRCLE('',#2,5.);", true},
        {"#1=PLANE('',#2);", true},
        {"#1=CONICAL_SURFACE('',#2,1.,0.5);", true},
        {"#1=CYLINDRICAL_SURFACE('',#2,2.);", true},
        {"CIRCLE", true},                                     // the whole text
        {"#1=POLYLINE('',(#2,#3));", true},                   // LINE inside a longer name
        {"#1=B_SPLINE_SURFACE_WITH_KNOTS('',3,3,());", true}, // B_SPLINE holds LINE
        {"#1=PRODUCT('PLANE bracket','',$,(#2));", true},     // in a string
        {"#1=(GEOMETRIC_REPRESENTATION_CONTEXT(3) PLANE_ANGLE_UNIT());", true},
        {"", false},
        {"#1=CARTESIAN_POINT('',(0.,0.,0.));", false},
        {"#1=SPHERICAL_SURFACE('',#2,1.);", false},
        {"#1=TOROIDAL_SURFACE('',#2,5.,1.);", false},
        {"#1=ELLIPSE('',#2,2.,1.);", false},
        {"#1=ADVANCED_FACE('',(#2),#3,.T.);", false},
        {"#1=plane('',#2);", false}, // names are upper case
        {"#1=LIN('',#2);", false},
        {"#1=CIRCL('',#2);", false},
        {"#1=PLAN_E('',#2);", false},
        {"#1=CONICAL('',#2);", false},
        {"#1=CYLINDRICAL_SURFAC('',#2);", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordBrowser::isGeometry(c.text), c.geometry) << c.text;
}

TEST(RecordBrowser, RecordRunningPastLastLineFailsAndKeepsWhatWasShown)
{
    // #3 is popped first, and its record has no closing ';', so the reading asks for the line at
    // index 3 of a text with three lines. The 3 in the message is that index.
    Browser b({"#1=A(#2,#3);", "#2=B();", "#3=C("});
    b.browser.beginWalk();
    b.browser.CollectReferences("#1=A(#2,#3);");
    try {
        b.browser.ExpandPending();
        // FAIL returns from the test and throws nothing, so the handler below sees only what
        // ExpandPending throws.
        FAIL() << "no exception";
    } catch (const EStringListError &e) {
        EXPECT_EQ(germanMessageOf(e), "Der Index der Liste überschreitet das Maximum (3)");
    }
    EXPECT_EQ(b.browser.PendingCount(), 1u); // #2 is left over ...
    b.browser.beginWalk();                   // ... until the next walk starts
    EXPECT_EQ(b.browser.PendingCount(), 0u);
    // Shows a single record by its number. The result then holds just this row, which proves that
    // the broken #3 had left none.
    b.browser.ShowRecord(2);
    EXPECT_EQ(linesOf(b.result), (Lines{"#2=B();"}));
}

TEST(RecordBrowser, LongChainNeedsNoCallStack)
{
    // With one nested call per reference this depth would need a million stack frames, so the walk
    // has to keep its pending numbers outside the call stack.
    constexpr int kLength = 1'000'000;
    std::string bytes;
    for (int i = 1; i <= kLength; ++i) {
        bytes += '#' + std::to_string(i) + "=A(#" + std::to_string(i + 1) + ");\n";
    }
    bytes += '#' + std::to_string(kLength + 1) + "=END();\n";
    LineList source, result, matches;
    source.setSource(Document::fromBytes(std::move(bytes)));
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.expandLine(source, 0);
    // The clicked #1 is not shown, so #2 to #1000001 make exactly kLength rows. ASSERT keeps the
    // line() calls below from reading outside a list that is too short.
    ASSERT_EQ(result.count(), static_cast<std::size_t>(kLength));
    EXPECT_EQ(result.line(0), "#1000001=END();");
    EXPECT_EQ(result.line(kLength - 1), "#2=A(#3);");
}

// Every instance refers twice to the next: 2^40 paths. The walk must stop at the bound.
TEST(RecordBrowser, ExponentialFanOutStopsAtTheBound)
{
    Lines lines;
    for (int i = 1; i <= 40; ++i)
        lines.push_back('#' + std::to_string(i) + "=N(#" + std::to_string(i + 1) + ",#"
                        + std::to_string(i + 1) + ");");
    lines.push_back("#41=LEAF();");
    // None of these records is geometry, so with the filter on the result list stays empty and
    // cannot reach its row limit: only the visit limit ends that walk. Without the filter the
    // 100,000 rows made before the stop remain.
    for (const bool geometryOnly : {false, true}) {
        Browser b(lines);
        b.result.setMaxCount(100'000);
        b.browser.setVisitLimit(100'000);
        b.browser.setGeometryOnly(geometryOnly);
        EXPECT_THROW(b.browser.expandLine(b.source, 0), EOutOfResources);
        EXPECT_EQ(b.result.count(), geometryOnly ? 0u : 100'000u);
        // The next walk starts clean and works.
        b.browser.expandLine(b.source, 40);
        // #41 refers to nothing, so an empty list shows that the rows of the failed walk are gone.
        EXPECT_EQ(b.result.count(), 0u);
    }
}

TEST(Listing, PlanesWithTheirTreesAndSeparators)
{
    Browser b({"#10=PLANE('',#11);", "#20=PLANE('',#21);", "#11=AXIS2_PLACEMENT_3D('',#12,$,$);",
               "#12=CARTESIAN_POINT('',(0.,0.,0.));", "#21=AXIS2_PLACEMENT_3D('',#22,$,$);",
               "#22=CARTESIAN_POINT('',(1.,0.,0.));"});
    // Matches are handled from the first line down: #10 goes in first, then #11, #12 and the blank
    // row above them, and then the block of #20 lands on top. Read from the top, a block is its
    // blank row, the deepest reference, and so on down to the matching record.
    b.browser.listByKey("PLANE");
    EXPECT_EQ(
        linesOf(b.result),
        (Lines{" ", "#22=CARTESIAN_POINT('',(1.,0.,0.));", "#21=AXIS2_PLACEMENT_3D('',#22,$,$);",
               "#20=PLANE('',#21);", " ", "#12=CARTESIAN_POINT('',(0.,0.,0.));",
               "#11=AXIS2_PLACEMENT_3D('',#12,$,$);", "#10=PLANE('',#11);"}));
    EXPECT_EQ(linesOf(b.matches), (Lines{"#20=PLANE('',#21);", "#10=PLANE('',#11);"}));

    // A second listing replaces both lists.
    b.browser.listByKey("CARTESIAN_POINT");
    EXPECT_EQ(linesOf(b.matches), (Lines{"#22=CARTESIAN_POINT('',(1.,0.,0.));",
                                         "#12=CARTESIAN_POINT('',(0.,0.,0.));"}));
    // Two points without references, each with its blank row.
    EXPECT_EQ(b.result.count(), 4u);
}

struct ListingCase
{
    const char *name;
    Lines source;
    // Compared with regard to case and cut at the first NUL.
    std::string key;
    // The matching lines as they stand in the source, even when a line is only part of a record,
    // like "PLANE);" in ContinuationLineAlone.
    Lines matches; // from the top
};

void PrintTo(const ListingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListingTest : public testing::TestWithParam<ListingCase>
{};

TEST_P(ListingTest, MatchesEveryLineContainingTheKeyOnce)
{
    const ListingCase &c = GetParam();
    Browser b(c.source);
    b.browser.listByKey(c.key);
    EXPECT_EQ(linesOf(b.matches), c.matches);
    // Each match has its separator.
    std::size_t blanks = 0;
    // Adds one for each row that is a single blank. No source line of the cases looks like that,
    // so only separators are counted.
    for (const std::string &line : linesOf(b.result))
        blanks += line == " ";
    EXPECT_EQ(blanks, c.matches.size());
}

// KeyEndsAtNul gives its key an explicit length because a plain literal would already stop at the
// NUL. The key then works as "PLAN" and so finds "PLANE" too.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListingTest,
    testing::Values(
        ListingCase{"None", {"#1=A();"}, "PLANE", {}},
        ListingCase{"UnitNameCounts",
                    {"#1=(PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));"},
                    "PLANE",
                    {"#1=(PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));"}},
        ListingCase{"TwiceOnALineListedOnce",
                    {"#1=PLANE('PLANE',#2);", "#2=P();"},
                    "PLANE",
                    {"#1=PLANE('PLANE',#2);"}},
        ListingCase{"CaseSensitive", {"#1=plane();", "#2=PLANE();"}, "PLANE", {"#2=PLANE();"}},
        ListingCase{
            "LastLineWithoutTerminator", {"#1=A();", "#2=PLANE();"}, "PLANE", {"#2=PLANE();"}},
        ListingCase{"ContinuationLineAlone", {"#1=B(", "PLANE);"}, "PLANE", {"PLANE);"}},
        ListingCase{"EmptyKeyMatchesEveryLine", {"a", "", "b"}, "", {"b", "", "a"}},
        ListingCase{"KeyWithLineBreakMatchesNothing", {"a", "b"}, "a\nb", {}},
        ListingCase{"KeyEndsAtNul",
                    {"#1=PLANE();", "#2=PLAN();"},
                    std::string("PLAN\0E", 6),
                    {"#2=PLAN();", "#1=PLANE();"}}),
    [](const testing::TestParamInfo<ListingCase> &p) { return std::string(p.param.name); });

TEST(Listing, MatchWithoutReferencesGetsOnlyItsSeparator)
{
    Browser b({"#1=ADVANCED_FACE();"});
    b.browser.listByKey("ADVANCED_FACE");
    // A listing shows the matching record itself, unlike expandLine, which leaves out the line it
    // starts from.
    EXPECT_EQ(linesOf(b.result), (Lines{" ", "#1=ADVANCED_FACE();"}));
}

TEST(Listing, FailureStopsTheListingAndKeepsWhatWasListed)
{
    // #1 is listed completely. For #3 the match and its record are already in the lists when #4,
    // which has no closing ';', fails. Its blank row is therefore missing, and #5 is never
    // reached.
    Browser b({"#1=PLANE(#2);", "#2=P();", "#3=PLANE(#4);", "#5=PLANE();", "#4=Q("});
    EXPECT_THROW(b.browser.listByKey("PLANE"), EStringListError);
    EXPECT_EQ(linesOf(b.matches), (Lines{"#3=PLANE(#4);", "#1=PLANE(#2);"}));
    EXPECT_EQ(linesOf(b.result), (Lines{"#3=PLANE(#4);", " ", "#2=P();", "#1=PLANE(#2);"}));
}

// A program that lists a big mapped file once gives its pages back behind the search and while
// it writes the list (the walks and the writing read them again): the lists and the bytes
// written are those of a listing that holds every page. The file is big enough for the search
// to give pages back and for the writing to pass its budget; each plane references a point far
// away in the file, a multi-line record among them.
TEST(Listing, PagesGivenBackChangeNothingListedOrWritten)
{
    constexpr std::size_t kRecords = 1'200'000;
    std::string text = "ISO-10303-21;\nDATA;\n";
    text.reserve(kRecords * 44);
    for (std::size_t i = 1; i <= kRecords; ++i) {
        // For an even i the remainder is even, since kRecords is even too, and setting the lowest
        // bit gives an odd number below kRecords, which is a point. For i = 2 that is 15838 | 1 =
        // 15839.
        const std::size_t point = (i * 7919 % kRecords) | 1;
        if (i % 2 == 1)
            text += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(1.,2.,\n3.));\n";
        else
            text += "#" + std::to_string(i) + "=PLANE('',#" + std::to_string(point) + ");\n";
    }
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    // The writing touches all of it: more than half and more than kReleaseBytes.
    ASSERT_GT(text.size(), std::max(RecordBrowser::kReleaseBytes, LineList::kReleaseBytes));
    TempDir dir;
    writeFile(dir.path("big.stp"), text);
    // Decompressed, the text lives in memory of the process's own: giving its pages back would
    // lose it, so it must stay.
    writeFile(dir.path("big.stp.gz"), gzipped(text, 1));

    struct Run
    {
        const char *file;
        bool release;
    };
    std::vector<std::string> written;
    // The run that keeps every page comes first because the others are compared with
    // written.front().
    for (const Run run : {Run{"big.stp", false}, Run{"big.stp", true}, Run{"big.stp.gz", true}}) {
        // Each run opens the file anew and has lists of its own, so no released page or row is
        // carried over from the run before.
        const auto document = Document::open(dir.path(run.file));
        LineList result;
        LineList matches;
        RecordBrowser browser(result, matches);
        browser.setSource(document);
        browser.setReleaseBehind(run.release);
        browser.listByKey("PLANE");
        // 600,000 planes, each with a blank row, its own record and one point, make 1,800,000
        // rows.
        EXPECT_EQ(result.count(), 3 * kRecords / 2) << run.file << run.release;
        EXPECT_EQ(matches.count(), kRecords / 2) << run.file << run.release;
        const std::string out = dir.path("list.txt");
        result.saveToFile(out, run.release);
        written.push_back(readFile(out));
        // EXPECT_EQ would print both texts in full on a mismatch.
        EXPECT_TRUE(written.back() == written.front())
            << run.file << run.release << ": the bytes written differ";
    }
    // The last plane, #1200000, has the remainder 0 and so refers to 0 | 1 = #1. Its block is on
    // top of the list, and rows are written with CR LF.
    EXPECT_TRUE(written[0].starts_with(" \r\n#1=CARTESIAN_POINT")) << written[0].substr(0, 80);
}

TEST(Expansion, ClickedLineItselfIsNotShown)
{
    Browser b({"HEADER;", "#1=A(#2);", "#2=B(#3);", "#3=C();", "#9,#2);", "ENDSEC;"});
    const struct
    {
        long long index;
        Lines result;
    } cases[] = {
        {0, {}},
        {1, {"#3=C();", "#2=B(#3);"}},
        {4, {"#3=C();", "#2=B(#3);"}}, // the #9 at position 0 is not followed
        {5, {}},
    };
    for (const auto &c : cases) {
        b.browser.expandLine(b.source, c.index);
        EXPECT_EQ(linesOf(b.result), c.result) << c.index;
    }
    // The last case left the list empty. This row makes the count below prove that a bad index
    // clears the list as well.
    b.result.insertBlank();
    EXPECT_THROW(b.browser.expandLine(b.source, -1), EStringListError);
    EXPECT_EQ(b.result.count(), 0u);
}

TEST(Expansion, MatchListLineOfAnEarlierFileWalksTheCurrentOne)
{
    Browser b({"#1=PLANE(#2);", "#2=OLD();"});
    b.browser.listByKey("PLANE");
    b.open({"#2=NEW();"});
    b.result.clear();
    // The line is read from the match list, which still shows the first text, but #2 in it is
    // looked up in the browser's current text, hence NEW and not OLD.
    b.browser.expandLine(b.matches, 0);
    EXPECT_EQ(linesOf(b.result), (Lines{"#2=NEW();"}));
    EXPECT_EQ(linesOf(b.matches), (Lines{"#1=PLANE(#2);"}));
}

} // namespace

namespace {

// A file of n records in a chain, #1 referencing #2 and so on: a listing with the empty key walks
// the rest of the chain from every line, far more than any test waits for.
std::shared_ptr<const Document> chainOf(int n)
{
    std::string bytes;
    // The last record refers to n + 1, which no line defines, so a walk down the whole chain ends
    // with an "error" row.
    for (int i = 1; i <= n; ++i)
        bytes += '#' + std::to_string(i) + "=A(#" + std::to_string(i + 1) + ");\n";
    return Document::fromBytes(std::move(bytes));
}

TEST(Cancel, SetFlagStopsEveryCommandAndTheNextOneWorks)
{
    // Set from the start, so each command stops at its first look at the flag.
    const std::atomic<bool> stop{true};
    LineList result, matches, source;
    source.setSource(chainOf(20'000));
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.setCancel(&stop);

    EXPECT_THROW(browser.listByKey(""), EAbort);
    EXPECT_LE(matches.count(), 4096u); // what was made so far stays
    EXPECT_THROW(browser.listByKey("=A("), EAbort);
    EXPECT_THROW(browser.expandLine(source, 0), EAbort);
    EXPECT_EQ(result.count(), 4095u); // the 4096th visit looks at the flag
    // Names the next record as the user of each one, so the walk that starts at #6 runs along the
    // chain long enough to reach a look at the flag.
    EXPECT_THROW(browser.expandUsers(source, 5,
                                     [](InstanceNumber n, std::vector<std::uint64_t> &out) {
                                         out.push_back(static_cast<std::uint64_t>(n) + 1);
                                     }),
                 EAbort);

    // The flag itself stays true; taking the pointer away is what lets commands run to their end
    // again.
    browser.setCancel(nullptr);
    browser.expandLine(source, 19'990);
    EXPECT_EQ(linesOf(result).back(), "#19992=A(#19993);");
    EXPECT_EQ(result.count(), 10u);
}

// Text without a hit is searched a piece at a time: the flag is seen long before the end.
TEST(Cancel, SearchWithoutHitsLooksAtTheFlag)
{
    const std::atomic<bool> stop{true};
    LineList result, matches;
    RecordBrowser browser(result, matches);
    // The only hit stands behind 8 MiB without one, so an empty match list after the stop means
    // that the flag was read before the search got there.
    browser.setSource(Document::fromBytes(std::string(8 << 20, 'x') + "\nPLANE\n"));
    browser.setCancel(&stop);
    EXPECT_THROW(browser.listByKey("PLANE"), EAbort);
    EXPECT_EQ(matches.count(), 0u);
    // The pieces overlap by the key's length: a hit across a piece's end is found once.
    browser.setCancel(nullptr);
    // The word lies across the 1 MiB mark with three letters before it, starts right on that mark,
    // or ends exactly at the 2 MiB mark.
    for (const std::size_t at :
         {(std::size_t(1) << 20) - 3, std::size_t(1) << 20, (std::size_t(2) << 20) - 5}) {
        std::string bytes(3 << 20, 'x');
        bytes.replace(at, 5, "PLANE");
        browser.setSource(Document::fromBytes(std::move(bytes)));
        browser.listByKey("PLANE");
        EXPECT_EQ(matches.count(), 1u) << at;
    }
}

// The window's Esc: another thread sets the flag while the worker is deep in a listing.
TEST(Cancel, FlagSetByAnotherThreadStopsAWorkerSoon)
{
    std::atomic<bool> stop{false};
    // Walking the rest of the chain from each of 200,000 lines would come to about 20 billion
    // visits, so the listing cannot be complete when the flag is set.
    const auto document = chainOf(200'000);
    std::exception_ptr failure;
    std::thread worker([&] {
        LineList result, matches;
        RecordBrowser browser(result, matches);
        browser.setSource(document);
        browser.setCancel(&stop);
        // An exception that leaves a thread's function ends the program, so it is kept and
        // examined after the join.
        try {
            browser.listByKey("");
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Lets the worker get into the listing. The outcome does not depend on the timing, because a
    // flag set earlier stops the listing too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    worker.join();
    // Rethrowing a null exception_ptr is undefined, so the test ends here if the worker finished
    // without an exception.
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), EAbort);
}

TEST(Progress, ListingCountsLinesAndWalkCountsRecords)
{
    Progress progress;
    LineList result, matches, source;
    source.setSource(chainOf(10'000));
    RecordBrowser browser(result, matches);
    browser.setSource(source.document());
    browser.setProgress(&progress);

    // The '=' in the key keeps out the line of #9998, which contains "#9999)".
    browser.listByKey("#9999=");
    Progress::State state = progress.state();
    EXPECT_EQ(state.phase, Progress::Phase::Listing);
    EXPECT_EQ(state.total, 10'000u);
    EXPECT_EQ(state.done, 10'000u);
    EXPECT_EQ(matches.count(), 1u);

    // The visits are #2 to #10000 and the undefined #10001.
    browser.expandLine(source, 0);
    state = progress.state();
    EXPECT_EQ(state.phase, Progress::Phase::Walking);
    // The length of a walk is not known in advance, so there is no total, and the text below has
    // no percentage.
    EXPECT_EQ(state.total, 0u);
    EXPECT_EQ(state.done, 8192u); // 10000 visits, reported by 4096
    EXPECT_EQ(ProgressLine::text(state, "f.stp"), "walking f.stp: 8192 records");
    EXPECT_EQ(ProgressLine::text({Progress::Phase::Listing, 250, 1000}, "f.stp"),
              "listing f.stp: line 250 of 1000 (25%)");
}

// The window's worker: a browser of its own fills fresh lists, which are then moved into the
// shown ones; the result equals the listing done in place.
TEST(Worker, ListsFilledInAThreadMoveIntoTheShownOnes)
{
    Browser b({"#10=PLANE('',#11);", "#11=AXIS2_PLACEMENT_3D('',#12,$,$);",
               "#12=CARTESIAN_POINT('',(0.,0.,0.));", "#20=PLANE('',#12);"});
    b.browser.listByKey("PLANE");
    const Lines wantResult = linesOf(b.result);
    const Lines wantMatches = linesOf(b.matches);

    LineList shownResult, shownMatches;
    shownResult.insertText("old");
    const std::shared_ptr<const Document> document = b.source.document();
    std::thread worker([&] {
        LineList result, matches;
        RecordBrowser browser(result, matches);
        browser.setSource(document);
        browser.listByKey("PLANE");
        // Moved only after listByKey has returned, because the browser writes into these two lists
        // until then.
        shownResult = std::move(result);
        shownMatches = std::move(matches);
    });
    // The worker assigns the shown lists, so nothing here may read them before the join.
    worker.join();
    EXPECT_EQ(linesOf(shownResult), wantResult);
    EXPECT_EQ(linesOf(shownMatches), wantMatches);
    EXPECT_EQ(shownResult.targetLine(1), 2u);
}

// "Verwendet von": users in place of references, walked as references are.
using UserTable = std::map<InstanceNumber, std::vector<std::uint64_t>>;

RecordBrowser::UsersOf usersFrom(const UserTable &table)
{
    // Holds a reference, so the table must live as long as the returned function. For a number
    // that is not in the table, out stays as it was, which means "no users" only if the vector is
    // passed in empty.
    return [&table](InstanceNumber n, std::vector<std::uint64_t> &out) {
        if (const auto it = table.find(n); it != table.end())
            out = it->second;
    };
}

struct UsersCase
{
    const char *name;
    Lines source;
    long long line; // the line clicked
    // User numbers are 64 bits wide and are not cut to 32: 4294967297 is 2^32 + 1 and gives an
    // "error" row, not #1.
    UserTable users;
    bool geometryOnly;
    Lines result; // from the top
};

void PrintTo(const UsersCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsersTest : public testing::TestWithParam<UsersCase>
{};

TEST_P(UsersTest, ShowsUsersDepthFirstAsReferencesAre)
{
    const UsersCase &c = GetParam();
    Browser b(c.source);
    b.browser.setGeometryOnly(c.geometryOnly);
    // This row has to vanish even in the case that shows nothing, so every case also checks that
    // the list is cleared.
    b.result.insertText("old");
    b.browser.expandUsers(b.source, c.line, usersFrom(c.users));
    EXPECT_EQ(linesOf(b.result), c.result);
    EXPECT_EQ(b.browser.PendingCount(), 0u);
}

// The clicked instance does not count as part of the path. In CycleShownOnceMore a click on #5
// shows its user #6, then #5 as the user of #6, then #6 again, where the path repeats and ends.
INSTANTIATE_TEST_SUITE_P(
    Walks, UsersTest,
    testing::Values(
        UsersCase{"Chain",
                  {"#1=A(#2);", "#2=B(#3);", "#3=C();"},
                  2,
                  {{3, {2}}, {2, {1}}},
                  false,
                  {"#1=A(#2);", "#2=B(#3);"}},
        // #1 uses #3 directly and through #2: shown along both paths; the last user is
        // followed first, so the first one's branch ends at the bottom.
        UsersCase{"UsedTwice",
                  {"#1=A(#2,#3);", "#2=B(#3);", "#3=C();"},
                  2,
                  {{3, {1, 2}}, {2, {1}}},
                  false,
                  {"#1=A(#2,#3);", "#1=A(#2,#3);", "#2=B(#3);"}},
        UsersCase{"CycleShownOnceMore",
                  {"#5=E(#6);", "#6=F(#5);"},
                  0,
                  {{5, {6}}, {6, {5}}},
                  false,
                  {"#6=F(#5);", "#5=E(#6);", "#6=F(#5);"}},
        UsersCase{"SelfUser", {"#4=D(#4);"}, 0, {{4, {4}}}, false, {"#4=D(#4);", "#4=D(#4);"}},
        UsersCase{"UserNoLineDefinesIsError",
                  {"#1=A(#2);", "#2=B();"},
                  1,
                  {{2, {1, 7, 4294967297ull}}},
                  false,
                  {"#1=A(#2);", "error", "error"}},
        UsersCase{"GeometryFilterHidesButFollows",
                  {"#1=CIRCLE('',#2);", "#2=AXIS2_PLACEMENT_3D('',#3);", "#3=CARTESIAN_POINT();"},
                  2,
                  {{3, {2}}, {2, {1}}},
                  true,
                  {"#1=CIRCLE('',#2);"}},
        UsersCase{"RecordOverLinesAndBlanksBeforeEquals",
                  {"#1 =A(", "#2);", "#2\t= B();"},
                  2,
                  {{2, {1}}},
                  false,
                  {"#1 =A(#2);"}},
        UsersCase{"LineDefiningNothingShowsNothing",
                  {"HEADER;", "#1=A(#2);", "#2=B();"},
                  0,
                  {{2, {1}}},
                  false,
                  {}}),
    [](const testing::TestParamInfo<UsersCase> &p) { return std::string(p.param.name); });

TEST(Users, LineOfTheResultListItselfAndBounds)
{
    Lines lines;
    for (int i = 1; i <= 40; ++i)
        lines.push_back('#' + std::to_string(i) + "=N(#" + std::to_string(i + 1) + ",#"
                        + std::to_string(i + 1) + ");");
    lines.push_back("#41=LEAF();");
    Browser b(lines);
    UserTable users;
    // Mirrors the references: each instance is used twice by the one before it.
    for (InstanceNumber i = 2; i <= 41; ++i)
        users[i] = {static_cast<std::uint64_t>(i - 1), static_cast<std::uint64_t>(i - 1)};
    const RecordBrowser::UsersOf usersOf = usersFrom(users);
    b.browser.expandUsers(b.source, 3, usersOf);
    EXPECT_EQ(b.result.count(), 14u); // 2 + 4 + 8
    // Clicked in the result list: its line is read before the list is cleared.
    b.browser.expandUsers(b.result, 0, usersOf);
    // Row 0 was #1, the last record visited.
    EXPECT_EQ(b.result.count(), 0u); // #1 has no users

    b.result.setMaxCount(1000);
    b.browser.setVisitLimit(1000);
    EXPECT_THROW(b.browser.expandUsers(b.source, 40, usersOf), EOutOfResources);
    // The 41 lines end at index 40. The count below shows that this failure also clears the rows
    // the stopped walk had left.
    EXPECT_THROW(b.browser.expandUsers(b.source, 41, usersOf), EStringListError);
    EXPECT_EQ(b.result.count(), 0u);
}

TEST(Users, DefinedNumberReadsAsTheIndexDoes)
{
    // The first acceptable number followed by '=', with blanks or tabs allowed between, is the
    // answer. Others are passed over and do not end the search: "#99999999999=A(); #3=B();" gives
    // 3 because the first number is beyond 32 bits. A leading zero and "-0" are refused too.
    const struct
    {
        std::string_view text;
        // An empty optional stands for "defines nothing", since 0 is a number that a line can
        // define.
        std::optional<InstanceNumber> number;
    } cases[] = {
        {"#12=A();", 12},
        {"  #12 \t= A(#3);", 12},
        {"#-5=X();", -5},
        {"#07=A();", std::nullopt},
        {"#2147483648=A();", std::nullopt},
        {"#-0=A();", std::nullopt},
        {"A(#3,#4);", std::nullopt},
        {"'#1' #2=A();", 2},
        {"#99999999999=A(); #3=B();", 3},
        {"#0=Z();", 0},
        {"#", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordBrowser::definedNumber(c.text), c.number) << c.text;
}

} // namespace
