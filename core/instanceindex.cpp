#include "core/instanceindex.h"

#include "core/parallel.h"
#include "core/progress.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kelvornis {

struct InstanceIndex::Definitions
{
    std::unordered_map<InstanceNumber, LineNumber> sparse;
    std::size_t newDense = 0; // dense numbers this part defined first
};

InstanceIndex::InstanceIndex(const SourceText &text, const LoadOptions &options)
{
    const std::size_t lines = text.lineCount();
    // Instance numbers of real files are about as dense as their lines; numbers far beyond that
    // go to the hash map.
    m_denseSize = std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(lines) + 1024, 1u << 30);
    m_dense = PageArray<std::uint32_t>(static_cast<std::size_t>(m_denseSize), true);
    m_dense.resize(static_cast<std::size_t>(m_denseSize));
    m_slotCount = static_cast<std::uint32_t>(m_denseSize);

    const std::string_view all = text.text();
    // Parts that meet at line starts, one a thread.
    std::vector<std::size_t> firstLines{0};
    const unsigned parts = options.partsFor(all.size());
    for (unsigned k = 1; k < parts; ++k) {
        const std::size_t line = text.lineAt(all.size() * k / parts) + 1;
        if (line > firstLines.back() && line < lines)
            firstLines.push_back(line);
    }
    firstLines.push_back(lines);
    Progress *const progress = options.progress.get();
    if (progress)
        progress->begin(Progress::Phase::Indexing, all.size());
    // Lines [from, to) in steps of about a few MB when progress is followed, else at once.
    auto scanInSteps = [&]<bool Concurrent>(std::size_t from, std::size_t to, Definitions &out) {
        // At least four steps a part, so that every thread heeds a cancel while there is work
        // left; at most 4 MB, so that progress moves.
        const std::uint64_t step
            = std::clamp<std::uint64_t>((text.lineStart(to) - text.lineStart(from)) / 4,
                                        std::uint64_t(64) << 10, std::uint64_t(4) << 20);
        while (from < to) {
            std::size_t next = to;
            if ((progress || options.releaseBehind)
                && text.lineStart(to) - text.lineStart(from) > step)
                next = std::clamp(text.lineAt(text.lineStart(from) + step) + 1, from + 1, to);
            if (options.releaseBehind)
                text.readAhead(text.lineStart(from), text.lineStart(next));
            scan<Concurrent>(text, from, next, out);
            if (options.releaseBehind)
                text.forgetPages(text.lineStart(from), text.lineStart(next));
            if (progress) {
                progress->advance(text.lineStart(next) - text.lineStart(from));
                progress->stopIfCancelled();
            }
            from = next;
        }
    };
    if (firstLines.size() == 2) {
        Definitions only;
        scanInSteps.template operator()<false>(0, lines, only);
        merge(only);
        return;
    }
    std::vector<Definitions> found(firstLines.size() - 1);
    runParts(static_cast<unsigned>(found.size()), [&](unsigned k, unsigned) {
        scanInSteps.template operator()<true>(firstLines[k], firstLines[k + 1], found[k]);
    });
    // The upper parts' lines come first: their definitions win.
    for (const Definitions &part : found)
        merge(part);
}

// Every definition ends in '='; '=' is rare in STEP data outside definitions, so look for it and
// read backwards: blanks and tabs, digits, an optional '-', then '#'. A part may run alongside
// another one; the dense table keeps the lowest line for each number.
template<bool Concurrent>
void InstanceIndex::scan(const SourceText &text, std::size_t firstLine, std::size_t endLine,
                         Definitions &out)
{
    const std::string_view all = text.text();
    const char *const begin = all.data();
    const char *const end = begin + text.lineStart(endLine);
    std::size_t line = firstLine;
    std::uint64_t nextLineStart = text.lineStart(firstLine + 1);
    const char *p = begin + text.lineStart(firstLine);
    while (p < end) {
        const auto *eq
            = static_cast<const char *>(std::memchr(p, '=', static_cast<std::size_t>(end - p)));
        if (!eq)
            break;
        p = eq + 1;
        const char *numberEnd = eq;
        while (numberEnd > begin && (numberEnd[-1] == ' ' || numberEnd[-1] == '\t'))
            --numberEnd;
        const char *digits = numberEnd;
        while (digits > begin && digits[-1] >= '0' && digits[-1] <= '9')
            --digits;
        const auto digitCount = static_cast<std::size_t>(numberEnd - digits);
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
        for (const char *d = digits; d < numberEnd; ++d)
            value = value * 10 + static_cast<std::uint64_t>(*d - '0');
        const std::int64_t signedValue
            = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        if (signedValue > INT32_MAX || signedValue < INT32_MIN || (negative && value == 0))
            continue; // no 32-bit number prints like this
        // The line holding the pattern: lines only move forward as we go.
        const auto offset = static_cast<std::uint64_t>(hash - begin);
        while (nextLineStart <= offset) {
            ++line;
            nextLineStart = text.lineStart(line + 1);
        }
        const auto n = static_cast<InstanceNumber>(signedValue);
        const auto cellValue = static_cast<std::uint32_t>(line + 1);
        if (n >= 0 && static_cast<std::uint64_t>(n) < m_denseSize && !Concurrent) {
            // Alone, lines only grow: the first definition is the one to keep.
            std::uint32_t &cell = m_dense[static_cast<std::size_t>(n)];
            if (cell == 0) {
                cell = cellValue;
                ++out.newDense;
            }
        } else if (n >= 0 && static_cast<std::uint64_t>(n) < m_denseSize) {
            std::atomic_ref<std::uint32_t> cell(m_dense[static_cast<std::size_t>(n)]);
            std::uint32_t current = cell.load(std::memory_order_relaxed);
            while (current == 0 || current > cellValue) {
                if (cell.compare_exchange_weak(current, cellValue, std::memory_order_relaxed)) {
                    out.newDense += current == 0;
                    break;
                }
            }
        } else {
            out.sparse.try_emplace(n, static_cast<LineNumber>(line));
        }
    }
}

void InstanceIndex::merge(const Definitions &part)
{
    m_definedCount += part.newDense;
    for (const auto &[n, line] : part.sparse) {
        if (m_sparse.try_emplace(n, Hit{line, m_slotCount}).second) {
            ++m_slotCount;
            ++m_definedCount;
        }
    }
}

std::optional<InstanceIndex::Hit> InstanceIndex::findSparse(InstanceNumber n) const
{
    const auto it = m_sparse.find(n);
    if (it == m_sparse.end())
        return std::nullopt;
    return it->second;
}

} // namespace kelvornis
