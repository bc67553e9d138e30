// The record reader on inputs that are broken at scale: deep nesting, garbage, floods of faults,
// files cut off; the two-thread split landing where no record starts; reference cycles.

#include "steptest.h"

#include "step/check/cycles.h"
#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

std::string records(int first, int count, const std::string &type = "A")
{
    std::string s;
    for (int i = first; i < first + count; ++i)
        s += "#" + std::to_string(i) + "=" + type + "('r',#"
             + std::to_string(i == first ? first : i - 1) + ",(1.,2.,3.));\n";
    return s;
}

// Nesting of parentheses far deeper than any stack could recurse.
TEST(Broken, HugeNestingDepth)
{
    constexpr std::size_t depth = 2'000'000;
    const Records balanced = readText(
        inData("#1=A(" + std::string(depth, '(') + "#2" + std::string(depth, ')') + ");\n#2=B();"));
    EXPECT_EQ(describeRecords(balanced), (std::vector<std::string>{"#1=A@8:1(#2)", "#2=B@9:1()"}));
    EXPECT_EQ(balanced.errorCount(), 0u);

    const Records open = readText(inData("#1=A(" + std::string(depth, '(') + "#2);\n#2=B();"));
    EXPECT_EQ(
        describeDiagnostics(open),
        std::vector<std::string>{"8:2000004 error: '(' is not closed before ';' (1999999 more "
                                 "'(' before it neither)"});
    EXPECT_EQ(open.size(), 2u);
}

TEST(Broken, RecordThatNeverEndsRunsToTheEnd)
{
    std::string body = "#1=A(#2,";
    for (int i = 0; i < 100000; ++i)
        body += "1.5,\n";
    const Records r = readText("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#2=B();\n" + body);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(describeRecords(r)[1], "#1=A@6:1(#2)");
    const auto d = describeDiagnostics(r);
    ASSERT_GE(d.size(), 1u);
    EXPECT_NE(
        std::find(d.begin(), d.end(), "6:5 error: '(' is not closed before the end of the file"),
        d.end())
        << ::testing::PrintToString(d);
}

// Random bytes: no crash, no hang, kept diagnostics bounded, all of them counted. A run of garbage
// gets one error; the records between the runs are all read.
TEST(Broken, GarbageBetweenRecords)
{
    std::mt19937 random(12345);
    std::string body;
    constexpr int kBlocks = 20000;
    for (int i = 1; i <= kBlocks; ++i) {
        for (int k = 0; k < 100; ++k) {
            char c;
            do
                c = static_cast<char>(random());
            while (c == '\0' || c == '\n' || c == '\r' || c == '/' || c == '#' || c == ' ');
            body += c;
        }
        body += "\n#" + std::to_string(i) + "=A(#" + std::to_string(i) + ");\n";
    }
    for (const unsigned threads : {1u, 2u}) {
        ReadOptions options;
        options.maxDiagnostics = 50;
        options.threads = threads;
        const Records r = readText(inData(body), options);
        EXPECT_EQ(r.size(), std::size_t(kBlocks));
        ASSERT_EQ(r.diagnostics().size(), 50u);
        EXPECT_EQ(r.errorCount(), std::size_t(kBlocks));
        EXPECT_LT(r.tableBytes(), body.size());
    }
    // Nothing but garbage: a handful of errors, whatever its size.
    std::string bytes(4 << 20, 'x');
    for (char &c : bytes)
        c = static_cast<char>(1 + random() % 255);
    const Records r = readText(bytes);
    EXPECT_EQ(r.size(), 0u);
    ASSERT_LT(r.diagnostics().size(), 10u);
    for (const Diagnostic &d : r.diagnostics())
        EXPECT_LE(d.offset, bytes.size());
}

TEST(Broken, FloodOfFaultsIsCountedNotKept)
{
    std::string body;
    for (int i = 0; i < 100000; ++i)
        body += "#1=A(#9,\t'\\Q');\n";
    ReadOptions options;
    options.maxDiagnostics = 10;
    const Records r = readText(inData(body), options);
    EXPECT_EQ(r.size(), 100000u);
    EXPECT_EQ(r.diagnostics().size(), 10u);
    // 99999 numbers defined again, 100000 undefined references; one tab note; 100000 directives.
    EXPECT_EQ(r.errorCount(), 199999u);
    EXPECT_EQ(r.warningCount(), 100001u);
    EXPECT_EQ(r.undefinedReferenceCount(), 100000u);
    EXPECT_EQ(describe(r.diagnostics()[0]), "8:6 error: #9 is not defined");
}

// The diagnostics kept are the first in the text, also when one is known only later: a string
// never closed is reported at its quote once the end of the text is reached.
TEST(Broken, KeptDiagnosticsAreTheFirstInTheText)
{
    std::string body = "#1=A('";
    for (int i = 0; i < 30; ++i)
        body += "\\Q";
    ReadOptions options;
    options.maxDiagnostics = 3;
    const Records r = readText(inData(body), options);
    EXPECT_EQ(describeDiagnostics(r),
              (std::vector<std::string>{
                  "8:6 error: string is never closed",
                  "8:7 warning: unknown string directive '\\Q' (a backslash is written \\\\)",
                  "8:9 warning: unknown string directive '\\Q' (a backslash is written \\\\)"}));
    EXPECT_EQ(r.warningCount(), 30u);
}

TEST(Broken, ManyCommentsNeverClosedTakeLinearTime)
{
    std::string body;
    for (int i = 0; i < 20000; ++i)
        body += "/* open " + std::to_string(i) + "\n";
    const Records r = readText(inData("#1=A();\n" + body + "#2=B(#1);"));
    EXPECT_EQ(describeRecords(r), (std::vector<std::string>{"#1=A@8:1()", "#2=B@20009:1(#1)"}));
    EXPECT_EQ(r.errorCount(), 20000u);
}

TEST(Broken, EmptyFileOnDisk)
{
    kelvornis::test::TempDir dir;
    kelvornis::test::writeFile(dir.path("empty.stp"), "");
    const Records r = Records::read(Document::open(dir.path("empty.stp")));
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(describeDiagnostics(r),
              std::vector<std::string>{"1:1 error: the file is empty: no 'ISO-10303-21;'"});
}

// ---- the split over threads ----

struct Split
{
    std::string text;
    bool clean; // whether the middle is a record boundary
};

// Records that all point at the same few: #1 twice, themselves, and a number nobody defines.
std::string hubs(int first, int count)
{
    std::string s;
    for (int i = first; i < first + count; ++i)
        s += "#" + std::to_string(i) + "=H(#1,#2,#1,#999999999,#" + std::to_string(i) + ");\n";
    return s;
}

// Texts whose middle lies inside something that only looks like a record start.
std::vector<Split> splitTexts()
{
    const std::string before = records(1, 3000);
    const std::string after = records(100001, 3000);
    std::string commented = "/* records taken out:\n";
    std::string quoted = "#50000=NOTE('a long note\n";
    // The comment takes the middle half of its text, so that every thread count tried has a
    // start inside it.
    for (int i = 0; i < 6000; ++i)
        commented += "#" + std::to_string(60000 + i) + "=OLD(#1);\n";
    for (int i = 0; i < 3000; ++i)
        quoted += "#" + std::to_string(70000 + i) + " is mentioned here\n";
    commented += "*/\n";
    quoted += "');\n";
    // Lines in a string that look like records end the string in every reading, so a split
    // there is sound; lines that merely start with '#' and digits are no split point.
    return {
        {inData(before + after), true},
        {inData(before + commented + after), false},
        {inData(before + quoted + after), true},
        {inData(before + "#50000=A('x\n#2=B();\n" + after), true},
        // Every part's records point at the first ones: their users, in file order, come from
        // all parts.
        {inData(before + hubs(200001, 9000) + after), true},
        // Numbers defined again in later parts (more of them than diagnostics are kept), and
        // again far beyond the others (the hash table's), each time the first definition named.
        {inData(before + "#90000000000=A();\n" + after + before + "#90000000000=B();\n" + before),
         true}};
}

// Each thread whose start lies inside the comment is dropped, and the reading before it goes on
// past that start to the next one; with seven threads, several starts in a row fall inside it.
TEST(ManyThreads, SplitInsideCommentOrStringIsPassed)
{
    for (const Split &s : splitTexts()) {
        ReadOptions one;
        one.threads = 1;
        const Records a = readText(s.text, one);
        for (const unsigned threads : {2u, 3u, 7u}) {
            ReadOptions many;
            many.threads = threads;
            const Records b = readText(s.text, many);
            if (s.clean)
                EXPECT_EQ(b.threadsUsed(), threads);
            else
                EXPECT_LT(b.threadsUsed(), threads);
            ASSERT_EQ(describeRecords(a), describeRecords(b)) << threads << " threads";
            EXPECT_EQ(describeDiagnostics(a), describeDiagnostics(b)) << threads << " threads";
            EXPECT_EQ(a.errorCount(), b.errorCount());
            for (RecordIndex i = 0; i < a.size(); ++i) {
                const auto ia = a.referencedBy(i);
                const auto ib = b.referencedBy(i);
                ASSERT_TRUE(std::equal(ia.begin(), ia.end(), ib.begin(), ib.end()));
            }
        }
    }
}

// A part for each parallelBytes of the text: none shorter, as many as the threads allowed.
TEST(ManyThreads, AutomaticFromTheThreshold)
{
    const std::string text = splitTexts()[0].text;
    const unsigned limit = threadLimit();
    struct Case
    {
        std::uint64_t parallelBytes;
        unsigned threads;
    };
    const Case cases[] = {{text.size() + 1, 1u},
                          {text.size(), 1u},
                          {text.size() / 2, std::min(2u, limit)},
                          {text.size() / 5, std::min(5u, limit)}};
    for (const Case &c : cases) {
        ReadOptions options;
        options.parallelBytes = c.parallelBytes;
        EXPECT_EQ(readText(text, options).threadsUsed(), c.threads) << c.parallelBytes;
    }
    // The limit decides as well: one thread is the one-thread path whatever the size.
    struct BackToTheDefault
    {
        ~BackToTheDefault() { setThreadLimit(0); }
    } backToTheDefault;
    setThreadLimit(1);
    ReadOptions options;
    options.parallelBytes = text.size() / 5;
    EXPECT_EQ(readText(text, options).threadsUsed(), 1u);
}

// ---- cycles ----

// Enough records that up to seven threads sweep, each its part: the same cycles, each once at
// its first record, whatever the threads allowed; cycles that span the parts' bounds too.
TEST(Cycles, SameFromEveryNumberOfThreads)
{
    constexpr int kRecords = 720000;
    std::string body;
    body.reserve(kRecords * 16);
    for (int i = 1; i <= kRecords; ++i) {
        // A chain forward; every 100000th record closes a cycle back over 50000 records, the
        // last one a cycle of three; what leads into a cycle is on none.
        int target = i + 1;
        if (i % 100000 == 0)
            target = i - 50000;
        if (i == kRecords)
            target = i - 2;
        body += "#" + std::to_string(i) + "=A(#" + std::to_string(target) + ");\n";
    }
    const Records r = readText(inData(body));
    ASSERT_EQ(r.errorCount(), 0u);
    struct BackToTheDefault
    {
        ~BackToTheDefault() { setThreadLimit(0); }
    } backToTheDefault;
    setThreadLimit(1);
    const CycleReport one = findReferenceCycles(r, 100);
    std::vector<std::string> expected;
    for (const Diagnostic &d : one.diagnostics)
        expected.push_back(describe(d));
    EXPECT_EQ(one.count, 8u);
    for (const unsigned threads : {2u, 3u, 7u}) {
        setThreadLimit(threads);
        const CycleReport many = findReferenceCycles(r, 100);
        EXPECT_EQ(many.count, one.count) << threads << " threads";
        std::vector<std::string> got;
        for (const Diagnostic &d : many.diagnostics)
            got.push_back(describe(d));
        EXPECT_EQ(got, expected) << threads << " threads";
    }
}

TEST(Cycles, EachGroupOnceAtItsFirstRecord)
{
    const Records r = readText(inData("#1=A(#2);\n#2=B(#3,#9);\n#3=C(#1,#4);\n#4=D(#4);\n"
                                      "#5=E(#1);\n#6=F(#7);\n#7=G(#6,#6);"));
    const CycleReport c = findReferenceCycles(r, 10);
    EXPECT_EQ(c.count, 3u);
    std::vector<std::string> got;
    for (const Diagnostic &d : c.diagnostics)
        got.push_back(describe(d));
    EXPECT_EQ(got, (std::vector<std::string>{"8:1 warning: reference cycle: #1 -> #2 -> #3 -> #1",
                                             "11:1 warning: reference cycle: #4 -> #4",
                                             "13:1 warning: reference cycle: #6 -> #7 -> #6"}));
    EXPECT_EQ(findReferenceCycles(r, 1).diagnostics.size(), 1u);
    EXPECT_EQ(findReferenceCycles(r, 1).count, 3u);
    EXPECT_EQ(findReferenceCycles(readText(inData("#1=A(#2);#2=B(#3);#3=C();")), 10).count, 0u);
}

TEST(Cycles, ShortestCycleThroughTheFirstRecordOfABigGroup)
{
    // #1 -> #2 -> #1 inside a group where #1 -> ... -> #n -> #1 as well.
    const Records r = readText(inData("#1=A(#3,#2);\n#2=B(#1);\n#3=C(#4);\n#4=D(#1);"));
    const CycleReport c = findReferenceCycles(r, 10);
    ASSERT_EQ(c.count, 1u);
    EXPECT_EQ(englishMessage(c.diagnostics[0]),
              "reference cycle: #1 -> #2 -> #1; 4 records reach each other");
}

// A text without a line table (as kelvornis-cli reads) gets the same places for its cycles as a
// split one, whatever its line ends, and is not split for them; records that lead to a cycle
// without lying on one, and records on none, sit between the cycles.
TEST(Cycles, PlacesCountedWithoutSplittingTheLines)
{
    const std::string body = "#9=P(#10);\n#1=A(#2);  #2=B(#3,#9);\n#3=C(#1,#4);\n#4=D(#4);\n"
                             "#5=E(#1);\n#10=Q();\n  #6=F(#7);\n#7=G(#6,#6);";
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string text;
        for (const char c : inData(body))
            text += c == '\n' ? end : std::string(1, c);
        const CycleReport split = findReferenceCycles(readText(text), 10);
        LoadOptions load;
        load.lazyLines = true;
        const Records lazy
            = Records::read(std::make_shared<const SourceText>(InMemory{text}, load));
        const CycleReport counted = findReferenceCycles(lazy, 10);
        EXPECT_FALSE(lazy.text().hasLines());
        std::vector<std::string> got;
        std::vector<std::string> expected;
        for (const Diagnostic &d : counted.diagnostics)
            got.push_back(describe(d));
        for (const Diagnostic &d : split.diagnostics)
            expected.push_back(describe(d));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(expected,
                  (std::vector<std::string>{"9:1 warning: reference cycle: #1 -> #2 -> #3 -> #1",
                                            "11:1 warning: reference cycle: #4 -> #4",
                                            "14:3 warning: reference cycle: #6 -> #7 -> #6"}));
    }
}

// Deeper than any recursion could go.
TEST(Cycles, LongChainsWithoutRecursion)
{
    constexpr int n = 300000;
    std::string ring;
    std::string chain;
    for (int i = 1; i <= n; ++i) {
        ring += "#" + std::to_string(i) + "=A(#" + std::to_string(i % n + 1) + ");\n";
        chain += "#" + std::to_string(i) + "=A(" + (i < n ? "#" + std::to_string(i + 1) : "")
                 + ");\n";
    }
    const CycleReport c = findReferenceCycles(readText(inData(ring)), 10);
    ASSERT_EQ(c.count, 1u);
    EXPECT_EQ(englishMessage(c.diagnostics[0]),
              "reference cycle: #1 -> #2 -> #3 -> #4 -> #5 -> #6 -> #7 "
              "-> #8 -> ... -> #1 (300000 records)");
    EXPECT_EQ(findReferenceCycles(readText(inData(chain)), 10).count, 0u);
}

} // namespace
