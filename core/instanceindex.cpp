#include "core/instanceindex.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace kelvornis {

InstanceIndex::InstanceIndex(const SourceText &text)
{
    const std::size_t lines = text.lineCount();
    // Instance numbers of real files are about as dense as their lines; numbers far beyond that
    // go to the hash map.
    m_denseSize = 2 * static_cast<std::uint64_t>(lines) + 1024;
    m_dense = PageArray<std::uint32_t>(static_cast<std::size_t>(m_denseSize));
    m_dense.resize(static_cast<std::size_t>(m_denseSize));
    m_slotCount = static_cast<std::uint32_t>(m_denseSize);

    // Every "#%d=" pattern ends in '='; '=' is rare in STEP data outside definitions, so look for
    // it and read backwards: digits, an optional '-', then '#'.
    const std::string_view all = text.text();
    const char *const begin = all.data();
    const char *const end = begin + all.size();
    std::size_t line = 0;
    std::uint64_t nextLineStart = lines > 0 ? text.lineStart(1) : 0;
    const char *p = begin;
    while (p < end) {
        const auto *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
        if (!eq)
            break;
        p = eq + 1;
        const char *digits = eq;
        while (digits > begin && digits[-1] >= '0' && digits[-1] <= '9')
            --digits;
        const std::size_t digitCount = static_cast<std::size_t>(eq - digits);
        if (digitCount == 0 || digitCount > 10 || digits == begin)
            continue;
        if (digits[0] == '0' && digitCount > 1)
            continue; // "#%d=" never writes leading zeros
        bool negative = false;
        const char *hash = digits - 1;
        if (*hash == '-') {
            if (hash == begin)
                continue;
            negative = true;
            --hash;
        }
        if (*hash != '#')
            continue;
        std::uint64_t value = 0;
        for (const char *d = digits; d < eq; ++d)
            value = value * 10 + static_cast<std::uint64_t>(*d - '0');
        std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value);
        if (signedValue > INT32_MAX || signedValue < INT32_MIN || (negative && value == 0))
            continue; // no 32-bit number prints like this
        // The line holding the pattern: lines only move forward as we go.
        const auto offset = static_cast<std::uint64_t>(hash - begin);
        while (nextLineStart <= offset) {
            ++line;
            nextLineStart = text.lineStart(line + 1);
        }
        define(static_cast<InstanceNumber>(signedValue), static_cast<LineNumber>(line));
    }
}

void InstanceIndex::define(InstanceNumber n, LineNumber line)
{
    if (n >= 0 && static_cast<std::uint64_t>(n) < m_denseSize) {
        std::uint32_t &cell = m_dense[static_cast<std::size_t>(n)];
        if (cell == 0) {
            cell = line + 1;
            ++m_definedCount;
        }
        return;
    }
    auto [it, inserted] = m_sparse.try_emplace(n, Hit{line, m_slotCount});
    if (inserted) {
        ++m_slotCount;
        ++m_definedCount;
    }
}

std::optional<InstanceIndex::Hit> InstanceIndex::findSparse(InstanceNumber n) const
{
    const auto it = m_sparse.find(n);
    if (it == m_sparse.end())
        return std::nullopt;
    return it->second;
}

std::optional<LineNumber> findDefiningLineByScan(const SourceText &text, InstanceNumber n)
{
    std::string pattern = "#";
    pattern += std::to_string(n);
    pattern += '=';
    for (std::size_t i = 0; i < text.lineCount(); ++i) {
        if (text.line(i).find(pattern) != std::string_view::npos)
            return static_cast<LineNumber>(i);
    }
    return std::nullopt;
}

} // namespace kelvornis
