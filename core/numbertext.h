#pragma once

#include <cstddef>
#include <string>

namespace kelvornis {

// A number as people write it: as printf's "%.10g" writes it (up to 10 significant digits, no
// trailing zeros, an exponent from 1e10 up and below 1e-4), with -0 as 0; what is closer to 0
// than 1e-12 (the noise of a computed direction) as 0; "inf", "-inf" and "nan" as printf writes
// them. Appends to out. Fast: a number of few decimals (25.4, 0.125) is written from its digits,
// the others from the shortest representation where that has at most 10 digits, as it does for
// most numbers written in a file.
void appendNumber(std::string &out, double x);

inline std::string numberText(double x)
{
    std::string s;
    appendNumber(s, x);
    return s;
}

} // namespace kelvornis
