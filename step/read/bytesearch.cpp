// The byte searches of bytesearch.h. Each vector path compares a whole block against the set's
// bytes and takes the lowest set bit of the mask; the last block shorter than a vector goes byte
// by byte, so no path reads past end. The AVX2 functions are compiled for AVX2 alone (target
// attribute) and only called once the processor said it has it.

#include "step/read/bytesearch.h"

#include <array>
#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
#define KELVORNIS_X86 1
#include <immintrin.h>
#endif

namespace kelvornis::step::detail {

namespace {

// The definition of each set. kTables is built from it, while mask16 and mask32 restate it in
// vector form; a change here must be made in both of them too, or the paths stop at different
// bytes.
constexpr bool holds(ByteSet set, unsigned char c)
{
    switch (set) {
    case ByteSet::String:
        return c == '\'' || c == '\\' || c < 0x20 || c >= 0x80;
    case ByteSet::StringAscii:
        return c == '\'' || c == '\\' || c < 0x20;
    case ByteSet::Comment:
        return c == '*' || c == 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
    case ByteSet::Garbage:
        return c == ';' || c == '\n' || c == '\r';
    }
    return false;
}

// Must match the number of ByteSet enumerators, whose values index kTables. A new set also needs
// its own branch in mask16 and mask32, whose last else would otherwise treat it as Garbage, and a
// case in findByteOn.
constexpr std::size_t kSets = 4;
// Evaluated at compile time, so a search costs one lookup a byte and needs no setup at run time.
constexpr auto kTables = [] {
    std::array<std::array<bool, 256>, kSets> t{};
    for (std::size_t s = 0; s < kSets; ++s)
        for (int c = 0; c < 256; ++c)
            t[s][static_cast<std::size_t>(c)]
                = holds(static_cast<ByteSet>(s), static_cast<unsigned char>(c));
    return t;
}();

const char *portable(ByteSet set, const char *p, const char *end)
{
    const std::array<bool, 256> &table = kTables[static_cast<std::size_t>(set)];
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise become a negative
    // number and index outside the table.
    while (p < end && !table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

#ifdef KELVORNIS_X86

// ---- SSE2: 16 bytes ----

inline __m128i set16(int c)
{
    return _mm_set1_epi8(static_cast<char>(c));
}
inline __m128i eq16(__m128i v, int c)
{
    return _mm_cmpeq_epi8(v, set16(c));
}
// Bytes below 0x20 (as unsigned bytes): below 0x20 and not from 0x80 on.
inline __m128i control16(__m128i v)
{
    // andnot inverts its first operand, so the order counts. The comparisons are signed: 0xC3 is
    // -61, below 0x20 but also below 0, and is dropped; a tab, 9, is below 0x20 only and stays.
    return _mm_andnot_si128(_mm_cmplt_epi8(v, set16(0)), _mm_cmplt_epi8(v, set16(0x20)));
}
// Gives 0xFF in each byte lane that S holds and 0 in the others, the form movemask needs. S is a
// template argument so that the choice of set is made outside the scanning loop.
template<ByteSet S> inline __m128i mask16(__m128i v)
{
    if constexpr (S == ByteSet::String) // signed: from 0x80 on is below 0x20 too
        return _mm_or_si128(_mm_or_si128(eq16(v, '\''), eq16(v, '\\')),
                            _mm_cmplt_epi8(v, set16(0x20)));
    else if constexpr (S == ByteSet::StringAscii)
        return _mm_or_si128(_mm_or_si128(eq16(v, '\''), eq16(v, '\\')), control16(v));
    else if constexpr (S == ByteSet::Comment)
        return _mm_or_si128(
            _mm_or_si128(eq16(v, '*'), eq16(v, 0x7F)),
            _mm_andnot_si128(
                _mm_or_si128(_mm_or_si128(eq16(v, '\t'), eq16(v, '\n')), eq16(v, '\r')),
                control16(v)));
    else
        return _mm_or_si128(_mm_or_si128(eq16(v, ';'), eq16(v, '\n')), eq16(v, '\r'));
}
template<ByteSet S> const char *sse2(const char *p, const char *end)
{
    // Comparing the remaining length, not p + 16 with end, avoids forming a pointer past the
    // buffer.
    while (end - p >= 16) {
        // Bit i of m stands for byte p[i], and the load needs no alignment. Matches at bytes 5 and
        // 9 give m = 0x220, whose lowest set bit, 5, is the first match.
        const auto m = static_cast<unsigned>(
            _mm_movemask_epi8(mask16<S>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)))));
        // The test also guards __builtin_ctz, whose result is undefined for 0.
        if (m != 0)
            return p + __builtin_ctz(m);
        p += 16;
    }
    return portable(S, p, end);
}

// ---- AVX2: 32 bytes ----

#define KELVORNIS_AVX2 __attribute__((target("avx2")))
// Each helper carries the attribute because the compiler inlines AVX2 intrinsics only into
// functions built for that target; a helper without it would not compile.
KELVORNIS_AVX2 inline __m256i set32(int c)
{
    return _mm256_set1_epi8(static_cast<char>(c));
}
KELVORNIS_AVX2 inline __m256i eq32(__m256i v, int c)
{
    return _mm256_cmpeq_epi8(v, set32(c));
}
KELVORNIS_AVX2 inline __m256i below32(__m256i v, int c) // signed v < c
{
    // AVX2 has a signed greater-than for bytes but no less-than, hence the swapped operands: v < c
    // is asked as c > v.
    return _mm256_cmpgt_epi8(set32(c), v);
}
KELVORNIS_AVX2 inline __m256i control32(__m256i v)
{
    return _mm256_andnot_si256(below32(v, 0), below32(v, 0x20));
}
template<ByteSet S> KELVORNIS_AVX2 inline __m256i mask32(__m256i v)
{
    if constexpr (S == ByteSet::String)
        return _mm256_or_si256(_mm256_or_si256(eq32(v, '\''), eq32(v, '\\')), below32(v, 0x20));
    else if constexpr (S == ByteSet::StringAscii)
        return _mm256_or_si256(_mm256_or_si256(eq32(v, '\''), eq32(v, '\\')), control32(v));
    else if constexpr (S == ByteSet::Comment)
        return _mm256_or_si256(
            _mm256_or_si256(eq32(v, '*'), eq32(v, 0x7F)),
            _mm256_andnot_si256(
                _mm256_or_si256(_mm256_or_si256(eq32(v, '\t'), eq32(v, '\n')), eq32(v, '\r')),
                control32(v)));
    else
        return _mm256_or_si256(_mm256_or_si256(eq32(v, ';'), eq32(v, '\n')), eq32(v, '\r'));
}
template<ByteSet S> KELVORNIS_AVX2 const char *avx2(const char *p, const char *end)
{
    while (end - p >= 32) {
        // The mask uses all 32 bits, so a match in the last byte makes the returned int negative;
        // the cast to unsigned keeps the bits as they are.
        const auto m = static_cast<unsigned>(_mm256_movemask_epi8(
            mask32<S>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)))));
        if (m != 0)
            return p + __builtin_ctz(m);
        p += 32;
    }
    // Up to 31 bytes remain, and SSE2 may still take one block of them: a stretch of 50 bytes
    // without a match goes as 32, 16 and 2.
    return sse2<S>(p, end);
}

bool hasAvx2()
{
    // Fills in the processor data that __builtin_cpu_supports reads, which may not be ready yet if
    // a search runs while static objects are being constructed.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

ScanPath bestPath()
{
#ifdef KELVORNIS_X86
    return hasAvx2() ? ScanPath::Avx2 : ScanPath::Sse2;
#else
    return ScanPath::Portable;
#endif
}

std::atomic<ScanPath> &currentPath()
{
    // A local static is initialised on first use, once even if several threads arrive together.
    // The atomic lets setScanPath store while findByte loads in another thread.
    static std::atomic<ScanPath> path{bestPath()};
    return path;
}

} // namespace

bool inByteSet(ByteSet set, unsigned char c)
{
    return kTables[static_cast<std::size_t>(set)][c];
}

const char *findByteOn(ScanPath path, ByteSet set, const char *p, const char *end)
{
#ifdef KELVORNIS_X86
    // The path is taken at its word: Avx2 on a processor without it would run an illegal
    // instruction. The switch turns the run-time set into the template argument the vector loops
    // need.
    if (path != ScanPath::Portable) {
        const bool wide = path == ScanPath::Avx2;
        switch (set) {
        case ByteSet::String:
            return wide ? avx2<ByteSet::String>(p, end) : sse2<ByteSet::String>(p, end);
        case ByteSet::StringAscii:
            return wide ? avx2<ByteSet::StringAscii>(p, end) : sse2<ByteSet::StringAscii>(p, end);
        case ByteSet::Comment:
            return wide ? avx2<ByteSet::Comment>(p, end) : sse2<ByteSet::Comment>(p, end);
        case ByteSet::Garbage:
            return wide ? avx2<ByteSet::Garbage>(p, end) : sse2<ByteSet::Garbage>(p, end);
        }
    }
#else
    (void)path;
#endif
    return portable(set, p, end);
}

const char *findByte(ByteSet set, const char *p, const char *end)
{
    // Relaxed order is enough, since no other data is published through the path and a thread that
    // still sees the old value finds the same byte.
    return findByteOn(currentPath().load(std::memory_order_relaxed), set, p, end);
}

ScanPath scanPath()
{
    return currentPath().load(std::memory_order_relaxed);
}

std::vector<ScanPath> availableScanPaths()
{
    std::vector<ScanPath> paths{ScanPath::Portable};
#ifdef KELVORNIS_X86
    // No check is needed here, as SSE2 belongs to every x86-64 processor.
    paths.push_back(ScanPath::Sse2);
    if (hasAvx2())
        paths.push_back(ScanPath::Avx2);
#endif
    return paths;
}

bool setScanPath(ScanPath path)
{
    // Only a path from this list is stored, which is why findByte can pass the current one on
    // without checking it again.
    for (const ScanPath p : availableScanPaths()) {
        if (p == path) {
            currentPath().store(path, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

const char *scanPathName(ScanPath path)
{
    switch (path) {
    case ScanPath::Portable:
        return "portable";
    case ScanPath::Sse2:
        return "sse2";
    case ScanPath::Avx2:
        return "avx2";
    }
    return "?";
}

} // namespace kelvornis::step::detail
