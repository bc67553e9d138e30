/*
 * Checks that an array keeps its values while it grows, moves and swaps, with sizes on both sides
 * of the heap limit so that each kind of storage takes part.
 */
#include "core/pagearray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using namespace kelvornis;

namespace {

// Values survive every growth, whether the array is on the heap, moves to a mapping or remaps,
// and what growth adds reads as zero.
TEST(PageArray, GrowingKeepsValuesAndZeroesTheRest)
{
    constexpr std::size_t heapValues = pages::kHeapBytes / sizeof(std::uint64_t);
    // One below, at and one above the limit catch an off-by-one in the switch of storage.
    for (const std::size_t n : {std::size_t(1), heapValues - 1, heapValues, heapValues + 1,
                                4 * heapValues + 3, std::size_t(1) << 20}) {
        SCOPED_TRACE(n);
        PageArray<std::uint64_t> a;
        for (std::size_t i = 0; i < n; ++i)
            a.push_back(i * 0x9E3779B97F4A7C15ull);
        const std::size_t size = a.size();
        // Growing to more than three times the size forces new room; for n = 1 it gives 8 values,
        // 7 of them zero.
        a.resize(3 * n + 5);
        bool kept = size == n;
        for (std::size_t i = 0; i < n; ++i)
            kept = kept && a[i] == i * 0x9E3779B97F4A7C15ull;
        EXPECT_TRUE(kept);
        bool zero = true;
        for (std::size_t i = n; i < a.size(); ++i)
            zero = zero && a[i] == 0;
        EXPECT_TRUE(zero);
    }
}

TEST(PageArray, MovesAndAppends)
{
    for (const bool populate : {false, true}) {
        // The 10 only reserves room: after three appends the size is 3.
        PageArray<std::uint32_t> a(10, populate);
        const std::uint32_t values[] = {7, 8, 9};
        a.append(values, 3);
        // This many four-byte values take four times the heap limit.
        PageArray<std::uint32_t> big(pages::kHeapBytes, populate);
        big.resize(pages::kHeapBytes);
        big[pages::kHeapBytes - 1] = 42;
        std::swap(a, big);
        EXPECT_EQ(big.size(), 3u);
        EXPECT_EQ(big[2], 9u);
        EXPECT_EQ(a[pages::kHeapBytes - 1], 42u);
        PageArray<std::uint32_t> moved(std::move(a));
        EXPECT_EQ(moved.size(), pages::kHeapBytes);
        EXPECT_TRUE(a.empty());
        // A moved-from array must accept new contents: 3 values arrive and 3 more follow.
        a = std::move(big);
        a.append(values, 3);
        EXPECT_EQ(a.size(), 6u);
        EXPECT_EQ(a[5], 9u);
    }
}

} // namespace
