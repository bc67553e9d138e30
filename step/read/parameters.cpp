#include "step/read/parameters.h"

#include "step/read/records.h"
#include "step/read/strings.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kelvornis::step {

namespace {
constexpr std::uint32_t kNoList = 0xFFFFFFFFu;
}

ParameterView ParameterView::parse(std::string_view text, std::uint64_t begin, std::uint64_t end)
{
    ParameterView view;
    view.read(text, begin, end);
    return view;
}

void ParameterView::read(std::string_view text, std::uint64_t begin, std::uint64_t end)
{
    if (!readPlain(text, begin, end))
        readTokens(text, begin, end);
}

void ParameterView::readTokens(std::string_view text, std::uint64_t begin, std::uint64_t end)
{
    ParameterView &view = *this;
    view.m_text = text;
    view.m_nodes.clear();
    view.m_entities.clear();
    const char *base = text.data();
    Tokenizer tokens(base + begin, base + end);
    // A value takes two bytes at least (itself and a comma): room for all of a small record's
    // nodes at once instead of growing four or five times.
    view.m_nodes.reserve(std::min<std::uint64_t>((end - begin) / 2 + 2, 1024));
    view.m_entities.reserve(1);
    std::vector<std::uint32_t> &open = view.m_open;
    open.clear();
    open.reserve(4);
    auto offset = [&](const char *at) { return static_cast<std::uint64_t>(at - base); };
    auto add = [&](ParamKind kind, const Token &t) {
        Parameter node;
        node.kind = kind;
        node.flags = t.flags;
        node.begin = offset(t.begin);
        node.end = offset(t.end);
        node.next = static_cast<std::uint32_t>(view.m_nodes.size() + 1);
        view.m_nodes.push_back(node);
        return static_cast<std::uint32_t>(view.m_nodes.size() - 1);
    };
    // Values outside any list go to an entity of their own.
    auto container = [&](const Token &t) {
        if (!open.empty())
            return;
        Token list = t;
        list.end = t.begin;
        view.m_entities.push_back(Entity{{}, add(ParamKind::List, list)});
        open.push_back(view.m_entities.back().list);
    };
    bool entityOpen = false; // a type was read at the top level, its '(' not yet
    for (;;) {
        const Token t = tokens.next();
        if (t.is(TokenKind::End) || t.is(TokenKind::UnclosedComment))
            break;
        if (t.is(TokenKind::InstanceName) && tokens.peek().is(TokenKind::Equals)) {
            tokens.next(); // "#12=": the record's own name
            continue;
        }
        switch (t.kind) {
        case TokenKind::Keyword:
        case TokenKind::UserKeyword: {
            if (open.empty()) {
                view.m_entities.push_back(Entity{t.text(), kNoList});
                entityOpen = true;
                break;
            }
            if (tokens.peek().is(TokenKind::Open)) {
                const Token paren = tokens.next();
                const std::uint32_t node = add(ParamKind::Typed, t);
                view.m_nodes[node].value = offset(t.end);
                view.m_nodes[node].end = offset(paren.end);
                open.push_back(node);
            } else {
                add(ParamKind::Other, t);
            }
            break;
        }
        case TokenKind::Open:
            if (open.empty()) {
                if (!entityOpen)
                    break; // the outer '(' of a complex instance
                entityOpen = false;
                view.m_entities.back().list = add(ParamKind::List, t);
                open.push_back(view.m_entities.back().list);
                break;
            }
            open.push_back(add(ParamKind::List, t));
            break;
        case TokenKind::Close:
            if (open.empty())
                break;
            view.m_nodes[open.back()].end = offset(t.end);
            view.m_nodes[open.back()].next = static_cast<std::uint32_t>(view.m_nodes.size());
            open.pop_back();
            break;
        case TokenKind::InstanceName:
            if (t.has(tokenflag::Overflow))
                break; // no record can have such a number: not a reference
            container(t);
            view.m_nodes[add(ParamKind::Reference, t)].value = t.number;
            break;
        case TokenKind::Integer:
        case TokenKind::Real:
        case TokenKind::String:
        case TokenKind::Enumeration:
        case TokenKind::Binary:
        case TokenKind::Omitted:
        case TokenKind::Derived: {
            container(t);
            static constexpr ParamKind kinds[] = {
                ParamKind::Integer, ParamKind::Real,    ParamKind::String, ParamKind::Enumeration,
                ParamKind::Binary,  ParamKind::Omitted, ParamKind::Derived};
            add(kinds[static_cast<int>(t.kind) - static_cast<int>(TokenKind::Integer)], t);
            break;
        }
        case TokenKind::ConstantName:
        case TokenKind::ValueName:
        case TokenKind::Resource:
            container(t);
            add(ParamKind::Other, t);
            break;
        default:
            break;
        }
    }
    // Lists left open run to the end.
    for (const std::uint32_t node : open) {
        view.m_nodes[node].end = std::max(view.m_nodes[node].end, end);
        view.m_nodes[node].next = static_cast<std::uint32_t>(view.m_nodes.size());
    }
    // A type without a list gets an empty one.
    for (Entity &e : view.m_entities) {
        if (e.list != kNoList)
            continue;
        Parameter node;
        node.kind = ParamKind::List;
        node.begin = node.end = end;
        node.next = static_cast<std::uint32_t>(view.m_nodes.size() + 1);
        view.m_nodes.push_back(node);
        e.list = static_cast<std::uint32_t>(view.m_nodes.size() - 1);
    }
}

namespace {

constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Reads the values of a plain record's list (or of a list in it), from after its '(' to after
// its ')', into nodes as the tokenizer's reading makes them. False at anything that is not
// written plainly. Each value is read by the tokenizer's own fast paths (detail::), so that a
// value reads here as it does everywhere.
class PlainScan
{
public:
    PlainScan(const char *base, const char *p, const char *end, std::vector<Parameter> &nodes)
        : m_base(base)
        , m_p(p)
        , m_end(end)
        , m_nodes(nodes)
    {}

    const char *at() const { return m_p; }
    void blanks()
    {
        while (m_p < m_end && isBlank(*m_p))
            ++m_p;
    }

    // The values of the list whose node is list, up to its ')', which ends the list's node.
    // inner: a list in the record's list, which may hold no list.
    bool values(std::uint32_t list, bool inner)
    {
        blanks();
        if (m_p < m_end && *m_p == ')') {
            ++m_p;
            close(list);
            return true;
        }
        for (;;) {
            blanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == '(') {
                if (inner)
                    return false; // a list in a list
                const std::uint32_t node = add(ParamKind::List, offset(), offset() + 1);
                ++m_p;
                if (!values(node, true))
                    return false;
            } else {
                const std::uint64_t from = offset();
                std::uint64_t number = 0;
                const std::optional<ParamKind> kind = scalar(number);
                if (!kind)
                    return false;
                m_nodes[add(*kind, from, offset())].value = number;
            }
            blanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ')') {
                ++m_p;
                close(list);
                return true;
            }
            return false;
        }
    }

private:
    std::uint64_t offset() const { return static_cast<std::uint64_t>(m_p - m_base); }

    std::uint32_t add(ParamKind kind, std::uint64_t first, std::uint64_t last)
    {
        Parameter node;
        node.kind = kind;
        node.begin = first;
        node.end = last;
        node.next = static_cast<std::uint32_t>(m_nodes.size() + 1);
        m_nodes.push_back(node);
        return static_cast<std::uint32_t>(m_nodes.size() - 1);
    }
    // A list's ')' just read: its node ends after it, its subtree where the nodes end now.
    void close(std::uint32_t list)
    {
        m_nodes[list].end = offset();
        m_nodes[list].next = static_cast<std::uint32_t>(m_nodes.size());
    }

    // One value that is no list; nullopt when it is not written plainly. number: a
    // reference's.
    std::optional<ParamKind> scalar(std::uint64_t &number)
    {
        switch (*m_p) {
        case '#': {
            // The tokenizer's reading: digits, within 64 bits.
            bool overflow = false;
            const char *after = detail::readDigits(m_p + 1, m_end, number, overflow);
            if (after == m_p + 1 || overflow)
                return std::nullopt;
            m_p = after;
            return ParamKind::Reference;
        }
        case '.': {
            const char *after = detail::soundEnumerationEnd(m_p, m_end);
            if (after == nullptr)
                return std::nullopt;
            m_p = after;
            return ParamKind::Enumeration;
        }
        case '\'': {
            // Plain bytes only: a string with directives or 8-bit bytes is read by the tokenizer.
            const char *after = detail::plainStringEnd(m_p, m_end);
            if (after == nullptr)
                return std::nullopt;
            m_p = after;
            return ParamKind::String;
        }
        case '$':
            ++m_p;
            return ParamKind::Omitted;
        case '*':
            ++m_p;
            return ParamKind::Derived;
        case '+':
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            // A number as the tokenizer takes it without a fault; anything else it would
            // report (1E5, .5, 1.5E) is declined.
            bool real = false;
            const char *after = detail::soundNumberEnd(m_p, m_end, real);
            if (after == nullptr)
                return std::nullopt;
            m_p = after;
            return real ? ParamKind::Real : ParamKind::Integer;
        }
        default:
            return std::nullopt;
        }
    }

    const char *m_base;
    const char *m_p;
    const char *m_end;
    std::vector<Parameter> &m_nodes;
};

} // namespace

bool ParameterView::readPlain(std::string_view text, std::uint64_t begin, std::uint64_t end)
{
    m_nodes.clear();
    m_entities.clear();
    if (begin >= end || end > text.size())
        return false;
    const char *base = text.data();
    const char *p = base + begin;
    const char *const last = base + end;
    auto skipBlanks = [&] {
        while (p < last && isBlank(*p))
            ++p;
    };
    // "#12 = TYPE (", read as the tokenizer reads it
    if (*p != '#')
        return false;
    std::uint64_t number = 0;
    bool overflow = false;
    const char *digits = p + 1;
    p = detail::readDigits(digits, last, number, overflow);
    if (p == digits || overflow)
        return false;
    skipBlanks();
    if (p >= last || *p != '=')
        return false;
    ++p;
    skipBlanks();
    if (p >= last || detail::kByteClass[static_cast<unsigned char>(*p)] != detail::kUpper)
        return false;
    const char *type = p;
    bool lower = false;
    p = detail::keywordEnd(p, last, lower);
    if (lower)
        return false;
    const std::string_view typeName(type, static_cast<std::size_t>(p - type));
    skipBlanks();
    if (p >= last || *p != '(')
        return false;
    Parameter list;
    list.kind = ParamKind::List;
    list.begin = static_cast<std::uint64_t>(p - base);
    list.end = list.begin + 1;
    list.next = 1;
    m_nodes.push_back(list);
    PlainScan scan(base, p + 1, last, m_nodes);
    if (!scan.values(0, false))
        return false;
    // Nothing after the list but its ';'.
    scan.blanks();
    p = scan.at();
    if (p < last && *p == ';')
        ++p;
    if (p != last)
        return false;
    m_text = text;
    m_entities.push_back(Entity{typeName, 0});
    return true;
}

std::vector<std::uint32_t> ParameterView::children(std::uint32_t node) const
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t c = firstChild(node); c < end(node); c = m_nodes[c].next)
        out.push_back(c);
    return out;
}

std::string_view ParameterView::bytes(std::uint32_t node) const
{
    const Parameter &n = m_nodes[node];
    return m_text.substr(static_cast<std::size_t>(n.begin),
                         static_cast<std::size_t>(n.end - n.begin));
}

std::optional<std::int64_t> ParameterView::integer(std::uint32_t node) const
{
    if (m_nodes[node].kind != ParamKind::Integer)
        return std::nullopt;
    std::string_view b = bytes(node);
    if (!b.empty() && b[0] == '+')
        b.remove_prefix(1);
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(b.data(), b.data() + b.size(), v);
    if (ec != std::errc() || ptr != b.data() + b.size())
        return std::nullopt;
    return v;
}

std::optional<double> ParameterView::real(std::uint32_t node) const
{
    const ParamKind kind = m_nodes[node].kind;
    if (kind != ParamKind::Real && kind != ParamKind::Integer)
        return std::nullopt;
    return numberValue(bytes(node));
}

namespace {

// Whether a number written as b that no double holds is too big (else too small): its first
// digit other than 0 stands at a power of ten from 0 on. Only for what from_chars read whole.
bool tooBig(std::string_view b)
{
    const std::size_t e = b.find_first_of("eE");
    const std::string_view digits = b.substr(0, e);
    // The exponent, clamped far beyond what a double reaches.
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = b.substr(e + 1);
        const bool negative = !x.empty() && x[0] == '-';
        if (!x.empty() && (x[0] == '-' || x[0] == '+'))
            x.remove_prefix(1);
        for (const char c : x)
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    // The power of ten of the first digit other than 0, before the exponent.
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t first = digits.find_first_of("123456789");
    if (first == std::string_view::npos)
        return false; // zero is no number out of range
    const long long place = first < point ? static_cast<long long>(point - first - 1)
                                          : -static_cast<long long>(first - point);
    return place + exponent >= 0;
}

} // namespace

std::optional<double> numberValue(std::string_view b)
{
    if (!b.empty() && b[0] == '+')
        b.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(b.data(), b.data() + b.size(), v);
    if (ptr != b.data() + b.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves v as it was. Too big a number is infinite, which every reader of
        // coordinates and measures refuses as no finite number; too small a one is zero, as
        // near as a double comes.
        const bool negative = !b.empty() && b[0] == '-';
        if (tooBig(b))
            v = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        else
            v = negative ? -0.0 : 0.0;
    }
    return v;
}

std::string_view ParameterView::rawString(std::uint32_t node) const
{
    std::string_view b = bytes(node);
    if (m_nodes[node].kind != ParamKind::String || b.empty())
        return {};
    b.remove_prefix(1);
    if (!(m_nodes[node].flags & tokenflag::Unclosed) && !b.empty())
        b.remove_suffix(1);
    return b;
}

std::string ParameterView::string(std::uint32_t node) const
{
    return decodeString(rawString(node));
}

std::string_view ParameterView::name(std::uint32_t node) const
{
    const Parameter &n = m_nodes[node];
    const std::string_view b = bytes(node);
    switch (n.kind) {
    case ParamKind::Enumeration:
    case ParamKind::Binary:
        return b.size() >= 2 && (b.back() == '.' || b.back() == '"') ? b.substr(1, b.size() - 2)
                                                                     : b.substr(b.empty() ? 0 : 1);
    case ParamKind::Typed:
        return b.substr(0, static_cast<std::size_t>(n.value - n.begin));
    default:
        return {};
    }
}

std::vector<std::uint64_t> ParameterView::referenceNumbers() const
{
    std::vector<std::uint64_t> out;
    for (const Parameter &n : m_nodes) {
        if (n.kind == ParamKind::Reference)
            out.push_back(n.value);
    }
    return out;
}

ParameterView parametersOf(const Records &records, RecordIndex r)
{
    return ParameterView::parse(records.text().text(), records.begin(r), records.end(r));
}

} // namespace kelvornis::step
