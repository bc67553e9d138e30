/*
 * Turns the escaped strings of a STEP file into UTF-8. The decoder walks a string once from left
 * to right, replacing doubled quotes, code page characters and hexadecimal runs, and copies a
 * directive it cannot read as written, so bad input does not stop it. Runs are checked for range
 * and surrogates before they are converted, because the conversion itself checks nothing. For a
 * longer text the tokenizer finds the strings first; the text is then rebuilt with its strings
 * decoded, or the strings alone are collected.
 */
#include "step/strings.h"

#include "step/tokenizer.h"

#include <cstdint>

namespace kelvornis::step {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::uint32_t hexNumber(std::string_view digits)
{
    // Expects hex digits only, at most 8: a ninth would overflow 32 bits, and a character that
    // hexValue refuses would add its -1.
    std::uint32_t value = 0;
    for (const char c : digits)
        value = value * 16 + static_cast<std::uint32_t>(hexValue(c));
    return value;
}

std::size_t hexRun(std::string_view s, std::size_t from)
{
    std::size_t i = from;
    while (i < s.size() && hexValue(s[i]) >= 0)
        ++i;
    return i - from;
}

// Decodes a sound run into code points; the caller checked it with unicodeRunFault.
void appendUnicodeRun(std::string &out, std::string_view digits, std::size_t width)
{
    for (std::size_t i = 0; i < digits.size(); i += width) {
        char32_t unit = hexNumber(digits.substr(i, width));
        if (width == 4 && unit >= 0xD800 && unit <= 0xDBFF) {
            const char32_t low = hexNumber(digits.substr(i + 4, 4));
            // Each half of a pair carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half; the loop itself adds the width of the high one.
            i += 4;
        }
        appendUtf8(out, unit);
    }
}

// Walks the strings of text: outside(a, b) for bytes outside them, quotes included, and
// inside(content) for each string's content as written.
template<typename Outside, typename Inside>
void forEachString(std::string_view text, Outside &&outside, Inside &&inside)
{
    Tokenizer tokens(text);
    std::size_t plain = 0;
    for (Token t = tokens.next(); !t.is(TokenKind::End); t = tokens.next()) {
        if (!t.is(TokenKind::String))
            continue;
        const auto open = static_cast<std::size_t>(t.begin - text.data());
        // For A('x') this call passes A(' and inside gets x. The last call passes ') because plain
        // restarts at the closing quote.
        outside(text.substr(plain, open + 1 - plain));
        // There is no closing quote to step back over: the rest of the text is content, and
        // nothing is left for outside.
        if (t.has(tokenflag::Unclosed)) {
            inside(text.substr(open + 1));
            return;
        }
        const auto close = static_cast<std::size_t>(t.end - text.data()) - 1;
        inside(text.substr(open + 1, close - open - 1));
        plain = close;
    }
    outside(text.substr(plain));
}

} // namespace

// Does not check cp: surrogates and values above 0x10FFFF must be kept out by the caller. U+00E9
// takes the second branch and becomes C3 A9.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isCodePageCharacter(unsigned char c, unsigned codePage)
{
    // The range tests must come before the lookup, as c - 0x20 and codePage would otherwise index
    // outside the table. An entry of 0 means that the page has no such character.
    return c >= 0x20 && c <= 0x7E && codePage < 9 && kIso8859High[codePage][c - 0x20] != 0;
}

std::optional<std::string> unicodeRunFault(std::string_view digits, std::size_t width)
{
    // An incomplete last unit is passed over, so the caller must check the length itself, as
    // decodeString does.
    for (std::size_t i = 0; i + width <= digits.size(); i += width) {
        const std::uint32_t unit = hexNumber(digits.substr(i, width));
        if (width == 8) {
            if (unit > 0x10FFFF)
                return "\\X4\\ code point " + std::string(digits.substr(i, width))
                       + " is beyond U+10FFFF";
            if (unit >= 0xD800 && unit <= 0xDFFF)
                return "\\X4\\ code point " + std::string(digits.substr(i, width))
                       + " is a UTF-16 surrogate";
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return "\\X2\\ low surrogate " + std::string(digits.substr(i, width))
                   + " without a high one before it";
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate at the end of the run gets 0 as its successor, which then fails the
            // test for a low one.
            const std::uint32_t next
                = i + 8 <= digits.size() ? hexNumber(digits.substr(i + 4, 4)) : 0;
            if (next < 0xDC00 || next > 0xDFFF)
                return "\\X2\\ high surrogate " + std::string(digits.substr(i, width))
                       + " without a low one after it";
            i += 4;
        }
    }
    return std::nullopt;
}

std::string decodeString(std::string_view s, bool doubled)
{
    std::string out;
    out.reserve(s.size());
    // Page A holds until a \P directive changes it, and the next string starts over with A.
    unsigned codePage = 0;
    std::size_t i = 0;
    // Gives '\0' past the end, so looking ahead for a directive needs no bounds tests.
    auto at = [&](std::size_t k) { return i + k < s.size() ? s[i + k] : '\0'; };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\'' && doubled && at(1) == '\'') {
            out += '\'';
            i += 2;
            continue;
        }
        if (c == '\n' || c == '\r') {
            ++i; // a line break is the writer's, not the string's
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        const char c1 = at(1);
        if (c1 == '\\') {
            out += '\\';
            i += 2;
            continue;
        }
        if (c1 == 'S' && at(2) == '\\') {
            // The next character is the directive's, a quote or a backslash too.
            const auto ch = static_cast<unsigned char>(at(3));
            if (i + 3 < s.size() && isCodePageCharacter(ch, codePage)) {
                appendUtf8(out, kIso8859High[codePage][ch - 0x20]);
                i += 4;
                continue;
            }
        } else if (c1 == 'P' && at(2) >= 'A' && at(2) <= 'I' && at(3) == '\\') {
            codePage = static_cast<unsigned>(at(2) - 'A');
            i += 4;
            continue;
        } else if (c1 == 'X' && at(2) == '\\') {
            const int high = hexValue(at(3));
            const int low = hexValue(at(4));
            if (high >= 0 && low >= 0) {
                // The two digits are the code point itself, whatever the code page: \X\E9 gives
                // U+00E9.
                appendUtf8(out, static_cast<char32_t>(high * 16 + low));
                i += 5;
                continue;
            }
        } else if (c1 == 'X' && (at(2) == '2' || at(2) == '4') && at(3) == '\\') {
            const std::size_t width = at(2) == '2' ? 4 : 8;
            const std::size_t digits = hexRun(s, i + 4);
            const std::size_t close = i + 4 + digits;
            // The run must hold whole units and end with \X0\. An empty run passes and adds
            // nothing.
            if (digits % width == 0 && s.substr(close, 4) == "\\X0\\") {
                const std::string_view run = s.substr(i + 4, digits);
                if (!unicodeRunFault(run, width)) {
                    appendUnicodeRun(out, run, width);
                    i = close + 4;
                    continue;
                }
            }
            // Kept as it stands, its digits and end included.
            const std::size_t end = s.substr(close, 4) == "\\X0\\" ? close + 4 : close;
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        // Malformed or unknown: the backslash stays, and what follows is read on as text.
        out += '\\';
        // Only the backslash is consumed, so \Q comes out unchanged.
        ++i;
    }
    return out;
}

std::string decodeStringsIn(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachString(
        text, [&](std::string_view plain) { out.append(plain); },
        [&](std::string_view content) { out += decodeString(content); });
    return out;
}

// A last string that is not closed is included, with its content up to the end of the text.
std::vector<std::string> stringsIn(std::string_view text)
{
    std::vector<std::string> strings;
    forEachString(
        text, [](std::string_view) {},
        [&](std::string_view content) { strings.push_back(decodeString(content)); });
    return strings;
}

} // namespace kelvornis::step
