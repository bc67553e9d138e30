// Lines and columns of places in a text that was not split into lines: one counting pass, split
// in two on two threads for a big text.

#include "core/textplaces.h"

#include "core/parallel.h"

#include <algorithm>
#include <numeric>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvornis {

namespace {

// The first CR or LF in [p, end), else end.
const char *findLineEnd(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (m != 0)
            return p + __builtin_ctz(m);
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Counts lines from a line start (the text's, or one after a terminator) up to the places it is
// given in text order, giving the pages behind it back as it goes when asked to.
class LineCounter
{
public:
    LineCounter(const SourceText &source, std::uint64_t from, bool releaseBehind)
        : m_source(source)
        , m_releaseBehind(releaseBehind)
        , line(0)
        , pos(from)
        , lineStart(from)
        , released(from)
    {}

    // The lines ended between where the counter started and the place counted last.
    std::uint64_t lines() const { return line; }

    // The place of offset, at or after the place counted last, its line counted from where the
    // counter started.
    TextPlace placeOf(std::uint64_t offset)
    {
        const SourceText &source = m_source;
        const std::string_view text = source.text();
        const std::uint64_t size = text.size();
        const char *data = text.data();
        const bool releaseBehind = m_releaseBehind;
        const std::uint64_t target = std::min(offset, size);
#if defined(__SSE2__)
        // Whole blocks of 16 bytes whose terminators all end before target, counted at once: a
        // terminator is an LF, or a CR that no LF follows (the LF of a CR LF counts for it).
        // Each block adds 1 to a byte counter per terminator; the counters are summed every 255
        // blocks, before any can overflow.
        if (pos + 17 <= target) {
            const std::uint64_t from = pos;
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i zero = _mm_setzero_si128();
            __m128i total = zero;
            while (pos + 17 <= target) {
                const std::uint64_t blocks = std::min<std::uint64_t>((target - 1 - pos) / 16, 255);
                __m128i counters = zero;
                for (std::uint64_t b = 0; b < blocks; ++b, pos += 16) {
                    const __m128i v
                        = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos));
                    const __m128i next
                        = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos + 1));
                    const __m128i ends = _mm_or_si128(
                        _mm_cmpeq_epi8(v, lf),
                        _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr)));
                    counters = _mm_sub_epi8(counters, ends);
                }
                total = _mm_add_epi64(total, _mm_sad_epu8(counters, zero));
                if (releaseBehind && pos - released >= kReleaseStep) {
                    source.releasePages(released, pos);
                    released = pos;
                }
            }
            std::uint64_t sums[2];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums), total);
            if (sums[0] + sums[1] != 0) {
                line += sums[0] + sums[1];
                // The line starts after the last terminator counted: the last CR or LF before
                // pos, but for a CR whose LF is at pos (that pair ends later, and counts then).
                std::uint64_t q = pos;
                while (q > from) {
                    --q;
                    if (data[q] == '\n'
                        || (data[q] == '\r' && !(q + 1 == pos && data[pos] == '\n')))
                        break;
                }
                lineStart = q + 1;
            }
        }
#endif
        while (pos < target) {
            pos = static_cast<std::uint64_t>(findLineEnd(data + pos, data + target) - data);
            if (pos >= target)
                break;
            std::uint64_t next = pos + 1;
            if (data[pos] == '\r' && next < size && data[next] == '\n')
                ++next;
            if (next > target || next >= size)
                break; // the place is on this line (or the text ends)
            ++line;
            lineStart = next;
            pos = next;
        }
        if (releaseBehind && pos - released >= kReleaseStep) {
            source.releasePages(released, pos);
            released = pos;
        }
        return {SourceLine(line + 1), offset - std::min(offset, lineStart) + 1};
    }

private:
    const SourceText &m_source;
    bool m_releaseBehind;
    // Where the counting stands: lines ended before pos, where the line of pos starts, and how
    // far the pages are given back.
    std::uint64_t line;
    std::uint64_t pos;
    std::uint64_t lineStart;
    std::uint64_t released;
};

// Where a second counter can start for the places from offset on: just after the last
// terminator before offset that cannot be the CR of a CR LF (an LF, or a CR that no LF follows);
// nullopt when there is none. (A start at the very end is no line start: a terminator there
// starts no line.)
std::optional<std::uint64_t> lineStartBefore(std::string_view text, std::uint64_t offset)
{
    for (std::uint64_t q = std::min<std::uint64_t>(offset, text.size()); q > 0; --q) {
        const char c = text[q - 1];
        if (c == '\n' || (c == '\r' && (q == text.size() || text[q] != '\n')))
            return q;
    }
    return std::nullopt;
}

} // namespace

std::vector<TextPlace> placesOf(const SourceText &source, std::span<const std::uint64_t> offsets,
                                bool releaseBehind, std::uint64_t parallelBytes,
                                bool forceTwoThreads)
{
    std::vector<TextPlace> places(offsets.size());
    const std::string_view text = source.text();
    const std::uint64_t size = text.size();
    if (source.hasLines()) {
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const std::uint64_t offset = offsets[i];
            const std::size_t line = source.lineAt(offset);
            places[i]
                = {SourceLine(line + 1), offset - std::min(offset, source.lineStart(line)) + 1};
        }
        return places;
    }

    // The places in text order, counted in one pass; on a big text in several, each from a line
    // start before its share of the places, its lines then shifted by the lines before that
    // start (which the passes before count as they reach it).
    std::vector<std::uint32_t> order;
    bool sorted = std::is_sorted(offsets.begin(), offsets.end());
    if (!sorted) {
        order.resize(offsets.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return offsets[a] < offsets[b]; });
    }
    auto at = [&](std::size_t k) { return sorted ? k : std::size_t(order[k]); };
    const std::uint64_t last
        = offsets.empty() ? 0 : std::min(offsets[at(offsets.size() - 1)], size);
    // Where each further part's places begin, and the line start it counts from: a line start
    // before its share of the places, the places before that start going to the part before.
    unsigned parts = 1;
    if (!offsets.empty() && twoThreadsFor(last, parallelBytes, forceTwoThreads)) {
        parts = partsFor(last, parallelBytes / 2);
        if (forceTwoThreads)
            parts = std::max(parts, 2u);
    }
    std::vector<std::size_t> firsts{0};
    std::vector<std::uint64_t> starts{0};
    for (unsigned k = 1; k < parts; ++k) {
        std::size_t split = offsets.size() * k / parts;
        if (split <= firsts.back())
            continue;
        const std::optional<std::uint64_t> start = lineStartBefore(text, offsets[at(split)]);
        if (!start || *start >= size || *start <= starts.back())
            continue;
        while (split < offsets.size() && offsets[at(split)] < *start)
            ++split;
        if (split >= offsets.size())
            break;
        firsts.push_back(split);
        starts.push_back(*start);
    }
    const std::size_t n = firsts.size();
    firsts.push_back(offsets.size());
    auto count = [&](LineCounter &counter, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            places[at(k)] = counter.placeOf(offsets[at(k)]);
    };
    if (n == 1) {
        LineCounter counter(source, 0, releaseBehind);
        count(counter, 0, offsets.size());
        return places;
    }
    // Each part counts its lines from its start; the lines up to the next part's start shift
    // every later part's.
    std::vector<std::uint64_t> linesIn(n, 0);
    runParts(static_cast<unsigned>(n), [&](unsigned k, unsigned) {
        LineCounter counter(source, starts[k], releaseBehind);
        count(counter, firsts[k], firsts[k + 1]);
        if (k + 1 < n) {
            counter.placeOf(starts[k + 1]);
            linesIn[k] = counter.lines();
        }
    });
    std::uint64_t linesBefore = 0;
    for (std::size_t part = 1; part < n; ++part) {
        linesBefore += linesIn[part - 1];
        for (std::size_t k = firsts[part]; k < firsts[part + 1]; ++k)
            places[at(k)].line = SourceLine(places[at(k)].line.value() + linesBefore);
    }
    return places;
}

} // namespace kelvornis
