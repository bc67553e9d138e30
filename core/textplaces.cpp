// Lines and columns of places in a text that was not split into lines: one counting pass.

#include "core/textplaces.h"

#include <algorithm>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvornis {

namespace {

constexpr std::uint64_t kReleaseStep = std::uint64_t(8) << 20;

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

#if defined(__SSE2__)
// Bit i set where p[i] == c, for the 64 bytes at p.
inline std::uint64_t maskOf(const char *p, char c)
{
    const __m128i v = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        mask |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v))))
                << (16 * i);
    }
    return mask;
}
#endif

} // namespace

std::vector<TextPlace> placesOf(const SourceText &source, std::span<const std::uint64_t> offsets,
                                bool releaseBehind)
{
    std::vector<TextPlace> places(offsets.size());
    const std::string_view text = source.text();
    const std::uint64_t size = text.size();
    if (source.hasLines()) {
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const std::uint64_t offset = offsets[i];
            const std::size_t line = source.lineAt(offset);
            places[i] = {line + 1, offset - std::min(offset, source.lineStart(line)) + 1};
        }
        return places;
    }

    // The places in text order, counted in one pass.
    std::vector<std::uint32_t> order;
    bool sorted = std::is_sorted(offsets.begin(), offsets.end());
    if (!sorted) {
        order.resize(offsets.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return offsets[a] < offsets[b]; });
    }
    const char *data = text.data();
    std::uint64_t line = 0;
    std::uint64_t lineStart = 0;
    std::uint64_t pos = 0;
    std::uint64_t released = 0;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const std::size_t i = sorted ? k : order[k];
        const std::uint64_t target = std::min(offsets[i], size);
#if defined(__SSE2__)
        // Whole blocks of 64 bytes whose terminators all end before target: counted at once.
        // A terminator is an LF, or a CR that no LF follows (the LF of a CR LF counts for it).
        while (pos + 65 < target) {
            const std::uint64_t lfs = maskOf(data + pos, '\n');
            const std::uint64_t crs = maskOf(data + pos, '\r');
            const std::uint64_t lfAfter
                = (lfs >> 1) | (data[pos + 64] == '\n' ? std::uint64_t(1) << 63 : 0);
            const std::uint64_t ends = lfs | (crs & ~lfAfter);
            if (ends != 0) {
                line += static_cast<unsigned>(__builtin_popcountll(ends));
                lineStart = pos + static_cast<unsigned>(64 - __builtin_clzll(ends));
            }
            pos += 64;
            if (releaseBehind && pos - released >= kReleaseStep) {
                source.releasePages(released, pos);
                released = pos;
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
        places[i] = {line + 1, offsets[i] - std::min(offsets[i], lineStart) + 1};
    }
    return places;
}

} // namespace kelvornis
