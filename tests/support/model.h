#pragma once

// Plain, slow restatements of the rules that the core implements fast. The fuzz targets run both
// on the same input and compare: lines, references, lookups, walks and messages. Nothing here
// uses the core, so a shared mistake would have to be made twice.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kfuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::kfuzz::fail(#cond, __FILE__, __LINE__);                                              \
    } while (0)

// CR, LF and CR LF end a line; LF CR and CR CR LF leave an empty line; the first NUL ends the
// text; a terminator at the very end makes no empty last line.
inline std::vector<std::string> splitLines(std::string_view bytes)
{
    std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos)
        end = bytes.size();
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < end) {
        std::size_t stop = i;
        while (stop < end && bytes[stop] != '\r' && bytes[stop] != '\n')
            ++stop;
        lines.emplace_back(bytes.substr(i, stop - i));
        i = stop;
        if (i < end && bytes[i] == '\r')
            ++i;
        if (i < end && bytes[i] == '\n')
            ++i;
    }
    return lines;
}

// White space as the "C" locale has it, which scanf's "%d" skips.
inline bool isCSpace(char c)
{
    static const auto &classic = std::use_facet<std::ctype<char>>(std::locale::classic());
    return classic.is(std::ctype_base::space, c);
}

// scanf's "%d" from position p: white space as the "C" locale has it, a sign, digits; of a longer
// number only the low 32 bits. Gives the value and the position after the last digit.
// Worked out another way than the reader's digit by digit wrapping: 10^32 is a multiple of 2^32,
// so digits before the last 32 add multiples of 2^32 and change no low bit; the last 32 digits
// are a number below 10^32, which 128 bits hold exactly.
inline std::optional<std::pair<std::int32_t, std::size_t>> scanD(std::string_view s, std::size_t p)
{
    while (p < s.size() && isCSpace(s[p]))
        ++p;
    const bool negative = p < s.size() && s[p] == '-';
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        ++p;
    const std::size_t end = std::min(s.find_first_not_of("0123456789", p), s.size());
    if (end == p)
        return std::nullopt;
    __extension__ using Exact = unsigned __int128;
    __extension__ using SignedExact = __int128;
    const std::size_t from = end - std::min<std::size_t>(end - p, 32);
    Exact exact = 0;
    for (const char digit : s.substr(from, end - from))
        exact = exact * 10 + static_cast<unsigned>(digit - '0');
    const SignedExact value
        = negative ? -static_cast<SignedExact>(exact) : static_cast<SignedExact>(exact);
    // Both conversions keep the low bits (modular since C++20).
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return std::make_pair(n, end);
}

// Every '#' after position 0 that a number follows, in text order.
inline std::vector<std::int32_t> references(std::string_view text)
{
    std::vector<std::int32_t> refs;
    for (std::size_t pos = 1; pos < text.size(); ++pos) {
        if (text[pos] != '#')
            continue;
        if (const auto n = scanD(text, pos + 1))
            refs.push_back(n->first);
    }
    return refs;
}

// A line defines n when it holds '#', n as "%d" writes it, blanks or tabs, then '='.
inline bool definesInstance(std::string_view line, std::int32_t n)
{
    // Appended piece by piece: GCC 12's -O3 sees a false overlap in "#" + std::to_string(n).
    std::string head = "#";
    head += std::to_string(n);
    for (std::size_t p = 0; p + head.size() <= line.size(); ++p) {
        if (line.substr(p, head.size()) != head)
            continue;
        std::size_t q = p + head.size();
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t'))
            ++q;
        if (q < line.size() && line[q] == '=')
            return true;
    }
    return false;
}

// The first of lines that defines n: definesInstance's rule, tried only where "#n" occurs, which
// a search finds faster than a comparison at every position.
inline std::optional<std::size_t> firstDefiningLine(const std::vector<std::string> &lines,
                                                    std::int32_t n)
{
    std::string head = "#";
    head += std::to_string(n);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        for (std::size_t p = line.find(head); p != std::string::npos; p = line.find(head, p + 1)) {
            std::size_t q = p + head.size();
            while (q < line.size() && (line[q] == ' ' || line[q] == '\t'))
                ++q;
            if (q < line.size() && line[q] == '=')
                return i;
        }
    }
    return std::nullopt;
}

// Whether "nur Geometrie" shows a record: its text holds the name of one of the six geometric
// types anywhere, in a string too or as part of a longer name (POLYLINE holds LINE). Of the six,
// B_SPLINE_CURVE_WITH_KNOTS needs no search of its own: it holds LINE (B_SP-LINE).
inline bool isGeometry(std::string_view text)
{
    const auto holds
        = [&](std::string_view name) { return text.find(name) != std::string_view::npos; };
    return holds("LINE") || holds("CIRCLE") || holds("PLANE") || holds("CONICAL_SURFACE")
           || holds("CYLINDRICAL_SURFACE");
}

inline std::string listIndexMessage(long long index)
{
    std::string text = "Der Index der Liste \xC3\xBC"
                       "berschreitet das Maximum (";
    text += std::to_string(index);
    text += ')';
    return text;
}

inline const char *outOfResourcesMessage()
{
    return "Zeile kann nicht eingef\xC3\xBCgt werden";
}

struct Failure
{
    std::string message;
};

// The record walk as the window does it, by top-down scans, with recursion instead of a stack.
// Lists are kept oldest first; the core's lists read newest on top.
class Browser
{
public:
    Browser(const std::vector<std::string> &lines, std::size_t resultMax, std::size_t visitLimit)
        : m_lines(lines)
        , m_resultMax(resultMax)
        , m_visitLimit(visitLimit)
    {}

    bool geometryOnly = false;
    std::vector<std::string> result;  // oldest first
    std::vector<std::string> matches; // oldest first

    std::optional<std::size_t> definingLine(std::int32_t n)
    {
        const auto known = m_defining.find(n);
        if (known != m_defining.end())
            return known->second;
        const std::optional<std::size_t> found = firstDefiningLine(m_lines, n);
        m_defining.emplace(n, found);
        return found;
    }

    // Returns the failure message, empty when none.
    std::string list(std::string_view key)
    {
        result.clear();
        matches.clear();
        m_visits = 0;
        if (const auto nul = key.find('\0'); nul != std::string_view::npos)
            key = key.substr(0, nul);
        try {
            if (key.find_first_of("\r\n") != std::string_view::npos)
                return {};
            for (const std::string &line : m_lines) {
                if (line.find(key) == std::string::npos)
                    continue;
                insertResult(line);
                matches.push_back(line);
                walk(line);
                insertResult(" ");
            }
        } catch (const Failure &f) {
            return f.message;
        }
        return {};
    }

    std::string expand(const std::vector<std::string> &from, long long index)
    {
        result.clear();
        m_visits = 0;
        try {
            if (index < 0 || static_cast<unsigned long long>(index) >= from.size())
                throw Failure{listIndexMessage(index)};
            walk(from[static_cast<std::size_t>(index)]);
        } catch (const Failure &f) {
            return f.message;
        }
        return {};
    }

private:
    void insertResult(std::string text)
    {
        if (result.size() >= m_resultMax)
            throw Failure{outOfResourcesMessage()};
        result.push_back(std::move(text));
    }

    void walk(const std::string &text)
    {
        std::set<std::int32_t> ancestors;
        const auto refs = references(text);
        for (auto it = refs.rbegin(); it != refs.rend(); ++it)
            show(*it, ancestors);
    }

    void show(std::int32_t n, std::set<std::int32_t> &ancestors)
    {
        if (++m_visits > m_visitLimit)
            throw Failure{outOfResourcesMessage()};
        const auto line = definingLine(n);
        if (!line) {
            insertResult("error");
            return;
        }
        std::size_t i = *line;
        std::string text = m_lines[i];
        while (text.empty() || text.back() != ';') {
            ++i;
            if (i >= m_lines.size())
                throw Failure{listIndexMessage(static_cast<long long>(i))};
            text += m_lines[i];
        }
        if (!geometryOnly || isGeometry(text))
            insertResult(text);
        if (ancestors.count(n))
            return;
        ancestors.insert(n);
        const auto refs = references(text);
        for (auto it = refs.rbegin(); it != refs.rend(); ++it)
            show(*it, ancestors);
        ancestors.erase(n);
    }

    const std::vector<std::string> &m_lines;
    std::size_t m_resultMax;
    std::size_t m_visitLimit;
    std::size_t m_visits = 0;
    std::map<std::int32_t, std::optional<std::size_t>> m_defining;
};

} // namespace kfuzz
