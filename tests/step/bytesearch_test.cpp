// The byte searches of the reader's passes over strings, comments and garbage, on every path the
// processor runs: each must stop exactly where the table says, wherever the byte stands against
// the 16- and 32-byte blocks, and never read past the end it is given.

#include "step/read/bytesearch.h"
#include "step/read/scannertokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvornis::step::detail;

namespace {

constexpr ByteSet kSets[]
    = {ByteSet::String, ByteSet::StringAscii, ByteSet::Comment, ByteSet::Garbage};

class ScanPaths : public ::testing::TestWithParam<ScanPath>
{};

// Every byte value at every place of a run of 80 plain bytes, and as the last byte of runs of
// every length up to 80, each run starting at every offset of a 32-byte block: the search stops at
// it when the set holds it, else at the run's end.
TEST_P(ScanPaths, StopsAtEveryByteOfTheSetAcrossEveryBlockBoundary)
{
    const ScanPath path = GetParam();
    constexpr std::size_t kRun = 80;
    std::string buffer(32 + kRun + 32, 'a'); // a letter: plain in every set
    auto expectStop
        = [&](ByteSet set, int c, std::size_t offset, std::size_t length, std::size_t at) {
              const auto byte = static_cast<unsigned char>(c);
              buffer[offset + at] = static_cast<char>(byte);
              const char *begin = buffer.data() + offset;
              const char *found = findByteOn(path, set, begin, begin + length);
              buffer[offset + at] = 'a';
              const std::size_t expected = inByteSet(set, byte) ? at : length;
              return found - begin == static_cast<std::ptrdiff_t>(expected);
          };
    for (const ByteSet set : kSets) {
        for (int c = 0; c < 256; ++c) {
            for (std::size_t offset = 0; offset < 32; ++offset) {
                for (std::size_t at = 0; at < kRun; ++at) {
                    ASSERT_TRUE(expectStop(set, c, offset, kRun, at))
                        << scanPathName(path) << " set " << int(set) << " byte " << c << " at "
                        << at << " from offset " << offset;
                    ASSERT_TRUE(expectStop(set, c, offset, at + 1, at))
                        << scanPathName(path) << " set " << int(set) << " byte " << c << " last of "
                        << at + 1 << " from offset " << offset;
                }
            }
        }
    }
}

// The first of several, and nothing found past the end even when the byte stands just there.
TEST_P(ScanPaths, FirstOfManyAndNothingPastTheEnd)
{
    const ScanPath path = GetParam();
    struct Case
    {
        ByteSet set;
        std::string text;
        std::size_t end;   // searched up to here
        std::size_t found; // where it stops
    };
    const std::string plain(70, 'x');
    const Case cases[] = {
        {ByteSet::String, plain + "\\'" + plain, 142, 70},
        {ByteSet::String, plain.substr(0, 31) + "\xC3\xA9'", 34, 31},
        {ByteSet::StringAscii, plain.substr(0, 31) + "\xC3\xA9'" + plain, 104, 33},
        {ByteSet::Comment, plain + "\t\n\r" + plain + "*/", 145, 143},
        {ByteSet::Comment, plain.substr(0, 15) + "\x7F*", 17, 15},
        {ByteSet::Comment, plain.substr(0, 40) + "\x01", 41, 40},
        {ByteSet::Garbage, plain.substr(0, 47) + "\r\n;", 50, 47},
        {ByteSet::Garbage, plain.substr(0, 32) + ";", 32, 32}, // the ';' is past the end
        {ByteSet::String, plain.substr(0, 16) + "'", 16, 16},
        {ByteSet::Comment, "*", 0, 0},
    };
    for (const Case &c : cases) {
        // A copy of exactly the searched bytes and the one after it, so that a read past end
        // would find that byte.
        const std::string text = c.text.substr(0, c.end + 1);
        const char *found = findByteOn(path, c.set, text.data(), text.data() + c.end);
        EXPECT_EQ(found - text.data(), static_cast<std::ptrdiff_t>(c.found))
            << scanPathName(path) << ": " << c.text;
    }
}

// The path the reader takes can be set to every one listed, and back; none other is taken.
TEST(ScanPath, SetToEachAvailableOne)
{
    const ScanPath before = scanPath();
    const std::vector<ScanPath> paths = availableScanPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), ScanPath::Portable);
    EXPECT_EQ(paths.back(), before); // the fastest one is the default
    for (const ScanPath p : paths) {
        EXPECT_TRUE(setScanPath(p));
        EXPECT_EQ(scanPath(), p);
    }
    EXPECT_TRUE(setScanPath(before));
}

std::string pathName(const ::testing::TestParamInfo<ScanPath> &info)
{
    return scanPathName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Available, ScanPaths, ::testing::ValuesIn(availableScanPaths()), pathName);

} // namespace

// The numbers of a record's parameters read from masks: the same end (or none) and the same kind
// as byte by byte, for every text of up to five bytes of what numbers are made of and what ends
// or spoils them, after runs of digits that push it to and past the 16 bytes the masks cover,
// with the text ending right after it or going on.
TEST(NumberMasks, SameAsByteByByte)
{
    const std::string alphabet = "019.E+-,)A e";
    std::string text;
    for (std::size_t length = 1; length <= 5; ++length) {
        std::vector<std::size_t> digits(length, 0);
        for (;;) {
            std::string tail;
            for (const std::size_t d : digits)
                tail += alphabet[d];
            for (const std::size_t lead : {0u, 9u, 12u, 14u, 20u}) {
                const std::string number = std::string(lead, '7') + tail;
                const auto first = static_cast<unsigned char>(number[0]);
                if (!isDigit(first) && first != '+' && first != '-')
                    continue;
                for (const char *after : {"", ",(1.,2.,3.));\n#12=POINT('',(0.,0.,0.));"}) {
                    text = number + after;
                    const char *p = text.data();
                    const char *end = p + text.size();
                    bool realA = false;
                    bool realB = false;
                    const char *a = soundNumberEnd(p, end, realA);
                    const char *b = soundNumberEndMasked(p, end, realB);
                    ASSERT_EQ(a, b) << '"' << text << '"';
                    if (a != nullptr) {
                        ASSERT_EQ(realA, realB) << '"' << text << '"';
                    }
                }
            }
            std::size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size())
                digits[i++] = 0;
            if (i == length)
                break;
        }
    }
}

// The strings of a record's parameters read from a mask: the same end (or none) as
// plainStringEnd, for every text of up to six bytes of quotes, backslashes, line ends, high bytes
// and plain ones after an opening quote, behind plain bytes that push it to and past the 16 bytes
// the mask covers, with the text ending right after it or going on.
TEST(StringMasks, SameAsTheSearch)
{
    const std::string alphabet = "'\\a\n\x80 ";
    std::string text;
    for (std::size_t length = 1; length <= 6; ++length) {
        std::vector<std::size_t> digits(length, 0);
        for (;;) {
            std::string tail;
            for (const std::size_t d : digits)
                tail += alphabet[d];
            for (const std::size_t lead : {0u, 10u, 13u, 15u, 16u, 20u}) {
                for (const char *after : {"", ",(1.,2.,3.));\n#12=POINT('',(0.,0.,0.));"}) {
                    text = "'" + std::string(lead, 'x') + tail + after;
                    const char *p = text.data();
                    const char *end = p + text.size();
                    ASSERT_EQ(plainStringEnd(p, end), plainStringEndMasked(p, end))
                        << '"' << text << '"';
                }
            }
            std::size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size())
                digits[i++] = 0;
            if (i == length)
                break;
        }
    }
}
