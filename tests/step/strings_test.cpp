// Strings decoded to UTF-8: one case per directive and per malformation. A malformed directive
// is kept byte for byte, and the reader warns about exactly those (and about lower-case hex
// digits, which are decoded).

#include "step/read/strings.h"
#include "steptest.h"

#include <gtest/gtest.h>

using namespace kelvornis::step;
using namespace kelvornis::step::test;

namespace {

struct DecodeCase
{
    const char *name;
    std::string raw; // a string's content as written in the file
    std::string decoded;
    bool malformed; // the reader warns
};

const DecodeCase kCases[] = {
    {"Plain", "Face 1", "Face 1", false},
    {"DoubledApostrophe", "It''s", "It's", false},
    {"Backslash", "C:\\\\dir", "C:\\dir", false},
    {"SLatin1Default", "\\S\\D", "\xC3\x84", false},          // Ä
    {"SQuote", "\\S\\'", "\xC2\xA7", false},                  // §
    {"SQuoteThenApostrophe", "\\S\\'''", "\xC2\xA7'", false}, // §'
    {"SQuoteOverLineBreak", "a\\S\\'b\nc",
     "a\xC2\xA7"
     "bc",
     false},                                                        // the break dropped
    {"SBackslash", "\\S\\\\", "\xC3\x9C", false},                   // Ü
    {"PLatin2", "\\PB\\\\S\\#", "\xC5\x81", false},                 // Ł
    {"PCyrillic", "\\PE\\\\S\\0\\S\\@", "\xD0\x90\xD0\xA0", false}, // АР
    {"PGreek", "\\PG\\\\S\\a", "\xCE\xB1", false},                  // α
    {"PTurkish", "\\PI\\\\S\\]", "\xC4\xB0", false},                // İ
    {"PLastOneHolds", "\\PB\\\\PA\\\\S\\#", "\xC2\xA3", false},     // £
    {"XHex", "caf\\X\\E9", "caf\xC3\xA9", false},                   // café
    {"XControl", "a\\X\\0Ab", "a\nb", false},
    {"X2Bmp", "\\X2\\041F04400438\\X0\\", "\xD0\x9F\xD1\x80\xD0\xB8", false}, // При
    {"X2SurrogatePair", "\\X2\\D83DDE00\\X0\\", "\xF0\x9F\x98\x80", false},   // U+1F600
    {"X4", "\\X4\\0001F6000000004B\\X0\\", "\xF0\x9F\x98\x80K", false},
    {"X2ThenText", "\\X2\\00FC\\X0\\ber",
     "\xC3\xBC"
     "ber",
     false},
    // Writers wrap lines anywhere, inside a directive too: the breaks are dropped first.
    {"X2OverLineBreak", "\\X2\\00\nE9\\X0\\", "\xC3\xA9", false},
    {"X2EndOverLineBreak", "\\X2\\00E9\\X\r\n0\\!", "\xC3\xA9!", false},
    {"XOverCrLf", "\\X\\E\r\n9", "\xC3\xA9", false},
    {"SOverLineBreak", "\\S\\\nA", "\xC3\x81", false}, // Á
    {"BackslashOverLineBreak", "\\\nX\\41", "A", false},
    // Lower-case hex digits name their characters all the same, with a warning.
    {"XHexLowerCase", "\\X\\e9", "\xC3\xA9", true},
    {"X2HexLowerCase", "\\X2\\00e9\\X0\\", "\xC3\xA9", true},
    // Malformed: kept as written.
    {"XNotHex", "\\X\\G1", "\\X\\G1", true},
    {"XOneDigit", "\\X\\4", "\\X\\4", true},
    {"X2OddDigits", "\\X2\\00E\\X0\\", "\\X2\\00E\\X0\\", true},
    {"X2NotEnded", "\\X2\\00E9 and on", "\\X2\\00E9 and on", true},
    {"X2LoneHighSurrogate", "\\X2\\D83D\\X0\\", "\\X2\\D83D\\X0\\", true},
    {"X2HighSurrogateBeforeBmp", "\\X2\\D83D0041\\X0\\", "\\X2\\D83D0041\\X0\\", true},
    {"X2LoneLowSurrogate", "\\X2\\DE00\\X0\\", "\\X2\\DE00\\X0\\", true},
    {"X4BeyondUnicode", "\\X4\\00110000\\X0\\", "\\X4\\00110000\\X0\\", true},
    {"X4Surrogate", "\\X4\\0000D800\\X0\\", "\\X4\\0000D800\\X0\\", true},
    {"X4SevenDigits", "\\X4\\001F600\\X0\\", "\\X4\\001F600\\X0\\", true},
    {"X2Empty", "a\\X2\\\\X0\\b", "a\\X2\\\\X0\\b", true},
    {"X0Alone", "a\\X0\\b", "a\\X0\\b", true},
    {"UnknownDirective", "\\Q", "\\Q", true},
    {"PUnknownPage", "\\PZ\\x", "\\PZ\\x", true},
    {"SUndefinedInPage", "\\PH\\\\S\\!", "\\S\\!", true}, // 0xA1 has no ISO 8859-8 character
    {"BackslashAtEnd", "ab\\", "ab\\", true},
    {"MalformedThenSound", "\\X\\Z\\X\\41", "\\X\\ZA", true},
};

// GoogleTest finds this by argument-dependent lookup and shows a failed case by its name, not as a
// dump of the struct's bytes.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class Decode : public ::testing::TestWithParam<DecodeCase>
{};

TEST_P(Decode, ToUtf8OrKeptAsWritten)
{
    const DecodeCase &c = GetParam();
    EXPECT_EQ(decodeString(c.raw), c.decoded);

    // The reader warns about the string exactly when a directive in it is malformed.
    const Records r = readText(inData("#1=A('" + c.raw + "');"));
    // A malformed directive costs a warning and no error, and the record is still there to be read
    // back below.
    EXPECT_EQ(r.errorCount(), 0u) << ::testing::PrintToString(describeDiagnostics(r));
    EXPECT_EQ(r.warningCount() > 0, c.malformed)
        << ::testing::PrintToString(describeDiagnostics(r));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(stringsIn(r.source(0)), std::vector<std::string>{c.decoded});
}

INSTANTIATE_TEST_SUITE_P(Cases, Decode, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The table's suite runs as Cases/Decode, so this plain test can use the name Decode without
// sharing its fixture class.
TEST(Decode, HeaderFieldsWithApostrophesUndoneAlready)
{
    EXPECT_EQ(decodeString("ab\\S\\"), "ab\\S\\"); // nothing after it
    EXPECT_EQ(decodeString("a\r\nb\nc"), "abc");
    EXPECT_EQ(decodeString("It's \\X\\E9", false), "It's \xC3\xA9");
    EXPECT_EQ(decodeString("It''s", false), "It''s");
}

// A line that starts like a record most likely ends a string cut short: a directive does not
// read over the break before it, when decoding as when checking.
TEST(Decode, NoDirectiveOverABreakBeforeARecordLine)
{
    EXPECT_EQ(decodeString("ab\\S\\\n#2=B(#1);"), "ab\\S\\#2=B(#1);");
    EXPECT_EQ(decodeString("\\X2\\00E9\n#2=B();\\X0\\"), "\\X2\\00E9#2=B();\\X0\\");
    EXPECT_EQ(decodeString("\\X2\\00E9\n #2=\\X0\\"), "\\X2\\00E9 #2=\\X0\\");
}

TEST(DecodeStringsIn, StringsOnlyAndEachStartsInLatin1)
{
    EXPECT_EQ(decodeStringsIn("#1=A('\\PB\\\\S\\#',/* 'x\\X\\E9' */'\\S\\#',#2,'It''s');"),
              "#1=A('\xC5\x81',/* 'x\\X\\E9' */'\xC2\xA3',#2,'It's');");
    // A string cut off by the end of the text is decoded as far as it goes.
    EXPECT_EQ(decodeStringsIn("#1=A('\\X\\E9"), "#1=A('\xC3\xA9");
    EXPECT_EQ(decodeStringsIn("#1=A(.T.,$,*);"), "#1=A(.T.,$,*);");
    EXPECT_EQ(stringsIn("#1=A('','a''b',('\\X\\41'));"),
              (std::vector<std::string>{"", "a'b", "A"}));
}

} // namespace
