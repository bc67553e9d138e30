#pragma once

#include "core/linelist.h"

#include <string>
#include <string_view>

// Looks for a text in lines of bytes as a list box shows them (UTF-8 where a line is valid
// UTF-8, else Windows-1252), without turning the lines into text: the text's bytes in either
// encoding are looked for, ignoring the case of ASCII letters. A match in the UTF-8 bytes counts
// only in a line that is valid UTF-8, one in the Windows-1252 bytes only in a line that is not,
// so that a line matches exactly when the text is in what it shows.
class LineSearch
{
public:
    // utf8: the text in UTF-8; windows1252: the text in Windows-1252, empty when the text is
    // plain ASCII (the same bytes) or has a character that code page lacks.
    LineSearch(std::string utf8, std::string windows1252);

    bool isEmpty() const { return m_utf8.empty(); }
    // True when line contains the text; an empty text is in no line.
    bool matches(std::string_view line) const;
    // The next row of the first count rows of lines that matches, going from row from forward
    // (down) or back, on from the other end after the last (first) row and ending with from
    // itself; from -1 starts at the first row forward and the last row back. -1 when none does.
    kelvornis::LineList::Row find(const kelvornis::LineList &lines, kelvornis::LineList::Row count,
                                  kelvornis::LineList::Row from, bool forward) const;

    // True when bytes is valid UTF-8 (no overlong forms, surrogates or code points above
    // U+10FFFF).
    static bool isValidUtf8(std::string_view bytes);
    // True when haystack contains needle, ASCII letters of either in any case.
    static bool containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle);

private:
    std::string m_utf8;
    std::string m_windows1252;
    bool m_ascii = true;
};
