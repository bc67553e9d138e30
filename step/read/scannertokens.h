#pragma once

// Internal to the record reader: soundNumberEnd and plainStringEnd for the numbers and strings of
// a record's parameters, read from masks of the 16 bytes at them instead of byte by byte or
// through the searches' dispatch: most are that short.

#include "step/read/tokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvornis::step::detail {

// What soundNumberEnd(p, end, real) returns, always: the common numbers (up to 15 bytes, with
// 16 bytes to read) from masks, everything else by soundNumberEnd itself. p at a digit or sign.
inline const char *soundNumberEndMasked(const char *p, const char *end, bool &real)
{
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
        // Bits 16 on set: a run of digits counted by the zeros below never passes the 16 bytes.
        const unsigned notDigit = ~static_cast<unsigned>(_mm_movemask_epi8(digit));
        const auto dot
            = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
        const auto exponent
            = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('E'))));
        const auto sign = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-')))));
        unsigned i = sign & 1u;
        unsigned run = static_cast<unsigned>(__builtin_ctz(notDigit >> i));
        if (run > 0) {
            i += run;
            bool isReal = false;
            bool sound = true;
            if ((dot >> i) & 1u) {
                isReal = true;
                ++i;
                i += static_cast<unsigned>(__builtin_ctz(notDigit >> i));
                if ((exponent >> i) & 1u) {
                    ++i;
                    i += (sign >> i) & 1u;
                    run = static_cast<unsigned>(__builtin_ctz(notDigit >> i));
                    sound = run > 0;
                    i += run;
                }
            }
            if (sound && i < 16 && !isWordByte(static_cast<unsigned char>(p[i]))) {
                real = isReal;
                return p + i;
            }
        }
    }
#endif
    return soundNumberEnd(p, end, real);
}

// What plainStringEnd(p, end) returns, always: a string whose closing quote is the first byte that
// matters in the 16 after its opening one, from a mask; everything else by plainStringEnd itself.
// p at the opening quote.
inline const char *plainStringEndMasked(const char *p, const char *end)
{
#if defined(__SSE2__)
    if (end - p >= 17) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        // Signed: bytes from 0x80 on are below 0x20 too.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) {
            const char *q = p + 1 + __builtin_ctz(mask);
            if (*q == '\'' && (q + 1 == end || q[1] != '\''))
                return q + 1;
        }
    }
#endif
    return plainStringEnd(p, end);
}

} // namespace kelvornis::step::detail
