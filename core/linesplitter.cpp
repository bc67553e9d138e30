#include "core/linesplitter.h"

#include "core/exceptions.h"
#include "core/progress.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvornis {

namespace {

// The line starts found in one stretch of the bytes.
struct SplitPart
{
    PageArray<std::uint32_t> lowStarts;
    std::vector<std::pair<std::size_t, std::uint64_t>> highParts;
    std::uint64_t currentHigh = 0;
    std::uint64_t nul = UINT64_MAX; // offset of the first NUL, if any

    void addStart(std::uint64_t start)
    {
        const std::uint64_t high = start & ~std::uint64_t(0xFFFFFFFFu);
        if (high != currentHigh) {
            currentHigh = high;
            highParts.emplace_back(lowStarts.size(), high);
        }
        lowStarts.push_back(static_cast<std::uint32_t>(start));
    }
};

// Records the start of every line that begins in [begin, end) after a terminator, up to the first
// NUL. begin must be a line start; a CR at end - 1 may look at the byte after it. Adds the bytes
// passed to progress, if any, and hands them to pages, if given, a block at a time.
void splitRange(const char *data, std::uint64_t size, std::uint64_t begin, std::uint64_t end,
                SplitPart &part, Progress *progress, const LineTable::Pages &pages)
{
    std::uint64_t nextStart = begin; // terminator bytes below this were already consumed
    // Returns false when the text ends (a NUL) at pos.
    auto handle = [&](std::uint64_t pos) -> bool {
        if (pos < nextStart)
            return true; // the LF of a CR LF
        const char c = data[pos];
        if (c == '\0') {
            part.nul = pos;
            return false;
        }
        std::uint64_t next = pos + 1;
        if (c == '\r' && next < size && data[next] == '\n')
            ++next;
        nextStart = next;
        part.addStart(next);
        return true;
    };

    // At least four blocks a part, so that every thread heeds a cancel while there is work left;
    // at most 4 MB, so that progress moves.
    const std::uint64_t blockBytes = std::clamp<std::uint64_t>(
        (end - begin) / 4, std::uint64_t(64) << 10, std::uint64_t(4) << 20);
    std::uint64_t pos = begin;
    while (pos < end) {
        const std::uint64_t blockBegin = pos;
        const std::uint64_t blockEnd = progress || pages ? std::min(end, pos + blockBytes) : end;
        if (pages)
            pages(blockBegin, blockEnd, false);
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i nul = _mm_setzero_si128();
        while (pos + 16 <= blockEnd) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
            const __m128i hits
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)),
                               _mm_cmpeq_epi8(block, nul));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            while (mask != 0) {
                const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
                if (!handle(pos + bit))
                    return;
                mask &= mask - 1;
            }
            pos += 16;
        }
#endif
        for (; pos < blockEnd; ++pos) {
            const char c = data[pos];
            if ((c == '\r' || c == '\n' || c == '\0') && !handle(pos))
                return;
        }
        if (pages)
            pages(blockBegin, blockEnd, true);
        if (progress) {
            progress->advance(blockEnd - blockBegin);
            progress->stopIfCancelled();
        }
    }
}

} // namespace

LineTable::LineTable(const char *data, std::uint64_t size, const LoadOptions &options,
                     const Pages &pages)
{
    Progress *const progress = options.progress.get();
    if (progress)
        progress->begin(Progress::Phase::Lines, size);
    // Each further thread takes the bytes from the first LF past its share on: a line starts
    // there whatever came before.
    std::vector<std::uint64_t> begins{0};
    const unsigned parts = options.partsFor(size);
    for (unsigned k = 1; k < parts; ++k) {
        const auto share = static_cast<std::size_t>(std::max(size * k / parts, begins.back()));
        const void *lf = std::memchr(data + share, '\n', static_cast<std::size_t>(size) - share);
        if (lf == nullptr)
            break;
        const auto begin = static_cast<std::uint64_t>(static_cast<const char *>(lf) - data) + 1;
        if (begin >= size)
            break;
        if (begin > begins.back())
            begins.push_back(begin);
    }
    const std::size_t n = begins.size();
    begins.push_back(size);

    // Mapped at once for lines of 40 bytes, about what CAD systems write; the tables grow in place
    // if the lines are shorter.
    // Each thread maps its own table, so that the pages are cleared on all cores at once.
    std::vector<SplitPart> split(n);
    runParts(static_cast<unsigned>(n), [&](unsigned k, unsigned) {
        SplitPart &part = split[k];
        part.currentHigh = begins[k] & ~std::uint64_t(0xFFFFFFFFu);
        part.lowStarts = PageArray<std::uint32_t>(
            static_cast<std::size_t>((begins[k + 1] - begins[k]) / 40) + 16, true);
        if (k == 0)
            part.addStart(0);
        splitRange(data, size, begins[k], begins[k + 1], part, progress, pages);
    });

    // The parts in order up to the first NUL, which ends the text: each further part's starts
    // behind the first's (which recorded the start its part begins at).
    SplitPart &first = split[0];
    std::uint64_t textEnd = first.nul != UINT64_MAX ? first.nul : size;
    for (std::size_t k = 1; k < n && first.nul == UINT64_MAX; ++k) {
        SplitPart &next = split[k];
        const std::size_t offset = first.lowStarts.size();
        const std::uint64_t nextHigh = begins[k] & ~std::uint64_t(0xFFFFFFFFu);
        if (nextHigh != first.currentHigh) {
            first.highParts.emplace_back(offset, nextHigh);
            first.currentHigh = nextHigh;
        }
        for (const auto &[line, high] : next.highParts) {
            first.highParts.emplace_back(offset + line, high);
            first.currentHigh = high;
        }
        first.lowStarts.append(next.lowStarts.data(), next.lowStarts.size());
        first.nul = next.nul;
        textEnd = next.nul != UINT64_MAX ? next.nul : size;
        next = SplitPart();
    }

    // A start at the very end of the text is no line: the text ended with a terminator.
    if ((first.currentHigh | first.lowStarts.back()) >= textEnd) {
        first.lowStarts.pop_back();
        if (!first.highParts.empty() && first.highParts.back().first >= first.lowStarts.size()) {
            first.highParts.pop_back();
            first.currentHigh = first.highParts.empty() ? 0 : first.highParts.back().second;
        }
    }
    if (first.lowStarts.size() > kFirstReservedLineNumber)
        throw EOutOfResources();
    m_lineCount = first.lowStarts.size();
    m_textSize = textEnd;
    first.addStart(textEnd); // sentinel: the end of the last line
    m_lowStarts = std::move(first.lowStarts);
    m_highParts = std::move(first.highParts);
}

std::uint64_t LineTable::highPartOf(std::size_t i) const
{
    auto it
        = std::upper_bound(m_highParts.begin(), m_highParts.end(), i,
                           [](std::size_t line, const auto &part) { return line < part.first; });
    if (it == m_highParts.begin())
        return 0;
    return std::prev(it)->second;
}

std::size_t LineTable::lineAt(std::uint64_t pos) const
{
    std::size_t lo = 0;
    std::size_t hi = m_lineCount; // answer in [lo, hi)
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (lineStart(mid) <= pos)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace kelvornis
