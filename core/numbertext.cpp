// Numbers for people to read: "%.10g" without printf's cost.

#include "core/numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace kelvornis {

namespace {

constexpr int kDigits = 10;

void appendGeneral(std::string &out, double x)
{
    char buffer[40];
    const auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, kDigits);
    if (ec == std::errc())
        out.append(buffer, end);
    else
        out += '?';
}

constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr int kFewDecimals = 8;

// The decimal of at most kDigits digits with the fewest decimals (up to kFewDecimals) that reads
// back as x, for 1e-4 <= |x| < 1e10, where "%.10g" writes no exponent: the number a file or a
// computation most often gives (0, 1, 25.4, 0.125). Such a decimal lies within half an ulp of x,
// far closer than half a unit of its tenth digit, so it is what "%.10g" rounds x to. False when
// there is none: then the shortest digits are asked for.
bool appendFewDecimals(std::string &out, double x)
{
    const double magnitude = std::abs(x);
    if (!(magnitude >= 1e-4 && magnitude < 1e10))
        return false;
    // A decimal of k decimals is one of K >= k decimals too, of the same value: one test at the
    // most decimals whose scaled value is still an exact integer tells whether any will do.
    int k = kFewDecimals;
    while (k > 0 && magnitude * kPowers[k] >= 0x1p52)
        --k;
    const double m = std::nearbyint(magnitude * kPowers[k]);
    // m and 10^k are exact, so the quotient is the decimal rounded once: x when it reads back
    // as x.
    if (m / kPowers[k] != magnitude)
        return false;
    auto n = static_cast<std::uint64_t>(m);
    for (; k > 0 && n % 10 == 0; --k)
        n /= 10;
    if (n >= 10'000'000'000u)
        return false; // more than kDigits digits
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    const auto count = static_cast<int>(end - digits);
    if (x < 0)
        out += '-';
    if (k == 0) {
        out.append(digits, end);
    } else if (count > k) {
        out.append(digits, static_cast<std::size_t>(count - k));
        out += '.';
        out.append(end - k, end);
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(k - count), '0');
        out.append(digits, end);
    }
    return true;
}

} // namespace

void appendNumber(std::string &out, double x)
{
    if (std::abs(x) < 1e-12)
        x = 0;
    x += 0.0; // -0 as 0
    if (!std::isfinite(x)) {
        appendGeneral(out, x);
        return;
    }
    if (x == 0) {
        out += '0';
        return;
    }
    if (appendFewDecimals(out, x))
        return;
    // The shortest digits that read back as x, in the form d.ddde±XX.
    char buffer[40];
    const auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    if (ec != std::errc()) {
        appendGeneral(out, x);
        return;
    }
    const char *p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[20];
    int count = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (count == static_cast<int>(sizeof digits))
                break;
            digits[count++] = *p;
        }
    }
    if (p == end || count > kDigits) {
        // More digits than shown: rounding them is printf's job.
        appendGeneral(out, x);
        return;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    // With at most kDigits digits, these are the digits "%.10g" shows (the shortest digits lie
    // within half an ulp of x, far closer than half a unit of the tenth digit), and the exponent
    // is the same; what is left is printf's choice of layout.
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (negative)
        out += '-';
    if (exponent < -4 || exponent >= kDigits) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(count - 1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, static_cast<std::size_t>(count));
    } else if (count <= exponent + 1) {
        out.append(digits, static_cast<std::size_t>(count));
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        out.append(digits, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    }
}

} // namespace kelvornis
