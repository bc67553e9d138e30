// The scanner: reads sections, header and records from the text in one pass. The common cases
// (between records, inside parameter lists, inside strings) jump from one byte that matters to
// the next with SSE2; everything else is plain code that runs only where a file has it.

#include "step/scanner.h"
#include "step/strings.h"

#include "core/exceptions.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace kelvornis::step::detail {

namespace {

constexpr bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool isKeywordStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!';
}
constexpr bool isKeywordChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || isDigit(c);
}
constexpr bool isHex(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Bytes that end a run of plain bytes inside a parameter list: the structure (' # ( ) ; / =),
// and every byte that may stand only inside a string: control characters (but CR and LF, which
// are blanks), bytes from 0x7B on (also 0x80 and above), and % & : < > ? @ [ \ ] ^ `.
constexpr bool isParamSpecial(unsigned char c)
{
    if (c < 0x20)
        return c != '\n' && c != '\r';
    if (c >= 0x7B)
        return true;
    if (c == '#' || c == '/')
        return true;
    if (c >= 0x25 && c <= 0x29)
        return true;
    if (c >= 0x3A && c <= 0x40)
        return true;
    if (c >= 0x5B && c <= 0x60)
        return c != '_';
    return false;
}
// Bytes that matter inside a string: its quote, directives, line ends and control characters,
// and (until the first one is seen) bytes from 0x80 on.
constexpr bool isStringSpecial(unsigned char c)
{
    return c == '\'' || c == '\\' || c < 0x20 || c >= 0x80;
}
constexpr bool isStringSpecialAscii(unsigned char c)
{
    return c == '\'' || c == '\\' || c < 0x20;
}

template<bool (*F)(unsigned char)> constexpr std::array<bool, 256> makeTable()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = F(static_cast<unsigned char>(c));
    return t;
}
constexpr auto kParamSpecial = makeTable<isParamSpecial>();
constexpr auto kStringSpecial = makeTable<isStringSpecial>();
constexpr auto kStringSpecialAscii = makeTable<isStringSpecialAscii>();
constexpr auto kKeywordChar = makeTable<isKeywordChar>();

#if defined(__SSE2__) && defined(__GNUC__)
// The same classes by nibble lookup, 32 bytes at a time, where the processor has AVX2. A byte
// is special when the bits of its low and of its high nibble share one: every high nibble whose
// special low nibbles form the same set shares a bit.
constexpr std::array<std::uint8_t, 16> nibbleTable(bool high)
{
    std::array<std::uint8_t, 16> classOf{}; // high nibble -> class bit
    std::array<std::uint16_t, 8> sets{};    // class -> its set of low nibbles
    int classes = 0;
    for (int h = 0; h < 16; ++h) {
        std::uint16_t set = 0;
        for (int l = 0; l < 16; ++l)
            set = static_cast<std::uint16_t>(
                set | (isParamSpecial(static_cast<unsigned char>(h * 16 + l)) ? 1u << l : 0u));
        int c = 0;
        while (c < classes && sets[static_cast<std::size_t>(c)] != set)
            ++c;
        if (c == classes)
            sets[static_cast<std::size_t>(classes++)] = set;
        classOf[static_cast<std::size_t>(h)] = static_cast<std::uint8_t>(1u << c);
    }
    if (high)
        return classOf;
    std::array<std::uint8_t, 16> low{};
    for (int c = 0; c < classes; ++c) {
        for (int l = 0; l < 16; ++l) {
            if (sets[static_cast<std::size_t>(c)] & (1u << l))
                low[static_cast<std::size_t>(l)] |= static_cast<std::uint8_t>(1u << c);
        }
    }
    return low;
}
constexpr auto kLowNibble = nibbleTable(false);
constexpr auto kHighNibble = nibbleTable(true);

__attribute__((target("avx2"))) std::uint64_t classifyAvx2(const char *q)
{
    const __m256i lowTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(kLowNibble.data())));
    const __m256i highTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(kHighNibble.data())));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::uint64_t bits = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + 32 * half));
        const __m256i lo = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(v, nibble));
        const __m256i hi
            = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
        bits |= std::uint64_t(~static_cast<std::uint32_t>(_mm256_movemask_epi8(none)))
                << (32 * half);
    }
    return bits;
}
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

#if defined(__SSE2__)
inline __m128i set(int c)
{
    return _mm_set1_epi8(static_cast<char>(c));
}
// Bytes in [lo, hi], also across 0xFF..0x00 when hi < lo.
inline __m128i inRange(__m128i v, int lo, int hi)
{
    const int width = ((hi - lo) & 0xFF) + 1;
    const __m128i shifted = _mm_add_epi8(v, set(0x80 - lo));
    return _mm_cmplt_epi8(shifted, set(-128 + width));
}
inline unsigned paramMask(__m128i v)
{
    const __m128i lineEnd
        = _mm_or_si128(_mm_cmpeq_epi8(v, set('\n')), _mm_cmpeq_epi8(v, set('\r')));
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, set('#')), _mm_cmpeq_epi8(v, set('/')));
    m = _mm_or_si128(m, inRange(v, 0x25, 0x29));
    m = _mm_or_si128(m, inRange(v, 0x3A, 0x40));
    m = _mm_or_si128(m, _mm_andnot_si128(_mm_cmpeq_epi8(v, set('_')), inRange(v, 0x5B, 0x60)));
    m = _mm_or_si128(m, _mm_andnot_si128(lineEnd, inRange(v, 0x7B, 0x1F)));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
inline unsigned stringMask(__m128i v)
{
    const __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, set('\'')), _mm_cmpeq_epi8(v, set('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(m, _mm_cmplt_epi8(v, set(0x20)))));
}
inline unsigned stringMaskAscii(__m128i v)
{
    const __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, set('\'')), _mm_cmpeq_epi8(v, set('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(m, inRange(v, 0x00, 0x1F))));
}
#endif

// The first byte at or after p for which the table holds, or end. The vector form must give
// exactly what the table gives (the tests compare both on every byte value).
#if defined(__SSE2__)
template<unsigned (*Mask)(__m128i), const std::array<bool, 256> &Table>
inline const char *findSpecial(const char *p, const char *end)
{
    while (end - p >= 16) {
        const unsigned m = Mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        if (m != 0)
            return p + __builtin_ctz(m);
        p += 16;
    }
    while (p < end && !Table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}
#define KELVORNIS_FIND(mask, table) findSpecial<mask, table>
#else
template<const std::array<bool, 256> &Table>
inline const char *findSpecial(const char *p, const char *end)
{
    while (p < end && !Table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}
#define KELVORNIS_FIND(mask, table) findSpecial<table>
#endif

} // namespace

const char *findParamSpecial(const char *p, const char *end)
{
    return KELVORNIS_FIND(paramMask, kParamSpecial)(p, end);
}
const char *findStringSpecial(const char *p, const char *end, bool asciiOnly)
{
    return asciiOnly ? KELVORNIS_FIND(stringMaskAscii, kStringSpecialAscii)(p, end)
                     : KELVORNIS_FIND(stringMask, kStringSpecial)(p, end);
}
// Classifies the 64 bytes from q (fewer at the end of the text, with a bit for the end itself).
void classifyBlock(const char *q, const char *end, std::uint64_t &bits)
{
#if defined(__SSE2__)
    if (end - q >= 64) {
#if defined(__GNUC__)
        if (kHaveAvx2) {
            bits = classifyAvx2(q);
            return;
        }
#endif
        const auto *v = reinterpret_cast<const __m128i *>(q);
        bits = std::uint64_t(paramMask(_mm_loadu_si128(v)))
               | std::uint64_t(paramMask(_mm_loadu_si128(v + 1))) << 16
               | std::uint64_t(paramMask(_mm_loadu_si128(v + 2))) << 32
               | std::uint64_t(paramMask(_mm_loadu_si128(v + 3))) << 48;
        return;
    }
#endif
    bits = 0;
    const auto n = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - q, 64));
    for (std::size_t i = 0; i < n; ++i) {
        if (kParamSpecial[static_cast<unsigned char>(q[i])])
            bits |= std::uint64_t(1) << i;
    }
    if (n < 64)
        bits |= std::uint64_t(1) << n;
}

// The end of a run of keyword characters (letters, digits, '_') from p.
const char *keywordEnd(const char *p, const char *end)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i word = _mm_or_si128(
            _mm_or_si128(inRange(_mm_or_si128(v, set(0x20)), 'a', 'z'), inRange(v, '0', '9')),
            _mm_cmpeq_epi8(v, set('_')));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(word)) ^ 0xFFFFu;
        if (m != 0)
            return p + __builtin_ctz(m);
        p += 16;
    }
#endif
    while (p < end && kKeywordChar[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

bool isParamSpecialByte(unsigned char c)
{
    return kParamSpecial[c];
}
bool isStringSpecialByte(unsigned char c, bool asciiOnly)
{
    return asciiOnly ? kStringSpecialAscii[c] : kStringSpecial[c];
}

namespace {

std::uint64_t hashBytes(const char *p, std::size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0x94D049BB133111EBull;
        h ^= h >> 31;
    }
    return h;
}

std::uint64_t hashIds(const std::uint32_t *ids, std::size_t n)
{
    std::uint64_t h = 0xC2B2AE3D27D4EB4Full ^ n;
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ ids[i]) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    return h;
}

std::string quoted(std::string_view s, std::size_t max = 40)
{
    std::string out = "'";
    if (s.size() > max) {
        out.append(s.substr(0, max));
        out += "...";
    } else {
        out.append(s);
    }
    out += '\'';
    return out;
}

} // namespace

std::string describeByte(unsigned char c)
{
    if (c >= 0x21 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "0x";
    s += hex[c >> 4];
    s += hex[c & 15];
    return s;
}

// ---- TypeTable ------------------------------------------------------------------------------

std::uint32_t TypeTable::find(std::uint64_t hash, std::string_view name, const std::uint32_t *ids,
                              std::size_t count, bool complex)
{
    if (m_ids.empty() || (entries.size() + 1) * 2 > m_ids.size())
        grow();
    const std::size_t mask = m_ids.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t id = m_ids[slot];
        if (id == 0) {
            const auto newId = static_cast<std::uint32_t>(entries.size());
            Entry e;
            if (complex) {
                e.partsBegin = static_cast<std::uint32_t>(parts.size());
                parts.insert(parts.end(), ids, ids + count);
                e.partsEnd = static_cast<std::uint32_t>(parts.size());
            } else {
                e.name = name;
            }
            entries.push_back(e);
            m_entryHashes.push_back(hash);
            m_ids[slot] = newId + 1;
            m_hashes[slot] = hash;
            return newId;
        }
        if (m_hashes[slot] != hash)
            continue;
        const Entry &e = entries[id - 1];
        const bool isComplex = e.partsEnd > e.partsBegin;
        if (complex != isComplex)
            continue;
        if (complex ? (e.partsEnd - e.partsBegin == count
                       && std::equal(ids, ids + count, parts.begin() + e.partsBegin))
                    : e.name == name)
            return id - 1;
    }
}

void TypeTable::grow()
{
    const std::size_t size = m_ids.empty() ? 256 : m_ids.size() * 2;
    m_ids.assign(size, 0);
    m_hashes.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t id = 0; id < entries.size(); ++id) {
        std::size_t slot = m_entryHashes[id] & mask;
        while (m_ids[slot] != 0)
            slot = (slot + 1) & mask;
        m_ids[slot] = static_cast<std::uint32_t>(id + 1);
        m_hashes[slot] = m_entryHashes[id];
    }
}

std::uint32_t TypeTable::intern(std::string_view name)
{
    return find(hashBytes(name.data(), name.size()), name, nullptr, 0, false);
}

std::uint32_t TypeTable::internComplex(const std::uint32_t *ids, std::size_t count)
{
    return find(hashIds(ids, count), {}, ids, count, true);
}

// ---- Scanner: small pieces -------------------------------------------------------------------

Scanner::Scanner(const SourceText &text, Part &out, std::uint64_t from, Section section)
    : m_text(text)
    , m_base(text.text().data())
    , m_end(text.text().data() + text.text().size())
    , p(text.text().data() + from)
    , m_out(out)
    , m_section(section)
    , m_lineCount(text.lineCount())
{
    if (section == Section::Data) {
        m_seenHeader = true;
        m_seenData = true;
    }
    m_blockAt = m_base + ((p - m_base) & ~std::ptrdiff_t(63));
    classifyBlock(m_blockAt, m_end, m_blockBits);
}

std::uint64_t Scanner::lineNumberOf(const char *at) const
{
    return m_text.lineAt(static_cast<std::uint64_t>(at - m_base)) + 1;
}

// The start of the line after the one holding at (or the end of the text).
const char *Scanner::lineAfter(const char *at) const
{
    const std::size_t line = m_text.lineAt(static_cast<std::uint64_t>(at - m_base));
    if (line + 1 >= m_lineCount)
        return m_end;
    return m_base + m_text.lineStart(line + 1);
}

// Moves back from `to` over blanks and line ends, not before `from`.
const char *Scanner::trimBack(const char *from, const char *to) const
{
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\n' || to[-1] == '\r'))
        --to;
    return to;
}

// When a line starting at q begins a record ("#12=", blanks allowed), its '#'; else null.
const char *Scanner::recordStartAt(const char *q) const
{
    while (q < m_end && (*q == ' ' || *q == '\t'))
        ++q;
    if (q >= m_end || *q != '#')
        return nullptr;
    const char *hash = q++;
    if (q >= m_end || !isDigit(static_cast<unsigned char>(*q)))
        return nullptr;
    while (q < m_end && isDigit(static_cast<unsigned char>(*q)))
        ++q;
    while (q < m_end && (*q == ' ' || *q == '\t'))
        ++q;
    return q < m_end && *q == '=' ? hash : nullptr;
}

bool Scanner::readNumber(std::uint64_t &value)
{
    std::uint64_t v = 0;
    if (m_end - p >= 8) {
        // Up to 8 digits at once: which bytes are digits, then their value, without a loop.
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t d = w ^ 0x3030303030303030ull; // digits become 0..9
        const std::uint64_t notDigit = ((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull;
        const unsigned n = notDigit == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8;
        if (n < 8) {
            if (n > 0) {
                std::uint64_t x = d << (64 - 8 * n); // the digits at the top, zeros before them
                x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
                x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
                x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
                v = x;
            }
            p += n;
            value = v;
            return true;
        }
    }
    // Up to 19 digits cannot overflow.
    const char *fast = m_end - p > 19 ? p + 19 : m_end;
    while (p < fast && isDigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    bool ok = true;
    while (p < m_end && isDigit(static_cast<unsigned char>(*p))) {
        const auto d = static_cast<std::uint64_t>(*p - '0');
        if (ok && (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, d, &v)))
            ok = false;
        ++p;
    }
    value = v;
    return ok;
}

std::uint32_t Scanner::encodeNumber(std::uint64_t number)
{
    if (number < kBigNumber)
        return static_cast<std::uint32_t>(number);
    if (m_out.bigNumbers.size() >= kBigNumber)
        throw EOutOfResources();
    m_out.bigNumbers.push_back(number);
    return kBigNumber | static_cast<std::uint32_t>(m_out.bigNumbers.size() - 1);
}

void Scanner::pushReference(std::uint64_t number)
{
    if (m_out.refs.size() >= 0xFFFFFFF0u)
        throw EOutOfResources(); // more references than the tables can count
    m_out.refs.push_back(number < kBigNumber ? static_cast<std::uint32_t>(number)
                                             : encodeNumber(number));
}

void Scanner::noteTab(const char *at)
{
    if (m_out.firstTab == kNone)
        m_out.firstTab = static_cast<std::uint64_t>(at - m_base);
    ++m_out.tabs;
}

void Scanner::badByte(const char *at, bool inString)
{
    const auto c = static_cast<unsigned char>(*at);
    if (c == '\t') {
        noteTab(at);
        return;
    }
    if (m_badByteReported)
        return;
    m_badByteReported = true;
    if (inString) {
        error(at, [&] { return "control character " + describeByte(c) + " in a string"; });
    } else if (c < 0x20 || c == 0x7F) {
        error(at, [&] { return "control character " + describeByte(c) + " outside a string"; });
    } else if (c >= 0x80) {
        error(at, [&] { return "byte " + describeByte(c) + " outside a string"; });
    } else {
        error(at, [&] { return "character " + describeByte(c) + " is not allowed here"; });
    }
}

// Blanks, line ends, tabs and comments.
bool Scanner::skipBlankSlow()
{
    for (;;) {
        while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r'))
            ++p;
        if (p >= m_end)
            return true;
        if (*p == '\t') {
            noteTab(p++);
            continue;
        }
        if (*p == '/' && p + 1 < m_end && p[1] == '*') {
            if (!skipComment())
                return false;
            continue;
        }
        return true;
    }
}

bool Scanner::skipComment()
{
    const char *open = p;
    const char *q = p + 2;
    if (m_noCommentEnd == nullptr || q < m_noCommentEnd) {
        while (q < m_end) {
            const void *star = std::memchr(q, '*', static_cast<std::size_t>(m_end - q));
            if (star == nullptr)
                break;
            q = static_cast<const char *>(star) + 1;
            if (q < m_end && *q == '/') {
                p = q + 1;
                return true;
            }
        }
        m_noCommentEnd = open;
    }
    error(open, [] { return std::string("comment is never closed"); });
    p = lineAfter(open);
    return false;
}

// p at a backslash inside a string.
void Scanner::directive()
{
    const char *d = p;
    auto at = [&](std::size_t i) -> unsigned char {
        return d + i < m_end ? static_cast<unsigned char>(d[i]) : 0;
    };
    const unsigned char c1 = at(1);
    if (c1 == '\\') {
        p += 2;
        return;
    }
    if (c1 == 'S' && at(2) == '\\') {
        const unsigned char ch = at(3);
        if (!isCodePageCharacter(ch, m_codePage) || (ch == '\'' && at(4) != '\'')) {
            warning(d, [&] {
                return "\\S\\ is not followed by a character of ISO 8859-"
                       + std::to_string(m_codePage + 1);
            });
            p += 3;
            return;
        }
        // The character is the directive's: a quote there is written doubled.
        p += ch == '\'' ? 5 : 4;
        return;
    }
    if (c1 == 'P' && at(2) >= 'A' && at(2) <= 'I' && at(3) == '\\') {
        m_codePage = static_cast<unsigned>(at(2) - 'A');
        p += 4;
        return;
    }
    if (c1 == 'X' && at(2) == '\\') {
        if (isHex(at(3)) && isHex(at(4))) {
            p += 5;
        } else {
            warning(d, [] { return std::string("\\X\\ is not followed by two hex digits"); });
            p += 3;
        }
        return;
    }
    if (c1 == 'X' && (at(2) == '2' || at(2) == '4') && at(3) == '\\') {
        const std::size_t width = at(2) == '2' ? 4 : 8;
        std::size_t i = 4;
        while (isHex(at(i)))
            ++i;
        const std::size_t digits = i - 4;
        if (digits % width != 0) {
            warning(d, [&] {
                return "\\X" + std::to_string(width / 2) + "\\ with " + std::to_string(digits)
                       + " hex digits, not a multiple of " + std::to_string(width);
            });
        } else if (auto fault = unicodeRunFault(std::string_view(d + 4, digits), width)) {
            warning(d, [&] { return std::move(*fault); });
        }
        if (at(i) == '\\' && at(i + 1) == 'X' && at(i + 2) == '0' && at(i + 3) == '\\') {
            i += 4;
        } else {
            warning(
                d, [&] { return "\\X" + std::to_string(width / 2) + "\\ is not ended by \\X0\\"; });
        }
        p = d + i;
        return;
    }
    if (c1 == 'X' && at(2) == '0' && at(3) == '\\') {
        warning(d, [] { return std::string("\\X0\\ without \\X2\\ or \\X4\\ before it"); });
        p += 4;
        return;
    }
    warning(d, [&] {
        if (c1 == '\'' || c1 == 0)
            return std::string("unknown string directive '\\' (a backslash is written \\\\)");
        return "unknown string directive '\\" + std::string(1, static_cast<char>(c1))
               + "' (a backslash is written \\\\)";
    });
    p += 1;
}

// p at an opening quote.
Scanner::StringEnd Scanner::scanString()
{
    const char *open = p;
    ++p;
    bool high = false;
    m_codePage = 0;
    for (;;) {
        p = findStringSpecial(p, m_end, high);
        if (p >= m_end) {
            error(open, [] { return std::string("string is never closed"); });
            p = lineAfter(open);
            return StringEnd::Unclosed;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\'') {
            if (p + 1 < m_end && p[1] == '\'') {
                p += 2;
                continue;
            }
            ++p;
            return StringEnd::Closed;
        }
        if (c == '\\') {
            directive();
            continue;
        }
        if (c >= 0x80) {
            if (!high) {
                high = true;
                if (m_out.firstHighString == kNone)
                    m_out.firstHighString = static_cast<std::uint64_t>(open - m_base);
                ++m_out.highStrings;
            }
            ++p;
            continue;
        }
        if (c == '\n' || c == '\r') {
            const char *q = p + 1;
            if (c == '\r' && q < m_end && *q == '\n')
                ++q;
            if (const char *hash = recordStartAt(q)) {
                error(open, [&] {
                    return "string is not closed before the record on line "
                           + std::to_string(lineNumberOf(hash));
                });
                p = hash;
                return StringEnd::Cut;
            }
            p = q;
            continue;
        }
        badByte(p, true);
        ++p;
    }
}

// Scans a parameter list from after its '(' (Params, Skip) or the rest of a faulty record
// (Tail) up to its end.
template<Scanner::Mode M> Scanner::ParamStop Scanner::scanParams()
{
    std::uint64_t depth = 1;
    for (;;) {
        p = nextParamSpecial(p);
        if (p >= m_end)
            return ParamStop::EndOfText;
        switch (*p) {
        case '#': {
            const char *hash = p++;
            if (p >= m_end || !isDigit(static_cast<unsigned char>(*p))) {
                if (M != Mode::Tail)
                    error(hash,
                          [] { return std::string("'#' is not followed by an instance number"); });
                continue;
            }
            std::uint64_t n;
            const bool ok = readNumber(n);
            if (p < m_end && *p != ',' && *p != ')') {
                const char *q = p;
                while (q < m_end && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
                    ++q;
                if (q < m_end && *q == '=') {
                    p = hash;
                    return ParamStop::NewRecord;
                }
            }
            if (M == Mode::Skip)
                continue;
            if (ok) {
                pushReference(n);
            } else if (M == Mode::Params) {
                error(hash, [&] {
                    return "reference "
                           + quoted(std::string_view(hash, static_cast<std::size_t>(p - hash)))
                           + " is beyond 64 bits";
                });
            }
            continue;
        }
        case '\'': {
            if (m_end - p >= 3 && p[1] == '\'' && p[2] != '\'') { // '', the most common string
                p += 2;
                continue;
            }
            const StringEnd end = scanString();
            if (end == StringEnd::Cut)
                return ParamStop::Cut;
            if (end == StringEnd::Unclosed)
                return ParamStop::Abandoned;
            continue;
        }
        case '(':
            ++p;
            if (M != Mode::Tail)
                ++depth;
            continue;
        case ')':
            ++p;
            if (M != Mode::Tail && --depth == 0)
                return ParamStop::Closed;
            continue;
        case ';':
            return ParamStop::Semicolon;
        case '/':
            if (p + 1 < m_end && p[1] == '*') {
                if (!skipComment())
                    return ParamStop::Abandoned;
                continue;
            }
            [[fallthrough]];
        default:
            if (M != Mode::Tail || *p == '\t')
                badByte(p, false);
            ++p;
            continue;
        }
    }
}

// p at the first letter of a type name: reads the name and gives its id. A small cache by the
// name's first 8 bytes finds most names without looking for their end or hashing them.
std::uint32_t Scanner::readType()
{
    const char *name = p;
    std::uint64_t head = 0;
    if (m_end - p >= 8) {
        std::memcpy(&head, p, 8);
        TypeCacheEntry &e = m_typeCache[(head * 0x9E3779B97F4A7C15ull) >> 58];
        const std::size_t n = e.name.size();
        if (e.head == head && n >= 8 && static_cast<std::size_t>(m_end - p) > n
            && !kKeywordChar[static_cast<unsigned char>(p[n])]
            && std::memcmp(p + 8, e.name.data() + 8, n - 8) == 0) {
            p += n;
            return e.type;
        }
    }
    p = keywordEnd(p + 1, m_end);
    const std::string_view found(name, static_cast<std::size_t>(p - name));
    std::uint64_t key = head;
    if (found.size() < 8) {
        // A short name is its own key: its bytes, and its length so that "AB" is not "ABC".
        key = (head & ((std::uint64_t(1) << (8 * found.size())) - 1))
              | (std::uint64_t(found.size()) << 56);
        TypeCacheEntry &e = m_typeCache[64 + ((key * 0x9E3779B97F4A7C15ull) >> 58)];
        if (e.head == key && !e.name.empty())
            return e.type;
    }
    const std::uint32_t type = m_out.types.intern(found);
    if (found.size() >= 8 || head != 0)
        m_typeCache[(found.size() < 8 ? 64 : 0) + ((key * 0x9E3779B97F4A7C15ull) >> 58)]
            = TypeCacheEntry{key, found, type};
    return type;
}

std::uint32_t Scanner::unknownType()
{
    if (m_unknownType == 0xFFFFFFFFu)
        m_unknownType = m_out.types.intern("?");
    return m_unknownType;
}

void Scanner::beginData(const char *at)
{
    if (m_section == Section::Data)
        return;
    if (m_section == Section::End) {
        if (!m_afterEndReported) {
            m_afterEndReported = true;
            error(at, [] { return std::string("record after 'END-ISO-10303-21;'"); });
        }
        return;
    }
    if (!m_outsideDataReported) {
        m_outsideDataReported = true;
        if (m_section == Section::Header)
            error(at, [] {
                return std::string(
                    "record inside the header: 'ENDSEC;' and 'DATA;' missing before it");
            });
        else
            error(at, [] {
                return std::string("record outside a DATA section: 'DATA;' missing before it");
            });
    }
    m_section = Section::Data;
    m_seenData = true;
}

void Scanner::emit(const char *begin, const char *end, std::uint64_t number, std::uint32_t type,
                   std::uint32_t firstRef)
{
    const auto pos = static_cast<std::uint64_t>(begin - m_base);
    const auto record = static_cast<RecordIndex>(m_out.rows.size());
    if (record >= 0xFFFFFFF0u)
        throw EOutOfResources(); // more records than the tables can count
    const std::uint64_t high = pos >> 32;
    if (high != m_high) {
        m_high = high;
        m_out.highParts.push_back(Records::HighPart{record, high << 32});
    }
    const auto length = static_cast<std::uint64_t>(end - begin);
    Records::Row row{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length), type};
    if (length >= Records::kLong) {
        row.length = Records::kLong;
        m_out.longSpans.push_back(Records::LongSpan{record, pos + length});
    }
    m_out.rows.push_back(row);
    m_out.refStart.push_back(firstRef);
    m_out.numbers.push_back(number < kBigNumber ? static_cast<std::uint32_t>(number)
                                                : encodeNumber(number));
}

// The innermost '(' left open in [begin, end), found by reading the bytes again.
void Scanner::reportUnclosed(const char *begin, const char *end, const char *what)
{
    if (m_out.diagnostics.full(static_cast<std::uint64_t>(begin - m_base))) {
        error(m_end, [] { return std::string(); }); // counted, not kept
        return;
    }
    std::vector<const char *> open;
    const char *q = begin;
    while (q < end) {
        const char c = *q;
        if (c == '\'') {
            ++q;
            while (q < end) {
                if (*q == '\'') {
                    if (q + 1 < end && q[1] == '\'') {
                        q += 2;
                        continue;
                    }
                    break;
                }
                ++q;
            }
            ++q;
        } else if (c == '/' && q + 1 < end && q[1] == '*') {
            q += 2;
            while (q < end && !(*q == '*' && q + 1 < end && q[1] == '/'))
                ++q;
            q += 2;
        } else {
            if (c == '(')
                open.push_back(q);
            else if (c == ')' && !open.empty())
                open.pop_back();
            ++q;
        }
    }
    const char *at = open.empty() ? begin : open.back();
    const std::size_t more = open.empty() ? 0 : open.size() - 1;
    error(at, [&] {
        std::string m = "'(' is not closed before ";
        m += what;
        if (more > 0)
            m += " (" + std::to_string(more) + " more '(' before it neither)";
        return m;
    });
}

// Ends the record begun at `begin` after its parameters stopped with `stop`.
void Scanner::endRecord(ParamStop stop, const char *begin, std::uint64_t number, bool numberOk,
                        std::uint32_t type, std::uint32_t firstRef)
{
    const char *end = p;
    switch (stop) {
    case ParamStop::Closed: {
        const char *closed = p;
        if (!skipBlank()) {
            end = trimBack(begin, p);
            break;
        }
        if (p < m_end && *p == ';') {
            end = ++p;
            break;
        }
        if (p < m_end && *p == ')')
            error(p, [] { return std::string("')' without a matching '('"); });
        else
            error(closed,
                  [&] { return "record #" + std::to_string(number) + " is not ended by ';'"; });
        if (p >= m_end || *p == '#' || isKeywordStart(static_cast<unsigned char>(*p))) {
            end = closed;
            break;
        }
        // Something else follows: it belongs to this record up to its ';'.
        const ParamStop tail = scanParams<Mode::Tail>();
        if (tail == ParamStop::Semicolon)
            end = ++p;
        else
            end = trimBack(begin, p);
        break;
    }
    case ParamStop::Semicolon:
        reportUnclosed(begin, p, "';'");
        end = ++p;
        break;
    case ParamStop::NewRecord:
        end = trimBack(begin, p);
        reportUnclosed(begin, end, "the next record");
        break;
    case ParamStop::EndOfText:
        end = trimBack(begin, p);
        reportUnclosed(begin, end, "the end of the file");
        break;
    case ParamStop::Cut:
    case ParamStop::Abandoned:
        end = trimBack(begin, p);
        break;
    }
    finishRecord(begin, end, number, numberOk, type, firstRef);
}

void Scanner::finishRecord(const char *begin, const char *end, std::uint64_t number, bool numberOk,
                           std::uint32_t type, std::uint32_t firstRef)
{
    if (numberOk)
        emit(begin, end, number, type, firstRef);
    else
        m_out.refs.resize(firstRef);
}

// ---- Scanner: records, keywords, header -------------------------------------------------------

void Scanner::readRecord()
{
    const char *begin = p;
    m_badByteReported = false;
    ++p;
    if (p >= m_end || !isDigit(static_cast<unsigned char>(*p))) {
        error(begin, [] { return std::string("'#' is not followed by an instance number"); });
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    std::uint64_t number = 0;
    const bool numberOk = readNumber(number);
    const char *numberEnd = p;
    if (!numberOk) {
        error(begin, [&] {
            return "instance number "
                   + quoted(std::string_view(begin, static_cast<std::size_t>(numberEnd - begin)))
                   + " is beyond 64 bits";
        });
    }
    if (!skipBlank())
        return;
    if (p >= m_end || *p != '=') {
        error(numberEnd, [&] { return "expected '=' after #" + std::to_string(number); });
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    ++p;
    beginData(begin);
    const auto firstRef = static_cast<std::uint32_t>(m_out.refs.size());
    auto finish = [&](const char *end, std::uint32_t type) {
        finishRecord(begin, end, number, numberOk, type, firstRef);
    };
    auto fault = [&](const char *at, const char *what) {
        error(at, [&] { return std::string(what); });
        const ParamStop tail = scanParams<Mode::Tail>();
        const char *end = p;
        if (tail == ParamStop::Semicolon)
            end = ++p;
        else
            end = trimBack(begin, p);
        finish(end, unknownType());
    };
    if (!skipBlank()) {
        finish(trimBack(begin, p), unknownType());
        return;
    }
    if (p < m_end && isKeywordStart(static_cast<unsigned char>(*p))) {
        const std::uint32_t type = readType();
        if (p < m_end && *p == '(') {
            ++p;
        } else {
            if (!skipBlank()) {
                finish(trimBack(begin, p), type);
                return;
            }
            if (p >= m_end || *p != '(') {
                fault(p, "expected '(' after the entity type");
                return;
            }
            ++p;
        }
        const ParamStop stop = scanParams<Mode::Params>();
        endRecord(stop, begin, number, numberOk, type, firstRef);
        return;
    }
    if (p < m_end && *p == '(') {
        // A complex instance: (A(...) B(...) ...)
        const char *open = p++;
        m_parts.clear();
        for (;;) {
            if (!skipBlank()) {
                finish(trimBack(begin, p), unknownType());
                return;
            }
            if (p >= m_end) {
                endRecord(ParamStop::EndOfText, begin, number, numberOk, unknownType(), firstRef);
                return;
            }
            if (*p == ')') {
                ++p;
                break;
            }
            if (!isKeywordStart(static_cast<unsigned char>(*p))) {
                if (*p == '#' && recordStartAt(p)) {
                    endRecord(ParamStop::NewRecord, begin, number, numberOk, unknownType(),
                              firstRef);
                    return;
                }
                fault(p, "expected an entity type inside the complex instance");
                return;
            }
            m_parts.push_back(readType());
            if (!skipBlank()) {
                finish(trimBack(begin, p), unknownType());
                return;
            }
            if (p >= m_end || *p != '(') {
                fault(p, "expected '(' after the entity type");
                return;
            }
            ++p;
            const ParamStop stop = scanParams<Mode::Params>();
            if (stop != ParamStop::Closed) {
                endRecord(stop, begin, number, numberOk, unknownType(), firstRef);
                return;
            }
        }
        std::uint32_t type;
        if (m_parts.empty()) {
            error(open, [] { return std::string("complex instance without an entity type"); });
            type = unknownType();
        } else {
            type = m_out.types.internComplex(m_parts.data(), m_parts.size());
        }
        endRecord(ParamStop::Closed, begin, number, numberOk, type, firstRef);
        return;
    }
    fault(p < m_end ? p : m_end, "expected an entity type or '(' after '='");
}

// Bytes at the top level that start neither a record nor a keyword: one error for the run, which
// is skipped up to its ';' or the next record.
void Scanner::garbage()
{
    if (!m_inGarbage) {
        m_inGarbage = true;
        const auto c = static_cast<unsigned char>(*p);
        if (c == ';' || c == ')' || c == '(' || c == '\'' || c == ',' || c == '=')
            error(p, [&] { return "unexpected " + describeByte(c); });
        else if (c < 0x20 || c == 0x7F)
            error(p, [&] { return "control character " + describeByte(c) + " outside a string"; });
        else if (c >= 0x80)
            error(p, [&] { return "byte " + describeByte(c) + " outside a string"; });
        else
            error(p, [&] {
                return "unexpected " + describeByte(c)
                       + " where a record or a section keyword should start";
            });
    }
    if (*p == ';') {
        ++p;
        return;
    }
    skipGarbage();
}

// Skips what belongs to no record, up to its ';' or the next record; references in it count
// for nothing.
void Scanner::skipGarbage()
{
    // To the next ';' or line end: a keyword or record on the next line is read again.
    while (p < m_end && *p != ';' && *p != '\n' && *p != '\r')
        ++p;
    if (p < m_end && *p == ';')
        ++p;
}

void Scanner::readKeyword()
{
    const char *at = p;
    while (p < m_end && (kKeywordChar[static_cast<unsigned char>(*p)] || *p == '-'))
        ++p;
    const std::string_view word(at, static_cast<std::size_t>(p - at));
    m_badByteReported = false;

    enum class K { Iso, Header, Data, Endsec, End, Other } k = K::Other;
    if (word == "ISO-10303-21")
        k = K::Iso;
    else if (word == "HEADER")
        k = K::Header;
    else if (word == "DATA")
        k = K::Data;
    else if (word == "ENDSEC")
        k = K::Endsec;
    else if (word == "END-ISO-10303-21")
        k = K::End;

    if (m_section == Section::Start && k != K::Iso) {
        error(at, [] { return std::string("the file does not start with 'ISO-10303-21;'"); });
        m_section = Section::ExpectHeader;
    }
    if (k == K::Other) {
        if (m_section == Section::Header) {
            m_inGarbage = false;
            readHeaderEntity(word, at);
            return;
        }
        if (!m_inGarbage) {
            error(at, [&] {
                if (m_section == Section::Data)
                    return "unexpected " + quoted(word)
                           + " where a record or 'ENDSEC;' should start";
                return "unexpected " + quoted(word) + " where a section keyword should start";
            });
        }
        m_inGarbage = true;
        skipGarbage();
        return;
    }
    m_inGarbage = false;
    auto misplaced = [&](const char *message) { error(at, [&] { return std::string(message); }); };
    bool endsHeader = false; // a kept header's ENDSEC: its ';' ends the section
    switch (k) {
    case K::Iso:
        if (m_section != Section::Start)
            misplaced("'ISO-10303-21;' again");
        else
            m_section = Section::ExpectHeader;
        break;
    case K::Header:
        // A misplaced header is read like one (so that its ENDSEC closes it), but not kept.
        m_ignoreHeader = m_seenHeader || m_section != Section::ExpectHeader;
        if (m_seenHeader)
            misplaced("a second 'HEADER;' section");
        else if (m_section != Section::ExpectHeader)
            misplaced("'HEADER;' after the data");
        if (m_section == Section::Data)
            misplaced("'ENDSEC;' missing before 'HEADER;'");
        if (!m_ignoreHeader)
            m_out.header.sectionBegin = static_cast<std::uint64_t>(at - m_base);
        m_section = Section::Header;
        m_seenHeader = true;
        break;
    case K::Data:
        if (m_section == Section::ExpectHeader)
            misplaced("'HEADER;' section missing before 'DATA;'");
        else if (m_section == Section::Header || m_section == Section::Data)
            misplaced("'ENDSEC;' missing before 'DATA;'");
        else if (m_section == Section::End)
            misplaced("'DATA;' after 'END-ISO-10303-21;'");
        m_section = Section::Data;
        m_seenData = true;
        if (!skipBlank())
            return;
        if (p < m_end && *p == '(') {
            ++p;
            const ParamStop stop = scanParams<Mode::Skip>();
            if (stop != ParamStop::Closed) {
                if (stop == ParamStop::Semicolon || stop == ParamStop::EndOfText
                    || stop == ParamStop::NewRecord)
                    reportUnclosed(at, p, stop == ParamStop::Semicolon ? "';'" : "the next record");
                if (stop == ParamStop::Semicolon)
                    ++p;
                return;
            }
        }
        break;
    case K::Endsec:
        if (m_section == Section::Header) {
            static const char *const names[3] = {"FILE_DESCRIPTION", "FILE_NAME", "FILE_SCHEMA"};
            for (int i = 0; i < 3; ++i) {
                if (!m_sawHeaderEntity[i] && !m_ignoreHeader)
                    warning(at,
                            [&] { return std::string(names[i]) + " is missing from the header"; });
            }
            if (!m_ignoreHeader)
                endsHeader = true;
            m_section = Section::Between;
        } else if (m_section == Section::Data) {
            m_section = Section::Between;
        } else {
            misplaced("'ENDSEC;' without a section to end");
        }
        break;
    case K::End:
        if (m_section == Section::Header || m_section == Section::Data)
            misplaced("'ENDSEC;' missing before 'END-ISO-10303-21;'");
        else if (m_section == Section::ExpectHeader)
            misplaced("'HEADER;' section missing");
        else if (m_section == Section::End)
            misplaced("'END-ISO-10303-21;' again");
        m_section = Section::End;
        break;
    case K::Other:
        break;
    }
    if (!skipBlank())
        return;
    if (p < m_end && *p == ';') {
        ++p;
        if (endsHeader) {
            m_out.header.sectionEnd = static_cast<std::uint64_t>(p - m_base);
            m_out.header.hasSection = true;
        }
    } else {
        const char *after = at + word.size();
        error(after, [&] { return "expected ';' after " + quoted(word); });
    }
}

void Scanner::readHeaderEntity(std::string_view name, const char *at)
{
    if (!skipBlank())
        return;
    if (p >= m_end || *p != '(') {
        error(p, [&] { return "expected '(' after " + quoted(name); });
        skipGarbage();
        return;
    }
    const char *open = p++;
    // The strings of each parameter: the parameter's own, or those of its list.
    std::vector<std::vector<std::string>> params(1);
    std::uint64_t depth = 1;
    for (;;) {
        if (p >= m_end) {
            reportUnclosed(open, p, "the end of the file");
            return;
        }
        const char c = *p;
        if (c == '\'') {
            const char *s = p;
            const StringEnd end = scanString();
            if (end != StringEnd::Closed)
                return;
            if (depth <= 2)
                params.back().push_back(undoubleApostrophes(
                    std::string_view(s + 1, static_cast<std::size_t>(p - s - 2))));
        } else if (c == '(') {
            ++depth;
            ++p;
        } else if (c == ')') {
            ++p;
            if (--depth == 0)
                break;
        } else if (c == ',') {
            if (depth == 1)
                params.emplace_back();
            ++p;
        } else if (c == ';') {
            reportUnclosed(open, p, "';'");
            ++p;
            return;
        } else if (c == '/' && p + 1 < m_end && p[1] == '*') {
            if (!skipComment())
                return;
        } else if (c == '#' && recordStartAt(p)) {
            reportUnclosed(open, p, "the next record");
            return;
        } else {
            if (isParamSpecial(static_cast<unsigned char>(c)) && c != '#')
                badByte(p, false);
            ++p;
        }
    }
    if (!skipBlank())
        return;
    if (p < m_end && *p == ';')
        ++p;
    else
        error(p, [&] { return "expected ';' after " + quoted(name); });

    auto text = [&](std::size_t i) -> std::string {
        return i < params.size() && !params[i].empty() ? params[i].front() : std::string();
    };
    auto list = [&](std::size_t i) -> std::vector<std::string> {
        return i < params.size() ? params[i] : std::vector<std::string>();
    };
    if (m_ignoreHeader)
        return;
    Header &h = m_out.header;
    int which = -1;
    if (name == "FILE_DESCRIPTION") {
        which = 0;
        h.hasDescription = true;
        h.description = list(0);
        h.implementationLevel = text(1);
    } else if (name == "FILE_NAME") {
        which = 1;
        h.hasName = true;
        h.name = text(0);
        h.timeStamp = text(1);
        h.author = list(2);
        h.organization = list(3);
        h.preprocessorVersion = text(4);
        h.originatingSystem = text(5);
        h.authorisation = text(6);
    } else if (name == "FILE_SCHEMA") {
        which = 2;
        h.hasSchema = true;
        h.schemas = list(0);
    }
    if (which >= 0) {
        if (m_sawHeaderEntity[which])
            warning(at, [&] { return quoted(name) + " appears twice in the header"; });
        m_sawHeaderEntity[which] = true;
    }
}

// ---- Scanner: the top level --------------------------------------------------------------------

Scanner::Stop Scanner::run(std::uint64_t limit)
{
    const char *limitAt = limit == kNone || limit >= static_cast<std::uint64_t>(m_end - m_base)
                              ? nullptr
                              : m_base + limit;
    for (;;) {
        // Between records: most often a line end and the next '#'.
        while (p < m_end && (*p == '\n' || *p == '\r' || *p == ' '))
            ++p;
        if (p < m_end && (*p == '\t' || *p == '/')) {
            if (!skipBlank())
                continue;
        }
        if (p >= m_end)
            return Stop::End;
        if (limitAt != nullptr && p >= limitAt) {
            // The second thread started here in a DATA section, with nothing reported once yet:
            // its reading is right only if this one stands here just so.
            const bool same = p == limitAt && m_section == Section::Data && m_seenHeader
                              && !m_inGarbage && !m_outsideDataReported && !m_afterEndReported;
            return same ? Stop::AtLimit : Stop::PastLimit;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '#') {
            if (m_section == Section::Start) {
                error(p,
                      [] { return std::string("the file does not start with 'ISO-10303-21;'"); });
                m_section = Section::ExpectHeader;
            }
            if (m_inGarbage && !recordStartAt(p)) {
                ++p;
                skipGarbage();
                continue;
            }
            m_inGarbage = false;
            readRecord();
        } else if (isKeywordStart(c)) {
            readKeyword();
        } else {
            if (m_section == Section::Start) {
                error(p,
                      [] { return std::string("the file does not start with 'ISO-10303-21;'"); });
                m_section = Section::ExpectHeader;
            }
            garbage();
        }
    }
}

void Scanner::finish()
{
    const char *at = trimBack(m_base, m_end);
    switch (m_section) {
    case Section::Start:
        error(at, [] { return std::string("the file is empty: no 'ISO-10303-21;'"); });
        return;
    case Section::ExpectHeader:
        error(at, [] { return std::string("'HEADER;' section missing"); });
        break;
    case Section::Header:
    case Section::Data:
        error(at, [] { return std::string("'ENDSEC;' missing at the end of the file"); });
        break;
    case Section::Between:
    case Section::End:
        break;
    }
    if (m_section != Section::End)
        error(at, [] { return std::string("'END-ISO-10303-21;' missing at the end of the file"); });
    if (!m_seenData)
        warning(at, [] { return std::string("the file has no DATA section"); });
}

} // namespace kelvornis::step::detail
