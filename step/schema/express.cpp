// The EXPRESS reader: declarations read into a schema's tables by recursive descent over the
// tokens, expressions and algorithms passed over as text. A fault ends the declaration it is
// in; reading goes on at the next declaration, so that one fault costs no more than its own.

#include "step/schema/expressreader.h"

#include "step/read/faults.h"
#include "step/schema/expresslexer.h"

#include <charconv>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

namespace kelvornis::step::schema::detail {

namespace {

// Nesting beyond this (types in types, parentheses in SUPERTYPE OF) is refused: no schema
// needs it, and it keeps the reader's stack bounded whatever the input.
constexpr std::size_t kMaxDepth = 64;

// Thrown once a fault has been reported, to end the declaration it is in. Caught in this
// file only.
struct SyntaxFault
{};

// Gives a token in the form fault messages use for what was found. Only the end of the file and
// strings get a fixed phrase, so a string's content never reaches a message.
std::string describe(const Token &t)
{
    switch (t.kind) {
    case Tok::End:
        return "the end of the file";
    case Tok::String:
        return "a string";
    default:
        return quoted(t.text());
    }
}

// Reads the text through a window of two tokens, m_cur and m_next. parseFile() hands each SCHEMA
// to parseSchema(), which collects into one SchemaData through m_data and sends each declaration
// to its parse or keep method. Tables refer to each other by index and by half-open Range, never
// by pointer, because their vectors grow while reading. A syntax fault is reported first and then
// thrown as SyntaxFault; parseSchema() catches it and calls recover().
class Parser final : private LexerSink
{
public:
    Parser(std::string_view text, Report &report, std::vector<SchemaData> &out,
           const std::shared_ptr<const SourceText> &source)
        : m_text(text)
        , m_lexer(text, *this)
        , m_report(report)
        , m_out(out)
        , m_source(source)
    {
        // Tokens are first taken here and not in the initialiser list, because a fault found by
        // the lexer comes back through lexFault(), which needs m_report bound. Two calls fill the
        // window. For an empty text the second asks for a token past the end, so the lexer has to
        // go on giving End.
        m_cur = m_lexer.next();
        m_next = m_lexer.next();
    }

    void parseFile()
    {
        // Each round makes progress: parseSchema() passes at least its SCHEMA token, and the other
        // branch advances before it searches. A run of stray tokens costs one report, at its first
        // token.
        while (!m_cur.is(Tok::End)) {
            if (m_cur.is(Kw::SCHEMA)) {
                parseSchema();
                continue;
            }
            report(ExpressFault::OutsideSchema, m_cur.begin, {describe(m_cur)});
            // Skip to the next SCHEMA.
            advance();
            while (!m_cur.is(Tok::End) && !m_cur.is(Kw::SCHEMA))
                advance();
        }
        if (m_out.empty())
            report(ExpressFault::NoSchema, m_text.data() + m_text.size(), {});
    }

private:
    // --- tokens ---

    void lexFault(ExpressFault fault, const char *at, std::string_view argument) override
    {
        // An empty argument is passed on as no argument at all, not as one empty string.
        if (argument.empty())
            report(fault, at, {});
        else
            report(fault, at, {std::string(argument)});
    }

    void report(ExpressFault fault, const char *at, std::vector<std::string> args)
    {
        // The pointer must lie within m_text or at its end, since the fault is stored as a
        // distance in bytes from its start.
        m_report.add(fault, static_cast<std::uint64_t>(at - m_text.data()), std::move(args));
    }

    void advance()
    {
        // The lexer runs one token ahead of the parser, so a lexical fault in m_next is reported
        // before a syntax fault found at m_cur, though it stands later in the text.
        m_cur = m_next;
        m_next = m_lexer.next();
    }

    [[noreturn]] void expected(std::string what)
    {
        // The offending token is not consumed. recover() therefore sees it, and stops at once if
        // it already begins the next declaration.
        report(ExpressFault::Expected, m_cur.begin, {std::move(what), describe(m_cur)});
        throw SyntaxFault{};
    }

    void expect(Tok kind, const char *what)
    {
        if (!m_cur.is(kind))
            expected(what);
        advance();
    }
    void expect(Kw keyword)
    {
        if (!m_cur.is(keyword))
            expected(std::string(keywordText(keyword)));
        advance();
    }
    bool accept(Tok kind)
    {
        // Nothing is consumed unless the token matches, so callers can test for optional parts in
        // turn, or chain calls with && and keep what the earlier ones passed.
        if (!m_cur.is(kind))
            return false;
        advance();
        return true;
    }
    bool accept(Kw keyword)
    {
        if (!m_cur.is(keyword))
            return false;
        advance();
        return true;
    }

    // A name: an identifier that is not one of the reserved words the reader knows.
    std::string_view name(const char *what)
    {
        // Keywords arrive as Identifier tokens with a keyword set, so both tests are needed:
        // without the second, a missing name would swallow the keyword after it.
        if (!m_cur.is(Tok::Identifier) || m_cur.keyword != Kw::None)
            expected(what);
        // The view is taken before advance() replaces the token it comes from.
        const std::string_view n = m_cur.text();
        advance();
        return n;
    }

    std::uint64_t offsetOf(const char *p) const
    {
        return static_cast<std::uint64_t>(p - m_text.data());
    }
    std::string_view between(const char *begin, const char *end) const
    {
        return {begin, static_cast<std::size_t>(end - begin)};
    }

    static bool isDeclarationStart(const Token &t)
    {
        if (t.kind != Tok::Identifier)
            return false;
        // SCHEMA and END_SCHEMA count as starts so that recover(), skipExpression() and the rule
        // loops stop in front of them and leave them for parseSchema() to handle.
        switch (t.keyword) {
        case Kw::ENTITY:
        case Kw::TYPE:
        case Kw::FUNCTION:
        case Kw::PROCEDURE:
        case Kw::RULE:
        case Kw::CONSTANT:
        case Kw::SUBTYPE_CONSTRAINT:
        case Kw::USE:
        case Kw::REFERENCE:
        case Kw::END_SCHEMA:
        case Kw::SCHEMA:
            return true;
        default:
            return false;
        }
    }
    static bool isDeclarationEnd(const Token &t)
    {
        if (t.kind != Tok::Identifier)
            return false;
        // END_SCHEMA is left out on purpose of the rule in recover(), which consumes these tokens:
        // passing it there would hide the end of the schema from parseSchema().
        switch (t.keyword) {
        case Kw::END_ENTITY:
        case Kw::END_TYPE:
        case Kw::END_FUNCTION:
        case Kw::END_PROCEDURE:
        case Kw::END_RULE:
        case Kw::END_CONSTANT:
        case Kw::END_SUBTYPE_CONSTRAINT:
            return true;
        default:
            return false;
        }
    }

    // After a fault: on at the next declaration, past the end of the faulty one when it has one.
    void recover()
    {
        // A declaration start is left unconsumed, so whoever throws must already have moved past
        // the keyword of the faulty declaration; otherwise the same declaration would be read
        // again without end. In "END_ENTITY ENTITY b;" the missing ';' faults at the second
        // ENTITY, recovery returns there at once, and b is read normally.
        while (!m_cur.is(Tok::End)) {
            if (isDeclarationEnd(m_cur)) {
                advance();
                accept(Tok::Semicolon);
                return;
            }
            if (isDeclarationStart(m_cur))
                return;
            advance();
        }
    }

    // Passes over an expression up to the ';' (or other closing token) at its own depth, which is
    // left as the current token; gives its text. A ';' never stands inside an expression, and
    // neither does a keyword that ends a declaration or starts a section of one: such a token
    // means the ';' is missing.
    std::string_view skipExpression(Tok stop1, Tok stop2 = Tok::End)
    {
        const char *begin = m_cur.begin;
        const char *end = begin;
        // One counter serves round, square and curly brackets, so their kinds are not matched
        // against each other. It keeps inner separators from ending the expression: with ':' as
        // the stop, the colon in "f([1:2]) : 5" is met at depth 2 and passed, and the one after
        // the ')' is met at depth 0 and ends it.
        std::size_t depth = 0;
        for (;;) {
            const Token &t = m_cur;
            if (t.is(Tok::End))
                break;
            // End as stop2 means that there is no second stop token.
            if (depth == 0 && (t.is(stop1) || (stop2 != Tok::End && t.is(stop2))))
                break;
            if (t.is(Tok::Semicolon))
                break;
            if (isDeclarationEnd(t) || isDeclarationStart(t) || t.is(Kw::DERIVE)
                || t.is(Kw::INVERSE) || t.is(Kw::UNIQUE) || t.is(Kw::WHERE))
                break;
            if (t.is(Tok::Open) || t.is(Tok::OpenBracket) || t.is(Tok::OpenBrace)) {
                ++depth;
            } else if (t.is(Tok::Close) || t.is(Tok::CloseBracket) || t.is(Tok::CloseBrace)) {
                // A closing bracket that was not opened inside the expression belongs to the
                // caller, and stopping here also keeps the unsigned depth from wrapping below
                // zero.
                if (depth == 0)
                    break;
                --depth;
            }
            // t refers to m_cur, so its end must be read before advance() overwrites it. Because
            // end moves only with consumed tokens, the text leaves out blanks before the stop
            // token, and is empty when the very first token stops the loop.
            end = t.end;
            advance();
        }
        return between(begin, end);
    }

    // --- schema ---

    void parseSchema()
    {
        // Kept because a missing END_SCHEMA is reported at the SCHEMA keyword and not where the
        // text ran out.
        const char *start = m_cur.begin;
        advance(); // SCHEMA
        SchemaData data;
        // Names and texts in the tables are views into the text being read and hold only as long
        // as it does, so the shared source is stored along with them.
        data.text = m_source;
        data.offset = offsetOf(start);
        try {
            data.name = name("a schema name");
            if (m_cur.is(Tok::String)) {
                // Drops the quotes at both ends: a token of 5 characters such as 'abc' gives the 3
                // from position 1. Nothing inside is unescaped.
                data.versionId = m_cur.text().substr(1, m_cur.text().size() - 2);
                advance();
            }
            expect(Tok::Semicolon, "';'");
        } catch (const SyntaxFault &) {
            // A faulty header does not lose the schema. Its declarations are still read, with
            // whatever name was found, possibly none.
            recover();
        }
        // The parse methods use m_data without a check, so they may run only between this line and
        // the reset after the loop.
        m_data = &data;
        for (;;) {
            if (m_cur.is(Tok::End)) {
                report(ExpressFault::NotEnded, start,
                       {"SCHEMA", std::string(data.name), "END_SCHEMA"});
                break;
            }
            if (m_cur.is(Kw::END_SCHEMA)) {
                advance();
                // Reported without a throw: the schema is complete, and there is no declaration
                // left to abandon.
                if (!accept(Tok::Semicolon))
                    report(ExpressFault::Expected, m_cur.begin, {"';'", describe(m_cur)});
                break;
            }
            // The SCHEMA token stays current, so parseFile() opens the next schema with it while
            // this one is stored as far as it was read.
            if (m_cur.is(Kw::SCHEMA)) {
                report(ExpressFault::NotEnded, start,
                       {"SCHEMA", std::string(data.name), "END_SCHEMA"});
                break;
            }
            try {
                parseDeclaration();
            } catch (const SyntaxFault &) {
                recover();
            }
        }
        m_data = nullptr;
        // Each schema is stored whether or not it had faults; the report tells the two cases
        // apart.
        m_out.push_back(std::move(data));
    }

    void parseDeclaration()
    {
        switch (m_cur.kind == Tok::Identifier ? m_cur.keyword : Kw::None) {
        case Kw::ENTITY:
            parseEntity();
            return;
        case Kw::TYPE:
            parseType();
            return;
        case Kw::FUNCTION:
            keepAlgorithm(Algorithm::Kind::Function);
            return;
        case Kw::PROCEDURE:
            keepAlgorithm(Algorithm::Kind::Procedure);
            return;
        case Kw::RULE:
            keepAlgorithm(Algorithm::Kind::Rule);
            return;
        case Kw::CONSTANT:
            keepAlgorithm(Algorithm::Kind::Constant);
            return;
        case Kw::SUBTYPE_CONSTRAINT:
            keepAlgorithm(Algorithm::Kind::SubtypeConstraint);
            return;
        case Kw::USE:
        case Kw::REFERENCE:
            keepInterface();
            return;
        default:
            report(ExpressFault::UnexpectedDeclaration, m_cur.begin, {describe(m_cur)});
            // Passing the token before the throw makes recovery start behind it, so a stray word
            // or ';' is reported once.
            advance();
            throw SyntaxFault{};
        }
    }

    // FUNCTION, PROCEDURE, RULE, CONSTANT, SUBTYPE_CONSTRAINT: up to their END_ keyword, counting
    // the functions and procedures declared inside functions and procedures.
    void keepAlgorithm(Algorithm::Kind kind)
    {
        // A copy, because advance() overwrites m_cur and the keyword and its position are needed
        // again for the fault and for the text.
        const Token first = m_cur;
        advance();
        Algorithm a;
        a.kind = kind;
        a.offset = offsetOf(first.begin);
        if (m_cur.is(Tok::Identifier))
            a.name = m_cur.text();
        Kw end = Kw::END_FUNCTION;
        switch (kind) {
        case Algorithm::Kind::Function:
            end = Kw::END_FUNCTION;
            break;
        case Algorithm::Kind::Procedure:
            end = Kw::END_PROCEDURE;
            break;
        case Algorithm::Kind::Rule:
            end = Kw::END_RULE;
            break;
        case Algorithm::Kind::Constant:
            end = Kw::END_CONSTANT;
            break;
        case Algorithm::Kind::SubtypeConstraint:
            end = Kw::END_SUBTYPE_CONSTRAINT;
            break;
        case Algorithm::Kind::Interface:
            break;
        }
        // SUBTYPE_CONSTRAINT name FOR entity; ABSTRACT SUPERTYPE; makes the entity abstract.
        std::string_view constrained;
        // Example: in "SUBTYPE_CONSTRAINT sc FOR e; ABSTRACT SUPERTYPE;" the FOR gives constrained
        // = "e", the first ';' sets statementStart, and ABSTRACT followed by SUPERTYPE then sets
        // abstract. Only the first FOR counts.
        bool abstract = false;
        bool statementStart = false;
        std::size_t nested = 0;
        for (;;) {
            // The body is not parsed, so other declaration keywords do not end the search; only
            // the end of the schema or file does. Nothing is stored then, and recover() returns at
            // once at a SCHEMA or END_SCHEMA.
            if (m_cur.is(Tok::End) || m_cur.is(Kw::END_SCHEMA) || m_cur.is(Kw::SCHEMA)) {
                report(ExpressFault::NotEnded, first.begin,
                       {std::string(keywordText(first.keyword)), std::string(a.name),
                        std::string(keywordText(end))});
                throw SyntaxFault{};
            }
            if (kind == Algorithm::Kind::SubtypeConstraint) {
                if (m_cur.is(Kw::FOR) && constrained.empty() && m_next.is(Tok::Identifier))
                    constrained = m_next.text();
                if (statementStart && m_cur.is(Kw::ABSTRACT) && m_next.is(Kw::SUPERTYPE))
                    abstract = true;
                // Updated after the test above, which needs to know whether the token before the
                // current one was a ';'.
                statementStart = m_cur.is(Tok::Semicolon);
            }
            if (m_cur.is(Kw::FUNCTION) || m_cur.is(Kw::PROCEDURE)) {
                // The keyword of the outer declaration was passed before the loop and is not
                // counted. Closing an inner one has to be tested before the outer end, as both may
                // be END_FUNCTION: for "FUNCTION f; FUNCTION g; END_FUNCTION; END_FUNCTION;"
                // nested goes to 1, back to 0, and only the second END_FUNCTION ends the loop.
                ++nested;
            } else if ((m_cur.is(Kw::END_FUNCTION) || m_cur.is(Kw::END_PROCEDURE)) && nested > 0) {
                --nested;
            } else if (m_cur.is(end)) {
                advance();
                break;
            }
            advance();
        }
        const char *last = m_cur.begin;
        if (!m_cur.is(Tok::Semicolon))
            expected("';'");
        advance();
        // last points at the one-character ';', so adding 1 includes it in the kept text.
        a.text = between(first.begin, last + 1);
        a.constrains = constrained;
        a.abstractSupertype = abstract;
        m_data->algorithms.push_back(a);
    }

    // USE FROM ..., REFERENCE FROM ...: a short form's interface, kept as its text.
    void keepInterface()
    {
        const Token first = m_cur;
        advance();
        Algorithm a;
        a.kind = Algorithm::Kind::Interface;
        a.offset = offsetOf(first.begin);
        // With USE passed, m_cur should be FROM and m_next the schema's name. It must be read
        // before skipExpression() moves the window on.
        if (m_next.is(Tok::Identifier))
            a.name = m_next.text(); // after FROM
        // Used only to reach the ';'. A parenthesised list of names is passed like an expression,
        // and the returned text is dropped because the kept text starts at the keyword.
        skipExpression(Tok::Semicolon);
        const char *last = m_cur.begin;
        expect(Tok::Semicolon, "';'");
        a.text = between(first.begin, last + 1);
        m_data->algorithms.push_back(a);
    }

    // --- types ---

    Bound bound(const char *begin, const char *end, bool single, Tok singleKind)
    {
        // Classifies a bound without evaluating it. The text is kept for every kind, so an
        // expression can still be worked out or shown later.
        Bound b;
        b.text = between(begin, end);
        if (b.text.empty()) {
            b.kind = Bound::Kind::Absent;
        } else if (single && singleKind == Tok::Question) {
            b.kind = Bound::Kind::Indeterminate;
        } else if (single && singleKind == Tok::Integer) {
            std::int64_t v = 0;
            const auto [p, ec] = std::from_chars(begin, end, v);
            // The whole token must convert. A number too large for 64 bits, such as
            // 9223372036854775808, fails with an out-of-range error and is kept as an Expression
            // with its text.
            if (ec == std::errc() && p == end) {
                b.kind = Bound::Kind::Literal;
                b.value = v;
            } else {
                b.kind = Bound::Kind::Expression;
            }
        } else {
            b.kind = Bound::Kind::Expression;
        }
        return b;
    }

    // An expression up to stop at its own depth, as a bound; the stop token is left current.
    Bound boundUpTo(Tok stop, const char *what)
    {
        const Token first = m_cur;
        const std::string_view text = skipExpression(stop);
        // An empty text is refused too, so "[ : 3]" faults and does not give a missing lower
        // bound.
        if (!m_cur.is(stop) || text.empty())
            expected(what);
        // The text starts at the first token, so equal lengths mean that it is that token alone.
        // "1" gives 1 and 1, a literal; "n + 1" gives 5 against 1, an expression whatever its
        // first token is.
        const bool single = text.size() == first.text().size();
        return bound(text.data(), text.data() + text.size(), single, first.kind);
    }

    // [lower : upper]
    void boundSpec(TypeNode &n)
    {
        expect(Tok::OpenBracket, "'['");
        // boundUpTo() leaves its stop token current, hence the advance() after each call. "[1:?]"
        // gives a Literal lower bound of 1 and an Indeterminate upper one.
        n.lower = boundUpTo(Tok::Colon, "a lower bound and ':'");
        advance();
        n.upper = boundUpTo(Tok::CloseBracket, "an upper bound and ']'");
        advance();
    }

    // (width) [FIXED], (precision)
    void widthSpec(TypeNode &n, bool fixedAllowed)
    {
        if (!m_cur.is(Tok::Open))
            return;
        advance();
        // A width or precision has no field of its own and goes into upper: STRING(22) FIXED gives
        // upper = 22 and fixed = true. FIXED is looked for only after a width; without a '(' the
        // node is left as it was.
        n.upper = boundUpTo(Tok::Close, "a width and ')'");
        advance();
        if (fixedAllowed && accept(Kw::FIXED))
            n.fixed = true;
    }

    TypeRef addNode(const TypeNode &n)
    {
        // A TypeRef is an index, so it stays valid when the vector reallocates. Elements are added
        // before what contains them: with an empty table, LIST OF INTEGER puts INTEGER at 0 and
        // the list at 1. Nodes are not taken back after a fault, so the table can hold entries
        // that nothing refers to.
        m_data->nodes.push_back(n);
        return TypeRef(static_cast<std::uint32_t>(m_data->nodes.size() - 1));
    }

    // A type where an attribute's, an element's or a TYPE's underlying type is written.
    TypeRef typeSpec(std::size_t depth)
    {
        // depth is the number of aggregates around this type. Callers start at 0, so a type inside
        // 64 aggregates is read and one inside 65 is refused.
        if (depth > kMaxDepth) {
            report(ExpressFault::TooDeep, m_cur.begin, {"types", std::to_string(kMaxDepth)});
            throw SyntaxFault{};
        }
        TypeNode n;
        n.offset = offsetOf(m_cur.begin);
        if (!m_cur.is(Tok::Identifier))
            expected("a type");
        const Kw k = m_cur.keyword;
        switch (k) {
        case Kw::INTEGER:
            n.kind = TypeKind::Integer;
            advance();
            break;
        case Kw::NUMBER:
            n.kind = TypeKind::Number;
            advance();
            break;
        case Kw::BOOLEAN:
            n.kind = TypeKind::Boolean;
            advance();
            break;
        case Kw::LOGICAL:
            n.kind = TypeKind::Logical;
            advance();
            break;
        case Kw::REAL:
            n.kind = TypeKind::Real;
            advance();
            widthSpec(n, false);
            break;
        case Kw::STRING:
        case Kw::BINARY:
            n.kind = k == Kw::STRING ? TypeKind::String : TypeKind::Binary;
            advance();
            widthSpec(n, true);
            break;
        case Kw::SET:
        case Kw::BAG:
        case Kw::LIST:
        case Kw::ARRAY:
        case Kw::AGGREGATE: {
            n.kind = TypeKind::Aggregate;
            n.aggregate = k == Kw::SET     ? AggregateKind::Set
                          : k == Kw::BAG   ? AggregateKind::Bag
                          : k == Kw::LIST  ? AggregateKind::List
                          : k == Kw::ARRAY ? AggregateKind::Array
                                           : AggregateKind::Aggregate;
            advance();
            if (k == Kw::AGGREGATE) {
                // AGGREGATE takes an optional label where the other aggregates take bounds.
                if (accept(Tok::Colon))
                    n.name = name("a type label");
            } else if (k == Kw::ARRAY || m_cur.is(Tok::OpenBracket)) {
                // ARRAY comes here even when no '[' follows, so that the missing bounds are
                // reported; for SET, BAG and LIST they may be left out.
                boundSpec(n);
            }
            expect(Kw::OF);
            // OPTIONAL is read before UNIQUE, and each only for the aggregates that allow it.
            // Elsewhere the word is left for typeSpec(), which refuses it as a type.
            if (k == Kw::ARRAY && accept(Kw::OPTIONAL))
                n.optionalElements = true;
            if ((k == Kw::LIST || k == Kw::ARRAY) && accept(Kw::UNIQUE))
                n.unique = true;
            n.element = typeSpec(depth + 1);
            break;
        }
        case Kw::GENERIC:
        case Kw::GENERIC_ENTITY:
            n.kind = TypeKind::Generic;
            advance();
            if (accept(Tok::Colon))
                n.name = name("a type label");
            break;
        case Kw::None:
            n.kind = TypeKind::Unresolved; // resolved once every name is known
            n.name = m_cur.text();
            advance();
            break;
        default:
            expected("a type");
        }
        return addNode(n);
    }

    // ( name, name, ... )
    template<typename Add> void nameList(const char *what, Add &&add)
    {
        expect(Tok::Open, "'('");
        for (;;) {
            // The position is saved before name() moves on. add runs as soon as each name is read,
            // so names before a fault are already in the tables. An empty list or a trailing comma
            // faults, as a name is required each time.
            const char *at = m_cur.begin;
            add(name(what), offsetOf(at));
            if (accept(Tok::Comma))
                continue;
            expect(Tok::Close, "',' or ')'");
            break;
        }
    }

    void parseType()
    {
        const Token first = m_cur;
        advance(); // TYPE
        DefinedType t;
        t.offset = offsetOf(first.begin);
        t.name = name("a type name");
        expect(Tok::Equals, "'='");
        const bool extensible = accept(Kw::EXTENSIBLE);
        const bool genericEntity = extensible && accept(Kw::GENERIC_ENTITY);
        if (m_cur.is(Kw::ENUMERATION) || m_cur.is(Kw::SELECT)) {
            // Saved before advance(), because the choice decides the table, the messages and the
            // syntax of all that follows.
            const bool select = m_cur.is(Kw::SELECT);
            advance();
            t.kind = select ? DefinedType::Kind::Select : DefinedType::Kind::Enumeration;
            t.extensible = extensible;
            t.genericEntity = genericEntity;
            // items indexes selectTypes for a SELECT and enumerationNames for an ENUMERATION, so
            // it can be read only together with kind. If 3 enumeration names are stored and this
            // type lists 2, the range is 3 to 5, its end excluded.
            const auto begin = static_cast<std::uint32_t>(select ? m_data->selectTypes.size()
                                                                 : m_data->enumerationNames.size());
            auto addItem = [&](std::string_view item, std::uint64_t offset) {
                if (select) {
                    TypeNode n;
                    n.kind = TypeKind::Unresolved;
                    n.name = item;
                    n.offset = offset;
                    m_data->selectTypes.push_back(addNode(n));
                } else {
                    m_data->enumerationNames.push_back(item);
                }
            };
            // OF is consumed but '(' is only looked at, because nameList() expects to find the '('
            // itself.
            bool withList = select ? m_cur.is(Tok::Open) : accept(Kw::OF);
            if (accept(Kw::BASED_ON)) {
                t.basedOnName = name("a type name");
                withList = accept(Kw::WITH);
            }
            if (withList)
                nameList(select ? "a type name" : "an enumeration item", addItem);
            else if (!extensible && t.basedOnName.empty())
                expected(select ? "'('" : "OF");
            t.items = Range{begin,
                            static_cast<std::uint32_t>(select ? m_data->selectTypes.size()
                                                              : m_data->enumerationNames.size())};
        } else {
            if (extensible)
                expected("ENUMERATION or SELECT");
            t.underlying = typeSpec(0);
        }
        expect(Tok::Semicolon, "';'");
        const auto whereBegin = static_cast<std::uint32_t>(m_data->rules.size());
        if (accept(Kw::WHERE))
            whereRules();
        t.whereRules = Range{whereBegin, static_cast<std::uint32_t>(m_data->rules.size())};
        if (!m_cur.is(Kw::END_TYPE)) {
            if (m_cur.is(Tok::End) || isDeclarationStart(m_cur)) {
                report(ExpressFault::NotEnded, first.begin,
                       {"TYPE", std::string(t.name), "END_TYPE"});
                // All parts of the type have been read, so it is stored although its END_TYPE is
                // missing. The throw then resumes at the declaration that follows.
                m_data->types.push_back(t);
                throw SyntaxFault{};
            }
            expected("END_TYPE");
        }
        advance();
        // Stored before the ';' is checked, so a missing one is reported without losing the type.
        m_data->types.push_back(t);
        expect(Tok::Semicolon, "';'");
    }

    // --- rules ---

    // [label :] expression ; ... up to a keyword that ends them
    void whereRules()
    {
        while (!m_cur.is(Tok::End) && !isDeclarationEnd(m_cur) && !isDeclarationStart(m_cur)) {
            Rule r;
            r.offset = offsetOf(m_cur.begin);
            // A label can be told from the start of an expression only by the ':' after it, which
            // is why m_next is needed. Without one the label stays empty and the whole text is the
            // rule.
            if (m_cur.is(Tok::Identifier) && m_cur.keyword == Kw::None && m_next.is(Tok::Colon)) {
                r.label = m_cur.text();
                advance();
                advance();
            }
            r.text = skipExpression(Tok::Semicolon);
            // skipExpression() stops at once on a ';' or a section keyword. Throwing here ends the
            // declaration instead of storing a rule without text.
            if (r.text.empty())
                expected("a rule");
            expect(Tok::Semicolon, "';'");
            m_data->rules.push_back(r);
        }
    }

    // [label :] attribute, attribute ; ...
    void uniqueRules()
    {
        while (m_cur.is(Tok::Identifier)
               && (m_cur.keyword == Kw::None || m_cur.keyword == Kw::SELF)) {
            Rule r;
            r.offset = offsetOf(m_cur.begin);
            if (m_cur.keyword == Kw::None && m_next.is(Tok::Colon)) {
                r.label = m_cur.text();
                advance();
                advance();
            }
            const char *begin = m_cur.begin;
            const char *end = begin;
            for (;;) {
                if (accept(Kw::SELF)) {
                    expect(Tok::Backslash, "'\\'");
                    name("an entity name");
                    expect(Tok::Dot, "'.'");
                }
                // Taken before name() consumes the attribute, so the text runs to the end of the
                // last attribute and leaves out the ';'. The names are only checked here; the rule
                // keeps them as one text, such as "a, b".
                end = m_cur.end;
                name("an attribute name");
                if (!accept(Tok::Comma))
                    break;
            }
            r.text = between(begin, end);
            expect(Tok::Semicolon, "';'");
            m_data->rules.push_back(r);
        }
    }

    // --- entities ---

    // An attribute's name, or SELF\entity.attribute [RENAMED name].
    std::pair<std::string_view, Redeclaration> attributeName()
    {
        Redeclaration r;
        if (accept(Kw::SELF)) {
            expect(Tok::Backslash, "'\\'");
            r.entity = name("an entity name");
            expect(Tok::Dot, "'.'");
            r.attribute = name("an attribute name");
            if (accept(Kw::RENAMED))
                r.renamed = name("an attribute name");
            // The first value is the name the attribute goes by in this entity, the second tells
            // what it redeclares. "SELF\shape.size RENAMED extent" gives "extent", with shape and
            // size in the redeclaration; without RENAMED it gives "size". A plain attribute comes
            // with an unfilled redeclaration.
            return {r.renamed.empty() ? r.attribute : r.renamed, r};
        }
        return {name("an attribute name"), r};
    }

    std::uint32_t supertypeExpression(std::size_t depth)
    {
        // AND binds tighter than ANDOR because its level lies below: "a ANDOR b AND c" becomes
        // AndOr(a, And(b, c)). A single operand is returned as it is, and a run of the same
        // operator becomes one node with all its operands. depth is passed on unchanged, since
        // only ONEOF and parentheses nest.
        std::uint32_t left = supertypeFactor(depth);
        if (!m_cur.is(Kw::ANDOR))
            return left;
        std::vector<std::uint32_t> parts{left};
        while (accept(Kw::ANDOR))
            parts.push_back(supertypeFactor(depth));
        return combine(SupertypeNode::Kind::AndOr, parts);
    }
    std::uint32_t supertypeFactor(std::size_t depth)
    {
        std::uint32_t left = supertypeTerm(depth);
        if (!m_cur.is(Kw::AND))
            return left;
        std::vector<std::uint32_t> parts{left};
        while (accept(Kw::AND))
            parts.push_back(supertypeTerm(depth));
        return combine(SupertypeNode::Kind::And, parts);
    }
    std::uint32_t supertypeTerm(std::size_t depth)
    {
        if (depth > kMaxDepth) {
            report(ExpressFault::TooDeep, m_cur.begin,
                   {"SUPERTYPE OF expressions", std::to_string(kMaxDepth)});
            throw SyntaxFault{};
        }
        if (accept(Kw::ONEOF)) {
            expect(Tok::Open, "'('");
            std::vector<std::uint32_t> parts;
            for (;;) {
                parts.push_back(supertypeExpression(depth + 1));
                if (accept(Tok::Comma))
                    continue;
                expect(Tok::Close, "',' or ')'");
                break;
            }
            return combine(SupertypeNode::Kind::OneOf, parts);
        }
        if (accept(Tok::Open)) {
            const std::uint32_t inner = supertypeExpression(depth + 1);
            expect(Tok::Close, "')'");
            // Parentheses leave no node of their own; they only decide how the operands are
            // grouped.
            return inner;
        }
        SupertypeNode n;
        n.offset = offsetOf(m_cur.begin);
        n.name = name("an entity name, ONEOF or '('");
        m_data->supertypeNodes.push_back(n);
        return static_cast<std::uint32_t>(m_data->supertypeNodes.size() - 1);
    }
    std::uint32_t combine(SupertypeNode::Kind kind, const std::vector<std::uint32_t> &parts)
    {
        SupertypeNode n;
        n.kind = kind;
        // parts must not be empty, as its first element gives the position. Callers always pass at
        // least one.
        n.offset = m_data->supertypeNodes[parts.front()].offset;
        n.children.begin = static_cast<std::uint32_t>(m_data->supertypeChildren.size());
        // A node's children must lie side by side, so they are added only now that all parts are
        // read and nested nodes have added theirs. For "ONEOF(a, b AND c)" with empty tables, a, b
        // and c are nodes 0, 1 and 2; And is node 3 with children 0 to 2 holding 1, 2; OneOf is
        // node 4 with children 2 to 4 holding 0, 3.
        m_data->supertypeChildren.insert(m_data->supertypeChildren.end(), parts.begin(),
                                         parts.end());
        n.children.end = static_cast<std::uint32_t>(m_data->supertypeChildren.size());
        m_data->supertypeNodes.push_back(n);
        return static_cast<std::uint32_t>(m_data->supertypeNodes.size() - 1);
    }

    static std::uint32_t sizeOf(const auto &v) { return static_cast<std::uint32_t>(v.size()); }

    void parseEntity()
    {
        const Token first = m_cur;
        advance(); // ENTITY
        Entity e;
        e.offset = offsetOf(first.begin);
        e.name = name("an entity name");
        SchemaData &d = *m_data;
        // Each of the entity's ranges runs from here to where its table ends once the entity is
        // read, also when a fault cuts it short: the tables grow by this entity only meanwhile.
        const auto rules = sizeOf(d.rules);
        e.supertypeNames.begin = sizeOf(d.namedSupertypes);
        e.explicitAttributes.begin = sizeOf(d.explicitAttributes);
        e.derivedAttributes.begin = sizeOf(d.derivedAttributes);
        e.inverseAttributes.begin = sizeOf(d.inverseAttributes);
        // Both rule ranges start out empty and valid, and entityBody() moves them once the rule
        // sections are reached.
        e.uniqueRules = Range{rules, rules};
        e.whereRules = Range{rules, rules};
        m_explicitRead = sizeOf(d.explicitAttributes);
        bool faulty = false;
        try {
            entityBody(e, first);
        } catch (const SyntaxFault &) {
            faulty = true;
            // Attributes whose type was not read are left out.
            d.explicitAttributes.resize(m_explicitRead);
        }
        e.supertypeNames.end = sizeOf(d.namedSupertypes);
        e.explicitAttributes.end = sizeOf(d.explicitAttributes);
        e.derivedAttributes.end = sizeOf(d.derivedAttributes);
        e.inverseAttributes.end = sizeOf(d.inverseAttributes);
        // A faulty entity is stored too, with what was read before the fault. The exception is
        // thrown again only afterwards, so that parseSchema() still recovers.
        d.entities.push_back(e);
        if (faulty)
            throw SyntaxFault{};
    }

    void entityBody(Entity &e, const Token &first)
    {
        SchemaData &d = *m_data;
        // ABSTRACT [SUPERTYPE [OF (...)]] | SUPERTYPE OF (...)
        if (accept(Kw::ABSTRACT)) {
            e.abstract = true;
            // The short circuit covers all three forms: ABSTRACT alone, ABSTRACT SUPERTYPE, and
            // the one with OF, after which the parenthesised expression is required.
            if (accept(Kw::SUPERTYPE) && accept(Kw::OF)) {
                expect(Tok::Open, "'('");
                e.supertypeExpression = supertypeExpression(0);
                expect(Tok::Close, "')'");
            }
        } else if (accept(Kw::SUPERTYPE)) {
            expect(Kw::OF);
            expect(Tok::Open, "'('");
            e.supertypeExpression = supertypeExpression(0);
            expect(Tok::Close, "')'");
        }
        if (accept(Kw::SUBTYPE)) {
            expect(Kw::OF);
            nameList("an entity name", [&](std::string_view n, std::uint64_t offset) {
                d.namedSupertypes.push_back(NamedSupertype{n, offset, std::nullopt});
            });
        }
        expect(Tok::Semicolon, "';'");

        // Explicit attributes: a, b : [OPTIONAL] type ;
        while (m_cur.is(Tok::Identifier)
               && (m_cur.keyword == Kw::None || m_cur.keyword == Kw::SELF)) {
            // An index and not a reference, because push_back() may move the attributes before
            // their type is filled in.
            const auto from = sizeOf(d.explicitAttributes);
            for (;;) {
                ExplicitAttribute a;
                a.offset = offsetOf(m_cur.begin);
                std::tie(a.name, a.redeclaration) = attributeName();
                d.explicitAttributes.push_back(a);
                if (!accept(Tok::Comma))
                    break;
            }
            expect(Tok::Colon, "':'");
            const bool optional = accept(Kw::OPTIONAL);
            const TypeRef type = typeSpec(0);
            for (auto i = from; i < d.explicitAttributes.size(); ++i) {
                d.explicitAttributes[i].optional = optional;
                // Attributes declared together share one type node: in "a, b : LIST OF REAL;" both
                // hold the same TypeRef.
                d.explicitAttributes[i].type = type;
            }
            // Moved forward before the ';' is checked, so attributes with a type survive when only
            // the ';' is missing.
            m_explicitRead = sizeOf(d.explicitAttributes);
            expect(Tok::Semicolon, "';'");
        }

        if (accept(Kw::DERIVE)) {
            while (m_cur.is(Tok::Identifier)
                   && (m_cur.keyword == Kw::None || m_cur.keyword == Kw::SELF)) {
                DerivedAttribute a;
                a.offset = offsetOf(m_cur.begin);
                std::tie(a.name, a.redeclaration) = attributeName();
                expect(Tok::Colon, "':'");
                a.type = typeSpec(0);
                expect(Tok::Assign, "':='");
                a.expression = skipExpression(Tok::Semicolon);
                if (a.expression.empty())
                    expected("an expression");
                expect(Tok::Semicolon, "';'");
                d.derivedAttributes.push_back(a);
            }
        }

        if (accept(Kw::INVERSE)) {
            while (m_cur.is(Tok::Identifier)
                   && (m_cur.keyword == Kw::None || m_cur.keyword == Kw::SELF)) {
                InverseAttribute a;
                a.offset = offsetOf(m_cur.begin);
                std::tie(a.name, a.redeclaration) = attributeName();
                expect(Tok::Colon, "':'");
                if (m_cur.is(Kw::SET) || m_cur.is(Kw::BAG)) {
                    a.aggregate = m_cur.is(Kw::SET) ? AggregateKind::Set : AggregateKind::Bag;
                    advance();
                    if (m_cur.is(Tok::OpenBracket)) {
                        // A scratch node that lets boundSpec() be used here. Only its bounds are
                        // copied out, and it never enters the node table.
                        TypeNode bounds;
                        boundSpec(bounds);
                        a.lower = bounds.lower;
                        a.upper = bounds.upper;
                    }
                    expect(Kw::OF);
                }
                a.entityName = name("an entity name");
                expect(Kw::FOR);
                a.forAttribute = name("an attribute name");
                if (accept(Tok::Dot)) {
                    // Whether the name after FOR is an attribute or an entity shows only at the
                    // '.': "FOR item.owner" first reads item as the attribute, then moves it to
                    // forEntity and reads owner.
                    a.forEntity = a.forAttribute;
                    a.forAttribute = name("an attribute name");
                }
                expect(Tok::Semicolon, "';'");
                d.inverseAttributes.push_back(a);
            }
        }

        if (accept(Kw::UNIQUE))
            uniqueRules();
        // UNIQUE and WHERE rules share one table and are told apart by this split. With 4 rules
        // stored before the entity, one UNIQUE and two WHERE rules give the ranges 4 to 5 and 5 to
        // 7.
        e.uniqueRules.end = sizeOf(d.rules);
        e.whereRules = Range{e.uniqueRules.end, e.uniqueRules.end};
        if (accept(Kw::WHERE))
            whereRules();
        e.whereRules.end = sizeOf(d.rules);

        if (!m_cur.is(Kw::END_ENTITY)) {
            // At the end of the file or the start of another declaration END_ENTITY itself is
            // missing, which is reported at the ENTITY keyword. Any other token is reported where
            // it stands.
            if (m_cur.is(Tok::End) || isDeclarationStart(m_cur)) {
                report(ExpressFault::NotEnded, first.begin,
                       {"ENTITY", std::string(e.name), "END_ENTITY"});
                throw SyntaxFault{};
            }
            expected("an attribute, DERIVE, INVERSE, UNIQUE, WHERE or END_ENTITY");
        }
        advance();
        expect(Tok::Semicolon, "';'");
    }

    std::string_view m_text;
    Lexer m_lexer;
    Report &m_report;
    std::vector<SchemaData> &m_out;
    // A reference, so the caller's pointer must outlive the parser; each schema takes its own
    // share of it.
    const std::shared_ptr<const SourceText> &m_source;
    // The schema being read, a local of parseSchema(); null outside its loop.
    SchemaData *m_data = nullptr;
    std::uint32_t m_explicitRead = 0; // the explicit attributes read whole so far
    Token m_cur;
    Token m_next;
};

} // namespace

void parseExpress(std::string_view text, const std::shared_ptr<const SourceText> &source,
                  Report &report, std::vector<SchemaData> &out)
{
    // The parser lives for this call only. Syntax faults end up in report and not in an exception,
    // and the schemas are appended to out. The text has to outlive them, as their names and texts
    // are views into it.
    Parser parser(text, report, out, source);
    parser.parseFile();
}

} // namespace kelvornis::step::schema::detail
