#include "core/exceptions.h"
#include "core/instanceindex.h"
#include "core/progress.h"
#include "core/sourcetext.h"
#include "model.h"
#include "scan.h"
#include "support.h"
#include "ui/messages_de.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kelvornis;
using namespace kelvornis::test;
using namespace std::string_literals;

namespace {

// Both ways of splitting: one thread, and two threads meeting near the middle.
const LoadOptions kOneThread{};
// Brings in the second thread even for texts of a few bytes, so the short cases test the meeting
// point as well.
const LoadOptions kTwoThreads{1, true};

struct SplitCase
{
    const char *name;
    std::string bytes;
    std::vector<std::string> lines;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class SplitTest : public testing::TestWithParam<SplitCase>
{};

TEST_P(SplitTest, SplitsLikeTheFileReader)
{
    const SplitCase &c = GetParam();
    for (const LoadOptions &options : {kOneThread, kTwoThreads}) {
        const SourceText text(InMemory{c.bytes}, options);
        EXPECT_EQ(linesOf(text), c.lines) << "two threads: " << options.forceTwoThreads;
    }
}

// Long enough to cross the 16-byte blocks of the vectorised scan at odd places.
const std::string kLong(37, 'x');

// \r\n is one line end, \n\r is two with an empty line between, and \r\r\n reads as \r and then
// \r\n. An end at the close of the text opens no further line. A NUL ends the text but keeps what
// precedes it on its line: Utf16 stops after three bytes, its \0001 being a NUL and the digit 1.
// Without the s suffix a literal would be cut at its first NUL. In CrLfAcrossBlockEdge the \r is
// at 15 and the \n at 16, the next pair at 31 and 32.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitTest,
    testing::Values(
        SplitCase{"CrLf", "A\r\nB\r\n", {"A", "B"}}, SplitCase{"CrLfNoFinal", "A\r\nB", {"A", "B"}},
        SplitCase{"LfLf", "A\n\nB", {"A", "", "B"}}, SplitCase{"LfCr", "A\n\rB", {"A", "", "B"}},
        SplitCase{"CrCrLf", "A\r\r\nB", {"A", "", "B"}},
        SplitCase{"CrOnly", "A\rB\rC", {"A", "B", "C"}}, SplitCase{"OnlyCrLf", "\r\n", {""}},
        SplitCase{"OnlyLf", "\n", {""}}, SplitCase{"Empty", "", {}},
        SplitCase{"NulAfterSecondLine", "A\r\nB\r\n\0C\r\nD"s, {"A", "B"}},
        SplitCase{"NulInsideLine", "AB\0CD\nE"s, {"AB"}}, SplitCase{"NulFirst", "\0ABC"s, {}},
        SplitCase{"Utf16", "\xff\xfe#\0001\0=\0"s, {"\xff\xfe#"}},
        SplitCase{"BlanksAndTabsKept", "  A \t\n\tB  ", {"  A \t", "\tB  "}},
        SplitCase{"HighBytesKept", "\xe4\xf6\xfc\r\n\xc3\xa4", {"\xe4\xf6\xfc", "\xc3\xa4"}},
        SplitCase{"LongLines",
                  kLong + "\r\n" + kLong + "\r" + kLong + "\n\n" + kLong,
                  {kLong, kLong, kLong, "", kLong}},
        SplitCase{"CrLfAcrossBlockEdge",
                  std::string(15, 'a') + "\r\n" + std::string(14, 'b') + "\r\n",
                  {std::string(15, 'a'), std::string(14, 'b')}},
        SplitCase{"NulLateInLongText", kLong + "\n" + kLong + "\0\n"s + kLong, {kLong, kLong}}),
    [](const testing::TestParamInfo<SplitCase> &p) { return std::string(p.param.name); });

TEST(SourceTextFile, LoadsFileAndReportsMissingOrDirectory)
{
    TempDir dir;
    const std::string path = dir.path("a.stp");
    writeFile(path, "#1=A(#2);\r\n#2=B();\r\n");
    const auto text = Document::open(path);
    EXPECT_EQ(linesOf(text->text()), (std::vector<std::string>{"#1=A(#2);", "#2=B();"}));

    const std::string missing = dir.path("missing.stp");
    try {
        Document::open(missing);
        FAIL() << "no exception";
    } catch (const EFOpenError &e) {
        EXPECT_EQ(germanMessageOf(e), "Datei " + missing + " kann nicht geöffnet werden");
    }
    EXPECT_THROW(Document::open(dir.dir()), EFOpenError);
    // A device is read, not mapped.
#ifdef _WIN32
    EXPECT_EQ(Document::open("NUL")->text().lineCount(), 0u);
#else
    EXPECT_EQ(Document::open("/dev/null")->text().lineCount(), 0u);
#endif
}

// The index must answer exactly what the top-down scan answers, wherever the pattern stands.
TEST(InstanceIndex, AgreesWithTopDownScanOnTrickyLines)
{
    const std::string bytes = "#10=A(#1,#11);\n"   // 1 and 11 only referenced here
                              "X('#1=',#2);\n"     // #1= inside a string: defines 1 here
                              "#2=B(#3);#2=C();\n" // twice on a line
                              "#012=D();\n"        // leading zero: no number prints so
                              "#-0=E();\n"         // nor like this
                              "#-5=F();\n"
                              "#11=G();\n"
                              "#1=H();\n" // later than the string above
                              "##7=I();\n"
                              "#2147483647=J();\n"
                              "#2147483648=K();\n" // beyond 32 bits
                              "#-2147483648=L();\n"
                              "#3 =M();\n" // blanks before '=' define it too
                              "=#4=N();=\n"
                              "#0=O();\n"
                              "#99999999=P();\n" // far beyond the dense table
                              "#12=Q(\n"
                              "#13);\n"
                              "#1234567890123=R();\n";
    const auto text = Document::fromBytes(bytes);
    const InstanceIndex &index = text->index();
    // Includes numbers that no line defines: 13 starts a line but has a bracket behind it, 5
    // occurs just as -5, and 1234567890 and 123 are the beginning and the end of a number that is
    // too long.
    const std::vector<InstanceNumber> numbers = {-2147483647 - 1,
                                                 -5,
                                                 -1,
                                                 0,
                                                 1,
                                                 2,
                                                 3,
                                                 4,
                                                 5,
                                                 7,
                                                 10,
                                                 11,
                                                 12,
                                                 13,
                                                 14,
                                                 99999999,
                                                 2147483647,
                                                 1234567890,
                                                 123,
                                                 2147483647 - 1};
    for (const InstanceNumber n : numbers) {
        const auto hit = index.find(n);
        const auto scanned = findDefiningLineByScan(text->text(), n);
        ASSERT_EQ(hit.has_value(), scanned.has_value()) << "#" << n;
        if (hit) {
            EXPECT_EQ(hit->line, *scanned) << "#" << n;
        }
    }
    EXPECT_EQ(index.find(1)->line, 1u);
    EXPECT_EQ(index.find(2)->line, 2u);
    EXPECT_EQ(index.find(3)->line, 12u);
    EXPECT_EQ(index.find(4)->line, 13u);
    EXPECT_EQ(index.find(-2147483647 - 1)->line, 11u);
    EXPECT_EQ(index.find(99999999)->line, 15u);
}

// Where a line defines #12, as the index and the top-down scan both read it; nullopt for none.
struct DefinitionCase
{
    const char *name;
    std::vector<std::string> lines;
    std::optional<LineNumber> line12;
};

void PrintTo(const DefinitionCase &c, std::ostream *os)
{
    *os << c.name;
}

class DefinitionLayoutTest : public testing::TestWithParam<DefinitionCase>
{};

TEST_P(DefinitionLayoutTest, FindsTheFirstDefiningLine)
{
    const DefinitionCase &c = GetParam();
    std::string bytes;
    for (const std::string &l : c.lines)
        bytes += l + "\n";
    const auto text = Document::fromBytes(bytes);
    const auto hit = text->index().find(12);
    ASSERT_EQ(hit.has_value(), c.line12.has_value());
    if (hit) {
        EXPECT_EQ(hit->line, *c.line12);
    }
    EXPECT_EQ(findDefiningLineByScan(text->text(), 12), c.line12);
}

// In SecondOnLine an x follows the first #12 and a bracket the next, so neither defines it; the
// third has a blank and then the equals sign. LongerNumber holds 12 at the start of 123 and at the
// end of 312, and passes over both. Blanks may stand before the equals sign but not after the #,
// and a line break is no blank. Of two definitions the upper one wins, whichever way it is spaced.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DefinitionLayoutTest,
    testing::Values(DefinitionCase{"BlanksAround", {"#1=A();", "#12 = X();"}, 1},
                    DefinitionCase{"TabBefore", {"#12\t=X();"}, 0},
                    DefinitionCase{"SeveralBlanks", {"#12   =X();"}, 0},
                    DefinitionCase{"BlankAfterOnly", {"#12= X();"}, 0},
                    DefinitionCase{"NoBlanks", {"#12=X();"}, 0},
                    DefinitionCase{"MixedTabsAndBlanks", {"#12 \t \t=X();"}, 0},
                    DefinitionCase{"TightAboveSpaced", {"#12=A();", "#12 =B();"}, 0},
                    DefinitionCase{"SpacedAboveTight", {"#12 =A();", "#12=B();"}, 0},
                    DefinitionCase{"SecondOnLine", {"#5=A('#12 x',#12 ) ;#12 =B();"}, 0},
                    DefinitionCase{"InsideString", {"#5=A('#12 =');", "#12=B();"}, 0},
                    DefinitionCase{"BlankAfterHash", {"# 12 =X();", "#7=Y();"}, std::nullopt},
                    DefinitionCase{"LeadingZero", {"#012 =X();"}, std::nullopt},
                    DefinitionCase{"LongerNumber", {"#123 =X();", "#312 =Y();", "#12 =Z();"}, 2},
                    DefinitionCase{
                        "OtherCharacterBeforeEquals", {"#12 x=X();", "#12,=Y();"}, std::nullopt},
                    DefinitionCase{"LineBreakBeforeEquals", {"#12", "=X();"}, std::nullopt}),
    [](const testing::TestParamInfo<DefinitionCase> &p) { return std::string(p.param.name); });

TEST(InstanceIndex, SlotsAreDistinctPerNumber)
{
    const auto text = Document::fromBytes("#5=A();\n#900000000=B();\n#-4=C();\n#6=D();\n");
    const InstanceIndex &index = text->index();
    std::vector<std::uint32_t> slots;
    // Small, very large and negative numbers have to share one range of slots without two of them
    // getting the same one.
    for (const InstanceNumber n : {5, 900000000, -4, 6}) {
        ASSERT_TRUE(index.find(n).has_value());
        slots.push_back(index.find(n)->slot);
        EXPECT_LT(slots.back(), index.slotCount());
    }
    // Sorting brings equal slots together, where adjacent_find would meet them.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
}

// A sparse number (beyond the dense table) and a dense one, each defined in both halves of a text
// that two threads index: the upper definition wins, as the top-down scan finds it.
TEST(InstanceIndex, UpperHalfWinsForDenseAndSparseNumbers)
{
    // Defines #1 to #20000 and goes into the text twice, so the middle lies in the filler and the
    // UPPER and LOWER lines fall into different halves. #7 is thus defined four times.
    std::string filler;
    for (int i = 1; i <= 20000; ++i) {
        filler += '#';
        filler += std::to_string(i);
        filler += "=FILLER('padding the half out');\n";
    }
    const std::string lower = "#900000000=LOWER();\n#7=LOWER();\n";
    // The blank before the equals sign gives the upper #7 another layout than the three below it;
    // it has to win all the same.
    const std::string upper = "#900000000=UPPER();\n#7 =UPPER();\n";
    for (const LoadOptions &options : {kOneThread, kTwoThreads}) {
        const auto doc = Document::fromBytes(upper + filler + filler + lower, options);
        for (const InstanceNumber n : {900000000, 7}) {
            const auto hit = doc->index().find(n);
            ASSERT_TRUE(hit.has_value()) << n;
            EXPECT_EQ(hit->line, *findDefiningLineByScan(doc->text(), n)) << n;
            // Looks at the text of the line as well, because index and scan could agree on a wrong
            // one.
            EXPECT_NE(doc->text().line(hit->line).find("UPPER"), std::string_view::npos) << n;
        }
    }
}

} // namespace

namespace {

// Another program truncates the file while it is shown: reading it must not kill the program.
TEST(SourceTextFile, SurvivesTruncationByAnotherProgram)
{
    // Declared before text and so destroyed after it: the document lets go of the file before the
    // folder's destructor runs.
    TempDir dir;
    const std::string path = dir.path("shrinking.stp");
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        content += '#';
        content += std::to_string(i);
        content += "=CARTESIAN_POINT('',(0.,0.,0.));\n";
    }
    writeFile(path, content);
    const auto text = Document::open(path);
    const std::size_t lines = text->text().lineCount();
    ASSERT_EQ(lines, 20000u);
#ifdef _WIN32
    // Windows refuses to truncate a file while a view of it is mapped: the text stays as read.
    std::error_code refused;
    // The overload with an error code reports the refusal instead of throwing it.
    std::filesystem::resize_file(path, 0, refused);
    EXPECT_TRUE(refused) << "the mapped file was truncated";
    EXPECT_EQ(text->text().line(lines - 1), "#19999=CARTESIAN_POINT('',(0.,0.,0.));");
    EXPECT_EQ(std::filesystem::file_size(path), content.size());
#else
    // Under POSIX, touching a mapped page that lies past the end of the file raises SIGBUS, which
    // ends a process that does not handle it.
    std::filesystem::resize_file(path, 0);
    // Every byte the file lost reads as NUL; the lines keep their places.
    std::size_t nonNul = 0;
    // A line takes at most 39 bytes with its end, so 97 lines are at most 3783, less than a page
    // of 4096 bytes, and the samples touch pages all through the file.
    for (std::size_t i = 0; i < lines; i += 97) {
        const std::string_view line = text->text().line(i);
        nonNul += static_cast<std::size_t>(
            std::count_if(line.begin(), line.end(), [](char c) { return c != '\0'; }));
    }
    EXPECT_EQ(nonNul, 0u);
#endif
}

} // namespace

namespace {

// Texts past the threshold are split and indexed by several threads (2, 3 and 7 as the limit,
// with NULs that end the text in a middle part too); where they meet must not matter.
TEST(SourceTextLarge, SplitsLikeTheRulesWhateverTheLineEnds)
{
    std::mt19937 random(7);
    const char *terminators[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    struct BackToTheDefault
    {
        ~BackToTheDefault() { setThreadLimit(0); }
    } backToTheDefault;
    for (int round = 0; round < 18; ++round) {
        setThreadLimit(round < 6 ? 2u : round < 12 ? 3u : 7u);
        SCOPED_TRACE("round " + std::to_string(round));
        std::string bytes;
        while (bytes.size() < (1u << 20)) {
            bytes.append(random() % 90, static_cast<char>('a' + random() % 26));
            bytes += '#' + std::to_string(random() % 100000) + '=';
            bytes
                += terminators[round % 6 < 5 ? static_cast<std::size_t>(round % 6) : random() % 5];
        }
        if (round % 6 == 4)
            bytes[bytes.size() / 3] = '\0'; // the text ends in the first half
        if (round % 6 == 5)
            bytes[bytes.size() / 4 * 3] = '\0'; // ... or in the second
        if (round == 16)
            bytes[bytes.size() / 2] = '\0'; // ... or in a middle part
        const auto text = Document::fromBytes(bytes, kTwoThreads);
        const auto expected = kfuzz::splitLines(bytes); // the rules, byte by byte
        ASSERT_EQ(text->text().lineCount(), expected.size()) << round;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(text->text().line(i), expected[i]) << round << " line " << i;
        // And the index of the halves agrees with the scan.
        for (int k = 0; k < 30; ++k) {
            const auto n = static_cast<InstanceNumber>(random() % 100000);
            const auto hit = text->index().find(n);
            const auto scanned = findDefiningLineByScan(text->text(), n);
            ASSERT_EQ(hit.has_value(), scanned.has_value()) << n;
            if (hit) {
                ASSERT_EQ(hit->line, *scanned) << n;
            }
        }
    }
}

} // namespace

namespace {

// The window gives the file's pages back behind the passes of its open: the lines and the index
// are those of an open that keeps them, whatever the threads, with or without progress, with
// CR LF pairs cut at the passes' steps, and for a compressed file (which is no mapping).
TEST(SourceTextFile, GivingPagesBackChangesNothingRead)
{
    std::mt19937 random(11);
    const char *terminators[] = {"\r\n", "\n", "\r", "\n\r"};
    std::string bytes;
    while (bytes.size() < (3u << 20)) {
        bytes += '#' + std::to_string(random() % 200000) + '=';
        bytes.append(random() % 120, static_cast<char>('a' + random() % 26));
        bytes += terminators[random() % 4];
    }
    TempDir dir;
    const std::string plain = dir.path("big.stp");
    const std::string packed = dir.path("big.stp.gz");
    writeFile(plain, bytes);
    writeFile(packed, gzipped(bytes));
    const auto expected = kfuzz::splitLines(bytes);
    struct BackToTheDefault
    {
        ~BackToTheDefault() { setThreadLimit(0); }
    } backToTheDefault;
    for (const unsigned threads : {1u, 2u, 5u}) {
        setThreadLimit(threads);
        for (const bool withProgress : {false, true}) {
            for (const std::string &path : {plain, packed}) {
                SCOPED_TRACE(path + ", threads " + std::to_string(threads)
                             + (withProgress ? ", progress" : ""));
                LoadOptions options{1, threads > 1};
                options.releaseBehind = true;
                if (withProgress)
                    options.progress = std::make_shared<Progress>();
                const auto doc = Document::open(path, options);
                ASSERT_EQ(doc->text().text(), bytes);
                ASSERT_EQ(doc->text().lineCount(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(doc->text().line(i), expected[i]) << "line " << i;
                for (int k = 0; k < 40; ++k) {
                    const auto n = static_cast<InstanceNumber>(random() % 200000);
                    const auto hit = doc->index().find(n);
                    const auto scanned = findDefiningLineByScan(doc->text(), n);
                    ASSERT_EQ(hit.has_value(), scanned.has_value()) << n;
                    if (hit) {
                        ASSERT_EQ(hit->line, *scanned) << n;
                    }
                }
            }
        }
    }
}

} // namespace
