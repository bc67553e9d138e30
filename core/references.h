#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvornis {

// Reads a decimal number the way scanf's "%d" does at the start of text: white space skipped, an
// optional sign, then digits; of a longer number only the low 32 bits count. Nothing when no
// digit follows. pos is left on the first character after the number.
std::optional<std::int32_t> scanDecimal(std::string_view text, std::size_t &pos);

// Calls push(n) for every reference in text: every '#' after position 0 that a number follows,
// in text order; also a '#' inside a quoted string. A '#' that no number follows pushes nothing.
template<typename Push> void forEachReference(std::string_view text, Push &&push)
{
    for (std::size_t pos = 1; pos < text.size(); ++pos) {
        const std::size_t hash = text.find('#', pos);
        if (hash == std::string_view::npos)
            return;
        std::size_t after = hash + 1;
        if (const auto n = scanDecimal(text, after))
            push(*n);
        pos = hash;
    }
}

} // namespace kelvornis
