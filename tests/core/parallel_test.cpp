// The runner that splits a pass over threads: how many parts, where the limit comes from, and
// that every part runs once and a failure reaches the caller.

#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvornis;

namespace {

TEST(Parallel, PartsForTheAmountAndTheLimit)
{
    struct Case
    {
        std::uint64_t amount;
        std::uint64_t perPart;
        unsigned limit;
        unsigned parts;
    };
    const Case cases[] = {
        {0, 8, 16, 1},          // nothing to do: the one-thread path
        {7, 8, 16, 1},          // less than a part
        {8, 8, 16, 1},          // one part exactly
        {16, 8, 16, 2},         // no part under perPart
        {23, 8, 16, 2},         // the rest goes to the parts there are
        {1000, 8, 16, 16},      // bounded by the limit
        {1000, 8, 1, 1},        // one thread: one part whatever the amount
        {1u << 30, 1, 500, 64}, // never more than kMaxParts
        {5, 0, 3, 3},           // no least amount: as the amount allows
    };
    for (const Case &c : cases) {
        EXPECT_EQ(partsFor(c.amount, c.perPart, c.limit), c.parts)
            << c.amount << " / " << c.perPart << " up to " << c.limit;
    }
}

TEST(Parallel, LimitFromText)
{
    struct Case
    {
        const char *text;
        unsigned threads;
    };
    const Case cases[] = {{nullptr, 0}, {"", 0},    {"0", 0},   {"1", 1},
                          {"8", 8},     {"64", 64}, {"65", 64}, {"999999999999999999999", 64},
                          {"-2", 0},    {"4x", 0},  {" 4", 0},  {"four", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(threadsFromText(c.text), c.threads) << (c.text ? c.text : "(unset)");
}

TEST(Parallel, SetLimitOverridesAndGivesBack)
{
    const unsigned before = threadLimit();
    EXPECT_GE(before, 1u);
    EXPECT_LE(before, kMaxParts);
    setThreadLimit(3);
    EXPECT_EQ(threadLimit(), 3u);
    setThreadLimit(1000);
    EXPECT_EQ(threadLimit(), kMaxParts);
    setThreadLimit(0);
    EXPECT_EQ(threadLimit(), before);
}

TEST(Parallel, EveryPartRunsOnceWithItsIndex)
{
    for (const unsigned parts : {1u, 2u, 3u, 7u, 64u}) {
        std::vector<std::atomic<unsigned>> runs(parts);
        std::atomic<unsigned> wrongCount{0};
        runParts(parts, [&](unsigned k, unsigned n) {
            if (n != parts)
                ++wrongCount;
            ++runs[k];
        });
        EXPECT_EQ(wrongCount.load(), 0u);
        for (unsigned k = 0; k < parts; ++k)
            EXPECT_EQ(runs[k].load(), 1u) << "part " << k << " of " << parts;
    }
}

// Every part runs to its end even when others fail; the first failing part in order is thrown.
TEST(Parallel, TheFirstFailureInOrderIsThrownAfterAllEnded)
{
    for (const unsigned firstFailing : {0u, 1u, 4u}) {
        std::atomic<unsigned> ended{0};
        try {
            runParts(6, [&](unsigned k, unsigned) {
                ++ended;
                if (k >= firstFailing && k % 2 == firstFailing % 2)
                    throw std::runtime_error("part " + std::to_string(k));
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), "part " + std::to_string(firstFailing));
        }
        EXPECT_EQ(ended.load(), 6u);
    }
}

} // namespace
