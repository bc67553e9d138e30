// Numbers written for people: exactly what "%.10g" writes, by a faster road.

#include "core/numbertext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

using namespace kelvornis;

namespace {

std::string printed(double x)
{
    // Anything smaller than 1e-12 counts as zero and loses its sign, so -3e-13 and -0.0 give "0",
    // not "-0". NaN fails the comparison and goes on to snprintf.
    if (std::abs(x) < 1e-12)
        x = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", x + 0.0);
    return buffer;
}

} // namespace

TEST(NumberText, KnownNumbers)
{
    struct Case
    {
        double x;
        const char *text;
    };
    // Ten significant digits decide the layout: 9999999999.5 rounds up to 1e+10 and takes the
    // exponent form, while 1000000000.5 is an exact tie and goes to the even 1000000000.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1e-13, "0"},
        {-3e-13, "0"},
        {1.0, "1"},
        {-25.4, "-25.4"},
        {6.6, "6.6"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.3333333333"},
        {2.0 / 3.0, "0.6666666667"},
        {123456789.0, "123456789"},
        {1234567890.0, "1234567890"},
        {12345678901.0, "1.23456789e+10"},
        {1e10, "1e+10"},
        {9999999999.5, "1e+10"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1e-05"},
        {-1.5e-7, "-1.5e-07"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.797693135e+308"},
        {100.0, "100"},
        {120.5, "120.5"},
        {-0.5, "-0.5"},
        {9999999999.0, "9999999999"},
        {1000000000.5, "1000000000"},
        {0.12345678, "0.12345678"},
        {0.000123456789, "0.000123456789"},
        {3.175, "3.175"},
        {-1e-4, "-0.0001"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(numberText(c.x), c.text) << "for " << c.text;
        EXPECT_EQ(numberText(c.x), printed(c.x)) << "printf disagrees for " << c.text;
    }
    // The spelling of NaN differs between C libraries, so no fixed text is expected.
    EXPECT_EQ(numberText(std::nan("")), printed(std::nan("")));
}

// Any double, and the short decimals that files hold: the same text as printf's.
TEST(NumberText, AgreesWithPrintf)
{
    // The fixed seed lets a failing value come back on the next run of the same build.
    std::mt19937_64 random(16122026);
    for (int i = 0; i < 100000; ++i) {
        double x;
        switch (i % 4) {
        case 0: { // any bit pattern
            const std::uint64_t bits = random();
            std::memcpy(&x, &bits, sizeof x);
            // Infinities and NaN have their own checks above.
            if (!std::isfinite(x))
                continue;
            break;
        }
        case 1: // a short decimal, as CAD files write coordinates
            // The cast to signed comes before the subtraction, which would otherwise wrap around.
            // The range is -1000000 to 1000000, divided by 1 up to 1e8.
            x = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000)
                / std::pow(10.0, static_cast<double>(random() % 9));
            break;
        case 2: // a computed value with every digit
            x = std::sin(static_cast<double>(random() % 100000))
                * std::pow(10.0, static_cast<double>(random() % 30) - 15);
            break;
        default: // near the layout's edges
            // From 1e-15 to 1e14, each power raised by less than 0.1%: this meets the zero limit
            // at 1e-12 and the changes of layout at 1e-4 and 1e10.
            x = std::pow(10.0, static_cast<double>(random() % 30) - 15)
                * (1 + static_cast<double>(random() % 1000) / 1e6);
            break;
        }
        ASSERT_EQ(numberText(x), printed(x)) << "for bits of " << x;
    }
}
