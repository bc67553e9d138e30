/*
 * Declares the tokens of an EXPRESS text and the lexer that hands them out one by one. The keyword
 * list is a macro, expanded here into the Kw enum and in the lexer's source into the matching
 * texts, which keeps the two in step. A Token is a kind, a keyword and a pair of pointers into the
 * text being read, so that text must outlive its tokens. Faults take a separate way: they reach
 * the LexerSink during the call of next that finds them, not through the token.
 */
#pragma once

// Internal to the EXPRESS reader: the tokens of an EXPRESS text, read one at a time. It
// allocates nothing; what is wrong in the bytes goes to the reader's report function.

#include "step/schema/expressfaults.h"

#include <cstdint>
#include <string_view>

namespace kelvornis::step::schema::detail {

// Blanks, remarks and disallowed bytes have no kind, since next passes over them without returning
// a token.
enum class Tok : std::uint8_t {
    // The kind of a default Token, which next returns unchanged but for its pointers when the text
    // runs out.
    End,
    Identifier, // also every keyword: Token::keyword says which
    // Numbers carry no sign: "-5" is the Operator "-" followed by the Integer "5".
    Integer,
    Real,
    // The token's text includes the quotes, except a closing one that is missing.
    String, // 'text' or "hex"
    Binary, // %0101
    Semicolon,
    Colon,
    Assign, // :=
    Comma,
    Open,         // (
    Close,        // )
    OpenBracket,  // [
    CloseBracket, // ]
    OpenBrace,    // {
    CloseBrace,   // }
    Backslash,
    // A point that belongs to no number: "a.b" gives Identifier, Dot, Identifier, but "1.5" is a
    // single Real.
    Dot,
    Question,
    Equals,
    // These share one kind, so a reader that needs a particular operator has to compare text().
    Operator, // every other operator: < > <= >= <> :=: :<>: + - * / ** || | <* @
};

// The reserved words the reader looks for (EXPRESS has more; the others read as identifiers).
// clang-format off
#define KELVORNIS_EXPRESS_KEYWORDS(X)                                                              \
    X(ABSTRACT)                                                                                    \
    X(AGGREGATE)                                                                                   \
    X(AND)                                                                                         \
    X(ANDOR)                                                                                       \
    X(ARRAY)                                                                                       \
    X(BAG)                                                                                         \
    X(BASED_ON)                                                                                    \
    X(BINARY)                                                                                      \
    X(BOOLEAN)                                                                                     \
    X(CONSTANT)                                                                                    \
    X(DERIVE)                                                                                      \
    X(END_CONSTANT)                                                                                \
    X(END_ENTITY)                                                                                  \
    X(END_FUNCTION)                                                                                \
    X(END_PROCEDURE)                                                                               \
    X(END_RULE)                                                                                    \
    X(END_SCHEMA)                                                                                  \
    X(END_SUBTYPE_CONSTRAINT)                                                                      \
    X(END_TYPE)                                                                                    \
    X(ENTITY)                                                                                      \
    X(ENUMERATION)                                                                                 \
    X(EXTENSIBLE)                                                                                  \
    X(FIXED)                                                                                       \
    X(FOR)                                                                                         \
    X(FUNCTION)                                                                                    \
    X(GENERIC)                                                                                     \
    X(GENERIC_ENTITY)                                                                              \
    X(INTEGER)                                                                                     \
    X(INVERSE)                                                                                     \
    X(LIST)                                                                                        \
    X(LOGICAL)                                                                                     \
    X(NUMBER)                                                                                      \
    X(OF)                                                                                          \
    X(ONEOF)                                                                                       \
    X(OPTIONAL)                                                                                    \
    X(PROCEDURE)                                                                                   \
    X(REAL)                                                                                        \
    X(REFERENCE)                                                                                   \
    X(RENAMED)                                                                                     \
    X(RULE)                                                                                        \
    X(SCHEMA)                                                                                      \
    X(SELECT)                                                                                      \
    X(SELF)                                                                                        \
    X(SET)                                                                                         \
    X(STRING)                                                                                      \
    X(SUBTYPE)                                                                                     \
    X(SUBTYPE_CONSTRAINT)                                                                          \
    X(SUPERTYPE)                                                                                   \
    X(TYPE)                                                                                        \
    X(UNIQUE)                                                                                      \
    X(USE)                                                                                         \
    X(WHERE)                                                                                       \
    X(WITH)
// clang-format on

enum class Kw : std::uint8_t {
    // Must stay first: its value 0 marks an empty slot in the keyword table and matches the empty
    // text at the head of the keyword texts.
    None,
#define KELVORNIS_EXPRESS_KEYWORD_ENUM(word) word,
    KELVORNIS_EXPRESS_KEYWORDS(KELVORNIS_EXPRESS_KEYWORD_ENUM)
#undef KELVORNIS_EXPRESS_KEYWORD_ENUM
};

// A small value that owns nothing; copying it copies pointers, not text.
struct Token
{
    Tok kind = Tok::End;
    // Stays None for a plain identifier, for other kinds of token, and for every identifier when
    // the Lexer was made with keywords false.
    Kw keyword = Kw::None;
    // begin and end bound the bytes as written, end being one past the last. At End both point to
    // the end of the text, which still gives a place to report a fault at.
    const char *begin = nullptr;
    const char *end = nullptr;

    // Keeps the letter case of the file, so comparing it with a name needs a comparison that
    // ignores case.
    std::string_view text() const { return {begin, static_cast<std::size_t>(end - begin)}; }
    bool is(Tok k) const { return kind == k; }
    // Requires an identifier, so is(Kw::None) holds for a word that is no known keyword but not
    // for a number, a sign or End.
    bool is(Kw k) const { return kind == Tok::Identifier && keyword == k; }
};

// What the lexer tells about faulty bytes: fault at byte at, with one argument or none.
class LexerSink
{
public:
    // at is where the faulty piece starts, such as the opening quote of an unclosed string, rather
    // than where the text ran out. CharacterNotAllowed brings a description of the byte as its
    // argument; the lexer's other faults pass an empty one.
    virtual void lexFault(ExpressFault fault, const char *at, std::string_view argument) = 0;

protected:
    // Protected and not virtual: a sink cannot be deleted through this interface, and the lexer
    // merely refers to it.
    ~LexerSink() = default;
};

// Keeps pointers to the text and a reference to the sink, so both must outlive it. A copy marks a
// place to read on from independently, but it shares the sink: faulty bytes read by both are
// reported twice.
class Lexer
{
public:
    // keywords false: every identifier's keyword is left None (for a pass that looks for one
    // keyword only, which it tells by the text).
    Lexer(std::string_view text, LexerSink &sink, bool keywords = true)
        : m_p(text.data())
        , m_end(text.data() + text.size())
        , m_sink(sink)
        , m_keywords(keywords)
    {}

    // The next token; End (at the end of the text) for ever after.
    Token next();
    // Directly after the last token returned, before any blanks or remarks that follow it; at
    // first, the start of the text.
    const char *position() const { return m_p; }

private:
    // Leaves m_p at the first byte of a token, at a disallowed byte or at m_end.
    void skipBlanksAndRemarks();

    // The next unread byte. It moves forward only and never passes m_end, which is one past the
    // text and must not be read.
    const char *m_p;
    const char *m_end;
    LexerSink &m_sink;
    bool m_keywords = true;
};

// The keyword an identifier spells in any letter case, or None. O(identifier).
Kw keywordOf(std::string_view identifier);
// The keyword as written in messages.
std::string_view keywordText(Kw k);

} // namespace kelvornis::step::schema::detail
