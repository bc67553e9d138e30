/*
 * Parses one signed number on a local cursor, so the caller's position moves only when a number
 * was read.
 */
#include "core/references.h"

namespace kelvornis {

namespace {
bool isScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

std::optional<std::int32_t> scanDecimal(std::string_view text, std::size_t &pos)
{
    std::size_t p = pos;
    while (p < text.size() && isScanSpace(text[p]))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // The digit must follow the sign directly: "- 5" gives nothing.
    if (p >= text.size() || text[p] < '0' || text[p] > '9')
        return std::nullopt;
    // Arithmetic modulo 2^32 keeps exactly the low 32 bits of however long a number.
    std::uint32_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text[p] - '0');
        ++p;
    }
    // Negating while still unsigned wraps instead of overflowing: "-2147483648" stays 2147483648
    // here, and the final cast makes it INT32_MIN.
    if (negative)
        value = 0u - value;
    pos = p;
    return static_cast<std::int32_t>(value);
}

} // namespace kelvornis
