#include "step/parameters.h"

#include "step/records.h"
#include "step/strings.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kelvornis::step {

namespace {
// Marks an entity whose list has not been read yet; parse() replaces it before returning.
constexpr std::uint32_t kNoList = 0xFFFFFFFFu;
}

// Makes one pass over the tokens, with open as the stack of unfinished nodes. In "P('a',(1,2),$)"
// the outer list is node 0, 'a' is 1, the inner list 2, its values 3 and 4, and $ is 5. The inner
// list's next is 5 and the outer's is 6, so the children of node 0 are 1, 2 and 5.
ParameterView ParameterView::parse(std::string_view text, std::uint64_t begin, std::uint64_t end)
{
    ParameterView view;
    view.m_text = text;
    const char *base = text.data();
    Tokenizer tokens(base + begin, base + end);
    // A value takes two bytes at least (itself and a comma): room for all of a small record's
    // nodes at once instead of growing four or five times.
    view.m_nodes.reserve(std::min<std::uint64_t>((end - begin) / 2 + 2, 1024));
    view.m_entities.reserve(1);
    std::vector<std::uint32_t> open; // List and Typed nodes not closed yet
    open.reserve(4);
    auto offset = [&](const char *at) { return static_cast<std::uint64_t>(at - base); };
    // Returns an index, not a reference, because later growth of m_nodes would invalidate
    // references. next starts as the following index, which is final for a plain value; lists and
    // typed values get theirs when they close.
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
        // The list starts with no width at the first value and has no type name. It stays open, so
        // "1,2" gives one unnamed entity with two values.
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
        // Only a name followed by '=' is skipped; a plain "#12" goes on and becomes a reference.
        if (t.is(TokenKind::InstanceName) && tokens.peek().is(TokenKind::Equals)) {
            tokens.next(); // "#12=": the record's own name
            continue;
        }
        switch (t.kind) {
        case TokenKind::Keyword:
        case TokenKind::UserKeyword: {
            // Outside any list a keyword starts an entity. Inside one it is a typed value if '('
            // follows, and otherwise an unclassified one.
            if (open.empty()) {
                view.m_entities.push_back(Entity{t.text(), kNoList});
                entityOpen = true;
                break;
            }
            if (tokens.peek().is(TokenKind::Open)) {
                // The '(' is consumed here, so the typed node itself is closed by the matching ')'
                // and no extra list node arises. value marks the end of the type name: for
                // "LEN(2.5)" at offset 10, begin is 10, value 13, and end moves from 14 to 18 at
                // the close.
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
            // A ')' with nothing open, such as the outer one of a complex instance, is ignored;
            // open.back() would be undefined on an empty stack.
            if (open.empty())
                break;
            view.m_nodes[open.back()].end = offset(t.end);
            // All nested nodes have been added by now, so the array's size is the index just past
            // them.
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
            // Indexed by the distance from TokenKind::Integer, so this order must follow the
            // enumerators of TokenKind from Integer to Derived.
            static constexpr ParamKind kinds[] = {
                ParamKind::Integer,     ParamKind::Real,   ParamKind::String,
                ParamKind::Enumeration, ParamKind::Binary, ParamKind::Omitted,
                ParamKind::Derived};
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
        // Both offsets sit at the end of the record, so bytes() of this list is empty.
        node.begin = node.end = end;
        node.next = static_cast<std::uint32_t>(view.m_nodes.size() + 1);
        view.m_nodes.push_back(node);
        e.list = static_cast<std::uint32_t>(view.m_nodes.size() - 1);
    }
    return view;
}

std::vector<std::uint32_t> ParameterView::children(std::uint32_t node) const
{
    std::vector<std::uint32_t> out;
    // Following next jumps over whatever a child contains, so only direct children are returned.
    for (std::uint32_t c = firstChild(node); c < end(node); c = m_nodes[c].next)
        out.push_back(c);
    return out;
}

std::string_view ParameterView::bytes(std::uint32_t node) const
{
    const Parameter &n = m_nodes[node];
    return m_text.substr(static_cast<std::size_t>(n.begin), static_cast<std::size_t>(n.end - n.begin));
}

std::optional<std::int64_t> ParameterView::integer(std::uint32_t node) const
{
    if (m_nodes[node].kind != ParamKind::Integer)
        return std::nullopt;
    std::string_view b = bytes(node);
    // std::from_chars accepts '-' but not '+', so "+7" needs its sign removed.
    if (!b.empty() && b[0] == '+')
        b.remove_prefix(1);
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(b.data(), b.data() + b.size(), v);
    // Digits left over or a number beyond 64 bits give no value: 9223372036854775807 is read, one
    // more is not.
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
    // An unclosed string has no closing quote, so its last byte is content and must stay. Escapes
    // remain encoded here; string() decodes them.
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
        // Strips the delimiters, so ".T." gives "T". Without a closing one only the first byte
        // goes. The size test keeps a lone delimiter from counting as both, and the empty case
        // avoids substr() throwing.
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
    // The array is flat, so this finds references at any depth, in text order and with repeats.
    // The record's own number before '=' has no node and is not included.
    for (const Parameter &n : m_nodes) {
        if (n.kind == ParamKind::Reference)
            out.push_back(n.value);
    }
    return out;
}

ParameterView parametersOf(const Records &records, RecordIndex r)
{
    // Passes the whole text with the record's range, so node offsets are positions in the file's
    // text, not in the record.
    return ParameterView::parse(records.text().text(), records.begin(r), records.end(r));
}

} // namespace kelvornis::step
