// The tokenizer's token readers and its byte searches. Strings are searched from one byte that
// matters to the next on the path the processor runs best (bytesearch.h), keywords to their end
// 16 bytes at a time with SSE2 when the build targets it (every x86-64 build does), else byte by
// byte; digits 8 at a time; everything else byte by byte, as tokens are short.

#include "step/read/tokenizer.h"

#include "step/read/strings.h"

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvornis::step {

namespace detail {

namespace {

// The bytes at which a plain run inside a string ends: its quote, a backslash, a control
// character, or a byte from 0x80 on. DEL (0x7F) is not among them and passes as plain text.
constexpr bool isStringSpecial(unsigned char c)
{
    return c == '\'' || c == '\\' || c < 0x20 || c >= 0x80;
}
// The set readString searches with once it has seen a byte from 0x80 on. Text full of such bytes
// would otherwise stop the search at each of them, with nothing new to learn.
constexpr bool isStringSpecialAscii(unsigned char c)
{
    return c == '\'' || c == '\\' || c < 0x20;
}
constexpr bool isKeywordChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || isDigit(c);
}

// F is a template argument rather than a parameter, so each table is built when compiling and a
// test costs one load. The index must come from an unsigned char: a plain char may be negative.
template<bool (*F)(unsigned char)> constexpr std::array<bool, 256> makeTable()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = F(static_cast<unsigned char>(c));
    return t;
}
constexpr auto kStringSpecial = makeTable<isStringSpecial>();
constexpr auto kStringSpecialAscii = makeTable<isStringSpecialAscii>();
constexpr auto kKeywordChar = makeTable<isKeywordChar>();

// The rest of a keyword from p on, byte by byte; sets lower on a lower-case letter.
inline const char *keywordTail(const char *p, const char *end, bool &lower)
{
    while (p < end && kKeywordChar[static_cast<unsigned char>(*p)]) {
        // Only ever turns lower on, so a letter found earlier by the vector loop of keywordEnd
        // survives. The caller must have set it to a value first.
        lower = lower || (*p >= 'a' && *p <= 'z');
        ++p;
    }
    return p;
}

#if defined(__SSE2__)
inline __m128i set(int c)
{
    return _mm_set1_epi8(static_cast<char>(c));
}
// Bytes in [lo, hi].
inline __m128i inRange(__m128i v, int lo, int hi)
{
    const int width = ((hi - lo) & 0xFF) + 1;
    const __m128i shifted = _mm_add_epi8(v, set(0x80 - lo));
    return _mm_cmplt_epi8(shifted, set(-128 + width));
}
#endif

} // namespace

const char *findStringSpecial(const char *p, const char *end, bool asciiOnly)
{
    // The two byte sets must hold the same bytes as isStringSpecial and isStringSpecialAscii, or
    // this search and the bytewise one part ways.
    return findByte(asciiOnly ? ByteSet::StringAscii : ByteSet::String, p, end);
}

const char *findStringSpecialBytewise(const char *p, const char *end, bool asciiOnly)
{
    const std::array<bool, 256> &table = asciiOnly ? kStringSpecialAscii : kStringSpecial;
    while (p < end && !table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

bool isStringSpecialByte(unsigned char c, bool asciiOnly)
{
    return asciiOnly ? kStringSpecialAscii[c] : kStringSpecial[c];
}

bool isUtf8(const char *p, const char *end)
{
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t n;
        char32_t cp;
        // Lead bytes 0xC0 and 0xC1 are left out as they could only encode code points below 0x80,
        // which take one byte. n counts the continuation bytes, and cp starts with the payload
        // bits of the lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false; // a continuation byte, or a lead byte no code point needs
        }
        // The sequence needs n + 1 bytes; testing this first keeps the loop below from reading
        // past end.
        if (static_cast<std::size_t>(end - p) <= n)
            return false;
        for (std::size_t i = 1; i <= n; ++i) {
            const auto k = static_cast<unsigned char>(p[i]);
            if ((k & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (k & 0x3F);
        }
        // Some wrong sequences have sound lead and continuation bytes and show only in the value:
        // E0 80 80 gives 0, too long for its code point, and ED A0 80 gives 0xD800, a surrogate.
        // Two-byte sequences need no such test, as their lead bytes already rule these out.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

const char *keywordEnd(const char *p, const char *end, bool &lower)
{
    lower = false;
#if defined(__SSE2__)
    // Full blocks only, so no byte at or past end is loaded; the last 15 bytes or fewer go to
    // keywordTail.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i small = inRange(v, 'a', 'z');
        const __m128i word
            = _mm_or_si128(_mm_or_si128(inRange(v, 'A', 'Z'), small),
                           _mm_or_si128(inRange(v, '0', '9'), _mm_cmpeq_epi8(v, set('_'))));
        // One bit per byte, bit 0 for the byte at p. The flip makes the bits of m those of the
        // bytes that end the word.
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(word)) ^ 0xFFFFu;
        const unsigned s = static_cast<unsigned>(_mm_movemask_epi8(small));
        if (m != 0) {
            const int n = __builtin_ctz(m);
            // Only letters before the end count. With "PRODUCT('a'," at p, n is 7 and the mask
            // 0x7F, so the 'a' inside the string does not mark the keyword as lower case. With n 0
            // the mask is empty.
            lower = lower || (s & ((1u << n) - 1)) != 0;
            return p + n;
        }
        lower = lower || s != 0;
        p += 16;
    }
#endif
    return keywordTail(p, end, lower);
}

const char *keywordEndBytewise(const char *p, const char *end, bool &lower)
{
    lower = false;
    return keywordTail(p, end, lower);
}

} // namespace detail

using namespace detail;

// Returns the '#' itself, past any leading blanks, so that a caller can resume right at the
// record. "  #12 =" counts; "#12" followed by anything else, or by the end of the bytes, does not.
const char *Tokenizer::recordStartAt(const char *q, const char *end)
{
    while (q < end && (*q == ' ' || *q == '\t'))
        ++q;
    if (q >= end || *q != '#')
        return nullptr;
    const char *hash = q++;
    if (q >= end || !isDigit(static_cast<unsigned char>(*q)))
        return nullptr;
    while (q < end && isDigit(static_cast<unsigned char>(*q)))
        ++q;
    while (q < end && (*q == ' ' || *q == '\t'))
        ++q;
    return q < end && *q == '=' ? hash : nullptr;
}

Token Tokenizer::read()
{
    const char *from = p;
    // At the end this yields an empty End token however often it is called. Each path below moves
    // p on by at least one byte, so a loop that reads until End finishes on any input.
    if (p >= m_end)
        return make(TokenKind::End, p);
    switch (kByteClass[static_cast<unsigned char>(*p)]) {
    case kHash:
        return readInstanceName();
    case kDigit:
    case kSign:
        return readNumber();
    case kQuote:
        // A third quote means the string opens with a doubled apostrophe, as in '''a', and has to
        // go through readString.
        if (m_end - p >= 2 && p[1] == '\'' && (m_end - p == 2 || p[2] != '\'')) {
            p += 2; // '', the most common string
            return make(TokenKind::String, from);
        }
        return readString();
    case kComma:
        ++p;
        return make(TokenKind::Comma, from);
    case kOpen:
        ++p;
        return make(TokenKind::Open, from);
    case kClose:
        ++p;
        return make(TokenKind::Close, from);
    case kUpper:
    case kLower:
        return readKeyword(TokenKind::Keyword, from);
    case kDot:
        return readEnumeration();
    case kDollar:
        ++p;
        return make(TokenKind::Omitted, from);
    case kStar:
        ++p;
        return make(TokenKind::Derived, from);
    case kSemi:
        ++p;
        return make(TokenKind::Semicolon, from);
    case kEquals:
        ++p;
        return make(TokenKind::Equals, from);
    case kDQuote:
        return readBinary();
    case kBang:
        // The range test relies on kUpper and kLower being neighbours in ByteClass; a class put
        // between them would be taken for a letter.
        if (p + 1 < m_end && kByteClass[static_cast<unsigned char>(p[1])] <= kLower
            && kByteClass[static_cast<unsigned char>(p[1])] >= kUpper) {
            ++p;
            return readKeyword(TokenKind::UserKeyword, from);
        }
        ++p;
        return make(TokenKind::Invalid, from);
    case kAt:
        ++p;
        if (p < m_end && isDigit(static_cast<unsigned char>(*p))) {
            while (p < m_end && isDigit(static_cast<unsigned char>(*p)))
                ++p;
            return make(TokenKind::ValueName, from);
        }
        // A lower-case letter after '@' starts no name: the '@' alone becomes Invalid and the
        // letters are read next as a keyword.
        if (p < m_end && kByteClass[static_cast<unsigned char>(*p)] == kUpper) {
            bool lower = false;
            p = keywordEnd(p, m_end, lower);
            return make(TokenKind::ValueName, from, lower ? tokenflag::LowerCase : 0);
        }
        return make(TokenKind::Invalid, from);
    case kLess: {
        // Looks ahead without moving p. If a blank, a control character or the end comes before
        // '>', just the '<' is Invalid and what follows it is read as ordinary tokens.
        const char *q = p + 1;
        while (q < m_end && *q != '>' && static_cast<unsigned char>(*q) > ' ')
            ++q;
        if (q < m_end && *q == '>') {
            p = q + 1;
            return make(TokenKind::Resource, from);
        }
        ++p;
        return make(TokenKind::Invalid, from);
    }
    // next() skips blanks and comments first, so from there only a '/' that opens no comment and
    // bytes of class kOther arrive here. One byte is taken at a time.
    case kBlank:
    case kTab:
    case kSlash:
    case kOther:
    default:
        ++p;
        return make(TokenKind::Invalid, from);
    }
}

// from may lie before p: for a user keyword it is at the '!', already passed, so the token and the
// reported word include it.
Token Tokenizer::readKeyword(TokenKind kind, const char *from)
{
    bool lower = false;
    p = keywordEnd(p, m_end, lower);
    if (!lower)
        return make(kind, from);
    const std::string word = quoted(std::string_view(from, static_cast<std::size_t>(p - from)));
    fault(Fault::KeywordNotUpperCase, from, {word});
    return make(kind, from, tokenflag::LowerCase);
}

Token Tokenizer::readInstanceName()
{
    const char *from = p++;
    if (p >= m_end || !isDigit(static_cast<unsigned char>(*p))) {
        if (p < m_end && kByteClass[static_cast<unsigned char>(*p)] == kUpper) {
            bool lower = false;
            p = keywordEnd(p, m_end, lower);
            return make(TokenKind::ConstantName, from, lower ? tokenflag::LowerCase : 0);
        }
        fault(Fault::HashWithoutNumber, from);
        // Takes the rest of the word along, so "#abc" gives one fault and one token instead of a
        // stray keyword after it.
        p = wordEnd(p);
        return make(TokenKind::Invalid, from, tokenflag::Malformed);
    }
    std::uint64_t v = 0;
    bool overflow = false;
    p = readDigits(p, m_end, v, overflow);
    Token t = make(TokenKind::InstanceName, from, overflow ? tokenflag::Overflow : 0);
    // After an overflow the number is not the one written: 18446744073709551616 (2^64) wraps to 0.
    // Test the Overflow flag before using it.
    t.number = v;
    return t;
}

Token Tokenizer::readNumber()
{
    const char *from = p;
    bool real = false;
    if (const char *end = soundNumberEnd(p, m_end, real)) {
        p = end;
        return make(real ? TokenKind::Real : TokenKind::Integer, from);
    }
    // Starts one byte on, so a lone sign still makes a token. The whole word is taken: "1.5e3" is
    // one malformed Real, as the exponent must be an upper-case 'E', and "1E5" one malformed
    // Integer, as it has no point.
    p = wordEnd(p + 1);
    const std::string_view word(from, static_cast<std::size_t>(p - from));
    fault(Fault::MalformedNumber, from, {quoted(word)});
    return make(word.find('.') == std::string_view::npos ? TokenKind::Integer : TokenKind::Real,
                from, tokenflag::Malformed);
}

Token Tokenizer::readEnumeration()
{
    const char *from = p++;
    // ".5": a real without the digit before its point, not an enumeration.
    if (p < m_end && isDigit(static_cast<unsigned char>(*p))) {
        p = wordEnd(p);
        const std::string_view word(from, static_cast<std::size_t>(p - from));
        fault(Fault::MalformedNumber, from, {quoted(word)});
        return make(TokenKind::Real, from, tokenflag::Malformed);
    }
    bool lower = false;
    bool ok = p < m_end
              && (kByteClass[static_cast<unsigned char>(*p)] == kUpper
                  || kByteClass[static_cast<unsigned char>(*p)] == kLower);
    if (ok) {
        p = keywordEnd(p, m_end, lower);
        ok = p < m_end && *p == '.';
        if (ok)
            ++p;
    }
    // A word byte right after the closing point spoils it: ".T.)" is sound, ".T.F." is a single
    // malformed token.
    if (ok && p < m_end && isWordByte(static_cast<unsigned char>(*p)))
        ok = false;
    // Tested before lower, so a malformed enumeration in lower case gets one fault, not two.
    if (!ok) {
        p = wordEnd(p);
        const std::string word = quoted(std::string_view(from, static_cast<std::size_t>(p - from)));
        fault(Fault::MalformedEnumeration, from, {word});
        return make(TokenKind::Enumeration, from, tokenflag::Malformed);
    }
    if (lower) {
        const std::string word = quoted(std::string_view(from, static_cast<std::size_t>(p - from)));
        fault(Fault::KeywordNotUpperCase, from, {word});
        return make(TokenKind::Enumeration, from, tokenflag::LowerCase);
    }
    return make(TokenKind::Enumeration, from);
}

Token Tokenizer::readBinary()
{
    const char *from = p++;
    // Up to its closing '"', or to where the list goes on when there is none.
    const char *close = p;
    // Stopping at separators and blanks confines a missing quote to its own parameter: the ',' or
    // ')' is left for the next token.
    while (close < m_end && *close != '"' && *close != ',' && *close != ')' && *close != ';'
           && static_cast<unsigned char>(*close) > ' ')
        ++close;
    const bool closed = close < m_end && *close == '"';
    // Hex digits in upper case; the first counts the unused bits of the second: 0 to 3.
    bool ok = closed && close > p && *p >= '0' && *p <= '3';
    for (const char *q = p; ok && q < close; ++q)
        ok = isDigit(static_cast<unsigned char>(*q)) || (*q >= 'A' && *q <= 'F');
    p = closed ? close + 1 : close;
    if (ok)
        return make(TokenKind::Binary, from);
    const std::string word = quoted(std::string_view(from, static_cast<std::size_t>(p - from)));
    fault(Fault::MalformedBinary, from, {word});
    return make(TokenKind::Binary, from, tokenflag::Malformed);
}

// Hops from one special byte to the next and only checks; nothing is decoded here. The token spans
// both quotes, and its flags tell later readers what the content holds.
Token Tokenizer::readString()
{
    const char *open = p++;
    // Starts at ISO 8859-1 for each string; readDirective updates it, so it must outlive the
    // loop's turns.
    unsigned codePage = 0;
    std::uint8_t flags = 0;
    const char *cut = nullptr;
    for (;;) {
        p = findStringSpecial(p, m_end, (flags & tokenflag::High) != 0);
        if (p >= m_end) {
            p = m_end;
            // The content is judged once, when its end is known, as the search no longer stops at
            // high bytes after the first one. Strings without such bytes skip this second pass.
            if ((flags & tokenflag::High) != 0 && !isUtf8(open + 1, p))
                flags |= tokenflag::NotUtf8;
            Token t = make(TokenKind::String, open, flags | tokenflag::Unclosed);
            t.cut = cut;
            return t;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\'') {
            // A quote that is the last byte of the range counts as closing, not as half of a
            // doubled one.
            if (p + 1 < m_end && p[1] == '\'') {
                p += 2;
                continue;
            }
            if ((flags & tokenflag::High) != 0 && !isUtf8(open + 1, p))
                flags |= tokenflag::NotUtf8;
            ++p;
            Token t = make(TokenKind::String, open, flags);
            t.cut = cut;
            return t;
        }
        if (c == '\\') {
            // The string's end is not known yet, hence m_end as the limit. The null out means the
            // directive is checked and reported, not decoded.
            p = readDirective(p, m_end, codePage, m_sink, nullptr);
            continue;
        }
        if (c >= 0x80) {
            flags |= tokenflag::High;
            ++p;
            continue;
        }
        if (c == '\n' || c == '\r') {
            flags |= tokenflag::Broken;
            const char *q = p + 1;
            // CR LF is one line break, so the line to examine starts after both.
            if (c == '\r' && q < m_end && *q == '\n')
                ++q;
            // Only the first such line is kept. The string still runs on to its quote: whether it
            // was really cut off there is for the caller to decide.
            if (cut == nullptr)
                cut = recordStartAt(q, m_end);
            p = q;
            continue;
        }
        if (c == '\t') {
            // Tabs have their own call on the sink, so the null test that fault() does for the
            // others is needed here.
            if (m_sink != nullptr)
                m_sink->tab(p);
        } else {
            fault(Fault::ControlInString, p, {describeByte(c)});
        }
        ++p;
    }
}

} // namespace kelvornis::step
