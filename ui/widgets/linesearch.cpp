/*
 * Searches lines of bytes for a pattern held in two encodings, ignoring the case of ASCII letters
 * only. find walks the rows and joins their pieces, and matches decides for each row which
 * encoding counts: the UTF-8 pattern for valid UTF-8 lines, the Windows-1252 one for the others.
 * This keeps hits in step with how textFromBytes would show the line.
 */
#include "ui/widgets/linesearch.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<unsigned char, 256> kFolded = [] {
    std::array<unsigned char, 256> folded{};
    for (std::size_t b = 0; b < folded.size(); ++b)
        folded[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    return folded;
}();

unsigned char folded(char c)
{
    // The cast matters where char is signed: a byte from 0x80 up would give a negative index.
    return kFolded[static_cast<unsigned char>(c)];
}

} // namespace

LineSearch::LineSearch(std::string utf8, std::string windows1252)
    : m_utf8(std::move(utf8))
    , m_windows1252(std::move(windows1252))
{
    m_ascii = std::all_of(m_utf8.begin(), m_utf8.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Equal encodings, as with pure ASCII, need one search only; an empty second pattern makes
    // matches skip it.
    if (m_windows1252 == m_utf8)
        m_windows1252.clear();
}

bool LineSearch::containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle)
{
    if (needle.size() > haystack.size())
        return false;
    if (needle.empty())
        return true;
    const unsigned char first = folded(needle[0]);
    // Cannot wrap below zero after the size check above; 5 bytes and a needle of 3 give start
    // positions 0 to 2.
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t at = 0; at <= last; ++at) {
        if (folded(haystack[at]) != first)
            continue;
        std::size_t i = 1;
        while (i < needle.size() && folded(haystack[at + i]) == folded(needle[i]))
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

bool LineSearch::isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards only codes past
        // 0x10FFFF, so they fall through to the rejection like stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1Fu;
            least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0Fu;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07u;
            least = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3Fu);
        }
        // Rejects what the lead byte alone cannot: E0 80 80 gives 0, below 0x800; ED A0 80 gives
        // the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool LineSearch::matches(std::string_view line) const
{
    if (m_utf8.empty())
        return false;
    // The validity scan runs only after a hit. An ASCII pattern needs none, since its bytes mean
    // the same in both encodings.
    if (containsIgnoringAsciiCase(line, m_utf8) && (m_ascii || isValidUtf8(line)))
        return true;
    return !m_windows1252.empty() && containsIgnoringAsciiCase(line, m_windows1252)
           && !isValidUtf8(line);
}

kelvornis::LineList::Row LineSearch::find(const kelvornis::LineList &lines,
                                          kelvornis::LineList::Row count,
                                          kelvornis::LineList::Row from, bool forward) const
{
    using Row = kelvornis::LineList::Row;
    count = std::min<Row>(count, static_cast<Row>(lines.count()));
    if (isEmpty() || count <= 0)
        return -1;
    // Starts just outside the range, so that the first step lands on row 0 going forward or on
    // count - 1 going backward.
    if (from < 0 || from >= count)
        from = forward ? -1 : count;
    std::string joined; // a row of several pieces, put together so that a match may span them
    for (Row step = 1; step <= count; ++step) {
        // Wraps around and tests the starting row last: backward from row 1 of 5 the order is 0,
        // 4, 3, 2, 1.
        const Row row = forward ? (from + step) % count : (from - step + count) % count;
        std::string_view line;
        int pieces = 0;
        joined.clear();
        lines.forEachPiece(row, [&](std::string_view piece) {
            if (++pieces == 1) {
                // A row of one piece is searched without copying. The view is read after
                // forEachPiece returns, so the piece's bytes must still be there then.
                line = piece;
                return;
            }
            if (pieces == 2)
                joined.assign(line);
            joined.append(piece);
        });
        if (matches(pieces > 1 ? std::string_view(joined) : line))
            return row;
    }
    return -1;
}
