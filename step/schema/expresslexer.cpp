/*
 * Cuts an EXPRESS text into tokens in one forward pass and tells keywords through a hash table
 * built at compile time. A call of next first passes over blanks and remarks, then chooses the
 * kind of token from its first byte and extends it as far as that kind allows. Faults go to the
 * sink and reading carries on, so the caller still gets tokens up to End. The table's builder and
 * keywordOf must hash and probe alike, or keywords would read as plain identifiers.
 */
#include "step/schema/expresslexer.h"

#include "step/read/faults.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelvornis::step::schema::detail {

namespace {

// The empty text at index 0 stands for Kw::None, so an index here equals the Kw value; keywordOf
// and keywordText cast between the two.
constexpr std::string_view kKeywordTexts[]
    = {"",
#define KELVORNIS_EXPRESS_KEYWORD_TEXT(word) #word,
       KELVORNIS_EXPRESS_KEYWORDS(KELVORNIS_EXPRESS_KEYWORD_TEXT)
#undef KELVORNIS_EXPRESS_KEYWORD_TEXT
};
constexpr std::size_t kKeywordCount = sizeof(kKeywordTexts) / sizeof(kKeywordTexts[0]);
// Also the size of keywordOf's buffer. A longer keyword added to the list would never be found
// until this is raised.
constexpr std::size_t kLongestKeyword = 22; // END_SUBTYPE_CONSTRAINT
static_assert(std::is_sorted(std::begin(kKeywordTexts) + 1, std::end(kKeywordTexts)));

// keywordOf looks every identifier of a schema up, and schemas run to megabytes: an open
// addressing table, made when compiling, finds a keyword with one comparison of texts.
constexpr std::size_t kKeywordSlots = 512;
// At most half the slots are taken, so a probe is sure to meet an empty one; the search in
// keywordOf has no other end for a word that is no keyword.
static_assert(kKeywordCount * 2 <= kKeywordSlots);

// One step of the hash, meant to wrap at 32 bits. The table is filled from upper-case texts, so
// keywordOf has to feed it upper-case bytes from the same seed.
constexpr std::uint32_t keywordHash(std::uint32_t h, unsigned char c)
{
    return (h ^ c) * 16777619u;
}
constexpr std::uint32_t kKeywordSeed = 2166136261u;

constexpr std::array<std::uint8_t, kKeywordSlots> makeKeywordSlots()
{
    std::array<std::uint8_t, kKeywordSlots> slots{};
    // Starts at 1 because 0 in a slot means empty.
    for (std::size_t i = 1; i < kKeywordCount; ++i) {
        std::uint32_t h = kKeywordSeed;
        for (const char c : kKeywordTexts[i])
            h = keywordHash(h, static_cast<unsigned char>(c));
        // The mask works as a remainder because the number of slots is a power of two; a taken
        // slot sends the keyword on to the next one, wrapping from 511 to 0.
        std::size_t slot = h & (kKeywordSlots - 1);
        while (slots[slot] != 0)
            slot = (slot + 1) & (kKeywordSlots - 1);
        slots[slot] = static_cast<std::uint8_t>(i);
    }
    return slots;
}
constexpr std::array<std::uint8_t, kKeywordSlots> kKeywordSlotTable = makeKeywordSlots();
// Every index must fit the table's 8-bit slots.
static_assert(kKeywordCount <= 256);

constexpr bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool isWordByte(unsigned char c)
{
    return isLetter(c) || isDigit(c) || c == '_';
}
constexpr unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

Kw keywordOf(std::string_view id)
{
    // Besides sparing the hash for words that cannot match (the shortest keyword is OF), the upper
    // limit keeps the writes to buffer in bounds.
    if (id.size() < 2 || id.size() > kLongestKeyword)
        return Kw::None;
    std::array<char, kLongestKeyword> buffer{};
    std::uint32_t h = kKeywordSeed;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const unsigned char c = upper(static_cast<unsigned char>(id[i]));
        buffer[i] = static_cast<char>(c);
        h = keywordHash(h, c);
    }
    const std::string_view up(buffer.data(), id.size());
    // Follows the path makeKeywordSlots took when placing a keyword, so an empty slot proves the
    // word is not in the table.
    for (std::size_t slot = h & (kKeywordSlots - 1);; slot = (slot + 1) & (kKeywordSlots - 1)) {
        const std::uint8_t i = kKeywordSlotTable[slot];
        if (i == 0)
            return Kw::None;
        if (kKeywordTexts[i] == up)
            return static_cast<Kw>(i);
    }
}

std::string_view keywordText(Kw k)
{
    const auto i = static_cast<std::size_t>(k);
    return i < kKeywordCount ? kKeywordTexts[i] : std::string_view();
}

void Lexer::skipBlanksAndRemarks()
{
    while (m_p < m_end) {
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') {
            ++m_p;
        } else if (c == '-' && m_end - m_p >= 2 && m_p[1] == '-') {
            // A tail remark runs to the end of its line.
            while (m_p < m_end && *m_p != '\n' && *m_p != '\r')
                ++m_p;
        } else if (c == '(' && m_end - m_p >= 2 && m_p[1] == '*') {
            // Embedded remarks nest.
            const char *start = m_p;
            // The opening "(*" has not been consumed yet, so the first turn of the loop raises
            // depth to 1. In "(* a (* b *) c *)" it goes 1, 2, 1, 0 and the loop stops after the
            // last ")".
            std::size_t depth = 0;
            while (m_p < m_end) {
                if (*m_p == '(' && m_end - m_p >= 2 && m_p[1] == '*') {
                    ++depth;
                    // Both bytes go at once, so the star in "(*)" cannot serve again as the start
                    // of "*)".
                    m_p += 2;
                } else if (*m_p == '*' && m_end - m_p >= 2 && m_p[1] == ')') {
                    m_p += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++m_p;
                }
            }
            // An unclosed remark has run to the end of the text: the fault points at its outermost
            // "(*", and the next token is End.
            if (depth != 0)
                m_sink.lexFault(ExpressFault::CommentNotClosed, start, {});
        } else {
            return;
        }
    }
}

Token Lexer::next()
{
    for (;;) {
        skipBlanksAndRemarks();
        Token t;
        t.begin = m_p;
        if (m_p >= m_end) {
            t.end = m_p;
            return t;
        }
        const auto c = static_cast<unsigned char>(*m_p);
        // m_p stays on the token's first byte while p runs ahead as its end; faults and at() rely
        // on m_p not moving until the token is complete.
        const char *p = m_p + 1;
        // Gives 0 beyond the end of the text, so the operator cases can look ahead without
        // checking bounds.
        auto at = [&](std::ptrdiff_t k) -> unsigned char {
            return m_end - m_p > k ? static_cast<unsigned char>(m_p[k]) : 0;
        };
        if (isLetter(c)) {
            while (p < m_end && isWordByte(static_cast<unsigned char>(*p)))
                ++p;
            t.kind = Tok::Identifier;
            if (m_keywords)
                t.keyword = keywordOf({m_p, static_cast<std::size_t>(p - m_p)});
        } else if (isDigit(c)) {
            while (p < m_end && isDigit(static_cast<unsigned char>(*p)))
                ++p;
            t.kind = Tok::Integer;
            // Digits after the point are optional: "1." is a Real as much as "1.5".
            if (p < m_end && *p == '.') {
                t.kind = Tok::Real;
                ++p;
                while (p < m_end && isDigit(static_cast<unsigned char>(*p)))
                    ++p;
            }
            if (p < m_end && (*p == 'e' || *p == 'E')) {
                // q tries the exponent and p follows once a digit is found. "2E+3" is one Real,
                // while "12e" gives the Integer "12" and then the Identifier "e".
                const char *q = p + 1;
                if (q < m_end && (*q == '+' || *q == '-'))
                    ++q;
                if (q < m_end && isDigit(static_cast<unsigned char>(*q))) {
                    while (q < m_end && isDigit(static_cast<unsigned char>(*q)))
                        ++q;
                    p = q;
                    t.kind = Tok::Real;
                }
            }
        } else if (c == '\'') {
            // '' inside is a quote.
            for (;;) {
                while (p < m_end && *p != '\'')
                    ++p;
                // p is at the end of the text here, so the unclosed string takes all that is left
                // and the next token is End.
                if (p >= m_end) {
                    m_sink.lexFault(ExpressFault::StringNotClosed, m_p, {});
                    break;
                }
                ++p;
                // A doubled quote keeps the string going: 'it''s' is one token, and its text still
                // has both inner quotes.
                if (p < m_end && *p == '\'') {
                    ++p;
                    continue;
                }
                break;
            }
            t.kind = Tok::String;
        } else if (c == '"') {
            while (p < m_end && *p != '"')
                ++p;
            if (p >= m_end)
                m_sink.lexFault(ExpressFault::StringNotClosed, m_p, {});
            else
                ++p;
            t.kind = Tok::String;
        } else if (c == '%') {
            while (p < m_end && (*p == '0' || *p == '1'))
                ++p;
            t.kind = Tok::Binary;
        } else {
            switch (c) {
            case ';':
                t.kind = Tok::Semicolon;
                break;
            case ',':
                t.kind = Tok::Comma;
                break;
            case '(':
                t.kind = Tok::Open;
                break;
            case ')':
                t.kind = Tok::Close;
                break;
            case '[':
                t.kind = Tok::OpenBracket;
                break;
            case ']':
                t.kind = Tok::CloseBracket;
                break;
            case '{':
                t.kind = Tok::OpenBrace;
                break;
            case '}':
                t.kind = Tok::CloseBrace;
                break;
            case '\\':
                t.kind = Tok::Backslash;
                break;
            case '.':
                t.kind = Tok::Dot;
                break;
            case '?':
                t.kind = Tok::Question;
                break;
            case '=':
                t.kind = Tok::Equals;
                break;
            case ':':
                // The longest spelling is tried first; testing ":=" before ":=:" would split the
                // latter into Assign and Colon.
                if (at(1) == '=' && at(2) == ':') {
                    t.kind = Tok::Operator; // :=:
                    p = m_p + 3;
                } else if (at(1) == '=') {
                    t.kind = Tok::Assign;
                    p = m_p + 2;
                } else if (at(1) == '<' && at(2) == '>' && at(3) == ':') {
                    t.kind = Tok::Operator; // :<>:
                    p = m_p + 4;
                } else {
                    t.kind = Tok::Colon;
                }
                break;
            case '<':
                t.kind = Tok::Operator;
                // p already stands after the first byte, so one more step takes in the second.
                if (at(1) == '=' || at(1) == '>' || at(1) == '*')
                    ++p;
                break;
            case '>':
                t.kind = Tok::Operator;
                if (at(1) == '=')
                    ++p;
                break;
            case '*':
                t.kind = Tok::Operator;
                if (at(1) == '*')
                    ++p;
                break;
            case '|':
                t.kind = Tok::Operator;
                if (at(1) == '|')
                    ++p;
                break;
            case '+':
            case '-':
            case '/':
            case '@':
                t.kind = Tok::Operator;
                break;
            default: {
                // Reported, then passed over: what follows may read well again.
                m_sink.lexFault(ExpressFault::CharacterNotAllowed, m_p, describeByte(c));
                // Without this step the loop would meet the same byte for ever. Since it passes
                // one byte, a character of several disallowed bytes gives a fault for each of
                // them.
                m_p = p;
                continue;
            }
            }
        }
        t.end = p;
        m_p = p;
        return t;
    }
}

} // namespace kelvornis::step::schema::detail
