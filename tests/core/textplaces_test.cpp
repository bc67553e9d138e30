// Lines and columns of places counted without a line table must be those the table gives, for
// every kind of terminator and wherever it falls against the counting blocks.

#include "core/textplaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace kelvornis;

namespace {

// Returns the places counted on a text loaded with lazyLines and hands back through fromTable
// those of the same bytes loaded with default options, so that the caller can compare the two.
// Runs under different thread limits are compared in here, so each text a test passes in is
// checked for that as well.
std::vector<TextPlace> placesBoth(const std::string &bytes,
                                  const std::vector<std::uint64_t> &offsets,
                                  std::vector<TextPlace> &fromTable)
{
    LoadOptions split;
    const SourceText table(InMemory{bytes}, split);
    fromTable = placesOf(table, offsets);
    LoadOptions lazy;
    lazy.lazyLines = true;
    const SourceText counted(InMemory{bytes}, lazy);
    std::vector<TextPlace> places = placesOf(counted, offsets);
    // If counting had split the lines, the result would come from a table too and comparing it
    // with fromTable would prove nothing.
    EXPECT_FALSE(counted.hasLines()) << "counting places must not split the lines";
    // Passes from line starts before their shares of the places count the same: 2, 3 and 7 of
    // them.
    for (const unsigned threads : {2u, 3u, 7u}) {
        setThreadLimit(threads);
        const std::vector<TextPlace> parts = placesOf(counted, offsets, false, 0, true);
        // The limit is not tied to the text and would stay in force for later calls, so it goes
        // back to 0 before the results are compared.
        setThreadLimit(0);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(parts[i].line, places[i].line)
                << threads << " threads, offset " << offsets[i];
            EXPECT_EQ(parts[i].column, places[i].column)
                << threads << " threads, offset " << offsets[i];
        }
    }
    return places;
}

} // namespace

TEST(TextPlaces, KnownPlaces)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        std::uint64_t offset;
        struct
        {
            std::uint64_t line, column;
        } place;
    };
    const std::string longLine(200, 'x');
    const std::vector<Case> cases = {
        {"first byte", "ab\ncd", 0, {1, 1}},
        {"after LF", "ab\ncd", 3, {2, 1}},
        {"on the LF", "ab\ncd", 2, {1, 3}},
        {"CR LF is one terminator", "ab\r\ncd\r\nef", 8, {3, 1}},
        {"a lone CR ends a line", "ab\rcd\ref", 6, {3, 1}},
        {"LF CR is two terminators", "a\n\rb", 3, {3, 1}},
        {"empty lines", "\n\n\n\nx", 4, {5, 1}},
        {"a terminator at the end starts no line", "ab\n", 3, {1, 4}},
        {"past the end", "ab\ncd", 99, {2, 97}},
        {"the end, after a CR LF that ends the text",
         "ab\n" + std::string(28, 'x') + "\r\n",
         33,
         {2, 31}},
        {"far into a long text",
         longLine + "\r\n" + longLine + "\r" + longLine + "\nz",
         3 * 200 + 4,
         {4, 1}},
    };
    for (const Case &c : cases) {
        std::vector<TextPlace> fromTable;
        const std::vector<TextPlace> places = placesBoth(c.bytes, {c.offset}, fromTable);
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0].line.value(), c.place.line) << c.what;
        EXPECT_EQ(places[0].column, c.place.column) << c.what;
        EXPECT_EQ(fromTable[0].line.value(), c.place.line) << c.what << " (table)";
        EXPECT_EQ(fromTable[0].column, c.place.column) << c.what << " (table)";
    }
}

// Random texts of every terminator, with CR LF pairs split across block edges, and places in any
// order (also repeated): counting gives what the table gives, in one pass or in two.
TEST(TextPlaces, CountingAgreesWithTheTable)
{
    // The seed is fixed, so a round named in a failure message comes out the same on the next run.
    std::mt19937_64 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const std::size_t size = random() % 700;
        // The order matters, because a round draws from the first spread characters only: 2 gives
        // text without terminators, 3 adds LF, 4 adds CR and with it CR LF pairs. Every third
        // round uses all six.
        const char alphabet[] = {'a', 'b', '\n', '\r', '#', ' '};
        const int spread = round % 3 == 0 ? 6 : 2 + static_cast<int>(random() % 4);
        for (std::size_t i = 0; i < size; ++i)
            bytes += alphabet[random() % static_cast<unsigned>(spread)];
        std::vector<std::uint64_t> offsets;
        const std::size_t count = random() % 12;
        // Offsets run from 0 to size + 2, so some fall on the end or just past it. The + 3 also
        // keeps the divisor above zero for an empty text.
        for (std::size_t i = 0; i < count; ++i)
            offsets.push_back(random() % (size + 3));
        if (round % 2 == 0)
            std::sort(offsets.begin(), offsets.end());
        std::vector<TextPlace> fromTable;
        const std::vector<TextPlace> places = placesBoth(bytes, offsets, fromTable);
        ASSERT_EQ(places.size(), offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            ASSERT_EQ(places[i].line, fromTable[i].line)
                << "round " << round << " offset " << offsets[i];
            ASSERT_EQ(places[i].column, fromTable[i].column)
                << "round " << round << " offset " << offsets[i];
        }
    }
}
