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
        places[i] = {line + 1, offsets[i] - std::min(offsets[i], lineStart) + 1};
    }
    return places;
}

} // namespace kelvornis
