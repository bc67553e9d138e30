#pragma once

// The tokens of ISO 10303-21 clear text, read one at a time from a range of bytes. What reads
// record bytes reads them through this or its detail:: helpers (the scanner's fast path, and
// PlainRecord for the records written plainly): the scanner's pass over the file, the
// references of a record, its strings, its parameters, the header. It allocates nothing; what
// is wrong inside a token goes to a TokenSink, when there is one.

#include "step/read/bytesearch.h"
#include "step/read/faults.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace kelvornis::step {

enum class TokenKind : std::uint8_t {
    End,             // no bytes left
    Keyword,         // an entity type or section name: upper-case letters, digits, '_'
    UserKeyword,     // !NAME
    InstanceName,    // #123: Token::number holds it
    ConstantName,    // #NAME (edition 3)
    ValueName,       // @123 or @NAME (edition 3)
    Integer,         // 12, -3
    Real,            // 1., -2.5E-3
    String,          // 'text'
    Enumeration,     // .T.
    Binary,          // "0FF"
    Omitted,         // $
    Derived,         // *
    Open,            // (
    Close,           // )
    Comma,           // ,
    Equals,          // =
    Semicolon,       // ;
    Resource,        // <uri> (edition 3)
    Invalid,         // bytes that start no token
    UnclosedComment, // "/*" never closed: the token runs to the end
};

namespace tokenflag {
inline constexpr std::uint8_t Malformed = 1; // reported to the sink
inline constexpr std::uint8_t LowerCase = 2; // a keyword or enumeration with lower-case letters
inline constexpr std::uint8_t Overflow = 4;  // an instance number beyond 64 bits
inline constexpr std::uint8_t Unclosed = 8;  // a string never closed: it runs to the end
inline constexpr std::uint8_t High = 16;     // a string with bytes of 0x80 and above
inline constexpr std::uint8_t Broken = 32;   // a string with a line break in it
inline constexpr std::uint8_t NotUtf8 = 64;  // a High one whose bytes are no UTF-8
} // namespace tokenflag

struct Token
{
    TokenKind kind = TokenKind::End;
    std::uint8_t flags = 0;
    const char *begin = nullptr;
    const char *end = nullptr;
    std::uint64_t number = 0; // InstanceName: the number
    // String: the first line inside it that starts like a record ("#12="), or null. A string
    // that is never closed, or whose record does not read on soundly after it, was most likely
    // cut off there.
    const char *cut = nullptr;

    std::string_view text() const { return {begin, static_cast<std::size_t>(end - begin)}; }
    bool is(TokenKind k) const { return kind == k; }
    bool has(std::uint8_t flag) const { return (flags & flag) != 0; }
};

// Receives what is wrong inside tokens. Calls are rare: only for faults.
class TokenSink
{
public:
    virtual void fault(Fault fault, const char *at, std::initializer_list<FaultArgument> args) = 0;
    // A tab between tokens or in a string (noted once for the file).
    virtual void tab(const char *at) = 0;

protected:
    ~TokenSink() = default;
};

namespace detail {

enum ByteClass : std::uint8_t {
    kOther,  // starts no token
    kBlank,  // ' ', CR, LF
    kTab,    // a blank, noted
    kSlash,  // a comment, or nothing
    kUpper,  // A-Z, '_'
    kLower,  // a-z
    kBang,   // !
    kHash,   // #
    kAt,     // @
    kDigit,  // 0-9
    kSign,   // + -
    kDot,    // .
    kQuote,  // '
    kDQuote, // "
    kDollar, // $
    kStar,   // *
    kOpen,   // (
    kClose,  // )
    kComma,  // ,
    kEquals, // =
    kSemi,   // ;
    kLess,   // <
};

constexpr std::array<std::uint8_t, 256> makeByteClasses()
{
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = kOther;
        if (c == ' ' || c == '\n' || c == '\r')
            k = kBlank;
        else if (c == '\t')
            k = kTab;
        else if (c == '/')
            k = kSlash;
        else if ((c >= 'A' && c <= 'Z') || c == '_')
            k = kUpper;
        else if (c >= 'a' && c <= 'z')
            k = kLower;
        else if (c == '!')
            k = kBang;
        else if (c == '#')
            k = kHash;
        else if (c == '@')
            k = kAt;
        else if (c >= '0' && c <= '9')
            k = kDigit;
        else if (c == '+' || c == '-')
            k = kSign;
        else if (c == '.')
            k = kDot;
        else if (c == '\'')
            k = kQuote;
        else if (c == '"')
            k = kDQuote;
        else if (c == '$')
            k = kDollar;
        else if (c == '*')
            k = kStar;
        else if (c == '(')
            k = kOpen;
        else if (c == ')')
            k = kClose;
        else if (c == ',')
            k = kComma;
        else if (c == '=')
            k = kEquals;
        else if (c == ';')
            k = kSemi;
        else if (c == '<')
            k = kLess;
        t[static_cast<std::size_t>(c)] = k;
    }
    return t;
}
inline constexpr auto kByteClass = makeByteClasses();

constexpr bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool isHex(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Bytes that go on a word: what a malformed number, enumeration or keyword is read up to.
constexpr bool isWordByte(unsigned char c)
{
    const std::uint8_t k = kByteClass[c];
    return k == kUpper || k == kLower || k == kDigit || k == kDot || k == kSign;
}

// The end of a run of digits from p, eight at a time.
inline const char *skipDigits(const char *p, const char *end)
{
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t d = w ^ 0x3030303030303030ull; // digits become 0..9
        const std::uint64_t notDigit = ((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull;
        if (notDigit != 0)
            return p + __builtin_ctzll(notDigit) / 8;
        p += 8;
    }
    while (p < end && isDigit(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Where a sound integer or real that starts at p ends (p at a digit or sign), or null when
// what starts there is no sound number (the tokenizer then reads and reports it). real: whether
// it has a '.'.
inline const char *soundNumberEnd(const char *p, const char *end, bool &real)
{
    if (*p == '-' || *p == '+')
        ++p;
    const char *digits = p;
    p = skipDigits(p, end);
    if (p == digits)
        return nullptr;
    real = p < end && *p == '.';
    if (real) {
        p = skipDigits(p + 1, end);
        if (p < end && *p == 'E') {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            const char *exponent = p;
            p = skipDigits(p, end);
            if (p == exponent)
                return nullptr;
        }
    }
    if (p < end && isWordByte(static_cast<unsigned char>(*p)))
        return nullptr;
    return p;
}

// The value of the digits from p and where they end (p itself, and 0, when no digit is there);
// overflow when beyond 64 bits.
inline const char *readDigits(const char *p, const char *end, std::uint64_t &value, bool &overflow)
{
    overflow = false;
    if (end - p >= 8) {
        // Up to 8 digits at once: which bytes are digits, then their value, without a loop.
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t d = w ^ 0x3030303030303030ull; // digits become 0..9
        const std::uint64_t notDigit = ((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull;
        if (notDigit != 0) {
            const unsigned n = static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8;
            if (n == 0) {
                value = 0; // no digit at p
                return p;
            }
            std::uint64_t x = d << (64 - 8 * n); // the digits at the top, zeros before them
            x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
            x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
            x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
            value = x;
            return p + n;
        }
    }
    std::uint64_t v = 0;
    // Up to 19 digits cannot overflow.
    const char *fast = end - p > 19 ? p + 19 : end;
    while (p < fast && isDigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    while (p < end && isDigit(static_cast<unsigned char>(*p))) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        if (!overflow
            && (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, digit, &v)))
            overflow = true;
        ++p;
    }
    value = v;
    return p;
}

// Where a sound enumeration ".NAME." that starts at p ends, or null.
inline const char *soundEnumerationEnd(const char *p, const char *end)
{
    ++p;
    if (p >= end || kByteClass[static_cast<unsigned char>(*p)] != kUpper)
        return nullptr;
    ++p;
    while (p < end && *p != '.') {
        const std::uint8_t k = kByteClass[static_cast<unsigned char>(*p)];
        if (k != kUpper && k != kDigit)
            return nullptr;
        ++p;
    }
    if (p >= end)
        return nullptr;
    ++p;
    if (p < end && isWordByte(static_cast<unsigned char>(*p)))
        return nullptr;
    return p;
}

// The first byte at or after p that matters inside a string: its quote, a backslash, a control
// character, or (asciiOnly false) a byte from 0x80 on; end when there is none. On the path the
// processor runs best (findByte). O(end - p), throws nothing.
const char *findStringSpecial(const char *p, const char *end, bool asciiOnly);
// Where a string that starts at p (its quote) ends, just after its closing quote, when it holds
// nothing but plain bytes (doubled quotes too: no directive, control character or byte from 0x80
// on); else null, and the tokenizer reads it (readString). The fast path of whoever reads
// strings. O(length of the string), throws nothing.
inline const char *plainStringEnd(const char *p, const char *end)
{
    ++p;
    for (;;) {
        p = findStringSpecial(p, end, false);
        if (p >= end || *p != '\'')
            return nullptr;
        if (p + 1 < end && p[1] == '\'') {
            p += 2;
            continue;
        }
        return p + 1;
    }
}
// Whether [p, end) is UTF-8 throughout: no stray continuation byte, no sequence cut short, none
// too long for its code point, no surrogate, nothing beyond U+10FFFF. O(end - p), throws nothing.
bool isUtf8(const char *p, const char *end);
// Whether findStringSpecial stops at c: the table it is measured against. O(1), throws nothing.
bool isStringSpecialByte(unsigned char c, bool asciiOnly);
// The end of a run of letters, digits and '_' from p; lower: whether a lower-case letter is in it.
// 16 bytes at a time with SSE2 when the build targets it. O(length of the run), throws nothing.
const char *keywordEnd(const char *p, const char *end, bool &lower);

// Whether keywordEnd reads 16 bytes at a time with SSE2: chosen when building, for a processor
// that has it (every x86-64 one does); findStringSpecial's path is chosen when running.
#if defined(__SSE2__)
inline constexpr bool kVectorSearch = true;
#else
inline constexpr bool kVectorSearch = false;
#endif
// The same searches byte by byte, as a build without SSE2 does them all: what the vector ones
// must agree with. O(end - p), throw nothing.
const char *findStringSpecialBytewise(const char *p, const char *end, bool asciiOnly);
const char *keywordEndBytewise(const char *p, const char *end, bool &lower);

} // namespace detail

class Tokenizer
{
public:
    Tokenizer(const char *begin, const char *end, TokenSink *sink = nullptr)
        : m_end(end)
        , p(begin)
        , m_sink(sink)
    {}
    explicit Tokenizer(std::string_view bytes, TokenSink *sink = nullptr)
        : Tokenizer(bytes.data(), bytes.data() + bytes.size(), sink)
    {}

    const char *position() const { return p; }
    void seek(const char *at) { p = at; }

    // The next token, after blanks, tabs, line ends and comments.
    Token next()
    {
        if (p<m_end &&static_cast<unsigned char>(*p)> ' ' && *p != '/')
            return read();
        if (!skipBlanks())
            return unclosedComment();
        return read();
    }
    // The token that starts right here (the position must not be at a blank).
    Token read();
    // The next token without moving on.
    Token peek()
    {
        const char *at = p;
        TokenSink *sink = m_sink;
        m_sink = nullptr;
        const Token t = next();
        m_sink = sink;
        p = at;
        return t;
    }
    // Skips blanks, tabs, line ends and comments. False when a comment is never closed: the
    // position is then at its "/*".
    bool skipBlanks()
    {
        for (;;) {
            while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r'))
                ++p;
            if (p >= m_end)
                return true;
            if (*p == '\t') {
                if (m_sink != nullptr)
                    m_sink->tab(p);
                ++p;
                continue;
            }
            if (*p == '/' && p + 1 < m_end && p[1] == '*') {
                const char *close = commentEnd(p + 2);
                if (close == nullptr)
                    return false;
                p = close;
                continue;
            }
            return true;
        }
    }
    // Whether a line starting at q begins a record ("#12=", blanks allowed before and inside).
    static const char *recordStartAt(const char *q, const char *end);

private:
    Token make(TokenKind kind, const char *from, std::uint8_t flags = 0) const
    {
        Token t;
        t.kind = kind;
        t.flags = flags;
        t.begin = from;
        t.end = p;
        return t;
    }
    Token unclosedComment()
    {
        const char *open = p;
        p = m_end;
        Token t = make(TokenKind::UnclosedComment, open);
        return t;
    }
    // After "/*": the byte after its "*/", or null. A control character in a comment is a fault,
    // as one outside a string is (once a comment); not in one never closed, whose lines after
    // its first are read again as text.
    const char *commentEnd(const char *q)
    {
        const char *control = nullptr;
        // From one '*' or control character to the next (detail::ByteSet::Comment).
        for (;; ++q) {
            q = detail::findByte(detail::ByteSet::Comment, q, m_end);
            if (q >= m_end)
                return nullptr;
            if (*q == '*') {
                if (q + 1 < m_end && q[1] == '/') {
                    if (control != nullptr)
                        fault(Fault::ControlInComment, control,
                              {describeByte(static_cast<unsigned char>(*control))});
                    return q + 2;
                }
            } else if (control == nullptr) {
                control = q;
            }
        }
    }
    void fault(Fault f, const char *at, std::initializer_list<FaultArgument> args = {})
    {
        if (m_sink != nullptr)
            m_sink->fault(f, at, args);
    }
    const char *wordEnd(const char *q) const
    {
        while (q < m_end && detail::isWordByte(static_cast<unsigned char>(*q)))
            ++q;
        return q;
    }
    Token readNumber();
    Token readInstanceName();
    Token readEnumeration();
    Token readBinary();
    Token readString();
    Token readKeyword(TokenKind kind, const char *from);

    const char *m_end;
    const char *p;
    TokenSink *m_sink;
};

} // namespace kelvornis::step
